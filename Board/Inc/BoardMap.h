// The board in one place: every pin, bus, DMA stream, timer and USB endpoint the firmware uses.
// The firmware drives its lines through these names, the simulated board wires its device models
// to them, and the target platform routes the pins to their peripherals from them.
#pragma once

#include "HalCortex.h"
#include "HalDef.h"
#include "HalGpio.h"
#include "HalTim.h"

#include <cstdint>

namespace BoardMap
{
struct Pin
{
    GpioPort port;
    uint8_t number; // 0..15
    constexpr uint16_t mask() const { return gpioPin(number); }
};

// A pin handed to a peripheral through one of its alternate functions.
struct AltPin
{
    Pin pin;
    uint8_t alternate; // AF0..AF15
};

struct DmaStream
{
    Peripheral instance;
    uint8_t controller; // DMA1 or DMA2
    uint8_t stream;     // 0..7
    uint8_t channel;    // request channel 0..7
    IRQn_Type irq;
};

// 8 MHz crystal on the external oscillator pins.
inline constexpr uint32_t kCrystalHz = 8'000'000;

// Relay driver chain: eight TLC59284 on SPI1 (16-bit frames, transmit only).
namespace Relays
{
inline constexpr Peripheral kSpi = Peripheral::SPI1;
inline constexpr AltPin kSck{{GpioPort::A, 5}, 5};
inline constexpr AltPin kMosi{{GpioPort::B, 5}, 5};
inline constexpr Pin kBlank{GpioPort::B, 4}; // held low: the outputs follow the latched data
inline constexpr Pin kLatch{GpioPort::B, 6};
inline constexpr Pin kCoilSupply{GpioPort::C, 10};   // high = coil supply on
inline constexpr Pin kShortLoopCoil{GpioPort::D, 2}; // bypass relay, pulsed high
inline constexpr Pin kLongLoopCoil{GpioPort::B, 3};  // bypass relay, pulsed high
} // namespace Relays

// ILI9341 display on SPI2 (8-bit frames), pixel data by DMA.
namespace Display
{
inline constexpr Peripheral kSpi = Peripheral::SPI2;
inline constexpr AltPin kSck{{GpioPort::B, 13}, 5};
inline constexpr AltPin kMosi{{GpioPort::B, 15}, 5};
inline constexpr DmaStream kTxDma{Peripheral::DMA1_Stream4, 1, 4, 0, DMA1_Stream4_IRQn};
inline constexpr Pin kChipSelect{GpioPort::A, 0};  // low = selected
inline constexpr Pin kReset{GpioPort::A, 1};       // low = reset
inline constexpr Pin kDataCommand{GpioPort::A, 2}; // low = command byte, high = data
inline constexpr Pin kBacklight{GpioPort::B, 0};   // high = on
} // namespace Display

// I2C1: the EEPROM and the touch controller share it.
namespace I2cBus
{
inline constexpr Peripheral kI2c = Peripheral::I2C1;
inline constexpr uint32_t kClockHz = 400'000;
inline constexpr AltPin kScl{{GpioPort::B, 8}, 4};
inline constexpr AltPin kSda{{GpioPort::B, 7}, 4};
} // namespace I2cBus

// AT24C256 EEPROM; addresses in the 8-bit form (7-bit address shifted left by one).
namespace Eeprom
{
inline constexpr uint16_t kAddress = 0xA0;
} // namespace Eeprom

// FT6336 touch controller.
namespace Touch
{
inline constexpr uint16_t kAddress = 0x70;
inline constexpr Pin kReset{GpioPort::C, 5};     // low = reset
inline constexpr Pin kInterrupt{GpioPort::C, 8}; // falling edge, EXTI line 8
inline constexpr IRQn_Type kInterruptIrq = EXTI9_5_IRQn;
} // namespace Touch

// Battery voltage through a 22/37 divider into ADC1, sampled by a circular DMA.
namespace Battery
{
inline constexpr Peripheral kAdc = Peripheral::ADC1;
inline constexpr Pin kInput{GpioPort::C, 3};
inline constexpr uint32_t kAdcChannel = 13;
inline constexpr DmaStream kDma{Peripheral::DMA2_Stream0, 2, 0, 0, DMA2_Stream0_IRQn};
} // namespace Battery

// Diagnostic trace: USART3, 115200 baud 8N1.
namespace Trace
{
inline constexpr Peripheral kUart = Peripheral::USART3;
inline constexpr uint32_t kBaudRate = 115'200;
inline constexpr AltPin kTx{{GpioPort::B, 10}, 7};
inline constexpr AltPin kRx{{GpioPort::C, 11}, 7};
} // namespace Trace

// Status LED: PWM on timer 3 channel 2.
namespace Led
{
inline constexpr Peripheral kTimer = Peripheral::TIM3;
inline constexpr uint32_t kTimerChannel = TIM_CHANNEL_2;
inline constexpr AltPin kPwm{{GpioPort::C, 7}, 2};
} // namespace Led

// The timers of the board services.
namespace Timers
{
inline constexpr Peripheral kFreeRunning = Peripheral::TIM5; // 32-bit clock of the trace
inline constexpr Peripheral kWatchdogPet = Peripheral::TIM6; // feeds the watchdog during sleep
inline constexpr Peripheral kBusy = Peripheral::TIM13;       // marks long main-loop passes
} // namespace Timers

// Held high through a reset, it starts the built-in bootloader.
inline constexpr Pin kBootloaderRequest{GpioPort::B, 9};

// The full-speed USB device port (OTG_FS) and the endpoints of the composite device.
namespace Usb
{
inline constexpr Peripheral kController = Peripheral::USB_OTG_FS;
inline constexpr AltPin kDm{{GpioPort::A, 11}, 10};
inline constexpr AltPin kDp{{GpioPort::A, 12}, 10};
inline constexpr uint8_t kUsbtmcOutEp = 0x01;
inline constexpr uint8_t kUsbtmcInEp = 0x81;
inline constexpr uint8_t kUsbtmcInterruptEp = 0x84;
inline constexpr uint8_t kCdcOutEp = 0x02;
inline constexpr uint8_t kCdcInEp = 0x82;
inline constexpr uint8_t kCdcNotificationEp = 0x83;
} // namespace Usb
} // namespace BoardMap
