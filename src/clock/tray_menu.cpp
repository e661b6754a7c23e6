// The tray menu of the clock window, its commands and the hot-key dispatch.
#include "alarm/shutdown_dialogs.h"
#include "clock/about_dialog.h"
#include "clock/main_window.h"
#include "core/config_file.h"
#include "core/message_service.h"
#include "hotkeys/hotkey_dialog.h"
#include "hotkeys/hotkey_manager.h"
#include "platform/autostart.h"
#include "skins/skin_manager.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QUrl>

namespace
{
// The suffix comes from the hot-key manager on each call, so a menu built after a hot key changed
// carries the new text. nAction is one of the HOTKEY_ constants, not a menu command.
QString WithSuffix(const char* pszText, int nAction)
{
    return QString::fromUtf8(pszText) +
           QString::fromStdString(GetHotkeyManager().GetMenuSuffix(nAction));
}

int ReadAutoRun()
{
    // The starting 1 is what callers get when GetInt stores nothing, so autostart then counts as
    // on.
    int nAutoRun = 1;
    GetConfig().GetInt("autoRun", nAutoRun);
    return nAutoRun;
}

// Turns the entry tree into Qt items, calling itself for each level of submenu. The separator test
// comes first, so an entry with empty text becomes a separator whatever else it holds. A submenu's
// own nCommand, bEnabled and bChecked are not used.
void FillMenu(QMenu& menu, const std::vector<CTrayMenuEntry>& entries)
{
    for (const CTrayMenuEntry& entry : entries)
    {
        if (entry.IsSeparator())
        {
            menu.addSeparator();
            continue;
        }
        if (!entry.arrSubItems.empty())
        {
            QMenu* pSub = menu.addMenu(entry.strText);
            FillMenu(*pSub, entry.arrSubItems);
            continue;
        }
        QAction* pAction = menu.addAction(entry.strText);
        // The command number travels in the action's data; ShowTrayMenu reads it back from the
        // chosen action.
        pAction->setData(entry.nCommand);
        pAction->setEnabled(entry.bEnabled);
        // Only a ticked entry is made checkable. The tick Qt flips on a click is lost with the
        // menu, and the next BuildTrayMenu reads the state afresh.
        if (entry.bChecked)
        {
            pAction->setCheckable(true);
            pAction->setChecked(true);
        }
    }
}

CTrayMenuEntry Entry(QString strText, int nCommand, bool bEnabled = true, bool bChecked = false)
{
    CTrayMenuEntry entry;
    entry.strText = std::move(strText);
    entry.nCommand = nCommand;
    entry.bEnabled = bEnabled;
    entry.bChecked = bChecked;
    return entry;
}

CTrayMenuEntry Submenu(QString strText, std::vector<CTrayMenuEntry> items)
{
    CTrayMenuEntry entry;
    entry.strText = std::move(strText);
    entry.arrSubItems = std::move(items);
    return entry;
}
} // namespace

