#include "core/task.h"

#include "core/music_path.h"

#include <algorithm>
#include <optional>

namespace
{
bool HasBit(std::int32_t mode, std::int32_t bit) noexcept
{
    return (mode & bit) != 0;
}

CDateSpan Days(std::int32_t n) noexcept
{
    return CDateSpan(n, 0, 0, 0);
}

// Gregorian months repeat every 400 years; a day of month not found by then is never found.
constexpr int kMaxMonthSearchSteps = 400 * 12;

// Steps date a day at a time while it is not later than limit, in closed form so that a huge
// days-before count cannot stall a query; last is the value before the final step (date
// itself when no step is taken).
void StepDaysPast(CLocalTime& date, const CLocalTime& limit, CLocalTime& last) noexcept
{
    last = date;
    if (date > limit)
    {
        return;
    }
    // limit >= date, so the distance fits unsigned across the whole 64-bit range.
    const std::uint64_t distance = static_cast<std::uint64_t>(limit.GetSeconds()) -
                                   static_cast<std::uint64_t>(date.GetSeconds());
    const std::uint64_t fullDays = distance / static_cast<std::uint64_t>(kSecondsPerDay);
    last.SetSeconds(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(date.GetSeconds()) +
                                  fullDays * static_cast<std::uint64_t>(kSecondsPerDay)));
    date.SetSeconds(AddSeconds(last.GetSeconds(), kSecondsPerDay));
}

