/*
 * Moves dates by spans, converts between the program's local seconds count and system time, finds
 * weekdays within a month and prints dates as text. Compose turns calendar fields into seconds and
 * Breakdown turns seconds into fields; the compile-time checks pin down the results that stored
 * data relies on. Calendar steps change year and month numbers and let Compose carry any excess,
 * while plain seconds are added afterwards through AddSeconds. The text functions all read the
 * fields of a CLocalTime and mostly share Print.
 */
#include "core/calendar.h"

#include "core/clock_source.h"

#include <cstdio>
#include <time.h>

// Reference points the stored seconds depend on.
static_assert(Compose(1, 0, 1970, 1, 0, 0) == 0);
// Compose takes day, hour, year, month, minute, second, in that order.
static_assert(Compose(1, 0, 1971, 1, 0, 0) == kUnsetSeconds);
static_assert(Compose(1, 0, 2000, 1, 0, 0) == 946684800);
static_assert(Compose(29, 0, 2008, 2, 0, 0) == 1204243200);
// Excess days run on into the next month instead of being cut to its last day: 31 February is 3
// March in 2007 and 2 March in 2008.
static_assert(Compose(31, 0, 2007, 2, 0, 0) == Compose(3, 0, 2007, 3, 0, 0));
static_assert(Compose(31, 0, 2008, 2, 0, 0) == Compose(2, 0, 2008, 3, 0, 0));
// Months below 1 count back from December of the year before: 0 is December 2007, -11 January 2007
// and -12 December 2006.
static_assert(Compose(1, 0, 2008, 0, 0, 0) == Compose(1, 0, 2007, 12, 0, 0));
static_assert(Compose(1, 0, 2008, -11, 0, 0) == Compose(1, 0, 2007, 1, 0, 0));
static_assert(Compose(1, 0, 2008, -12, 0, 0) == Compose(1, 0, 2006, 12, 0, 0));
static_assert(Compose(1, 0, 2038, 1, 19, 0) == 2145916800 + 19 * 60);
// 1 January 1970 was a Thursday, so weekdays run from Sunday = 1 to Saturday = 7.
static_assert(Breakdown(0).nDayOfWeek == 5);
static_assert(Breakdown(kUnsetSeconds).nYear == 1971 && Breakdown(kUnsetSeconds).nDayOfWeek == 6);
static_assert(Breakdown(1204243200).nMonth == 2 && Breakdown(1204243200).nDay == 29);
// Times before 1970 must round down, so that -1 is the last second of 1969 and not a negative
// second of 1970.
static_assert(Breakdown(-1).nYear == 1969 && Breakdown(-1).nMonth == 12 &&
              Breakdown(-1).nDay == 31 && Breakdown(-1).nSecond == 59 &&
              Breakdown(-1).nDayOfWeek == 4);
static_assert(Breakdown(kMinCalendarSeconds).nYear == kMinCalendarYear &&
              Breakdown(kMinCalendarSeconds).nMonth == 1 &&
              Breakdown(kMinCalendarSeconds).nDay == 1);
static_assert(Breakdown(kMaxCalendarSeconds).nYear == kMaxCalendarYear &&
              Breakdown(kMaxCalendarSeconds).nMonth == 12);
static_assert(Breakdown(kMaxCalendarSeconds + 1).nYear != kMaxCalendarYear);
static_assert(kSpanOneDay == CDateSpan(0, 24, 0, 0));
static_assert(CDateSpan(0, 1, 0) == CDateSpan(31, 0, 0, 0));

namespace
{
// Years and months move first, then the seconds, and the order matters: 31 January 2008 plus one
// month and one day is 2 March, then 3 March. Adding the day first would give 1 March.
CLocalTime ApplySpan(const CLocalTime& date, std::int32_t years, std::int32_t months,
                     std::int64_t seconds) noexcept
{
    // Without a calendar step the seconds are added directly, with no detour through the fields.
    if (years == 0 && months == 0)
    {
        return CLocalTime(AddSeconds(date.GetSeconds(), seconds));
    }
    const CTimeFields& f = date.GetFields();
    // Widened to 64 bits so that a large span cannot overflow the year or month before Compose
    // sees it.
    const std::int64_t base = Compose(f.nDay, f.nHour, std::int64_t{f.nYear} + years,
                                      std::int64_t{f.nMonth} + months, f.nMinute, f.nSecond);
    return CLocalTime(AddSeconds(base, seconds));
}

// The 64-bit minimum has no positive counterpart and becomes the maximum, one short of the true
// value.
std::int64_t Negate(std::int64_t v) noexcept
{
    return v == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                         : -v;
}

// Days of a month in the program's own calendar (December 2100 has 32 there).
int DaysInMonth(int year, int month) noexcept
{
    // Takes the day number one second before the next month begins; for December it passes month
    // 13 and relies on Compose to carry it.
    return Breakdown(Compose(1, 0, year, std::int64_t{month} + 1, 0, 0) - 1).nDay;
}

std::string Print(const char* format, auto... args)
{
    char buf[96];
    const int n = std::snprintf(buf, sizeof buf, format, args...);
    // snprintf returns the length the full text would have had, so a longer text is cut to the 95
    // characters that fit before the terminator. A negative result is a formatting error and gives
    // an empty string.
    return n < 0 ? std::string()
                 : std::string(buf, static_cast<std::size_t>(n) < sizeof buf
                                        ? static_cast<std::size_t>(n)
                                        : sizeof buf - 1);
}

// Numbers start at 1, and one out of range gives an empty name. The result goes to %s, so the
// table's texts must end in a null character.
const char* MonthName(int month) noexcept
{
    return month >= 1 && month <= 12 ? kMonthNames[static_cast<std::size_t>(month)].data() : "";
}

const char* WeekdayName(int weekday) noexcept
{
    return weekday >= 1 && weekday <= 7 ? kWeekdayNames[static_cast<std::size_t>(weekday)].data()
                                        : "";
}
} // namespace