std::vector<CTrayMenuEntry> CMainWindow::BuildTrayMenu() const
{
    // Entries whose dialog is not part of the program yet stand disabled.
    constexpr bool kHasReminderList = false;
    constexpr bool kHasReminderEditor = false;
    constexpr bool kHasRemindLater = false;
    constexpr bool kHasSkinEditor = false;

    std::vector<CTrayMenuEntry> menu;
    menu.push_back(Entry(WithSuffix("&Remind Setting", HOTKEY_REMIND_SETTING), kCmdRemindList,
                         kHasReminderList));
    // In these labels a single & marks the access key, while && shows one literal ampersand, as in
    // "Holiday & Birthday Reminder".
    menu.push_back(
        Submenu(QStringLiteral("&New Reminder"),
                {Entry(WithSuffix("&Remind Me Later", HOTKEY_REMIND_LATER), kCmdRemindLater,
                       kHasRemindLater),
                 Entry(WithSuffix("&One Time Reminder", HOTKEY_ONE_TIME_REMIND), kCmdNewOneTime,
                       kHasReminderEditor),
                 Entry(WithSuffix("P&eriod Reminder", HOTKEY_PERIOD_REMIND), kCmdNewPeriod,
                       kHasReminderEditor),
                 Entry(WithSuffix("Holiday && &Birthday Reminder", HOTKEY_HOLIDAY_REMIND),
                       kCmdNewHoliday, kHasReminderEditor),
                 Entry(WithSuffix("&Temporary Reminder", HOTKEY_TEMPORARY_REMIND), kCmdNewTemporary,
                       kHasReminderEditor),
                 Entry(WithSuffix("&Shutdown Computer", HOTKEY_SHUTDOWN), kCmdShutdownLater)}));
    menu.push_back(
        Submenu(QStringLiteral("&Options"),
                {Entry(QStringLiteral("Hot&key"), kCmdHotkey),
                 Entry(QStringLiteral("&Autostart"), kCmdAutostart, true, ReadAutoRun() != 0)}));
    menu.push_back(CTrayMenuEntry());
    const CAlarmPlaylist& playlist = m_alarm.GetPlaylist();
    // The entry needs both the music switched on and at least one file in the playlist.
    if (playlist.IsMusicOn() && !playlist.GetFiles().empty())
        menu.push_back(Entry(QStringLiteral("Sto&p music"), kCmdStopMusic));
    // Play and pause share one command, which carries no direction. OnPauseAnimation tests paused
    // and playing in the same order, so the label and the action agree as long as both keep it.
    // With neither state there is no entry.
    if (m_wndRemind.IsPaused())
        menu.push_back(
            Entry(WithSuffix("&Play animation", HOTKEY_PAUSE_ANIMATION), kCmdPauseAnimation));
    else if (m_wndRemind.IsPlaying())
        menu.push_back(
            Entry(WithSuffix("&Pause animation", HOTKEY_PAUSE_ANIMATION), kCmdPauseAnimation));
    if (m_alarm.IsAlarmShowing())
        menu.push_back(
            Entry(WithSuffix("H&ide animation", HOTKEY_HIDE_ANIMATION), kCmdHideAnimation));
    menu.push_back(
        Entry(WithSuffix(isVisible() ? "&Hide" : "&Show", HOTKEY_HIDE_SHOW), kCmdShowHide));

    std::vector<CTrayMenuEntry> skins;
    std::vector<int> ids;
    CSkinManager& library = GetSkinManager();
    library.GetSkinIDs(ids, kSkinKindMain);
    for (const int nID : ids)
    {
        // Ids past 1000 would leave the command range.
        if (nID < 0 || nID > kCmdLastSkin - kCmdFirstSkin)
            continue;
        // The id is carried inside the command: skin 0 becomes 1524 and skin 1000 becomes 2524,
        // and OnCommand subtracts kCmdFirstSkin again. Skin 1001 would give 2525, which is
        // kCmdEditor.
        skins.push_back(Entry(QString::fromStdString(library.GetSkinName(nID)), kCmdFirstSkin + nID,
                              true, nID == m_nCurrentSkinID));
    }
    skins.push_back(CTrayMenuEntry());
    skins.push_back(Entry(QStringLiteral("&Editor"), kCmdEditor, kHasSkinEditor));
    menu.push_back(Submenu(QStringLiteral("&Change Skin"), std::move(skins)));
    menu.push_back(Entry(QStringLiteral("E&xit"), kCmdExit));
    return menu;
}

