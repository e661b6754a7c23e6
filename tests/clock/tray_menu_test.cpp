// The tray tip, the tray menu with its conditions, and the commands behind it.
#include "alarm/shutdown_dialogs.h"
#include "clock_test_util.h"
#include "core/program_folder.h"
#include "core/utilities.h"
#include "hotkeys/virtual_keys.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QUrl>

using namespace clocktest;

namespace
{
// Checks the tray tip, the tray menu and what lies behind it: the numbered commands, the hot keys
// and the ways of hiding the clock. BuildTrayMenu returns the entries as plain data; Texts lists
// one level of them and Find searches all levels for a command, so most checks need no open menu.
// Where a menu or dialog does open, a lambda stands in for it and can act as the user meanwhile. A
// built menu is a snapshot, so it is built again after each change of state.
QStringList Texts(const std::vector<CTrayMenuEntry>& entries)
{
    QStringList texts;
    for (const CTrayMenuEntry& entry : entries)
        texts.append(entry.IsSeparator() ? QStringLiteral("-") : entry.strText);
    return texts;
}

// Searches depth first and returns the first match, or null when the command is absent. Separators
// and headings with a submenu are never returned, though the headings' entries are searched. The
// result points into the list passed in, so it must not be kept longer than that list.
const CTrayMenuEntry* Find(const std::vector<CTrayMenuEntry>& entries, int nCommand)
{
    for (const CTrayMenuEntry& entry : entries)
    {
        if (entry.nCommand == nCommand && !entry.IsSeparator() && entry.arrSubItems.empty())
            return &entry;
        if (const CTrayMenuEntry* pSub = Find(entry.arrSubItems, nCommand))
            return pSub;
    }
    return nullptr;
}

// The length to fit is the sum of the lines plus one line end between each pair. For 53, 53, 53
// that is 161 against a limit of 127. Four rounds of three characters bring each line to 41, and 3
// * 41 + 2 = 125 fits; after three rounds it would still be 134.
TEST(TrayTip, LongLinesLoseThreeCharactersEachUntilTheTipFits)
{
    struct Case
    {
        std::vector<int> lengths;
        int limit;
        std::vector<int> expected; // line lengths of the result
    };
    // In the row {100, 10, 10} only the first line exceeds a third of 63, which is 21. Twenty cuts
    // take it to 40, giving 62 in all. In the row {42, 42, 42} no line exceeds 42, yet the total
    // is 128, so the last character of the joined tip goes.
    const Case cases[] = {
        {{53, 53, 53}, 127, {41, 41, 41}},
        {{10, 20}, 127, {10, 20}},
        {{100, 10, 10}, 63, {40, 10, 10}},
        // Only lines longer than a third of the limit are shortened.
        {{120, 40}, 127, {84, 40}},
        // Three lines of exactly a third plus two line ends: nothing may be cut any more, so
        // the joined tip is cut to the limit.
        {{42, 42, 42}, 127, {42, 42, 41}},
        {{21, 21, 21}, 63, {21, 21, 19}},
    };
    for (const Case& c : cases)
    {
        QStringList items;
        // Each line is made of its own letter, so the check on beginnings below also notices lines
        // that changed places.
        for (std::size_t i = 0; i < c.lengths.size(); ++i)
            items.append(QString(c.lengths[i], QChar('a' + static_cast<char>(i))));
        const QString tip = ShortenTrayTip(items, c.limit);
        EXPECT_LE(tip.size(), c.limit);
        std::vector<int> lengths;
        for (const QString& line : tip.split('\n'))
            lengths.push_back(static_cast<int>(line.size()));
        EXPECT_EQ(lengths, c.expected) << c.lengths[0] << " " << c.limit;
        // Every line keeps its beginning.
        const QStringList lines = tip.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(items[i].startsWith(lines[i]));
    }
}

// Starts an hour before kT, so reminders at kT are still to come and can be listed in the tip.
// Tests that need an alarm move m_now to kT and call OnTick themselves.
class TrayMenu : public ClockFixture
{
protected:
    ScopedNow m_now{kT - 3600};
};

TEST_F(TrayMenu, TheTipListsTheNextThreeRemindersShortenedToTheLimit)
{
    CMainWindow& wnd = MakeWindow();
    wnd.UpdateTrayTip();
    EXPECT_EQ(wnd.GetTrayTip(), QString::fromStdString(FormatDate(GetNow())));

    // "Mar 05,09:07 " and 40 characters of description: lines of 53.
    for (int i = 0; i < 4; ++i)
        AddReminder(kT + i * 60, std::string(39, static_cast<char>('A' + i)) + "!");
    wnd.OnTick();
    wnd.UpdateTrayTip();
    const QStringList lines = wnd.GetTrayTip().split('\n');
    // The fourth reminder is left out. Each of the three lines starts at 13 + 40 = 53 characters
    // and is cut to 41, which leaves the 13 of date and time and 28 of the description.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QString("Mar 05,09:07 ") + QString(28, 'A'));
    EXPECT_EQ(lines[1], QString("Mar 05,09:08 ") + QString(28, 'B'));
    EXPECT_EQ(lines[2].size(), 41);
    ASSERT_NE(wnd.GetTrayIcon(), nullptr);
    EXPECT_EQ(wnd.GetTrayIcon()->toolTip(), wnd.GetTrayTip());
}

TEST_F(TrayMenu, TheMenuWithoutAnAlarmHasNoAnimationEntries)
{
    CMainWindow& wnd = MakeWindow();
    const std::vector<CTrayMenuEntry> menu = wnd.BuildTrayMenu();
    // The order matters for the checks below, which pick submenus by position: 1 is "&New
    // Reminder", 2 "&Options" and 5 "&Change Skin". The separator at 3 counts as a position.
    EXPECT_EQ(Texts(menu), (QStringList{"&Remind Setting", "&New Reminder", "&Options", "-",
                                        "&Hide", "&Change Skin", "E&xit"}));
    EXPECT_EQ(Texts(menu[1].arrSubItems),
              (QStringList{"&Remind Me Later", "&One Time Reminder", "P&eriod Reminder",
                           "Holiday && &Birthday Reminder", "&Temporary Reminder",
                           "&Shutdown Computer"}));
    EXPECT_EQ(Texts(menu[2].arrSubItems), (QStringList{"Hot&key", "&Autostart"}));
    EXPECT_EQ(Texts(menu[5].arrSubItems), (QStringList{"Plain", "Wide", "-", "&Editor"}));

    // Commands and their state.
    struct Expect
    {
        int nCommand;
        bool bEnabled;
    };
    for (const Expect& e :
         {Expect{1059, false}, Expect{1036, false}, Expect{1037, false}, Expect{1038, false},
          Expect{1039, false}, Expect{1040, false}, Expect{1041, true}, Expect{1035, true},
          Expect{1034, true}, Expect{1029, true}, Expect{2525, false}, Expect{1028, true}})
    {
        const CTrayMenuEntry* pEntry = Find(menu, e.nCommand);
        ASSERT_NE(pEntry, nullptr) << e.nCommand;
        EXPECT_EQ(pEntry->bEnabled, e.bEnabled) << e.nCommand;
    }
    EXPECT_TRUE(Find(menu, 1034)->bChecked); // "autoRun" absent counts as 1
    // A skin's command is 1524 plus its id, and the check mark sits on the skin in use.
    EXPECT_TRUE(Find(menu, 1524 + m_nFirstMainSkin)->bChecked);
    // Without an alarm, the entries to pause and hide the animation and to stop the music are
    // missing altogether, not just disabled.
    EXPECT_EQ(Find(menu, 2526), nullptr);
    EXPECT_EQ(Find(menu, 2527), nullptr);
    EXPECT_EQ(Find(menu, 1032), nullptr);

    // The command keeps its number when the clock is hidden; only the text changes from "&Hide" to
    // "&Show".
    wnd.HideClock();
    EXPECT_NE(Find(wnd.BuildTrayMenu(), 1029), nullptr);
    EXPECT_EQ(Find(wnd.BuildTrayMenu(), 1029)->strText, QString("&Show"));
    GetConfig().SetInt("autoRun", 0);
    EXPECT_FALSE(Find(wnd.BuildTrayMenu(), 1034)->bChecked);
}

TEST_F(TrayMenu, DuringAnAlarmTheMenuOffersTheAnimationAndMusicEntries)
{
    const std::string strSong = m_folder.path() + "song.wav";
    WriteFileBytes(strSong, "RIFF");
    AddReminder(kT, "Loud", {strSong});
    CMainWindow& wnd = MakeWindow();
    m_now.Set(kT);
    wnd.OnTick();
    ASSERT_TRUE(wnd.IsAlarmShowing());

    EXPECT_EQ(Texts(wnd.BuildTrayMenu()).mid(3, 5),
              (QStringList{"-", "Sto&p music", "&Pause animation", "H&ide animation", "&Hide"}));
    // One command both pauses and resumes. The text names what the next use will do, so it reads
    // "&Play animation" while the window is paused.
    wnd.OnCommand(CMainWindow::kCmdPauseAnimation);
    EXPECT_TRUE(wnd.GetRemindWindow().IsPaused());
    EXPECT_EQ(Texts(wnd.BuildTrayMenu()).mid(4, 3),
              (QStringList{"Sto&p music", "&Play animation", "H&ide animation"}));
    wnd.OnCommand(CMainWindow::kCmdPauseAnimation);
    EXPECT_TRUE(wnd.GetRemindWindow().IsPlaying());

    // Hiding the animation from the menu also stops the music, so after the next tick all three
    // extra entries are gone.
    wnd.OnCommand(CMainWindow::kCmdHideAnimation);
    EXPECT_FALSE(wnd.IsAlarmShowing());
    wnd.OnTick();
    const std::vector<CTrayMenuEntry> after = wnd.BuildTrayMenu();
    EXPECT_EQ(Find(after, 2526), nullptr);
    EXPECT_EQ(Find(after, 2527), nullptr);
    EXPECT_EQ(Find(after, 1032), nullptr);
}

TEST_F(TrayMenu, EntriesWithAHotKeyShowItsTextInParentheses)
{
    const std::uint32_t key = MakeHotkey(kHotkeyControl | kHotkeyShift, kVkF5);
    GetHotkeyManager().SetHotkey(HOTKEY_HIDE_SHOW, key);
    // key + 1 only has to differ from key. The expected texts come from GetKeyText itself, so this
    // test checks where the text is placed, not how a key is spelled.
    GetHotkeyManager().SetHotkey(HOTKEY_SHUTDOWN, key + 1);
    CMainWindow& wnd = MakeWindow();
    const std::vector<CTrayMenuEntry> menu = wnd.BuildTrayMenu();
    const QString strKey = QString::fromStdString(CHotkeyManager::GetKeyText(key));
    // An empty key text would make the expected entry "&Hide()" and let a missing name pass
    // unnoticed.
    ASSERT_FALSE(strKey.isEmpty());
    EXPECT_EQ(Find(menu, 1029)->strText, "&Hide(" + strKey + ")");
    EXPECT_EQ(Find(menu, 1041)->strText,
              "&Shutdown Computer(" + QString::fromStdString(CHotkeyManager::GetKeyText(key + 1)) +
                  ")");
    EXPECT_EQ(Find(menu, 1059)->strText, QString("&Remind Setting"));
}

// Action i gets Ctrl+Shift+F<i>, so a suffix names the action it was taken from.
void GiveEveryActionItsOwnKey()
{
    // Actions count from 1, so one is taken off to reach the right key: action 10 gets kVkF1 + 9,
    // which is F10.
    for (int nAction = 1; nAction <= HOTKEY_ACTION_COUNT; ++nAction)
        GetHotkeyManager().SetHotkey(nAction,
                                     MakeHotkey(kHotkeyControl | kHotkeyShift,
                                                kVkF1 + static_cast<std::uint32_t>(nAction - 1)));
}

std::uint32_t KeyOfAction(int nAction)
{
    return GetHotkeyManager().GetHotkey(nAction);
}

std::vector<std::string> RemindMenuTexts(CClockAnimationWindow& wnd)
{
    std::vector<std::string> texts;
    for (const CClockAnimationWindow::MenuItem& item : wnd.BuildMenuItems())
        texts.push_back(item.strText.toStdString());
    return texts;
}

// Turns a missing entry into a text with its command number, so a comparison fails with a readable
// message instead of following a null pointer. It returns a copy, so a menu built just for the
// call may be passed.
std::string TextOf(const std::vector<CTrayMenuEntry>& menu, int nCommand)
{
    const CTrayMenuEntry* pEntry = Find(menu, nCommand);
    return pEntry ? pEntry->strText.toStdString() : "<no entry " + std::to_string(nCommand) + ">";
}

TEST_F(TrayMenu, DuringAnAlarmEveryActionEntryOfBothMenusCarriesItsOwnKey)
{
    const std::string strSong = m_folder.path() + "song.wav";
    WriteFileBytes(strSong, "RIFF");
    AddReminder(kT, "Loud", {strSong});
    GiveEveryActionItsOwnKey();
    CMainWindow& wnd = MakeWindow();
    m_now.Set(kT);
    wnd.OnTick();
    ASSERT_TRUE(wnd.IsAlarmShowing());
    ASSERT_TRUE(wnd.GetRemindWindow().IsPlaying());

    struct Expect
    {
        int nCommand;
        const char* pszText;
    };
    // The suffix shows which action an entry asked for, and that does not follow the menu's order:
    // the first entry belongs to action 10, the next ones to 2, 3 and so on. An entry wired to its
    // neighbour's action would show the wrong number.
    const Expect tray[] = {
        {1059, "&Remind Setting(Ctrl + Shift + F10)"},
        {1036, "&Remind Me Later(Ctrl + Shift + F2)"},
        {1037, "&One Time Reminder(Ctrl + Shift + F3)"},
        {1038, "P&eriod Reminder(Ctrl + Shift + F4)"},
        {1039, "Holiday && &Birthday Reminder(Ctrl + Shift + F5)"},
        {1040, "&Temporary Reminder(Ctrl + Shift + F6)"},
        {1041, "&Shutdown Computer(Ctrl + Shift + F7)"},
        {2526, "&Pause animation(Ctrl + Shift + F8)"},
        {2527, "H&ide animation(Ctrl + Shift + F9)"},
        {1029, "&Hide(Ctrl + Shift + F1)"},
        // Entries without an action stand alone.
        {1035, "Hot&key"},
        {1034, "&Autostart"},
        {1032, "Sto&p music"},
        {2525, "&Editor"},
        {1028, "E&xit"},
    };
    const std::vector<CTrayMenuEntry> menu = wnd.BuildTrayMenu();
    for (const Expect& e : tray)
        EXPECT_EQ(TextOf(menu, e.nCommand), e.pszText);
    // The submenus themselves have no action.
    EXPECT_EQ(menu[1].strText.toStdString(), "&New Reminder");
    EXPECT_EQ(menu[2].strText.toStdString(), "&Options");

    // The remind window asks its owner, the clock window, for the keys of its two entries.
    std::vector<std::string> remind = RemindMenuTexts(wnd.GetRemindWindow());
    // Checked first because front and back are read next. Only those two entries have an action,
    // so the loop goes from the second to the last but one and expects no key text.
    ASSERT_GE(remind.size(), 2u);
    EXPECT_EQ(remind.front(), "&Hide(Ctrl + Shift + F9)");
    EXPECT_EQ(remind.back(), "&Continue play(Ctrl + Shift + F8)");
    for (std::size_t i = 1; i + 1 < remind.size(); ++i)
        EXPECT_EQ(remind[i].find("Ctrl"), std::string::npos) << remind[i];

    // Paused, and with the clock hidden, the other texts carry the same keys.
    wnd.OnCommand(CMainWindow::kCmdPauseAnimation);
    wnd.HideClock();
    EXPECT_EQ(TextOf(wnd.BuildTrayMenu(), 2526), "&Play animation(Ctrl + Shift + F8)");
    EXPECT_EQ(TextOf(wnd.BuildTrayMenu(), 1029), "&Show(Ctrl + Shift + F1)");

    // Both menus are built afresh: a key taken away leaves its entries bare.
    GetHotkeyManager().SetHotkey(HOTKEY_HIDE_ANIMATION, 0);
    GetHotkeyManager().SetHotkey(HOTKEY_PAUSE_ANIMATION, 0);
    EXPECT_EQ(TextOf(wnd.BuildTrayMenu(), 2527), "H&ide animation");
    EXPECT_EQ(TextOf(wnd.BuildTrayMenu(), 2526), "&Play animation");
    // The remind window's menu is fetched again because the earlier list still holds the old
    // texts. A key of 0 means none, and the parentheses go with it.
    remind = RemindMenuTexts(wnd.GetRemindWindow());
    EXPECT_EQ(remind.front(), "&Hide");
    EXPECT_EQ(remind.back(), "&Continue play");
}

TEST_F(TrayMenu, EachPressRunsItsActionUnlessADialogOrTheMenuIsOpen)
{
    const std::string strSong = m_folder.path() + "song.wav";
    WriteFileBytes(strSong, "RIFF");
    CTask task;
    task.m_strDescription = "Loud";
    task.m_strMessage = "Loud and then off";
    task.m_nTimeMode = kTimeModeFixedTime;
    task.m_timeStart = CLocalTime(kT);
    task.m_arrMusic = {strSong};
    // Ended by the user, the alarm must not lead to the shut-down countdown.
    task.m_bShutdownAfter = true;
    AddReminder(task);
    GiveEveryActionItsOwnKey();
    CMainWindow& wnd = MakeWindow();
    m_now.Set(kT);
    wnd.OnTick();
    ASSERT_TRUE(wnd.IsAlarmShowing());
    CClockAnimationWindow& remind = wnd.GetRemindWindow();
    const auto press = [&](int nAction)
    {
        // The press must be accepted by the fake backend, or the later checks that nothing
        // happened would prove nothing. Its effect arrives through the event loop, so events are
        // processed before the outcome is read. A failed assertion here leaves only the lambda,
        // not the test.
        ASSERT_TRUE(m_pHotkeys->Press(KeyOfAction(nAction))) << nAction;
        QCoreApplication::processEvents();
    };

    // "Pause(Play) animation" pauses and resumes the remind window.
    press(HOTKEY_PAUSE_ANIMATION);
    EXPECT_TRUE(remind.IsPaused());
    press(HOTKEY_PAUSE_ANIMATION);
    EXPECT_TRUE(remind.IsPlaying());

    // "Shutdown computer" opens the shut-down-later dialog; meanwhile no key acts.
    m_fnOnDialog = [&](QDialog&)
    {
        // Each of these keys would leave a trace if it acted: a paused window, an ended alarm, a
        // hidden clock or a second dialog title. The checks after the dialog look for all four.
        press(HOTKEY_PAUSE_ANIMATION);
        press(HOTKEY_HIDE_ANIMATION);
        press(HOTKEY_HIDE_SHOW);
        press(HOTKEY_SHUTDOWN);
    };
    press(HOTKEY_SHUTDOWN);
    EXPECT_EQ(m_arrDialogTitles, std::vector<std::string>{"Shutdown "});
    EXPECT_TRUE(m_bBusyInDialog);
    EXPECT_TRUE(wnd.IsAlarmShowing());
    EXPECT_TRUE(remind.IsPlaying());
    EXPECT_TRUE(wnd.isVisible());
    // The dialog was answered with the fixture's default, Rejected, so no shut-down time is set.
    EXPECT_TRUE(wnd.GetShutdownTime().IsUnset());
    m_fnOnDialog = nullptr;

    // Nor while the tray menu is open.
    wnd.SetMenuRunner(
        [&](QMenu&, QPoint)
        {
            press(HOTKEY_HIDE_SHOW);
            press(HOTKEY_HIDE_ANIMATION);
            // No command is returned, so nothing runs once the menu closes, and a change seen
            // afterwards could only come from the keys.
            return 0;
        });
    wnd.ShowTrayMenu(QPoint(100, 100));
    EXPECT_TRUE(wnd.isVisible());
    EXPECT_TRUE(wnd.IsAlarmShowing());

    // "Hide animation" ends the alarm as the user's doing, music and all.
    press(HOTKEY_HIDE_ANIMATION);
    EXPECT_FALSE(wnd.IsAlarmShowing());
    EXPECT_FALSE(remind.IsWindow());
    EXPECT_FALSE(wnd.GetPlaylist()->IsMusicOn());
    // Without an alarm the two animation keys find nothing to act on.
    press(HOTKEY_PAUSE_ANIMATION);
    // With no alarm showing, neither key may open the remind window or fail on its absence.
    press(HOTKEY_HIDE_ANIMATION);
    EXPECT_FALSE(remind.IsWindow());

    // "Hide(Show)" hides and shows the clock.
    press(HOTKEY_HIDE_SHOW);
    EXPECT_FALSE(wnd.isVisible());
    EXPECT_EQ(wnd.GetTrayIconNumber(), CMainWindow::kIconHidden);
    press(HOTKEY_HIDE_SHOW);
    EXPECT_TRUE(wnd.isVisible());
    EXPECT_EQ(wnd.GetTrayIconNumber(), CMainWindow::kIconShown);
    EXPECT_EQ(m_arrDialogTitles, std::vector<std::string>{"Shutdown "});
    EXPECT_EQ(m_shutdown.m_nPowerOffs, 0);
    // The streamed text is evaluated only when the check fails, which means the list is not empty
    // and has a first element.
    EXPECT_TRUE(m_messages.texts().empty()) << m_messages.texts()[0];
}

TEST_F(TrayMenu, HotKeysAreRegisteredAtCreationAndIgnoredWhileBusy)
{
    const std::uint32_t key = MakeHotkey(kHotkeyControl | kHotkeyShift, kVkF5);
    GetHotkeyManager().SetHotkey(HOTKEY_HIDE_SHOW, key);
    CMainWindow& wnd = MakeWindow();
    ASSERT_TRUE(GetHotkeyManager().IsRegistered(HOTKEY_HIDE_SHOW));

    ASSERT_TRUE(m_pHotkeys->Press(key));
    QCoreApplication::processEvents();
    EXPECT_FALSE(wnd.isVisible());

    // While the about box is open the press does nothing.
    m_fnOnDialog = [&](QDialog&)
    {
        m_pHotkeys->Press(key);
        QCoreApplication::processEvents();
    };
    wnd.OnCommand(CMainWindow::kCmdAbout);
    EXPECT_TRUE(m_bBusyInDialog);
    // The clock was already hidden by the first press, so a press that got through would have
    // shown it again.
    EXPECT_FALSE(wnd.isVisible());
    EXPECT_EQ(m_arrDialogTitles, std::vector<std::string>{"About Brevio"});

    m_fnOnDialog = nullptr;
    // The same key works again once the dialog has closed: being busy makes the window ignore the
    // press but does not give up the registration.
    ASSERT_TRUE(m_pHotkeys->Press(key));
    QCoreApplication::processEvents();
    EXPECT_TRUE(wnd.isVisible());

    bool bExited = false;
    // The handler takes the place of leaving the program, so the test can go on and see that the
    // window is gone and its key released.
    wnd.SetExitHandler([&] { bExited = true; });
    wnd.OnCommand(CMainWindow::kCmdExit);
    EXPECT_TRUE(bExited);
    EXPECT_FALSE(wnd.IsWindow());
    EXPECT_FALSE(GetHotkeyManager().IsRegistered(HOTKEY_HIDE_SHOW));
}

TEST_F(TrayMenu, TheMenuDoesNothingWhileBusyAndRunsTheChosenCommandAfterClosing)
{
    CMainWindow& wnd = MakeWindow();
    int nMenus = 0;
    bool bBusyInMenu = false;
    // Stands in for the popup: it notes the busy state while the menu is open and returns the
    // command the user would have picked.
    wnd.SetMenuRunner(
        [&](QMenu& menu, QPoint)
        {
            ++nMenus;
            bBusyInMenu = wnd.IsBusy();
            EXPECT_FALSE(menu.actions().isEmpty());
            return static_cast<int>(CMainWindow::kCmdShowHide);
        });
    wnd.ShowTrayMenu(QPoint(100, 100));
    EXPECT_EQ(nMenus, 1);
    EXPECT_TRUE(bBusyInMenu);
    EXPECT_FALSE(wnd.IsBusy());
    EXPECT_FALSE(wnd.isVisible()); // "&Hide" ran after the menu closed

    // A dialog open: no menu, and the tray click only brings the clock forward.
    m_fnOnDialog = [&](QDialog&)
    {
        // The clock is hidden at this point and the menu count is 1. An extra menu would raise the
        // count, and a click or toggle that took effect would show the clock; the checks below
        // rule out both.
        wnd.ShowTrayMenu(QPoint(100, 100));
        wnd.OnTrayRightClick(QPoint(100, 100));
        wnd.OnTrayLeftClick();
        wnd.ToggleClock();
    };
    wnd.OnCommand(CMainWindow::kCmdHotkey);
    EXPECT_EQ(m_arrDialogTitles, std::vector<std::string>{"Hotkey setting"});
    EXPECT_EQ(nMenus, 1);
    EXPECT_FALSE(wnd.isVisible());
    wnd.OnTrayLeftClick();
    EXPECT_TRUE(wnd.isVisible());
}

// A missing setting counts as on, so the first use of the command switches autostart off and the
// second on. Each use must change the setting in config.cfg and the entry in the autostart folder
// together.
TEST_F(TrayMenu, AutostartTogglesTheSettingAndTheEntry)
{
    CMainWindow& wnd = MakeWindow();
    // The entry is named after the running executable.
    std::string strProgram;
    ASSERT_TRUE(GetProgramPath(strProgram));
    // Takes what follows the last slash: "/opt/app/clock" gives "clock.desktop". With no slash,
    // rfind returns npos and adding 1 wraps to 0, so the whole name is used.
    const std::string strEntry =
        m_folder.path() + "autostart/" + strProgram.substr(strProgram.rfind('/') + 1) + ".desktop";
    wnd.OnCommand(CMainWindow::kCmdAutostart);
    EXPECT_NE(ReadFileBytes(m_folder.path() + "config.cfg").find("autoRun=0"), std::string::npos);
    EXPECT_EQ(GetPathKind(strEntry), -1);
    wnd.OnCommand(CMainWindow::kCmdAutostart);
    EXPECT_NE(ReadFileBytes(m_folder.path() + "config.cfg").find("autoRun=1"), std::string::npos);
    EXPECT_EQ(GetPathKind(strEntry), 0);
    EXPECT_NE(ReadFileBytes(strEntry).find(" MINISIZE"), std::string::npos);
    EXPECT_TRUE(m_messages.texts().empty()) << m_messages.texts()[0];
}

TEST_F(TrayMenu, ShutDownLaterSetsPrefillsAndCancelsTheTime)
{
    CMainWindow& wnd = MakeWindow();
    m_nDialogResult = QDialog::Accepted;
    m_fnOnDialog = [](QDialog& dialog)
    {
        // The cast to a reference throws if another kind of dialog opens, so the test cannot
        // quietly go on with the wrong one.
        auto& later = dynamic_cast<CShutdownLater&>(dialog);
        later.SetMinutes(90);
    };
    wnd.OnCommand(CMainWindow::kCmdShutdownLater);
    EXPECT_EQ(wnd.GetShutdownTime(), CLocalTime(GetNow().GetSeconds() + 90 * 60));

    // Half a minute on, the dialog offers the whole minutes left; Cancel calls it off.
    m_now.Set(GetNow().GetSeconds() + 30);
    // Starts at -1 so that a dialog that never opened is not taken for one offering 0 minutes.
    int nShown = -1;
    m_nDialogResult = QDialog::Rejected;
    m_fnOnDialog = [&](QDialog& dialog)
    { nShown = dynamic_cast<CShutdownLater&>(dialog).GetMinutesEdit()->text().toInt(); };
    wnd.OnCommand(CMainWindow::kCmdShutdownLater);
    EXPECT_EQ(nShown, 89);
    EXPECT_TRUE(wnd.GetShutdownTime().IsUnset());
}

TEST_F(TrayMenu, ChoosingASkinAppliesItAndSwitchesTheRandomChangeOff)
{
    CMainWindow& wnd = MakeWindow();
    // Switched on first, since otherwise the check that the choice switches it off would hold
    // without any effect.
    GetSkinManager().SetRandomSkin(true);
    std::vector<int> ids;
    GetSkinManager().GetSkinIDs(ids, kSkinKindMain);
    ASSERT_EQ(ids.size(), 2u);
    // The ids are given out by the skin library, so the test picks whichever of the two is not in
    // use.
    const int nOther = ids[0] == m_nFirstMainSkin ? ids[1] : ids[0];
    const int nWidthBefore = wnd.width();

    wnd.OnCommand(CMainWindow::kCmdFirstSkin + nOther);
    EXPECT_EQ(wnd.GetCurrentSkinID(), nOther);
    // The two skins' pictures are 200 and 300 wide, so a changed width shows that the skin reached
    // the window and not only the settings.
    EXPECT_NE(wnd.width(), nWidthBefore);
    EXPECT_EQ(GetSkinManager().GetMainSkinID(), nOther);
    EXPECT_FALSE(GetSkinManager().GetRandomSkin());
    EXPECT_TRUE(Find(wnd.BuildTrayMenu(), CMainWindow::kCmdFirstSkin + nOther)->bChecked);

    // The checked one again: reapplied, and random stays off.
    GetSkinManager().SetRandomSkin(true);
    wnd.OnCommand(CMainWindow::kCmdFirstSkin + nOther);
    EXPECT_FALSE(GetSkinManager().GetRandomSkin());
    // An id that is no skin changes nothing.
    wnd.OnCommand(CMainWindow::kCmdFirstSkin + 999);
    EXPECT_EQ(wnd.GetCurrentSkinID(), nOther);
}

TEST_F(TrayMenu, HelpOpensTheHtmlHelpOrTheChmFileWhenThereIsOne)
{
    CMainWindow& wnd = MakeWindow();
    std::vector<QUrl> opened;
    wnd.SetUrlOpener(
        [&](const QUrl& url)
        {
            opened.push_back(url);
            // Reports success for the first call and failure for the second. The one message
            // expected below must therefore belong to help.chm, which is written between the two
            // commands.
            return opened.size() == 1;
        });
    wnd.OnCommand(CMainWindow::kCmdHelp);
    WriteFileBytes(m_folder.path() + "help.chm", "ITSF");
    wnd.OnCommand(CMainWindow::kCmdHelp);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), m_folder.path() + "help/index.html");
    EXPECT_EQ(opened[1].toLocalFile().toStdString(), m_folder.path() + "help.chm");
    // The second opening failed: the user is told.
    ASSERT_EQ(m_messages.texts().size(), 1u) << m_messages.texts()[0];
    EXPECT_NE(m_messages.texts()[0].find("help.chm"), std::string::npos);
}