// The leading :: reaches the free function, which this member's name would otherwise hide.
void CLocalTime::AddSpan(const CDateSpan& span) noexcept
{
    *this = ::AddSpan(*this, span);
}

void CLocalTime::SubtractSpan(const CDateSpan& span) noexcept
{
    *this = ::SubtractSpan(*this, span);
}

CLocalTime AddSpan(const CLocalTime& date, const CDateSpan& span) noexcept
{
    return ApplySpan(date, span.GetYears(), span.GetMonths(), span.GetSeconds());
}

CLocalTime SubtractSpan(const CLocalTime& date, const CDateSpan& span) noexcept
{
    // Negating a 32-bit count is widened first; an int32 minimum would not negate.
    const std::int64_t years = -std::int64_t{span.GetYears()};
    const std::int64_t months = -std::int64_t{span.GetMonths()};
    // As in ApplySpan, a span of seconds alone skips Compose. Otherwise the month moves before the
    // seconds, so subtracting a span need not undo adding it: 31 January 2007 plus a month is 3
    // March, and back a month is 3 February.
    if (years == 0 && months == 0)
    {
        return CLocalTime(AddSeconds(date.GetSeconds(), Negate(span.GetSeconds())));
    }
    const CTimeFields& f = date.GetFields();
    const std::int64_t base =
        Compose(f.nDay, f.nHour, f.nYear + years, f.nMonth + months, f.nMinute, f.nSecond);
    return CLocalTime(AddSeconds(base, Negate(span.GetSeconds())));
}

CLocalTime GetNow()
{
    // The override is already in the program's own seconds, so it skips the time zone conversion
    // below.
    if (const auto seconds = GetNowOverride())
    {
        return CLocalTime(*seconds);
    }
    // std::time follows the kernel's coarse clock, which turns over several milliseconds after
    // the true second: a tick aligned just after the second would read the one before.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return FromSystemTime(static_cast<std::time_t>(ts.tv_sec));
}

CLocalTime FromSystemTime(const std::tm& fields) noexcept
{
    // tm counts years from 1900 and months from 0, so 108 and 1 mean February 2008.
    return CLocalTime(fields.tm_mday, fields.tm_hour, std::int64_t{fields.tm_year} + 1900,
                      std::int64_t{fields.tm_mon} + 1, fields.tm_min, fields.tm_sec);
}

// Keeps the local wall-clock fields, not the UTC count, so the two passes through an hour repeated
// at a clock change give the same value.
CLocalTime FromSystemTime(std::time_t time) noexcept
{
    std::tm fields{};
    if (localtime_r(&time, &fields) == nullptr)
    {
        // A time the system cannot break down gives a default CLocalTime; no error is reported.
        return CLocalTime();
    }
    return FromSystemTime(fields);
}

std::time_t ToSystemTime(const CLocalTime& date) noexcept
{
    const CTimeFields& f = date.GetFields();
    std::tm fields{};
    fields.tm_year = f.nYear - 1900;
    fields.tm_mon = f.nMonth - 1;
    fields.tm_mday = f.nDay;
    fields.tm_hour = f.nHour;
    fields.tm_min = f.nMinute;
    fields.tm_sec = f.nSecond;
    // mktime rewrites its argument, so each attempt starts from its own copy of the fields.
    std::tm standard = fields;
    standard.tm_isdst = 0;
    const std::time_t result = std::mktime(&standard);
    std::tm check{};
    // Standard time is tried first and kept if the hour comes back unchanged, so a repeated hour
    // is read as standard time. In summer 14:00 comes back as 15:00, and the summer time attempt
    // follows.
    if (result == -1 || localtime_r(&result, &check) == nullptr || check.tm_hour == f.nHour)
    {
        return result;
    }
    std::tm summer = fields;
    summer.tm_isdst = 1;
    return std::mktime(&summer);
}

