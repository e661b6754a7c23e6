// The alarm controller driven second by second with a fake clock and a fake view: no reminder
// silently missed, none given twice, nothing that stops the due check.
#include "alarm/alarm_controller.h"
#include "core/config_file.h"
#include "core/safe_file.h"
#include "core/task_file.h"
#include "core/task_manager.h"
#include "core/utilities.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
class CSilentPlayer : public IAlarmPlayer
{
public:
    bool Play(const std::string&) override { return m_bPlaying = true; }
    bool IsPlaying() override { return m_bPlaying; }
    void Stop() override { m_bPlaying = false; }
    bool m_bPlaying = false;
};

// Records which reminders were shown; the remind window is "open" until the alarm ends.
class CFakeView : public IAlarmView
{
public:
    bool OpenRemindWindow(const CTask& task) override
    {
        m_arrShown.push_back(task.m_nID);
        m_bOpen = true;
        if (m_fnOnOpen)
            m_fnOnOpen();
        return true;
    }
    void CloseRemindWindow() override { m_bOpen = false; }
    bool IsRemindWindowOpen() const override { return m_bOpen; }
    bool IsRemindWindowPaused() const override { return false; }
    bool IsBusy() const override { return m_bBusy; }
    void ReleaseSkins() override {}
    void RequestCountdown() override { ++m_nCountdowns; }
    void RemindersChanged() override
    {
        if (m_fnOnChange)
            m_fnOnChange();
    }

    std::vector<int> m_arrShown;
    bool m_bOpen = false;
    bool m_bBusy = false;
    int m_nCountdowns = 0;
    std::function<void()> m_fnOnOpen;
    std::function<void()> m_fnOnChange;
};

// 2030-03-05 09:07:00 (UTC, the tests' time zone).
constexpr long long kT = 1898932020;
constexpr long long kDay = 86400;

class AlarmController : public testing::Test
{
protected:
    AlarmController()
    {
        WriteFileBytes(m_folder.path() + "config.cfg", "");
        ResetConfigForTesting();
        ResetTaskManagerForTesting();
        // The controller's empty record looked the settings up before they were written.
        m_messages.clear();
    }
    ~AlarmController() override
    {
        ResetTaskManagerForTesting();
        ResetConfigForTesting();
    }

    // One tick at kT + offset, the clock reading exactly that.
    void TickAt(long long offset)
    {
        m_now.Set(kT + offset);
        m_alarm.Tick(CLocalTime(kT + offset));
    }
    // Ticks every second from first to last, ending each alarm in the second after it showed.
    void RunSeconds(long long first, long long last)
    {
        for (long long t = first; t <= last; ++t)
        {
            if (m_alarm.IsAlarmShowing())
                m_alarm.EndAlarm(true);
            TickAt(t);
        }
    }

    static CTask Reminder(long long start, int days = 0, bool neverSkip = false)
    {
        CTask task;
        task.m_strDescription = "Tea";
        task.m_timeStart = CLocalTime(start);
        task.m_period.nDays = days;
        task.m_bNeverSkip = neverSkip;
        return task;
    }
    int AddOnce(CTask task)
    {
        EXPECT_TRUE(GetTaskManager().AddOneTimeTask(task));
        return task.m_nID;
    }
    int AddPeriod(CTask task)
    {
        EXPECT_TRUE(GetTaskManager().AddPeriodTask(task));
        return task.m_nID;
    }
    long long Count(int nID) const
    {
        return std::count(m_view.m_arrShown.begin(), m_view.m_arrShown.end(), nID);
    }

    ScopedProgramFolder m_folder;
    MessageRecorder m_messages;
    ScopedNow m_now{kT - 60};
    CSilentPlayer m_player;
    CFakeView m_view;
    CAlarmController m_alarm{m_view, m_player};
};
} // namespace

