/*
 * Checks how a reminder's start and repeat period become its next alarm time, from single steps up
 * to whole schedules. AddPeriod moves a date by one period, AlignToPeriod moves it to the
 * neighbours of a given moment, and CTaskSchedule answers GetNextRemindTime from a snapshot that
 * BuildSchedule takes of a CTask. The jumps are held against plain loops over AddPeriod, while
 * schedules are held against tables of expected times or run second by second with every alarm fed
 * back. A changed task has to go through BuildSchedule again, because the schedule otherwise keeps
 * answering from its cached time.
 */
#include "core/config_file.h"
#include "core/task.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Readable times in failure messages.
void PrintTo(const CLocalTime& t, std::ostream* os)
{
    *os << FormatFull(t);
}

namespace
{
// Takes the parts in reading order, year first, because the CLocalTime constructor wants day,
// hour, year, month, minute, second. At(2007, 3, 5, 9) is 5 March 2007, 09:00:00; swapping
// arguments here would still compile and shift every expected date.
CLocalTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return CLocalTime(day, hour, year, month, minute, second);
}

// Leaves nMode at its default, so callers that want whole days or a weekday-of-month have to set
// the mode afterwards. The days-before count comes last, which is why one-time rows with only that
// count are written Period(0, 0, 0, 0, 0, 0, 3).
CRemindPeriod Period(int years, int months, int days, int hours = 0, int minutes = 0,
                     int seconds = 0, int daysBefore = 0)
{
    CRemindPeriod p;
    p.nYears = years;
    p.nMonths = months;
    p.nDays = days;
    p.nHours = hours;
    p.nMinutes = minutes;
    p.nSeconds = seconds;
    p.nDaysBefore = daysBefore;
    return p;
}

// Weekday-of-month: every `months` months on the ordinal-th weekday.
CRemindPeriod WeekdayPeriod(int years, int months, int ordinal, int weekday, int daysBefore = 0)
{
    // In this mode nHours carries the ordinal and nMinutes the weekday, so neither is a time of
    // day. Weekdays count from Sunday as 1 and ordinal 5 means the last one: (0, 1, 5, 6) is the
    // last Friday of every month, (0, 5, 2, 2) the second Monday of every fifth month.
    CRemindPeriod p = Period(years, months, 0, ordinal, weekday, 0, daysBefore);
    p.nMode = kTimeModeNoFixedDate;
    return p;
}

// In the program's calendar, which after 2099 is not the Gregorian one.
CLocalTime LastFriday(int year, int month, int hour)
{
    // The first of the month only carries the year, month and hour into NthWeekdayOfMonth, which
    // then moves the date to the last Friday. If it fails, the unset time comes back, so a test
    // built on it compares against a recognisable value and not against the first of the month.
    CLocalTime date = At(year, month, 1, hour);
    if (!NthWeekdayOfMonth(date, year, month, 5, 6))
    {
        return UnsetTime();
    }
    return date;
}

// Turns a missing time into "none", so that two optional results can be compared as text and a
// failure shows readable dates on both sides.
std::string Show(const std::optional<CLocalTime>& t)
{
    return t ? FormatFull(*t) : std::string("none");
}

std::string Show(const std::vector<CLocalTime>& times)
{
    std::string s;
    for (const CLocalTime& t : times)
    {
        s += FormatFull(t) + "; ";
    }
    return s;
}

// Test names from the table rows.
struct CaseName
{
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& row) const
    {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them to
        // be unique within a suite, so the name of a new table row has to follow that too.
        return row.param.name;
    }
};

// The reference for the jump: one period at a time.
CLocalTime StepByStep(CLocalTime date, CRemindPeriod period, const CLocalTime& moment,
                      bool atOrAfter)
{
    // The two answers are kept side by side: date ends on the first occurrence not before the
    // moment, prev on the one passed just before it. When the start is already at or after the
    // moment the loop never runs and both are the start, which is the result AlignToPeriod has to
    // give as well.
    CLocalTime prev = date;
    while (date < moment)
    {
        prev = date;
        if (!AddPeriod(date, period))
        {
            // Suits only series that go on past the moment. A refused step is reported as a
            // failure here and ends the loop, since date would otherwise stay below the moment for
            // good; SingleSteps further down treats the same event as a valid answer.
            ADD_FAILURE() << "refused step";
            break;
        }
    }
    return atOrAfter ? date : prev;
}

// Every test gets its own program folder with a settings file, so that the default music of
// a fresh record never comes from the user's own settings.
class ScheduleTest : public ::testing::Test
{
protected:
    void SetUp() override { UseSettings(""); }
    void TearDown() override { ResetConfigForTesting(); }

    // Can be called again inside a test to replace the empty settings from SetUp. The file is
    // written before the reset, so that the settings read next are the new text.
    void UseSettings(const std::string& text)
    {
        WriteFileBytes(m_folder.path() + "config.cfg", text);
        ResetConfigForTesting();
    }

    // Fills only the fields that decide the timing and leaves the rest at the record's defaults.
    // The mode goes into m_nTimeMode and not into the period, because BuildSchedule overwrites the
    // snapshot's period mode with it; a weekday period therefore needs kTimeModeNoFixedDate passed
    // here too.
    static CTask MakeTask(const CLocalTime& start, const CRemindPeriod& period,
                          std::int32_t mode = kTimeModeFixedTime, bool neverSkip = false)
    {
        CTask task;
        task.m_timeStart = start;
        task.m_period = period;
        task.m_nTimeMode = mode;
        task.m_bNeverSkip = neverSkip;
        return task;
    }

    // One query on a fresh snapshot.
    static std::optional<CLocalTime> NextOf(const CTask& task, const CLocalTime& moment)
    {
        // A new schedule has neither a cached time nor an earlier query, so the answer depends on
        // the task and the moment alone.
        CTaskSchedule schedule;
        schedule.BuildSchedule(task);
        CLocalTime result;
        if (!schedule.GetNextRemindTime(moment, result))
        {
            return std::nullopt;
        }
        return result;
    }

    // The clock window's due rule, once every `step` seconds from `from` to `to`: a result
    // not later than now fires, becomes the last remind time and the task is stored again.
    static std::vector<CLocalTime> Simulate(CTask task, const CLocalTime& from,
                                            const CLocalTime& to, std::int64_t step = 1)
    {
        // The task is a copy, so the last remind times written below stay inside the simulation.
        // The range includes `to`, and a larger step makes the clock look less often, so alarms
        // may then fire later than their own time.
        std::vector<CLocalTime> fired;
        CTaskSchedule schedule;
        schedule.BuildSchedule(task);
        for (CLocalTime now = from; now <= to; now += CDateSpan(step))
        {
            CLocalTime result;
            if (!schedule.GetNextRemindTime(now, result))
            {
                // Once there is no next time the schedule is finished, and later seconds are not
                // asked about.
                break;
            }
            if (result <= now)
            {
                fired.push_back(result);
                // Both lines are needed to move on. The last remind time marks the alarm as given,
                // and the rebuild hands it over and drops the cached result; without the rebuild
                // the same cached time would still be <= now a second later and fire again.
                task.m_timeLastRemind = result;
                schedule.BuildSchedule(task);
            }
        }
        return fired;
    }

    MessageRecorder m_messages;
    ScopedProgramFolder m_folder;
};

// --- Record -------------------------------------------------------------------------------