// Keeps the time of day of date and replaces only the day; on false date is untouched.
bool NthWeekdayOfMonth(CLocalTime& date, int year, int month, int ordinal, int weekday) noexcept
{
    if (ordinal < 1 || ordinal > 5 || weekday < 1 || weekday > 7 || month < 1 || month > 12 ||
        year < 1972 || year > 2900)
    {
        return false;
    }
    const CTimeFields& f = date.GetFields();
    const CLocalTime first(1, f.nHour, year, month, f.nMinute, f.nSecond);
    // The walk day by day from the first, in closed form: the first match, then whole weeks,
    // falling back a week when the month has no fifth one.
    int day = 1 + (weekday - first.GetDayOfWeek() + 7) % 7; // [1, 7]
    day += 7 * (ordinal - 1);                               // [1, 35]
    // Only a fifth week can overshoot. In February 2008, which began on a Friday, the fifth
    // Saturday would be day 30 of 29 and becomes day 23.
    if (day > DaysInMonth(year, month))
    {
        day -= 7;
    }
    date.SetSeconds(AddSeconds(first.GetSeconds(), std::int64_t{day - 1} * kSecondsPerDay));
    return true;
}

// Days 1 to 7 are the first of their weekday, 8 to 14 the second, and 29 onward the fifth.
CWeekdayOrdinal GetWeekdayOrdinal(const CLocalTime& date) noexcept
{
    return CWeekdayOrdinal{(date.GetDay() - 1) / 7 + 1, date.GetDayOfWeek()};
}

// A leap year is its own answer: 2008 gives 2008, and 2009 gives 2012.
int NextLeapYear(int fromYear) noexcept
{
    int year = fromYear;
    while (!IsLeapYear(year))
    {
        ++year;
    }
    return year;
}

int NextLeapYear()
{
    return NextLeapYear(GetNow().GetYear());
}

std::string FormatFull(const CLocalTime& date)
{
    const CTimeFields& f = date.GetFields();
    // The list of every reminder writes this thousands of times: by hand when every field is
    // in its range, which is what the format below gives for them.
    if (f.nMonth >= 1 && f.nMonth <= 12 && f.nDayOfWeek >= 1 && f.nDayOfWeek <= 7 && f.nDay >= 0 &&
        f.nDay <= 99 && f.nHour >= 0 && f.nHour <= 99 && f.nMinute >= 0 && f.nMinute <= 99 &&
        f.nSecond >= 0 && f.nSecond <= 99 && f.nYear >= 0)
    {
        // Punctuation and two-digit fields take 14 characters and the year up to 10, which leaves
        // 8 for both names; longer names need a larger buffer.
        char buf[32];
        char* p = buf;
        const auto name = [&p](std::string_view text)
        {
            for (const char c : text)
                *p++ = c;
        };
        const auto two = [&p](int v)
        {
            *p++ = static_cast<char>('0' + v / 10);
            *p++ = static_cast<char>('0' + v % 10);
        };
        name(kWeekdayNames[static_cast<std::size_t>(f.nDayOfWeek)]);
        *p++ = ',';
        name(kMonthNames[static_cast<std::size_t>(f.nMonth)]);
        *p++ = ' ';
        two(f.nDay);
        *p++ = ',';
        two(f.nHour);
        *p++ = ':';
        two(f.nMinute);
        *p++ = ':';
        two(f.nSecond);
        *p++ = ',';
        char digits[12];
        int n = 0;
        // The digits come out last first, 2008 as 8, 0, 0, 2, and are copied backwards below. The
        // n == 0 test makes year 0 print one digit.
        for (int year = f.nYear; n == 0 || year != 0; year /= 10)
            digits[n++] = static_cast<char>('0' + year % 10);
        while (n > 0)
            *p++ = digits[--n];
        return std::string(buf, static_cast<std::size_t>(p - buf));
    }
    // Fields outside those ranges come here, where snprintf handles signs and extra digits and a
    // bad month or weekday prints as nothing.
    return Print("%s,%s %02d,%02d:%02d:%02d,%d", WeekdayName(f.nDayOfWeek), MonthName(f.nMonth),
                 f.nDay, f.nHour, f.nMinute, f.nSecond, f.nYear);
}

std::string FormatDateTime(const CLocalTime& date)
{
    const CTimeFields& f = date.GetFields();
    return Print("%s %02d,%02d:%02d:%02d,%d", MonthName(f.nMonth), f.nDay, f.nHour, f.nMinute,
                 f.nSecond, f.nYear);
}

std::string FormatDate(const CLocalTime& date)
{
    const CTimeFields& f = date.GetFields();
    return Print("%s,%s %02d,%d", WeekdayName(f.nDayOfWeek), MonthName(f.nMonth), f.nDay, f.nYear);
}

std::string FormatMonthDay(const CLocalTime& date)
{
    const CTimeFields& f = date.GetFields();
    return Print("%s %02d", MonthName(f.nMonth), f.nDay);
}

std::string FormatMonthDayTime(const CLocalTime& date)
{
    const CTimeFields& f = date.GetFields();
    return Print("%s %02d,%02d:%02d", MonthName(f.nMonth), f.nDay, f.nHour, f.nMinute);
}

// Only the lowest bit of nTimeMode counts: 1 and 3 leave out the time of day, 0 and 2 keep it.
std::string FormatRemindTime(const CLocalTime& date, int nTimeMode)
{
    return (nTimeMode & 1) != 0 ? FormatDate(date) : FormatFull(date);
}