// Runs the menu while m_bBusy is set, which turns away a second menu, hot keys and the dialogs
// guarded by the same flag. IsBusy reports the flag to the alarm controller too.
void CMainWindow::ShowTrayMenu(QPoint ptScreen)
{
    if (m_bBusy)
        return;
    m_bBusy = true;
    // The menu runs its own event loop, in which this window can be destroyed. The guarded pointer
    // then turns null, and no member may be touched afterwards.
    QPointer<CMainWindow> self(this);
    int nCommand = 0;
    {
        QMenu menu;
        FillMenu(menu, BuildTrayMenu());
        if (isVisible())
        {
            raise();
            activateWindow();
        }
        // Right-aligned to the point.
        const QPoint ptMenu(ptScreen.x() - menu.sizeHint().width(), ptScreen.y());
        // A menu closed without a choice yields no action and leaves nCommand at 0, which runs
        // nothing. The data is read inside this block because the action dies with the menu.
        if (m_fnMenuRunner)
            nCommand = m_fnMenuRunner(menu, ptMenu);
        else if (QAction* pChosen = menu.exec(ptMenu))
            nCommand = pChosen->data().toInt();
    }
    if (!self)
        return;
    // Must be cleared before OnCommand: OnAbout, OnHotkeyDialog and OnShutdownLater return at once
    // while it is set.
    m_bBusy = false;
    if (nCommand != 0)
        OnCommand(nCommand);
}

int CMainWindow::RunModal(QDialog& dialog)
{
    if (m_fnDialogRunner)
        return m_fnDialogRunner(dialog);
    return dialog.exec();
}

void CMainWindow::OnCommand(int nCommand)
{
    // Child ids double as commands, and the element index is the id less 2: button 3 marks element
    // 1, the clock face 18 marks element 16. Every other command is dropped in edit mode.
    if (m_bEditMode)
    {
        // A click on a child in the preview marks its element.
        if (nCommand == kClockFaceID ||
            std::find(std::begin(kButtonCommands), std::end(kButtonCommands), nCommand) !=
                std::end(kButtonCommands))
            MarkElement(nCommand - 2);
        return;
    }
    if (nCommand >= kCmdFirstSkin && nCommand <= kCmdLastSkin)
    {
        OnUseSkin(nCommand - kCmdFirstSkin);
        return;
    }
    switch (nCommand)
    {
    case kCmdMinimize:
        HideClock();
        break;
    case kCmdAbout:
        OnAbout();
        break;
    case kCmdHelp:
        OnHelp();
        break;
    case kCmdExit:
        OnExit();
        break;
    case kCmdShowHide:
        ToggleClock();
        break;
    case kCmdStopMusic:
        OnStopMusic();
        break;
    case kCmdAutostart:
        OnToggleAutostart();
        break;
    case kCmdHotkey:
        OnHotkeyDialog();
        break;
    case kCmdShutdownLater:
        OnShutdownLater();
        break;
    case kCmdPauseAnimation:
        OnPauseAnimation();
        break;
    case kCmdHideAnimation:
        OnHideAnimation();
        break;
    default:
        // The skin editor (3, 2525), the reminder list (15, 1059), remind later (1036) and the
        // reminder editor (1037..1040) are not part of the program yet.
        break;
    }
}

// Maps the registration id to an action and the action to a menu command, so a hot key and its
// menu entry share one handler. Presses during a menu or guarded dialog are dropped, not queued.
void CMainWindow::OnHotkey(int nHotkeyID)
{
    const int nAction = GetHotkeyManager().FindAction(nHotkeyID);
    if (nAction == 0 || m_bBusy)
        return;
    if (nAction == HOTKEY_HIDE_SHOW)
        ToggleClock();
    else
        OnCommand(GetHotkeyCommand(nAction));
}

void CMainWindow::OnAbout()
{
    if (m_bBusy)
        return;
    m_bBusy = true;
    SetTopmost(false);
    CAboutDialog dialog(this);
    RunModal(dialog);
    SetTopmost(true);
    m_bBusy = false;
}

void CMainWindow::OnHelp()
{
    const QString strPath = GetHelpPath();
    // A plain path would not do as a URL: a drive letter, for instance, would be read as the
    // scheme.
    const QUrl url = QUrl::fromLocalFile(strPath);
    const bool bOpened = m_fnUrlOpener ? m_fnUrlOpener(url) : QDesktopServices::openUrl(url);
    if (!bOpened)
        ShowMessage("Cannot open the help " + strPath.toStdString() + ".");
}

