// Real-time clock and its backup registers (kept across resets while the backup domain has power).
#pragma once

#include "HalDef.h"

inline constexpr uint32_t RTC_BKP_NUMBER = 20;

inline constexpr uint32_t RTC_HOURFORMAT_24 = 0;
inline constexpr uint32_t RTC_FORMAT_BIN = 0;
inline constexpr uint32_t RTC_FORMAT_BCD = 1;
inline constexpr uint32_t RTC_ALARM_A = 0x100;
inline constexpr uint32_t RTC_ALARM_B = 0x200;
// Alarm fields left out of the comparison.
inline constexpr uint32_t RTC_ALARMMASK_NONE = 0;
inline constexpr uint32_t RTC_ALARMMASK_DATEWEEKDAY = 1u << 31;
inline constexpr uint32_t RTC_ALARMMASK_HOURS = 1u << 23;
inline constexpr uint32_t RTC_ALARMMASK_MINUTES = 1u << 15;
inline constexpr uint32_t RTC_ALARMMASK_SECONDS = 1u << 7;
inline constexpr uint32_t RTC_ALARMMASK_ALL =
    RTC_ALARMMASK_DATEWEEKDAY | RTC_ALARMMASK_HOURS | RTC_ALARMMASK_MINUTES | RTC_ALARMMASK_SECONDS;
inline constexpr uint32_t RTC_ALARMDATEWEEKDAYSEL_DATE = 0;
inline constexpr uint32_t RTC_ALARMDATEWEEKDAYSEL_WEEKDAY = 1;

struct RTC_InitTypeDef
{
    uint32_t HourFormat = RTC_HOURFORMAT_24;
    uint32_t AsynchPrediv = 127; // 32768 Hz / 128 / 256 = 1 Hz
    uint32_t SynchPrediv = 255;
};

struct RTC_HandleTypeDef
{
    Peripheral Instance = Peripheral::None;
    RTC_InitTypeDef Init;
};

struct RTC_TimeTypeDef
{
    uint8_t Hours = 0;
    uint8_t Minutes = 0;
    uint8_t Seconds = 0;
};

struct RTC_DateTypeDef
{
    uint8_t WeekDay = 1; // 1 = Monday .. 7 = Sunday
    uint8_t Month = 1;
    uint8_t Date = 1;
    uint8_t Year = 0; // 2000 + Year
};

struct RTC_AlarmTypeDef
{
    RTC_TimeTypeDef AlarmTime;
    uint32_t AlarmMask = RTC_ALARMMASK_NONE;
    uint32_t AlarmDateWeekDaySel = RTC_ALARMDATEWEEKDAYSEL_DATE;
    uint8_t AlarmDateWeekDay = 1;
    uint32_t Alarm = RTC_ALARM_A;
};

HAL_StatusTypeDef HAL_RTC_Init(RTC_HandleTypeDef* hrtc);
// Calendar, counting on from what was set once per second. Values in binary or BCD.
HAL_StatusTypeDef HAL_RTC_SetTime(RTC_HandleTypeDef* hrtc, const RTC_TimeTypeDef* time, uint32_t format);
HAL_StatusTypeDef HAL_RTC_SetDate(RTC_HandleTypeDef* hrtc, const RTC_DateTypeDef* date, uint32_t format);
HAL_StatusTypeDef HAL_RTC_GetTime(RTC_HandleTypeDef* hrtc, RTC_TimeTypeDef* time, uint32_t format);
HAL_StatusTypeDef HAL_RTC_GetDate(RTC_HandleTypeDef* hrtc, RTC_DateTypeDef* date, uint32_t format);
// Arms alarm A or B with its interrupt (line RTC_Alarm_IRQn).
HAL_StatusTypeDef HAL_RTC_SetAlarm_IT(RTC_HandleTypeDef* hrtc, const RTC_AlarmTypeDef* alarm,
                                      uint32_t format);
// Called by the alarm vector; calls the event callback of each alarm that fired.
void HAL_RTC_AlarmIRQHandler(RTC_HandleTypeDef* hrtc);
// Provided by the firmware (or not: then an alarm does nothing).
void HAL_RTC_AlarmAEventCallback(RTC_HandleTypeDef* hrtc);
void HAL_RTCEx_AlarmBEventCallback(RTC_HandleTypeDef* hrtc);
uint32_t HAL_RTCEx_BKUPRead(RTC_HandleTypeDef* hrtc, uint32_t reg);
// Takes effect only while backup-domain write access is enabled.
void HAL_RTCEx_BKUPWrite(RTC_HandleTypeDef* hrtc, uint32_t reg, uint32_t value);
void HAL_PWR_EnableBkUpAccess();
void HAL_PWR_DisableBkUpAccess();
