// The RTC calendar and its two alarms on the simulated clock. The calendar counts from the time
// set, one second per second of the board clock; the alarms compare once per second.
#include "HalCortex.h"
#include "HalRtc.h"
#include "SimBoard.h"
#include "SimRtc.h"

#include <array>

namespace
{
constexpr uint64_t kSecondNs = 1'000'000'000ull;

struct Alarm
{
    bool armed = false;
    bool fired = false;
    RTC_AlarmTypeDef config;
};

struct Calendar
{
    int64_t secondsAtSet = 0; // since 2000-01-01 00:00:00
    uint64_t setAtNs = 0;
    std::array<Alarm, 2> alarms{};
    uint64_t generation = 0; // invalidates the once-per-second event
};

Calendar g_rtc;

uint8_t fromBcd(uint8_t v)
{
    return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F));
}
uint8_t toBcd(uint8_t v)
{
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

// Days since 2000-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468 - 10957;
}

void civilFromDays(int64_t days, int& y, unsigned& m, unsigned& d)
{
    days += 719468 + 10957;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

int64_t nowSeconds()
{
    return g_rtc.secondsAtSet + static_cast<int64_t>((Sim::nowNs() - g_rtc.setAtNs) / kSecondNs);
}

struct Fields
{
    RTC_TimeTypeDef time;
    RTC_DateTypeDef date;
};

Fields fieldsOf(int64_t seconds)
{
    Fields f;
    const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t second = seconds - days * 86400;
    f.time.Hours = static_cast<uint8_t>(second / 3600);
    f.time.Minutes = static_cast<uint8_t>(second / 60 % 60);
    f.time.Seconds = static_cast<uint8_t>(second % 60);
    int y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    f.date.Year = static_cast<uint8_t>((y - 2000) % 100);
    f.date.Month = static_cast<uint8_t>(m);
    f.date.Date = static_cast<uint8_t>(d);
    // 2000-01-01 was a Saturday (6).
    f.date.WeekDay = static_cast<uint8_t>(((days % 7 + 7) % 7 + 5) % 7 + 1);
    return f;
}

void setSeconds(int64_t seconds)
{
    g_rtc.secondsAtSet = seconds;
    g_rtc.setAtNs = Sim::nowNs();
}

bool matches(const Alarm& a, const Fields& f)
{
    const RTC_AlarmTypeDef& c = a.config;
    if (!(c.AlarmMask & RTC_ALARMMASK_SECONDS) && c.AlarmTime.Seconds != f.time.Seconds)
        return false;
    if (!(c.AlarmMask & RTC_ALARMMASK_MINUTES) && c.AlarmTime.Minutes != f.time.Minutes)
        return false;
    if (!(c.AlarmMask & RTC_ALARMMASK_HOURS) && c.AlarmTime.Hours != f.time.Hours)
        return false;
    if (!(c.AlarmMask & RTC_ALARMMASK_DATEWEEKDAY))
    {
        const uint8_t want = c.AlarmDateWeekDay;
        if (c.AlarmDateWeekDaySel == RTC_ALARMDATEWEEKDAYSEL_WEEKDAY ? want != f.date.WeekDay
                                                                     : want != f.date.Date)
            return false;
    }
    return true;
}

void scheduleSecondTick();

void secondTick(uint64_t generation)
{
    if (generation != g_rtc.generation)
        return;
    const Fields f = fieldsOf(nowSeconds());
    bool any = false;
    for (Alarm& a : g_rtc.alarms)
        if (a.armed && matches(a, f))
        {
            a.fired = true;
            any = true;
        }
    if (any)
        Sim::raiseIrq(RTC_Alarm_IRQn);
    scheduleSecondTick();
}

// The next event at the next second boundary of the calendar, while an alarm is armed.
void scheduleSecondTick()
{
    const uint64_t generation = ++g_rtc.generation;
    if (!g_rtc.alarms[0].armed && !g_rtc.alarms[1].armed)
        return;
    const uint64_t sinceSet = Sim::nowNs() - g_rtc.setAtNs;
    const uint64_t next = g_rtc.setAtNs + (sinceSet / kSecondNs + 1) * kSecondNs;
    Sim::scheduleBackground(next, [generation] { secondTick(generation); });
}

bool validTime(const RTC_TimeTypeDef& t)
{
    return t.Hours < 24 && t.Minutes < 60 && t.Seconds < 60;
}

RTC_TimeTypeDef decodeTime(const RTC_TimeTypeDef& in, uint32_t format)
{
    if (format != RTC_FORMAT_BCD)
        return in;
    RTC_TimeTypeDef t;
    t.Hours = fromBcd(in.Hours);
    t.Minutes = fromBcd(in.Minutes);
    t.Seconds = fromBcd(in.Seconds);
    return t;
}

void resetModel()
{
    const uint64_t generation = g_rtc.generation + 1;
    g_rtc = Calendar{};
    g_rtc.generation = generation;
}

[[maybe_unused]] const bool g_registered = (Sim::addConfigureHook(resetModel), true);
} // namespace