// m_fnExit is a member read after DestroyWindow, so that call must leave this object alive.
void CMainWindow::OnExit()
{
    GetHotkeyManager().UnregisterAll();
    DestroyWindow();
    if (m_fnExit)
        m_fnExit();
}

void CMainWindow::OnStopMusic()
{
    m_alarm.StopMusic();
}

void CMainWindow::OnToggleAutostart()
{
    CConfigFile& config = GetConfig();
    const int nNew = ReadAutoRun() != 0 ? 0 : 1;
    config.SetInt("autoRun", nNew);
    // The setting is saved first; if that fails, SetAutostart is not called and the system's
    // autostart entry is not touched from here.
    if (!config.Save())
    {
        ShowMessage("Write config file failed!");
        return;
    }
    SetAutostart(nNew != 0, "", "", "MINISIZE", "brevio", "");
}

void CMainWindow::OnHotkeyDialog()
{
    if (m_bBusy)
        return;
    m_bBusy = true;
    CHotkeyDlg dialog(this);
    RunModal(dialog);
    m_bBusy = false;
}

// Opens the dialog with the minutes left until a planned shutdown, or 0 when none is set. Seconds
// are cut off: 5430 seconds left gives 90 minutes. A time already past is raised to kMinMinutes.
// Leaving the dialog without accepting clears the planned shutdown.
void CMainWindow::OnShutdownLater()
{
    if (m_bBusy)
        return;
    m_bBusy = true;
    const CLocalTime now = GetNow();
    CShutdownLater dialog(this);
    int nMinutes = 0;
    const CLocalTime shutdown = m_alarm.GetShutdownTime();
    if (!shutdown.IsUnset())
        nMinutes = static_cast<int>(
            std::clamp<std::int64_t>((shutdown.GetSeconds() - now.GetSeconds()) / 60,
                                     CShutdownLater::kMinMinutes, CShutdownLater::kMaxMinutes));
    dialog.SetMinutes(nMinutes);
    const bool bOK = RunModal(dialog) == QDialog::Accepted;
    m_bBusy = false;
    // The clock is read again because the dialog may have stood open for a while: 30 minutes count
    // from its closing, not its opening.
    m_alarm.SetShutdownTime(
        bOK ? CLocalTime(GetNow().GetSeconds() + std::int64_t{dialog.GetMinutes()} * 60)
            : UnsetTime());
    ReleaseSkins();
}

void CMainWindow::OnUseSkin(int nID)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CSkinManager& library = GetSkinManager();
    if (CSkin* pSkin = library.GetSkin(nID))
    {
        ApplySkin(pSkin);
        // Cleared ahead of ReleaseSkins, so this member holds no skin pointer across that call;
        // the code below works with the local pSkin.
        m_pSkin = nullptr;
        library.SetCurrentMainSkin(pSkin);
        // A skin picked by hand switches the random choice off. Both settings must be made before
        // SaveAll to be part of what it saves.
        library.SetRandomSkin(false);
        library.SaveAll();
        ReleaseSkins();
        update();
    }
    // Qt stacks override cursors, so each set needs one restore. It stands outside the if to run
    // for an unknown id as well.
    QApplication::restoreOverrideCursor();
}

void CMainWindow::OnPauseAnimation()
{
    if (m_wndRemind.IsPaused())
        m_wndRemind.Start();
    else if (m_wndRemind.IsPlaying())
        m_wndRemind.PauseForUser();
}

// With a remind window open, the animation is paused and hidden, but the alarm is not ended here.
void CMainWindow::OnHideAnimation()
{
    if (!m_alarm.IsAlarmShowing())
        return;
    m_wndRemind.PauseForUser();
    if (m_wndRemind.IsWindow())
        m_wndRemind.Hide();
    else
    {
        // No remind window could be shown for this alarm: end it as the window would.
        SetEndedByUser();
        // The user mark is set first so that it is in place when the alarm ends; true also asks
        // for the music to stop.
        EndAlarm(true);
    }
}
