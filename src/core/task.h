#pragma once

// One reminder record, its period and the snapshot on which its next remind time is computed.

#include "core/calendar.h"

#include <cstdint>
#include <string>
#include <vector>

// Bits of CTask::m_nTimeMode (copied into CRemindPeriod::nMode). 1 and 2 exclude each other.
inline constexpr std::int32_t kTimeModeNoFixedTime = 1; // whole days, grace of one day
inline constexpr std::int32_t kTimeModeFixedTime = 2;   // time of day, grace of five seconds
inline constexpr std::int32_t kTimeModeNoFixedDate = 4; // Nth weekday of a month

// Id ranges.
inline constexpr std::int32_t kFirstTemporaryId = 5000;
inline constexpr std::int32_t kFirstSystemId = 7000;

// With kTimeModeNoFixedDate set, nHours is the ordinal (1..5, 5 = last) and nMinutes the
// weekday (1..7, 1 = Sunday); nDays and nSeconds are unused. With kTimeModeNoFixedTime set,
// hours, minutes and seconds do not count. nMode is refreshed from the task before every use
// and never stored.
struct CRemindPeriod
{
    std::int32_t nYears = 0;
    std::int32_t nMonths = 0;
    std::int32_t nDays = 0;
    std::int32_t nHours = 0;
    std::int32_t nMinutes = 0;
    std::int32_t nSeconds = 0;
    std::int32_t nDaysBefore = 0; // announce each occurrence daily from this many days ahead
    std::int32_t nMode = 0;

    friend bool operator==(const CRemindPeriod&, const CRemindPeriod&) = default;
};

class CTask
{
public:
    CTask();
    CTask(const CTask&) = default;
    CTask& operator=(const CTask&) = default;
    virtual ~CTask();

    // Every field back to its default, the default music included.
    void Reset();
    // Every field of other except m_timeSkip, which keeps its own value.
    void CopyFrom(const CTask& other);
    // Whether date lies in the days-before window of the first occurrence not earlier than it.
    bool IsInDaysBefore(const CLocalTime& date) const;

    std::int32_t m_nID = 0;
    bool m_bActive = true;
    std::string m_strDescription; // UTF-8
    std::string m_strMessage;     // UTF-8
    std::int32_t m_nSkinID = 0;   // 0 = a random remind-window skin each time
    bool m_bNeverSkip = false;
    std::int32_t m_nTimeMode = kTimeModeFixedTime;
    std::vector<std::string> m_arrMusic; // UTF-8 paths in play order
    bool m_bRandomOrder = false;
    bool m_bShutdownAfter = false;
    bool m_bStopOnConfirm = true;
    bool m_bStopAfterMusic = false;
    std::int32_t m_nRepeatTimes = 0; // > 0: the alarm ends after this many passes
    std::int32_t m_nLastSeconds = 0; // > 0: the alarm ends after this many seconds
    CLocalTime m_timeStart{kUnsetSeconds};
    CLocalTime m_timeLastRemind{kUnsetSeconds};
    CLocalTime m_timeSkip{kUnsetSeconds};
    CRemindPeriod m_period;
};

// No repetition at all: years and months 0 and either weekday-of-month, or no days and
// (whole days or no hours, minutes and seconds).
bool IsOneShot(const CRemindPeriod& period) noexcept;

// Weekday-of-month: years and months only. Otherwise years, months and the seconds of days
// (and, with a fixed time, of hours, minutes and seconds).
CDateSpan PeriodToSpan(const CRemindPeriod& period) noexcept;

// Moves date to the next occurrence. A period of only years and months keeps the day of month
// and skips months that lack it; an all-zero period counts as one year and sets nYears to 1 in
// the record passed. Returns false, leaving date unchanged, when the step is refused: a
// weekday-of-month outside 1972..2900 or out of range, a day of month that no target month
// within 400 years has, or a step of years or months from or to a year the calendar fields
// cannot hold (see IsCalendarTime).
bool AddPeriod(CLocalTime& date, CRemindPeriod& period) noexcept;

// Moves date along the series that starts at it and steps by period (not one-shot):
// atOrAfter: to the first occurrence not earlier than moment; otherwise to the last occurrence
// strictly before moment. A date not earlier than moment stays where it is.
// Returns false when the series ends before moment: a step was refused or did not move the
// date forward. date is then the last occurrence reached (earlier than moment).
// Periods of seconds, of years and months on a day of month, and of weekdays of months jump
// in closed form to the last occurrence before moment, exactly where single steps arrive;
// years and months together with days or times are stepped, and a series that needs more
// than 50000 such steps counts as ended.
bool AlignToPeriod(CLocalTime& date, const CRemindPeriod& period, const CLocalTime& moment,
                   bool atOrAfter) noexcept;

// Whether a skip marker still names the occurrence the user chose to skip at moment. A
// repeating reminder keeps it while it is not older than the last occurrence before moment:
// that occurrence may still be announced (a whole day, a late "Never skip"), so the marker
// goes only once a later occurrence has begun. A one-time reminder keeps it until it passed.
bool IsSkipMarkerCurrent(const CLocalTime& skip, const CLocalTime& start,
                         const CRemindPeriod& period, std::int32_t timeMode,
                         const CLocalTime& moment) noexcept;

// The scheduling fields of one task, with the cache of its last answer.
class CTaskSchedule
{
public:
    // Takes the task's scheduling fields, refreshes nMode and clears the cache;
    // m_timeLastQuery keeps its value.
    void BuildSchedule(const CTask& task);

    // The next remind time not to be missed at moment (it may lie before moment: then the
    // reminder is due). false: the reminder will never fire again, also when its series ends
    // because a step is refused (a weekday-of-month beyond 2900).
    bool GetNextRemindTime(const CLocalTime& moment, CLocalTime& result);

    CLocalTime m_timeStart{kUnsetSeconds};
    CLocalTime m_timeLastRemind{kUnsetSeconds};
    CLocalTime m_timeSkip{kUnsetSeconds};
    CRemindPeriod m_period;
    bool m_bNeverSkip = false;
    std::int32_t m_nTimeMode = kTimeModeFixedTime;
    CLocalTime m_timeCached{kUnsetSeconds};
    CLocalTime m_timeLastQuery{kUnsetSeconds};
    // The record's last remind time as built. The query forgets m_timeLastRemind when the
    // clock goes back; what was given up to here must still never be given again.
    CLocalTime m_timeGiven{kUnsetSeconds};

private:
    // T is the moment (its date for whole-day reminders), the grace G five seconds (one day);
    // T+ = T + G, T- = T - G.
    struct CQuery;
    // No repetition: none once T >= start + G (unless "Never skip") or once start was given;
    // with days-before, the first daily time later than T- up to start.
    bool NextOneShot(const CQuery& q, CLocalTime& result) const;
    // Repeating without days-before: the first occurrence not earlier than T; with
    // "Never skip" the last one strictly before T when the next is not within the grace.
    bool NextRepeating(const CQuery& q, CLocalTime& result) const;
    // Repeating with days-before: the first daily time of a window starting later than T, or
    // inside the window holding T the first daily time later than T-.
    bool NextWithDaysBefore(const CQuery& q, CLocalTime& result) const;
};
