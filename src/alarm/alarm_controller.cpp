#include "alarm/alarm_controller.h"

#include "core/clock_source.h"
#include "core/message_service.h"
#include "core/task_manager.h"

#include <algorithm>

CAlarmController::CAlarmController(IAlarmView& view, IAlarmPlayer& player)
    : m_view(view), m_playlist(player, *this), m_timeNow(GetNow())
{
}

CAlarmController::~CAlarmController() = default;

bool CAlarmController::IsPending(int nID) const
{
    return std::find(m_listPending.begin(), m_listPending.end(), nID) != m_listPending.end();
}

bool CAlarmController::IsHeldBack(int nID, const CLocalTime& due) const
{
    const auto it = m_mapUnloadable.find(nID);
    return it != m_mapUnloadable.end() && it->second == due;
}

void CAlarmController::Tick(const CLocalTime& now)
{
    // A message box or dialog opened below runs its own event loop, and the timer goes on
    // firing in it: that tick must not look at the queue this one is working on.
    if (m_bInTick)
        return;
    m_bInTick = true;

    // A late tick (a slow store, a busy machine) checks the seconds it skipped, in order, so
    // that an occurrence of such a second still fires. Each check sees its own second.
    std::int64_t nFirst = now.GetSeconds();
    if (!m_timeLastChecked.IsUnset() && now > m_timeLastChecked &&
        now.GetSeconds() - m_timeLastChecked.GetSeconds() <= kCatchUpSeconds)
        nFirst = m_timeLastChecked.GetSeconds() + 1;
    for (std::int64_t nSecond = nFirst; nSecond < now.GetSeconds(); ++nSecond)
    {
        CPinnedNow pinned(nSecond);
        DueCheck(CLocalTime(nSecond));
    }
    m_timeLastChecked = now;

    CPinnedNow pinned(now.GetSeconds());
    m_timeNow = now;
    if (!m_bCountdownRequested && !m_view.IsBusy() && !m_timeShutdown.IsUnset() &&
        m_timeNow > m_timeShutdown)
    {
        // The countdown runs after this tick; the clock and the due check go on under it.
        m_timeShutdown = UnsetTime();
        m_bCountdownRequested = true;
        m_view.RequestCountdown();
    }
    DueCheck(now);
    AlarmStep();
    m_playlist.Tick();
    m_bInTick = false;
}

void CAlarmController::DueCheck(const CLocalTime& moment)
{
    for (const DueReminder& due : GetTaskManager().CheckDue(
             moment, [this](int nID) { return IsPending(nID); }, m_taskCurrent.m_nID,
             m_view.IsBusy()))
    {
        if (IsHeldBack(due.nID, due.timeDue))
            continue;
        m_mapUnloadable.erase(due.nID);
        m_listPending.push_back(due.nID);
        m_mapDueTime[due.nID] = due.timeDue;
    }
}

void CAlarmController::AlarmStep()
{
    if (!m_bAlarmShowing)
    {
        m_nAlarmSeconds = 0;
        if (m_view.IsRemindWindowOpen())
            m_view.CloseRemindWindow();
        // One alarm a tick: a reminder that cannot be loaded gives its turn to the next.
        while (!m_listPending.empty())
        {
            const int nID = m_listPending.front();
            const bool bShown = ShowAlarm(nID);
            ForgetPending(nID);
            if (bShown)
                return;
        }
        if (!m_bCurrentIsDefault)
        {
            m_taskCurrent.Reset();
            m_bCurrentIsDefault = true;
        }
        return;
    }
    const bool bPaused = m_view.IsRemindWindowPaused();
    if (!bPaused)
        ++m_nAlarmSeconds;
    if (m_taskCurrent.m_nLastSeconds > 0 && m_nAlarmSeconds > m_taskCurrent.m_nLastSeconds &&
        !bPaused)
        EndAlarm(true);
}