TEST_F(ScheduleTest, FreshRecordHasTheDefaults)
{
    const CTask task;
    EXPECT_EQ(task.m_nID, 0);
    EXPECT_TRUE(task.m_bActive);
    EXPECT_TRUE(task.m_strDescription.empty());
    EXPECT_TRUE(task.m_strMessage.empty());
    EXPECT_EQ(task.m_nSkinID, 0);
    EXPECT_FALSE(task.m_bNeverSkip);
    EXPECT_EQ(task.m_nTimeMode, 2);
    EXPECT_TRUE(task.m_arrMusic.empty()); // no "DEFAULT_MUSIC" setting
    EXPECT_FALSE(task.m_bRandomOrder);
    EXPECT_FALSE(task.m_bShutdownAfter);
    EXPECT_TRUE(task.m_bStopOnConfirm);
    EXPECT_FALSE(task.m_bStopAfterMusic);
    EXPECT_EQ(task.m_nRepeatTimes, 0);
    EXPECT_EQ(task.m_nLastSeconds, 0);
    EXPECT_TRUE(task.m_timeStart.IsUnset());
    EXPECT_TRUE(task.m_timeLastRemind.IsUnset());
    EXPECT_TRUE(task.m_timeSkip.IsUnset());
    EXPECT_EQ(task.m_period, CRemindPeriod());
    // Making a default record, which looks up the music setting, must not put up any message even
    // when that setting is absent.
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(ScheduleTest, DefaultMusicComesFromTheSettings)
{
    // The setting holds a bare file name; the record is expected to complete it with the program
    // folder and its music subfolder. The task is created after this line because the default is
    // taken when the record is constructed.
    UseSettings("DEFAULT_MUSIC=alarm.mp3\r\n");
    CTask task;
    ASSERT_EQ(task.m_arrMusic.size(), 1u);
    EXPECT_EQ(task.m_arrMusic[0], m_folder.path() + "music/alarm.mp3");

    // Gives Reset something to undo in three places. The music list must go back to the single
    // default from the settings, not to an empty list, while message and period become empty.
    task.m_arrMusic = {"a.mp3", "b.mp3"};
    task.m_strMessage = "x";
    task.m_period.nDays = 3;
    task.Reset();
    ASSERT_EQ(task.m_arrMusic.size(), 1u);
    EXPECT_EQ(task.m_arrMusic[0], m_folder.path() + "music/alarm.mp3");
    EXPECT_TRUE(task.m_strMessage.empty());
    EXPECT_EQ(task.m_period, CRemindPeriod());
}

TEST_F(ScheduleTest, CopyFromKeepsTheTargetsSkipMarker)
{
    CTask source = MakeTask(At(2007, 3, 5, 9), Period(0, 1, 0), kTimeModeFixedTime, true);
    source.m_nID = 17;
    source.m_strMessage = "Tea";
    source.m_arrMusic = {"x.mp3"};
    source.m_timeLastRemind = At(2007, 3, 5, 9);
    // Source and target carry different skip markers, 5 April 2007 and 1 January 2008, so the last
    // check can tell whether the target's own marker survived. Everything else checked here has to
    // come from the source.
    source.m_timeSkip = At(2007, 4, 5, 9);
    CTask target;
    target.m_timeSkip = At(2008, 1, 1);
    target.CopyFrom(source);
    EXPECT_EQ(target.m_nID, 17);
    EXPECT_EQ(target.m_strMessage, "Tea");
    EXPECT_EQ(target.m_arrMusic, source.m_arrMusic);
    EXPECT_EQ(target.m_timeLastRemind, source.m_timeLastRemind);
    EXPECT_EQ(target.m_period, source.m_period);
    EXPECT_TRUE(target.m_bNeverSkip);
    EXPECT_EQ(target.m_timeSkip, At(2008, 1, 1));
}

TEST_F(ScheduleTest, BuildScheduleRefreshesTheModeAndClearsOnlyTheCache)
{
    CTask task = MakeTask(At(2007, 3, 5), Period(1, 0, 0), kTimeModeNoFixedTime);
    task.m_period.nMode = 0; // stale
    CTaskSchedule schedule;
    // Both times are set by hand before the build to show which one survives. The cached answer
    // belongs to the old snapshot and must go, whereas the last query time belongs to the clock
    // and is kept across rebuilds.
    schedule.m_timeLastQuery = At(2007, 1, 1);
    schedule.m_timeCached = At(2007, 2, 1);
    schedule.BuildSchedule(task);
    // The stale 0 in the period loses against the task's m_nTimeMode. Code that changes only
    // m_period.nMode of a task therefore has no effect on its schedule.
    EXPECT_EQ(schedule.m_period.nMode, kTimeModeNoFixedTime);
    EXPECT_EQ(schedule.m_nTimeMode, kTimeModeNoFixedTime);
    EXPECT_TRUE(schedule.m_timeCached.IsUnset());
    EXPECT_EQ(schedule.m_timeLastQuery, At(2007, 1, 1));
    EXPECT_EQ(schedule.m_timeStart, At(2007, 3, 5));
}

// --- Period stepping ----------------------------------------------------------------------

TEST(PeriodTest, OneShotAndSpan)
{
    // A period is one-shot when nothing that counts in its mode is set. A single second is enough
    // to make a plain period repeat.
    EXPECT_TRUE(IsOneShot(Period(0, 0, 0)));
    EXPECT_FALSE(IsOneShot(Period(0, 0, 0, 0, 0, 1)));
    CRemindPeriod wholeDays = Period(0, 0, 0, 5, 6, 7);
    wholeDays.nMode = kTimeModeNoFixedTime;
    EXPECT_TRUE(IsOneShot(wholeDays)); // hours do not count for whole days
    EXPECT_EQ(PeriodToSpan(wholeDays), CDateSpan());
    wholeDays.nDays = 2;
    EXPECT_FALSE(IsOneShot(wholeDays));
    EXPECT_EQ(PeriodToSpan(wholeDays).GetSeconds(), 2 * 86400);
    // Ordinal 2 and weekday 3 sit in nHours and nMinutes, so a check that took them for hours and
    // minutes would call this period repeating. Only years and months count in this mode.
    CRemindPeriod weekday = WeekdayPeriod(0, 0, 2, 3);
    weekday.nDays = 4; // ignored with a weekday-of-month
    EXPECT_TRUE(IsOneShot(weekday));
    weekday.nMonths = 1;
    EXPECT_FALSE(IsOneShot(weekday));
    const CDateSpan span = PeriodToSpan(weekday);
    EXPECT_EQ(span.GetMonths(), 1);
    // Zero seconds proves that neither the ordinal and weekday nor the ignored four days leak into
    // the span.
    EXPECT_EQ(span.GetSeconds(), 0);
    // Years and months stay apart from the seconds because their length varies. Days and below are
    // added up: 3 days, 4 hours, 5 minutes and 6 seconds make 259200 + 14400 + 300 + 6 = 273906.
    const CDateSpan full = PeriodToSpan(Period(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(full.GetYears(), 1);
    EXPECT_EQ(full.GetMonths(), 2);
    EXPECT_EQ(full.GetSeconds(), 3 * 86400 + 4 * 3600 + 5 * 60 + 6);
}

// The length of `expected` decides how many steps are taken, so a row tests as many occurrences as
// it lists.
struct SeriesCase
{
    const char* name;
    CLocalTime start;
    CRemindPeriod period;
    std::vector<CLocalTime> expected; // the next occurrences after start
};

void PrintTo(const SeriesCase& row, std::ostream* os)
{
    *os << row.name;
}

class PeriodSeriesTest : public ::testing::TestWithParam<SeriesCase>
{
};

TEST_P(PeriodSeriesTest, StepsThroughTheOccurrences)
{
    const SeriesCase& c = GetParam();
    CLocalTime date = c.start;
    // A copy is needed because AddPeriod may write to the period, and the same copy serves all
    // steps. With an empty period the first call turns it into one year and the second call
    // already steps with that.
    CRemindPeriod period = c.period;
    std::vector<CLocalTime> got;
    for (std::size_t i = 0; i < c.expected.size(); ++i)
    {
        ASSERT_TRUE(AddPeriod(date, period));
        got.push_back(date);
    }
    EXPECT_EQ(got, c.expected) << Show(got);
}

// A period of months or years alone keeps the day and passes over months without it: five months
// from 30 September is February, so the next date is 30 July. As soon as days are added the date
// runs over instead: 31 January plus one month is "31 February", which is 3 March 2007, and the
// extra day makes it 4 March. In the leap year 2008 the same sum ends on 3 March. Year-and-month
// weekday steps add up, so November 2007 plus 14 months is January 2009.
INSTANTIATE_TEST_SUITE_P(
    Period, PeriodSeriesTest,
    ::testing::Values(
        SeriesCase{"MonthlyOnThe31st",
                   At(2007, 1, 31, 8),
                   Period(0, 1, 0),
                   {At(2007, 3, 31, 8), At(2007, 5, 31, 8), At(2007, 7, 31, 8), At(2007, 8, 31, 8),
                    At(2007, 10, 31, 8), At(2007, 12, 31, 8), At(2008, 1, 31, 8)}},
        SeriesCase{"MonthlyFromOctober31st", At(2007, 10, 31), Period(0, 1, 0), {At(2007, 12, 31)}},
        SeriesCase{"EveryFiveMonthsOnThe30thSkipsFebruary",
                   At(2007, 9, 30),
                   Period(0, 5, 0),
                   {At(2008, 7, 30), At(2008, 12, 30), At(2009, 5, 30)}},
        SeriesCase{"YearlyOnFebruary29th",
                   At(2008, 2, 29, 7),
                   Period(1, 0, 0),
                   {At(2012, 2, 29, 7), At(2016, 2, 29, 7)}},
        SeriesCase{"LastFridayMonthly",
                   At(2006, 12, 29, 18),
                   WeekdayPeriod(0, 1, 5, 6),
                   {At(2007, 1, 26, 18), At(2007, 2, 23, 18), At(2007, 3, 30, 18)}},
        SeriesCase{"SecondTuesdayEveryYearAndTwoMonths",
                   At(2007, 11, 13),
                   WeekdayPeriod(1, 2, 2, 3),
                   {At(2009, 1, 13), At(2010, 3, 9)}},
        SeriesCase{"EveryTwoHours",
                   At(2007, 12, 31, 21),
                   Period(0, 0, 0, 2),
                   {At(2007, 12, 31, 23), At(2008, 1, 1, 1)}},
        SeriesCase{"MonthAndDayWithoutClamping",
                   At(2007, 1, 31),
                   Period(0, 1, 1),
                   {At(2007, 3, 4), At(2007, 4, 5)}},
        SeriesCase{"MonthAndDayInALeapYear", At(2008, 1, 31), Period(0, 1, 1), {At(2008, 3, 3)}},
        SeriesCase{"EmptyPeriodIsOneYear",
                   At(2007, 3, 5, 9),
                   Period(0, 0, 0),
                   {At(2008, 3, 5, 9), At(2009, 3, 5, 9)}}),
    CaseName());

TEST(PeriodTest, EmptyPeriodIsTakenAsOneYearInTheRecordPassed)
{
    CRemindPeriod period;
    CLocalTime date = At(2007, 3, 5);
    ASSERT_TRUE(AddPeriod(date, period));
    // The caller's record really changes, so code that needs the original empty period has to keep
    // its own copy.
    EXPECT_EQ(period.nYears, 1);
}

TEST(PeriodTest, WholeDayPeriodIgnoresHoursButStillStepsWithThem)
{
    CRemindPeriod period = Period(0, 0, 2, 5);
    period.nMode = kTimeModeNoFixedTime;
    CLocalTime date = At(2007, 3, 5);
    // Only the two days count; the five hours would otherwise move the date to 05:00.
    ASSERT_TRUE(AddPeriod(date, period));
    EXPECT_EQ(date, At(2007, 3, 7));
    // Months with hours: the hours only choose the span form, they add nothing.
    period = Period(0, 1, 0, 5);
    period.nMode = kTimeModeNoFixedTime;
    date = At(2007, 1, 31);
    // With the hours present the month is added as a span, so 31 January runs over February's 28
    // days to 3 March. The same monthly period with a fixed time and without hours goes to 31
    // March instead, as in the table above.
    ASSERT_TRUE(AddPeriod(date, period));
    EXPECT_EQ(date, At(2007, 3, 3));
}

TEST(PeriodTest, WeekdayStepBeyond2900IsRefusedAndLeavesTheDate)
{
    CRemindPeriod period = WeekdayPeriod(0, 1, 5, 6);
    // The next last Friday would be in January 2901 and the next first Monday in 2901 as well,
    // both past the last year the weekday search accepts. The unchanged date matters to callers
    // that go on using it after a refusal.
    CLocalTime date = At(2900, 12, 30, 9);
    EXPECT_FALSE(AddPeriod(date, period));
    EXPECT_EQ(date, At(2900, 12, 30, 9));
    period = WeekdayPeriod(1, 0, 1, 2);
    date = At(2900, 1, 1);
    EXPECT_FALSE(AddPeriod(date, period));
    EXPECT_EQ(date, At(2900, 1, 1));
}

TEST(AlignTest, FindsTheOccurrencesAroundTheMoment)
{
    const CRemindPeriod monthly = Period(0, 1, 0);
    CLocalTime date = At(2007, 1, 31, 8);
    // June has no 31st, so the occurrences on either side of 1 June are 31 May and 31 July. The
    // date is set back before each call because AlignToPeriod overwrites it with its result.
    ASSERT_TRUE(AlignToPeriod(date, monthly, At(2007, 6, 1), true));
    EXPECT_EQ(date, At(2007, 7, 31, 8));
    date = At(2007, 1, 31, 8);
    ASSERT_TRUE(AlignToPeriod(date, monthly, At(2007, 6, 1), false));
    EXPECT_EQ(date, At(2007, 5, 31, 8));
    // An occurrence on the moment is "at or after"; "before" is strictly before.
    date = At(2007, 1, 31, 8);
    ASSERT_TRUE(AlignToPeriod(date, monthly, At(2007, 5, 31, 8), true));
    EXPECT_EQ(date, At(2007, 5, 31, 8));
    date = At(2007, 1, 31, 8);
    ASSERT_TRUE(AlignToPeriod(date, monthly, At(2007, 5, 31, 8), false));
    EXPECT_EQ(date, At(2007, 3, 31, 8));
    // Not earlier than the moment to begin with: unchanged both ways.
    for (const bool atOrAfter : {true, false})
    {
        date = At(2008, 1, 1);
        ASSERT_TRUE(AlignToPeriod(date, monthly, At(2007, 6, 1), atOrAfter));
        EXPECT_EQ(date, At(2008, 1, 1));
    }
}

TEST(AlignTest, JumpGivesWhatSingleSteppingGives)
{
    // A fixed seed keeps the run repeatable, so a failing combination turns up again in the next
    // run.
    std::mt19937 rng(4242);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::int64_t base = At(1990, 1, 1).GetSeconds();
    for (int i = 0; i < 400; ++i)
    {
        CRemindPeriod period = Period(0, 0, pick(0, 40), pick(0, 30), pick(0, 90), pick(0, 90));
        period.nMode = pick(0, 3) == 0 ? kTimeModeNoFixedTime : kTimeModeFixedTime;
        // Happens when all parts are drawn as zero, or when whole days are chosen and the days are
        // zero, because hours and below do not count then. The step would be zero seconds and the
        // stepping loop would never reach the moment.
        if (IsOneShot(period))
        {
            continue;
        }
        // These periods have no months or years, so each step has the same length in seconds and
        // moments can be placed by multiplication. The longest possible step is 3569490 seconds,
        // which still fits the int that pick takes below.
        const std::int64_t step = PeriodToSpan(period).GetSeconds();
        const CLocalTime start(base + pick(0, 40 * 365) * std::int64_t{86400} + pick(0, 86399));
        const std::int64_t steps = pick(0, 20000);
        // On an occurrence, just around it and in between.
        const std::int64_t offsets[] = {0, -1, 1, pick(0, static_cast<int>(step))};
        for (const std::int64_t offset : offsets)
        {
            // With a step of 7200, 10 steps and offset -1, the moment is one second before the
            // tenth occurrence: "at or after" must give start + 72000 and "before" start + 64800.
            // With 0 steps and offset -1 it lies before the start, which must then stay unchanged.
            const CLocalTime moment(start.GetSeconds() + steps * step + offset);
            for (const bool atOrAfter : {true, false})
            {
                CLocalTime jumped = start;
                ASSERT_TRUE(AlignToPeriod(jumped, period, moment, atOrAfter));
                ASSERT_EQ(jumped, StepByStep(start, period, moment, atOrAfter))
                    << "step " << step << " steps " << steps << " offset " << offset;
            }
        }
    }
}

TEST(AlignTest, OneSecondPeriodAcrossThirtyYearsLandsExactly)
{
    // Thirty years are 946771200 one-second steps, too many to check by stepping, so the expected
    // results are written out. An error of a single step would show as one second.
    const CRemindPeriod everySecond = Period(0, 0, 0, 0, 0, 1);
    const CLocalTime start = At(1995, 6, 15, 12, 0, 0);
    const CLocalTime moment = At(2025, 6, 15, 12, 0, 0);
    CLocalTime date = start;
    ASSERT_TRUE(AlignToPeriod(date, everySecond, moment, true));
    EXPECT_EQ(date, moment);
    date = start;
    ASSERT_TRUE(AlignToPeriod(date, everySecond, moment, false));
    EXPECT_EQ(date.GetSeconds(), moment.GetSeconds() - 1);

    // Every 2 hours from ten years back.
    const CRemindPeriod everyTwoHours = Period(0, 0, 0, 2);
    date = At(1997, 3, 5, 9, 30, 0);
    // Two hours divide the day evenly, so the times after ten years are still the odd hours at
    // half past: 09:30 is before the moment and 11:30 is the first one after it.
    ASSERT_TRUE(AlignToPeriod(date, everyTwoHours, At(2007, 3, 5, 10, 0, 0), true));
    EXPECT_EQ(date, At(2007, 3, 5, 11, 30, 0));
}

TEST(AlignTest, SeriesEndingBeforeTheMomentEndsTheSearch)
{
    // The last Friday of every month: the step out of 2900 is refused.
    CLocalTime date = LastFriday(2900, 6, 9);
    EXPECT_FALSE(AlignToPeriod(date, WeekdayPeriod(0, 1, 5, 6), At(2901, 6, 1), true));
    EXPECT_EQ(date, LastFriday(2900, 12, 9)); // the last occurrence there is
    // A period that steps backwards (a damaged record) ends it at once.
    date = At(2007, 3, 5);
    // A negative step moves away from the moment, so a loop that waited for the date to reach it
    // would not end. The refusal also leaves the start as it was.
    EXPECT_FALSE(AlignToPeriod(date, Period(0, 0, -1), At(2008, 1, 1), true));
    EXPECT_EQ(date, At(2007, 3, 5));
}

// --- Calendar jumps ------------------------------------------------------------------------

// One period at a time, as AlignToPeriod is defined; nullopt where the series ends first.
std::optional<CLocalTime> SingleSteps(CLocalTime date, CRemindPeriod period,
                                      const CLocalTime& moment, bool atOrAfter)
{
    CLocalTime prev = date;
    while (date < moment)
    {
        prev = date;
        // The step is tried on a copy and taken only if it moves forward. A refused step and one
        // that stands still or goes back both mean that no further occurrence exists, and the
        // answer is none even for "before".
        CLocalTime next = date;
        if (!AddPeriod(next, period) || next <= date)
        {
            return std::nullopt;
        }
        date = next;
    }
    return atOrAfter ? date : prev;
}

std::optional<CLocalTime> Jumped(CLocalTime date, const CRemindPeriod& period,
                                 const CLocalTime& moment, bool atOrAfter)
{
    // A false return drops the date AlignToPeriod has left behind, since only the result is
    // compared here; that leftover date is checked in the test above for series that end.
    if (!AlignToPeriod(date, period, moment, atOrAfter))
    {
        return std::nullopt;
    }
    return date;
}

// Holds no expected dates, as the reference comes from SingleSteps. A new row needs only a start
// and a period.
struct JumpCase
{
    const char* name;
    CLocalTime start;
    CRemindPeriod period;
};

class CalendarJumpTest : public ::testing::TestWithParam<JumpCase>
{
};

// Moments at many distances from the start, on and around occurrences, both ways.
TEST_P(CalendarJumpTest, EqualsSingleStepping)
{
    const JumpCase& row = GetParam();
    // Seeding from the start gives each start its own moments while repeating them on every run.
    // The conversion to unsigned is also defined for a negative count of seconds.
    std::mt19937 rng(static_cast<unsigned>(row.start.GetSeconds()));
    std::vector<CLocalTime> moments;
    // Covers a moment before the start, the lengths of months around their ends, and long cycles:
    // 1461 days are four years with one leap day, and 146097 days are 400 Gregorian years. The
    // last entry lies more than 800 years ahead.
    for (const std::int64_t days : {-1, 0, 1, 27, 28, 29, 31, 59, 366, 1461, 36524, 146097, 300000})
    {
        moments.emplace_back(row.start.GetSeconds() + days * 86400);
    }
    for (int i = 0; i < 40; ++i)
    {
        // The range ends at 400 * 366 * 86400 = 12648960000 seconds, which needs the 64-bit
        // distribution.
        const std::int64_t seconds =
            std::uniform_int_distribution<std::int64_t>(0, 400LL * 366 * 86400)(rng);
        moments.emplace_back(row.start.GetSeconds() + seconds);
    }
    // Exactly on occurrences and one second either side.
    CLocalTime occurrence = row.start;
    CRemindPeriod period = row.period;
    const CLocalTime horizon(row.start.GetSeconds() + 400LL * 366 * 86400);
    // Stops at the horizon or at the first refused step, so a series that ends early simply gives
    // fewer moments. Every 38th occurrence is sampled, one step here and 37 below, which lets 60
    // samples of a monthly period reach across nearly 190 years.
    for (int i = 0; i < 60 && AddPeriod(occurrence, period) && occurrence < horizon; ++i)
    {
        for (const std::int64_t offset : {-1, 0, 1})
        {
            moments.emplace_back(occurrence.GetSeconds() + offset);
        }
        for (int skip = 0; skip < 37; ++skip)
        {
            // The result can be ignored because a refused step leaves the date alone; the loop
            // condition then meets the same refusal and ends.
            AddPeriod(occurrence, period);
        }
    }
    for (const CLocalTime& moment : moments)
    {
        for (const bool atOrAfter : {true, false})
        {
            // Comparing the texts covers both outcomes at once: equal dates, or "none" on both
            // sides where the series ends before the moment.
            ASSERT_EQ(Show(Jumped(row.start, row.period, moment, atOrAfter)),
                      Show(SingleSteps(row.start, row.period, moment, atOrAfter)))
                << "moment " << FormatFull(moment) << (atOrAfter ? " at or after" : " before");
        }
    }
}

CRemindPeriod WholeDays(CRemindPeriod p)
{
    // Adds the whole-day bit and keeps what is already there, so a weekday-of-month period remains
    // one.
    p.nMode |= kTimeModeNoFixedTime;
    return p;
}

// Most starts sit on a day that many months or years lack, where counting periods and counting
// months give different answers. From 29 February 2000 a yearly series passes over ordinary years,
// and an hundred-yearly one depends on which century years the calendar treats as leap. The two
// mid-month weekday rows begin on a date that is not itself an occurrence, so the first step has
// to find the weekday as well as the month.
INSTANTIATE_TEST_SUITE_P(
    Periods, CalendarJumpTest,
    ::testing::Values(
        JumpCase{"Monthly31st", At(2007, 1, 31, 8), Period(0, 1, 0)},
        JumpCase{"EveryTwoMonths31st", At(1999, 8, 31, 23, 59, 59), Period(0, 2, 0)},
        JumpCase{"EveryThirteenMonths30th", At(1985, 1, 30, 6), Period(1, 1, 0)},
        JumpCase{"YearlyFeb29AcrossCenturies", At(2000, 2, 29, 12), Period(1, 0, 0)},
        JumpCase{"EveryHundredYearsFeb29", At(2000, 2, 29), Period(100, 0, 0)},
        JumpCase{"EveryFourYearsFeb29From1904", At(1904, 2, 29, 7), Period(4, 0, 0)},
        JumpCase{"MonthlyFrom1890Across1970", At(1890, 5, 31, 1), Period(0, 1, 0)},
        JumpCase{"EmptyPeriodIsYearly", At(2012, 2, 29), Period(0, 0, 0)},
        JumpCase{"NoFixedTimeYearlyFeb29", At(2008, 2, 29), WholeDays(Period(1, 0, 0))},
        JumpCase{"NoFixedTimeMonthly31st", At(2003, 12, 31), WholeDays(Period(0, 1, 0))},
        JumpCase{"LastFridayMonthly", LastFriday(2007, 1, 9), WeekdayPeriod(0, 1, 5, 6)},
        JumpCase{"LastFridayMonthlyWholeDays", LastFriday(2007, 1, 0),
                 []
                 {
                     // Combines both mode bits: the occurrence is chosen by weekday, and the day
                     // as a whole counts.
                     CRemindPeriod p = WeekdayPeriod(0, 1, 5, 6);
                     p.nMode |= kTimeModeNoFixedTime;
                     return p;
                 }()},
        JumpCase{"SecondMondayEveryFiveMonthsFromMidMonth", At(1980, 6, 17, 10, 30),
                 WeekdayPeriod(0, 5, 2, 2)},
        JumpCase{"FirstSundayEveryYearAndTwoMonths", At(1971, 12, 2, 4), WeekdayPeriod(1, 2, 1, 1)},
        JumpCase{"WeekdayStartBefore1972IsRefused", At(1960, 3, 1), WeekdayPeriod(0, 1, 1, 2)}),
    CaseName());

TEST(CalendarJumpRandomTest, EqualsSingleSteppingForRandomPeriods)
{
    std::mt19937 rng(20261218);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 600; ++i)
    {
        const bool weekday = pick(0, 3) == 0;
        // Days stay at zero so that these periods are calendar steps; the fixed-length ones are
        // covered by the earlier random test. Years and months may both be drawn as zero, and the
        // jump has to agree with stepping there too.
        CRemindPeriod period = weekday
                                   ? WeekdayPeriod(pick(0, 2), pick(0, 25), pick(1, 5), pick(1, 7))
                                   : Period(pick(0, 3), pick(0, 25), 0);
        if (pick(0, 2) == 0)
        {
            period.nMode |= kTimeModeNoFixedTime;
        }
        if (pick(0, 9) == 0)
        {
            // Replaces the whole period, so a weekday or whole-day mode chosen above is dropped.
            // The flag `weekday` keeps its value and still decides the range of start years.
            period = Period(pick(0, 500), 0, 0); // rare centuries and Feb 29
        }
        // Weekday steps are refused past 2900, so starts as late as 2890 with spans of up to 600
        // years make many of these series end before the moment, where both sides have to say
        // none.
        const int year = weekday ? pick(1965, 2890) : pick(1800, 2500);
        const int month = pick(1, 12);
        // One start in three falls on day 29 to 31, the days that months can lack. For a month
        // without the drawn day the constructor decides what date results; both sides receive that
        // same start.
        const int day = pick(0, 2) == 0 ? pick(29, 31) : pick(1, 28);
        const CLocalTime start(day, pick(0, 23), year, month, pick(0, 59), pick(0, 59));
        const std::int64_t span = std::int64_t{pick(0, 600)} * 366 * 86400;
        // The shift of up to 100000 seconds is a little more than a day. It puts the moment at
        // either side of the whole-day distance and, when the span is zero, possibly before the
        // start.
        const CLocalTime moment(start.GetSeconds() + span + pick(-100000, 100000));
        for (const bool atOrAfter : {true, false})
        {
            ASSERT_EQ(Show(Jumped(start, period, moment, atOrAfter)),
                      Show(SingleSteps(start, period, moment, atOrAfter)))
                << "start " << FormatFull(start) << " years " << period.nYears << " months "
                << period.nMonths << " mode " << period.nMode << " moment " << FormatFull(moment);
        }
    }
}

// Years and months from two billion years back reach the present in one jump. Every four
// years from a year 4n + 1 never meets the years before 1970 that move the day.
TEST(CalendarJumpFarTest, LandsOnTheSameDayOfThePresentCycle)
{
    const CLocalTime start(Compose(15, 9, -1999999999, 3, 30, 0));
    const CTimeFields f = start.GetFields();
    // Confirms that a year this far back survives the trip through seconds and calendar fields
    // before the jump relies on it.
    ASSERT_EQ(f.nDay, 15);
    const CLocalTime moment = At(2026, 3, 5, 12);
    CLocalTime date = start;
    // -1999999999 is 4 * -500000000 + 1, so the series meets 2025 and 2029. 15 March 2025 is past
    // by 5 March 2026, which leaves 2029 after 500000507 steps; the same gap gives 2025 for
    // "before" below.
    ASSERT_TRUE(AlignToPeriod(date, Period(4, 0, 0), moment, true));
    EXPECT_EQ(date, At(2029, 3, 15, 9, 30));
    date = start;
    ASSERT_TRUE(AlignToPeriod(date, Period(4, 0, 0), moment, false));
    EXPECT_EQ(date, At(2025, 3, 15, 9, 30));
    // Yearly, the years 4n before 1970 move the day on until March has no further day: the
    // 31st, which then holds.
    date = start;
    ASSERT_TRUE(AlignToPeriod(date, Period(1, 0, 0), moment, true));
    EXPECT_EQ(date, At(2026, 3, 31, 9, 30));
}

// Times whose year does not fit the calendar fields: calendar steps are refused at once, so
// the schedule says none and the stored seconds stay as they were.
TEST(CalendarJumpFarTest, TimesOutsideTheCalendarEndTheSeries)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const CRemindPeriod periods[] = {Period(0, 1, 0),           Period(1, 0, 0),
                                     Period(0, 1, 1),           Period(2, 3, 0, 4),
                                     WeekdayPeriod(0, 1, 5, 6), WholeDays(Period(1, 0, 0))};
    // Takes the nearest values just outside the calendar on each side and the ends of the 64-bit
    // range, where adding or subtracting even a little would overflow.
    for (const std::int64_t seconds :
         {kMin, kMin + 1, kMinCalendarSeconds - 1, kMaxCalendarSeconds + 1, kMax - 1, kMax})
    {
        for (const CRemindPeriod& period : periods)
        {
            CLocalTime date(seconds);
            CRemindPeriod p = period;
            EXPECT_FALSE(AddPeriod(date, p)) << seconds;
            EXPECT_EQ(date.GetSeconds(), seconds);

            CTaskSchedule schedule;
            CTask task;
            task.m_timeStart = CLocalTime(seconds);
            task.m_period = period;
            // Period leaves the mode at 0, so such rows get the fixed-time mode. The others pass
            // their own bits on, because the snapshot takes its mode from m_nTimeMode and a
            // weekday period would otherwise be read as hours and minutes.
            task.m_nTimeMode = period.nMode == 0 ? kTimeModeFixedTime : period.nMode;
            schedule.BuildSchedule(task);
            CLocalTime next;
            const bool found = schedule.GetNextRemindTime(At(2026, 3, 5, 12), next);
            // A start beyond the moment is its own first occurrence; anything else ends.
            EXPECT_EQ(found, seconds > 0) << seconds;
            if (found)
            {
                EXPECT_EQ(next.GetSeconds(), seconds);
            }
        }
    }
    // Within the calendar but its last year: the step out of it is refused, not overflowed.
    CLocalTime last(kMaxCalendarSeconds - 86400);
    CRemindPeriod monthly = Period(0, 1, 0);
    EXPECT_FALSE(AddPeriod(last, monthly));
    // In months this is 2147483647 * 12 + 11 = 25769803775, far beyond 32 bits, so the sum must be
    // formed in a wider type for the refusal to come from the calendar limit and not from a
    // wrapped number.
    CRemindPeriod huge = Period(std::numeric_limits<std::int32_t>::max(), 11, 0);
    CLocalTime feb29 = At(2000, 2, 29);
    EXPECT_FALSE(AlignToPeriod(feb29, huge, CLocalTime(kMax), true));
}

// --- Next remind time ---------------------------------------------------------------------

struct NextCase
{
    const char* name;
    CLocalTime start;
    CRemindPeriod period;
    std::int32_t mode;
    bool neverSkip;
    CLocalTime lastRemind; // the unset time: no alarm given yet
    CLocalTime query;
    std::optional<CLocalTime> expected;
};

void PrintTo(const NextCase& row, std::ostream* os)
{
    *os << row.name;
}

class NextRemindTimeTest : public ScheduleTest, public ::testing::WithParamInterface<NextCase>
{
};

TEST_P(NextRemindTimeTest, GivesTheNextTime)
{
    const NextCase& c = GetParam();
    CTask task = MakeTask(c.start, c.period, c.mode, c.neverSkip);
    // Set before NextOf builds the snapshot, since the schedule reads the last alarm from there.
    task.m_timeLastRemind = c.lastRemind;
    EXPECT_EQ(Show(NextOf(task, c.query)), Show(c.expected));
}

const CLocalTime kNone = UnsetTime();
constexpr std::int32_t kFixed = kTimeModeFixedTime;
constexpr std::int32_t kWholeDays = kTimeModeNoFixedTime;

// An alarm that is not in never-skip mode gives up missed times: daily at 09:00 asked at 09:00:01
// answers tomorrow, while a one-time alarm still answers three seconds late and is lost at five.
// Never-skip returns the latest missed time and not the first: with three days before the 10th,
// asked on the 8th at noon, it is the 8th at 09:00, not the 7th. Whole days stay due until
// 23:59:59 unless already given, which is when the answer moves on to the next day or occurrence.
INSTANTIATE_TEST_SUITE_P(
    Schedule, NextRemindTimeTest,
    ::testing::Values(
        // One time, at 10:00:00: due within the five-second grace, then missed.
        NextCase{"OneTimeAhead",
                 At(2007, 3, 5, 10),
                 {},
                 kFixed,
                 false,
                 kNone,
                 At(2007, 3, 5, 9),
                 At(2007, 3, 5, 10)},
        NextCase{"OneTimeWithinGrace",
                 At(2007, 3, 5, 10),
                 {},
                 kFixed,
                 false,
                 kNone,
                 At(2007, 3, 5, 10, 0, 3),
                 At(2007, 3, 5, 10)},
        NextCase{"OneTimeMissed",
                 At(2007, 3, 5, 10),
                 {},
                 kFixed,
                 false,
                 kNone,
                 At(2007, 3, 5, 10, 0, 5),
                 std::nullopt},
        NextCase{"OneTimeMissedNeverSkip",
                 At(2007, 3, 5, 10),
                 {},
                 kFixed,
                 true,
                 kNone,
                 At(2007, 3, 7, 8),
                 At(2007, 3, 5, 10)},
        NextCase{"OneTimeGivenNeverSkip",
                 At(2007, 3, 5, 10),
                 {},
                 kFixed,
                 true,
                 At(2007, 3, 5, 10),
                 At(2007, 3, 5, 10, 0, 1),
                 std::nullopt},
        // One time without a fixed time: the whole day.
        NextCase{"WholeDayAtMidnight",
                 At(2007, 3, 5),
                 {},
                 kWholeDays,
                 false,
                 kNone,
                 At(2007, 3, 5),
                 At(2007, 3, 5)},
        NextCase{"WholeDayLastSecond",
                 At(2007, 3, 5),
                 {},
                 kWholeDays,
                 false,
                 kNone,
                 At(2007, 3, 5, 23, 59, 59),
                 At(2007, 3, 5)},
        NextCase{"WholeDayNextDay",
                 At(2007, 3, 5),
                 {},
                 kWholeDays,
                 false,
                 kNone,
                 At(2007, 3, 6),
                 std::nullopt},
        // One time at day 10 09:00 with three days before.
        NextCase{"DaysBeforeMissedNeverSkip", At(2007, 3, 10, 9), Period(0, 0, 0, 0, 0, 0, 3),
                 kFixed, true, kNone, At(2007, 3, 8, 12), At(2007, 3, 8, 9)},
        NextCase{"DaysBeforeMissed", At(2007, 3, 10, 9), Period(0, 0, 0, 0, 0, 0, 3), kFixed, false,
                 kNone, At(2007, 3, 8, 12), At(2007, 3, 9, 9)},
        NextCase{"DaysBeforeNotStarted", At(2007, 3, 10, 9), Period(0, 0, 0, 0, 0, 0, 3), kFixed,
                 false, kNone, At(2007, 3, 1), At(2007, 3, 7, 9)},
        NextCase{"DaysBeforeAfterADaily", At(2007, 3, 10, 9), Period(0, 0, 0, 0, 0, 0, 3), kFixed,
                 true, At(2007, 3, 9, 9), At(2007, 3, 9, 9, 0, 1), At(2007, 3, 10, 9)},
        // Daily at 09:00.
        NextCase{"DailyOnTheSecond", At(2007, 3, 1, 9), Period(0, 0, 1), kFixed, false, kNone,
                 At(2007, 3, 5, 9), At(2007, 3, 5, 9)},
        NextCase{"DailyOneSecondLate", At(2007, 3, 1, 9), Period(0, 0, 1), kFixed, false, kNone,
                 At(2007, 3, 5, 9, 0, 1), At(2007, 3, 6, 9)},
        NextCase{"DailyLateNeverSkip", At(2007, 3, 1, 9), Period(0, 0, 1), kFixed, true,
                 At(2007, 3, 4, 9), At(2007, 3, 5, 9, 0, 1), At(2007, 3, 5, 9)},
        NextCase{"DailyNeverSkipAlreadyGiven", At(2007, 3, 1, 9), Period(0, 0, 1), kFixed, true,
                 At(2007, 3, 5, 9), At(2007, 3, 5, 9, 0, 1), At(2007, 3, 6, 9)},
        NextCase{"DailyNeverSkipNextWithinGrace", At(2007, 3, 1, 9), Period(0, 0, 1), kFixed, true,
                 At(2007, 3, 3, 9), At(2007, 3, 5, 8, 59, 57), At(2007, 3, 5, 9)},
        // Yearly without a fixed time, no days before: due all day, then next year.
        NextCase{"YearlyWholeDayDue", At(2007, 6, 10), Period(1, 0, 0), kWholeDays, false, kNone,
                 At(2008, 6, 10, 15), At(2008, 6, 10)},
        NextCase{"YearlyWholeDayGiven", At(2007, 6, 10), Period(1, 0, 0), kWholeDays, false,
                 At(2008, 6, 10), At(2008, 6, 10, 15), At(2009, 6, 10)},
        // Monthly on the 31st skips the shorter months.
        NextCase{"MonthlyOn31stAfterJanuary", At(2007, 1, 31, 8), Period(0, 1, 0), kFixed, false,
                 At(2007, 1, 31, 8), At(2007, 2, 15), At(2007, 3, 31, 8)},
        // The last Friday of every month.
        NextCase{"LastFriday", At(2007, 1, 26, 18), WeekdayPeriod(0, 1, 5, 6),
                 kFixed | kTimeModeNoFixedDate, false, kNone, At(2007, 3, 1), At(2007, 3, 30, 18)},
        // Repeating with days before: each occurrence announced daily from N days ahead.
        NextCase{"BirthdayWindowAhead", At(2007, 6, 10), Period(1, 0, 0, 0, 0, 0, 3), kWholeDays,
                 false, kNone, At(2008, 6, 1, 10), At(2008, 6, 7)},
        NextCase{"BirthdayInsideWindow", At(2007, 6, 10), Period(1, 0, 0, 0, 0, 0, 3), kWholeDays,
                 false, kNone, At(2008, 6, 8, 10), At(2008, 6, 8)},
        NextCase{"BirthdayInsideWindowGiven", At(2007, 6, 10), Period(1, 0, 0, 0, 0, 0, 3),
                 kWholeDays, false, At(2008, 6, 8), At(2008, 6, 8, 10), At(2008, 6, 9)},
        NextCase{"BirthdayAfterTheDay", At(2007, 6, 10), Period(1, 0, 0, 0, 0, 0, 3), kWholeDays,
                 false, At(2008, 6, 10), At(2008, 6, 10, 10), At(2009, 6, 7)},
        NextCase{"MonthlyDailyPassed", At(2007, 1, 15, 9), Period(0, 1, 0, 0, 0, 0, 2), kFixed,
                 false, kNone, At(2007, 3, 13, 10), At(2007, 3, 14, 9)},
        NextCase{"MonthlyDailyPassedNeverSkip", At(2007, 1, 15, 9), Period(0, 1, 0, 0, 0, 0, 2),
                 kFixed, true, kNone, At(2007, 3, 13, 10), At(2007, 3, 13, 9)},
        NextCase{"MonthlyDailyOccurrenceGiven", At(2007, 1, 15, 9), Period(0, 1, 0, 0, 0, 0, 2),
                 kFixed, false, At(2007, 3, 15, 9), At(2007, 3, 15, 9, 0, 1), At(2007, 4, 13, 9)},
        // A daily announcement less than the grace ahead is the answer, not the next window.
        NextCase{"WindowStartsWithinGrace", At(2007, 1, 15, 9), Period(0, 1, 0, 0, 0, 0, 2), kFixed,
                 false, kNone, At(2007, 3, 13, 8, 59, 57), At(2007, 3, 13, 9)},
        NextCase{"WindowStartsWithinGraceNeverSkip", At(2007, 1, 15, 9),
                 Period(0, 1, 0, 0, 0, 0, 2), kFixed, true, At(2007, 2, 15, 9),
                 At(2007, 3, 13, 8, 59, 57), At(2007, 3, 13, 9)},
        // A damaged record's absurd days-before count answers like a sensible one, at once.
        NextCase{"HugeDaysBeforeOneTime", At(2007, 3, 10, 9), Period(0, 0, 0, 0, 0, 0, 2000000000),
                 kFixed, false, kNone, At(2007, 3, 8, 12), At(2007, 3, 9, 9)},
        NextCase{"HugeDaysBeforeMonthly", At(2007, 1, 15, 9), Period(0, 1, 0, 0, 0, 0, 2000000000),
                 kFixed, false, kNone, At(2007, 3, 13, 10), At(2007, 3, 14, 9)},
        // The series ends in 2900: no next time, with or without days before.
        NextCase{"WeekdaySeriesEnded", LastFriday(2900, 11, 9), WeekdayPeriod(0, 1, 5, 6),
                 kFixed | kTimeModeNoFixedDate, false, kNone, At(2901, 1, 10), std::nullopt},
        NextCase{"WeekdaySeriesEndedNeverSkip", LastFriday(2900, 11, 9), WeekdayPeriod(0, 1, 5, 6),
                 kFixed | kTimeModeNoFixedDate, true, LastFriday(2900, 12, 9), At(2901, 1, 10),
                 std::nullopt},
        NextCase{"WeekdaySeriesEndedDaysBefore", LastFriday(2900, 11, 9),
                 WeekdayPeriod(0, 1, 5, 6, 3), kFixed | kTimeModeNoFixedDate, true, kNone,
                 At(2901, 1, 10), std::nullopt}),
    CaseName());

// The due rule run second by second: what fires, in order.
struct SimulationCase
{
    const char* name;
    CLocalTime start;
    CRemindPeriod period;
    std::int32_t mode;
    bool neverSkip;
    CLocalTime lastRemind;
    CLocalTime from, to;
    std::vector<CLocalTime> fired;
};

void PrintTo(const SimulationCase& row, std::ostream* os)
{
    *os << row.name;
}

class DueSimulationTest : public ScheduleTest, public ::testing::WithParamInterface<SimulationCase>
{
};

TEST_P(DueSimulationTest, FiresEachReminderOnce)
{
    const SimulationCase& c = GetParam();
    CTask task = MakeTask(c.start, c.period, c.mode, c.neverSkip);
    task.m_timeLastRemind = c.lastRemind;
    // Runs with the default step of one second, so that each alarm is met on its exact second and
    // the rule that a daily alarm is lost one second later does not interfere.
    const std::vector<CLocalTime> fired = Simulate(task, c.from, c.to);
    EXPECT_EQ(fired, c.fired) << Show(fired);
}

// The never-skip row starts with no alarm given, so its first second fires the occurrence of 15
// February before the March window opens; the row without it leaves that one out. Every ten
// minutes from 09:03 gives 09:13 and 09:23, so from 09:20 on the first is 09:23. The birthday row
// begins at 20:00 on 8 June and still fires that day at once, with midnight as its time, then at
// each following midnight.
INSTANTIATE_TEST_SUITE_P(
    Schedule, DueSimulationTest,
    ::testing::Values(
        // Started three seconds before the first daily announcement of the 15th.
        SimulationCase{"DailyAnnouncementsFromThreeSecondsBefore",
                       At(2007, 1, 15, 9),
                       Period(0, 1, 0, 0, 0, 0, 2),
                       kFixed,
                       false,
                       kNone,
                       At(2007, 3, 13, 8, 59, 57),
                       At(2007, 3, 15, 9, 10),
                       {At(2007, 3, 13, 9), At(2007, 3, 14, 9), At(2007, 3, 15, 9)}},
        SimulationCase{
            "DailyAnnouncementsNeverSkipGivesTheMissedOneFirst",
            At(2007, 1, 15, 9),
            Period(0, 1, 0, 0, 0, 0, 2),
            kFixed,
            true,
            kNone,
            At(2007, 3, 13, 8, 59, 57),
            At(2007, 3, 15, 9, 10),
            {At(2007, 2, 15, 9), At(2007, 3, 13, 9), At(2007, 3, 14, 9), At(2007, 3, 15, 9)}},
        SimulationCase{"OneTimeWithDaysBefore",
                       At(2007, 3, 10, 9),
                       Period(0, 0, 0, 0, 0, 0, 2),
                       kFixed,
                       false,
                       kNone,
                       At(2007, 3, 8, 8, 59, 58),
                       At(2007, 3, 11),
                       {At(2007, 3, 8, 9), At(2007, 3, 9, 9), At(2007, 3, 10, 9)}},
        SimulationCase{"EveryTenMinutes",
                       At(2007, 3, 5, 9, 3),
                       Period(0, 0, 0, 0, 10),
                       kFixed,
                       false,
                       kNone,
                       At(2007, 3, 5, 9, 20),
                       At(2007, 3, 5, 9, 55),
                       {At(2007, 3, 5, 9, 23), At(2007, 3, 5, 9, 33), At(2007, 3, 5, 9, 43),
                        At(2007, 3, 5, 9, 53)}},
        SimulationCase{"WholeDayBirthdayWindow",
                       At(2007, 6, 10),
                       Period(1, 0, 0, 0, 0, 0, 2),
                       kWholeDays,
                       false,
                       kNone,
                       At(2008, 6, 8, 20),
                       At(2008, 6, 11),
                       {At(2008, 6, 8), At(2008, 6, 9), At(2008, 6, 10)}}),
    CaseName());

TEST_F(ScheduleTest, CacheAnswersUntilTheSnapshotIsRebuilt)
{
    CTask task = MakeTask(At(2007, 3, 5, 10), {});
    CTaskSchedule schedule;
    schedule.BuildSchedule(task);
    CLocalTime result;
    ASSERT_TRUE(schedule.GetNextRemindTime(At(2007, 3, 5, 9), result));
    EXPECT_EQ(result, At(2007, 3, 5, 10));
    // A computed answer is stored together with the moment that was asked about; the two fields
    // show below whether a later call computed again or only read the cache.
    EXPECT_EQ(schedule.m_timeCached, At(2007, 3, 5, 10));
    EXPECT_EQ(schedule.m_timeLastQuery, At(2007, 3, 5, 9));

    // A change not handed over through BuildSchedule is not seen while the cache holds.
    schedule.m_timeStart = At(2007, 3, 5, 11);
    ASSERT_TRUE(schedule.GetNextRemindTime(At(2007, 3, 5, 9, 30), result));
    EXPECT_EQ(result, At(2007, 3, 5, 10));
    EXPECT_EQ(schedule.m_timeLastQuery, At(2007, 3, 5, 9)); // answered from the cache

    task.m_timeStart = At(2007, 3, 5, 11);
    schedule.BuildSchedule(task);
    ASSERT_TRUE(schedule.GetNextRemindTime(At(2007, 3, 5, 9, 30), result));
    EXPECT_EQ(result, At(2007, 3, 5, 11));
    // The last query time has moved to 09:30, which proves that this answer was worked out afresh
    // after the rebuild had cleared the cache.
    EXPECT_EQ(schedule.m_timeLastQuery, At(2007, 3, 5, 9, 30));
}

TEST_F(ScheduleTest, ClockGoingBackForgetsTheLastAlarm)
{
    CTask task = MakeTask(At(2007, 3, 5, 10), {}, kFixed, true);
    // The alarm counts as given, so the first query finds nothing although never-skip is on. The
    // second asks for 09:59, before both the previous query and the recorded alarm, and the alarm
    // has to ring again when its time comes round.
    task.m_timeLastRemind = At(2007, 3, 5, 10);
    CTaskSchedule schedule;
    schedule.BuildSchedule(task);
    CLocalTime result;
    EXPECT_FALSE(schedule.GetNextRemindTime(At(2007, 3, 5, 10, 0, 2), result)); // given
    ASSERT_TRUE(schedule.GetNextRemindTime(At(2007, 3, 5, 9, 59), result));     // set back
    EXPECT_EQ(result, At(2007, 3, 5, 10));
    EXPECT_TRUE(schedule.m_timeLastRemind.IsUnset());
}

TEST_F(ScheduleTest, LastAlarmInTheFutureIsForgotten)
{
    // Daily at 09:00; a last alarm dated tomorrow must not hide today's occurrence.
    CTask task = MakeTask(At(2007, 3, 1, 9), Period(0, 0, 1));
    task.m_timeLastRemind = At(2007, 3, 6, 9);
    CTaskSchedule schedule;
    schedule.BuildSchedule(task);
    CLocalTime result;
    ASSERT_TRUE(schedule.GetNextRemindTime(At(2007, 3, 5, 8), result));
    EXPECT_EQ(result, At(2007, 3, 5, 9));
    // The impossible entry is removed from the snapshot, not just passed over, so later queries
    // are not affected by it either.
    EXPECT_TRUE(schedule.m_timeLastRemind.IsUnset());
}

TEST_F(ScheduleTest, SkippedOccurrenceMovesToTheNextWindow)
{
    CTask task = MakeTask(At(2007, 1, 15, 9), Period(0, 1, 0, 0, 0, 0, 2));
    task.m_timeLastRemind = At(2007, 3, 13, 9);
    // The marker names the occurrence itself, not one of its daily announcements. Skipping 15
    // March therefore also drops the announcement of the 14th, and the next alarm is two days
    // before 15 April.
    task.m_timeSkip = At(2007, 3, 15, 9);
    EXPECT_EQ(Show(NextOf(task, At(2007, 3, 13, 10))), Show(At(2007, 4, 13, 9)));
    // Weekly with ten days before: the next window overlaps the skipped occurrence, so its
    // daily times start after the marker.
    task = MakeTask(At(2007, 3, 1, 9), Period(0, 0, 7, 0, 0, 0, 10));
    // Occurrences fall on 8, 15 and 22 March. The window for the 22nd opens on the 12th at 09:00,
    // already past and overlapping the skipped 15th, so the first announcement after the marker is
    // the 16th.
    task.m_timeSkip = At(2007, 3, 15, 9);
    EXPECT_EQ(Show(NextOf(task, At(2007, 3, 14, 10))), Show(At(2007, 3, 16, 9)));
}

TEST_F(ScheduleTest, DaysBeforeWindow)
{
    CTask task = MakeTask(At(2007, 1, 15, 9), Period(0, 1, 0, 0, 0, 0, 2));
    // Two days before 15 March 09:00 the window opens on the 13th at 09:00. Both ends belong to
    // it, and one second outside either end does not.
    EXPECT_TRUE(task.IsInDaysBefore(At(2007, 3, 13, 9)));
    EXPECT_FALSE(task.IsInDaysBefore(At(2007, 3, 13, 8, 59, 59)));
    EXPECT_TRUE(task.IsInDaysBefore(At(2007, 3, 15, 9)));
    EXPECT_FALSE(task.IsInDaysBefore(At(2007, 3, 15, 9, 0, 1)));
    task.m_period.nDaysBefore = 0;
    // Without days before there is no window, so even the moment of the occurrence itself is
    // outside.
    EXPECT_FALSE(task.IsInDaysBefore(At(2007, 3, 15, 9)));
    task = MakeTask(At(2007, 3, 15, 9), Period(0, 0, 0, 0, 0, 0, 2));
    EXPECT_FALSE(task.IsInDaysBefore(At(2007, 3, 14, 9))); // one time: never
    // A weekday series that ended in 2900 has no window after it.
    task = MakeTask(LastFriday(2900, 11, 9), WeekdayPeriod(0, 1, 5, 6, 3),
                    kFixed | kTimeModeNoFixedDate);
    // One day before the final occurrence lies within its three days. After that occurrence the
    // step is refused, and a moment in 2901 must give false and not fall back on the old window.
    EXPECT_TRUE(task.IsInDaysBefore(LastFriday(2900, 12, 9) - kSpanOneDay));
    EXPECT_FALSE(task.IsInDaysBefore(At(2901, 1, 20)));
}
} // namespace
