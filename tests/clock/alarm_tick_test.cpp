// The clock window's one-second tick: due reminders, the pending queue, the alarm's seconds,
// its music and the shut-down after it.
#include "alarm/shutdown_dialogs.h"
#include "clock_test_util.h"
#include "core/safe_file.h"
#include "platform/message_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

using namespace clocktest;

namespace
{
// Steps the clock window through chosen seconds by hand and checks which alarm shows, which
// reminders wait and what follows when an alarm ends. A test adds its reminders relative to kT,
// makes the window and then calls TickAt with offsets from kT. The window must exist before the
// first TickAt, which goes through m_pWnd. Time starts ten seconds before kT, so a reminder at kT
// is still ahead when it is added. Tests that loop over several cases renew the shared task
// manager and the window for each.
class AlarmTick : public ClockFixture
{
protected:
    // One tick at kT + offset, then what the event loop runs after it.
    void TickAt(long long offset)
    {
        // The time is set first because OnTick works with the current time. Posted events are sent
        // last, so work put off from the tick is done when this returns.
        m_now.Set(kT + offset);
        m_pWnd->OnTick();
        QCoreApplication::sendPostedEvents();
    }
    ScopedNow m_now{kT - 10};
};

// Only one alarm shows at a time. The first reminder takes the remind window, and the second stays
// in the pending list with its due time until a tick finds no alarm showing. Here that is three
// seconds after it fell due.
TEST_F(AlarmTick, TwoRemindersDueInTheSameSecondRaiseTwoAlarmsOneAfterTheOther)
{
    const int nFirst = AddReminder(kT, "First");
    const int nSecond = AddReminder(kT, "Second");
    CMainWindow& wnd = MakeWindow();

    TickAt(-1);
    EXPECT_FALSE(wnd.IsAlarmShowing());
    TickAt(0);
    ASSERT_TRUE(wnd.IsAlarmShowing());
    EXPECT_EQ(wnd.GetCurrentTask().m_nID, nFirst);
    EXPECT_TRUE(wnd.GetRemindWindow().IsWindow());
    EXPECT_TRUE(wnd.GetRemindWindow().isVisible());
    EXPECT_EQ(wnd.GetRemindWindow().GetMessageText(), QString("Message of First"));
    ASSERT_EQ(wnd.GetPendingList().size(), 1u);
    EXPECT_EQ(wnd.GetPendingList().front(), nSecond);
    EXPECT_EQ(wnd.GetDueTimes().at(nSecond), CLocalTime(kT));

    // The fired reminder was stored with its due time as its last remind time.
    ResetTaskManagerForTesting();
    CTask stored;
    ASSERT_TRUE(GetTaskManager().LoadTask(nFirst, stored));
    EXPECT_EQ(stored.m_timeLastRemind, CLocalTime(kT));

    // The second waits for as long as the first shows.
    TickAt(1);
    TickAt(2);
    EXPECT_EQ(wnd.GetCurrentTask().m_nID, nFirst);
    ASSERT_EQ(wnd.GetPendingList().size(), 1u);

    wnd.SetEndedByUser();
    wnd.EndAlarm(true);
    EXPECT_FALSE(wnd.GetRemindWindow().IsWindow());
    TickAt(3);
    ASSERT_TRUE(wnd.IsAlarmShowing());
    EXPECT_EQ(wnd.GetCurrentTask().m_nID, nSecond);
    EXPECT_TRUE(wnd.GetPendingList().empty());
    EXPECT_TRUE(wnd.GetDueTimes().empty());

    wnd.EndAlarm(true);
    TickAt(4);
    EXPECT_FALSE(wnd.IsAlarmShowing());
    EXPECT_EQ(wnd.GetCurrentTask().m_nID, 0);
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(AlarmTick, TheNextAlarmDoesNotInheritTheSkipMarkerOfTheOneBefore)
{
    // A record file without a skip marker keeps what the object held before reading, so the
    // reused current-alarm record must not carry the first reminder's marker into the second.
    CTask first;
    first.m_strDescription = "First";
    first.m_timeStart = CLocalTime(kT);
    // 30 * 86400 = 2,592,000 seconds, or 30 days after the start. A marker that far ahead does not
    // hold back the alarm at kT, and no other time here equals it.
    first.m_timeSkip = CLocalTime(kT + 30 * 86400);
    const int nFirst = AddReminder(first);
    const int nSecond = AddReminder(kT, "Second");
    CMainWindow& wnd = MakeWindow();

    TickAt(0);
    ASSERT_EQ(wnd.GetCurrentTask().m_nID, nFirst);
    EXPECT_EQ(wnd.GetCurrentTask().m_timeSkip, CLocalTime(kT + 30 * 86400));
    wnd.SetEndedByUser();
    wnd.EndAlarm(true);
    TickAt(1);
    ASSERT_EQ(wnd.GetCurrentTask().m_nID, nSecond);
    EXPECT_TRUE(wnd.GetCurrentTask().m_timeSkip.IsUnset());

    // Firing stores the record, so a marker carried over in memory would also reach the second
    // reminder's file. The reload looks there.
    ResetTaskManagerForTesting();
    CTask stored;
    ASSERT_TRUE(GetTaskManager().LoadTask(nSecond, stored));
    EXPECT_TRUE(stored.m_timeSkip.IsUnset());
}

// With a period of two seconds the reminder falls due again at +2, +4 and +6 while its alarm from
// kT still shows. Those occurrences are passed over; if they were queued, the same alarm would
// return as soon as it ended. The next one to fire is at +8.
TEST_F(AlarmTick, AReminderDueWhileItsOwnAlarmShowsIsNotQueuedAgain)
{
    CTask task;
    task.m_strDescription = "Every two seconds";
    task.m_timeStart = CLocalTime(kT);
    task.m_period.nSeconds = 2;
    task.m_arrMusic.clear();
    ASSERT_TRUE(GetTaskManager().AddPeriodTask(task));
    CMainWindow& wnd = MakeWindow();

    TickAt(0);
    ASSERT_TRUE(wnd.IsAlarmShowing());
    for (long long offset = 1; offset <= 6; ++offset)
    {
        TickAt(offset);
        EXPECT_TRUE(wnd.GetPendingList().empty()) << offset;
    }
    // Once its alarm is over, the next occurrence fires again.
    wnd.EndAlarm(true);
    TickAt(7);
    TickAt(8);
    EXPECT_TRUE(wnd.IsAlarmShowing());
    EXPECT_EQ(wnd.GetCurrentTask().m_nID, task.m_nID);
}

// Only ticks with the remind window not paused count towards the limit. With a limit of 3 the
// fourth such tick ends the alarm, at kT + 4. Two paused ticks before them move the end to kT + 6.
TEST_F(AlarmTick, TheSecondsLimitEndsTheAlarmAndPausedSecondsDoNotCount)
{
    for (const bool bPause : {false, true})
    {
        SCOPED_TRACE(bPause ? "paused for two ticks" : "never paused");
        ResetTaskManagerForTesting();
        CTask task;
        task.m_strDescription = "Limited";
        task.m_timeStart = CLocalTime(kT);
        task.m_nLastSeconds = 3;
        AddReminder(task);
        CMainWindow& wnd = MakeWindow();

        TickAt(0);
        ASSERT_TRUE(wnd.IsAlarmShowing());
        long long offset = 0;
        if (bPause)
        {
            wnd.GetRemindWindow().PauseForUser();
            ASSERT_TRUE(wnd.GetRemindWindow().IsPaused());
            TickAt(++offset);
            TickAt(++offset);
            EXPECT_EQ(wnd.GetAlarmSeconds(), 0);
            wnd.GetRemindWindow().Start();
        }
        int nTicksShowing = 0;
        while (wnd.IsAlarmShowing() && offset < 20)
        {
            TickAt(++offset);
            ++nTicksShowing;
        }
        // Seconds 1, 2, 3 are within the limit; the fourth ends it.
        EXPECT_EQ(nTicksShowing, 4);
        EXPECT_EQ(offset, bPause ? 6 : 4);
        EXPECT_FALSE(wnd.GetRemindWindow().IsWindow());
        EXPECT_EQ(m_shutdown.m_nPowerOffs, 0);
        // The window goes before the next pass resets the task manager, the same order as in the
        // fixture's destructor.
        m_pWnd.reset();
    }
}

// The countdown opens only when the seconds limit ended the alarm, and power-off is requested only
// when the countdown is accepted. The third case also answers Accepted, so a countdown opened
// there by mistake would show up as a power-off.
TEST_F(AlarmTick, ShutDownFollowsOnlyAnAlarmThatEndedByItself)
{
    struct Case
    {
        const char* what;
        bool bByUser;
        int nCountdownResult;
        int nPowerOffs;
    };
    const Case cases[] = {
        {"seconds limit, countdown ran out", false, QDialog::Accepted, 1},
        {"seconds limit, countdown cancelled", false, QDialog::Rejected, 0},
        {"ended from the remind window", true, QDialog::Accepted, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ResetTaskManagerForTesting();
        m_shutdown.m_nPowerOffs = 0;
        m_arrDialogTitles.clear();
        m_nDialogResult = c.nCountdownResult;
        CTask task;
        task.m_timeStart = CLocalTime(kT);
        task.m_nLastSeconds = 1;
        task.m_bShutdownAfter = true;
        AddReminder(task);
        CMainWindow& wnd = MakeWindow();
        bool bCountdown = false;
        bool bInTick = false;
        // Runs while the dialog counts as open, so it sees the alarm's tick state at that moment.
        // It refers to locals of this pass and is therefore cleared before they go out of scope.
        m_fnOnDialog = [&](QDialog& dialog)
        {
            bCountdown = dynamic_cast<CShutdownDlg*>(&dialog) != nullptr;
            bInTick = wnd.GetAlarm().IsInTick();
        };

        TickAt(0);
        ASSERT_TRUE(wnd.IsAlarmShowing());
        if (c.bByUser)
        {
            // The user's way: the mouse pauses the window, then "&Hide".
            wnd.GetRemindWindow().PauseForUser();
            wnd.GetRemindWindow().Hide();
            QCoreApplication::sendPostedEvents();
        }
        else
        {
            // With a limit of 1, second 1 is still within it and second 2 ends the alarm. The
            // countdown has been answered when that TickAt returns.
            TickAt(1);
            TickAt(2);
        }
        EXPECT_FALSE(wnd.IsAlarmShowing());
        EXPECT_EQ(bCountdown, !c.bByUser);
        EXPECT_FALSE(bInTick); // the clock goes on ticking under the countdown
        EXPECT_TRUE(m_bBusyInDialog || c.bByUser);
        EXPECT_FALSE(wnd.IsBusy());
        EXPECT_EQ(m_shutdown.m_nPowerOffs, c.nPowerOffs);
        m_fnOnDialog = nullptr;
        m_pWnd.reset();
    }
}

// The set time must be past, not just reached: nothing opens at kT, the countdown does at kT + 1.
// The set time is cleared along with it, so the tick at kT + 2 does not open it again.
TEST_F(AlarmTick, TheShutDownLaterTimeShowsTheCountdownOnceItHasPassed)
{
    CMainWindow& wnd = MakeWindow();
    m_nDialogResult = QDialog::Accepted;
    wnd.SetShutdownTime(CLocalTime(kT));
    TickAt(0);
    EXPECT_EQ(m_shutdown.m_nPowerOffs, 0);
    EXPECT_EQ(m_arrDialogTitles.size(), 0u);
    TickAt(1);
    ASSERT_EQ(m_arrDialogTitles.size(), 1u);
    EXPECT_EQ(m_arrDialogTitles[0], "Brevio");
    EXPECT_EQ(m_shutdown.m_nPowerOffs, 1);
    EXPECT_TRUE(wnd.GetShutdownTime().IsUnset());
    TickAt(2);
    EXPECT_EQ(m_arrDialogTitles.size(), 1u);
}

// The recording player never finishes a file by itself, so the test clears m_bPlaying to mark the
// end of one. A tick that finds the player idle while the music is on plays again, here the same
// single file.
TEST_F(AlarmTick, TheAlarmMusicPlaysOnUntilTheAlarmEndsWithMusicStopping)
{
    const std::string strSong = m_folder.path() + "song.wav";
    WriteFileBytes(strSong, "RIFF");
    AddReminder(kT, "With music", {strSong});
    CMainWindow& wnd = MakeWindow();
    ASSERT_NE(m_pPlayer, nullptr);

    TickAt(0);
    ASSERT_EQ(m_pPlayer->m_arrPlayed, std::vector<std::string>{strSong});
    ASSERT_TRUE(wnd.GetPlaylist()->IsMusicOn());
    // The file ended by itself: the next tick plays it again.
    m_pPlayer->m_bPlaying = false;
    TickAt(1);
    EXPECT_EQ(m_pPlayer->m_arrPlayed.size(), 2u);

    // Hidden with the music kept: it goes on after the alarm.
    wnd.GetRemindWindow().PauseForUser();
    wnd.GetRemindWindow().HideKeepMusic();
    EXPECT_FALSE(wnd.IsAlarmShowing());
    TickAt(2);
    EXPECT_TRUE(m_pPlayer->m_bPlaying);
    // "Sto&p music" then stops it on the next tick.
    wnd.OnCommand(CMainWindow::kCmdStopMusic);
    TickAt(3);
    EXPECT_FALSE(m_pPlayer->m_bPlaying);
}

// One cycle plays each file once: a at kT, b on tick 1, and nothing on ticks 2 to 5, although the
// player is idle each time. The shut-down flag is set so that a countdown opened when the music
// runs out would be noticed.
TEST_F(AlarmTick, MusicKeptAfterHidingStillStopsAfterOneCycle)
{
    const std::string strA = m_folder.path() + "a.wav";
    const std::string strB = m_folder.path() + "b.wav";
    WriteFileBytes(strA, "RIFF");
    WriteFileBytes(strB, "RIFF");
    CTask task;
    task.m_strDescription = "Stop after the music";
    task.m_timeStart = CLocalTime(kT);
    task.m_arrMusic = {strA, strB};
    task.m_bStopAfterMusic = true;
    task.m_bShutdownAfter = true;
    AddReminder(task);
    CMainWindow& wnd = MakeWindow();
    ASSERT_NE(m_pPlayer, nullptr);

    TickAt(0);
    ASSERT_TRUE(wnd.IsAlarmShowing());
    wnd.GetRemindWindow().PauseForUser();
    wnd.GetRemindWindow().HideKeepMusic();
    ASSERT_FALSE(wnd.IsAlarmShowing());
    for (int i = 1; i <= 5; ++i)
    {
        m_pPlayer->m_bPlaying = false; // each file ends by itself
        TickAt(i);
    }
    EXPECT_EQ(m_pPlayer->m_arrPlayed, (std::vector<std::string>{strA, strB}));
    EXPECT_FALSE(m_pPlayer->m_bPlaying);
    EXPECT_FALSE(wnd.GetPlaylist()->IsMusicOn());
    EXPECT_FALSE(wnd.IsAlarmShowing());
    EXPECT_TRUE(m_arrDialogTitles.empty()); // no shut-down countdown
}

TEST_F(AlarmTick, AlarmsShowWhileTheClockIsHidden)
{
    AddReminder(kT, "Hidden clock");
    CMainWindow& wnd = MakeWindow();
    wnd.HideClock();
    EXPECT_FALSE(wnd.isVisible());
    EXPECT_EQ(wnd.GetTrayIconNumber(), CMainWindow::kIconHidden);
    TickAt(0);
    EXPECT_TRUE(wnd.IsAlarmShowing());
    EXPECT_TRUE(wnd.GetRemindWindow().isVisible());
    EXPECT_EQ(wnd.GetTrayIconNumber(), CMainWindow::kIconHidden);
    wnd.ShowClock();
    EXPECT_TRUE(wnd.isVisible());
    EXPECT_EQ(wnd.GetTrayIconNumber(), CMainWindow::kIconShown);
}

// One wake-up a second: the clock face keeps no timer and shows each second in the window's.
TEST_F(AlarmTick, TheClockFaceRefreshesInTheWindowsTick)
{
    CMainWindow& wnd = MakeWindow();
    CClockFace& face = wnd.GetClockFace();
    EXPECT_TRUE(face.IsDrivenByOwner());
    EXPECT_FALSE(face.IsClockTimerRunning());
    // Sends the timer message instead of calling OnTick, so the way from the window's timer to the
    // face is covered too.
    const auto shownAt = [&](long long offset)
    {
        m_now.Set(kT + offset);
        wnd.SendMessage(kMsgTimer, CMainWindow::kTimerID);
        return face.GetShownTime();
    };
    EXPECT_EQ(shownAt(1), QTime(CLocalTime(kT + 1).GetHour(), CLocalTime(kT + 1).GetMinute(),
                                CLocalTime(kT + 1).GetSecond()));
    const QTime hidden = shownAt(2);
    wnd.HideClock();
    EXPECT_EQ(shownAt(3), hidden) << "a hidden clock is not refreshed";
    wnd.ShowClock();
    // ShowClock brings the face up to date without waiting for a tick. The time still stands at kT
    // + 3, which is 09:07:03.
    EXPECT_EQ(face.GetShownTime().second(), CLocalTime(kT + 3).GetSecond());
    EXPECT_FALSE(face.IsClockTimerRunning());
}

// Removing a waiting reminder takes it out of the pending list and leaves the showing alarm alone.
// Removing the reminder whose alarm shows ends that alarm. The last tick would raise the second
// one if its turn had survived.
TEST_F(AlarmTick, RemovingTheReminderOfTheAlarmEndsItAndForgetsItsPendingTurn)
{
    const int nFirst = AddReminder(kT, "First");
    const int nSecond = AddReminder(kT, "Second");
    CMainWindow& wnd = MakeWindow();
    TickAt(0);
    ASSERT_EQ(wnd.GetCurrentTask().m_nID, nFirst);
    wnd.RemoveReminder(nSecond, true);
    EXPECT_TRUE(wnd.GetPendingList().empty());
    EXPECT_TRUE(wnd.IsAlarmShowing());
    wnd.RemoveReminder(nFirst, true);
    EXPECT_FALSE(wnd.IsAlarmShowing());
    EXPECT_EQ(GetTaskManager().GetKind(nFirst), kKindNone);
    TickAt(1);
    EXPECT_FALSE(wnd.IsAlarmShowing());
}

// Five minutes are 300 seconds from the snooze at kT, so 299 is just short of that and 301 just
// past it. The copy carries the negated id of its original, which tells the two apart.
TEST_F(AlarmTick, SnoozingFromTheRemindWindowFiresTheCopyFiveMinutesLater)
{
    const int nID = AddReminder(kT, "Snoozed");
    CMainWindow& wnd = MakeWindow();
    TickAt(0);
    ASSERT_TRUE(wnd.IsAlarmShowing());
    wnd.GetRemindWindow().PauseForUser();
    wnd.GetRemindWindow().Snooze(CClockAnimationWindow::kCmdSnooze5);
    EXPECT_FALSE(wnd.IsAlarmShowing());
    TickAt(1);
    TickAt(299);
    EXPECT_FALSE(wnd.IsAlarmShowing());
    TickAt(301);
    ASSERT_TRUE(wnd.IsAlarmShowing());
    EXPECT_EQ(wnd.GetCurrentTask().m_nID, -nID);
}
} // namespace

// A full disk during an alarm: the message box waits in the event loop instead of inside the
// tick, and the clock goes on giving the reminders that fall due while it is open.
TEST_F(AlarmTick, AnOpenMessageBoxHoldsNeitherTheClockNorTheNextAlarms)
{
    // This test needs real message boxes, so the fixture's recorder is replaced until the previous
    // sink is put back below.
    const MessageSink previous = InstallMessageBoxSink();
    CTask first;
    first.m_timeStart = CLocalTime(kT);
    first.m_nLastSeconds = 1;
    const int nFirst = AddReminder(first);
    const int nSecond = AddReminder(kT + 4, "Second");
    CMainWindow& wnd = MakeWindow();
    {
        // The fault lasts for the whole first TickAt, posted events included, and ends with the
        // block, so later ticks can write again.
        ScopedWriteFault full(0);
        TickAt(0);
    }
    ASSERT_EQ(wnd.GetCurrentTask().m_nID, nFirst);
    const auto openBoxes = []
    {
        int n = 0;
        for (QWidget* pWidget : QApplication::topLevelWidgets())
            n += qobject_cast<QMessageBox*>(pWidget) != nullptr && pWidget->isVisible();
        return n;
    };
    // The record's, the alarm's own and the skin list's: each once.
    const int nBoxes = openBoxes();
    ASSERT_EQ(nBoxes, 3);
    std::vector<int> shown;
    // The first alarm's limit of 1 ends it at t = 2, and the second reminder falls due at t = 4,
    // all with the boxes open. An id is noted only when it differs from the last one, so each
    // alarm appears once, in order.
    for (long long t = 1; t <= 10; ++t)
    {
        TickAt(t);
        if (wnd.IsAlarmShowing() && (shown.empty() || shown.back() != wnd.GetCurrentTask().m_nID))
            shown.push_back(wnd.GetCurrentTask().m_nID);
        if (t == 6)
            wnd.EndAlarm(true);
    }
    EXPECT_EQ(shown, (std::vector<int>{nFirst, nSecond}));
    EXPECT_EQ(wnd.GetNowOfLastTick(), CLocalTime(kT + 10));
    EXPECT_EQ(openBoxes(), nBoxes);
    SetMessageSink(previous);
    // The boxes are top-level windows outside the fixture's hands and would otherwise stay open
    // into later tests.
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (auto* pBox = qobject_cast<QMessageBox*>(pWidget))
            pBox->close();
}
