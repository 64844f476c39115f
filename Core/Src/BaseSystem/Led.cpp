#include "BaseSystem/Led.h"

#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/StmAssert.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"
#include "HalRcc.h"
#include "HalTick.h"

namespace LED
{
// floor(32767 × (n / 255)^3.0302): a cubic-like curve, so equal steps look equally bright.
// clang-format off
const uint16_t pwmTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2,
    3, 3, 4, 6, 7, 8, 10, 12, 14, 16, 19, 22,
    25, 28, 32, 36, 40, 45, 50, 55, 60, 66, 73, 79,
    86, 94, 102, 110, 119, 128, 138, 148, 159, 170, 182, 194,
    207, 221, 235, 249, 264, 280, 296, 313, 331, 349, 368, 388,
    408, 429, 451, 473, 496, 520, 545, 570, 597, 624, 651, 680,
    709, 740, 771, 803, 836, 870, 904, 940, 976, 1014, 1052, 1092,
    1132, 1173, 1216, 1259, 1304, 1349, 1395, 1443, 1492, 1541, 1592, 1644,
    1697, 1751, 1806, 1863, 1921, 1979, 2039, 2101, 2163, 2227, 2292, 2358,
    2425, 2494, 2564, 2635, 2708, 2782, 2857, 2934, 3012, 3091, 3172, 3254,
    3337, 3422, 3509, 3597, 3686, 3777, 3869, 3963, 4058, 4155, 4254, 4354,
    4455, 4558, 4663, 4769, 4877, 4986, 5098, 5210, 5325, 5441, 5559, 5678,
    5799, 5922, 6047, 6173, 6301, 6431, 6563, 6696, 6832, 6969, 7108, 7249,
    7391, 7536, 7682, 7830, 7981, 8133, 8287, 8443, 8601, 8761, 8922, 9086,
    9252, 9420, 9590, 9762, 9936, 10112, 10290, 10471, 10653, 10837, 11024, 11213,
    11404, 11597, 11792, 11989, 12189, 12391, 12595, 12801, 13010, 13221, 13434, 13649,
    13867, 14087, 14309, 14534, 14761, 14990, 15222, 15456, 15693, 15932, 16173, 16417,
    16664, 16912, 17164, 17417, 17673, 17932, 18193, 18457, 18724, 18993, 19264, 19538,
    19815, 20094, 20376, 20661, 20948, 21238, 21530, 21825, 22123, 22424, 22727, 23033,
    23342, 23654, 23968, 24285, 24605, 24928, 25254, 25582, 25914, 26248, 26585, 26925,
    27268, 27613, 27962, 28314, 28668, 29026, 29386, 29750, 30116, 30486, 30858, 31234,
    31612, 31994, 32379, 32767,
};
// clang-format on

namespace
{
constexpr uint32_t kChannel = BoardMap::Led::kTimerChannel;
constexpr uint32_t kDark = 0xFFFF;
constexpr uint32_t kStepMs = 8;

uint16_t col = 1;
int8_t inc = +1;
uint64_t ticktm1 = 0;

void setCompare(uint32_t value)
{
    Hal::timerSetCompare(&htim3, kChannel, value);
}
} // namespace

void init()
{
    htim3.Instance = BoardMap::Led::kTimer;
    // 30 MHz counting; a core clock below that counts undivided.
    const uint32_t divider = SystemCoreClock / 30'000'000u;
    htim3.Init.Prescaler = divider > 0 ? divider - 1 : 0;
    htim3.Init.CounterMode = TIM_COUNTERMODE_UP;
    htim3.Init.Period = 0xFFFF;
    htim3.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
    htim3.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
    if (HAL_TIM_PWM_Init(&htim3) != HAL_OK)
        _Error_Handler(ERRH_LED_PWM_INIT);

    TIM_OC_InitTypeDef oc;
    oc.OCMode = TIM_OCMODE_PWM1;
    oc.Pulse = 0;
    oc.OCPolarity = TIM_OCPOLARITY_HIGH;
    oc.OCNPolarity = TIM_OCNPOLARITY_HIGH;
    oc.OCFastMode = TIM_OCFAST_DISABLE;
    oc.OCIdleState = TIM_OCIDLESTATE_RESET;
    oc.OCNIdleState = TIM_OCNIDLESTATE_RESET;
    if (HAL_TIM_PWM_ConfigChannel(&htim3, &oc, kChannel) != HAL_OK)
        Error_Handler();
    if (HAL_TIM_PWM_Start(&htim3, kChannel) != HAL_OK)
        _Error_Handler(ERRH_LED_PWM_START);
    if (HAL_TIMEx_PWMN_Start(&htim3, kChannel) != HAL_OK)
        _Error_Handler(ERRH_LED_PWM_START);
    setCompare(kDark);
}

void setBrightness(uint8_t level)
{
    setCompare(kDark - pwmTable[level]);
}

void pulsate()
{
    const uint64_t now = HAL_GetTick();
    if (static_cast<uint32_t>(now - ticktm1) < kStepMs)
        return;
    ticktm1 = now;
    col = static_cast<uint16_t>(col + inc);
    if (col > 255)
    {
        col = 255;
        inc = -1;
        setCompare(kDark - pwmTable[255]);
    }
    else if (col == 0)
    {
        col = 1;
        inc = +1;
        setCompare(kDark);
    }
    else
    {
        setCompare(kDark - pwmTable[col]);
    }
}

uint16_t level()
{
    return col;
}

namespace
{
// Back to the values above, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "Led",
                                     []
                                     {
                                         col = 1;
                                         inc = +1;
                                         ticktm1 = 0;
                                     });
} // namespace
} // namespace LED

void ledInit()
{
    LED::init();
}
