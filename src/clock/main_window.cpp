/*
 * Runs the desktop clock window: it takes its look from a skin, lives in the tray and once a
 * second drives the clock face, the alarms and the tray tip. ApplySkin creates the window when
 * there is none, and OnCreate then sets up the tray icon, the tick timer and the hotkeys. A tick
 * refreshes the face first and then gives the time to m_alarm, which holds this window as its host
 * for the remind window and the shutdown countdown. In edit mode the tray, tick and hotkeys are
 * left out, and moves of the child controls are written back to the skin.
 */
#include "clock/main_window.h"

#include "alarm/music_player.h"
#include "alarm/shutdown_dialogs.h"
#include "core/message_service.h"
#include "core/program_folder.h"
#include "core/task_manager.h"
#include "core/utilities.h"
#include "hotkeys/hotkey_manager.h"
#include "platform/shutdown.h"
#include "platform/system_tray.h"
#include "skins/skin.h"
#include "skins/skin_manager.h"
#include "toolkit/modern_tooltip.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>

namespace
{
// The element of each button's "(up)" picture.
constexpr std::array<int, CMainWindow::kButtonCount> kButtonElements = {
    kElementSkinButton, kElementMinimizeButton, kElementAboutButton, kElementHelpButton,
    kElementRemindButton};
// Same order as kButtonElements and kButtonCommands: one index picks a button's picture, tip and
// command.
const char* const kButtonTips[CMainWindow::kButtonCount] = {"Skin editor", "Minimize", "About",
                                                            "Help", "Remind setting"};

// The look of the buttons' tool tips.
constexpr ColorRef kTipText = 0xC73526;
constexpr ColorRef kTipBack = 0xE2BB84;
constexpr ColorRef kTipBorder = 0xF79036;
constexpr ColorRef kMarkColor = 0x00FF00;

// Empty unless a test has set it. As a local static it exists from the first call on, whatever the
// order of static initialisation.
CMainWindow::PlayerFactory& PlayerFactoryOverride()
{
    static CMainWindow::PlayerFactory factory;
    return factory;
}

// The alarm player, made at the first alarm: starting the media framework costs start-up
// time and memory that a clock with no alarm due never needs.
class CLazyAlarmPlayer : public IAlarmPlayer
{
public:
    bool Play(const std::string& path) override
    {
        if (!m_pPlayer)
            m_pPlayer = std::make_unique<CMusicPlayer>();
        return m_pPlayer->Play(path);
    }
    // Before the first Play there is nothing to ask, so the answer is false and no player is made
    // for the question.
    bool IsPlaying() override { return m_pPlayer && m_pPlayer->IsPlaying(); }
    void Stop() override
    {
        if (m_pPlayer)
            m_pPlayer->Stop();
    }

private:
    std::unique_ptr<CMusicPlayer> m_pPlayer;
};

std::string ElementName(int nIndex)
{
    return SkinElementName(nIndex);
}

std::unique_ptr<IAlarmPlayer> MakeAlarmPlayer()
{
    // Looked up while a window is being constructed, so a test must set its factory before it
    // makes the window.
    CMainWindow::PlayerFactory& factory = PlayerFactoryOverride();
    return factory ? factory() : std::make_unique<CLazyAlarmPlayer>();
}
} // namespace

// Joins the items with line ends and, while the tip is too long, takes three characters off each
// item longer than a third of the limit, so short items stay whole. With a limit of 127 the third
// is 42: items of 100, 30 and 10 characters make 142 with two line ends, and five rounds bring the
// first to 85 and the tip to exactly 127.
QString ShortenTrayTip(QStringList items, int nLimit)
{
    const int nThird = nLimit / 3;
    QString strTip = items.join(QLatin1Char('\n'));
    while (strTip.size() > nLimit)
    {
        bool bCut = false;
        for (QString& item : items)
        {
            if (item.size() > nThird)
            {
                item.chop(3);
                bCut = true;
            }
        }
        strTip = items.join(QLatin1Char('\n'));
        // Once no item is above the third, another round would change nothing and the loop would
        // never end.
        if (!bCut)
            break;
    }
    // Items of exactly a third of the limit plus the line ends can still be too long.
    if (strTip.size() > nLimit)
        strTip.truncate(nLimit);
    // Three items of 42 characters, for example, make 128 with their line ends and lose the last
    // character above.
    return strTip;
}

