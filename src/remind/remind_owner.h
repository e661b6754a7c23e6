#pragma once

#include <string>

// What the remind window needs of the clock window that owns it.
class IRemindOwner
{
public:
    virtual ~IRemindOwner() = default;
    // The user ended the alarm from the remind window (so no shut-down follows it).
    virtual void SetEndedByUser() = 0;
    // Ends the alarm in progress; the owner stops and destroys the remind window.
    virtual void EndAlarm(bool bStopMusic) = 0;
    // Opens the reminder editor for the id.
    virtual void OpenEditor(int nID) = 0;
    // "Remind me again" nMinutes later for the alarm's reminder (its own id, a snoozed copy's
    // included); false when that reminder is gone.
    virtual bool Snooze(int nTaskID, int nMinutes) = 0;
    // "Don't remind me again in this &period" for the reminder.
    virtual void SkipPeriod(int nReminderID) = 0;
    // The text of the hot key of an action ("Hide animation", "Pause(Play) animation"); empty
    // when the action has none.
    virtual std::string GetHotKeyText(const std::string& strAction) = 0;
};

// The skin editor that shows a remind window in edit mode.
class IRemindSkinEditor
{
public:
    virtual ~IRemindSkinEditor() = default;
    virtual void EnableSaveButton() = 0;
};
