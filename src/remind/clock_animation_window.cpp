/*
 * Shows a reminder as a skinned window that plays frames and travels over the screen, with a clock
 * face as its child and the message in a separate window beside it. LoadSkin builds the window and
 * face; a fresh Start places it, and after that frame ticks reaching WindowProc drive MoveStep
 * until the pass limit or the user ends it. A mouse move pauses the run, which is what lets Hide
 * and ContinuePlay take effect, since both refuse while it plays. Menu choices are posted back as
 * commands and handled in OnCommand, mostly by calling the owner and then hiding.
 */
#include "remind/clock_animation_window.h"

#include "core/calendar.h"
#include "core/message_service.h"
#include "core/task.h"
#include "core/task_manager.h"
#include "skins/skin.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

namespace
{

// Positions stay well inside what the window system and our arithmetic can take, whatever
// speed a damaged skin holds.
constexpr std::int64_t kCoordLimit = std::int64_t{1} << 28;

// Movement is worked out in 64 bits and narrowed only here. The limit is 268435456, so the cast to
// int cannot lose anything.
int ClampCoord(std::int64_t n)
{
    return static_cast<int>(std::clamp(n, -kCoordLimit, kCoordLimit));
}

// A command that is no snooze command gives 0 minutes.
int SnoozeMinutes(int nCommand)
{
    switch (nCommand)
    {
    case CClockAnimationWindow::kCmdSnooze5:
        return 5;
    case CClockAnimationWindow::kCmdSnooze10:
        return 10;
    case CClockAnimationWindow::kCmdSnooze30:
        return 30;
    case CClockAnimationWindow::kCmdSnooze60:
        return 60;
    default:
        return 0;
    }
}

// Separators are tested first because they are known by their empty text. The command travels in
// the action's data, where ShowContextMenu reads it back; for an entry with sub-items its own
// command is not used, as it only opens the submenu.
void AddItems(QMenu& menu, const std::vector<CClockAnimationWindow::MenuItem>& items)
{
    for (const auto& item : items)
    {
        if (item.IsSeparator())
            menu.addSeparator();
        else if (!item.arrSubItems.empty())
            AddItems(*menu.addMenu(item.strText), item.arrSubItems);
        else
            menu.addAction(item.strText)->setData(item.nCommand);
    }
}

} // namespace

CClockAnimationWindow::CHook::CHook(CClockAnimationWindow* pWnd)
    : CMessageHook({kMsgMove, kMsgCommand}, 0), m_pWnd(pWnd)
{
}

// One hook serves both this window and the clock face, so pWnd is passed on to let OnHook tell
// which of them the message came from.
std::intptr_t CClockAnimationWindow::CHook::OnHookMessage(CMessageHook* /*pHook*/, CModernWnd* pWnd,
                                                          std::uint32_t nMsg, std::uintptr_t wParam,
                                                          std::intptr_t /*lParam*/)
{
    m_pWnd->OnHook(pWnd, nMsg, wParam);
    return 0;
}

CClockAnimationWindow::CClockAnimationWindow() : m_hook(this) {}

CClockAnimationWindow::~CClockAnimationWindow()
{
    // Nothing of the message window's is running now: it can go at once.
    delete m_pMessageDlg.data();
    // Our Stop must run while this object is still whole.
    DestroyWindow();
    m_wndClock.DestroyWindow();
}

QSize CClockAnimationWindow::GetFullScreenSize()
{
    QScreen* pScreen = QGuiApplication::primaryScreen();
    return pScreen != nullptr ? pScreen->availableGeometry().size() : QSize(0, 0);
}

int CClockAnimationWindow::GetReminderID() const
{
    // A negative ID marks a snoozed copy: -42 becomes 42 if the task manager knows a task 42 and
    // 42 lies below the system IDs; otherwise -42 is returned as it is. INT_MIN is left out
    // because it has no positive counterpart in an int and negating it would overflow.
    if (m_nTaskID < 0 && m_nTaskID != INT_MIN)
    {
        const int nOriginal = -m_nTaskID;
        if (nOriginal < kFirstSystemId && GetTaskManager().GetKind(nOriginal) != kKindNone)
            return nOriginal;
    }
    return m_nTaskID;
}

// --- Animation -------------------------------------------------------------------------------