bool CAlarmController::ShowAlarm(int nID)
{
    m_bCurrentIsDefault = false;
    const auto due = m_mapDueTime.find(nID);
    // Into a fresh record: a file without a skip marker keeps whatever the object held, and
    // the last alarm's marker would be stored into this reminder.
    CTask loaded;
    if (!GetTaskManager().LoadTask(nID, loaded))
    {
        // Reported once (by the load) for this due time; a damaged record is set aside, a
        // missing one comes back when it is due again.
        if (!GetTaskManager().DropUnreadable(nID) && due != m_mapDueTime.end())
            m_mapUnloadable[nID] = due->second;
        m_taskCurrent.Reset();
        m_bCurrentIsDefault = true;
        return false;
    }
    m_taskCurrent = loaded;
    if (due != m_mapDueTime.end())
        m_taskCurrent.m_timeLastRemind = due->second;

    m_bAlarmShowing = true;
    m_bEndedByUser = false;
    m_nAlarmSeconds = 0;
    // Without a remind-window skin there is nothing to show; the music and the seconds limit
    // still run, and the menu's "H&ide animation" ends the alarm.
    m_view.OpenRemindWindow(m_taskCurrent);

    if (!GetTaskManager().StoreTask(m_taskCurrent))
        ShowMessage("Write file failed!Please check if your disk is full!");

    m_bForceMusicOff = false;
    m_playlist.Start(m_taskCurrent.m_arrMusic);
    if (!m_view.IsBusy())
        m_view.ReleaseSkins();
    m_view.RemindersChanged();
    return true;
}

void CAlarmController::EndAlarm(bool bStopMusic)
{
    if (m_view.IsRemindWindowOpen())
        m_view.CloseRemindWindow();
    if (bStopMusic)
        m_playlist.EndAlarm();
    const bool bWasShowing = m_bAlarmShowing;
    m_bAlarmShowing = false;
    if (bWasShowing && m_taskCurrent.m_bShutdownAfter && !m_bEndedByUser && !m_bCountdownRequested)
    {
        m_bCountdownRequested = true;
        m_view.RequestCountdown();
    }
}

void CAlarmController::EndAlarmAfterMusic()
{
    // The music may belong to an alarm hidden with its music kept, which has ended already
    // (its shut-down question settled then), while another without music of its own shows.
    if (m_bAlarmShowing && !m_taskCurrent.m_arrMusic.empty())
        EndAlarm(true);
}

bool CAlarmController::HasMusic() const
{
    return m_bForceMusicOff || !m_taskCurrent.m_arrMusic.empty();
}

void CAlarmController::ForgetPending(int nID)
{
    const auto it = std::find(m_listPending.begin(), m_listPending.end(), nID);
    if (it == m_listPending.end())
        return;
    m_listPending.erase(it);
    m_mapDueTime.erase(nID);
}

bool CAlarmController::RemoveReminder(int nID)
{
    if (m_bAlarmShowing && m_taskCurrent.m_nID == nID)
        EndAlarm(true);
    ForgetPending(nID);
    m_mapUnloadable.erase(nID);
    const bool bRemoved = GetTaskManager().RemoveTask(nID);
    m_view.RemindersChanged();
    return bRemoved;
}

void CAlarmController::StopMusic()
{
    m_bForceMusicOff = true;
    m_playlist.EndAlarm();
    m_bForceMusicOff = false;
}

bool CAlarmController::Snooze(int nTaskID, int nMinutes)
{
    CTask task;
    if (!GetTaskManager().LoadTask(nTaskID, task))
        return false;
    task.m_timeStart = GetNow() + CDateSpan(0, 0, nMinutes, 0);
    task.m_nTimeMode = kTimeModeFixedTime;
    task.m_period = CRemindPeriod{};
    task.m_bActive = true;
    GetTaskManager().AddTemporaryTask(task);
    m_view.RemindersChanged();
    return true;
}

void CAlarmController::SkipPeriod(int nReminderID)
{
    CTask task;
    if (!GetTaskManager().LoadTask(nReminderID, task))
        return;
    const CLocalTime now = GetNow();
    // The remind window offers the command by the same test, so that it never does nothing;
    // the window's first second (now = occurrence - days) belongs to it, as for the editor.
    if (!task.IsInDaysBefore(now))
        return;
    CRemindPeriod period = task.m_period;
    period.nMode = task.m_nTimeMode;
    CLocalTime occurrence = task.m_timeStart;
    if (!AlignToPeriod(occurrence, period, now, true))
        return;
    task.m_timeSkip = occurrence;
    if (!GetTaskManager().StoreTask(task))
        ShowMessage("Store remind failed!Is your hard disk full?");
    m_view.RemindersChanged();
}
