// Independent watchdog.
#include "HalIwdg.h"

#include "../Registers/Rcc.h"
#include "../Registers/Timers.h"
#include "../Target.h"

namespace
{
constexpr uint32_t kUpdateTimeoutMs = 50; // a register update takes up to 5 periods of 32 kHz / 4
}

HAL_StatusTypeDef HAL_IWDG_Init(IWDG_HandleTypeDef* hiwdg)
{
    if (!hiwdg || hiwdg->Instance != Peripheral::IWDG || hiwdg->Init.Prescaler > IWDG_PRESCALER_256 ||
        hiwdg->Init.Reload > IWDG_RELOAD_MAX)
        return HAL_ERROR;
    Reg::Iwdg& w = Reg::iwdg();
    w.KR = Reg::IwdgBits::kKeyStart; // starts the LSI as well
    w.KR = Reg::IwdgBits::kKeyAccess;
    w.PR = hiwdg->Init.Prescaler;
    w.RLR = hiwdg->Init.Reload;
    if (!Target::waitFor(w.SR, Reg::IwdgBits::kUpdating, 0, kUpdateTimeoutMs))
        return HAL_TIMEOUT;
    w.KR = Reg::IwdgBits::kKeyRefresh;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_IWDG_Refresh(IWDG_HandleTypeDef* hiwdg)
{
    if (!hiwdg || hiwdg->Instance != Peripheral::IWDG)
        return HAL_ERROR;
    Reg::iwdg().KR = Reg::IwdgBits::kKeyRefresh;
    return HAL_OK;
}

namespace Hal
{
void watchdogFreezeInDebug(bool freeze)
{
    Reg::setField(Reg::dbgmcu().APB1FZ, 12, 1, freeze ? 1 : 0);
}
} // namespace Hal