// --- Construction ------------------------------------------------------------------------------

CMainWindow::CChildHook::CChildHook(CMainWindow* pWnd) : CMessageHook({kMsgMove}), m_pWnd(pWnd) {}

// The hook is made for kMsgMove, so what arrives here is a child control having moved.
std::intptr_t CMainWindow::CChildHook::OnHookMessage(CMessageHook*, CModernWnd* pWnd,
                                                     std::uint32_t nMsg, std::uintptr_t,
                                                     std::intptr_t)
{
    m_pWnd->OnChildMessage(pWnd, nMsg);
    return 0;
}

// m_alarm is given *m_pPlayer, so the player must exist first. Members are initialised in the
// order of their declaration, not of this list: m_pPlayer has to stay declared before m_alarm.
CMainWindow::CMainWindow(bool bEditMode)
    : m_bEditMode(bEditMode), m_hook(this), m_pPlayer(MakeAlarmPlayer()), m_alarm(*this, *m_pPlayer)
{
    m_wndRemind.SetOwner(this);
    m_wndClock.SetOwningClockWindow(this);
    // The face refreshes in this window's tick.
    m_wndClock.SetDrivenByOwner(true);
}

CMainWindow::~CMainWindow()
{
    // The owner is cut off first, so the remind window no longer refers to this object while it is
    // stopped and destroyed. The hook is detached last, after the controls it is attached to have
    // gone with the window.
    m_wndRemind.SetOwner(nullptr);
    m_wndRemind.Stop();
    m_wndRemind.DestroyWindow();
    DestroyWindow();
    m_hook.DetachAll();
}

void CMainWindow::SetPlayerFactoryForTesting(PlayerFactory factory)
{
    PlayerFactoryOverride() = std::move(factory);
}

