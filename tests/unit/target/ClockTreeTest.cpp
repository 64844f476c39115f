// The arithmetic of the target platform: the board's clock tree and the divider codes derived
// from it. (The register writes themselves are checked by booting the image in QEMU.)
#include "ClockTree.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ClockTree;

namespace
{
constexpr uint32_t kCrystal = 8'000'000;
constexpr Pll kBoardPll{4, 72, 2, 3, 2};
constexpr Buses kBoardBuses{1, 2, 1};
} // namespace

TEST(ClockTree, BoardTreeGives72MHzCoreAnd48MHzUsbWithTimersAt72MHz)
{
    const auto c = clocksFor(kCrystal, kBoardPll, kBoardBuses);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sysclk, 72'000'000u);
    EXPECT_EQ(c->hclk, 72'000'000u);
    EXPECT_EQ(c->pclk1, 36'000'000u);
    EXPECT_EQ(c->pclk2, 72'000'000u);
    EXPECT_EQ(c->timer1, 72'000'000u) << "a divided APB clocks its timers twice as fast";
    EXPECT_EQ(c->timer2, 72'000'000u);
    EXPECT_EQ(c->usb48, 48'000'000u);
    EXPECT_TRUE(usbClockOk(c->usb48));
    EXPECT_EQ(flashWaitStates(c->hclk), 2u);
}

TEST(ClockTree, RefusesFactorsAndClocksOutsideThePartsLimits)
{
    struct Case
    {
        const char* what;
        Pll pll;
        Buses buses;
    };
    const Case cases[] = {
        {"M below 2", {1, 72, 2, 3, 2}, kBoardBuses},
        {"VCO input above 2 MHz", {2, 72, 2, 3, 2}, kBoardBuses},
        {"VCO input not whole", {3, 72, 2, 3, 2}, kBoardBuses},
        {"N below 50", {4, 49, 2, 3, 2}, kBoardBuses},
        {"VCO above 432 MHz", {4, 217, 2, 3, 2}, kBoardBuses},
        {"odd P", {4, 72, 3, 3, 2}, kBoardBuses},
        {"Q below 2", {4, 72, 2, 1, 2}, kBoardBuses},
        {"R above 7", {4, 72, 2, 3, 8}, kBoardBuses},
        {"APB1 above 45 MHz", kBoardPll, {1, 1, 1}},
        {"core above 180 MHz", {4, 192, 2, 8, 2}, {1, 4, 2}},
        {"AHB cannot divide by 32", kBoardPll, {32, 1, 1}},
        {"APB cannot divide by 3", kBoardPll, {1, 3, 1}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(clocksFor(kCrystal, c.pll, c.buses)) << c.what;
    EXPECT_FALSE(usbClockOk(48'200'000)) << "0.4 % off is outside the full-speed tolerance";
}

TEST(ClockTree, DividerCodesOfTheRegisterFields)
{
    EXPECT_EQ(ahbPrescalerCode(1), 0u);
    EXPECT_EQ(ahbPrescalerCode(2), 8u);
    EXPECT_EQ(ahbPrescalerCode(64), 12u);
    EXPECT_EQ(ahbPrescalerCode(512), 15u);
    EXPECT_EQ(apbPrescalerCode(2), 4u);
    EXPECT_EQ(apbPrescalerCode(16), 7u);
    EXPECT_EQ(pllPCode(2), 0u);
    EXPECT_EQ(pllPCode(8), 3u);
    EXPECT_EQ(spiBaudRateCode(2), 0u);
    EXPECT_EQ(spiBaudRateCode(8), 2u);
    EXPECT_EQ(spiBaudRateCode(256), 7u);
    EXPECT_EQ(adcPrescalerCode(8), 3u);
    for (uint32_t bad : {0u, 3u, 512u})
        EXPECT_FALSE(spiBaudRateCode(bad)) << bad;
    EXPECT_FALSE(adcPrescalerCode(5));
    EXPECT_EQ(flashWaitStates(30'000'000), 0u);
    EXPECT_EQ(flashWaitStates(30'000'001), 1u);
    EXPECT_EQ(flashWaitStates(180'000'000), 5u);
}

TEST(ClockTree, UsartBaudRateRegisterStaysWithinTwoPerMilleOfTheRate)
{
    struct Case
    {
        uint32_t pclk, baud, brr;
    };
    const Case cases[] = {
        {36'000'000, 115'200, 313}, // the trace port on APB1
        {72'000'000, 115'200, 625},
        {16'000'000, 115'200, 139}, // before the clock configuration
        {36'000'000, 9'600, 3750},
    };
    for (const Case& c : cases)
    {
        const auto brr = usartBrr(c.pclk, c.baud);
        ASSERT_TRUE(brr) << c.pclk << "/" << c.baud;
        EXPECT_EQ(*brr, c.brr);
        EXPECT_LT(std::abs(static_cast<double>(usartBaud(c.pclk, *brr)) - c.baud) / c.baud, 0.002);
    }
    EXPECT_FALSE(usartBrr(36'000'000, 0));
    EXPECT_FALSE(usartBrr(16'000'000, 2'000'000)) << "below one bit per 16 clocks";
    EXPECT_FALSE(usartBrr(72'000'000, 1'000)) << "beyond the 16-bit register";
}

TEST(ClockTree, I2cTimingForStandardAndFastMode)
{
    const auto standard = i2cTiming(36'000'000, 100'000);
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->freqMhz, 36u);
    EXPECT_EQ(standard->ccr, 180u);
    EXPECT_EQ(standard->trise, 37u);
    EXPECT_EQ(i2cTiming(36'000'000, 50'000)->ccr, 360u);

    const auto fast = i2cTiming(36'000'000, 400'000);
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->ccr, 30u | 0x8000u) << "fast-mode bit with 3 periods per bit";
    EXPECT_EQ(fast->trise, 11u);

    EXPECT_FALSE(i2cTiming(1'000'000, 100'000)) << "the peripheral needs 2 MHz";
    EXPECT_FALSE(i2cTiming(36'000'000, 1'000'000)) << "fast mode ends at 400 kHz";
    EXPECT_FALSE(i2cTiming(36'000'000, 1'000)) << "beyond the 12-bit field";
}

TEST(ClockTree, TimerPrescalerBringsTheClockClosestToTheCountRate)
{
    EXPECT_EQ(timerPrescaler(72'000'000, 72'000'000), 0u);
    EXPECT_EQ(timerPrescaler(72'000'000, 10'000), 7199u);
    EXPECT_EQ(timerPrescaler(1'000'000'000, 72'000'000), 13u) << "the emulator's 1 GHz timers";
    EXPECT_EQ(timerPrescaler(16'000'000, 72'000'000), 0u) << "a slower clock counts undivided";
    EXPECT_EQ(timerPrescaler(72'000'000, 1), 0xFFFFu) << "the 16-bit prescaler saturates";
}
