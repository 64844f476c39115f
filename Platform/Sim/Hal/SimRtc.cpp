// RTC backup registers, kept by the board core in the state folder.
#include "HalRtc.h"
#include "SimBoard.h"

namespace
{
bool g_backupWriteAccess = false;
}

HAL_StatusTypeDef HAL_RTC_Init(RTC_HandleTypeDef* hrtc)
{
    Sim::serviceInterrupts();
    return hrtc && hrtc->Instance == Peripheral::RTC ? HAL_OK : HAL_ERROR;
}

uint32_t HAL_RTCEx_BKUPRead(RTC_HandleTypeDef*, uint32_t reg)
{
    Sim::serviceInterrupts();
    return Sim::backupRegister(reg);
}

void HAL_RTCEx_BKUPWrite(RTC_HandleTypeDef*, uint32_t reg, uint32_t value)
{
    Sim::serviceInterrupts();
    // Like the chip: without backup-domain write access the write is lost.
    if (g_backupWriteAccess)
        Sim::setBackupRegister(reg, value);
}

void HAL_PWR_EnableBkUpAccess()
{
    g_backupWriteAccess = true;
}
void HAL_PWR_DisableBkUpAccess()
{
    g_backupWriteAccess = false;
}