bool CClockAnimationWindow::Start()
{
    // Must be read before the base class starts. Only a window that was not started yet is placed
    // anew and loses its pass count and remembered active state; going on after a pause keeps its
    // position and its count.
    const bool bWasStarted = IsStarted();
    if (!CAnimationWindow::Start())
        return false;
    if (!bWasStarted)
    {
        PlaceAtStart();
        m_nActiveState = kActiveUnknown;
        m_nPassCount = 0;
    }
    m_bMoving = true;
    return true;
}

bool CClockAnimationWindow::Stop()
{
    if (!CAnimationWindow::Stop())
        return false;
    // The message window lives for one run only; PlaceAtStart makes the next one.
    DestroyMessageDlg();
    m_bMoving = false;
    return true;
}

bool CClockAnimationWindow::Pause()
{
    // Unlike Stop, this leaves m_bMoving and the message window alone, so that ContinuePlay can go
    // on from the same spot.
    return CAnimationWindow::Pause();
}

void CClockAnimationWindow::DestroyMessageDlg()
{
    if (m_pMessageDlg == nullptr)
        return;
    // The message window may be in the middle of its own mouse handling: it goes once that
    // is over.
    m_pMessageDlg->hide();
    // Deletion waits for the event loop, and this window may be gone by then, so the link back to
    // it is cut now.
    m_pMessageDlg->SetOwnerWindow(nullptr);
    m_pMessageDlg->deleteLater();
    // A QPointer turns null only when the object is really deleted. Clearing it here makes the
    // rest of the class see at once that there is no message window.
    m_pMessageDlg = nullptr;
}

bool CClockAnimationWindow::LoadSkin(CSkin* pSkin)
{
    // The old skin is dropped before anything can fail, so after a false return GetSkin gives null
    // and the previous window and frames are gone too.
    m_pSkin = nullptr;
    DestroyWindow();
    ClearFrames();
    if (pSkin == nullptr)
        return false;

    // Outside edit mode the window is topmost from the start, as it will be once started.
    const std::uint32_t nExStyle = kExStyleToolWindow | (m_bEditMode ? 0u : kExStyleTopmost);
    if (!CreateWithPicture(0, 0, pSkin->GetFramePicture(0), nullptr, 0, kStylePopup, nExStyle))
        return false;
    SetBorderWidth(0, false);

    // An empty outline with the time hidden would leave nothing to see.
    if (!m_bShowTime && m_rgnShape.IsEmpty())
        m_bShowTime = true;
    if (m_bShowTime)
    {
        if (!m_wndClock.CreateFromFile(0, 0, std::string(), this, kClockFaceID, kStyleChild, 0))
        {
            DestroyWindow();
            return false;
        }
        m_wndClock.SetOwningRemindWindow(this);
        m_wndClock.SetBorderWidth(0, false);
        m_wndClock.SetDraggable(m_bEditMode);
        // Symbol i takes its picture and region from the skin element numbered kElementTimeSymbol0
        // + i, so the face's symbols and the skin's elements must keep the same order.
        for (int i = 0; i < CModernClock::kSymbolCount; ++i)
        {
            const std::string strName = SkinElementName(kElementTimeSymbol0 + i);
            m_wndClock.SetSymbolPicture(i, pSkin->GetElementPicture(strName));
            m_wndClock.SetSymbolRegion(i, pSkin->GetElementRegion(strName));
        }
        m_wndClock.RenderPicture(std::string());
        m_wndClock.BuildShape(true);
        m_wndClock.ApplyRegion();
        // One element holds the position of the whole time display. OnHook writes to the same
        // element when the face is dragged in edit mode.
        const QPoint ptTime = pSkin->GetElementPos(std::string(kTimeSymbolBase));
        m_wndClock.MoveTo(ptTime.x(), ptTime.y(), false);
        m_wndClock.SetEditMode(m_bEditMode);
        m_wndClock.AttachHook(&m_hook);
        AttachHook(&m_hook);
    }

    for (int i = 0; i < pSkin->GetFrameCount(); ++i)
        SetFrame(i, pSkin->GetFramePicture(i), pSkin->GetFrameRegion(i));
    SetFrameInterval(pSkin->GetElapse());
    // The skin's values replace whatever SetDirection, SetSpeed and SetReciprocate set earlier, so
    // calls meant to override the skin must come after LoadSkin.
    m_nDirection = pSkin->GetDirection();
    m_nSpeed = pSkin->GetSpeed();
    m_bReciprocate = pSkin->GetReciprocate();
    if (m_bShowTime)
        m_wndClock.StartClock();

    // Set only near the end: OnHook writes positions back only when a skin is set, so moves of the
    // face during loading cannot alter the skin.
    m_pSkin = pSkin;
    ShowFrame(0);
    ShowWindowTree(kShowNA);
    return true;
}