HAL_StatusTypeDef HAL_RTC_SetTime(RTC_HandleTypeDef* hrtc, const RTC_TimeTypeDef* time, uint32_t format)
{
    Sim::serviceInterrupts();
    if (!hrtc || hrtc->Instance != Peripheral::RTC || !time)
        return HAL_ERROR;
    const RTC_TimeTypeDef t = decodeTime(*time, format);
    if (!validTime(t))
        return HAL_ERROR;
    const int64_t now = nowSeconds();
    const int64_t days = now >= 0 ? now / 86400 : (now - 86399) / 86400;
    setSeconds(days * 86400 + t.Hours * 3600 + t.Minutes * 60 + t.Seconds);
    scheduleSecondTick();
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_SetDate(RTC_HandleTypeDef* hrtc, const RTC_DateTypeDef* date, uint32_t format)
{
    Sim::serviceInterrupts();
    if (!hrtc || hrtc->Instance != Peripheral::RTC || !date)
        return HAL_ERROR;
    RTC_DateTypeDef d = *date;
    if (format == RTC_FORMAT_BCD)
    {
        d.Year = fromBcd(d.Year);
        d.Month = fromBcd(d.Month);
        d.Date = fromBcd(d.Date);
    }
    // The calendar keeps a zero month or day as the first one, as the chip's registers would.
    const unsigned month = d.Month == 0 ? 1 : d.Month;
    const unsigned day = d.Date == 0 ? 1 : d.Date;
    if (d.Year > 99 || month > 12 || day > 31)
        return HAL_ERROR;
    const int64_t now = nowSeconds();
    const int64_t secondOfDay = now - (now >= 0 ? now / 86400 : (now - 86399) / 86400) * 86400;
    setSeconds(daysFromCivil(2000 + d.Year, month, day) * 86400 + secondOfDay);
    scheduleSecondTick();
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_GetTime(RTC_HandleTypeDef* hrtc, RTC_TimeTypeDef* time, uint32_t format)
{
    Sim::serviceInterrupts();
    if (!hrtc || !time)
        return HAL_ERROR;
    *time = fieldsOf(nowSeconds()).time;
    if (format == RTC_FORMAT_BCD)
    {
        time->Hours = toBcd(time->Hours);
        time->Minutes = toBcd(time->Minutes);
        time->Seconds = toBcd(time->Seconds);
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_GetDate(RTC_HandleTypeDef* hrtc, RTC_DateTypeDef* date, uint32_t format)
{
    Sim::serviceInterrupts();
    if (!hrtc || !date)
        return HAL_ERROR;
    *date = fieldsOf(nowSeconds()).date;
    if (format == RTC_FORMAT_BCD)
    {
        date->Year = toBcd(date->Year);
        date->Month = toBcd(date->Month);
        date->Date = toBcd(date->Date);
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_SetAlarm_IT(RTC_HandleTypeDef* hrtc, const RTC_AlarmTypeDef* alarm, uint32_t format)
{
    Sim::serviceInterrupts();
    if (!hrtc || hrtc->Instance != Peripheral::RTC || !alarm ||
        (alarm->Alarm != RTC_ALARM_A && alarm->Alarm != RTC_ALARM_B))
        return HAL_ERROR;
    Alarm& a = g_rtc.alarms[alarm->Alarm == RTC_ALARM_A ? 0 : 1];
    a.config = *alarm;
    a.config.AlarmTime = decodeTime(alarm->AlarmTime, format);
    if (format == RTC_FORMAT_BCD)
        a.config.AlarmDateWeekDay = fromBcd(alarm->AlarmDateWeekDay);
    if (!validTime(a.config.AlarmTime))
        return HAL_ERROR;
    a.armed = true;
    a.fired = false;
    scheduleSecondTick();
    return HAL_OK;
}

void HAL_RTC_AlarmIRQHandler(RTC_HandleTypeDef* hrtc)
{
    if (g_rtc.alarms[0].fired)
    {
        g_rtc.alarms[0].fired = false;
        HAL_RTC_AlarmAEventCallback(hrtc);
    }
    if (g_rtc.alarms[1].fired)
    {
        g_rtc.alarms[1].fired = false;
        HAL_RTCEx_AlarmBEventCallback(hrtc);
    }
}

namespace Sim::Rtc
{
bool alarmArmed(unsigned alarm)
{
    return alarm < 2 && g_rtc.alarms[alarm].armed;
}
} // namespace Sim::Rtc
