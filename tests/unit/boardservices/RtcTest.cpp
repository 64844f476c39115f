#include "BoardPeripherals.h"
#include "BoardServicesFixture.h"
#include "HalCortex.h"
#include "HalRtc.h"

namespace
{
using RtcTest = BoardServicesTest;

TEST_F(RtcTest, CalendarCountsOnFromWhatWasSetAcrossMidnightAndTheYear)
{
    RTC_TimeTypeDef time;
    time.Hours = 0x23;
    time.Minutes = 0x59;
    time.Seconds = 0x58;
    ASSERT_EQ(HAL_RTC_SetTime(&hrtc, &time, RTC_FORMAT_BCD), HAL_OK);
    RTC_DateTypeDef date;
    date.Year = 26;
    date.Month = 12;
    date.Date = 31;
    ASSERT_EQ(HAL_RTC_SetDate(&hrtc, &date, RTC_FORMAT_BIN), HAL_OK);
    advanceMs(3000);
    ASSERT_EQ(HAL_RTC_GetTime(&hrtc, &time, RTC_FORMAT_BIN), HAL_OK);
    ASSERT_EQ(HAL_RTC_GetDate(&hrtc, &date, RTC_FORMAT_BIN), HAL_OK);
    EXPECT_EQ(time.Hours * 10000 + time.Minutes * 100 + time.Seconds, 1);
    EXPECT_EQ(date.Year, 27);
    EXPECT_EQ(date.Month, 1);
    EXPECT_EQ(date.Date, 1);
    EXPECT_EQ(date.WeekDay, 5); // a Friday

    time.Hours = 24;
    EXPECT_EQ(HAL_RTC_SetTime(&hrtc, &time, RTC_FORMAT_BIN), HAL_ERROR);
}

TEST_F(RtcTest, AlarmRaisesItsLineWhenTheUnmaskedFieldsMatch)
{
    RTC_TimeTypeDef time; // 00:00:00, as the start-up sets it
    HAL_RTC_SetTime(&hrtc, &time, RTC_FORMAT_BIN);
    RTC_AlarmTypeDef alarm;
    alarm.AlarmTime.Seconds = 5;
    alarm.AlarmMask = RTC_ALARMMASK_DATEWEEKDAY | RTC_ALARMMASK_HOURS | RTC_ALARMMASK_MINUTES;
    alarm.Alarm = RTC_ALARM_B;
    ASSERT_EQ(HAL_RTC_SetAlarm_IT(&hrtc, &alarm, RTC_FORMAT_BIN), HAL_OK);
    // The line stays disabled, so a raised alarm stays pending where the test can see it.
    advanceMs(4900);
    EXPECT_FALSE(Sim::irqPending(RTC_Alarm_IRQn));
    advanceMs(200);
    EXPECT_TRUE(Sim::irqPending(RTC_Alarm_IRQn));
}
} // namespace