QIcon CMainWindow::MakeTrayIcon(int nIcon)
{
    // A round clock face at ten past ten; hidden, the face is grey and the hands fade.
    const bool bShown = nIcon == kIconShown;
    QIcon icon;
    // Drawn afresh at each size instead of scaled, so the lines stay clear in a small tray.
    for (const int nSize : {16, 22, 24, 32, 48})
    {
        QPixmap pixmap(nSize, nSize);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Leaves a margin for the outline: at 16 pixels the centre is 8, 8 and the radius 7.
        const qreal r = nSize / 2.0 - 1.0;
        const QPointF c(nSize / 2.0, nSize / 2.0);
        painter.setPen(QPen(bShown ? QColor(0x1F, 0x4E, 0x9C) : QColor(0x70, 0x70, 0x70),
                            std::max(1.0, nSize / 12.0)));
        painter.setBrush(bShown ? QColor(0xFF, 0xF4, 0xD6) : QColor(0xC8, 0xC8, 0xC8));
        painter.drawEllipse(c, r, r);
        painter.setPen(QPen(bShown ? QColor(0x20, 0x20, 0x20) : QColor(0x90, 0x90, 0x90),
                            std::max(1.0, nSize / 10.0), Qt::SolidLine, Qt::RoundCap));
        // The y axis points down, so the negative offsets send both hands upwards, the short one
        // to the left and the long one to the right.
        painter.drawLine(c, c + QPointF(-r * 0.45, -r * 0.30));
        painter.drawLine(c, c + QPointF(r * 0.55, -r * 0.45));
        // Hidden, a red bar also crosses the face from bottom left to top right.
        if (!bShown)
        {
            painter.setPen(QPen(QColor(0xB0, 0x30, 0x30), std::max(1.0, nSize / 10.0)));
            painter.drawLine(QPointF(nSize * 0.2, nSize * 0.8), QPointF(nSize * 0.8, nSize * 0.2));
        }
        // The painter must let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString CMainWindow::GetHelpPath()
{
    const std::string strFolder = GetProgramFolder();
    // The file name is appended directly, so the folder has to end in its separator.
    const std::string strChm = strFolder + "help.chm";
    if (GetPathKind(strChm) == 0)
        return QString::fromStdString(strChm);
    // The fallback is returned without a look at the disk; a caller may get a path where nothing
    // exists.
    return QString::fromStdString(strFolder + "help/index.html");
}

// --- Skin ----------------------------------------------------------------------------------------

bool CMainWindow::ApplySkin(CSkin* pSkin)
{
    if (pSkin == nullptr)
        return false;
    // In the editor every skin gets a window built anew. The children go before their parent, and
    // clearing m_bChildrenMade makes CreateChildren run again below.
    if (m_bEditMode && IsWindow())
    {
        m_wndClock.DestroyWindow();
        for (CClockButton& button : m_arrButtons)
            button.DestroyWindow();
        DestroyWindow();
        m_bChildrenMade = false;
    }
    const std::string strMain = ElementName(kElementMainWindow);
    // A skin without a file for its window still hands over a blank picture of its own.
    const CSharedBitmap picture = pSkin->GetElementPicture(strMain);
    if (picture.IsEmpty())
        return false;

    // The face stands still while its pictures are exchanged; StartClock near the end sets it
    // going again.
    m_wndClock.StopClock();
    if (!IsWindow())
    {
        const std::uint32_t nExStyle = kExStyleTopmost | (m_bEditMode ? kExStyleToolWindow : 0u);
        if (!CreateWithPicture(0, 0, picture, nullptr, 0, kStylePopup, nExStyle))
            return false;
    }
    // Outside the editor the controls are made once, and a later skin merely dresses and places
    // the same ones.
    if (!m_bChildrenMade && !CreateChildren(pSkin))
        return false;

    m_bmpPicture = picture;
    m_clrTransparent = pSkin->GetElementColor(strMain);
    SetShape(pSkin->GetElementRegion(strMain));
    DressChildren(pSkin);

    m_wndClock.ShowWindow(kShowNA);
    ApplyRegion();
    for (CClockButton& button : m_arrButtons)
        button.ShowWindow(kShowNA);
    m_wndClock.SetEditMode(m_bEditMode);
    // Outside the editor the clock is moved about by dragging it.
    SetDraggable(!m_bEditMode);
    // In the editor the roles are swapped: the window stays put and its controls are dragged, with
    // each move reaching OnChildMessage through m_hook.
    for (CClockButton& button : m_arrButtons)
        button.SetDraggable(m_bEditMode);
    m_wndClock.SetDraggable(m_bEditMode);
    PlaceChildren(pSkin);

    m_nCurrentSkinID = pSkin->GetID();
    if (m_nMarkedElement >= 0)
    {
        // Set early because MarkElement reads the pictures from m_pSkin, which must already be the
        // new skin.
        m_pSkin = pSkin;
        MarkElement(m_nMarkedElement);
    }
    m_wndClock.StartClock();
    m_pSkin = pSkin;
    update();
    return true;
}

bool CMainWindow::CreateChildren(CSkin* pSkin)
{
    for (std::size_t i = 0; i < m_arrButtons.size(); ++i)
    {
        // The "(up)" picture is enough to create the button. DressChildren supplies all three
        // states and PlaceChildren the position, so 0, 0 is only a start.
        const CSharedBitmap up = pSkin->GetElementPicture(ElementName(kButtonElements[i]));
        if (!m_arrButtons[i].Create(up, 0, 0, this, kButtonCommands[i]))
            return false;
        m_arrButtons[i].SetToolTip(QString::fromLatin1(kButtonTips[i]), kTipText, kTipBack, 1,
                                   kTipBorder, false, 300, 3000);
        m_arrButtons[i].AttachHook(&m_hook);
    }
    if (!m_wndClock.CreateFromFile(0, 0, std::string(), this, kClockFaceID, kStyleChild, 0))
        return false;
    m_wndClock.SetBorderWidth(0, false);
    m_wndClock.AttachHook(&m_hook);
    // Set after the last control is made, so a failure on the way leaves the flag false.
    m_bChildrenMade = true;
    return true;
}

void CMainWindow::DressChildren(CSkin* pSkin)
{
    for (std::size_t i = 0; i < m_arrButtons.size(); ++i)
    {
        CClockButton& button = m_arrButtons[i];
        // Up, over, down follow each other in the element table.
        constexpr int kStates[3] = {CModernButton::kStateUp, CModernButton::kStateOver,
                                    CModernButton::kStateDown};
        for (int s = 0; s < 3; ++s)
        {
            // Adding 0, 1 or 2 to the button's "(up)" element gives its up, over and down
            // pictures, so the element table must keep these three together.
            const std::string strName = ElementName(kButtonElements[i] + s);
            button.SetStatePicture(pSkin->GetElementPicture(strName), kStates[s], true);
            button.SetStateColor(pSkin->GetElementColor(strName), kStates[s]);
            button.SetStateRegion(pSkin->GetElementRegion(strName), kStates[s]);
        }
        if (button.BuildShape(true))
            button.ApplyRegion();
    }
    for (int i = 0; i < CModernClock::kSymbolCount; ++i)
    {
        const std::string strName = ElementName(kElementTimeSymbol0 + i);
        m_wndClock.SetSymbolPicture(i, pSkin->GetElementPicture(strName));
        m_wndClock.SetSymbolRegion(i, pSkin->GetElementRegion(strName));
    }
    // Drawn after all symbols have their new pictures and regions; earlier, the face would mix two
    // skins.
    m_wndClock.RenderPicture(std::string());
    m_wndClock.BuildShape(true);
}

void CMainWindow::PlaceChildren(CSkin* pSkin)
{
    for (std::size_t i = 0; i < m_arrButtons.size(); ++i)
    {
        const QPoint pt = pSkin->GetElementPos(ElementName(kButtonElements[i]));
        m_arrButtons[i].MoveTo(pt.x(), pt.y(), false);
    }
    // The time symbols have one position between them, stored under their common base name: the
    // face moves as a whole.
    const QPoint pt = pSkin->GetElementPos(std::string(kTimeSymbolBase));
    m_wndClock.MoveTo(pt.x(), pt.y(), false);
}

void CMainWindow::ReleaseSkins()
{
    // Cleared before the unload, so that no pointer to an unloaded skin is left. The code that
    // uses m_pSkin outside ApplySkin tests it for null.
    m_pSkin = nullptr;
    GetSkinManager().UnloadAll();
}

// --- Creation and destruction
// ----------------------------------------------------------------------

void CMainWindow::OnCreate()
{
    // m_pTray therefore stays null in the editor, which is why the other methods test it before
    // use.
    if (m_bEditMode)
        return;
    // The tray takes tips of 127 characters.
    m_bLongTips = true;
    // Position 0 is the shown icon and 1 the hidden one, as SetTrayIcon picks them.
    m_arrIcons = {MakeTrayIcon(kIconShown), MakeTrayIcon(kIconHidden)};
    m_pTray = std::make_unique<QSystemTrayIcon>();
    QObject::connect(
        m_pTray.get(), &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason)
        {
            if (reason == QSystemTrayIcon::Trigger)
                OnTrayLeftClick();
            else if (reason == QSystemTrayIcon::Context)
                OnTrayRightClick(QCursor::pos());
        },
        // After the icon's own mouse handling: "E&xit" takes the icon away.
        Qt::QueuedConnection);
    SetTrayIcon(kIconShown);
    UpdateTrayTip();
    // Shown even without a tray on X11: Qt watches for one there and docks the icon itself
    // once it comes up. Elsewhere Qt has nothing to watch with.
    if (QGuiApplication::platformName() == QLatin1String("xcb") ||
        QSystemTrayIcon::isSystemTrayAvailable())
        m_pTray->show();
    // Only while a MINISIZE start waits for a tray: Qt tells nobody outside when it docked
    // the icon.
    m_trayWait.setInterval(1000);
    QObject::connect(&m_trayWait, &QTimer::timeout, this,
                     [this]
                     {
                         // While a modal dialog runs, or until the icon is docked, nothing happens
                         // and the next second tries again.
                         if (m_bBusy || !IsIconInTray(*m_pTray))
                             return;
                         // Stopped first, as one successful look is enough. If the clock has been
                         // hidden in the meantime there is nothing left to do.
                         m_trayWait.stop();
                         if (isVisible())
                             HideClock();
                     });

    // Once a second, just after the wall clock's second; the clock face refreshes in it.
    m_nTickInterval = CModernClock::DelayToNextSecond();
    SetTimer(kTimerID, m_nTickInterval, Qt::PreciseTimer);
    GetHotkeyManager().RegisterAll(this);
}

void CMainWindow::OnDestroy()
{
    CModernWnd::OnDestroy();
    // Hidden only: the icon object goes with the window object.
    if (m_pTray)
        m_pTray->hide();
}

void CMainWindow::SetTrayIcon(int nIcon)
{
    // Recorded even without a tray icon, so the state is right in the editor too.
    m_nTrayIcon = nIcon;
    if (m_pTray)
        m_pTray->setIcon(m_arrIcons[nIcon == kIconShown ? 0 : 1]);
}

std::intptr_t CMainWindow::WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                                      std::intptr_t lParam)
{
    switch (nMsg)
    {
    case kMsgCreate:
        OnCreate();
        return 0;
    case kMsgTimer:
        if (wParam == kTimerID)
        {
            // Armed again first: a tick that runs a modal dialog still lets the next ones come.
            if (CModernClock::NextSecondInterval(m_nTickInterval))
                SetTimer(kTimerID, m_nTickInterval, Qt::PreciseTimer);
            // The time first: a reminder that falls due may take a while to show.
            m_wndClock.Tick();
            OnTick();
        }
        return 0;
    case kMsgShowWindow:
        // Whatever makes the window visible, not just ShowClock, thus brings back the normal tray
        // icon.
        if (wParam != 0 && m_pTray)
            SetTrayIcon(kIconShown);
        return CModernWnd::WindowProc(nMsg, wParam, lParam);
    case kMsgCommand:
        OnCommand(CommandIdOf(wParam));
        return 0;
    case kMsgRButtonDown:
        if (!m_bEditMode)
            ShowTrayMenu(mapToGlobal(PointOf(lParam)));
        return 0;
    case kMsgLButtonDblClk:
        HideClock();
        return 0;
    default:
        return CModernWnd::WindowProc(nMsg, wParam, lParam);
    }
}

