#include "BaseSystem/GUI/FT6336.h"

#include "BaseSystem/Trace.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"
#include "HalTick.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t kResetPulseMs = 50;
// The controller answers on the bus only once it has started after its reset.
constexpr uint32_t kStartupMs = 300;
constexpr uint32_t kReadyTrials = 20;
constexpr uint32_t kReadyTimeoutMs = 500;
constexpr uint32_t kReadTimeoutMs = 1000;

// Touch registers: status (number of points in bits 3:0), then X and Y of the first point,
// high nibble first.
constexpr uint8_t kRegStatus = 2;
constexpr uint16_t kTouchRegisterCount = 5;

constexpr uint32_t kHoldMs = 200;
constexpr uint32_t kLongPressMs = 1000;

constexpr const char* kCannotInit = "Cannot initialize FT6336 touch IC";

// Trace text of each tap state the machine enters (none for TapNone).
const char* tapStateText(int32_t state)
{
    switch (state)
    {
    case Touchscreen::TapDown:
        return "Touch down";
    case Touchscreen::TapClick:
        return "Tap";
    case Touchscreen::TapLong:
        return "Long press";
    case Touchscreen::TapLongUp:
        return "Long press released";
    case Touchscreen::TapHold:
        return "Touch held";
    default:
        return nullptr;
    }
}
} // namespace

I2C_HandleTypeDef* FT6336::m_I2cHandle = nullptr;
GpioPort FT6336::m_resetPort = GPIOC;
uint16_t FT6336::m_resetPin = GPIO_PIN_5;
uint32_t FT6336::m_rotation = 0;
bool FT6336::m_initialized = false;
volatile bool FT6336::m_dataReady = false;
int32_t FT6336::m_ft6336State = FT6336::EventNoTouch;
unsigned long FT6336::m_x = 0;
unsigned long FT6336::m_y = 0;
int32_t FT6336::m_TapState = Touchscreen::TapNone;
uint32_t FT6336::m_tDown = 0;
uint8_t FT6336::laststatus = 0;

bool FT6336::init(I2C_HandleTypeDef* i2c, GpioPort resetPort, uint16_t resetPin, uint32_t rotation)
{
    m_I2cHandle = i2c;
    m_resetPort = resetPort;
    m_resetPin = resetPin;
    m_rotation = rotation;
    m_initialized = false;
    HAL_I2C_Init(m_I2cHandle);
    resetController();
    if (!answers())
        TraceTrace(3, "%s", kCannotInit);
    if (!answers())
    {
        TraceTrace(3, "%s", kCannotInit);
        return false;
    }
    TraceTrace(5, "FT6336 touch IC initialized");
    m_initialized = true;
    return true;
}

uint8_t FT6336::readRegister(uint8_t reg)
{
    uint8_t value = 0;
    readRegisters(reg, &value, 1);
    return value;
}

bool FT6336::readRegisters(uint8_t first, uint8_t* data, uint16_t count)
{
    if (m_I2cHandle && HAL_I2C_Mem_Read(m_I2cHandle, kAddress, first, I2C_MEMADD_SIZE_8BIT, data, count,
                                        kReadTimeoutMs) == HAL_OK)
        return true;
    TraceTrace(3, "Error reading FT6336 register 0x%x", first);
    std::memset(data, 0, count);
    if (!m_I2cHandle)
        return false;
    // Bus and controller start over; what was read counts as no touch.
    HAL_I2C_Init(m_I2cHandle);
    resetController();
    if (!answers())
        TraceTrace(3, "%s", kCannotInit);
    return false;
}

void FT6336::resetController()
{
    HAL_GPIO_WritePin(m_resetPort, m_resetPin, GPIO_PIN_RESET);
    HAL_Delay(kResetPulseMs);
    HAL_GPIO_WritePin(m_resetPort, m_resetPin, GPIO_PIN_SET);
    HAL_Delay(kStartupMs);
}

bool FT6336::answers()
{
    return HAL_I2C_IsDeviceReady(m_I2cHandle, kAddress, kReadyTrials, kReadyTimeoutMs) == HAL_OK;
}

void FT6336::handleIrq()
{
    if (m_initialized)
        m_dataReady = true;
}