void CClockAnimationWindow::SetShowTime(bool bShow)
{
    // A request to hide is turned into one to show when the window has no outline of its own, so
    // GetShowTime can still be true after SetShowTime(false).
    if (!bShow && m_rgnShape.IsEmpty())
        bShow = true;
    // The face is created only in LoadSkin. Without it just the flag changes, and the next
    // LoadSkin reads it.
    if (m_wndClock.IsWindow())
    {
        if (bShow)
            m_wndClock.StartClock();
        else
        {
            m_wndClock.StopClock();
            CSharedRgn empty;
            empty.CreateEmpty();
            m_wndClock.SetShape(empty);
            m_wndClock.ApplyRegion();
            ApplyRegion();
        }
        m_wndClock.ShowWindow(bShow ? kShowNA : kShowHide);
    }
    m_bShowTime = bShow;
}

void CClockAnimationWindow::PlaceAtStart()
{
    // Borders may be left from marking the time display in edit mode; they go before the sizes are
    // used for placing.
    SetBorderWidth(0, false);
    m_wndClock.SetBorderWidth(0, false);
    if (m_bShowMessage)
    {
        // The old message window must be let go first, since overwriting the pointer would not
        // delete it.
        DestroyMessageDlg();
        m_pMessageDlg = new CMessageDlg();
        m_pMessageDlg->SetMessageText(m_strMessage);
        m_pMessageDlg->SetOwnerWindow(this);
    }
    // A horizontal run starts at the top left with the message below the window. Otherwise the
    // pair starts at the top right with the message on the outside: on a screen 1920 wide with a
    // window of 200 and a message of 300, the message goes to x = 1620 and the window to x = 1420,
    // or to 1720 without a message.
    const int W = GetFullScreenSize().width();
    if (m_nDirection == kSkinDirectionHorizontal)
    {
        SetWindowPos(this, 0, 0, 0, 0, false, true);
        raise();
        if (m_pMessageDlg != nullptr)
            SetWindowPos(m_pMessageDlg, 0, height(), 0, 0, false, true);
    }
    else
    {
        int x = W - width();
        if (m_pMessageDlg != nullptr)
        {
            SetWindowPos(m_pMessageDlg, W - m_pMessageDlg->width(), 0, 0, 0, false, true);
            x = m_pMessageDlg->x() - width();
        }
        SetWindowPos(this, x, 0, 0, 0, false, true);
        raise();
    }
    if (m_pMessageDlg != nullptr)
    {
        m_pMessageDlg->show();
        m_pMessageDlg->raise();
    }
}