bool CMainWindow::event(QEvent* pEvent)
{
    // Hotkeys arrive as Qt events and not as window messages, so they are caught here before the
    // base class sees them.
    if (pEvent->type() == CHotkeyEvent::EventType())
    {
        OnHotkey(static_cast<CHotkeyEvent*>(pEvent)->GetHotkeyID());
        return true;
    }
    return CModernWnd::event(pEvent);
}

void CMainWindow::OnClockFaceContextMenu(CClockFace* pFace, QPoint pt)
{
    if (!m_bEditMode)
        ShowTrayMenu(pFace->mapToGlobal(pt));
}

// --- Showing and hiding
// ----------------------------------------------------------------------------

void CMainWindow::HideClock()
{
    // The tray icon is the way back to a hidden clock, so without a tray the request is refused
    // with a message. The editor has no icon and skips the test.
    if (!m_bEditMode && !IsSystemTrayAvailable())
    {
        // One box however often it is asked: the message service shows a text once at a time.
        ShowMessage("No system tray is running, so the clock stays on the desktop: hidden, it "
                    "could not be brought back.");
        return;
    }
    // An explicit hide ends the wait for a tray, or the timer would go on looking for one with the
    // clock already hidden.
    m_trayWait.stop();
    ShowWindow(kShowHide);
    SetTrayIcon(kIconHidden);
    ReleaseSkins();
    m_wndClock.StopClock();
    HideToolTip(nullptr);
}

