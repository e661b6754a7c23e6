#pragma once

// The program's own calendar: local wall-clock times without a time zone, counted in seconds
// since 1970-01-01 00:00:00. Stored files hold these seconds, so Compose and Breakdown follow
// fixed rules (a 1461-day cycle from 1970 plus the Gregorian leap test for the months); they
// agree with the Gregorian calendar from 1970-01-01 through 2099-12-31 23:59:59.

#include <array>
#include <compare>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

inline constexpr std::int64_t kSecondsPerDay = 86400;
inline constexpr std::int64_t kSecondsPerYear = 31536000;     // 365 days
inline constexpr std::int64_t kSecondsPerCycle = 126230400;   // 1461 days: four years from 1970
inline constexpr std::int64_t kSecondsPerSpanMonth = 2678400; // 31 days, only for span totals

// The unset time, 1971-01-01 00:00:00: marks an absent time in reminder fields and caches.
inline constexpr std::int64_t kUnsetSeconds = 31536000;

// Index 1..12 and 1..7 (1 = Sunday); index 0 is empty.
inline constexpr std::array<std::string_view, 13> kMonthNames = {
    "", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr std::array<std::string_view, 8> kWeekdayNames = {"",    "Sun", "Mon", "Tue",
                                                                  "Wed", "Thu", "Fri", "Sat"};

constexpr bool IsLeapYear(std::int64_t year) noexcept
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

namespace calendar_detail
{
// Days before the first of each month, January first.
inline constexpr std::array<std::int64_t, 12> kMonthStartDays = {0,   31,  59,  90,  120, 151,
                                                                 181, 212, 243, 273, 304, 334};
inline constexpr std::array<std::int64_t, 12> kLeapMonthStartDays = {0,   31,  60,  91,  121, 152,
                                                                     182, 213, 244, 274, 305, 335};

// Floor division and its non-negative remainder, for times before 1970.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) noexcept
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
// Without the product of FloorDiv, which leaves the 64-bit range near its ends.
constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b) noexcept
{
    const std::int64_t r = a % b;
    return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}
} // namespace calendar_detail

// Seconds of the given fields. No argument is limited to its usual range: day 0 is the last
// day of the previous month, hour 25 is 01:00 of the next day, month 0 is December of the
// previous year, month 13 January of the next. The argument order is the program's own.
constexpr std::int64_t Compose(std::int64_t day, std::int64_t hour, std::int64_t year,
                               std::int64_t month, std::int64_t minute,
                               std::int64_t second) noexcept
{
    using namespace calendar_detail;
    // Months counted continuously across years; m in [0, 11].
    std::int64_t m = 0;
    std::int64_t y = year;
    if (month > 0)
    {
        m = (month - 1) % 12;
        y = year + (month - 1) / 12;
    }
    else
    {
        m = 11 - ((-month) % 12);
        y = year - ((-month) / 12) - 1;
    }
    std::int64_t x = (day - 1) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    x += kMonthStartDays[static_cast<std::size_t>(m)] * kSecondsPerDay;
    if (m >= 2 && IsLeapYear(y))
    {
        x += kSecondsPerDay;
    }
    // Start of the year: truncated quotient, remainder with the sign of (y - 1970).
    const std::int64_t q = (y - 1970) / 4;
    const std::int64_t r = (y - 1970) % 4; // [-3, 3]
    constexpr std::array<std::int64_t, 4> kRestStart = {0, 31536000, 63072000, 94694400};
    x += q * kSecondsPerCycle;
    x += r >= 0 ? kRestStart[static_cast<std::size_t>(r)]
                : -kRestStart[static_cast<std::size_t>(-r)];
    return x;
}

// Broken-down form of a seconds count.
struct CTimeFields
{
    int nYear = 1970;
    int nMonth = 1;     // 1..12
    int nDay = 1;       // 1..31 (32 in December of 2100 and the like: outside the exact range)
    int nHour = 0;      // 0..23
    int nMinute = 0;    // 0..59
    int nSecond = 0;    // 0..59
    int nDayOfWeek = 5; // 1..7, 1 = Sunday; 1970-01-01 was a Thursday
};