void CClockAnimationWindow::MoveStep()
{
    if (!IsWindow())
        return;
    const QRect rc = geometry();
    const std::int64_t left = rc.left();
    const std::int64_t top = rc.top();
    const std::int64_t right = left + rc.width(); // just outside, as window rectangles are
    const std::int64_t bottom = top + rc.height();
    const QSize area = GetFullScreenSize();
    const std::int64_t W = area.width();
    const std::int64_t H = area.height();
    // The sign of the speed is the direction of travel: positive goes right or down. A turn flips
    // it, and it is stored back below for the next step.
    std::int64_t v = m_nSpeed;
    std::int64_t x = left;
    std::int64_t y = top;
    // Where the message window goes; none: it stays.
    std::optional<QPoint> ptMessage;

    if (m_nDirection == kSkinDirectionHorizontal)
    {
        bool bFollow = true;
        if (m_bReciprocate)
        {
            // Turns round at the edge, for example at W = 1920 with a width of 200 and a speed of
            // 5: at left = 1720 the right side reaches 1920, so x becomes 1719, the speed -5 and
            // the pass count rises by one. Testing the sign as well keeps the window from turning
            // again while it is already on its way back. The message window stays put for this one
            // step and catches up on the next.
            if (right >= W && v > 0)
            {
                x = W - rc.width() - 1;
                v = -v;
                ++m_nPassCount;
                bFollow = false;
            }
            else if (left < 0 && v < 0)
            {
                x = 1;
                v = -v;
                ++m_nPassCount;
                bFollow = false;
            }
            else
                x = left + v;
        }
        else
        {
            // A one-way run always goes right, so a negative speed is made positive. The window
            // moves until its left side is at or past W, fully out of sight, and then comes in
            // again from -width; that jump counts as one pass and takes the message window along.
            v = std::abs(v);
            if (left < W)
                x = left + v;
            else
            {
                x = -rc.width();
                ++m_nPassCount;
                bFollow = false;
                ptMessage = QPoint(-rc.width(), ClampCoord(bottom));
            }
        }
        if (bFollow)
            ptMessage = QPoint(ClampCoord(x), ClampCoord(bottom));
    }
    else
    {
        bool bFollow = true;
        if (m_bReciprocate)
        {
            // The same turn along y, with the message window to the right instead of below: at H =
            // 1080 and a height of 200, reaching the bottom edge puts y at 879.
            if (bottom >= H && v > 0)
            {
                y = H - rc.height() - 1;
                v = -v;
                ++m_nPassCount;
                bFollow = false;
            }
            else if (top < 0 && v < 0)
            {
                y = 1;
                v = -v;
                ++m_nPassCount;
                bFollow = false;
            }
            else
                y = top + v;
        }
        else
        {
            v = std::abs(v);
            if (top < H)
                y = top + v;
            else
            {
                // Starts again just above the screen, so the window slides in from the top; the
                // message window jumps with it.
                y = -rc.height();
                ++m_nPassCount;
                bFollow = false;
                ptMessage = QPoint(ClampCoord(right), -rc.height());
            }
        }
        if (bFollow)
            ptMessage = QPoint(ClampCoord(right), ClampCoord(y));
    }

    // The range is symmetric so that the speed can be turned round again: flipping INT_MIN gives
    // 2147483648, one more than an int holds, and is cut to INT_MAX.
    m_nSpeed = static_cast<int>(std::clamp<std::int64_t>(v, -INT_MAX, INT_MAX));
    SetWindowPos(this, ClampCoord(x), ClampCoord(y), 0, 0, false, true);
    if (ptMessage && m_pMessageDlg != nullptr)
        SetWindowPos(m_pMessageDlg, ptMessage->x(), ptMessage->y(), 0, 0, false, true);

    // A limit of 0 means no end. In a back-and-forth run each turn counts, so there and back makes
    // two passes. Pause must come first because Hide does nothing while the animation plays. Hide
    // can destroy the window, so nothing may follow that relies on it.
    if (m_nMaxPasses > 0 && m_nPassCount >= m_nMaxPasses)
    {
        Pause();
        Hide();
    }
}

// --- The user's choices ----------------------------------------------------------------------

void CClockAnimationWindow::OnOwnMouseMove()
{
    // After ContinuePlay the next three moves are only counted down (3, 2, 1) and the fourth
    // pauses again.
    if (m_nLetPass <= 0)
        PauseForUser();
    else
        --m_nLetPass;
}

void CClockAnimationWindow::PauseForUser()
{
    if (m_bEditMode)
        return;
    // A paused window can be dragged by the user; ContinuePlay takes this back.
    SetDraggable(true);
    Pause();
}

void CClockAnimationWindow::Hide()
{
    // Does nothing while the animation plays, in edit mode or with the menu open, so callers have
    // to pause first.
    if (IsPlaying() || m_bEditMode || m_bMenuOpen)
        return;
    if (m_pOwner != nullptr)
    {
        // The owner is told that the user ended the alarm before it ends it, and taking the window
        // down is left to the owner. Only a window without an owner cleans up after itself below.
        m_pOwner->SetEndedByUser();
        m_pOwner->EndAlarm(true);
        return;
    }
    Stop();
    ClearFrames();
    DestroyWindow();
}