void CMainWindow::ShowClock()
{
    // Shown on request: it stays when a tray comes up later.
    m_trayWait.stop();
    // Showing also puts the clock back on top. This precedes ShowWindow because changing the flag
    // hides a visible window.
    SetTopmost(true);
    ShowWindow(kShowNA);
    m_wndClock.StartClock();
    SetTrayIcon(kIconShown);
}

void CMainWindow::HideClockWhenTrayRuns()
{
    if (m_bEditMode || IsSystemTrayAvailable())
    {
        HideClock();
        return;
    }
    // Without a tray the clock is shown for now, and m_trayWait looks once a second for the icon
    // to dock, then hides it.
    ShowWindowTree(kShowNA);
    if (m_pTray)
        m_trayWait.start();
}

void CMainWindow::ToggleClock()
{
    // Ignored while a modal dialog runs. A click on the tray icon does the same but also brings
    // this window to the front.
    if (m_bBusy)
        return;
    if (isVisible())
        HideClock();
    else
        ShowClock();
}

void CMainWindow::SetTopmost(bool bTopmost)
{
    // Changing the flag hides the window for a moment, so nothing is touched when it is already as
    // asked.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == bTopmost)
        return;
    // Must be read before the flag changes, since afterwards the window reports itself hidden.
    const bool bVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, bTopmost);
    // Changing the flags hides a top-level window; the outline goes with the native window.
    if (bVisible)
    {
        ShowWindow(kShowNA);
        ApplyRegion();
    }
}