void FT6336::mapToScreen(uint32_t rotation, unsigned rawX, unsigned rawY, unsigned long& x, unsigned long& y)
{
    // A point off the panel (a glitch) is taken at its edge, so that every position is on the
    // screen; the last column and row are 239 and 319, not 240 and 320.
    rawX = std::min(rawX, kPanelWidth - 1);
    rawY = std::min(rawY, kPanelHeight - 1);
    switch (rotation)
    {
    case 1:
        x = rawY;
        y = rawX;
        break;
    case 2:
        x = kPanelWidth - 1 - rawX;
        y = kPanelHeight - 1 - rawY;
        break;
    case 3:
        x = kPanelHeight - 1 - rawY;
        y = rawX;
        break;
    default:
        x = rawX;
        y = rawY;
        break;
    }
}

void FT6336::readTouchData()
{
    uint8_t regs[kTouchRegisterCount];
    const bool read = readRegisters(kRegStatus, regs, kTouchRegisterCount);
    const uint8_t status = regs[0] & 0x0F;
    const unsigned rawX = unsigned(regs[1] & 0x0F) << 8 | regs[2];
    const unsigned rawY = unsigned(regs[3] & 0x0F) << 8 | regs[4];
    if (status != 0)
        m_ft6336State = status != laststatus ? EventDown : EventContact;
    else
        m_ft6336State = laststatus != 0 ? EventUp : EventNoTouch;
    laststatus = status;
    // A failed read ends the touch where it was, not at the point (0, 0) of the zeros.
    if (read)
        mapToScreen(m_rotation, rawX, rawY, m_x, m_y);
}

Touchscreen::tTapState FT6336::tap_detect(unsigned long* x, unsigned long* y)
{
    if (m_dataReady)
    {
        // Cleared first: data flagged during the read is read in the next pass.
        m_dataReady = false;
        readTouchData();
    }
    const bool fingerDown = m_ft6336State == EventDown || m_ft6336State == EventContact;
    const uint32_t now = HAL_GetTick();
    const int32_t previous = m_TapState;
    switch (m_TapState)
    {
    case Touchscreen::TapDown:
        if (!fingerDown)
            m_TapState = Touchscreen::TapClick;
        else if (now - m_tDown > kHoldMs)
            m_TapState = Touchscreen::TapHold;
        break;
    case Touchscreen::TapHold:
        if (!fingerDown)
            m_TapState = Touchscreen::TapClick;
        else if (now - m_tDown > kLongPressMs)
            m_TapState = Touchscreen::TapLong;
        break;
    case Touchscreen::TapLong:
        if (!fingerDown)
            m_TapState = Touchscreen::TapLongUp;
        break;
    case Touchscreen::TapClick:
    case Touchscreen::TapLongUp:
        m_TapState = Touchscreen::TapNone;
        break;
    default:
        if (fingerDown)
        {
            m_TapState = Touchscreen::TapDown;
            m_tDown = now;
        }
        else
            m_TapState = Touchscreen::TapNone;
        break;
    }
    if (m_TapState != previous)
        if (const char* text = tapStateText(m_TapState))
            TraceTrace(5, "%s at (%lu, %lu)", text, m_x, m_y);
    if (x)
        *x = m_x;
    if (y)
        *y = m_y;
    return static_cast<Touchscreen::tTapState>(m_TapState);
}

PowerOnState::Registration FT6336::m_powerOn(PowerOnState::Stage::Gui, "FT6336",
                                             []
                                             {
                                                 m_I2cHandle = nullptr;
                                                 m_resetPort = GPIOC;
                                                 m_resetPin = GPIO_PIN_5;
                                                 m_rotation = 0;
                                                 m_initialized = false;
                                                 m_dataReady = false;
                                                 m_ft6336State = EventNoTouch;
                                                 m_x = 0;
                                                 m_y = 0;
                                                 m_TapState = Touchscreen::TapNone;
                                                 m_tDown = 0;
                                                 laststatus = 0;
                                             });

void FT6336handleIrq()
{
    FT6336::handleIrq();
}

bool tp_init()
{
    return FT6336::init(&hi2c1, BoardMap::Touch::kReset.port, BoardMap::Touch::kReset.mask(), 3);
}

Touchscreen::tTapState tp_tap_detect(unsigned long* x, unsigned long* y)
{
    return FT6336::tap_detect(x, y);
}
