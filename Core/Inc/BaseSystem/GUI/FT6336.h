// FT6336 capacitive touch controller on I2C1, and the tap state machine fed by it.
//
// The controller shares its bus with the EEPROM, so its registers are never read in the
// interrupt: the interrupt line only flags new data, and the main loop reads the touch registers
// in one burst when it next asks for the tap state.
#pragma once

#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/PowerOnState.h"
#include "BoardMap.h"
#include "HalGpio.h"
#include "HalI2c.h"

#include <cstdint>

class FT6336
{
public:
    static constexpr uint16_t kAddress = BoardMap::Touch::kAddress;
    static constexpr unsigned kPanelWidth = 240; // native (portrait) resolution of the panel
    static constexpr unsigned kPanelHeight = 320;

    // Touch event codes derived from the touch-status register and its previous value.
    enum EventCode : int32_t
    {
        EventDown = 0,
        EventUp = 1,
        EventContact = 2,
        EventNoTouch = 3,
    };

    // Resets the controller and checks that it answers; without it the panel yields no taps.
    static bool init(I2C_HandleTypeDef* i2c, GpioPort resetPort, uint16_t resetPin, uint32_t rotation);
    // One register; 0 after a failed read (which also resets bus and controller).
    static uint8_t readRegister(uint8_t reg);
    // One step of the tap state machine (main loop): reads the touch registers first when the
    // interrupt flagged new data. The position is the last one reported.
    static Touchscreen::tTapState tap_detect(unsigned long* x, unsigned long* y);
    // Interrupt line: new touch data is waiting in the controller.
    static void handleIrq();

    // Screen coordinates of a raw panel point for a rotation (0..3).
    static void mapToScreen(uint32_t rotation, unsigned rawX, unsigned rawY, unsigned long& x,
                            unsigned long& y);

    static bool isInitialized() { return m_initialized; }

private:
    static void readTouchData();
    static bool readRegisters(uint8_t first, uint8_t* data, uint16_t count);
    static void resetController();
    static bool answers();

    static I2C_HandleTypeDef* m_I2cHandle;
    static GpioPort m_resetPort;
    static uint16_t m_resetPin;
    static uint32_t m_rotation;
    static bool m_initialized;
    static volatile bool m_dataReady; // set by the interrupt, cleared by the main loop
    static int32_t m_ft6336State;
    static unsigned long m_x;
    static unsigned long m_y;
    static int32_t m_TapState;
    static uint32_t m_tDown;
    static uint8_t laststatus;
    static PowerOnState::Registration m_powerOn;
};

// Touch interrupt line (EXTI line 8).
void FT6336handleIrq();

// The board's touch controller: I2C1, reset on PC5, rotation 3.
bool tp_init();
Touchscreen::tTapState tp_tap_detect(unsigned long* x, unsigned long* y);