void CMainWindow::OnTrayLeftClick()
{
    if (m_bBusy)
    {
        raise();
        activateWindow();
        return;
    }
    if (isVisible())
        HideClock();
    else
        ShowClock();
}

void CMainWindow::OnTrayRightClick(QPoint ptScreen)
{
    if (m_bBusy)
    {
        raise();
        activateWindow();
        return;
    }
    ShowTrayMenu(ptScreen);
}

// --- Tray tip
// --------------------------------------------------------------------------------------

void CMainWindow::UpdateTrayTip()
{
    // The moment of the last tick: the tip must not query ahead of the due check.
    const CLocalTime now = m_alarm.GetNowOfLastTick();
    CTaskManager& manager = GetTaskManager();
    std::vector<int> ids = manager.GetActiveList();
    // The first three active reminders at most, in the order the manager gives them.
    if (ids.size() > 3)
        ids.resize(3);
    QStringList items;
    for (const int nID : ids)
    {
        CTask task;
        CTaskSchedule* pSchedule = nullptr;
        // A reminder that does not load or has no schedule is passed over, and the tip shows the
        // others.
        if (!manager.LoadTask(nID, task) || (pSchedule = manager.GetSchedule(nID)) == nullptr)
            continue;
        CLocalTime next;
        if (!pSchedule->GetNextRemindTime(now, next))
            continue;
        QString strItem;
        // The long form puts the time before the description, or just the day for a reminder
        // without a fixed time.
        if (m_bLongTips)
            strItem = QString::fromStdString(((task.m_nTimeMode & kTimeModeNoFixedTime)
                                                  ? FormatMonthDay(next)
                                                  : FormatMonthDayTime(next)) +
                                             " ");
        strItem += QString::fromStdString(task.m_strDescription);
        items.append(strItem);
    }
    const QString strTip =
        ids.empty() ? QString::fromStdString(FormatDate(now))
                    : ShortenTrayTip(items, m_bLongTips ? kLongTipLimit : kShortTipLimit);
    // Noted before the early return: an unchanged tip also counts as up to date for this minute,
    // and OnTick does not build it again every second.
    m_nTipMinute = static_cast<int>(now.GetSeconds() / 60);
    if (strTip == m_strTrayTip)
        return;
    m_strTrayTip = strTip;
    if (m_pTray)
        m_pTray->setToolTip(m_strTrayTip);
}

