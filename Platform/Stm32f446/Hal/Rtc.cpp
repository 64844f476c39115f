// Real-time clock on the low-speed internal oscillator, its alarms and the backup registers. The
// backup domain is never reset here: its registers must outlive resets.
#include "HalRtc.h"

#include "HalCortex.h"

#include "../Registers/Gpio.h"
#include "../Registers/Rcc.h"
#include "../Registers/Timers.h"
#include "../Target.h"

namespace
{
constexpr uint32_t kInitTimeoutMs = 100;
constexpr unsigned kExtiRtcAlarm = 17;

uint8_t toBcd(uint8_t v)
{
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

uint8_t fromBcd(uint32_t v)
{
    return static_cast<uint8_t>(((v >> 4) & 0xF) * 10 + (v & 0xF));
}

uint8_t binary(uint8_t v, uint32_t format)
{
    return format == RTC_FORMAT_BCD ? fromBcd(v) : v;
}

class WriteAccess
{
public:
    WriteAccess()
    {
        HAL_PWR_EnableBkUpAccess();
        Reg::rtc().WPR = Reg::RtcBits::kKey1;
        Reg::rtc().WPR = Reg::RtcBits::kKey2;
    }
    ~WriteAccess() { Reg::rtc().WPR = Reg::RtcBits::kLock; }
};

bool enterInit()
{
    Reg::Rtc& r = Reg::rtc();
    r.ISR = r.ISR | Reg::RtcBits::kInit;
    return Target::waitFor(r.ISR, Reg::RtcBits::kInitMode, Reg::RtcBits::kInitMode, kInitTimeoutMs);
}

void leaveInit()
{
    Reg::rtc().ISR = Reg::rtc().ISR & ~Reg::RtcBits::kInit;
}

bool valid(const RTC_HandleTypeDef* hrtc)
{
    return hrtc && hrtc->Instance == Peripheral::RTC;
}

// The calendar registers are written in initialisation mode only (the emulator has no calendar).
HAL_StatusTypeDef writeCalendar(Reg::Word& reg, uint32_t value)
{
    if (Target::emulator())
        return HAL_OK;
    WriteAccess access;
    if (!enterInit())
        return HAL_TIMEOUT;
    reg = value;
    leaveInit();
    return HAL_OK;
}
} // namespace

void HAL_PWR_EnableBkUpAccess()
{
    Reg::rcc().APB1ENR = Reg::rcc().APB1ENR | Reg::RccBits::kPwr;
    (void)Reg::rcc().APB1ENR;
    Reg::pwr().CR = Reg::pwr().CR | Reg::PwrBits::kBackupWriteAccess;
}

void HAL_PWR_DisableBkUpAccess()
{
    Reg::pwr().CR = Reg::pwr().CR & ~Reg::PwrBits::kBackupWriteAccess;
}

HAL_StatusTypeDef HAL_RTC_Init(RTC_HandleTypeDef* hrtc)
{
    if (!valid(hrtc) || hrtc->Init.AsynchPrediv > 127 || hrtc->Init.SynchPrediv > 0x7FFF)
        return HAL_ERROR;
    // The emulator has no RTC (it reads as zero): nothing would ever become ready.
    if (Target::emulator())
        return HAL_OK;
    HAL_PWR_EnableBkUpAccess();
    Reg::Rcc& rcc = Reg::rcc();
    rcc.CSR = rcc.CSR | Reg::RccBits::kLsiOn;
    if (!Target::waitFor(rcc.CSR, Reg::RccBits::kLsiReady, Reg::RccBits::kLsiReady, kInitTimeoutMs))
        return HAL_TIMEOUT;
    // The clock source can only be chosen once per backup-domain reset; keep one already chosen.
    if ((rcc.BDCR & Reg::RccBits::kRtcSelMask) == 0)
        rcc.BDCR = rcc.BDCR | Reg::RccBits::kRtcSelLsi;
    rcc.BDCR = rcc.BDCR | Reg::RccBits::kRtcEnable;

    WriteAccess access;
    if (!enterInit())
        return HAL_TIMEOUT;
    Reg::Rtc& r = Reg::rtc();
    Reg::setField(r.CR, 6, 1, hrtc->Init.HourFormat == RTC_HOURFORMAT_24 ? 0 : 1);
    r.PRER = hrtc->Init.SynchPrediv; // two writes: the synchronous divider first
    r.PRER = (hrtc->Init.AsynchPrediv << 16) | hrtc->Init.SynchPrediv;
    leaveInit();
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RTC_SetTime(RTC_HandleTypeDef* hrtc, const RTC_TimeTypeDef* time, uint32_t format)
{
    if (!valid(hrtc) || !time)
        return HAL_ERROR;
    const uint8_t h = binary(time->Hours, format), m = binary(time->Minutes, format),
                  s = binary(time->Seconds, format);
    if (h > 23 || m > 59 || s > 59)
        return HAL_ERROR;
    return writeCalendar(Reg::rtc().TR, (toBcd(h) << 16) | (toBcd(m) << 8) | toBcd(s));
}

HAL_StatusTypeDef HAL_RTC_SetDate(RTC_HandleTypeDef* hrtc, const RTC_DateTypeDef* date, uint32_t format)
{
    if (!valid(hrtc) || !date)
        return HAL_ERROR;
    const uint8_t month = binary(date->Month, format), day = binary(date->Date, format),
                  year = binary(date->Year, format);
    if (month < 1 || month > 12 || day < 1 || day > 31 || year > 99 || date->WeekDay < 1 || date->WeekDay > 7)
        return HAL_ERROR;
    return writeCalendar(Reg::rtc().DR, (toBcd(year) << 16) | (static_cast<uint32_t>(date->WeekDay) << 13) |
                                            (toBcd(month) << 8) | toBcd(day));
}

HAL_StatusTypeDef HAL_RTC_GetTime(RTC_HandleTypeDef* hrtc, RTC_TimeTypeDef* time, uint32_t format)
{
    if (!valid(hrtc) || !time)
        return HAL_ERROR;
    const uint32_t tr = Reg::rtc().TR;
    (void)Reg::rtc().DR; // reading the date unlocks the shadow registers for the next reading
    time->Hours = fromBcd((tr >> 16) & 0x3F);
    time->Minutes = fromBcd((tr >> 8) & 0x7F);
    time->Seconds = fromBcd(tr & 0x7F);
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
    if (!valid(hrtc) || !date)
        return HAL_ERROR;
    const uint32_t dr = Reg::rtc().DR;
    date->Year = fromBcd((dr >> 16) & 0xFF);
    date->WeekDay = static_cast<uint8_t>((dr >> 13) & 7);
    date->Month = fromBcd((dr >> 8) & 0x1F);
    date->Date = fromBcd(dr & 0x3F);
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
    if (!valid(hrtc) || !alarm || (alarm->Alarm != RTC_ALARM_A && alarm->Alarm != RTC_ALARM_B))
        return HAL_ERROR;
    const uint8_t h = binary(alarm->AlarmTime.Hours, format), m = binary(alarm->AlarmTime.Minutes, format),
                  s = binary(alarm->AlarmTime.Seconds, format), d = binary(alarm->AlarmDateWeekDay, format);
    if (h > 23 || m > 59 || s > 59 || d > 31)
        return HAL_ERROR;
    if (Target::emulator())
        return HAL_OK;
    const bool a = alarm->Alarm == RTC_ALARM_A;
    const uint32_t enable = a ? Reg::RtcBits::kAlarmAEnable : Reg::RtcBits::kAlarmBEnable;
    const uint32_t writable = a ? Reg::RtcBits::kAlarmAWritable : Reg::RtcBits::kAlarmBWritable;
    Reg::Rtc& r = Reg::rtc();
    {
        WriteAccess access;
        r.CR = r.CR & ~enable;
        if (!Target::waitFor(r.ISR, writable, writable, kInitTimeoutMs))
            return HAL_TIMEOUT;
        const uint32_t value =
            (alarm->AlarmMask & RTC_ALARMMASK_ALL) |
            (alarm->AlarmDateWeekDaySel == RTC_ALARMDATEWEEKDAYSEL_WEEKDAY ? Reg::RtcBits::kWeekdaySelect
                                                                           : 0) |
            (static_cast<uint32_t>(toBcd(d)) << 24) | (toBcd(h) << 16) | (toBcd(m) << 8) | toBcd(s);
        (a ? r.ALRMAR : r.ALRMBR) = value;
        r.ISR =
            ~(a ? Reg::RtcBits::kAlarmAFlag : Reg::RtcBits::kAlarmBFlag) & 0x3FFFFu & ~Reg::RtcBits::kInit;
        r.CR = r.CR | enable | (a ? Reg::RtcBits::kAlarmAIe : Reg::RtcBits::kAlarmBIe);
    }
    // The alarm reaches the interrupt controller through the rising edge of EXTI line 17.
    Reg::Exti& exti = Reg::exti();
    exti.IMR = exti.IMR | (1u << kExtiRtcAlarm);
    exti.RTSR = exti.RTSR | (1u << kExtiRtcAlarm);
    return HAL_OK;
}

void HAL_RTC_AlarmIRQHandler(RTC_HandleTypeDef* hrtc)
{
    if (!valid(hrtc))
        return;
    Reg::Rtc& r = Reg::rtc();
    const uint32_t isr = r.ISR;
    const uint32_t cr = r.CR;
    {
        WriteAccess access;
        // Flags are cleared by writing 0 to them and 1 to the others (INIT excepted).
        r.ISR = ~(isr & (Reg::RtcBits::kAlarmAFlag | Reg::RtcBits::kAlarmBFlag)) & 0x3FFFFu &
                ~Reg::RtcBits::kInit;
    }
    Reg::exti().PR = 1u << kExtiRtcAlarm;
    if ((isr & Reg::RtcBits::kAlarmAFlag) && (cr & Reg::RtcBits::kAlarmAIe))
        HAL_RTC_AlarmAEventCallback(hrtc);
    if ((isr & Reg::RtcBits::kAlarmBFlag) && (cr & Reg::RtcBits::kAlarmBIe))
        HAL_RTCEx_AlarmBEventCallback(hrtc);
}

uint32_t HAL_RTCEx_BKUPRead(RTC_HandleTypeDef* hrtc, uint32_t reg)
{
    if (!valid(hrtc) || reg >= RTC_BKP_NUMBER)
        return 0;
    return Reg::rtc().BKP[reg];
}

void HAL_RTCEx_BKUPWrite(RTC_HandleTypeDef* hrtc, uint32_t reg, uint32_t value)
{
    if (!valid(hrtc) || reg >= RTC_BKP_NUMBER)
        return;
    Reg::rtc().BKP[reg] = value; // takes effect only with backup-domain write access
}