TEST_F(TrayMenu, HidingReleasesTheSkinsAndSwapsTheTrayIcon)
{
    CMainWindow& wnd = MakeWindow();
    EXPECT_EQ(wnd.GetTrayIconNumber(), CMainWindow::kIconShown);
    wnd.OnCommand(CMainWindow::kCmdMinimize);
    EXPECT_FALSE(wnd.isVisible());
    EXPECT_FALSE(wnd.GetClockFace().IsRunning());
    EXPECT_EQ(wnd.GetTrayIconNumber(), CMainWindow::kIconHidden);
    wnd.OnCommand(CMainWindow::kCmdShowHide);
    EXPECT_TRUE(wnd.isVisible());
    EXPECT_TRUE(wnd.GetClockFace().IsRunning());
    EXPECT_EQ(wnd.GetTrayIconNumber(), CMainWindow::kIconShown);
    // The two icons are drawn and differ.
    const QImage shown = CMainWindow::MakeTrayIcon(CMainWindow::kIconShown).pixmap(22).toImage();
    const QImage hidden = CMainWindow::MakeTrayIcon(CMainWindow::kIconHidden).pixmap(22).toImage();
    EXPECT_FALSE(shown.isNull());
    EXPECT_NE(shown, hidden);
}
TEST_F(TrayMenu, WithoutATrayEveryWayOfHidingIsRefusedWithAMessage)
{
    // Set before the window is made, so the window starts out on a desktop without a tray.
    SetSystemTrayOverride(false);
    CMainWindow& wnd = MakeWindow();
    std::vector<std::string> texts;
    // A sink of its own lets the test clear the list before each way and count exactly one message
    // for it. The fixture's recorder gets nothing meanwhile, which is why it must still be empty
    // at the end.
    const MessageSink previous =
        SetMessageSink([&](const std::string& text) { texts.push_back(text); });
    wnd.SetMenuRunner([](QMenu&, QPoint) { return static_cast<int>(CMainWindow::kCmdShowHide); });
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"the minimize button", [&] { wnd.OnCommand(CMainWindow::kCmdMinimize); }},
        {"the hot key", [&] { wnd.ToggleClock(); }},
        {"a tray click", [&] { wnd.OnTrayLeftClick(); }},
        {"the menu's \"&Hide\"", [&] { wnd.ShowTrayMenu(QPoint(100, 100)); }},
        {"a double click", [&] { QTest::mouseDClick(&wnd, Qt::LeftButton, {}, QPoint(150, 50)); }},
    };
    for (const auto& [what, hide] : ways)
    {
        texts.clear();
        hide();
        EXPECT_TRUE(wnd.isVisible()) << what;
        EXPECT_EQ(wnd.GetTrayIconNumber(), CMainWindow::kIconShown) << what;
        ASSERT_EQ(texts.size(), 1u) << what;
        EXPECT_NE(texts[0].find("No system tray"), std::string::npos) << texts[0];
        // The menu way makes the window busy while it runs, and the refusal must not leave it in
        // that state.
        EXPECT_FALSE(wnd.IsBusy()) << what;
    }
    SetMessageSink(previous);

    // Once a tray runs, the same double click hides the clock.
    SetSystemTrayOverride(true);
    // The point (150, 50) lies inside either skin, as both are 60 high and at least 200 wide, and
    // away from the time symbol's position at (10, 10).
    QTest::mouseDClick(&wnd, Qt::LeftButton, {}, QPoint(150, 50));
    EXPECT_FALSE(wnd.isVisible());
    EXPECT_TRUE(m_messages.texts().empty()) << m_messages.texts()[0];
}

