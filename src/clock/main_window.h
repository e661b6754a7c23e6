#pragma once

#include "alarm/alarm_controller.h"
#include "alarm/alarm_playlist.h"
#include "core/calendar.h"
#include "core/task.h"
#include "remind/clock_animation_window.h"
#include "remind/remind_owner.h"
#include "toolkit/clock_face.h"
#include "toolkit/message_hook.h"
#include "toolkit/modern_button.h"
#include "toolkit/modern_wnd.h"

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CSkin;
class QDialog;
class QMenu;
class QSystemTrayIcon;
class QUrl;

// One entry of the tray menu as it is built; a separator has no text.
struct CTrayMenuEntry
{
    QString strText;
    int nCommand = 0;
    bool bChecked = false;
    bool bEnabled = true;
    std::vector<CTrayMenuEntry> arrSubItems;
    bool IsSeparator() const { return strText.isEmpty(); }
};

// Joins the tip items with line ends and, while the tip is longer than nLimit characters,
// takes three characters off every item longer than a third of the limit. Always ends: what is
// still too long after that is cut to the limit.
QString ShortenTrayTip(QStringList items, int nLimit);

// The skinned clock on the desktop: the tray icon, the one-second timer that drives the alarm
// controller and shows its alarms, the hot keys and the tray menu's commands. The skin editor
// uses one in edit mode as its preview.
class CMainWindow : public CModernWnd,
                    public IRemindOwner,
                    public IAlarmView,
                    public IClockFaceOwner
{
public:
    enum Command : int
    {
        kCmdSkinEditor = 3,
        kCmdMinimize = 6,
        kCmdAbout = 9,
        kCmdHelp = 12,
        kCmdRemindSetting = 15,
        kCmdExit = 1028,
        kCmdShowHide = 1029,
        kCmdStopMusic = 1032,
        kCmdAutostart = 1034,
        kCmdHotkey = 1035,
        kCmdRemindLater = 1036,
        kCmdNewOneTime = 1037,
        kCmdNewPeriod = 1038,
        kCmdNewHoliday = 1039,
        kCmdNewTemporary = 1040,
        kCmdShutdownLater = 1041,
        kCmdRemindList = 1059,
        kCmdFirstSkin = 1524,
        kCmdLastSkin = 2524,
        kCmdEditor = 2525,
        kCmdPauseAnimation = 2526,
        kCmdHideAnimation = 2527,
    };
    static constexpr std::uintptr_t kTimerID = 99;
    static constexpr int kClockFaceID = 18;
    static constexpr int kTrayIconID = 1234;
    static constexpr int kIconShown = 166;
    static constexpr int kIconHidden = 167;
    static constexpr int kLongTipLimit = 127;
    static constexpr int kShortTipLimit = 63;
    static constexpr int kButtonCount = 5;
    // The buttons' ids, which are also their commands: skin editor, minimize, about, help,
    // remind setting.
    static constexpr std::array<int, kButtonCount> kButtonCommands = {3, 6, 9, 12, 15};

    // Seams: tests run menus and modal dialogs without blocking.
    using MenuRunner = std::function<int(QMenu& menu, QPoint ptScreen)>;
    using DialogRunner = std::function<int(QDialog& dialog)>;
    using UrlOpener = std::function<bool(const QUrl& url)>;

    explicit CMainWindow(bool bEditMode = false);
    ~CMainWindow() override;

    // Dresses the window with a main-window skin (creating it the first time).
    bool ApplySkin(CSkin* pSkin);
    // Outside the editor's preview, refused with a message while no system tray runs: hidden,
    // the clock could not be brought back.
    void HideClock();
    void ShowClock();
    void ToggleClock();
    // The start with MINISIZE: hidden now when a tray runs; else the clock shows, and hides as
    // soon as its icon docked in a tray that came up later (a panel that loses the race at
    // login), unless ShowClock was asked for in between.
    void HideClockWhenTrayRuns();
    bool IsWaitingForTray() const { return m_trayWait.isActive(); }

    // One tick of the one-second timer: the alarm controller's, and the tray tip.
    void OnTick();
    bool ShowAlarm(int nID) { return m_alarm.ShowAlarm(nID); }
    void EndAlarm(bool bStopMusic) override { m_alarm.EndAlarm(bStopMusic); }
    void ForgetPending(int nID) { m_alarm.ForgetPending(nID); }
    void RemoveReminder(int nID, bool bRefreshList);
    void MarkElement(int nIndex);
    void UpdateTrayTip();

    // The tray menu at a screen point; the chosen command runs after it closed.
    void ShowTrayMenu(QPoint ptScreen);
    // The menu as it would show now.
    std::vector<CTrayMenuEntry> BuildTrayMenu() const;
    void OnCommand(int nCommand);
    // A registered hot key was pressed (its registration id).
    void OnHotkey(int nHotkeyID);
    void OnTrayLeftClick();
    void OnTrayRightClick(QPoint ptScreen);

    // IRemindOwner
    void SetEndedByUser() override { m_alarm.SetEndedByUser(); }
    void OpenEditor(int nID) override;
    bool Snooze(int nTaskID, int nMinutes) override { return m_alarm.Snooze(nTaskID, nMinutes); }
    void SkipPeriod(int nReminderID) override { m_alarm.SkipPeriod(nReminderID); }
    std::string GetHotKeyText(const std::string& strAction) override;

    // IAlarmView
    bool OpenRemindWindow(const CTask& task) override;
    void CloseRemindWindow() override;
    bool IsRemindWindowOpen() const override { return m_wndRemind.IsWindow(); }
    bool IsRemindWindowPaused() const override { return m_wndRemind.IsPaused(); }
    bool IsBusy() const override { return m_bBusy; }
    void ReleaseSkins() override;
    void RequestCountdown() override;
    void RemindersChanged() override { UpdateTrayTip(); }

    // Edit mode (the skin editor's preview).
    bool GetEditMode() const { return m_bEditMode; }
    void SetEditorDialog(IRemindSkinEditor* pEditor) { m_pEditorDlg = pEditor; }

    // State, for the start-up, the editor and tests.
    CAlarmController& GetAlarm() { return m_alarm; }
    bool IsAlarmShowing() const { return m_alarm.IsAlarmShowing(); }
    int GetAlarmSeconds() const { return m_alarm.GetAlarmSeconds(); }
    const CTask& GetCurrentTask() const { return m_alarm.GetCurrentTask(); }
    const std::deque<int>& GetPendingList() const { return m_alarm.GetPendingList(); }
    const std::map<int, CLocalTime>& GetDueTimes() const { return m_alarm.GetDueTimes(); }
    bool IsPending(int nID) const { return m_alarm.IsPending(nID); }
    int GetCurrentSkinID() const { return m_nCurrentSkinID; }
    int GetMarkedElement() const { return m_nMarkedElement; }
    const CLocalTime& GetShutdownTime() const { return m_alarm.GetShutdownTime(); }
    void SetShutdownTime(const CLocalTime& time) { m_alarm.SetShutdownTime(time); }
    const CLocalTime& GetNowOfLastTick() const { return m_alarm.GetNowOfLastTick(); }
    int GetTrayIconNumber() const { return m_nTrayIcon; }
    const QString& GetTrayTip() const { return m_strTrayTip; }
    bool HasLongTips() const { return m_bLongTips; }
    QSystemTrayIcon* GetTrayIcon() const { return m_pTray.get(); }
    CClockAnimationWindow& GetRemindWindow() { return m_wndRemind; }
    CClockFace& GetClockFace() { return m_wndClock; }
    CClockButton& GetButton(int nIndex) { return m_arrButtons[static_cast<std::size_t>(nIndex)]; }
    CAlarmPlaylist* GetPlaylist() { return &m_alarm.GetPlaylist(); }
    IAlarmPlayer* GetPlayer() const { return m_pPlayer.get(); }

    void SetMenuRunner(MenuRunner runner) { m_fnMenuRunner = std::move(runner); }
    void SetDialogRunner(DialogRunner runner) { m_fnDialogRunner = std::move(runner); }
    void SetUrlOpener(UrlOpener opener) { m_fnUrlOpener = std::move(opener); }
    // What runs after "E&xit" destroyed the window (the application ends its loop).
    void SetExitHandler(std::function<void()> handler) { m_fnExit = std::move(handler); }
    // The player made at creation; tests put a recorder in its place (before the window exists).
    using PlayerFactory = std::function<std::unique_ptr<IAlarmPlayer>()>;
    static void SetPlayerFactoryForTesting(PlayerFactory factory);

    // The two tray icons, drawn here: the clock shown (166) and hidden (167).
    static QIcon MakeTrayIcon(int nIcon);
    // The help the Help button opens: "help.chm" in the program folder when it is there,
    // else the HTML help.
    static QString GetHelpPath();

protected:
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override;
    bool event(QEvent* pEvent) override;
    void OnDestroy() override;

    void OnClockFaceContextMenu(CClockFace* pFace, QPoint pt) override;

private:
    class CChildHook : public CMessageHook
    {
    public:
        explicit CChildHook(CMainWindow* pWnd);
        std::intptr_t OnHookMessage(CMessageHook* pHook, CModernWnd* pWnd, std::uint32_t nMsg,
                                    std::uintptr_t wParam, std::intptr_t lParam) override;

    private:
        CMainWindow* m_pWnd;
    };

    void OnCreate();
    bool CreateChildren(CSkin* pSkin);
    void DressChildren(CSkin* pSkin);
    void PlaceChildren(CSkin* pSkin);
    void SetTrayIcon(int nIcon);
    // A child moved in the preview: its element's position goes into the skin.
    void OnChildMessage(CModernWnd* pWnd, std::uint32_t nMsg);
    CModernWnd* ControlOfElement(int nIndex);
    int RunModal(QDialog& dialog);
    void SetTopmost(bool bTopmost);

    // Commands.
    void OnAbout();
    void OnHelp();
    void OnExit();
    void OnStopMusic();
    void OnToggleAutostart();
    void OnHotkeyDialog();
    void OnShutdownLater();
    void OnUseSkin(int nID);
    void OnPauseAnimation();
    void OnHideAnimation();
    bool RunCountdown();
    // The countdown the controller asked for, run from the event loop.
    void RunRequestedCountdown();

    bool m_bEditMode = false;
    CSkin* m_pSkin = nullptr;
    int m_nCurrentSkinID = 0;
    int m_nMarkedElement = -1;
    int m_nMarkBorder = 2;
    std::array<CClockButton, kButtonCount> m_arrButtons;
    CClockFace m_wndClock;
    CChildHook m_hook;
    bool m_bChildrenMade = false;
    IRemindSkinEditor* m_pEditorDlg = nullptr;

    std::unique_ptr<QSystemTrayIcon> m_pTray;
    bool m_bLongTips = true;
    int m_nTrayIcon = 0;
    QString m_strTrayTip;
    std::array<QIcon, 2> m_arrIcons;
    int m_nTipMinute = -1;
    QTimer m_trayWait;

    bool m_bBusy = false;
    CClockAnimationWindow m_wndRemind;
    std::unique_ptr<IAlarmPlayer> m_pPlayer;
    CAlarmController m_alarm;
    int m_nTickInterval = 0;

    MenuRunner m_fnMenuRunner;
    DialogRunner m_fnDialogRunner;
    UrlOpener m_fnUrlOpener;
    std::function<void()> m_fnExit;
};
