// Real key grabs on a private X server (run through tests/support/xsession.sh, platform xcb);
// presses come from xdotool, another program's grabs from a second X connection.
#include "core/config_file.h"
#include "hotkeys/hotkey_manager.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"
#include "wait_for.h"

#include <QGuiApplication>
#include <QProcess>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace
{
constexpr std::uint32_t kCtrlAlt = kHotkeyControl | kHotkeyAlt;
constexpr std::uint32_t kCtrlShift = kHotkeyControl | kHotkeyShift;
// The same keys as X sees them.
constexpr std::uint16_t kXCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr std::uint16_t kXCtrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
// An X key grab matches the exact modifier state, so the same key with Num Lock on is a separate
// grab; the tests use this bit to probe those extra grabs.
constexpr std::uint16_t kXNumLock = XCB_MOD_MASK_2;
constexpr xcb_keysym_t kSymF5 = 0xFFC2;
constexpr xcb_keysym_t kSymF6 = 0xFFC3;
constexpr xcb_keysym_t kSymF7 = 0xFFC4;
// Lower-case k, the unshifted symbol on the key, while the hot key side names the same key by 'K'.
constexpr xcb_keysym_t kSymK = 0x6B;

// The operator promotes both masks to int; the cast brings the result back to the 16 bits an X
// modifier mask has.
std::uint16_t With(std::uint16_t modifiers, std::uint16_t locks)
{
    return static_cast<std::uint16_t>(modifiers | locks);
}

// Stands in for the window that hot keys are registered for. Ids are kept in order of arrival, and
// they arrive only while the event loop runs, which is why the tests read them after WaitFor.
class CReceiver : public QObject
{
public:
    std::vector<int> ids;

protected:
    void customEvent(QEvent* event) override
    {
        // The type is checked first because the downcast is valid only for this event class.
        if (event->type() == CHotkeyEvent::EventType())
            ids.push_back(static_cast<CHotkeyEvent*>(event)->GetHotkeyID());
    }
};

// Another program on the same display.
class COtherClient
{
public:
    // A connection of its own makes the server treat this as a different client, and only grabs of
    // different clients conflict. The null display name means DISPLAY, so both connections reach
    // the same server.
    COtherClient() : m_pConnection(xcb_connect(nullptr, nullptr))
    {
        const xcb_setup_t* setup = xcb_get_setup(m_pConnection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        m_nMin = setup->min_keycode;
        // Both ends of the range count, hence the + 1: codes 8 to 255 give 248, which still fits
        // in 8 bits.
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_pConnection, xcb_get_keyboard_mapping(m_pConnection, m_nMin, count), nullptr);
        // The symbols lie inside the reply, so they are copied into m_syms before it is freed.
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int n = xcb_get_keyboard_mapping_keysyms_length(reply);
        m_syms.assign(syms, syms + n);
        m_nPerCode = reply->keysyms_per_keycode;
        std::free(reply);
    }
    // Closing the connection makes the server drop the grabs it still holds, so a test that stops
    // at a failed assertion leaves no key taken for the next one.
    ~COtherClient() { xcb_disconnect(m_pConnection); }

    // The key (an X symbol) with the modifiers as X has them (Alt is Mod1 in Xvfb's keyboard).
    bool TryGrab(xcb_keysym_t keysym, std::uint16_t modifiers)
    {
        // The checked request waits for the server's answer: null means the grab was made, an
        // error means it was refused. A successful grab stays until Ungrab or the end of the
        // connection.
        xcb_generic_error_t* error = xcb_request_check(
            m_pConnection,
            xcb_grab_key_checked(m_pConnection, 1, m_root, modifiers, Keycode(keysym),
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    void Ungrab(xcb_keysym_t keysym, std::uint16_t modifiers)
    {
        // This releases one exact combination of modifiers, so each successful TryGrab needs an
        // Ungrab with the same mask.
        xcb_ungrab_key(m_pConnection, Keycode(keysym), m_root, modifiers);
        std::free(xcb_get_input_focus_reply(m_pConnection, xcb_get_input_focus(m_pConnection),
                                            nullptr)); // a round trip: the ungrab is done
    }

    // Asks without failing the test, unlike Keycode, for keys that may rightly be absent.
    bool HasSymbol(xcb_keysym_t keysym) const
    {
        for (const xcb_keysym_t sym : m_syms)
            if (sym == keysym)
                return true;
        return false;
    }

private:
    xcb_keycode_t Keycode(xcb_keysym_t keysym) const
    {
        // The table holds m_nPerCode symbols for each key code in turn, starting at m_nMin. With 7
        // per code and a minimum of 8, index 15 lies in row 15 / 7 = 2, so the code is 10. The
        // first match wins.
        for (std::size_t i = 0; i < m_syms.size(); ++i)
            if (m_syms[i] == keysym)
                return static_cast<xcb_keycode_t>(m_nMin +
                                                  i / static_cast<std::size_t>(m_nPerCode));
        ADD_FAILURE() << "symbol " << keysym << " is not on the keyboard";
        return 0;
    }

    xcb_connection_t* m_pConnection;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_nMin = 8;
    int m_nPerCode = 1;
    std::vector<xcb_keysym_t> m_syms;
};

// Runs xdotool with the test's DISPLAY and waits for it; a hung one is killed.
bool XdoTool(const QStringList& arguments)
{
    // True means xdotool ended with code 0, not that the hot key event has been delivered; callers
    // still have to wait for that.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(10000))
    {
        xdotool.kill();
        // Waits for the killed process to be gone before the QProcess object is destroyed.
        xdotool.waitForFinished();
        return false;
    }
    // The exit code means something only after a normal exit, so both are checked.
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// Gives each test its own folder, configuration and manager state, plus a second client to compete
// with. The members are built before the constructor body and outlive the destructor body, so both
// resets run while the folder, recorder and window exist.
class XcbHotkeys : public testing::Test
{
protected:
    XcbHotkeys()
    {
        WriteFileBytes(m_folder.path() + "config.cfg", "autoRun=0\n");
        ResetConfigForTesting();
        ResetHotkeyManagerForTesting(); // the real X11 backend
    }
    ~XcbHotkeys() override
    {
        ResetHotkeyManagerForTesting();
        ResetConfigForTesting();
    }

    ScopedProgramFolder m_folder;
    MessageRecorder m_messages;
    CReceiver m_window;
    COtherClient m_other;
};

TEST_F(XcbHotkeys, RunsOnTheXcbPlatform)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
}

TEST_F(XcbHotkeys, AKeyAnotherProgramHoldsIsRefusedWithTheSystemsReason)
{
    // Only the combination without locks is taken. The registration must fail as a whole even
    // though the Num Lock and Caps Lock variants are still free.
    ASSERT_TRUE(m_other.TryGrab(kSymF6, kXCtrlAlt));
    EXPECT_FALSE(GetHotkeyManager().Register(&m_window, HOTKEY_REMIND_LATER,
                                             MakeHotkey(kCtrlAlt, kVkF5 + 1), true));
    EXPECT_EQ(m_messages.texts(),
              (std::vector<std::string>{"Register hot key: Ctrl + Alt + F6 failed! "
                                        "BadAccess (the key is held by another program)"}));
    EXPECT_FALSE(GetHotkeyManager().IsRegistered(HOTKEY_REMIND_LATER));
    // None of the lock combinations that were free at the time is kept either.
    EXPECT_TRUE(m_other.TryGrab(kSymF6, With(kXCtrlAlt, kXNumLock)));
    EXPECT_TRUE(m_other.TryGrab(kSymF6, With(kXCtrlAlt, XCB_MOD_MASK_LOCK)));
    m_other.Ungrab(kSymF6, kXCtrlAlt);
    m_other.Ungrab(kSymF6, With(kXCtrlAlt, kXNumLock));
    m_other.Ungrab(kSymF6, With(kXCtrlAlt, XCB_MOD_MASK_LOCK));
}

// Ctrl+Alt+F1..F12 switch consoles inside the X server and never reach a client, so the
// pressed keys here are others.
TEST_F(XcbHotkeys, APressedKeyRunsItsActionWhateverTheNumLock)
{
    CHotkeyManager& table = GetHotkeyManager();
    ASSERT_TRUE(
        table.Register(&m_window, HOTKEY_REMIND_SETTING, MakeHotkey(kCtrlShift, kVkF5), true))
        << (m_messages.texts().empty() ? "" : m_messages.texts()[0]);
    // The event carries this registration id, not the action; FindAction leads back from one to
    // the other.
    const int id = table.GetRegistrationID(HOTKEY_REMIND_SETTING);

    ASSERT_TRUE(XdoTool({"key", "ctrl+shift+F5"}));
    ASSERT_TRUE(WaitFor([&] { return m_window.ids.size() == 1; }));
    EXPECT_EQ(m_window.ids[0], id);
    EXPECT_EQ(table.FindAction(m_window.ids[0]), HOTKEY_REMIND_SETTING);

    ASSERT_TRUE(XdoTool({"key", "Num_Lock"}));
    // The result is kept rather than asserted at once, because a failed assertion would return
    // with Num Lock still on in the shared server.
    const bool pressed = XdoTool({"key", "ctrl+shift+F5"});
    XdoTool({"key", "Num_Lock"}); // back off, whatever happened
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(WaitFor([&] { return m_window.ids.size() == 2; }));

    // Other modifiers make another key. A key of another action pressed after them comes
    // after whatever they would have brought, so once it is here nothing else is on its way.
    ASSERT_TRUE(
        table.Register(&m_window, HOTKEY_REMIND_LATER, MakeHotkey(kCtrlShift, kVkF5 + 1), true));
    const int after = table.GetRegistrationID(HOTKEY_REMIND_LATER);
    ASSERT_TRUE(XdoTool({"key", "ctrl+shift+alt+F5"}));
    ASSERT_TRUE(XdoTool({"key", "shift+F5"}));
    ASSERT_TRUE(XdoTool({"key", "ctrl+shift+F6"}));
    ASSERT_TRUE(WaitFor([&] { return !m_window.ids.empty() && m_window.ids.back() == after; }));
    // The exact list shows that the key with an extra Alt and the one without Ctrl added nothing
    // between the two F5 presses and the F6.
    EXPECT_EQ(m_window.ids, (std::vector<int>{id, id, after}));
}

TEST_F(XcbHotkeys, UnregisteringReleasesTheGrab)
{
    CHotkeyManager& table = GetHotkeyManager();
    ASSERT_TRUE(table.Register(&m_window, HOTKEY_HIDE_SHOW, MakeHotkey(kCtrlAlt, kVkF5 + 2), true));
    // Both locks at once, so together with the plain mask the two extremes of the lock variants
    // are probed, before and after the release.
    const std::uint16_t allLocks = With(kXCtrlAlt, kXNumLock | XCB_MOD_MASK_LOCK);
    EXPECT_FALSE(m_other.TryGrab(kSymF7, kXCtrlAlt));
    EXPECT_FALSE(m_other.TryGrab(kSymF7, allLocks));
    EXPECT_TRUE(table.Unregister(HOTKEY_HIDE_SHOW));
    EXPECT_TRUE(m_other.TryGrab(kSymF7, kXCtrlAlt));
    EXPECT_TRUE(m_other.TryGrab(kSymF7, allLocks));
    m_other.Ungrab(kSymF7, kXCtrlAlt);
    m_other.Ungrab(kSymF7, allLocks);
}

TEST_F(XcbHotkeys, RegisteringTheSameKeyAgainKeepsItAndTwoActionsCannotShareOne)
{
    CHotkeyManager& table = GetHotkeyManager();
    const std::uint32_t key = MakeHotkey(kCtrlAlt, 'K');
    ASSERT_TRUE(table.Register(&m_window, HOTKEY_SHUTDOWN, key, true));
    ASSERT_TRUE(table.Register(&m_window, HOTKEY_SHUTDOWN, key, true));
    const int id = table.GetRegistrationID(HOTKEY_SHUTDOWN);
    EXPECT_FALSE(m_other.TryGrab(kSymK, kXCtrlAlt)); // releasing the old one kept the grab

    // X lets one client grab the same key twice, so this clash has to be found by the manager
    // itself; its message therefore differs from the BadAccess one.
    EXPECT_FALSE(table.Register(&m_window, HOTKEY_HIDE_ANIMATION, key, true));
    EXPECT_EQ(m_messages.texts(),
              (std::vector<std::string>{
                  "Register hot key: Ctrl + Alt + K failed! Hot key is already registered."}));

    ASSERT_TRUE(XdoTool({"key", "ctrl+alt+k"}));
    ASSERT_TRUE(WaitFor([&] { return m_window.ids.size() == 1; }));
    EXPECT_EQ(m_window.ids[0], id);

    table.UnregisterAll();
    EXPECT_TRUE(m_other.TryGrab(kSymK, kXCtrlAlt));
    m_other.Ungrab(kSymK, kXCtrlAlt);
}

TEST_F(XcbHotkeys, AProgramEndingWithHotKeysRegisteredEndsCleanlyAndFreesThem)
{
    QProcess helper;
    // Starts from the full environment so that DISPLAY still leads the helper to the same server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BREVIO_HOME"), QString::fromStdString(m_folder.path()));
    helper.setProcessEnvironment(environment);
    helper.start(QStringLiteral(BREVIO_HOTKEYS_EXIT_HELPER), QStringList());
    if (!helper.waitForFinished(20000))
    {
        helper.kill();
        helper.waitForFinished();
        FAIL() << "the helper did not end";
    }
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    // Shows the helper did register its keys; otherwise the successful grab below would prove
    // nothing.
    EXPECT_EQ(helper.readAllStandardOutput().toStdString(), "registered\n");
    EXPECT_TRUE(m_other.TryGrab(kSymF5, kXCtrlShift));
    m_other.Ungrab(kSymF5, kXCtrlShift);
}

TEST_F(XcbHotkeys, AKeyTheKeyboardLacksIsRefusedWithAReason)
{
    // F13..F24: the first one this keyboard has no key for.
    std::uint32_t missing = 0;
    // Stops at the first of the twelve codes whose symbol is nowhere in the keyboard table; 0
    // remains if all are present, and the test is skipped.
    for (std::uint32_t vk = 0x7C; vk <= 0x87 && missing == 0; ++vk)
        if (!m_other.HasSymbol(GetVirtualKeySym(vk)))
            missing = vk;
    if (missing == 0)
        GTEST_SKIP() << "this keyboard has every function key";
    const std::uint32_t key = MakeHotkey(kCtrlShift, missing);
    EXPECT_FALSE(GetHotkeyManager().Register(&m_window, HOTKEY_HIDE_SHOW, key, true));
    EXPECT_EQ(m_messages.texts(),
              (std::vector<std::string>{"Register hot key: " + CHotkeyManager::GetKeyText(key) +
                                        " failed! The key is not on this keyboard."}));
}
} // namespace