TEST_F(TrayMenu, AMinisizeStartWithoutATrayShowsTheClockUntilOneRuns)
{
    // With a tray: hidden at once.
    CMainWindow& first = MakeWindow();
    // With a tray present there is nothing to wait for, so the clock hides within the call.
    first.HideClockWhenTrayRuns();
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(first.IsWaitingForTray());

    SetSystemTrayOverride(false);
    // MakeWindow replaces the fixture's window and destroys the one before, so the reference
    // "first" must not be used from here on.
    CMainWindow& wnd = MakeWindow();
    wnd.HideClockWhenTrayRuns();
    EXPECT_TRUE(wnd.isVisible());
    EXPECT_TRUE(wnd.IsWaitingForTray());

    // The tray comes up while a dialog of the clock is open: the clock waits for it to close.
    m_fnOnDialog = [&](QDialog&)
    {
        SetSystemTrayOverride(true);
        // Waits a second and a half with events running, so the window can notice the new tray. It
        // must put off hiding, because the dialog is still open.
        QTest::qWait(1500);
        EXPECT_TRUE(wnd.isVisible());
    };
    wnd.OnCommand(CMainWindow::kCmdAbout);
    // Hiding comes from the event loop some time after the dialog has closed, so the condition is
    // polled for up to ten seconds instead of being checked once.
    QTRY_VERIFY_WITH_TIMEOUT(!wnd.isVisible(), 10000);
    EXPECT_FALSE(wnd.IsWaitingForTray());
    EXPECT_EQ(wnd.GetTrayIconNumber(), CMainWindow::kIconHidden);

    // Shown by the user meanwhile (a second start, the hot key), the clock stays when the tray
    // comes.
    m_fnOnDialog = nullptr;
    SetSystemTrayOverride(false);
    CMainWindow& shown = MakeWindow();
    shown.HideClockWhenTrayRuns();
    // Showing the clock cancels the wait; otherwise a tray that came up later would hide a window
    // the user had asked for.
    shown.ShowClock();
    EXPECT_FALSE(shown.IsWaitingForTray());
    EXPECT_TRUE(m_messages.texts().empty()) << m_messages.texts()[0];
}
} // namespace