// Inverse of Compose for t >= 0. Before 1970 the same cycle is continued backwards with
// floor division, which gives Gregorian fields for 1901..1969 (Compose is not exact there).
// Years are narrowed to int: times beyond about two billion years read as nonsense, never UB.
constexpr CTimeFields Breakdown(std::int64_t t) noexcept
{
    using namespace calendar_detail;
    CTimeFields f;
    const std::int64_t c = FloorDiv(t, kSecondsPerCycle);
    std::int64_t year = 1970 + 4 * c;
    std::int64_t rest = FloorMod(t, kSecondsPerCycle); // [0, 126230399]
    if (rest >= 94694400)
    {
        year += 3;
        rest -= 94694400;
    }
    else if (rest >= 63072000)
    {
        year += 2;
        rest -= 63072000;
    }
    else if (rest >= 31536000)
    {
        year += 1;
        rest -= 31536000;
    }
    // rest in [0, 31622399]: at most 366 days into the year
    const auto& starts = IsLeapYear(year) ? kLeapMonthStartDays : kMonthStartDays;
    std::size_t m = 11;
    while (m > 0 && starts[m] * kSecondsPerDay > rest)
    {
        --m;
    }
    rest -= starts[m] * kSecondsPerDay; // [0, 32 days)
    f.nYear = static_cast<int>(year);
    f.nMonth = static_cast<int>(m) + 1;
    f.nDay = static_cast<int>(rest / kSecondsPerDay) + 1;
    f.nHour = static_cast<int>((rest % kSecondsPerDay) / 3600);
    f.nMinute = static_cast<int>((rest % 3600) / 60);
    f.nSecond = static_cast<int>(rest % 60);
    f.nDayOfWeek = static_cast<int>((FloorMod(FloorDiv(t, kSecondsPerDay), 7) + 4) % 7) + 1;
    return f;
}

// The years the calendar fields can hold: a count of seconds outside them has no year that
// fits the fields, so calendar steps (months and years) refuse it. Stored seconds stay as
// they are.
inline constexpr std::int64_t kMinCalendarYear = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t kMaxCalendarYear = std::numeric_limits<std::int32_t>::max();

// The first second of a year as Breakdown counts it (four-year cycles from 1970).
constexpr std::int64_t BreakdownYearStart(std::int64_t year) noexcept
{
    using namespace calendar_detail;
    constexpr std::array<std::int64_t, 4> kRestStart = {0, 31536000, 63072000, 94694400};
    return FloorDiv(year - 1970, 4) * kSecondsPerCycle +
           kRestStart[static_cast<std::size_t>(FloorMod(year - 1970, 4))];
}
inline constexpr std::int64_t kMinCalendarSeconds = BreakdownYearStart(kMinCalendarYear);
inline constexpr std::int64_t kMaxCalendarSeconds = BreakdownYearStart(kMaxCalendarYear + 1) - 1;

// Whether Breakdown gives the seconds a year that fits the fields.
constexpr bool IsCalendarTime(std::int64_t t) noexcept
{
    return t >= kMinCalendarSeconds && t <= kMaxCalendarSeconds;
}