// A nested event loop (a message box, a dialog) inside the tick lets the timer fire again:
// that tick must not show the reminder a second time or touch the queue.
TEST_F(AlarmController, ATickInsideATickDoesNothing)
{
    const int nID = AddOnce(Reminder(kT, 0, true));
    const int nOther = AddOnce(Reminder(kT + 1));
    int nNested = 0;
    m_view.m_fnOnOpen = [&]
    {
        ++nNested;
        EXPECT_TRUE(m_alarm.IsInTick());
        for (long long t = 1; t <= 3; ++t)
            m_alarm.Tick(CLocalTime(kT + t));
        EXPECT_FALSE(m_alarm.IsPending(nOther));
        EXPECT_EQ(m_alarm.GetAlarmSeconds(), 0);
    };
    TickAt(0);
    EXPECT_EQ(nNested, 1);
    EXPECT_EQ(Count(nID), 1);
    EXPECT_EQ(Count(nOther), 0);
    EXPECT_FALSE(m_alarm.IsInTick());
    m_view.m_fnOnOpen = nullptr;
    RunSeconds(1, 10);
    EXPECT_EQ(Count(nID), 1);
    EXPECT_EQ(Count(nOther), 1);
}

// "Never skip" reminders whose files went away or were damaged while due: one message each, no
// alarm, and the other reminders go on.
TEST_F(AlarmController, AReminderThatCannotBeLoadedIsReportedOnceAndNotQueuedAgain)
{
    const int nGone = AddOnce(Reminder(kT, 0, true));
    const int nDamaged = AddOnce(Reminder(kT, 0, true));
    const int nNext = AddOnce(Reminder(kT + 5));
    ASSERT_EQ(std::remove(GetTaskRecordPath(nGone).c_str()), 0);
    WriteFileBytes(GetTaskRecordPath(nDamaged), "broken");
    m_messages.clear();
    RunSeconds(0, 20);
    EXPECT_EQ(Count(nGone), 0);
    EXPECT_EQ(Count(nDamaged), 0);
    EXPECT_EQ(Count(nNext), 1);
    EXPECT_EQ(m_messages.texts().size(), 2u);
    EXPECT_FALSE(m_alarm.IsPending(nGone));
    // The damaged one is set aside as a start-up would; the missing one is still listed.
    EXPECT_EQ(GetTaskManager().GetKind(nDamaged), kKindNone);
    EXPECT_EQ(GetTaskManager().GetKind(nGone), kKindOneTime);
}

// Storing the fired reminder while the wall clock has moved into the next second must not
// make the rest of the tick (the tray tip) look like the clock went back.
TEST_F(AlarmController, EveryQueryOfATickSeesTheTicksMoment)
{
    const int nID = AddPeriod(Reminder(kT, 1, true));
    m_view.m_fnOnOpen = [&] { m_now.Set(kT + 1); };
    m_view.m_fnOnChange = [&]
    {
        EXPECT_EQ(GetNow(), m_alarm.GetNowOfLastTick());
        CLocalTime next;
        CTaskSchedule* pSchedule = GetTaskManager().GetSchedule(nID);
        ASSERT_NE(pSchedule, nullptr);
        pSchedule->GetNextRemindTime(m_alarm.GetNowOfLastTick(), next);
    };
    RunSeconds(0, 4);
    EXPECT_EQ(Count(nID), 1);
}

// A tick that comes 1.3 s late skips a second; the daily reminder of that second still fires,
// once, and a gap longer than the catch-up window is left to the schedule.
TEST_F(AlarmController, ALateTickChecksTheSecondsItSkipped)
{
    const int nDaily = AddPeriod(Reminder(kT, 1));
    const int nLater = AddPeriod(Reminder(kT + 600, 1));
    TickAt(-1);
    TickAt(1);
    EXPECT_EQ(Count(nDaily), 1);
    m_alarm.EndAlarm(true);
    TickAt(2);
    EXPECT_EQ(Count(nDaily), 1);
    // Ten minutes and more with no tick: the schedule's own rule (missed without "Never skip").
    TickAt(600 + CAlarmController::kCatchUpSeconds + 1);
    EXPECT_EQ(Count(nLater), 0);
}

