#pragma once

#include "hotkeys/hotkey_backend.h"
#include "hotkeys/virtual_keys.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The actions that can have a global hot key; the id is the position in the table, from 1.
enum EHotkeyAction : int
{
    HOTKEY_HIDE_SHOW = 1,    // the clock window's hide/show command
    HOTKEY_REMIND_LATER,     // command 1036
    HOTKEY_ONE_TIME_REMIND,  // command 1037
    HOTKEY_PERIOD_REMIND,    // command 1038
    HOTKEY_HOLIDAY_REMIND,   // command 1039
    HOTKEY_TEMPORARY_REMIND, // command 1040
    HOTKEY_SHUTDOWN,         // command 1041
    HOTKEY_PAUSE_ANIMATION,  // command 2526
    HOTKEY_HIDE_ANIMATION,   // command 2527
    HOTKEY_REMIND_SETTING,   // the reminder list
    HOTKEY_ACTION_COUNT = HOTKEY_REMIND_SETTING
};

// The clock window's command an action runs (1029 hide/show, 1036..1041 the new-reminder and
// shut-down entries, 2526 pause/play, 2527 hide animation, 1059 the reminder list); 0 for an
// unknown action.
int GetHotkeyCommand(int nAction);

// What a registered hot key posts to the window it was registered for when it is pressed:
// the registration id, to be turned into an action with FindAction.
class CHotkeyEvent : public QEvent
{
public:
    explicit CHotkeyEvent(int nHotkeyID) : QEvent(EventType()), m_nHotkeyID(nHotkeyID) {}
    static QEvent::Type EventType();
    int GetHotkeyID() const { return m_nHotkeyID; }

private:
    int m_nHotkeyID;
};

// The table of the ten actions with their names (also their settings keys) and hot keys, and
// their registration with the system for one window.
class CHotkeyManager
{
public:
    // Starts empty; GetHotkeyManager loads the keys when it creates the single table.
    explicit CHotkeyManager(std::unique_ptr<IHotkeyBackend> pBackend);
    ~CHotkeyManager();
    CHotkeyManager(const CHotkeyManager&) = delete;
    CHotkeyManager& operator=(const CHotkeyManager&) = delete;

    // The action ids in table order.
    const std::vector<int>& GetActionIDs() const { return m_arrActionIDs; }
    // Empty for an unknown id.
    std::string GetActionName(int nAction) const;
    // 0 when the action has no key or the id is unknown.
    std::uint32_t GetHotkey(int nAction) const;
    // Sets the value in the table only (neither registered nor saved); false for an unknown id.
    bool SetHotkey(int nAction, std::uint32_t value);
    // The action whose current registration has this id, 0 when none has.
    int FindAction(int nHotkeyID) const;

    // Registers the key for the window, value 0 meaning the action's stored value. On success
    // a previous registration of the action is released; on failure it stays in force and,
    // with bShowErrors, "Register hot key: <key> failed! <reason>" is shown.
    bool Register(QObject* pWnd, int nAction, std::uint32_t value, bool bShowErrors);
    // False when the action was not registered or the system refused to release it.
    bool Unregister(int nAction);
    // Every action with a stored key, silently; keys the system refuses stay unregistered.
    void RegisterAll(QObject* pWnd);
    // Every registration goes, and registration ids start afresh.
    void UnregisterAll();
    bool IsRegistered(int nAction) const { return GetRegistrationID(nAction) != 0; }
    // 0 when not registered.
    int GetRegistrationID(int nAction) const;

    // Reads every action's key from the settings (keys named after the actions).
    void Load();
    // Writes the keys into the settings, removing those of actions without a key, and saves
    // the settings file; true when the file was written.
    bool Save();

    // "Ctrl + Shift + Alt + <key name>" with the modifiers present; empty for 0.
    static std::string GetKeyText(std::uint32_t value);
    // What a menu entry of the action carries after its label: "(" + key text + ")", or
    // nothing when the action has no key.
    std::string GetMenuSuffix(int nAction) const;

private:
    struct CAction
    {
        int nID = 0;
        std::string strName;
        std::uint32_t value = 0;
        int nHotkeyID = 0; // 0 = not registered
        QPointer<QObject> pWnd;
    };

    CAction* Find(int nAction);
    const CAction* Find(int nAction) const;
    void OnPress(int nHotkeyID) const;

    std::unique_ptr<IHotkeyBackend> m_pBackend;
    std::vector<int> m_arrActionIDs;
    std::vector<CAction> m_arrActions;
    int m_nCounter = 0;
};

// The single table; the first call creates it with the X11 backend (or the one given to
// SetHotkeyBackendForTesting) and loads the keys from the settings.
CHotkeyManager& GetHotkeyManager();

// Drops the single table (releasing its registrations), so that the next GetHotkeyManager
// makes a fresh one, with the given backend instead of the X11 one when there is one.
void ResetHotkeyManagerForTesting(std::unique_ptr<IHotkeyBackend> pBackend = nullptr);
