#pragma once

#include "alarm/alarm_playlist.h"
#include "core/calendar.h"
#include "core/task.h"

#include <cstdint>
#include <deque>
#include <map>

// What the alarm controller needs of the windows that show its alarms.
class IAlarmView
{
public:
    virtual ~IAlarmView() = default;
    // Loads the reminder's remind-window skin into the remind window and starts it. false when
    // there is nothing to show; the alarm then runs on without a window.
    virtual bool OpenRemindWindow(const CTask& task) = 0;
    // Stops and destroys the remind window, when there is one.
    virtual void CloseRemindWindow() = 0;
    virtual bool IsRemindWindowOpen() const = 0;
    virtual bool IsRemindWindowPaused() const = 0;
    // A modal dialog or a menu of the view is open.
    virtual bool IsBusy() const = 0;
    // The skin library's loaded skins may go.
    virtual void ReleaseSkins() = 0;
    // The shut-down countdown is wanted. It runs after the tick that asked for it, never
    // inside one, and the view reports its end through CountdownEnded.
    virtual void RequestCountdown() = 0;
    // What the tray tip shows may have changed.
    virtual void RemindersChanged() = 0;
};

// The alarm engine: the one-second due check, the queue of reminders found due, the alarm in
// progress (its seconds, pauses and music), the shut-down that may follow it and the
// shut-down-later time. It has no widgets: the clock window drives it and shows its alarms.
class CAlarmController : public IAlarmMusicOwner
{
public:
    // A tick that comes this much later than the last checks every second in between; a
    // longer gap (a suspend, the clock set forward) is left to the schedule's own rules.
    static constexpr std::int64_t kCatchUpSeconds = 300;

    CAlarmController(IAlarmView& view, IAlarmPlayer& player);
    ~CAlarmController() override;
    CAlarmController(const CAlarmController&) = delete;
    CAlarmController& operator=(const CAlarmController&) = delete;

    // One tick at the present moment. Every query of the tick sees that moment (or the
    // skipped second being caught up); a tick called from inside another does nothing.
    void Tick(const CLocalTime& now);
    bool ShowAlarm(int nID);
    void EndAlarm(bool bStopMusic);
    // The user ended the alarm (so no shut-down follows it).
    void SetEndedByUser() { m_bEndedByUser = true; }
    void ForgetPending(int nID);
    // Ends the reminder's alarm, forgets its turn and removes it from the task manager.
    bool RemoveReminder(int nID);
    // "Sto&p music": the music stops whatever the reminder says about its own.
    void StopMusic();
    // "Remind me again" nMinutes from now: a temporary copy of the reminder, or the copy
    // itself moved when it is one. false when the reminder is gone.
    bool Snooze(int nTaskID, int nMinutes);
    // The skip marker on the next occurrence, while the present moment lies inside its
    // days-before window; a failed store is reported.
    void SkipPeriod(int nReminderID);
    // The countdown the view ran for us has ended: another may be asked for.
    void CountdownEnded() { m_bCountdownRequested = false; }

    bool IsInTick() const { return m_bInTick; }
    bool IsAlarmShowing() const { return m_bAlarmShowing; }
    int GetAlarmSeconds() const { return m_nAlarmSeconds; }
    const CTask& GetCurrentTask() const { return m_taskCurrent; }
    const std::deque<int>& GetPendingList() const { return m_listPending; }
    const std::map<int, CLocalTime>& GetDueTimes() const { return m_mapDueTime; }
    bool IsPending(int nID) const;
    const CLocalTime& GetShutdownTime() const { return m_timeShutdown; }
    void SetShutdownTime(const CLocalTime& time) { m_timeShutdown = time; }
    const CLocalTime& GetNowOfLastTick() const { return m_timeNow; }
    CAlarmPlaylist& GetPlaylist() { return m_playlist; }
    const CAlarmPlaylist& GetPlaylist() const { return m_playlist; }

    // IAlarmMusicOwner
    bool IsRandomOrder() const override { return m_taskCurrent.m_bRandomOrder; }
    bool IsStopAfterMusic() const override { return m_taskCurrent.m_bStopAfterMusic; }
    bool HasMusic() const override;
    void EndAlarmAfterMusic() override;

private:
    void DueCheck(const CLocalTime& moment);
    void AlarmStep();
    bool IsHeldBack(int nID, const CLocalTime& due) const;

    IAlarmView& m_view;
    CAlarmPlaylist m_playlist;
    bool m_bInTick = false;
    std::deque<int> m_listPending;
    std::map<int, CLocalTime> m_mapDueTime;
    // Reminders that could not be loaded when due, with that due time: reported once, and not
    // queued again until they fall due at another time.
    std::map<int, CLocalTime> m_mapUnloadable;
    bool m_bAlarmShowing = false;
    CTask m_taskCurrent;
    bool m_bCurrentIsDefault = true;
    bool m_bForceMusicOff = false;
    int m_nAlarmSeconds = 0;
    bool m_bEndedByUser = false;
    bool m_bCountdownRequested = false;
    CLocalTime m_timeShutdown{kUnsetSeconds};
    CLocalTime m_timeNow;
    CLocalTime m_timeLastChecked{kUnsetSeconds};
};
