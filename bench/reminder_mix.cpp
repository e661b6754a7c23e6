// Fills a program folder with stored reminders of the kinds users keep, for the benchmarks that
// load a full folder (bench/cli_vs_remind.sh, bench/clock_bench.sh):
//   brevio_bench_reminder_mix FOLDER COUNT [--now SECONDS] [--remind FILE] [--quiet SECONDS]
// Five kinds in turn: one time on a date up to two and a half years on, weekly, monthly on the
// 31st, yearly birthdays with "No fixed time", the Nth weekday of every month. Two thirds have
// 1, 2, 3, 7 or 14 days before; some have "Never skip", a skip marker on the occurrence whose
// window holds the present moment, or are inactive. Most have been given their alarms up to
// the present moment (--now, else the clock), as a clock that ran would have; the rest not.
// --remind writes the same reminders in remind(1)'s language, as far as it has them.
// --quiet: nothing falls due within that many seconds after the present moment (a clock
// measured then shows no alarm): every reminder has been given its alarms, and one due too
// soon gets another time of day or date.
#include "core/archive.h"
#include "core/calendar.h"
#include "core/clock_source.h"
#include "core/program_folder.h"
#include "core/task_file.h"
#include "core/utilities.h"
#include "record_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace
{
enum Kind
{
    kOneTime,
    kWeekly,
    kMonthly31,
    kBirthday,
    kWeekdayOfMonth,
};

constexpr int kDaysBefore[] = {1, 2, 3, 7, 14};
// Months with a 31st.
constexpr int kLongMonths[] = {1, 3, 5, 7, 8, 10, 12};
constexpr int kMaxTries = 64;

// Numbers drawn from the id and a salt: the same folder every time, neighbouring ids unlike.
class CDice
{
public:
    CDice(int nID, int salt)
        : m_state(static_cast<std::uint64_t>(nID) << 32 | static_cast<std::uint32_t>(salt))
    {
    }
    // In [0, n).
    int Roll(int n)
    {
        // splitmix64
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<int>(z % static_cast<std::uint64_t>(n));
    }

private:
    std::uint64_t m_state;
};

struct Mixed
{
    CTask task;
    Kind kind = kOneTime;
};

Mixed MakeReminder(int nID, const CLocalTime& now, int salt)
{
    CDice dice(nID, salt);
    Mixed m;
    m.kind = static_cast<Kind>(nID % 5);
    CTask& task = m.task;
    task.m_nID = nID;
    task.m_strMessage = "Time for reminder number " + std::to_string(nID);
    task.m_bActive = dice.Roll(10) != 0;
    task.m_bNeverSkip = dice.Roll(6) == 0;
    if (nID % 3 != 0)
        task.m_period.nDaysBefore = kDaysBefore[dice.Roll(5)];
    const int hour = 7 + dice.Roll(15);
    const int minute = dice.Roll(60);
    const CTimeFields today = now.GetDate().GetFields();
    switch (m.kind)
    {
    case kOneTime:
        task.m_strDescription = "Appointment " + std::to_string(nID);
        // From about half a year back to two and a half years on.
        task.m_timeStart = CLocalTime(today.nDay, hour, today.nYear, today.nMonth, minute, 0) +
                           CDateSpan(dice.Roll(1095) - 165, 0, 0, 0);
        break;
    case kWeekly:
        task.m_strDescription = "Weekly meeting " + std::to_string(nID);
        task.m_period.nDays = 7;
        task.m_timeStart = CLocalTime(today.nDay, hour, today.nYear - 1, today.nMonth, minute, 0) +
                           CDateSpan(dice.Roll(365), 0, 0, 0);
        break;
    case kMonthly31:
        task.m_strDescription = "Month end " + std::to_string(nID);
        task.m_period.nMonths = 1;
        task.m_timeStart =
            CLocalTime(31, hour, today.nYear - 1, kLongMonths[dice.Roll(7)], minute, 0);
        break;
    case kBirthday:
        task.m_strDescription =
            (nID % 20 == 3 ? "Geburtstag J\xc3\xbcrgen " : "Birthday ") + std::to_string(nID);
        task.m_nTimeMode = kTimeModeNoFixedTime;
        task.m_period.nYears = 1;
        task.m_timeStart =
            CLocalTime(1, 0, 1990 + dice.Roll(35), 1, 0, 0) + CDateSpan(dice.Roll(365), 0, 0, 0);
        break;
    case kWeekdayOfMonth:
    {
        task.m_strDescription = "Club evening " + std::to_string(nID);
        task.m_nTimeMode = kTimeModeFixedTime | kTimeModeNoFixedDate;
        task.m_period.nMonths = 1;
        task.m_period.nHours = 1 + dice.Roll(5);   // ordinal, 5 = last
        task.m_period.nMinutes = 1 + dice.Roll(7); // weekday, 1 = Sunday
        CLocalTime start(1, hour, today.nYear - 1, 1 + dice.Roll(12), minute, 0);
        NthWeekdayOfMonth(start, start.GetYear(), start.GetMonth(), task.m_period.nHours,
                          task.m_period.nMinutes);
        task.m_timeStart = start;
        break;
    }
    }

    // The skip marker the remind window sets: the occurrence whose window holds the moment.
    CRemindPeriod period = task.m_period;
    period.nMode = task.m_nTimeMode;
    CLocalTime occurrence = task.m_timeStart;
    if (dice.Roll(4) == 0 && !IsOneShot(period) && period.nDaysBefore > 0 &&
        AlignToPeriod(occurrence, period, now, true) &&
        now > occurrence - CDateSpan(period.nDaysBefore, 0, 0, 0))
        task.m_timeSkip = occurrence;
    return m;
}

// Every alarm due up to now given, as the clock does: the due time becomes the last remind
// time; a reminder left with no time to come is stored inactive.
void GiveAlarms(CTask& task, const CLocalTime& now)
{
    if (!task.m_bActive)
        return;
    for (int n = 0; n < kMaxTries; ++n)
    {
        CTaskSchedule schedule;
        schedule.BuildSchedule(task);
        CLocalTime next;
        if (!schedule.GetNextRemindTime(now, next))
        {
            task.m_bActive = false;
            return;
        }
        if (next > now)
            return;
        task.m_timeLastRemind = next;
    }
}

bool DueWithin(const CTask& task, const CLocalTime& now, std::int64_t quiet)
{
    if (!task.m_bActive)
        return false;
    CTaskSchedule schedule;
    schedule.BuildSchedule(task);
    CLocalTime next;
    return schedule.GetNextRemindTime(now, next) &&
           next.GetSeconds() <= AddSeconds(now.GetSeconds(), quiet);
}

std::string RemindDate(const CLocalTime& t, bool year)
{
    const CTimeFields& f = t.GetFields();
    std::string text =
        std::to_string(f.nDay) + " " + std::string(kMonthNames[static_cast<std::size_t>(f.nMonth)]);
    if (year)
        text += " " + std::to_string(f.nYear);
    return text;
}

// The same reminder for remind -n: what it has no word for (never skip, skip markers, inactive
// reminders) is left out, the reminder itself kept.
std::string RemindLine(const Mixed& m)
{
    const CTask& task = m.task;
    const CTimeFields& f = task.m_timeStart.GetFields();
    std::string line = "REM ";
    switch (m.kind)
    {
    case kOneTime:
        line += RemindDate(task.m_timeStart, true);
        break;
    case kWeekly:
        line += RemindDate(task.m_timeStart, true) + " *7";
        break;
    case kMonthly31:
        line += "31";
        break;
    case kBirthday:
        line += RemindDate(task.m_timeStart, false);
        break;
    case kWeekdayOfMonth:
    {
        const int ordinal = task.m_period.nHours;
        line += std::string(kWeekdayNames[static_cast<std::size_t>(task.m_period.nMinutes)]) + " ";
        line += ordinal == 5 ? "1 --7" : std::to_string(1 + 7 * (ordinal - 1));
        break;
    }
    }
    if (task.m_period.nDaysBefore > 0)
        line += " +" + std::to_string(task.m_period.nDaysBefore);
    if (m.kind != kBirthday)
    {
        char at[16];
        std::snprintf(at, sizeof at, " AT %02d:%02d", f.nHour, f.nMinute);
        line += at;
    }
    return line + " MSG " + task.m_strDescription + "\n";
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr,
                     "usage: %s FOLDER COUNT [--now SECONDS] [--remind FILE] "
                     "[--quiet SECONDS]\n",
                     argv[0]);
        return 2;
    }
    std::optional<std::string> remindPath;
    std::optional<std::int64_t> quiet;
    for (int i = 3; i + 1 < argc; i += 2)
    {
        if (std::strcmp(argv[i], "--now") == 0)
            SetNowOverride(std::atoll(argv[i + 1]));
        else if (std::strcmp(argv[i], "--remind") == 0)
            remindPath = argv[i + 1];
        else if (std::strcmp(argv[i], "--quiet") == 0)
            quiet = std::atoll(argv[i + 1]);
    }
    SetProgramFolderOverride(std::string(argv[1]));
    const int nCount = std::atoi(argv[2]);
    const CLocalTime now = GetNow();
    CTaskLists lists;
    std::string remind;
    for (int nID = 1; nID <= nCount; ++nID)
    {
        Mixed m;
        for (int salt = 0; salt < kMaxTries; ++salt)
        {
            m = MakeReminder(nID, now, salt);
            if (quiet || CDice(nID, salt + kMaxTries).Roll(5) != 0)
                GiveAlarms(m.task, now);
            if (!quiet || !DueWithin(m.task, now, *quiet))
                break;
        }
        switch (m.kind)
        {
        case kOneTime:
            lists.arrOneTime.push_back(nID);
            break;
        case kBirthday:
            lists.arrHoliday.push_back(nID);
            break;
        default:
            lists.arrPeriod.push_back(nID);
            break;
        }
        CreateFolderTree(GetTaskRecordFolder(nID));
        WriteBytes(GetTaskRecordPath(nID), Encode(m.task));
        remind += RemindLine(m);
    }
    CMemorySink sink;
    CArchiveWriter writer(sink);
    WriteTaskLists(writer, lists);
    WriteBytes(GetTaskListPath(), sink.GetBytes());
    if (remindPath)
        WriteBytes(*remindPath, remind);
    return 0;
}
