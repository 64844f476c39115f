// Real-time clock and its backup registers (kept across resets while the backup domain has power).
#pragma once

#include "HalDef.h"

inline constexpr uint32_t RTC_BKP_NUMBER = 20;

struct RTC_HandleTypeDef
{
    Peripheral Instance = Peripheral::None;
};

HAL_StatusTypeDef HAL_RTC_Init(RTC_HandleTypeDef* hrtc);
uint32_t HAL_RTCEx_BKUPRead(RTC_HandleTypeDef* hrtc, uint32_t reg);
// Takes effect only while backup-domain write access is enabled.
void HAL_RTCEx_BKUPWrite(RTC_HandleTypeDef* hrtc, uint32_t reg, uint32_t value);
void HAL_PWR_EnableBkUpAccess();
void HAL_PWR_DisableBkUpAccess();