void StepDaysPast(CLocalTime& date, const CLocalTime& limit) noexcept
{
    CLocalTime unused;
    StepDaysPast(date, limit, unused);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// CTask

CTask::CTask()
{
    // A fresh record plays the default music, when there is one.
    std::string music = ResolveMusicPath(std::nullopt);
    if (!music.empty())
    {
        m_arrMusic.push_back(std::move(music));
    }
}

CTask::~CTask() = default;

void CTask::Reset()
{
    *this = CTask();
}

void CTask::CopyFrom(const CTask& other)
{
    const CLocalTime skip = m_timeSkip;
    *this = other;
    m_timeSkip = skip;
}

bool CTask::IsInDaysBefore(const CLocalTime& date) const
{
    CRemindPeriod period = m_period;
    period.nMode = m_nTimeMode;
    if (IsOneShot(period) || period.nDaysBefore == 0)
    {
        return false;
    }
    CLocalTime next = m_timeStart;
    if (!AlignToPeriod(next, period, date, true))
    {
        return false; // the series ended: no occurrence ahead, so no window
    }
    return date >= next - Days(period.nDaysBefore);
}

// ---------------------------------------------------------------------------------------------
// Period stepping

bool IsOneShot(const CRemindPeriod& period) noexcept
{
    if (period.nYears != 0 || period.nMonths != 0)
    {
        return false;
    }
    if (HasBit(period.nMode, kTimeModeNoFixedDate))
    {
        return true;
    }
    return period.nDays == 0 &&
           (HasBit(period.nMode, kTimeModeNoFixedTime) ||
            (period.nHours == 0 && period.nMinutes == 0 && period.nSeconds == 0));
}

CDateSpan PeriodToSpan(const CRemindPeriod& period) noexcept
{
    if (HasBit(period.nMode, kTimeModeNoFixedDate))
    {
        return CDateSpan(period.nYears, period.nMonths, 0);
    }
    std::int64_t seconds = std::int64_t{period.nDays} * kSecondsPerDay;
    if (!HasBit(period.nMode, kTimeModeNoFixedTime))
    {
        seconds += std::int64_t{period.nHours} * 3600 + std::int64_t{period.nMinutes} * 60 +
                   period.nSeconds;
    }
    return CDateSpan(period.nYears, period.nMonths, seconds);
}

namespace
{
// Month index counted from year 0 month 0, split back the way the program always did it:
// truncating division, so a negative target gives a month out of range (refused later).
struct CTargetMonth
{
    std::int64_t nYear;
    std::int64_t nMonth; // 1..12 for every period that moves forward
};

CTargetMonth StepMonth(std::int64_t year, std::int64_t month, const CRemindPeriod& period) noexcept
{
    const std::int64_t index = month + period.nMonths - 1;
    return CTargetMonth{year + period.nYears + index / 12, index % 12 + 1};
}

bool InCalendarYears(std::int64_t year) noexcept
{
    return year >= kMinCalendarYear && year <= kMaxCalendarYear;
}

bool StepWeekdayOfMonth(CLocalTime& date, const CRemindPeriod& period) noexcept
{
    if (!IsCalendarTime(date.GetSeconds()))
    {
        return false; // no year to step from
    }
    const CTargetMonth target = StepMonth(date.GetYear(), date.GetMonth(), period);
    if (target.nYear < 1972 || target.nYear > 2900)
    {
        return false; // NthWeekdayOfMonth would refuse it; checked before narrowing to int
    }
    return NthWeekdayOfMonth(date, static_cast<int>(target.nYear), static_cast<int>(target.nMonth),
                             period.nHours, period.nMinutes);
}

// Only years and months: keep the day of month, skipping target months that lack it.
bool StepSameDayOfMonth(CLocalTime& date, const CRemindPeriod& period) noexcept
{
    if (!IsCalendarTime(date.GetSeconds()))
    {
        return false;
    }
    const CTimeFields f = date.GetFields();
    CTargetMonth target = StepMonth(f.nYear, f.nMonth, period);
    for (int steps = 0;; ++steps)
    {
        // Beyond the calendar's years the search ends before Compose could overflow.
        if (steps == kMaxMonthSearchSteps || !InCalendarYears(target.nYear))
        {
            return false;
        }
        const CTimeFields probe = Breakdown(Compose(f.nDay, 0, target.nYear, target.nMonth, 0, 0));
        if (probe.nMonth == target.nMonth && probe.nYear == target.nYear)
        {
            break;
        }
        target = StepMonth(target.nYear, target.nMonth, period);
    }
    date = CLocalTime(f.nDay, f.nHour, target.nYear, target.nMonth, f.nMinute, f.nSecond);
    return true;
}
} // namespace

bool AddPeriod(CLocalTime& date, CRemindPeriod& period) noexcept
{
    if (HasBit(period.nMode, kTimeModeNoFixedDate))
    {
        return StepWeekdayOfMonth(date, period);
    }
    // Tested regardless of the whole-days bit: hours alone still step by the span.
    if (period.nDays != 0 || period.nHours != 0 || period.nMinutes != 0 || period.nSeconds != 0)
    {
        if ((period.nYears != 0 || period.nMonths != 0) && !IsCalendarTime(date.GetSeconds()))
        {
            return false; // months and years need the date's fields
        }
        date = AddSpan(date, PeriodToSpan(period));
        return true;
    }
    if (period.nYears == 0 && period.nMonths == 0)
    {
        period.nYears = 1;
    }
    return StepSameDayOfMonth(date, period);
}

namespace
{
// Months counted continuously: 12 * year + month - 1.
std::int64_t MonthIndex(const CTimeFields& f) noexcept
{
    return 12 * std::int64_t{f.nYear} + f.nMonth - 1;
}
std::int64_t YearOfMonth(std::int64_t index) noexcept
{
    return calendar_detail::FloorDiv(index, 12);
}
std::int64_t MonthOfMonth(std::int64_t index) noexcept
{
    return calendar_detail::FloorMod(index, 12) + 1;
}

// Months of a month series whose every time lies before moment: three months before the
// moment's own (a day up to 32 and the calendars' one-day disagreement before 1970 included).
std::int64_t LastMonthBefore(const CLocalTime& moment) noexcept
{
    if (moment.GetSeconds() > kMaxCalendarSeconds)
    {
        return 12 * kMaxCalendarYear + 11; // the series is refused beyond its last year anyway
    }
    return MonthIndex(moment.GetFields()) - 3;
}

// Step of a series that moves by whole months and keeps its month in 1..12 at every step:
// months not negative, so the target month never wraps below January.
std::int64_t RegularMonthStep(const CRemindPeriod& period) noexcept
{
    if (period.nMonths < 0)
    {
        return 0;
    }
    return 12 * std::int64_t{period.nYears} + period.nMonths;
}

// Whether the month holds the day, by the test StepSameDayOfMonth makes.
bool MonthHasDay(std::int64_t index, int day) noexcept
{
    const std::int64_t year = YearOfMonth(index);
    const std::int64_t month = MonthOfMonth(index);
    const CTimeFields probe = Breakdown(Compose(day, 0, year, month, 0, 0));
    return probe.nMonth == month && probe.nYear == year;
}

// Only years and months, same day of month: the occurrences are the months m0 + k * step
// that hold the day. Whether a month holds it repeats every 400 years (4800 months) on either
// side of 1970, where Compose changes its leap pattern; so a jump stays on one side, where
// every gap between occurrences is shorter than the search of a single step, and it lands
// on the last occurrence single steps would reach before the moment (or, before 1970, on the
// first one that moves the day).
void JumpSameDayOfMonth(CLocalTime& date, const CRemindPeriod& period,
                        const CLocalTime& moment) noexcept
{
    const std::int64_t step = RegularMonthStep(period);
    if (step <= 0 || !IsCalendarTime(date.GetSeconds()))
    {
        return; // single steps end such a series at once
    }
    const CTimeFields f = date.GetFields();
    const std::int64_t first = MonthIndex(f);
    std::int64_t last = LastMonthBefore(moment);
    if (f.nYear < 1970)
    {
        last = std::min<std::int64_t>(last, 12 * 1970 - 1);
    }
    if (last - first < step)
    {
        return;
    }
    std::int64_t kLast = (last - first) / step;
    if (f.nYear < 1970)
    {
        // Before 1970 Compose starts the years 1968 - 4n a day later than Breakdown, so an
        // occurrence there moves the day of month on by one: jump no further than the first.
        for (std::int64_t k = 1; k <= kLast && k <= kMaxMonthSearchSteps; ++k)
        {
            const std::int64_t index = first + k * step;
            if (calendar_detail::FloorMod(YearOfMonth(index), 4) == 0 && MonthHasDay(index, f.nDay))
            {
                kLast = k;
                break;
            }
        }
    }
    for (std::int64_t k = kLast; k >= 1 && kLast - k < kMaxMonthSearchSteps; --k)
    {
        const std::int64_t index = first + k * step;
        if (MonthHasDay(index, f.nDay))
        {
            date = CLocalTime(f.nDay, f.nHour, YearOfMonth(index), MonthOfMonth(index), f.nMinute,
                              f.nSecond);
            return;
        }
    }
}

// Weekday-of-month: the occurrences are the Nth weekday of the months m0 + k * step, at the
// date's time of day, while the month lies within 1972..2900.
void JumpWeekdayOfMonth(CLocalTime& date, const CRemindPeriod& period,
                        const CLocalTime& moment) noexcept
{
    const std::int64_t step = RegularMonthStep(period);
    if (step <= 0 || !IsCalendarTime(date.GetSeconds()))
    {
        return;
    }
    const std::int64_t first = MonthIndex(date.GetFields());
    if (YearOfMonth(first + step) < 1972)
    {
        return; // the first step is refused
    }
    const std::int64_t last = std::min<std::int64_t>(LastMonthBefore(moment), 12 * 2900 + 11);
    if (last - first < step)
    {
        return;
    }
    const std::int64_t index = first + (last - first) / step * step;
    CLocalTime target = date;
    if (NthWeekdayOfMonth(target, static_cast<int>(YearOfMonth(index)),
                          static_cast<int>(MonthOfMonth(index)), period.nHours, period.nMinutes))
    {
        date = target;
    }
}

// For periods of a fixed number of seconds: the whole multiples of the period that keep the
// date strictly before moment, in one step. Single stepping from there gives the same series,
// since each single step adds exactly those seconds.
void JumpCloseTo(CLocalTime& date, std::int64_t step, const CLocalTime& moment) noexcept
{
    if (step <= 0 || date >= moment)
    {
        return;
    }
    // moment > date, so the distance fits unsigned even across the whole 64-bit range.
    const std::uint64_t distance = static_cast<std::uint64_t>(moment.GetSeconds()) -
                                   static_cast<std::uint64_t>(date.GetSeconds());
    const std::uint64_t steps = (distance - 1) / static_cast<std::uint64_t>(step);
    // date + steps * step <= moment - 1: no overflow, still before moment.
    date.SetSeconds(static_cast<std::int64_t>(static_cast<std::uint64_t>(date.GetSeconds()) +
                                              steps * static_cast<std::uint64_t>(step)));
}

// Years and months together with days or times have no closed form (the day of month drifts):
// they are stepped, but no further than this, which is more than 4000 years of monthly steps.
constexpr int kMaxAlignSteps = 50000;
} // namespace

bool AlignToPeriod(CLocalTime& date, const CRemindPeriod& period, const CLocalTime& moment,
                   bool atOrAfter) noexcept
{
    CRemindPeriod p = period;
    const bool weekday = HasBit(p.nMode, kTimeModeNoFixedDate);
    const bool byTime = p.nDays != 0 || p.nHours != 0 || p.nMinutes != 0 || p.nSeconds != 0;
    if (p.nYears == 0 && p.nMonths == 0 && !weekday)
    {
        if (byTime)
        {
            JumpCloseTo(date, PeriodToSpan(p).GetSeconds(), moment);
        }
        else
        {
            p.nYears = 1; // as AddPeriod takes an empty period
        }
    }
    CLocalTime prev = date;
    for (int steps = 0; date < moment; ++steps)
    {
        if (weekday)
        {
            JumpWeekdayOfMonth(date, p, moment);
        }
        else if (!byTime)
        {
            JumpSameDayOfMonth(date, p, moment);
        }
        if (steps == kMaxAlignSteps)
        {
            return false; // taken as the end of the series
        }
        prev = date;
        CLocalTime next = date;
        if (!AddPeriod(next, p) || next <= date)
        {
            return false; // the series ends at date, before moment
        }
        date = next;
    }
    if (!atOrAfter)
    {
        date = prev;
    }
    return true;
}

bool IsSkipMarkerCurrent(const CLocalTime& skip, const CLocalTime& start,
                         const CRemindPeriod& period, std::int32_t timeMode,
                         const CLocalTime& moment) noexcept
{
    if (skip.IsUnset())
    {
        return false;
    }
    if (!(skip < moment))
    {
        return true;
    }
    CRemindPeriod p = period;
    p.nMode = timeMode;
    if (IsOneShot(p))
    {
        return false;
    }
    CLocalTime last = start;
    // A series that ended before moment has nothing left to skip.
    return AlignToPeriod(last, p, moment, false) && !(skip < last);
}

// ---------------------------------------------------------------------------------------------
// Schedule

void CTaskSchedule::BuildSchedule(const CTask& task)
{
    m_timeStart = task.m_timeStart;
    m_timeLastRemind = task.m_timeLastRemind;
    m_timeGiven = task.m_timeLastRemind;
    m_timeSkip = task.m_timeSkip;
    m_period = task.m_period;
    m_period.nMode = task.m_nTimeMode;
    m_bNeverSkip = task.m_bNeverSkip;
    m_nTimeMode = task.m_nTimeMode;
    m_timeCached = UnsetTime();
}

// The moment of one query with its grace around it.
struct CTaskSchedule::CQuery
{
    CLocalTime T;      // the moment, or its date at 00:00:00 for whole-day reminders
    CLocalTime TPlus;  // T + grace: a time not earlier than this is still ahead
    CLocalTime TMinus; // T - grace: a time not later than this has passed
    CDateSpan grace;
    CDateSpan daysBefore; // N days
};

// One-shot. Missed when T >= start + grace without "Never skip"; given once. With
// days-before, daily reminders at start's time of day lead up to start; the search stops at
// the first daily time Y later than T- (or at start).
bool CTaskSchedule::NextOneShot(const CQuery& q, CLocalTime& result) const
{
    if (q.T >= m_timeStart + q.grace && !m_bNeverSkip)
    {
        return false;
    }
    if (m_timeLastRemind == m_timeStart)
    {
        return false;
    }
    if (m_period.nDaysBefore == 0)
    {
        result = m_timeStart;
        return true;
    }
    CLocalTime y =
        m_timeLastRemind.IsUnset() ? m_timeStart - q.daysBefore : m_timeLastRemind + kSpanOneDay;
    // Daily while Y <= T- and Y < start.
    CLocalTime w;
    StepDaysPast(y, std::min(q.TMinus, CLocalTime(AddSeconds(m_timeStart.GetSeconds(), -1))), w);
    // With "Never skip", the last daily reminder that passed fires now.
    result = (m_bNeverSkip && y > q.T) ? w : y;
    return true;
}

// Repeating, no days-before. W is the last occurrence strictly before T (or the
// anchor when that is not before T), X the first not earlier than T. With "Never skip" a
// missed W fires unless X is less than the grace ahead.
bool CTaskSchedule::NextRepeating(const CQuery& q, CLocalTime& result) const
{
    CRemindPeriod p = m_period;
    CLocalTime anchor = m_timeStart;
    if (!m_timeLastRemind.IsUnset())
    {
        anchor = m_timeLastRemind;
        if (!AddPeriod(anchor, p))
        {
            return false; // the series ended with the last alarm
        }
    }
    CLocalTime w = anchor;
    if (!AlignToPeriod(w, p, q.T, false))
    {
        return false;
    }
    CLocalTime x = w;
    if (!AlignToPeriod(x, p, q.T, true))
    {
        return false; // no occurrence at or after T: the series ends before it
    }
    result = (m_bNeverSkip && x >= q.TPlus) ? w : x;
    return true;
}

// Repeating with days-before. Each occurrence X is announced daily from
// Y = X - N days up to X at X's time of day. A window whose first daily time lies later than T
// is the answer as it stands; a window that holds T and whose X was not given yet answers its
// first daily time later than T-. Other windows are passed over.
bool CTaskSchedule::NextWithDaysBefore(const CQuery& q, CLocalTime& result) const
{
    CRemindPeriod p = m_period;
    CLocalTime x = m_timeStart;
    if (!AlignToPeriod(x, p, q.T, false))
    {
        return false;
    }
    CLocalTime y = x - q.daysBefore;

    // The skipped occurrence and its window are over.
    if (!m_timeSkip.IsUnset())
    {
        if (x <= m_timeSkip)
        {
            x = m_timeSkip;
            if (!AddPeriod(x, p) || x <= m_timeSkip)
            {
                return false;
            }
        }
        y = x - q.daysBefore;
        StepDaysPast(y, m_timeSkip);
    }

    CLocalTime passed = UnsetTime(); // W: the last occurrence passed over
    for (;;)
    {
        // Window not started yet: T < Y. (Testing Y >= T+ here would pass over a window that
        // starts less than the grace ahead and lose all its daily reminders.)
        if (y > q.T)
        {
            result = (m_bNeverSkip && !passed.IsUnset() && m_timeLastRemind < passed) ? passed : y;
            return true;
        }
        // Inside the window of an occurrence not given yet: T- < X, Y <= T.
        if (x > q.TMinus && y <= q.T && m_timeLastRemind < x)
        {
            // The unset time means no alarm yet, also for a window reaching back before 1971.
            const bool givenInWindow = !m_timeLastRemind.IsUnset() && m_timeLastRemind >= y;
            CLocalTime daily = givenInWindow ? m_timeLastRemind + kSpanOneDay : y;
            CLocalTime lastPassed;
            StepDaysPast(daily, q.TMinus, lastPassed);
            // With "Never skip", a daily reminder that passed fires now unless the next one is
            // within the grace.
            result = (m_bNeverSkip && daily != lastPassed && daily >= q.TPlus) ? lastPassed : daily;
            return true;
        }
        passed = x;
        CLocalTime next = x;
        if (!AddPeriod(next, p) || next <= x)
        {
            return false;
        }
        x = next;
        y = x - q.daysBefore;
    }
}

bool CTaskSchedule::GetNextRemindTime(const CLocalTime& moment, CLocalTime& result)
{
    const bool wholeDays = HasBit(m_nTimeMode, kTimeModeNoFixedTime);
    CQuery q;
    q.T = wholeDays ? moment.GetDate() : moment;
    q.grace = wholeDays ? kSpanOneDay : kSpanFiveSeconds;
    q.TPlus = q.T + q.grace;
    q.TMinus = q.T - q.grace;
    q.daysBefore = Days(m_period.nDaysBefore);

    // An alarm "given" in the future or a clock set back forgets the last alarm;
    // otherwise a cached answer not earlier than T still holds.
    if (q.T < m_timeLastRemind || moment < m_timeLastQuery)
    {
        m_timeLastRemind = UnsetTime();
    }
    else if (m_timeCached >= q.T)
    {
        result = m_timeCached;
        return true;
    }
    m_timeLastQuery = moment;

    CLocalTime next;
    bool found = false;
    if (IsOneShot(m_period))
    {
        found = NextOneShot(q, next);
    }
    else if (m_period.nDaysBefore == 0)
    {
        found = NextRepeating(q, next);
    }
    else
    {
        found = NextWithDaysBefore(q, next);
    }
    if (!found)
    {
        return false;
    }
    m_timeCached = next;
    result = next;
    return true;
}