// A countdown waiting (its dialog open) for ten seconds does not hold two reminders that fall
// due meanwhile; each is shown in turn.
TEST_F(AlarmController, TheCountdownDoesNotHoldTheDueCheck)
{
    const int nFirst = AddOnce(Reminder(kT + 3));
    const int nSecond = AddOnce(Reminder(kT + 3));
    m_alarm.SetShutdownTime(CLocalTime(kT - 1));
    RunSeconds(0, 10);
    EXPECT_EQ(m_view.m_nCountdowns, 1);
    EXPECT_TRUE(m_alarm.GetShutdownTime().IsUnset());
    EXPECT_EQ(Count(nFirst), 1);
    EXPECT_EQ(Count(nSecond), 1);
    // A second request waits until the first countdown has ended.
    CTask task = Reminder(kT + 12);
    task.m_bShutdownAfter = true;
    task.m_nLastSeconds = 1;
    AddOnce(task);
    for (long long t = 11; t <= 16; ++t)
        TickAt(t);
    EXPECT_EQ(m_view.m_nCountdowns, 1);
    m_alarm.CountdownEnded();
    m_alarm.SetShutdownTime(CLocalTime(kT + 16));
    TickAt(17);
    EXPECT_EQ(m_view.m_nCountdowns, 2);
}

// The clock set back over an occurrence already given does not give it again; what lies
// ahead still fires.
TEST_F(AlarmController, TheClockSetBackDoesNotRepeatWhatWasGiven)
{
    struct Case
    {
        const char* what;
        bool bNeverSkip;
        long long nBack;
    };
    const Case cases[] = {
        {"30 seconds back over a daily reminder", false, 30},
        {"a day back over a \"Never skip\" daily reminder", true, kDay},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ResetTaskManagerForTesting();
        m_view.m_arrShown.clear();
        CAlarmController alarm(m_view, m_player);
        CTask task = Reminder(kT - 3 * kDay + 8, 1, c.bNeverSkip);
        task.m_timeLastRemind = CLocalTime(kT - kDay + 8); // yesterday's was given
        const int nID = AddPeriod(task);
        const auto run = [&](long long first, long long last)
        {
            for (long long t = first; t <= last; ++t)
            {
                if (alarm.IsAlarmShowing())
                    alarm.EndAlarm(true);
                m_now.Set(kT + t);
                alarm.Tick(CLocalTime(kT + t));
            }
        };
        run(0, 12);
        ASSERT_EQ(Count(nID), 1);
        run(12 - c.nBack, 12 - c.nBack + 30);
        EXPECT_EQ(Count(nID), 1);
        // Tomorrow's occurrence.
        run(kDay + 5, kDay + 10);
        EXPECT_EQ(Count(nID), 2);
    }
}

// "Remind me again": a temporary copy under the negated id, moved again when snoozed again.
TEST_F(AlarmController, SnoozingMakesOrMovesTheTemporaryCopy)
{
    CTask model = Reminder(kT, 1);
    model.m_strMessage = "Call back";
    const int nID = AddPeriod(model);
    ASSERT_TRUE(m_alarm.Snooze(nID, 5));
    CTask copy;
    ASSERT_TRUE(GetTaskManager().LoadTask(-nID, copy));
    EXPECT_EQ(copy.m_timeStart, CLocalTime(kT - 60 + 5 * 60));
    EXPECT_EQ(copy.m_nTimeMode, kTimeModeFixedTime);
    EXPECT_EQ(copy.m_period, CRemindPeriod{});
    EXPECT_TRUE(copy.m_bActive);
    EXPECT_EQ(copy.m_strMessage, "Call back");

    m_now.Set(kT + 300);
    ASSERT_TRUE(m_alarm.Snooze(-nID, 60));
    ASSERT_TRUE(GetTaskManager().LoadTask(-nID, copy));
    EXPECT_EQ(copy.m_timeStart, CLocalTime(kT + 300 + 3600));
    EXPECT_EQ(GetTaskManager().GetTemporaryList(), std::vector<int>{-nID});
    EXPECT_FALSE(m_alarm.Snooze(42, 10));
    EXPECT_EQ(GetTaskManager().GetTemporaryList().size(), 1u);
}

