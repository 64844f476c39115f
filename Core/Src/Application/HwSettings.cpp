#include "Application/HwSettings.h"

#include "Application/Adjustment.h"
#include "Application/TLC59284.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/StmAssert.h"
#include "BaseSystem/Trace.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"
#include "HalGpio.h"
#include "HalTick.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#define RELAY_ASSERT(condition, message)                                                                     \
    StmAssert::Assert(static_cast<bool>(condition), __PRETTY_FUNCTION__, __LINE__, message,                  \
                      ERRH_RELAY_PATTERN)

namespace HWSETTINGS
{
const char* const SWITCHPATTERN[10] = {"11XXXX", "01XXXX", "101XXX", "001XXX", "1001XX",
                                       "0001XX", "10001X", "00001X", "100001", "000001"};

std::string m_switchpattern;
tSwitchingMode m_SwitchingMode = SwitchingNormal;
bool m_usebypass = false;
bool m_enablevcc = false;
double m_actualresistance = 0.0;
double m_DecadeTraceResistance = 0.0;
bool m_enablestagecalibration = true;
TLC59284* m_tlc = nullptr;
int VccSetter::m_count = 0;

namespace
{
constexpr GpioPort kVccPort = BoardMap::Relays::kCoilSupply.port;
constexpr uint16_t kVccPin = BoardMap::Relays::kCoilSupply.mask();
constexpr GpioPort kShortLoopPort = BoardMap::Relays::kShortLoopCoil.port;
constexpr uint16_t kShortLoopPin = BoardMap::Relays::kShortLoopCoil.mask();
constexpr GpioPort kLongLoopPort = BoardMap::Relays::kLongLoopCoil.port;
constexpr uint16_t kLongLoopPin = BoardMap::Relays::kLongLoopCoil.mask();
constexpr GpioPort kBlankPort = BoardMap::Relays::kBlank.port;
constexpr uint16_t kBlankPin = BoardMap::Relays::kBlank.mask();
constexpr GpioPort kLatchPort = BoardMap::Relays::kLatch.port;
constexpr uint16_t kLatchPin = BoardMap::Relays::kLatch.mask();
constexpr uint32_t kSupplySettleMs = 20;
constexpr uint32_t kBypassPulseMs = 50;
// Coils that the supply can drive at once; more are sent one decade group at a time.
constexpr int kMaxSimultaneousCoils = 9;

// Output bit of the opening and the closing coil of each relay of a group (board wiring).
constexpr uint8_t kOpenBit[RELAYSPERDECADE] = {6, 4, 3, 13, 10, 8};
constexpr uint8_t kCloseBit[RELAYSPERDECADE] = {7, 5, 2, 12, 11, 9};

std::optional<TLC59284> g_tlc;

void configureOutputLow(GpioPort port, uint16_t pin)
{
    HAL_GPIO_WritePin(port, pin, GPIO_PIN_RESET);
    GPIO_InitTypeDef init;
    init.Pin = pin;
    init.Mode = GpioMode::OutputPushPull;
    HAL_GPIO_Init(port, &init);
    HAL_GPIO_WritePin(port, pin, GPIO_PIN_RESET);
}

void sendWords(const uint16_t (&words)[DECADES])
{
    // The first word sent travels to the far end of the chain.
    for (int k = DECADES - 1; k >= 0; --k)
        m_tlc->transmitpattern(words[k]);
    m_tlc->latchData();
    m_tlc->pulseBlank();
}

int countBits(uint16_t w)
{
    return __builtin_popcount(w);
}

bool isCommand(char c)
{
    return c == '0' || c == '1';
}
} // namespace

VccSetter::VccSetter()
{
    if (m_count == 0)
    {
        m_enablevcc = true;
        HAL_GPIO_WritePin(kVccPort, kVccPin, GPIO_PIN_SET);
        HAL_Delay(kSupplySettleMs);
    }
    ++m_count;
}

VccSetter::~VccSetter()
{
    if (--m_count <= 0)
    {
        m_count = 0;
        m_enablevcc = false;
        HAL_GPIO_WritePin(kVccPort, kVccPin, GPIO_PIN_RESET);
    }
}

void initialize()
{
    ADJUSTMENT::recall();
    initializeBattery();
    configureOutputLow(kVccPort, kVccPin);
    configureOutputLow(kShortLoopPort, kShortLoopPin);
    configureOutputLow(kLongLoopPort, kLongLoopPin);
    g_tlc.emplace(hspi1, kBlankPort, kBlankPin, kLatchPort, kLatchPin);
    m_tlc = &*g_tlc;
}

void start()
{
    startBattery();
}
void stop()
{
    stopBattery();
}

void reset()
{
    m_switchpattern.clear();
}

namespace
{
// Back to the values above, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::Application, "HwSettings",
                                     []
                                     {
                                         m_switchpattern.clear();
                                         m_SwitchingMode = SwitchingNormal;
                                         m_usebypass = false;
                                         m_enablevcc = false;
                                         m_actualresistance = 0.0;
                                         m_DecadeTraceResistance = 0.0;
                                         m_enablestagecalibration = true;
                                         VccSetter::m_count = 0;
                                         g_tlc.reset();
                                         m_tlc = nullptr;
                                     });
} // namespace