void CClockAnimationWindow::HideKeepMusic()
{
    if (IsPlaying() || m_bEditMode)
        return;
    if (m_pOwner != nullptr)
    {
        m_pOwner->SetEndedByUser();
        m_pOwner->EndAlarm(false);
    }
    // Unlike in Hide, this runs with an owner too, so EndAlarm(false) must not delete this window.
    Stop();
    ClearFrames();
    DestroyWindow();
}

void CClockAnimationWindow::ContinuePlay()
{
    if (m_bEditMode || !IsPaused())
        return;
    // The pointer has to clear both windows. With a joint rectangle at (400, 300) of 200 x 100 it
    // goes to (350, 250) for a positive speed and to (650, 450) otherwise.
    QRect rcAll = geometry();
    if (m_bShowMessage && m_pMessageDlg != nullptr)
        rcAll |= m_pMessageDlg->geometry();
    ReleaseCapture();
    // The pointer goes out of the way, behind the direction of travel.
    if (m_nSpeed > 0)
        QCursor::setPos(rcAll.topLeft() - QPoint(kPointerClearance, kPointerClearance));
    else
        QCursor::setPos(rcAll.topLeft() + QPoint(rcAll.width(), rcAll.height()) +
                        QPoint(kPointerClearance, kPointerClearance));
    SetDraggable(false);
    Start();
    // Moving the pointer can itself bring mouse moves, which would pause the animation again at
    // once; a few are let pass.
    m_nLetPass = kMouseMovesLetPass;
}

void CClockAnimationWindow::Snooze(int nCommand)
{
    // The owner makes the copy; a window without one (a preview) has nothing to snooze.
    if (m_pOwner == nullptr || !m_pOwner->Snooze(m_nTaskID, SnoozeMinutes(nCommand)))
        return;
    // Reached only when the owner made the copy; if that fails, the reminder stays on the screen.
    Hide();
}

void CClockAnimationWindow::SkipPeriod()
{
    // Uses the reminder's own ID, so skipping from a snoozed copy skips the period of the
    // original.
    if (m_pOwner != nullptr)
        m_pOwner->SkipPeriod(GetReminderID());
    Hide();
}

void CClockAnimationWindow::EditReminder()
{
    if (m_nTaskID >= kFirstSystemId)
        return;
    // Taken before Hide, since ending the alarm runs the owner's code and the ID is looked up in
    // the task manager. The window itself must outlive Hide, as m_pOwner is read after it.
    const int nID = GetReminderID();
    Hide();
    if (m_pOwner != nullptr)
        m_pOwner->OpenEditor(nID);
}

void CClockAnimationWindow::ToggleActive()
{
    CTask task;
    if (!GetTaskManager().LoadTask(GetReminderID(), task) || m_nTaskID >= kFirstSystemId)
        return;
    // The new value follows the remembered state, not the task's flag: kActiveOn switches off, any
    // other state switches on. The state changes only once the task is stored. Switching off gives
    // kActiveMadeOff, not kActiveOff, which keeps the menu entry so that the user can switch it on
    // again.
    task.m_bActive = m_nActiveState != kActiveOn;
    if (GetTaskManager().StoreTask(task))
        m_nActiveState = task.m_bActive ? kActiveOn : kActiveMadeOff;
}

QString CClockAnimationWindow::WithHotKey(const char* pszText, const char* pszAction) const
{
    QString strText = QString::fromUtf8(pszText);
    if (m_pOwner != nullptr)
    {
        // The key text goes in brackets behind the label: "&Hide" with the key text F5 becomes
        // "&Hide(F5)". Without an owner or a key the label stays plain.
        const std::string strKey = m_pOwner->GetHotKeyText(pszAction);
        if (!strKey.empty())
            strText += QStringLiteral("(") + QString::fromStdString(strKey) + QStringLiteral(")");
    }
    return strText;
}

