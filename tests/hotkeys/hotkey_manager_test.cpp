/*
 * Tests the hot-key code beneath the dialog: key names and key conversion by tables of cases, and
 * the action table's loading, saving, registering and message delivery, mostly against a fake
 * backend. HotkeyTable gives each test a table of its own, while SingleHotkeyTable goes through
 * the shared one, which loads itself on first use. A press goes from the backend through the table
 * and is posted to the window, so tests deliver posted events before they read the ids. Settings
 * are cached, so a test that must see the file afresh resets them first.
 */
#include "core/config_file.h"
#include "fake_hotkey_backend.h"
#include "hotkeys/hotkey_manager.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
constexpr std::uint32_t kCtrlAltF5 = MakeHotkey(kHotkeyControl | kHotkeyAlt, kVkF5);
constexpr std::uint32_t kCtrlAltF6 = MakeHotkey(kHotkeyControl | kHotkeyAlt, kVkF5 + 1);
constexpr std::uint32_t kCtrlShiftF5 = MakeHotkey(kHotkeyControl | kHotkeyShift, kVkF5);

// Counts the hot-key messages a window receives.
class CReceiver : public QObject
{
public:
    std::vector<int> ids;

protected:
    void customEvent(QEvent* event) override
    {
        // Other custom events are passed over; the cast is valid only for this type.
        if (event->type() == CHotkeyEvent::EventType())
            ids.push_back(static_cast<CHotkeyEvent*>(event)->GetHotkeyID());
    }
};

struct KeyTextCase
{
    // The modifiers stand above bit 16 and the virtual key below them: Alt + A is (4 << 16) + 65 =
    // 262209.
    std::uint32_t value;
    const char* text;
};

class KeyText : public testing::TestWithParam<KeyTextCase>
{
};

TEST_P(KeyText, NamesModifiersInFixedOrderThenTheKey)
{
    // GetKeyText is static, so these cases need neither a table nor a backend.
    EXPECT_EQ(CHotkeyManager::GetKeyText(GetParam().value), GetParam().text);
}

// The order of the flags in the value has no effect on the text, and the extended flag does not
// show: Home with it is still "Ctrl + Home". Function keys run on from F1 at 0x70, so 0x87, 23
// further, is F24.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyText,
    testing::Values(KeyTextCase{0, ""}, KeyTextCase{kCtrlAltF5, "Ctrl + Alt + F5"},
                    KeyTextCase{MakeHotkey(kHotkeyAlt | kHotkeyShift | kHotkeyControl, '7'),
                                "Ctrl + Shift + Alt + 7"},
                    KeyTextCase{MakeHotkey(kHotkeyShift, 'A'), "Shift + A"},
                    KeyTextCase{MakeHotkey(0, kVkF1), "F1"},
                    KeyTextCase{MakeHotkey(0, 0x87), "F24"},
                    KeyTextCase{MakeHotkey(kHotkeyControl | kHotkeyExtended, 0x24), "Ctrl + Home"},
                    KeyTextCase{MakeHotkey(0, 0x22), "Page Down"},
                    KeyTextCase{MakeHotkey(kHotkeyAlt, 0x60), "Alt + Num 0"},
                    KeyTextCase{MakeHotkey(0, 0x6F), "Num /"},
                    KeyTextCase{MakeHotkey(kHotkeyShift, 0xBA), "Shift + ;"},
                    KeyTextCase{MakeHotkey(0, 0xDC), "\\"},
                    // No name: the modifiers alone, as the key text has always been then.
                    KeyTextCase{MakeHotkey(kHotkeyControl, 0xFF), "Ctrl + "},
                    KeyTextCase{MakeHotkey(0, 0x07), ""}));

TEST(VirtualKeys, EveryNamedKeyHasAnXSymbolAndNoOtherDoes)
{
    // Comparing the two "missing" answers checks both directions at once: a name without a symbol
    // fails, and so does a symbol without a name. Key 0 is left out, as it means no key.
    for (std::uint32_t vk = 1; vk < 0x100; ++vk)
        EXPECT_EQ(GetVirtualKeyName(vk).empty(), GetVirtualKeySym(vk) == 0) << "key " << vk;
    EXPECT_EQ(GetVirtualKeySym('A'), 0x61u); // the unshifted symbol
    // The X symbol of F24, 23 after that of F1 (0xFFBE).
    EXPECT_EQ(GetVirtualKeySym(0x87), 0xFFD5u);
}