// The marker goes on the next occurrence only inside its days-before window.
// An alarm hidden with its music kept has ended; when that music finishes its cycle it just
// stops, and an alarm without music of its own showing meanwhile goes on.
TEST_F(AlarmController, MusicThatOutlivesItsAlarmStopsAfterOneCycleAndEndsNoOtherAlarm)
{
    CTask withMusic = Reminder(kT);
    withMusic.m_arrMusic = {"/music/a.wav"};
    withMusic.m_bStopAfterMusic = true;
    withMusic.m_bShutdownAfter = true;
    AddOnce(withMusic);
    const int nQuiet = AddOnce(Reminder(kT + 2));

    TickAt(0);
    ASSERT_TRUE(m_alarm.IsAlarmShowing());
    m_alarm.SetEndedByUser();
    m_alarm.EndAlarm(false);
    TickAt(1);
    TickAt(2);
    ASSERT_TRUE(m_alarm.IsAlarmShowing());
    ASSERT_EQ(m_alarm.GetCurrentTask().m_nID, nQuiet);
    ASSERT_TRUE(m_alarm.GetPlaylist().IsMusicOn());

    // The new alarm began a fresh cycle of the music going on; the file ends each tick.
    for (long long t = 3; t <= 6; ++t)
    {
        m_player.m_bPlaying = false;
        TickAt(t);
    }
    EXPECT_FALSE(m_alarm.GetPlaylist().IsMusicOn());
    EXPECT_FALSE(m_player.m_bPlaying);
    EXPECT_TRUE(m_alarm.IsAlarmShowing());
    EXPECT_EQ(m_alarm.GetCurrentTask().m_nID, nQuiet);
    EXPECT_EQ(m_view.m_nCountdowns, 0);
}

TEST_F(AlarmController, SkippingThePeriodMarksTheNextOccurrenceInsideItsWindow)
{
    const CLocalTime birthday(8, 9, 2026, 3, 0, 0);
    CTask task;
    task.m_timeStart = CLocalTime(8, 9, 2020, 3, 0, 0);
    task.m_period.nYears = 1;
    task.m_period.nDaysBefore = 3;
    const int nID = AddPeriod(task);
    const long long nWindowStart = CLocalTime(5, 9, 2026, 3, 0, 0).GetSeconds();
    const std::pair<CLocalTime, CLocalTime> cases[] = {
        {CLocalTime(1, 12, 2026, 3, 0, 0), CLocalTime(kUnsetSeconds)}, // a week before
        {CLocalTime(nWindowStart - 1), CLocalTime(kUnsetSeconds)},
        {CLocalTime(nWindowStart), birthday}, // the window's first second
        {CLocalTime(6, 12, 2026, 3, 0, 0), birthday},
    };
    for (const auto& [moment, marker] : cases)
    {
        SCOPED_TRACE(moment.GetSeconds());
        CTask stored;
        ASSERT_TRUE(GetTaskManager().LoadTask(nID, stored));
        stored.m_timeSkip = CLocalTime(kUnsetSeconds);
        ASSERT_TRUE(GetTaskManager().StoreTask(stored));
        m_now.Set(moment.GetSeconds());
        m_alarm.SkipPeriod(nID);
        ASSERT_TRUE(GetTaskManager().LoadTask(nID, stored));
        EXPECT_EQ(stored.m_timeSkip, marker);
        // The remind window offers the command exactly when it acts.
        EXPECT_EQ(stored.IsInDaysBefore(moment), !marker.IsUnset());
    }
    EXPECT_TRUE(m_messages.texts().empty());
    // The disk full: the user hears of it.
    ResetTaskManagerForTesting();
    {
        ScopedWriteFault full(0);
        m_alarm.SkipPeriod(nID);
    }
    EXPECT_EQ(m_messages.texts().back(), "Store remind failed!Is your hard disk full?");
}