std::vector<CClockAnimationWindow::MenuItem> CClockAnimationWindow::BuildMenuItems()
{
    std::vector<MenuItem> items;
    items.push_back({WithHotKey("&Hide", "Hide animation"), kCmdHide, {}});
    items.push_back({});
    items.push_back({QStringLiteral("H&ide but don't stop the music"), kCmdHideKeepMusic, {}});
    items.push_back({});
    items.push_back({QStringLiteral("&Remind me again"),
                     0,
                     {{QStringLiteral("&5 minutes later"), kCmdSnooze5, {}},
                      {QStringLiteral("&10 minutes later"), kCmdSnooze10, {}},
                      {QStringLiteral("&30 minutes later"), kCmdSnooze30, {}},
                      {QStringLiteral("1 &hour later"), kCmdSnooze60, {}}}});
    CTask task;
    // Offered only while the task is in its days before, judged on the reminder itself even when a
    // snoozed copy is showing.
    if (GetTaskManager().LoadTask(GetReminderID(), task) && task.IsInDaysBefore(GetNow()))
        items.push_back(
            {QStringLiteral("Don't remind me again in this &period"), kCmdSkipPeriod, {}});
    if (m_nTaskID < kFirstSystemId)
    {
        items.push_back({QStringLiteral("&Edit"), kCmdEdit, {}});
        // Looked up once and then remembered until the next fresh start. If the task cannot be
        // loaded the state stays unknown, and the entry is left out below.
        if (m_nActiveState == kActiveUnknown)
        {
            CTask raw;
            if (GetTaskManager().LoadTask(m_nTaskID, raw))
                m_nActiveState = raw.m_bActive ? kActiveOn : kActiveOff;
        }
        // Only kActiveOn and kActiveMadeOff are positive, so a task found inactive gets no entry,
        // while one switched off from this menu keeps it.
        if (m_nActiveState > 0)
            items.push_back({m_nActiveState == kActiveOn ? QStringLiteral("&Inactive")
                                                         : QStringLiteral("&Active"),
                             kCmdToggleActive,
                             {}});
    }
    items.push_back({WithHotKey("&Continue play", "Pause(Play) animation"), kCmdContinuePlay, {}});
    return items;
}

void CClockAnimationWindow::ShowContextMenu(QWidget* pSource, QPoint pt)
{
    if (m_bEditMode || m_bMenuOpen || pSource == nullptr)
        return;
    // The menu runs its own event loop, so messages still arrive here. The flag stops a second
    // menu and keeps Hide from taking the window away underneath this one.
    m_bMenuOpen = true;
    // The window may be deleted while the menu is open; after it closes no member may be touched
    // unless this pointer still holds.
    QPointer<CClockAnimationWindow> self(this);
    if (IsWindow())
    {
        raise();
        activateWindow();
    }
    QMenu menu;
    AddItems(menu, BuildMenuItems());
    // The point is relative to the source, which may be the clock face, so the source must do the
    // mapping.
    const QPoint ptScreen = pSource->mapToGlobal(pt);
    int nCommand = 0;
    if (m_fnMenuRunner)
        nCommand = m_fnMenuRunner(menu, ptScreen);
    else
    {
        // Right-aligned at the point.
        const QAction* pChosen = menu.exec(ptScreen - QPoint(menu.sizeHint().width(), 0));
        // Closing the menu without a choice gives no action and so command 0, for which nothing is
        // posted.
        nCommand = pChosen != nullptr ? pChosen->data().toInt() : 0;
    }
    if (!self)
        return;
    m_bMenuOpen = false;
    // Posted, not called, so that the menu is gone before a command such as Hide destroys the
    // window. The open flag is already cleared, or Hide would refuse.
    if (nCommand != 0)
        PostMessage(kMsgCommand, MakeCommandParam(nCommand, 0), 0);
}

// --- Messages --------------------------------------------------------------------------------

void CClockAnimationWindow::OnCommand(int nCommand)
{
    switch (nCommand)
    {
    case kCmdHide:
        Hide();
        break;
    case kCmdHideKeepMusic:
        HideKeepMusic();
        break;
    case kCmdContinuePlay:
        ContinuePlay();
        break;
    case kCmdSnooze5:
    case kCmdSnooze10:
    case kCmdSnooze30:
    case kCmdSnooze60:
        Snooze(nCommand);
        break;
    case kCmdEdit:
        EditReminder();
        break;
    case kCmdToggleActive:
        ToggleActive();
        break;
    case kCmdSkipPeriod:
        SkipPeriod();
        break;
    default:
        break;
    }
}