struct QtKeyCase
{
    // The key and modifiers as Qt reports them; value is what has to be stored for them.
    int key;
    Qt::KeyboardModifiers modifiers;
    std::uint32_t value;
};

class QtKeys : public testing::TestWithParam<QtKeyCase>
{
};

TEST_P(QtKeys, BecomeTheStoredValueOfTheKey)
{
    EXPECT_EQ(HotkeyFromQtKey(GetParam().key, GetParam().modifiers), GetParam().value);
}

// Qt reports the shifted character, so Shift + 1 arrives as Key_Exclam and has to be turned back
// into '1'. The extended flag tells twin keys apart: Home has it away from the keypad and lacks it
// on the keypad, while the keypad's slash does have it. A modifier alone or an unknown key gives
// 0, no key.
INSTANTIATE_TEST_SUITE_P(
    Keys, QtKeys,
    testing::Values(QtKeyCase{Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, kCtrlShiftF5},
                    QtKeyCase{Qt::Key_A, Qt::AltModifier, MakeHotkey(kHotkeyAlt, 'A')},
                    QtKeyCase{Qt::Key_Exclam, Qt::ShiftModifier, MakeHotkey(kHotkeyShift, '1')},
                    QtKeyCase{Qt::Key_Colon, Qt::ShiftModifier, MakeHotkey(kHotkeyShift, 0xBA)},
                    QtKeyCase{Qt::Key_Home, Qt::ControlModifier,
                              MakeHotkey(kHotkeyControl | kHotkeyExtended, 0x24)},
                    QtKeyCase{Qt::Key_Home, Qt::KeypadModifier, MakeHotkey(0, 0x24)},
                    QtKeyCase{Qt::Key_0, Qt::KeypadModifier, MakeHotkey(0, 0x60)},
                    QtKeyCase{Qt::Key_Slash, Qt::KeypadModifier, MakeHotkey(kHotkeyExtended, 0x6F)},
                    QtKeyCase{Qt::Key_F24, Qt::NoModifier, MakeHotkey(0, 0x87)},
                    QtKeyCase{Qt::Key_Control, Qt::ControlModifier, 0},
                    QtKeyCase{Qt::Key_Alt, Qt::AltModifier, 0},
                    QtKeyCase{Qt::Key_unknown, Qt::NoModifier, 0},
                    // The Windows key has no flag of its own, so it does not change the value.
                    QtKeyCase{Qt::Key_B, Qt::MetaModifier | Qt::ControlModifier,
                              MakeHotkey(kHotkeyControl, 'B')}));

class HotkeyTable : public testing::Test
{
protected:
    HotkeyTable()
    {
        // The settings name no hot key, so each test starts from a table without keys.
        WriteFileBytes(m_folder.path() + "config.cfg", "autoRun=0\n");
        ResetConfigForTesting();
        auto backend = std::make_unique<CFakeHotkeyBackend>();
        // The table owns the backend after the move below; this pointer is good for as long as
        // m_pTable lives.
        m_pBackend = backend.get();
        m_pTable = std::make_unique<CHotkeyManager>(std::move(backend));
    }
    ~HotkeyTable() override
    {
        // The table goes first, while the settings and the program folder are still in place.
        m_pTable.reset();
        ResetConfigForTesting();
    }

    ScopedProgramFolder m_folder;
    MessageRecorder m_messages;
    CFakeHotkeyBackend* m_pBackend = nullptr;
    std::unique_ptr<CHotkeyManager> m_pTable;
};