// Seconds addition that stops at the ends of the 64-bit range instead of overflowing, so a
// damaged stored time cannot make the arithmetic undefined.
constexpr std::int64_t AddSeconds(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
    {
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}

// A calendar span of years, months and seconds. Spans compare by their total, counting a year
// as 365 days and a month as 31 days, so one month equals 31 days.
class CDateSpan
{
public:
    constexpr CDateSpan() noexcept = default;
    constexpr explicit CDateSpan(std::int64_t seconds) noexcept : m_nSeconds(seconds) {}
    constexpr CDateSpan(std::int32_t days, std::int32_t hours, std::int32_t minutes,
                        std::int32_t seconds) noexcept
        : m_nSeconds(std::int64_t{days} * kSecondsPerDay + std::int64_t{hours} * 3600 +
                     std::int64_t{minutes} * 60 + seconds)
    {
    }
    constexpr CDateSpan(std::int32_t years, std::int32_t months, std::int64_t seconds) noexcept
        : m_nYears(years), m_nMonths(months), m_nSeconds(seconds)
    {
    }
    constexpr CDateSpan(std::int32_t years, std::int32_t months, std::int32_t days,
                        std::int32_t hours, std::int32_t minutes, std::int32_t seconds) noexcept
        : m_nYears(years), m_nMonths(months),
          m_nSeconds(std::int64_t{days} * kSecondsPerDay + std::int64_t{hours} * 3600 +
                     std::int64_t{minutes} * 60 + seconds)
    {
    }

    constexpr std::int32_t GetYears() const noexcept { return m_nYears; }
    constexpr std::int32_t GetMonths() const noexcept { return m_nMonths; }
    constexpr std::int64_t GetSeconds() const noexcept { return m_nSeconds; }
    constexpr std::int64_t GetTotal() const noexcept
    {
        return std::int64_t{m_nYears} * kSecondsPerYear +
               std::int64_t{m_nMonths} * kSecondsPerSpanMonth + m_nSeconds;
    }

    // Component by component.
    constexpr CDateSpan operator+(const CDateSpan& other) const noexcept
    {
        return CDateSpan(m_nYears + other.m_nYears, m_nMonths + other.m_nMonths,
                         m_nSeconds + other.m_nSeconds);
    }
    constexpr CDateSpan& operator+=(const CDateSpan& other) noexcept
    {
        *this = *this + other;
        return *this;
    }

    friend constexpr bool operator==(const CDateSpan& a, const CDateSpan& b) noexcept
    {
        return a.GetTotal() == b.GetTotal();
    }
    friend constexpr std::strong_ordering operator<=>(const CDateSpan& a,
                                                      const CDateSpan& b) noexcept
    {
        return a.GetTotal() <=> b.GetTotal();
    }

private:
    std::int32_t m_nYears = 0;
    std::int32_t m_nMonths = 0;
    std::int64_t m_nSeconds = 0;
};

inline constexpr CDateSpan kSpanOneDay{1, 0, 0, 0};
inline constexpr CDateSpan kSpanFiveSeconds{0, 0, 0, 5};
inline constexpr CDateSpan kSpanOneMinute{0, 0, 1, 0};
inline constexpr CDateSpan kSpanOneHour{0, 1, 0, 0};
inline constexpr CDateSpan kSpanTwentyDays{20, 0, 0, 0};
inline constexpr CDateSpan kSpanTwoHundredDays{200, 0, 0, 0};

// A local wall-clock time. Only the seconds are stored; the fields are rebuilt on demand and
// kept until the next write of the seconds.
class CLocalTime
{
public:
    constexpr CLocalTime() noexcept = default;
    constexpr explicit CLocalTime(std::int64_t seconds) noexcept : m_nSeconds(seconds) {}
    // Same argument order and range rules as Compose.
    constexpr CLocalTime(std::int64_t day, std::int64_t hour, std::int64_t year, std::int64_t month,
                         std::int64_t minute, std::int64_t second) noexcept
        : m_nSeconds(Compose(day, hour, year, month, minute, second))
    {
    }

    constexpr std::int64_t GetSeconds() const noexcept { return m_nSeconds; }
    constexpr void SetSeconds(std::int64_t seconds) noexcept
    {
        m_nSeconds = seconds;
        m_nCacheMark = -1;
    }

    int GetYear() const noexcept { return Fields().nYear; }
    int GetMonth() const noexcept { return Fields().nMonth; }
    int GetDay() const noexcept { return Fields().nDay; }
    int GetHour() const noexcept { return Fields().nHour; }
    int GetMinute() const noexcept { return Fields().nMinute; }
    int GetSecond() const noexcept { return Fields().nSecond; }
    int GetDayOfWeek() const noexcept { return Fields().nDayOfWeek; }
    const CTimeFields& GetFields() const noexcept { return Fields(); }

    // The same day at 00:00:00; a time outside the calendar's years stays as it is.
    CLocalTime GetDate() const noexcept
    {
        if (!IsCalendarTime(m_nSeconds))
        {
            return *this;
        }
        const CTimeFields& f = Fields();
        return CLocalTime(f.nDay, 0, f.nYear, f.nMonth, 0, 0);
    }
    bool IsUnset() const noexcept { return m_nSeconds == kUnsetSeconds; }

    // In place; see the free AddSpan for the rule.
    void AddSpan(const CDateSpan& span) noexcept;
    void SubtractSpan(const CDateSpan& span) noexcept;
    CLocalTime& operator+=(const CDateSpan& span) noexcept
    {
        AddSpan(span);
        return *this;
    }
    CLocalTime& operator-=(const CDateSpan& span) noexcept
    {
        SubtractSpan(span);
        return *this;
    }

    friend constexpr bool operator==(const CLocalTime& a, const CLocalTime& b) noexcept
    {
        return a.m_nSeconds == b.m_nSeconds;
    }
    friend constexpr std::strong_ordering operator<=>(const CLocalTime& a,
                                                      const CLocalTime& b) noexcept
    {
        return a.m_nSeconds <=> b.m_nSeconds;
    }

private:
    const CTimeFields& Fields() const noexcept
    {
        if (m_nCacheMark == -1)
        {
            m_fields = Breakdown(m_nSeconds);
            m_nCacheMark = 0;
        }
        return m_fields;
    }

    std::int64_t m_nSeconds = 0;
    mutable int m_nCacheMark = -1; // -1: m_fields must be rebuilt
    mutable CTimeFields m_fields;
};

// The unset time and the limits of the date pickers.
inline CLocalTime UnsetTime() noexcept
{
    return CLocalTime(kUnsetSeconds);
}
inline CLocalTime EarliestSelectableDate() noexcept // 1990-01-01 00:00:00
{
    return CLocalTime(1, 0, 1990, 1, 0, 0);
}
inline CLocalTime LatestSelectableDate() noexcept // 2900-12-31 00:00:00
{
    return CLocalTime(31, 0, 2900, 12, 0, 0);
}

// With years or months: Compose of the date's fields with years and months added, plus the
// seconds; the day is not clamped (January 31 plus one month is March 3, or 2 in a leap year).
// Without: the seconds are added. The in-place forms are the members of CLocalTime.
[[nodiscard]] CLocalTime AddSpan(const CLocalTime& date, const CDateSpan& span) noexcept;
[[nodiscard]] CLocalTime SubtractSpan(const CLocalTime& date, const CDateSpan& span) noexcept;
inline CLocalTime operator+(const CLocalTime& date, const CDateSpan& span) noexcept
{
    return AddSpan(date, span);
}
inline CLocalTime operator-(const CLocalTime& date, const CDateSpan& span) noexcept
{
    return SubtractSpan(date, span);
}

// The present local time. Answers SetNowOverride (core/clock_source.h) while it is set.
CLocalTime GetNow();

// From the local calendar fields of a system time (the form Qt's pickers convert to).
CLocalTime FromSystemTime(const std::tm& fields) noexcept;
CLocalTime FromSystemTime(std::time_t time) noexcept;
// Back to a system time through mktime: first as standard time, then, when the local hour of
// the result differs from the field hour, again as daylight-saving time. -1 when mktime fails.
std::time_t ToSystemTime(const CLocalTime& date) noexcept;

// Moves date to the given weekday (1..7, 1 = Sunday) of the month, keeping its time of day.
// Ordinal 1..4 is the first to fourth; 5 is the last (the fourth when there is no fifth).
// Refuses (false, date unchanged) ordinals, weekdays or months out of range and years
// outside 1972..2900.
bool NthWeekdayOfMonth(CLocalTime& date, int year, int month, int ordinal, int weekday) noexcept;

struct CWeekdayOrdinal
{
    int nOrdinal = 0; // 1..5: how many of this weekday the month has had up to the date
    int nWeekday = 0; // 1..7, 1 = Sunday
};
// The second Monday of a month gives {2, 2}.
CWeekdayOrdinal GetWeekdayOrdinal(const CLocalTime& date) noexcept;

// The first leap year not earlier than the present year (or the given one).
int NextLeapYear();
int NextLeapYear(int fromYear) noexcept;

// Text forms; two-digit fields have a leading zero, years are written in full.
std::string FormatFull(const CLocalTime& date);         // Mon,Mar 05,09:07:03,2007
std::string FormatDateTime(const CLocalTime& date);     // Mar 05,09:07:03,2007
std::string FormatDate(const CLocalTime& date);         // Mon,Mar 05,2007
std::string FormatMonthDay(const CLocalTime& date);     // Mar 05
std::string FormatMonthDayTime(const CLocalTime& date); // Mar 05,09:07
// FormatDate when bit 1 ("No fixed time") of the time mode is set, FormatFull otherwise.
std::string FormatRemindTime(const CLocalTime& date, int nTimeMode);