void CClockAnimationWindow::OnWindowPosChanging(const CWindowPos& pos)
{
    // Needed only in a pause, because MoveStep places the message window itself while playing.
    if (pos.bNoMove || !IsPaused() || !m_bShowMessage || m_pMessageDlg == nullptr)
        return;
    // The message window sticks to the window being dragged, at its new place.
    const int nWidth = pos.bNoSize ? width() : pos.cx;
    const int nHeight = pos.bNoSize ? height() : pos.cy;
    if (m_nDirection == kSkinDirectionHorizontal)
        SetWindowPos(m_pMessageDlg, pos.x, pos.y + nHeight, 0, 0, false, true);
    else
        SetWindowPos(m_pMessageDlg, pos.x + nWidth, pos.y, 0, 0, false, true);
}

void CClockAnimationWindow::OnHook(CModernWnd* pWnd, std::uint32_t nMsg, std::uintptr_t wParam)
{
    // Only the standing preview reacts. No context menu opens in edit mode, so its commands are
    // not mistaken for clicks on the time display.
    if (IsStarted() || !m_bEditMode)
        return;
    if (nMsg == kMsgMove && pWnd == &m_wndClock && m_pSkin != nullptr)
    {
        const QPoint pt = m_wndClock.pos();
        // The skin keeps the position without the selection border. With a border of 2 on the face
        // and none here, a face at (38, 18) is saved as (40, 20).
        const int nAdjust = m_wndClock.GetBorderWidth() - GetBorderWidth();
        m_pSkin->SetElementPos(std::string(kTimeSymbolBase), pt.x() + nAdjust, pt.y() + nAdjust);
        if (m_pEditorDlg != nullptr && m_pSkin->IsModified())
            m_pEditorDlg->EnableSaveButton();
    }
    else if (nMsg == kMsgCommand && CommandCodeOf(wParam) == 0)
    {
        // The time display was clicked: it is marked as selected.
        SetBorderWidth(0, true);
        m_wndClock.SetBorderColor(0x00FF00);
        m_wndClock.SetBorderWidth(2, true);
    }
}

void CClockAnimationWindow::OnMouseMove(std::uintptr_t nFlags, QPoint pt)
{
    // Runs before the base class handles the move, so the window is already paused and draggable
    // by then.
    OnOwnMouseMove();
    CAnimationWindow::OnMouseMove(nFlags, pt);
}

void CClockAnimationWindow::OnClockFaceMouseMove(CClockFace* /*pFace*/)
{
    OnOwnMouseMove();
}

void CClockAnimationWindow::OnClockFaceContextMenu(CClockFace* pFace, QPoint pt)
{
    ShowContextMenu(pFace, pt);
}

std::intptr_t CClockAnimationWindow::WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                                                std::intptr_t lParam)
{
    switch (nMsg)
    {
    case kMsgTimer:
    {
        // Checked before the base class handles the tick, since that may change the timer. The
        // step follows the frame, and the result is kept in a local because MoveStep can end the
        // reminder.
        const bool bFrameTick = wParam == kFrameTimerID && IsFrameTimerRunning();
        const std::intptr_t nResult = CAnimationWindow::WindowProc(nMsg, wParam, lParam);
        if (bFrameTick && m_bMoving)
            MoveStep();
        return nResult;
    }
    case kMsgLButtonDblClk:
        // Takes effect only on a paused window, as Hide itself refuses during play.
        if (!m_bMenuOpen)
            Hide();
        return DefWindowProc(nMsg, wParam, lParam);
    case kMsgRButtonDown:
        ShowContextMenu(this, PointOf(lParam));
        return DefWindowProc(nMsg, wParam, lParam);
    case kMsgWindowPosChanging:
    {
        // The base class goes first, so the message window follows the position as it stands after
        // that handling.
        const std::intptr_t nResult = CAnimationWindow::WindowProc(nMsg, wParam, lParam);
        if (const auto* pPos = reinterpret_cast<const CWindowPos*>(lParam))
            OnWindowPosChanging(*pPos);
        return nResult;
    }
    case kMsgCommand:
        // The choice posted by ShowContextMenu arrives here; IDs that OnCommand does not know have
        // no effect.
        OnCommand(CommandIdOf(wParam));
        return DefWindowProc(nMsg, wParam, lParam);
    default:
        return CAnimationWindow::WindowProc(nMsg, wParam, lParam);
    }
}
