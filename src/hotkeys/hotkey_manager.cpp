/*
 * Keeps the table of actions with their keys and matches it to the keys actually grabbed on the
 * desktop. Each action holds its stored key apart from its registration id, so a key can be known
 * without being grabbed. Register and Unregister drive the backend; a press comes back with a
 * registration id, is looked up in the table and is posted to the window given at registration.
 * Load and Save move the keys between table and settings. One shared manager is built and loaded
 * on first use, but grabs nothing until a registration is asked for.
 */
#include "hotkeys/hotkey_manager.h"

#include "core/config_file.h"
#include "core/message_service.h"

#include <QCoreApplication>
#include <limits>

namespace
{
// The names are the settings keys too, so they never change.
constexpr const char* kActionNames[HOTKEY_ACTION_COUNT] = {
    "Hide(Show)",        "Remind me later",           "One time remind",
    "Period remind",     "Holiday & Birthday Remind", "Temporary Remind",
    "Shutdown computer", "Pause(Play) animation",     "Hide animation",
    "Remind setting",
};

struct CSingle
{
    std::unique_ptr<CHotkeyManager> pManager;
    std::unique_ptr<IHotkeyBackend> pNextBackend;
};

CSingle& Single()
{
    static CSingle single;
    return single;
}
} // namespace

int GetHotkeyCommand(int nAction)
{
    constexpr int kCommands[HOTKEY_ACTION_COUNT] = {1029, 1036, 1037, 1038, 1039,
                                                    1040, 1041, 2526, 2527, 1059};
    if (nAction < 1 || nAction > HOTKEY_ACTION_COUNT)
        return 0;
    return kCommands[nAction - 1];
}