// --- The one-second tick
// ---------------------------------------------------------------------------

bool CMainWindow::RunCountdown()
{
    CShutdownDlg dialog(this);
    // Closing or cancelling the dialog gives false, so accepting it is the one way to a shutdown.
    return RunModal(dialog) == QDialog::Accepted;
}

void CMainWindow::OnTick()
{
    // Comes before the tip, which is built from the time of the last tick.
    m_alarm.Tick(GetNow());
    // The tray has no hover notice to hang the tip on: it follows the minute instead.
    if (m_alarm.GetNowOfLastTick().GetSeconds() / 60 != m_nTipMinute)
        UpdateTrayTip();
}

bool CMainWindow::OpenRemindWindow(const CTask& task)
{
    CSkinManager& skins = GetSkinManager();
    CSkin* pRemindSkin = nullptr;
    // The reminder's own skin comes first. With no id above 0, or when that skin cannot be had,
    // the current remind skin takes its place.
    if (task.m_nSkinID > 0)
        pRemindSkin = skins.GetSkin(task.m_nSkinID);
    if (pRemindSkin == nullptr)
        pRemindSkin = skins.GetCurrentSkin(kSkinKindRemind);
    // The remind window takes what it shows from its owner before it loads the skin.
    m_wndRemind.SetMessageText(QString::fromStdString(task.m_strMessage));
    m_wndRemind.SetShowMessage(!task.m_strMessage.empty());
    m_wndRemind.SetMaxPasses(task.m_nRepeatTimes);
    m_wndRemind.SetTaskID(task.m_nID);
    // With no skin at all, or one that does not load, the window is not started and the caller is
    // told by false.
    if (pRemindSkin == nullptr || !m_wndRemind.LoadSkin(pRemindSkin))
        return false;
    m_wndRemind.Start();
    return true;
}

void CMainWindow::CloseRemindWindow()
{
    m_wndRemind.Stop();
    m_wndRemind.DestroyWindow();
}

void CMainWindow::RequestCountdown()
{
    // From the event loop: a dialog run inside the tick would stop the clock and the alarms.
    QMetaObject::invokeMethod(
        this, [this] { RunRequestedCountdown(); }, Qt::QueuedConnection);
}

void CMainWindow::RunRequestedCountdown()
{
    // The old value is put back rather than false, so a countdown that starts during another busy
    // stretch does not end that one early.
    const bool bWasBusy = m_bBusy;
    m_bBusy = true;
    const bool bShutdown = RunCountdown();
    m_bBusy = bWasBusy;
    // The alarm side is told in either case, accepted or not, and before the shutdown begins.
    m_alarm.CountdownEnded();
    if (bShutdown)
        ShutdownComputer();
}

void CMainWindow::RemoveReminder(int nID, bool /*bRefreshList*/)
{
    // Reminder editors and the reminder list are not part of this window yet: nothing of
    // theirs to end or refresh.
    m_alarm.RemoveReminder(nID);
}

void CMainWindow::OpenEditor(int /*nID*/)
{
    // The reminder editor is not part of the program yet.
}

std::string CMainWindow::GetHotKeyText(const std::string& strAction)
{
    CHotkeyManager& hotkeys = GetHotkeyManager();
    // Searches by name, as the caller knows the action's name and not its id. An unknown name
    // gives an empty text.
    for (const int nAction : hotkeys.GetActionIDs())
        if (hotkeys.GetActionName(nAction) == strAction)
            return CHotkeyManager::GetKeyText(hotkeys.GetHotkey(nAction));
    return std::string();
}

// --- The skin editor's marks
// -------------------------------------------------------------------------

CModernWnd* CMainWindow::ControlOfElement(int nIndex)
{
    if (nIndex == kElementMainWindow)
        return this;
    // Counts on the button elements starting at 1 and running in threes: 1 to 3 give button 0, and
    // 13 to 15 give button 4.
    if (nIndex >= kElementSkinButton && nIndex < kElementTimeSymbol0)
        return &m_arrButtons[static_cast<std::size_t>((nIndex - 1) / 3)];
    if (nIndex >= kElementTimeSymbol0 && nIndex <= kElementTimeSymbolColon)
        return &m_wndClock;
    return nullptr;
}