const char* decadeGroup(int32_t digit)
{
    RELAY_ASSERT(digit >= 0 && digit < 10, "value >= 0 && value <10");
    if (digit < 0 || digit >= 10)
        return "XXXXXX";
    return SWITCHPATTERN[digit];
}

std::string DecadeSwitchpattern(int32_t digit)
{
    return decadeGroup(digit);
}

std::string patternOfStage(long stage)
{
    // Stage numbers come from hosts too; a negative one would put a '-' among the digits.
    if (stage < 0)
        stage = 0;
    char text[32];
    std::snprintf(text, sizeof text, "000000000%ld", stage);
    const std::string digits(text);
    const std::string last8 = digits.substr(digits.size() - DECADES);
    std::string pattern;
    for (int k = 0; k < DECADES; ++k)
    {
        if (k)
            pattern += ',';
        const char c = last8[DECADES - 1 - k];
        pattern += DecadeSwitchpattern(c >= '0' && c <= '9' ? c - '0' : -1);
    }
    return pattern;
}

uint16_t computeTLC59284Pattern(const std::string& stringpattern)
{
    RELAY_ASSERT(stringpattern.size() == RELAYSPERDECADE, "stringpattern.size() == 6");
    uint16_t word = 0;
    for (size_t r = 0; r < stringpattern.size() && r < RELAYSPERDECADE; ++r)
    {
        if (stringpattern[r] == '0')
            word |= static_cast<uint16_t>(1u << kOpenBit[r]);
        else if (stringpattern[r] == '1')
            word |= static_cast<uint16_t>(1u << kCloseBit[r]);
    }
    return word;
}

TLC59284ChainPattern computeTLC59284ChainPattern(const std::string& fullstringpattern)
{
    RELAY_ASSERT(fullstringpattern.size() == PATTERNLENGTH,
                 "fullstringpattern.size() == (RELAYSPERDECADE+1) * DECADES-1");
    TLC59284ChainPattern chain(DECADES, 0);
    for (int k = 0; k < DECADES; ++k)
    {
        const size_t at = static_cast<size_t>(k) * (RELAYSPERDECADE + 1);
        if (at < fullstringpattern.size())
            chain[k] = computeTLC59284Pattern(fullstringpattern.substr(at, RELAYSPERDECADE));
    }
    return chain;
}

std::string differentialSwitchpattern(const std::string& current, const std::string& target)
{
    if (current.empty())
    {
        // Unknown state: every relay left open is driven open explicitly.
        std::string diff = target;
        for (char& c : diff)
            if (c == 'X')
                c = '0';
        return diff;
    }
    std::string diff(current.size(), 'X');
    for (size_t i = 0; i < current.size(); ++i)
    {
        const char t = i < target.size() ? target[i] : 'X';
        if (current[i] == ',')
            diff[i] = ',';
        else if (isCommand(t) && t != current[i])
            diff[i] = t;
    }
    return diff;
}

void sendChainPattern(const TLC59284ChainPattern& fullpattern)
{
    RELAY_ASSERT(fullpattern.size() == DECADES, "fullpattern.size() == DECADES");
    uint16_t words[DECADES] = {};
    int coils = 0;
    for (size_t k = 0; k < fullpattern.size() && k < DECADES; ++k)
    {
        words[k] = fullpattern[k];
        coils += countBits(words[k]);
    }
    TraceTrace(5, "Relays to switch: %d", coils);
    if (!m_tlc)
        return;
    if (coils <= kMaxSimultaneousCoils)
    {
        sendWords(words);
    }
    else
    {
        // Each group's coils are energised alone, from its latch until the next one.
        for (int k = DECADES - 1; k >= 0; --k)
        {
            if (!words[k])
                continue;
            uint16_t one[DECADES] = {};
            one[k] = words[k];
            sendWords(one);
        }
    }
    const uint16_t off[DECADES] = {};
    sendWords(off);
}

