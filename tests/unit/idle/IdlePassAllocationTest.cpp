// An idle instrument allocates nothing in its main-loop passes, nor does the simulated board
// beside them (timers, the battery ADC, the watchdog, a USB host polling the device). Every
// allocation of this program is counted.
#include "BaseSystem/Led.h"
#include "BaseSystem/MainLoop.h"
#include "BaseSystem/Startup.h"
#include "BaseSystem/Usb.h"
#include "BoardPeripherals.h"
#include "FirmwareTest.h"
#include "HalTick.h"
#include "UsbTestHost.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace
{
std::atomic<uint64_t> g_allocations{0};
}

void* operator new(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace
{
class IdlePassTest : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        restartBoard(true);
        // The peripherals main configures and the firmware leaves running: the watchdog, the
        // LED's PWM, the busy and pet timers, the battery ADC.
        HAL_Init();
        MX_DMA_Init();
        MX_IWDG_Init();
        MX_TIM3_Init();
        MX_TIM13_Init();
        MX_ADC1_Init();
        MX_TIM6_Init();
        ledInit();
        startInstrument();
        ASSERT_TRUE(m_usb.attach());
    }
    void TearDown() override
    {
        m_usb.detach();
        FirmwareTest::TearDown();
    }

    // Passes one millisecond tick apart, as the simulated board runs them.
    static uint64_t allocationsIn(int passes)
    {
        const uint64_t before = g_allocations.load();
        for (int i = 0; i < passes; ++i)
        {
            mainLoopPass();
            Sim::advanceNs(1'000'000);
        }
        return g_allocations.load() - before;
    }

    UsbTestHost m_usb;
};

TEST_F(IdlePassTest, AllocatesNothingOnceTheScreenHasSettled)
{
    allocationsIn(500); // the main screen is drawn
    // Long enough for LED steps, ADC samples, the 10 s battery check and the RTC's seconds.
    EXPECT_EQ(allocationsIn(11'000), 0u);
}

TEST_F(IdlePassTest, AllocatesNothingAgainOnceACommandIsDone)
{
    allocationsIn(500);
    const std::string command = "SOUR:RES 1234.5;:SOUR:RES:ACT?\n";
    std::string line = command;
    Usb::handleReceiveCdc(line.data(), static_cast<int>(line.size()));
    allocationsIn(1000); // relays switched, the reply sent, the readout redrawn
    EXPECT_FALSE(m_usb.takeCdc().empty());
    EXPECT_EQ(allocationsIn(2000), 0u);
}
} // namespace