TEST_F(HotkeyTable, HoldsTheTenActionsInOrderWithoutKeys)
{
    const std::vector<std::string> names = {
        "Hide(Show)",        "Remind me later",           "One time remind",
        "Period remind",     "Holiday & Birthday Remind", "Temporary Remind",
        "Shutdown computer", "Pause(Play) animation",     "Hide animation",
        "Remind setting"};
    ASSERT_EQ(m_pTable->GetActionIDs(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Action numbers start at 1, so names[0] belongs to action 1 and names[9] to action 10.
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(m_pTable->GetActionName(static_cast<int>(i + 1)), names[i]);
        EXPECT_EQ(m_pTable->GetHotkey(static_cast<int>(i + 1)), 0u);
    }
    // Numbers on either side of 1 to 10 give an empty name, and setting a key for one is refused.
    EXPECT_EQ(m_pTable->GetActionName(0), "");
    EXPECT_EQ(m_pTable->GetActionName(11), "");
    EXPECT_FALSE(m_pTable->SetHotkey(11, kCtrlAltF5));
    // SetHotkey only stores the key. Grabbing it is left to Register or RegisterAll.
    EXPECT_TRUE(m_pTable->SetHotkey(HOTKEY_SHUTDOWN, kCtrlAltF5));
    EXPECT_EQ(m_pTable->GetHotkey(HOTKEY_SHUTDOWN), kCtrlAltF5);
}

TEST(HotkeyCommands, EachActionRunsItsClockWindowCommand)
{
    // The commands are not one run of numbers (1041 is followed by 2526), so they cannot be worked
    // out from the action number by adding an offset.
    const std::vector<int> commands = {1029, 1036, 1037, 1038, 1039, 1040, 1041, 2526, 2527, 1059};
    for (int action = 1; action <= HOTKEY_ACTION_COUNT; ++action)
        EXPECT_EQ(GetHotkeyCommand(action), commands[static_cast<std::size_t>(action - 1)]);
    // 0 stands for "no command" when the number is outside the table.
    EXPECT_EQ(GetHotkeyCommand(0), 0);
    EXPECT_EQ(GetHotkeyCommand(11), 0);
}

TEST_F(HotkeyTable, LoadsTheOriginalSettingsAndSavesBackRemovingClearedKeys)
{
    // As the old program wrote it: CR LF line ends, values (modifiers << 16) | key.
    WriteFileBytes(m_folder.path() + "config.cfg",
                   "autoRun=0\r\nRemind setting=196724\r\nHide(Show)=0\r\n"
                   "Period remind=abc\r\nShutdown computer=262209\r\n");
    ResetConfigForTesting();
    m_pTable->Load();
    // 196724 is (3 << 16) + 116, Ctrl + Shift + F5. The CR at the end of the line must not spoil
    // the number.
    EXPECT_EQ(m_pTable->GetHotkey(HOTKEY_REMIND_SETTING), kCtrlShiftF5);
    EXPECT_EQ(m_pTable->GetHotkey(HOTKEY_SHUTDOWN), MakeHotkey(kHotkeyAlt, 'A'));
    // A stored 0 and the text "abc" both load as no key, with no error.
    EXPECT_EQ(m_pTable->GetHotkey(HOTKEY_HIDE_SHOW), 0u);
    EXPECT_EQ(m_pTable->GetHotkey(HOTKEY_PERIOD_REMIND), 0u);

    // One key is cleared and one is set, so that a single Save has to both remove and add a
    // setting.
    m_pTable->SetHotkey(HOTKEY_REMIND_SETTING, 0);
    m_pTable->SetHotkey(HOTKEY_HIDE_SHOW, kCtrlAltF5);
    ASSERT_TRUE(m_pTable->Save());
    const auto& map = GetConfig().GetMap();
    EXPECT_EQ(map.count("Remind setting"), 0u);
    EXPECT_EQ(map.count("Hide(Show)"), 1u);
    EXPECT_EQ(map.count("Period remind"), 0u); // no valid key: removed as well
    // Save touches only the hot-key settings; the others in the file are carried over.
    EXPECT_EQ(map.at("autoRun"), "0");

    // Without this reset the second table would read the settings still in memory, and the test
    // would not show what reached the file.
    ResetConfigForTesting();
    CHotkeyManager reread(std::make_unique<CFakeHotkeyBackend>());
    reread.Load();
    EXPECT_EQ(reread.GetHotkey(HOTKEY_HIDE_SHOW), kCtrlAltF5);
    EXPECT_EQ(reread.GetHotkey(HOTKEY_SHUTDOWN), MakeHotkey(kHotkeyAlt, 'A'));
    EXPECT_EQ(reread.GetHotkey(HOTKEY_REMIND_SETTING), 0u);
    const std::string text = ReadFileBytes(m_folder.path() + "config.cfg");
    // The line now ends in LF alone, although the file was read with CR LF.
    EXPECT_NE(text.find("Hide(Show)=" + std::to_string(kCtrlAltF5) + "\n"), std::string::npos);
    EXPECT_EQ(text.find("Remind setting"), std::string::npos);
}

TEST_F(HotkeyTable, SaveReportsAFileThatCannotBeWritten)
{
    m_pTable->SetHotkey(HOTKEY_HIDE_SHOW, kCtrlAltF5);
    // Root may write anywhere; a folder in the way of the temporary file stops anyone.
    ASSERT_EQ(mkdir((m_folder.path() + "config.cfg.tmp").c_str(), 0700), 0);
    EXPECT_FALSE(m_pTable->Save());
    // A failed save leaves the key in the table, so the caller can try again.
    EXPECT_EQ(m_pTable->GetHotkey(HOTKEY_HIDE_SHOW), kCtrlAltF5);
}

TEST_F(HotkeyTable, RegistrationTakesAFreshIdAndReleasesTheOneItReplaces)
{
    CReceiver window;
    // This refusal and the next show no message although errors are asked for: the list checked at
    // the end of the test holds only the later one.
    EXPECT_FALSE(m_pTable->Register(&window, 11, kCtrlAltF5, true));
    // A value of 0 asks for the key already stored for the action, and here there is none.
    EXPECT_FALSE(m_pTable->Register(&window, HOTKEY_HIDE_SHOW, 0, true)); // no stored key
    EXPECT_TRUE(m_pBackend->Held().empty());

    ASSERT_TRUE(m_pTable->Register(&window, HOTKEY_HIDE_SHOW, kCtrlAltF5, true));
    const int first = m_pTable->GetRegistrationID(HOTKEY_HIDE_SHOW);
    EXPECT_NE(first, 0);
    // A successful Register also stores the key; no SetHotkey is needed before it.
    EXPECT_EQ(m_pTable->GetHotkey(HOTKEY_HIDE_SHOW), kCtrlAltF5);
    EXPECT_EQ(m_pTable->FindAction(first), HOTKEY_HIDE_SHOW);
    // 0 is the id of an action that is not registered, so it must not lead to any action.
    EXPECT_EQ(m_pTable->FindAction(0), 0);

    // Another key for the action: the old grab goes.
    ASSERT_TRUE(m_pTable->Register(&window, HOTKEY_HIDE_SHOW, kCtrlAltF6, true));
    const int second = m_pTable->GetRegistrationID(HOTKEY_HIDE_SHOW);
    EXPECT_NE(second, first);
    // A message still queued with the old id therefore finds no action.
    EXPECT_EQ(m_pTable->FindAction(first), 0);
    EXPECT_EQ(m_pBackend->Held(), (std::map<int, std::uint32_t>{{second, kCtrlAltF6}}));

    // The same key again (a pending change applied a second time) is no conflict with itself.
    ASSERT_TRUE(m_pTable->Register(&window, HOTKEY_HIDE_SHOW, kCtrlAltF6, true));
    const int third = m_pTable->GetRegistrationID(HOTKEY_HIDE_SHOW);
    // The backend is told which id is being replaced, so the action's own grab does not block it.
    // Just one grab is left, under the newest id.
    EXPECT_EQ(m_pBackend->Held(), (std::map<int, std::uint32_t>{{third, kCtrlAltF6}}));

    // But a key another action holds is refused.
    EXPECT_FALSE(m_pTable->Register(&window, HOTKEY_REMIND_LATER, kCtrlAltF6, true));
    EXPECT_EQ(m_messages.texts(),
              (std::vector<std::string>{
                  "Register hot key: Ctrl + Alt + F6 failed! Hot key is already registered."}));
    // The refused action gets no id, and the key stays with the action that had it.
    EXPECT_EQ(m_pTable->GetRegistrationID(HOTKEY_REMIND_LATER), 0);
}

TEST_F(HotkeyTable, ARefusedKeyLeavesThePreviousRegistrationAndGivesBackItsId)
{
    CReceiver window;
    ASSERT_TRUE(m_pTable->Register(&window, HOTKEY_SHUTDOWN, kCtrlAltF5, false));
    const int held = m_pTable->GetRegistrationID(HOTKEY_SHUTDOWN);
    m_pBackend->Block(kCtrlAltF6, "BadAccess (the key is held by another program)");

    // The same refusal is tried twice, silently and then with errors shown; only the second may
    // add a message.
    EXPECT_FALSE(m_pTable->Register(&window, HOTKEY_SHUTDOWN, kCtrlAltF6, false));
    EXPECT_TRUE(m_messages.texts().empty()); // silent without bShowErrors
    EXPECT_FALSE(m_pTable->Register(&window, HOTKEY_SHUTDOWN, kCtrlAltF6, true));
    EXPECT_EQ(m_messages.texts(),
              (std::vector<std::string>{"Register hot key: Ctrl + Alt + F6 failed! "
                                        "BadAccess (the key is held by another program)"}));

    // The old key and its grab survive the refusal, so the action never ends up without a working
    // key.
    EXPECT_EQ(m_pTable->GetRegistrationID(HOTKEY_SHUTDOWN), held);
    EXPECT_EQ(m_pTable->GetHotkey(HOTKEY_SHUTDOWN), kCtrlAltF5);
    EXPECT_EQ(m_pBackend->HolderOf(kCtrlAltF5), held);
    // The ids tried and refused were given back: the next one follows the one held.
    ASSERT_TRUE(m_pTable->Register(&window, HOTKEY_HIDE_ANIMATION, kCtrlShiftF5, false));
    // With id 1 held, each refused try used 2 and gave it back, so this registration gets 2 and
    // not 4.
    EXPECT_EQ(m_pTable->GetRegistrationID(HOTKEY_HIDE_ANIMATION), held + 1);
}

TEST_F(HotkeyTable, UnregisterReleasesOnlyWhatIsRegistered)
{
    CReceiver window;
    // Both an action without a registration and a number outside the table give false.
    EXPECT_FALSE(m_pTable->Unregister(HOTKEY_HIDE_SHOW));
    EXPECT_FALSE(m_pTable->Unregister(0));
    ASSERT_TRUE(m_pTable->Register(&window, HOTKEY_HIDE_SHOW, kCtrlAltF5, false));
    EXPECT_TRUE(m_pTable->Unregister(HOTKEY_HIDE_SHOW));
    EXPECT_FALSE(m_pTable->IsRegistered(HOTKEY_HIDE_SHOW));
    EXPECT_TRUE(m_pBackend->Held().empty());
    // The stored key outlives its registration, so the action can be registered again later.
    EXPECT_EQ(m_pTable->GetHotkey(HOTKEY_HIDE_SHOW), kCtrlAltF5); // the key itself stays

    // A release the system refuses is reported, and the registration is forgotten anyway.
    ASSERT_TRUE(m_pTable->Register(&window, HOTKEY_HIDE_SHOW, kCtrlAltF5, false));
    // The fake keeps its entry when it refuses, so after this the backend still holds the key
    // while the table no longer knows the registration.
    m_pBackend->RefuseNextUngrab();
    EXPECT_FALSE(m_pTable->Unregister(HOTKEY_HIDE_SHOW));
    EXPECT_FALSE(m_pTable->IsRegistered(HOTKEY_HIDE_SHOW));
}

TEST_F(HotkeyTable, RegisterAllIsSilentAndUnregisterAllStartsTheIdsAfresh)
{
    CReceiver window;
    m_pTable->SetHotkey(HOTKEY_HIDE_SHOW, kCtrlAltF5);
    m_pTable->SetHotkey(HOTKEY_PERIOD_REMIND, kCtrlAltF6);
    m_pTable->SetHotkey(HOTKEY_REMIND_SETTING, kCtrlShiftF5);
    // The blocked key belongs to action 4, between the two that work, so the checks below show
    // that RegisterAll carries on past a refusal.
    m_pBackend->Block(kCtrlAltF6, "BadAccess (the key is held by another program)");

    m_pTable->RegisterAll(&window);
    EXPECT_TRUE(m_messages.texts().empty());
    EXPECT_TRUE(m_pTable->IsRegistered(HOTKEY_HIDE_SHOW));
    EXPECT_FALSE(m_pTable->IsRegistered(HOTKEY_PERIOD_REMIND));
    EXPECT_TRUE(m_pTable->IsRegistered(HOTKEY_REMIND_SETTING));
    // An action without a key is passed over and counts as no failure.
    EXPECT_FALSE(m_pTable->IsRegistered(HOTKEY_REMIND_LATER));
    EXPECT_EQ(m_pBackend->Held().size(), 2u);

    m_pTable->UnregisterAll();
    EXPECT_TRUE(m_pBackend->Held().empty());
    for (const int action : m_pTable->GetActionIDs())
        EXPECT_FALSE(m_pTable->IsRegistered(action));
    m_pTable->RegisterAll(&window);
    // Hide(Show) is the first action, so it gets id 1 again once UnregisterAll has set the
    // numbering back.
    EXPECT_EQ(m_pTable->GetRegistrationID(HOTKEY_HIDE_SHOW), 1);
}

TEST_F(HotkeyTable, APressReachesTheWindowAsAMessageWithTheRegistrationId)
{
    auto window = std::make_unique<CReceiver>();
    ASSERT_TRUE(m_pTable->Register(window.get(), HOTKEY_REMIND_SETTING, kCtrlAltF5, false));
    const int id = m_pTable->GetRegistrationID(HOTKEY_REMIND_SETTING);
    ASSERT_TRUE(m_pBackend->Press(kCtrlAltF5));
    EXPECT_TRUE(window->ids.empty()); // posted, not sent from inside the event filter
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(window->ids, std::vector<int>{id});
    // This is how a receiver gets from the id in the message back to the action.
    EXPECT_EQ(m_pTable->FindAction(window->ids[0]), HOTKEY_REMIND_SETTING);

    // A window that is gone gets nothing, and nothing breaks.
    window.reset();
    // Still true, because the grab belongs to the table and not to the window: the backend finds a
    // holder, and the table has no one left to post to.
    EXPECT_TRUE(m_pBackend->Press(kCtrlAltF5));
    QCoreApplication::sendPostedEvents();

    m_pTable->Unregister(HOTKEY_REMIND_SETTING);
    // With the grab released, the press finds no holder.
    EXPECT_FALSE(m_pBackend->Press(kCtrlAltF5));
}

TEST_F(HotkeyTable, MenuSuffixIsTheKeyTextInParenthesesOrNothing)
{
    m_pTable->SetHotkey(HOTKEY_HIDE_ANIMATION, kCtrlAltF5);
    EXPECT_EQ(m_pTable->GetMenuSuffix(HOTKEY_HIDE_ANIMATION), "(Ctrl + Alt + F5)");
    // An action without a key gives no empty pair of parentheses, and neither does a number
    // outside the table.
    EXPECT_EQ(m_pTable->GetMenuSuffix(HOTKEY_HIDE_SHOW), "");
    EXPECT_EQ(m_pTable->GetMenuSuffix(0), "");
}

class SingleHotkeyTable : public testing::Test
{
protected:
    // The members are built before this body runs, so the temporary folder is already the program
    // folder when the settings are reset.
    SingleHotkeyTable() { ResetConfigForTesting(); }
    ~SingleHotkeyTable() override
    {
        // The shared table outlives each test, so it has to be replaced here, or the next test
        // would find this one's keys and backend.
        ResetHotkeyManagerForTesting();
        ResetConfigForTesting();
    }
    ScopedProgramFolder m_folder;
    MessageRecorder m_messages;
};

TEST_F(SingleHotkeyTable, IsLoadedFromTheSettingsWhenFirstUsed)
{
    WriteFileBytes(m_folder.path() + "config.cfg", "Remind setting=196724\n");
    // The file has to be written before the first GetHotkeyManager call, since that is when the
    // table loads its keys.
    ResetHotkeyManagerForTesting(std::make_unique<CFakeHotkeyBackend>());
    EXPECT_EQ(GetHotkeyManager().GetHotkey(HOTKEY_REMIND_SETTING), kCtrlShiftF5);
    // Each call hands out the same object, so registrations made through one call are seen by the
    // next.
    EXPECT_EQ(&GetHotkeyManager(), &GetHotkeyManager());
}

TEST_F(SingleHotkeyTable, WithoutAnX11DisplayTheRealBackendRefusesEveryKeyWithAReason)
{
    WriteFileBytes(m_folder.path() + "config.cfg", "Remind setting=196724\n");
    // With no backend given, the table uses the real one. The test relies on being run without an
    // X11 display.
    ResetHotkeyManagerForTesting();
    QObject window;
    GetHotkeyManager().RegisterAll(&window);
    EXPECT_FALSE(GetHotkeyManager().IsRegistered(HOTKEY_REMIND_SETTING));
    // RegisterAll keeps quiet about the refusal; the message checked below comes from the direct
    // Register call.
    EXPECT_TRUE(m_messages.texts().empty());
    // Passing 0 takes the stored key, so the message names Ctrl + Shift + F5, loaded from 196724.
    EXPECT_FALSE(GetHotkeyManager().Register(&window, HOTKEY_REMIND_SETTING, 0, true));
    EXPECT_EQ(m_messages.texts(),
              (std::vector<std::string>{"Register hot key: Ctrl + Shift + F5 failed! "
                                        "Global hot keys need an X11 display."}));
    // Neither attempt left a registration behind, so there is nothing to release.
    EXPECT_FALSE(GetHotkeyManager().Unregister(HOTKEY_REMIND_SETTING));
}
} // namespace