void switchStringpattern(const std::string& target)
{
    const std::string current = m_switchpattern;
    switch (m_SwitchingMode)
    {
    case SwitchingMake:
    {
        std::string intermediate = target;
        if (!current.empty())
            for (size_t i = 0; i < intermediate.size() && i < current.size(); ++i)
                if (intermediate[i] != ',' && (current[i] == '1' || target[i] == '1'))
                    intermediate[i] = '1';
        // Every contact that will be closed is closed first, none is opened.
        sendChainPattern(computeTLC59284ChainPattern(differentialSwitchpattern(current, intermediate)));
        m_switchpattern = target;
        sendChainPattern(computeTLC59284ChainPattern(differentialSwitchpattern(intermediate, target)));
        break;
    }
    case SwitchingBreak:
    {
        // Relays 1-5 of the 0.1 ohm decade open: the current path is interrupted while the other
        // decades move.
        std::string intermediate = target;
        intermediate.replace(0, std::min<size_t>(RELAYSPERDECADE, intermediate.size()), "X00000");
        sendChainPattern(computeTLC59284ChainPattern(differentialSwitchpattern(current, intermediate)));
        m_switchpattern = target;
        sendChainPattern(computeTLC59284ChainPattern(differentialSwitchpattern(intermediate, target)));
        break;
    }
    default:
    {
        const std::string diff = differentialSwitchpattern(current, target);
        TraceTrace(6, "%s -> %s", target.c_str(), diff.c_str());
        m_switchpattern = target;
        sendChainPattern(computeTLC59284ChainPattern(diff));
        break;
    }
    }
}

void setSwitchingMode(tSwitchingMode mode)
{
    m_SwitchingMode = mode;
}
tSwitchingMode getSwitchingMode()
{
    return m_SwitchingMode;
}
void setEnableStageCalibration(bool enable)
{
    m_enablestagecalibration = enable;
}
bool getEnableStageCalibration()
{
    return m_enablestagecalibration;
}

void setBypassRelay(bool shortLoop)
{
    VccSetter vcc;
    m_usebypass = shortLoop;
    pulseBypassCoil(shortLoop);
    m_actualresistance = NAN;
}

bool getBypassRelay()
{
    return m_usebypass;
}

void pulseBypassCoil(bool shortLoop)
{
    const GpioPort port = shortLoop ? kShortLoopPort : kLongLoopPort;
    const uint16_t pin = shortLoop ? kShortLoopPin : kLongLoopPin;
    HAL_GPIO_WritePin(port, pin, GPIO_PIN_SET);
    HAL_Delay(kBypassPulseMs);
    HAL_GPIO_WritePin(port, pin, GPIO_PIN_RESET);
}

void setResistanceStage(long stage)
{
    VccSetter vcc;
    switchStringpattern(patternOfStage(stage));
    m_actualresistance = NAN;
}

void decadeswitch(long decade, const std::string& pattern)
{
    // The group and its six characters come from a host: a bad one is refused, not asserted.
    if (decade < 0 || decade >= DECADES || pattern.size() != RELAYSPERDECADE ||
        pattern.find_first_not_of("01X") != std::string::npos)
    {
        TraceTrace(3, "decadeswitch: invalid group %ld or pattern \"%.16s\"", decade, pattern.c_str());
        return;
    }
    VccSetter vcc;
    std::string full(PATTERNLENGTH, 'X');
    full.replace(static_cast<size_t>(decade) * (RELAYSPERDECADE + 1), RELAYSPERDECADE, pattern);
    switchStringpattern(full);
    m_actualresistance = NAN;
}

void closeLongLoop()
{
    VccSetter vcc;
    switchStringpattern(patternOfStage(0));
    m_usebypass = false;
    pulseBypassCoil(false);
    m_actualresistance = NAN;
}

void openLoop()
{
    VccSetter vcc;
    std::string pattern = "X00000";
    for (int k = 1; k < DECADES; ++k)
        pattern += ",XXXXXX";
    switchStringpattern(pattern);
    m_usebypass = false;
    pulseBypassCoil(false);
    m_actualresistance = NAN;
}

void setVccState(long state)
{
    m_enablevcc = state != 0;
    HAL_GPIO_WritePin(kVccPort, kVccPin, m_enablevcc ? GPIO_PIN_SET : GPIO_PIN_RESET);
}

long getVccState()
{
    return m_enablevcc ? 1 : 0;
}

double getResistanceAct()
{
    return m_actualresistance;
}
} // namespace HWSETTINGS