void CMainWindow::MarkElement(int nIndex)
{
    CModernWnd* pControl = ControlOfElement(nIndex);
    if (pControl == nullptr)
        return;
    // When the mark moves to another state or symbol of the same control, its border is left on
    // and simply set again below.
    CModernWnd* pPrevious = ControlOfElement(m_nMarkedElement);
    if (pPrevious != nullptr && pPrevious != pControl)
        pPrevious->SetBorderWidth(0, false);
    m_nMarkedElement = nIndex;
    pControl->SetBorderColor(kMarkColor);
    pControl->SetBorderWidth(m_nMarkBorder, true);

    // Brings the control up to date with the skin, whose picture or region for this element may
    // have been changed since it was applied.
    if (m_pSkin != nullptr)
    {
        const std::string strName = ElementName(nIndex);
        const CSharedBitmap picture = m_pSkin->GetElementPicture(strName);
        const CSharedRgn region = m_pSkin->GetElementRegion(strName);
        if (pControl == this)
        {
            // The handle tells whether it is still the same picture; if so, the window's outline
            // is not rebuilt.
            if (m_bmpPicture.GetHandle() != picture.GetHandle())
            {
                m_bmpPicture = picture;
                SetShape(region);
                ApplyRegion();
            }
        }
        else if (pControl == &m_wndClock)
        {
            const int nSymbol = nIndex - kElementTimeSymbol0;
            if (m_wndClock.GetSymbolPicture(nSymbol).GetHandle() != picture.GetHandle())
                m_wndClock.SetSymbolPicture(nSymbol, picture);
            m_wndClock.SetSymbolRegion(nSymbol, region);
        }
        else
        {
            auto* pButton = static_cast<CClockButton*>(pControl);
            constexpr int kStates[3] = {CModernButton::kStateUp, CModernButton::kStateOver,
                                        CModernButton::kStateDown};
            // The remainder picks the state as the quotient picks the button: element 5 is button
            // 1 and its over state.
            const int nState = kStates[(nIndex - 1) % 3];
            pButton->SetStatePicture(picture, nState, true);
            pButton->SetStateRegion(region, nState);
        }
    }

    const QRect rcControl = pControl->geometry();
    // A control that lies wholly outside the window could be neither seen nor dragged, so it is
    // brought to the middle.
    if (pControl != this && !rect().intersects(rcControl))
        pControl->CenterWindow();
    update();
}

void CMainWindow::OnChildMessage(CModernWnd* pWnd, std::uint32_t nMsg)
{
    // Outside the editor the children also move, when a skin places them, but such moves must not
    // be written into the skin.
    if (!m_bEditMode)
        return;
    if (nMsg == kMsgMove)
    {
        if (m_pSkin == nullptr)
            return;
        std::string strName;
        // The sender is known by its address alone. A child that is neither a button nor the face
        // leaves the name empty and is ignored.
        for (std::size_t i = 0; i < m_arrButtons.size(); ++i)
            if (pWnd == &m_arrButtons[i])
                strName = ElementName(kButtonElements[i]);
        if (pWnd == &m_wndClock)
            strName = std::string(kTimeSymbolBase);
        if (strName.empty())
            return;
        const QPoint pt = pWnd->pos();
        // Skin positions do not count the window's border, so it is taken off: with a border of 2
        // a button at 12, 7 is stored as 10, 5. The base name is used because a button's three
        // states share one position.
        m_pSkin->SetElementPos(CSkin::GetBaseName(strName), pt.x() - m_nBorderWidth,
                               pt.y() - m_nBorderWidth);
        // Asks the skin itself, so a move that leaves it unmodified does not offer a save.
        if (m_pEditorDlg != nullptr && m_pSkin->IsModified())
            m_pEditorDlg->EnableSaveButton();
    }
}