QEvent::Type CHotkeyEvent::EventType()
{
    // registerEventType hands out a new number on each call; the static keeps one for the whole
    // run, so sender and receiver agree.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

CHotkeyManager::CHotkeyManager(std::unique_ptr<IHotkeyBackend> pBackend)
    : m_pBackend(std::move(pBackend))
{
    m_pBackend->SetPressHandler([this](int nHotkeyID) { OnPress(nHotkeyID); });
    for (int i = 0; i < HOTKEY_ACTION_COUNT; ++i)
    {
        CAction action;
        action.nID = i + 1;
        action.strName = kActionNames[i];
        m_arrActions.push_back(action);
        m_arrActionIDs.push_back(action.nID);
    }
}

CHotkeyManager::~CHotkeyManager()
{
    UnregisterAll();
    m_pBackend->SetPressHandler(nullptr);
}

CHotkeyManager::CAction* CHotkeyManager::Find(int nAction)
{
    for (CAction& action : m_arrActions)
        if (action.nID == nAction)
            return &action;
    return nullptr;
}

const CHotkeyManager::CAction* CHotkeyManager::Find(int nAction) const
{
    for (const CAction& action : m_arrActions)
        if (action.nID == nAction)
            return &action;
    return nullptr;
}

std::string CHotkeyManager::GetActionName(int nAction) const
{
    const CAction* action = Find(nAction);
    return action ? action->strName : std::string();
}

std::uint32_t CHotkeyManager::GetHotkey(int nAction) const
{
    const CAction* action = Find(nAction);
    return action ? action->value : 0;
}

bool CHotkeyManager::SetHotkey(int nAction, std::uint32_t value)
{
    CAction* action = Find(nAction);
    if (!action)
        return false;
    action->value = value;
    return true;
}

int CHotkeyManager::FindAction(int nHotkeyID) const
{
    // Unregistered actions hold id 0, so without this test an id of 0 would find the first of
    // them.
    if (nHotkeyID == 0)
        return 0;
    for (const CAction& action : m_arrActions)
        if (action.nHotkeyID == nHotkeyID)
            return action.nID;
    return 0;
}

int CHotkeyManager::GetRegistrationID(int nAction) const
{
    const CAction* action = Find(nAction);
    return action ? action->nHotkeyID : 0;
}

bool CHotkeyManager::Register(QObject* pWnd, int nAction, std::uint32_t value, bool bShowErrors)
{
    CAction* action = Find(nAction);
    if (!action)
        return false;
    // A value of 0 asks for the key already in the table, as RegisterAll does; with none there
    // either, the call fails without a message.
    if (value == 0)
        value = action->value;
    if (value == 0)
        return false;

    // A fresh id for every registration; ids of released registrations come back only
    // when a registration fails or after UnregisterAll.
    if (m_nCounter == std::numeric_limits<int>::max())
    {
        if (bShowErrors)
            ShowMessage("Register hot key: " + GetKeyText(value) +
                        " failed! No registration id is left.");
        return false;
    }
    const int nHotkeyID = ++m_nCounter;

    std::string strError;
    // The new key is grabbed while the old one is still held, so a refusal leaves the action
    // registered as before. The old id goes along because both may be the same key.
    if (!m_pBackend->Grab(nHotkeyID, value, action->nHotkeyID, strError))
    {
        if (bShowErrors)
            ShowMessage("Register hot key: " + GetKeyText(value) + " failed! " + strError);
        // The unused id is given back: with the counter at 3, a refused try takes 4 and returns to
        // 3.
        --m_nCounter;
        return false;
    }

    if (action->nHotkeyID != 0)
        m_pBackend->Ungrab(action->nHotkeyID);
    action->nHotkeyID = nHotkeyID;
    action->pWnd = pWnd;
    action->value = value;
    return true;
}

bool CHotkeyManager::Unregister(int nAction)
{
    CAction* action = Find(nAction);
    if (!action || action->nHotkeyID == 0)
        return false;
    // The table forgets the registration before the backend is asked, so the action counts as
    // unregistered even if Ungrab fails.
    const int nHotkeyID = action->nHotkeyID;
    action->nHotkeyID = 0;
    action->pWnd = nullptr;
    return m_pBackend->Ungrab(nHotkeyID);
}

void CHotkeyManager::RegisterAll(QObject* pWnd)
{
    for (const int nAction : m_arrActionIDs)
        Register(pWnd, nAction, 0, false);
}

void CHotkeyManager::UnregisterAll()
{
    for (const int nAction : m_arrActionIDs)
        Unregister(nAction);
    // Ids may start from 1 again only because no action holds one any more.
    m_nCounter = 0;
}

void CHotkeyManager::Load()
{
    // Registrations stay as they are: only the values come afresh from the settings.
    CConfigFile& config = GetConfig();
    for (int i = 0; i < HOTKEY_ACTION_COUNT; ++i)
    {
        CAction& action = m_arrActions[static_cast<std::size_t>(i)];
        action.strName = kActionNames[i];
        action.value = 0;
        int value = 0;
        if (config.GetInt(action.strName, value) && value != 0)
            action.value = static_cast<std::uint32_t>(value);
    }
}

bool CHotkeyManager::Save()
{
    CConfigFile& config = GetConfig();
    for (const CAction& action : m_arrActions)
    {
        // A cleared key is removed from the settings, not written as 0. Load starts every action
        // at 0, so it comes back without a key.
        if (action.value != 0)
            config.SetInt(action.strName, static_cast<int>(action.value));
        else
            config.RemoveKey(action.strName);
    }
    return config.Save();
}

// The order is fixed, whatever order the keys were pressed in: Ctrl, Shift, Alt, then the key's
// name.
std::string CHotkeyManager::GetKeyText(std::uint32_t value)
{
    if (value == 0)
        return {};
    const std::uint32_t nModifiers = GetHotkeyModifiers(value);
    std::string text;
    if (nModifiers & kHotkeyControl)
        text += "Ctrl + ";
    if (nModifiers & kHotkeyShift)
        text += "Shift + ";
    if (nModifiers & kHotkeyAlt)
        text += "Alt + ";
    return text + GetVirtualKeyName(GetHotkeyVirtualKey(value));
}

std::string CHotkeyManager::GetMenuSuffix(int nAction) const
{
    const std::uint32_t value = GetHotkey(nAction);
    return value ? "(" + GetKeyText(value) + ")" : std::string();
}

// The event carries the registration id, not the action, and Qt deletes it after delivery. A press
// whose id is no longer in the table is dropped.
void CHotkeyManager::OnPress(int nHotkeyID) const
{
    const int nAction = FindAction(nHotkeyID);
    if (nAction == 0)
        return;
    // Posted like the system's hot-key message: the window acts on it from its own event
    // loop, never from inside the display connection's event handling.
    if (QObject* pWnd = Find(nAction)->pWnd)
        QCoreApplication::postEvent(pWnd, new CHotkeyEvent(nHotkeyID));
}

CHotkeyManager& GetHotkeyManager()
{
    CSingle& single = Single();
    if (!single.pManager)
    {
        // Moving leaves pNextBackend empty, so a backend set for one manager is not used for a
        // later one.
        std::unique_ptr<IHotkeyBackend> pBackend = std::move(single.pNextBackend);
        if (!pBackend)
            pBackend = CreateXcbHotkeyBackend();
        single.pManager = std::make_unique<CHotkeyManager>(std::move(pBackend));
        single.pManager->Load();
    }
    return *single.pManager;
}

// Destroying the manager releases its grabs and ends the life of references from GetHotkeyManager.
// With a null backend the next manager uses the X11 one.
void ResetHotkeyManagerForTesting(std::unique_ptr<IHotkeyBackend> pBackend)
{
    CSingle& single = Single();
    single.pManager.reset();
    single.pNextBackend = std::move(pBackend);
}
