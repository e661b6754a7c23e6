/*
 * Runs a Qt widget as a message-driven window whose outline is cut from a picture. Qt events enter
 * at event, become a message with two parameters in TranslateEvent and go through Dispatch, which
 * runs the hooks around WindowProc; DefWindowProc gives the Qt event its usual handling.
 * ApplyRegion joins the picture's shape, the border and the child outlines into the widget's mask,
 * then has a skinned parent do the same. One program-wide record says who holds the mouse, and
 * OnMouseMove passes it on by comparing hits. Handlers may delete the window, so Dispatch and
 * other senders watch it through a QPointer.
 */
#include "toolkit/modern_wnd.h"

#include "toolkit/layout_watch.h"
#include "toolkit/modern_tooltip.h"

#include <QApplication>
#include <QBackingStore>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimerEvent>
#include <QWindow>
#include <algorithm>
#include <cstring>

namespace
{

std::uintptr_t MouseFlagsOf(const QMouseEvent* pEvent)
{
    // Qt gives the buttons as they are after the event, so a left press carries kMouseLButton and
    // the left release no longer does.
    std::uintptr_t nFlags = 0;
    const Qt::MouseButtons buttons = pEvent->buttons();
    if (buttons & Qt::LeftButton)
        nFlags |= kMouseLButton;
    if (buttons & Qt::RightButton)
        nFlags |= kMouseRButton;
    if (buttons & Qt::MiddleButton)
        nFlags |= kMouseMButton;
    if (pEvent->modifiers() & Qt::ShiftModifier)
        nFlags |= kMouseShift;
    if (pEvent->modifiers() & Qt::ControlModifier)
        nFlags |= kMouseControl;
    return nFlags;
}

bool IsMouseMessage(std::uint32_t nMsg)
{
    // Needs the mouse messages to keep one unbroken run of numbers. Another message numbered
    // inside it would be held back from disabled windows like mouse input.
    return nMsg >= kMsgMouseMove && nMsg <= kMsgMButtonDblClk;
}

CModernWnd* AsSkinned(QWidget* pWnd)
{
    // Null both for a plain Qt widget and for a null pointer, so callers such as ApplyRegion can
    // pass a parent that may not exist.
    return dynamic_cast<CModernWnd*>(pWnd);
}

QRect ScreenRectOf(const QWidget* pWnd, bool bAvailable)
{
    // The available area leaves out task bars and panels. With no screen at all the result is an
    // empty rectangle.
    QScreen* pScreen = pWnd->screen();
    if (pScreen == nullptr)
        pScreen = QGuiApplication::primaryScreen();
    if (pScreen == nullptr)
        return {};
    return bAvailable ? pScreen->availableGeometry() : pScreen->geometry();
}

} // namespace

CModernWnd::CModernWnd() = default;

CModernWnd::~CModernWnd()
{
    // In a destructor virtual calls no longer reach derived classes, so kMsgDestroy sent from here
    // arrives at this class's WindowProc. A derived class that must see the message calls
    // DestroyWindow in its own destructor, as CModernToolTip does; this call then returns at once.
    DestroyWindow();
    m_hooks.DetachAll();
    ReleaseResources();
}

// --- Overridable operations ------------------------------------------------------------------

bool CModernWnd::BuildShape(bool bForce)
{
    // Without bForce an existing shape is kept and the result is false, so false means "nothing
    // built" and not necessarily a failure.
    if (bForce)
        m_rgnShape.ReleaseHandle();
    else if (m_rgnShape.HasHandle())
        return false;
    if (m_bmpPicture.IsEmpty())
        return false;
    // Without a transparent colour the shape is the picture's full rectangle, and its pixels need
    // no scan.
    if (m_clrTransparent == kNoColor)
        return m_rgnShape.CreateRect(0, 0, m_bmpPicture.GetWidth(), m_bmpPicture.GetHeight());
    return CreateRegionFromPicture(m_bmpPicture, m_rgnShape, m_clrTransparent);
}

bool CModernWnd::ReloadPicture()
{
    const std::string strPath = m_bmpPicture.GetFilePath();
    bool bLoaded = !strPath.empty() && m_bmpPicture.LoadFromFile(strPath);
    if (!bLoaded)
        bLoaded = RenderPicture(std::string());
    if (!bLoaded || m_bmpPicture.IsEmpty())
        return false;
    // Unforced, so a shape or border that is already there stays and just the absent ones are
    // built. The results are ignored because false can simply mean "kept".
    BuildShape(false);
    BuildBorder(false);
    return true;
}

bool CModernWnd::CreateFromFile(int x, int y, const std::string& strFile, QWidget* pParent, int nID,
                                std::uint32_t nStyle, std::uint32_t nExStyle)
{
    // RenderPicture is the fallback both for an empty name and for a file that does not load;
    // creation fails when it draws nothing either.
    if ((!strFile.empty() && m_bmpPicture.LoadFromFile(strFile)) || RenderPicture(strFile))
        return CreateWithPicture(x, y, m_bmpPicture, pParent, nID, nStyle, nExStyle);
    return false;
}

bool CModernWnd::CreateWithPicture(int x, int y, const CSharedBitmap& picture, QWidget* pParent,
                                   int nID, std::uint32_t nStyle, std::uint32_t nExStyle)
{
    // One window per object at a time; DestroyWindow clears the flag, after which the object can
    // be created again.
    if (m_bCreated)
        return false;
    // The child style without a parent still gives a top-level window.
    const bool bChild = (nStyle & kStyleChild) != 0 && pParent != nullptr;
    Qt::WindowFlags flags = Qt::Widget;
    if (!bChild)
    {
        // An unmanaged tool tip window is what a topmost, never-activated tool window is on X11.
        if ((nExStyle & kExStyleToolWindow) && (nExStyle & kExStyleNoActivate))
            flags = Qt::ToolTip;
        else if (nExStyle & kExStyleToolWindow)
            flags = Qt::Tool;
        else
            flags = Qt::Window;
        flags |= Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
        if (nExStyle & kExStyleTopmost)
            flags |= Qt::WindowStaysOnTopHint;
        if (nExStyle & kExStyleNoActivate)
            flags |= Qt::WindowDoesNotAcceptFocus;
    }
    setParent(pParent, flags);
    setAttribute(Qt::WA_ShowWithoutActivating, (nExStyle & kExStyleNoActivate) != 0);
    // Without tracking Qt reports moves only while a button is held, and OnMouseMove could not
    // hand the mouse on or start tool tips while hovering.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    m_nID = nID;
    const int nWidth = std::max(0, picture.GetWidth());
    const int nHeight = std::max(0, picture.GetHeight());
    setGeometry(x, y, nWidth, nHeight);
    // Set before kMsgCreate goes out, because DestroyWindow does nothing while it is false and
    // both a handler and the refusal below may need it.
    m_bCreated = true;

    QPointer<CModernWnd> self(this);
    // A handler refuses the window by returning -1. It may also delete the object, hence the guard
    // before each further use of members.
    if (SendMessage(kMsgCreate) == -1)
    {
        if (self)
            DestroyWindow();
        return false;
    }
    if (!self)
        return false;
    // When called from CreateFromFile, picture is m_bmpPicture itself, so the assignment must cope
    // with assigning an object to itself.
    m_bmpPicture = picture;
    // Forced, because a shape from an earlier picture may still be there. ApplyRegion then grows
    // the window from the bare picture size to the one with border and margins.
    BuildShape(true);
    ApplyRegion();
    if (nStyle & kStyleDisabled)
        setEnabled(false);
    // Comes last, so that the window has its outline before it first appears; it is shown without
    // being activated.
    if (nStyle & kStyleVisible)
        ShowWindow(kShowNA);
    return true;
}

bool CModernWnd::HasPictureFile() const
{
    return !m_bmpPicture.GetFilePath().empty();
}

void CModernWnd::SetToolTip(const QString& strText, ColorRef clrText, ColorRef clrBack,
                            int nBorderWidth, ColorRef clrBorder, bool bTransparent, int nDelay,
                            int nDuration)
{
    m_strToolTip = strText;
    m_toolTipLook =
        CToolTipLook{clrText, clrBack, clrBorder, nBorderWidth, nDelay, nDuration, bTransparent};
    // Empty text takes down a tip that is up. New text needs nothing here: KeepMouse passes it to
    // ShowToolTip at the next move.
    if (strText.isEmpty())
        HideToolTip(this);
}

int CModernWnd::HitTest(QPoint pt)
{
    // A hidden or disabled window claims nothing, so the mouse goes to whatever else is at the
    // point. pt is in the window's own coordinates; until a region is set, the whole rectangle
    // counts as inside.
    if (!isEnabled() || !isVisible())
        return kHitNone;
    const bool bInside =
        m_pSystemRgn ? m_pSystemRgn->Contains(pt.x(), pt.y()) : rect().contains(pt);
    return bInside ? kHitFull : kHitNone;
}

bool CModernWnd::SetTransparentColor(ColorRef clr)
{
    if (clr == m_clrTransparent)
        return true;
    // The old colour is kept for the way back. With no picture the forced build fails after
    // releasing the shape, the colour is restored, and a later ApplyRegion builds the shape anew.
    // The colour can therefore be changed only once there is a picture.
    const ColorRef clrOld = m_clrTransparent;
    m_clrTransparent = clr;
    if (!BuildShape(true))
    {
        m_clrTransparent = clrOld;
        return false;
    }
    ApplyRegion();
    repaint();
    return true;
}

ColorRef CModernWnd::GetTransparentColor() const
{
    return m_clrTransparent;
}

void CModernWnd::OnMouseLeft(std::uintptr_t /*nFlags*/, QPoint /*pt*/)
{
    HideToolTip(this);
    if (!m_strToolTip.isEmpty() && GetParentWnd() != nullptr)
        RepaintParentUnder(geometry());
}

bool CModernWnd::BuildBorder(bool bForce)
{
    if (bForce)
        m_rgnBorder.ReleaseHandle();
    else if (m_rgnBorder.HasHandle())
        return false;
    // The ring is measured from the live window size, so there must be a window, and a resize must
    // come before a forced rebuild, as in ApplyRegion.
    if (!m_bCreated)
        return false;
    const int w = width();
    const int h = height();
    const int b = m_nBorderWidth;
    if (!m_rgnBorder.CreateRect(0, 0, w, h))
        return false;
    // An inner rectangle that would turn inside out leaves the whole window as the ring.
    CSharedRgn inner;
    // For a 100 by 60 window and a border of 5 the inner rectangle runs from 5,5 to 95,55. For a
    // width of 8 both its sides come out at 5, which leaves nothing to cut away in that direction.
    inner.CreateRect(std::min(b, w), std::min(b, h), std::max(std::min(b, w), w - b),
                     std::max(std::min(b, h), h - b));
    return m_rgnBorder.Subtract(inner);
}

void CModernWnd::PaintBorder(QPainter& painter)
{
    if (m_rgnBorder.HasHandle())
        m_rgnBorder.FillRgn(painter, m_clrBorder);
}

void CModernWnd::DrawPicture(QPainter& painter)
{
    if (isMinimized())
        return;
    RefreshPicture();
    // The offset is the border plus the left and top margins, as ApplyRegion last set it, so the
    // picture and the mask line up.
    if (const QImage* pImage = m_bmpPicture.GetImage())
        painter.drawImage(m_ptPictureOffset, *pImage);
}

bool CModernWnd::CenterWindow()
{
    QRect rcArea;
    // The parent's rectangle starts at 0,0, as child positions do; a top-level window uses the
    // screen area without its panels.
    if (QWidget* pParent = GetParentWnd())
        rcArea = pParent->rect();
    else
        rcArea = ScreenRectOf(this, true);
    // The area's origin counts too, so that a second screen or a task bar on the left or
    // at the top does not put the window off centre.
    const int x = rcArea.left() + (rcArea.width() - width()) / 2;
    // For example, an area from 100 that is 800 high and a window 200 high give 100 + 300 = 400.
    const int y = rcArea.top() + (rcArea.height() - height()) / 2;
    return MoveTo(x, y, true);
}

bool CModernWnd::GetDesiredSize(int& nWidth, int& nHeight)
{
    if (m_bmpPicture.IsEmpty())
        return false;
    // A picture 200 wide with a border of 2 and margins of 3 left and right needs 200 + 4 + 6 =
    // 210. Without a picture there is no size, and ApplyRegion gives up.
    nWidth = m_bmpPicture.GetWidth() + 2 * m_nBorderWidth + m_nLeftMargin + m_nRightMargin;
    nHeight = m_bmpPicture.GetHeight() + 2 * m_nBorderWidth + m_nTopMargin + m_nBottomMargin;
    return true;
}

bool CModernWnd::ResetPlacement()
{
    m_ptPictureOffset = QPoint(0, 0);
    // An x of -1 marks that no drag is going on; OnMouseMove and DragMove both check for a
    // negative x.
    m_ptDragAnchor.setX(-1);
    return true;
}

bool CModernWnd::ReleaseResources()
{
    // A picture that came from a file can be loaded again and is dropped; one that was drawn stays
    // with the object.
    if (HasPictureFile())
        m_bmpPicture.ReleaseHandle();
    m_rgnShape.ReleaseHandle();
    m_rgnBorder.ReleaseHandle();
    return true;
}

bool CModernWnd::RenderPicture(const std::string& /*strFile*/)
{
    // The stand-by for classes that draw nothing of their own: the file name is ignored and the
    // window gets a blank picture of 100 by 100.
    return m_bmpPicture.CreateBlank(100, 100, 1, 32);
}

// --- Window ----------------------------------------------------------------------------------

void CModernWnd::DestroyWindow()
{
    // Makes repeated calls harmless, such as the one from the destructor after an explicit
    // DestroyWindow.
    if (!m_bCreated)
        return;
    QPointer<CModernWnd> self(this);
    // Sent while children, timers and parent are still in place, so that handlers can use them.
    SendMessage(kMsgDestroy);
    if (!self)
        return;
    // Works on a copied list, since each skinned child takes itself out of the parent as it is
    // destroyed. The child objects live on; only their windows go.
    for (QWidget* pChild : GetChildWindows(this))
        if (CModernWnd* pSkinned = AsSkinned(pChild))
            pSkinned->DestroyWindow();
    for (const auto& [nID, nQtID] : m_mapTimers)
        killTimer(nQtID);
    m_mapTimers.clear();
    if (GetCapture() == this)
        ReleaseCapture();
    m_bCreated = false;
    m_bTrackingLeave = false;
    hide();
    // The window leaves its parent with its window: Qt must never delete a skinned window.
    if (parentWidget() != nullptr)
        setParent(nullptr);
    // Without a region HitTest and GetOutlineOf go back to the plain rectangle.
    m_pSystemRgn.reset();
    clearMask();
    NoteLayoutChange();
}

QWidget* CModernWnd::GetParentWnd() const
{
    // A top-level window has no parent here even when Qt knows an owner for it, so its coordinates
    // are the screen's and nothing is repainted or reshaped above it.
    return isWindow() ? nullptr : parentWidget();
}

void CModernWnd::SetSystemRegion(std::unique_ptr<CBandRegion> region)
{
    // Takes ownership of the region. Null becomes an empty region, which hides the whole window;
    // it does not lift the outline.
    m_pSystemRgn = std::move(region);
    if (!m_pSystemRgn)
        m_pSystemRgn = std::make_unique<CBandRegion>();
    // Outlines are bounded where they are read and scanned, but combining them can multiply
    // rectangles; a mask past the limit would close the X connection, a box only looks plainer.
    if (m_pSystemRgn->GetRectCount() > kMaxOutlineRects)
        m_pSystemRgn = std::make_unique<CBandRegion>(m_pSystemRgn->GetBounds());
    QRegion mask = m_pSystemRgn->ToQRegion();
    // Qt takes an empty mask for "no mask" (the whole rectangle); a window whose outline is
    // empty must show nothing, so it gets a one-pixel mask just outside itself.
    if (mask.isEmpty())
        mask = QRegion(-1, -1, 1, 1);
    setMask(mask);
    NoteLayoutChange();
    if (isVisible())
        update();
}

bool CModernWnd::GetWindowRegion(CSharedRgn& region) const
{
    if (!m_pSystemRgn)
        return false;
    return region.CreateFromRegion(*m_pSystemRgn);
}

CBandRegion CModernWnd::GetOutlineOf(const QWidget* pWnd)
{
    // The outline is in the widget's own coordinates, and callers shift it to where they need it.
    // A skinned window without a region counts as its full rectangle, as does a plain widget
    // without a mask.
    if (const auto* pSkinned = dynamic_cast<const CModernWnd*>(pWnd))
    {
        if (pSkinned->m_pSystemRgn)
            return *pSkinned->m_pSystemRgn;
    }
    else if (!pWnd->mask().isEmpty())
    {
        return CBandRegion::FromQRegion(pWnd->mask() & pWnd->rect());
    }
    return CBandRegion(RgnRect{0, 0, pWnd->width(), pWnd->height()});
}

bool CModernWnd::ApplyRegion()
{
    // SetWindowPos below sends messages whose handlers may come back here. Such a nested call
    // reports success and leaves the work to the one already running.
    if (m_bUpdatingRegion)
        return true;
    m_bUpdatingRegion = true;
    // Clears the flag on every way out, including the early returns; a flag left set would block
    // all later updates.
    struct Guard
    {
        bool& b;
        ~Guard() { b = false; }
    } guard{m_bUpdatingRegion};

    if (!m_bCreated)
        return false;
    if (!m_rgnShape.HasHandle())
        BuildShape(true);
    // A copy is shifted and joined with the rest, so m_rgnShape stays in picture coordinates and
    // repeated calls do not add up their offsets.
    if (!m_rgnWindow.CopyRgn(m_rgnShape))
        m_rgnWindow.CreateEmpty();

    const QRect rcWindow = geometry(); // parent coordinates, or the screen for a top-level
    QWidget* pParent = GetParentWnd();
    int nWidth = 0;
    int nHeight = 0;
    if (!GetDesiredSize(nWidth, nHeight))
        return false;

    const int b = m_nBorderWidth;
    const int p = m_nPrevBorderWidth;
    const QPoint ptNewOffset(b + m_nLeftMargin, b + m_nTopMargin);
    // How far the picture moves inside the window. The children move by the same amount and so
    // keep their place on the picture.
    const QPoint ptDelta = ptNewOffset - m_ptPictureOffset;

    // A growing border grows outwards: the picture stays where it was on the screen.
    if (b != p || QSize(nWidth, nHeight) != size())
    {
        // Going from a border of 1 to 4 moves a window at 100 to 97. The picture was at 100 + 1
        // and is now at 97 + 4, both 101.
        SetWindowPos(this, rcWindow.left() - (b - p), rcWindow.top() - (b - p), nWidth, nHeight,
                     false, false);
        // After the resize, because BuildBorder reads the window's current size.
        BuildBorder(true);
    }
    else
    {
        BuildBorder(false);
    }
    // From here on the two widths agree, so another call does not shift the window a second time.
    m_nPrevBorderWidth = b;
    m_ptPictureOffset = ptNewOffset;

    m_rgnWindow.OffsetRgn(ptNewOffset.x(), ptNewOffset.y());
    if (m_rgnBorder.HasHandle())
        m_rgnWindow.Union(m_rgnBorder);

    for (QWidget* pChild : GetChildWindows(this))
    {
        if (!ptDelta.isNull())
            SetWindowPos(pChild, pChild->x() + ptDelta.x(), pChild->y() + ptDelta.y(), 0, 0, false,
                         true);
        // Child outlines are added in this window's coordinates. Without them Qt would clip away
        // each part of a child that reaches past the picture's shape.
        CBandRegion outline = GetOutlineOf(pChild);
        outline.Offset(pChild->x(), pChild->y());
        CSharedRgn childRgn;
        childRgn.CreateFromRegion(std::move(outline));
        m_rgnWindow.Union(childRgn);
    }

    SetSystemRegion(m_rgnWindow.DetachHandle());

    // Cleared before going up, because the parent's pass may move this window and its handlers may
    // then need ApplyRegion here.
    m_bUpdatingRegion = false;
    // The parent's mask includes this outline, so the update climbs until it meets a parent that
    // is not skinned or the top level.
    if (CModernWnd* pSkinnedParent = AsSkinned(pParent))
        return pSkinnedParent->ApplyRegion();
    return true;
}

void CModernWnd::SetWindowPos(QWidget* pWnd, int x, int y, int cx, int cy, bool bNoMove,
                              bool bNoSize)
{
    CModernWnd* pSkinned = AsSkinned(pWnd);
    // Handlers of kMsgWindowPosChanging get the address of this structure, and the values they
    // leave in it are the ones applied. Plain widgets get neither message.
    CWindowPos pos{x, y, cx, cy, bNoMove, bNoSize};
    QPointer<QWidget> guard(pWnd);
    if (pSkinned != nullptr)
        pSkinned->SendMessage(kMsgWindowPosChanging, 0, reinterpret_cast<std::intptr_t>(&pos));
    if (!guard)
        return;
    // With both flags set nothing is moved or resized, yet a skinned window still hears that the
    // change is done.
    if (!pos.bNoMove && !pos.bNoSize)
        pWnd->setGeometry(pos.x, pos.y, pos.cx, pos.cy);
    else if (!pos.bNoMove)
        pWnd->move(pos.x, pos.y);
    else if (!pos.bNoSize)
        pWnd->resize(pos.cx, pos.cy);
    if (pSkinned != nullptr && guard)
        pSkinned->SendMessage(kMsgWindowPosChanged, 0, reinterpret_cast<std::intptr_t>(&pos));
}

void CModernWnd::RepaintParentUnder(const QRect& rcInParent)
{
    if (QWidget* pParent = GetParentWnd())
        pParent->repaint(rcInParent);
}

bool CModernWnd::MoveTo(int x, int y, bool bActivate)
{
    QPoint ptNew(x, y);
    // A handler can forbid the move with a result other than 0, or alter the target through the
    // pointer.
    if (SendMessage(kMsgMovingQuery, 0, reinterpret_cast<std::intptr_t>(&ptNew)) != 0)
        return false;
    const QRect rcOld = geometry();
    QWidget* pParent = GetParentWnd();
    if (pParent != nullptr)
    {
        // Taken before the move, since ApplyRegion may replace the region and the ancestors need
        // to know which area was uncovered.
        const QRegion rgnOld = GetOutlineOf(this).ToQRegion();
        SetWindowPos(this, ptNew.x(), ptNew.y(), 0, 0, false, true);
        if (bActivate)
            activateWindow();
        ApplyRegion();
        // Each ancestor, outermost first, where the old outline was.
        std::vector<QWidget*> ancestors;
        for (QWidget* pAncestor = pParent; pAncestor != nullptr;
             pAncestor = pAncestor->isWindow() ? nullptr : pAncestor->parentWidget())
            ancestors.push_back(pAncestor);
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        {
            // The outline is relative to the window, so it is shifted by the old top left corner
            // as seen from each ancestor.
            const QPoint ptOrigin = pParent->mapTo(*it, rcOld.topLeft());
            (*it)->repaint(rgnOld.translated(ptOrigin));
        }
        repaint();
        return true;
    }
    SetWindowPos(this, ptNew.x(), ptNew.y(), 0, 0, false, true);
    // False also when a handler of kMsgWindowPosChanging sent the window somewhere other than
    // asked.
    if (pos() != ptNew)
        return false;
    if (bActivate && isVisible())
        activateWindow();
    // The window system repaints whatever was under the old rectangle.
    return true;
}

bool CModernWnd::DragMove(QPoint ptAnchor, QPoint pt)
{
    if (ptAnchor.x() < 0 || !m_bDraggable)
        return false;
    if (pt == m_ptLastDrag)
        return false;
    m_ptLastDrag = pt;
    QPoint ptNew;
    if (isWindow())
    {
        // Keeps the grabbed point under the pointer: grabbed at x 10 in a window at 100, with the
        // pointer now at 14 in the window, the new x is 114 - 10 = 104.
        ptNew = mapToGlobal(pt) - ptAnchor;
        // At most half the window may leave the screen.
        const QRect rcScreen = ScreenRectOf(this, false);
        // On a screen 1920 wide that starts at 0, a window 200 wide can go from -100 to 1820.
        // Child windows are not limited this way.
        const int w = width() / 2;
        const int h = height() / 2;
        ptNew.setX(
            std::clamp(ptNew.x(), rcScreen.left() - w, rcScreen.left() + rcScreen.width() - w));
        ptNew.setY(
            std::clamp(ptNew.y(), rcScreen.top() - h, rcScreen.top() + rcScreen.height() - h));
    }
    else
    {
        ptNew = mapToParent(pt) - ptAnchor;
    }
    return MoveTo(ptNew.x(), ptNew.y(), false);
}

void CModernWnd::SetBorderWidth(int nWidth, bool bForce)
{
    // With bForce a negative width keeps the present border but still rebuilds the region and
    // repaints.
    if (!bForce && (nWidth == m_nBorderWidth || nWidth < 0))
        return;
    if (nWidth >= 0)
    {
        m_nPrevBorderWidth = m_nBorderWidth;
        m_nBorderWidth = nWidth;
    }
    const QRect rcOld = geometry();
    ApplyRegion();
    repaint();
    // Joins the old and the new rectangle, because a border that shrinks uncovers parts of the
    // parent that the new one no longer touches.
    RepaintParentUnder(rcOld | geometry());
}

void CModernWnd::SetMargins(int nTop, int nBottom, int nLeft, int nRight)
{
    // Only stores the values; they count from the next ApplyRegion on, which moves the picture and
    // the children and resizes the window.
    m_nTopMargin = nTop;
    m_nBottomMargin = nBottom;
    m_nLeftMargin = nLeft;
    m_nRightMargin = nRight;
}

void CModernWnd::ShowWindow(int nCmd)
{
    switch (nCmd)
    {
    case kShowHide:
        // A hidden window that kept the mouse would go on swallowing input meant for the visible
        // ones.
        if (GetCapture() == this)
            ReleaseCapture();
        hide();
        break;
    case kShowMinimized:
    case kShowMinNoActive:
        showMinimized();
        break;
    case kShowMaximized:
        showMaximized();
        break;
    case kShowNoActivate:
    case kShowNA:
    {
        // The attribute is lent for this one call and put back, so a later ordinary show activates
        // the window again if it did before.
        const bool bWas = testAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        if (isMinimized())
            showNormal();
        else
            show();
        setAttribute(Qt::WA_ShowWithoutActivating, bWas);
        break;
    }
    default:
        if (isMinimized() || nCmd == kShowRestore)
            showNormal();
        else
            show();
        if (isWindow() && !testAttribute(Qt::WA_ShowWithoutActivating))
            activateWindow();
        break;
    }
}

void CModernWnd::ShowWindowTree(int nCmd)
{
    ShowWindow(nCmd);
    for (QWidget* pChild : GetChildWindows(this))
    {
        if (CModernWnd* pSkinned = AsSkinned(pChild))
            pSkinned->ShowWindowTree(nCmd);
        else
            pChild->setVisible(nCmd != kShowHide);
    }
}

// --- Children and claims ---------------------------------------------------------------------

std::vector<QWidget*> CModernWnd::GetChildWindows(const QWidget* pWnd)
{
    // A snapshot, so callers may move, destroy or re-parent children while they go through it.
    // Child dialogs and pop-ups are top-level windows and are left out.
    std::vector<QWidget*> result;
    const QObjectList& children = pWnd->children();
    // Qt keeps children bottom first; the window system lists the topmost first.
    for (auto it = children.crbegin(); it != children.crend(); ++it)
    {
        auto* pChild = qobject_cast<QWidget*>(*it);
        if (pChild != nullptr && !pChild->isWindow())
            result.push_back(pChild);
    }
    return result;
}

QWidget* CModernWnd::ChildFromPoint(QWidget* pWnd, QPoint pt)
{
    // Goes by rectangle and not by outline, so the child found may have a hole at the point.
    // isHidden tests the child's own state, so children of a parent that is not yet shown still
    // count.
    for (QWidget* pChild : GetChildWindows(pWnd))
        if (!pChild->isHidden() && pChild->isEnabled() && pChild->geometry().contains(pt))
            return pChild;
    return nullptr;
}

std::vector<std::pair<QWidget*, int>> CModernWnd::CollectClaims(QWidget* pWnd, QPoint pt,
                                                                const QWidget* pExclude)
{
    std::vector<std::pair<QWidget*, int>> claims;
    // The topmost child is asked first and so leads the list, which decides ties in OnMouseMove.
    QWidget* pTop = ChildFromPoint(pWnd, pt);
    if (pTop != nullptr && pTop != pExclude && pTop != pWnd)
    {
        if (CModernWnd* pSkinned = AsSkinned(pTop))
        {
            const int nHit = pSkinned->HitTest(pSkinned->mapFromParent(pt));
            if (nHit != kHitNone)
                claims.emplace_back(pTop, nHit);
        }
        else
        {
            // A plain widget has no HitTest to ask, so it gets a weak claim that a skinned window
            // with a stronger hit can beat.
            claims.emplace_back(pTop, kHitWeak);
        }
    }
    // Skinned windows further down can show through a hole in the topmost one, so they are asked
    // as well. Plain widgets further down make no claim.
    for (QWidget* pChild : GetChildWindows(pWnd))
    {
        CModernWnd* pSkinned = AsSkinned(pChild);
        if (pSkinned == nullptr || pChild == pTop || pChild == pExclude || pChild == pWnd)
            continue;
        const int nHit = pSkinned->HitTest(pSkinned->mapFromParent(pt));
        if (nHit != kHitNone)
            claims.emplace_back(pChild, nHit);
    }
    return claims;
}

// --- Mouse -----------------------------------------------------------------------------------

// The capture is the program's own record, not a pointer grab: hovering a clock must never
// take the pointer from the rest of the desktop. The window system's mouse input for any of
// our widgets goes to the holder instead, as it would under a grab; while a button is held,
// Qt's implicit grab of the press keeps that input coming.
namespace
{

QPointer<QWidget> g_pCapture;

class CCaptureRouter : public QObject
{
public:
    using QObject::QObject;

    static void Install()
    {
        // The QPointer turns null when the application goes, so a later application object gets a
        // router of its own.
        if (s_pRouter.isNull() && QCoreApplication::instance() != nullptr)
        {
            // Owned by the application, so that it goes with it.
            s_pRouter = new CCaptureRouter(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(s_pRouter);
        }
    }

protected:
    bool eventFilter(QObject* pReceiver, QEvent* pEvent) override
    {
        switch (pEvent->type())
        {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Only input straight from the window system is redirected. Events passed on with
            // sendEvent are not spontaneous, so a redirected one does not come back here in a
            // loop.
            return pReceiver->isWidgetType() && pEvent->spontaneous() &&
                   Redirect(static_cast<QWidget*>(pReceiver), static_cast<QMouseEvent*>(pEvent));
        case QEvent::Leave:
            // The pointer left one of our top-level windows: into a hole of its shape, onto
            // another program or onto another window of ours.
            if (pReceiver->isWidgetType() && static_cast<QWidget*>(pReceiver)->isWindow())
                QueueLeaveMove();
            return false;
        case QEvent::Hide:
        {
            // A menu or modal dialog had the input meanwhile; the pointer may have gone anywhere.
            const auto* pWidget =
                pReceiver->isWidgetType() ? static_cast<QWidget*>(pReceiver) : nullptr;
            if (pWidget != nullptr && pWidget->isWindow() &&
                (pWidget->windowType() == Qt::Popup || pWidget->isModal()))
                QueueLeaveMove();
            return false;
        }
        default:
            return false;
        }
    }

private:
    // Whether a modal window or a pop-up menu has the input now; the holder does not take it
    // away from them.
    static bool InputBelongsElsewhere(const QWidget* pHolder)
    {
        if (QApplication::activePopupWidget() != nullptr)
            return true;
        const QWidget* pModal = QApplication::activeModalWidget();
        // A holder inside the modal window, or below it in the widget tree, keeps its input; the
        // rest of the program waits until the dialog is gone.
        return pModal != nullptr && pHolder->window() != pModal && !pModal->isAncestorOf(pHolder);
    }

    static bool Redirect(QWidget* pReceiver, QMouseEvent* pEvent)
    {
        QWidget* pHolder = g_pCapture.data();
        if (pHolder == nullptr || pHolder == pReceiver || InputBelongsElsewhere(pHolder))
            return false;
        const QPointF ptGlobal = pEvent->globalPosition();
        // Built anew because the positions must be in the holder's coordinates; buttons, modifiers
        // and device stay those of the real event.
        QMouseEvent redirected(pEvent->type(), pHolder->mapFromGlobal(ptGlobal),
                               pHolder->window()->mapFromGlobal(ptGlobal), ptGlobal,
                               pEvent->button(), pEvent->buttons(), pEvent->modifiers(),
                               pEvent->source(), pEvent->pointingDevice());
        redirected.setTimestamp(pEvent->timestamp());
        QCoreApplication::sendEvent(pHolder, &redirected);
        pEvent->accept();
        // Filters the event out, so the widget under the pointer does not handle it as well.
        return true;
    }

    // Without a grab no more moves come once the pointer has left our windows, so the holder
    // is given the one a grab would have given it, at the pointer's place; it hands the mouse
    // on by the usual rules. A held button keeps the moves coming through the press's grab.
    // Queued, so that it comes after the leave or hide that called for it has been handled.
    void QueueLeaveMove()
    {
        // One pending move is enough for any number of leaves, since it reads the pointer's place
        // when it runs.
        if (m_bLeaveMoveQueued || g_pCapture.isNull())
            return;
        m_bLeaveMoveQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this]
            {
                // Cleared before the early return below; otherwise a move that was dropped once
                // would block all later ones.
                m_bLeaveMoveQueued = false;
                QWidget* pHolder = g_pCapture.data();
                // Checked on delivery, because the holder may have changed or a button or menu may
                // have come into play since the move was queued.
                if (pHolder == nullptr || QGuiApplication::mouseButtons() != Qt::NoButton ||
                    InputBelongsElsewhere(pHolder))
                    return;
                const QPointF ptGlobal = QCursor::pos();
                QMouseEvent move(QEvent::MouseMove, pHolder->mapFromGlobal(ptGlobal),
                                 pHolder->window()->mapFromGlobal(ptGlobal), ptGlobal, Qt::NoButton,
                                 Qt::NoButton, QGuiApplication::keyboardModifiers());
                QCoreApplication::sendEvent(pHolder, &move);
            },
            Qt::QueuedConnection);
    }

    static QPointer<CCaptureRouter> s_pRouter;
    bool m_bLeaveMoveQueued = false;
};

QPointer<CCaptureRouter> CCaptureRouter::s_pRouter;

} // namespace

void CModernWnd::SetCapture(QWidget* pWnd)
{
    // A null or invisible widget is ignored and the present holder stays; use ReleaseCapture to
    // give the mouse up.
    if (pWnd == nullptr || !pWnd->isVisible())
        return;
    CCaptureRouter::Install();
    g_pCapture = pWnd;
}

void CModernWnd::ReleaseCapture()
{
    // Frees the mouse whoever holds it, so callers first check that they are the holder.
    g_pCapture = nullptr;
}

QWidget* CModernWnd::GetCapture()
{
    return g_pCapture.data();
}

void CModernWnd::OnMouseMove(std::uintptr_t nFlags, QPoint pt)
{
    // The flags must be the left button alone: with Shift or another button held the window is not
    // dragged and the usual search goes on.
    if (m_bDraggable && nFlags == kMouseLButton && m_ptDragAnchor.x() >= 0)
    {
        DragMove(m_ptDragAnchor, pt);
        return;
    }

    QPointer<CModernWnd> self(this);
    // Children come before the window itself, whatever its own hit would be.
    const auto childClaims = CollectClaims(this, pt, this);
    if (!childClaims.empty())
    {
        auto best = childClaims.front();
        // Only a higher claim replaces the first, so among equals the topmost child wins.
        for (const auto& claim : childClaims)
            if (claim.second > best.second)
                best = claim;
        OnMouseLeft(nFlags, pt);
        if (self)
            SetCapture(best.first);
        return;
    }

    const int nOwn = HitTest(pt);
    QWidget* pParent = GetParentWnd();
    QWidget* pBetter = nullptr;
    if (pParent != nullptr)
    {
        const QPoint ptParent = mapToParent(pt);
        if (AsSkinned(pParent) != nullptr)
        {
            // A sibling must beat this window's own hit. An equal one does not take over, so two
            // overlapping windows do not pass the mouse back and forth.
            int nBest = nOwn;
            for (const auto& claim : CollectClaims(pParent, ptParent, this))
                if (claim.second > nBest)
                {
                    nBest = claim.second;
                    pBetter = claim.first;
                }
        }
        else if (nOwn <= kHitWeak)
        {
            pBetter = ChildFromPoint(pParent, ptParent);
        }
    }
    // ChildFromPoint may have found this very window, which is no reason to let go. With no hit of
    // its own the window lets go even when nobody better is known.
    if ((pBetter != nullptr && pBetter != pParent && pBetter != this) || nOwn == kHitNone)
        HandOver(nFlags, pt, pBetter);
    else
        KeepMouse(nFlags, pt);
}

void CModernWnd::HandOver(std::uintptr_t nFlags, QPoint pt, QWidget* pBetter)
{
    QPointer<CModernWnd> self(this);
    // Hiding the tip and repainting can run other code, so both widgets are watched and checked
    // again before use. pBetter itself is later just compared with null.
    QPointer<QWidget> better(pBetter);
    QPointer<QWidget> parent(GetParentWnd());
    const QPoint ptParent = mapToParent(pt);
    const QRect rcThis = geometry();
    if (GetCapture() == this)
        ReleaseCapture();
    OnMouseLeft(nFlags, pt);
    if (better)
        SetCapture(better);
    if (!parent)
        return;
    if (pBetter != nullptr)
    {
        parent->repaint(rcThis);
        if (better)
            parent->repaint(QRect(better->mapTo(parent, QPoint(0, 0)), better->size()));
    }
    else
    {
        // Nobody better was found, so the parent searches on with the point in its own
        // coordinates. Posted, not sent, so that this handler finishes before the parent starts.
        PostMessageTo(parent, kMsgMouseMove, nFlags, MakePointParam(ptParent));
    }
}

void CModernWnd::KeepMouse(std::uintptr_t /*nFlags*/, QPoint pt)
{
    // Before ShowToolTip, because the tip's timer hides the tip when its owner does not hold the
    // mouse.
    SetCapture(this);
    if (!m_strToolTip.isEmpty())
    {
        const QPoint ptScreen = mapToGlobal(pt);
        // Called on every move that is kept; while the tip waits, each call starts the wait again
        // at the new position.
        ShowToolTip(this, ptScreen.x(), ptScreen.y(), m_strToolTip, m_toolTipLook.clrText,
                    m_toolTipLook.clrBack, m_toolTipLook.clrBorder, m_toolTipLook.nBorderWidth,
                    m_toolTipLook.bTransparent, m_toolTipLook.nDelay, m_toolTipLook.nDuration,
                    true);
    }
    // Qt reports leaving on its own; the flag says whether we listen.
    m_bTrackingLeave = true;
}

void CModernWnd::OnLButtonDown(std::uintptr_t /*nFlags*/, QPoint pt)
{
    SetCapture(this);
    m_ptDragAnchor = pt;
}

void CModernWnd::OnLButtonUp(std::uintptr_t nFlags, QPoint pt)
{
    // After a press the window keeps the mouse even outside its outline; a release out there is
    // where it lets go.
    if (HitTest(pt) == kHitNone && GetCapture() == this)
        ReleaseCapture();
    m_ptDragAnchor.setX(-1);
    DefWindowProc(kMsgLButtonUp, nFlags, MakePointParam(pt));
}

void CModernWnd::OnMouseLeave()
{
    // Leaving is reported once; the next KeepMouse switches it on again.
    m_bTrackingLeave = false;
    OnMouseLeft(0, mapFromGlobal(QCursor::pos()));
}

void CModernWnd::OnMove(QPoint /*pt*/)
{
    if (!m_strToolTip.isEmpty())
        HideToolTip(this);
}

void CModernWnd::OnDestroy()
{
    HideToolTip(this);
    DefWindowProc(kMsgDestroy, 0, 0);
    ReleaseResources();
}

void CModernWnd::OnPaint()
{
    // A paint message sent by hand has no Qt event behind it, and a QPainter on a widget is
    // allowed only inside a paint event. It therefore just asks Qt for one.
    if (m_pContext == nullptr || m_pContext->pEvent == nullptr ||
        m_pContext->pEvent->type() != QEvent::Paint)
    {
        // Painting happens in Qt's paint events only.
        update();
        return;
    }
    QPainter painter(this);
    DrawPicture(painter);
    if (m_nBorderWidth > 0)
        PaintBorder(painter);
}

namespace
{

// Formats whose opaque pixels are 0xFFRRGGBB words, so that they copy into each other.
bool IsRgb32Layout(const QImage& image)
{
    // Premultiplied and plain ARGB agree as long as alpha is 255, and GetDirectArea lets only such
    // pixels through.
    switch (image.format())
    {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return true;
    default:
        return false;
    }
}

// Whether a widget of the window other than pSelf and its ancestors covers part of the area
// (window coordinates). Qt clips children to their parents, so the siblings along the chain of
// parents and pSelf's own children are all that can.
bool OthersCover(const QWidget* pTop, const QWidget* pSelf, const QRegion& area)
{
    const auto covers = [&](const QObject* pObject, const QWidget* pSkip)
    {
        const auto* pWidget = qobject_cast<const QWidget*>(pObject);
        if (pWidget == nullptr || pWidget == pSkip || pWidget->isWindow() || !pWidget->isVisible())
            return false;
        // Compares rectangles and ignores masks, so it may report cover where a sibling has a
        // hole. That costs a normal repaint but does not overwrite another widget.
        return area.intersects(QRect(pWidget->mapTo(pTop, QPoint(0, 0)), pWidget->size()));
    };
    for (const QObject* pChild : pSelf->children())
        if (covers(pChild, nullptr))
            return true;
    for (const QWidget* p = pSelf; p != pTop && p->parentWidget() != nullptr; p = p->parentWidget())
        for (const QObject* pSibling : p->parentWidget()->children())
            if (covers(pSibling, p))
                return true;
    return false;
}

} // namespace

bool CModernWnd::GetDirectArea(const QRect& rcClient, QRegion& area, QPoint& ptPicture)
{
    area = QRegion();
    const QImage* pPicture = m_bmpPicture.GetImage();
    QWidget* pTop = window();
    // Copying needs one picture pixel for each store pixel, hence the ratio of 1, and no border,
    // which would have to be painted on top.
    if (pPicture == nullptr || m_nBorderWidth > 0 || !isVisible() || pTop == nullptr ||
        pTop->windowHandle() == nullptr || !pTop->windowHandle()->isExposed() ||
        pTop->windowHandle()->devicePixelRatio() != 1.0 || !IsRgb32Layout(*pPicture) ||
        pPicture->devicePixelRatio() != 1.0)
        return false;

    // What a paint event would touch: the rectangle within the widget, its mask and each
    // ancestor's, and the picture.
    area = QRegion(rcClient & rect() &
                   QRect(m_ptPictureOffset, QSize(pPicture->width(), pPicture->height())));
    if (!mask().isEmpty())
        area &= mask();
    const QPoint ptOffset = mapTo(pTop, QPoint(0, 0));
    area.translate(ptOffset);
    for (const QWidget* p = parentWidget(); p != nullptr && p != pTop; p = p->parentWidget())
    {
        QRegion clip(QRect(p->mapTo(pTop, QPoint(0, 0)), p->size()));
        if (!p->mask().isEmpty())
            clip &= p->mask().translated(p->mapTo(pTop, QPoint(0, 0)));
        area &= clip;
    }
    ptPicture = ptOffset + m_ptPictureOffset;
    // True with an empty area means there is nothing to draw; false means the area must be painted
    // the usual way.
    if (area.isEmpty())
        return true;
    if (OthersCover(pTop, this, area))
        return false;
    // Copying equals drawing over what lies beneath only where the picture is opaque.
    if (pPicture->hasAlphaChannel())
    {
        for (const QRect& rc : area)
            for (int y = rc.top(); y <= rc.bottom(); ++y)
            {
                // The area was clipped to the picture, so the indexes stay in range. With the
                // picture at 20,30 in the window, pixel 25,30 is row 0, column 5.
                const auto* pRow =
                    reinterpret_cast<const QRgb*>(pPicture->constScanLine(y - ptPicture.y()));
                for (int x = rc.left(); x <= rc.right(); ++x)
                    if (qAlpha(pRow[x - ptPicture.x()]) != 255)
                        return false;
            }
    }
    return true;
}

bool CModernWnd::WritePictureDirect(const QRect& rcClient, bool bShow)
{
    // Comes first, since the checks below look at the picture's size, format and alpha.
    RefreshPicture();
    QRegion area;
    QPoint ptPicture;
    if (!GetDirectArea(rcClient, area, ptPicture))
        return false;
    if (area.isEmpty())
        return true;
    QWidget* pTop = window();
    const QImage* pPicture = m_bmpPicture.GetImage();
    QBackingStore* pStore = pTop->backingStore();
    if (pStore == nullptr || pStore->window() != pTop->windowHandle())
        return false;

    pStore->beginPaint(area);
    QPaintDevice* pDevice = pStore->paintDevice();
    // Only a store kept as an image in memory can be written row by row; any other kind goes
    // through a repaint.
    auto* pImage = pDevice != nullptr && pDevice->devType() == QInternal::Image
                       ? static_cast<QImage*>(pDevice)
                       : nullptr;
    if (pImage == nullptr || !IsRgb32Layout(*pImage) || pImage->devicePixelRatio() != 1.0)
    {
        pStore->endPaint();
        // The area was offered for painting: it must get its pixels all the same.
        pTop->repaint(area);
        return true;
    }
    for (const QRect& rc : area)
    {
        const QRect rcIn = rc & pImage->rect();
        if (rcIn.isEmpty())
            continue;
        // Four bytes a pixel in these formats, so 10 pixels make 40 bytes.
        const auto nBytes = static_cast<std::size_t>(rcIn.width()) * 4;
        for (int y = rcIn.top(); y <= rcIn.bottom(); ++y)
        {
            const uchar* pFrom = pPicture->constScanLine(y - ptPicture.y()) +
                                 static_cast<std::ptrdiff_t>(rcIn.left() - ptPicture.x()) * 4;
            uchar* pTo = pImage->scanLine(y) + static_cast<std::ptrdiff_t>(rcIn.left()) * 4;
            std::memcpy(pTo, pFrom, nBytes);
        }
    }
    pStore->endPaint();
    // Without bShow the pixels stay in the store until something flushes it.
    if (bShow)
        pStore->flush(area, pTop->windowHandle());
    return true;
}

// --- Messages --------------------------------------------------------------------------------

std::intptr_t CModernWnd::WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                                     std::intptr_t lParam)
{
    switch (nMsg)
    {
    case kMsgPaint:
        OnPaint();
        return 0;
    case kMsgEraseBackground:
        // Reports the background as erased, since OnPaint draws the whole picture itself.
        return 1;
    case kMsgLButtonDown:
        OnLButtonDown(wParam, PointOf(lParam));
        return 0;
    case kMsgLButtonUp:
        OnLButtonUp(wParam, PointOf(lParam));
        return 0;
    case kMsgMouseMove:
        OnMouseMove(wParam, PointOf(lParam));
        return 0;
    case kMsgMouseLeave:
        OnMouseLeave();
        return 0;
    case kMsgMouseHover:
        return 0;
    case kMsgMove:
        OnMove(PointOf(lParam));
        return DefWindowProc(nMsg, wParam, lParam);
    case kMsgDestroy:
        OnDestroy();
        return 0;
    case kMsgShowWindow:
    case kMsgEnable:
        // A window that is hidden or disabled lets go of the mouse.
        if (wParam == 0 && GetCapture() == this)
            ReleaseCapture();
        return DefWindowProc(nMsg, wParam, lParam);
    default:
        return DefWindowProc(nMsg, wParam, lParam);
    }
}

std::intptr_t CModernWnd::DefWindowProc(std::uint32_t nMsg, std::uintptr_t /*wParam*/,
                                        std::intptr_t /*lParam*/)
{
    if (nMsg == kMsgEraseBackground)
        return 1;
    CEventContext* pContext = m_pContext;
    // Does nothing for a message without a Qt event, for a number other than the one being
    // dispatched, or when the default has already run. A handler may thus call it more than once
    // without Qt handling the event twice.
    if (pContext == nullptr || pContext->pEvent == nullptr || pContext->nMsg != nMsg ||
        pContext->bDefaultDone)
        return 0;
    pContext->bDefaultDone = true;
    // Mouse messages and painting have nothing more to do; Qt's own handling would pass
    // unhandled mouse events on to the parent, which the window system does not.
    if (IsMouseMessage(nMsg) || nMsg == kMsgPaint || nMsg == kMsgMouseLeave)
    {
        pContext->pEvent->accept();
        return 0;
    }
    pContext->bResult = QWidget::event(pContext->pEvent);
    return 0;
}

bool CModernWnd::TranslateEvent(QEvent* pEvent, std::uint32_t& nMsg, std::uintptr_t& wParam,
                                std::intptr_t& lParam)
{
    // False leaves the event to QWidget::event, so whatever has no message of its own works as in
    // any Qt widget.
    wParam = 0;
    lParam = 0;
    switch (pEvent->type())
    {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    {
        const auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        int nButton = 0;
        if (pEvent->type() != QEvent::MouseMove)
        {
            if (pMouse->button() == Qt::LeftButton)
                nButton = 0;
            else if (pMouse->button() == Qt::RightButton)
                nButton = 1;
            else if (pMouse->button() == Qt::MiddleButton)
                nButton = 2;
            else
                return false;
        }
        static constexpr std::uint32_t kDown[] = {kMsgLButtonDown, kMsgRButtonDown,
                                                  kMsgMButtonDown};
        static constexpr std::uint32_t kUp[] = {kMsgLButtonUp, kMsgRButtonUp, kMsgMButtonUp};
        static constexpr std::uint32_t kDbl[] = {kMsgLButtonDblClk, kMsgRButtonDblClk,
                                                 kMsgMButtonDblClk};
        // The index picks the same button in all three tables: a middle press has 2 and becomes
        // kMsgMButtonDown.
        const auto i = static_cast<std::size_t>(nButton);
        switch (pEvent->type())
        {
        case QEvent::MouseMove:
            nMsg = kMsgMouseMove;
            break;
        case QEvent::MouseButtonPress:
            nMsg = kDown[i];
            break;
        case QEvent::MouseButtonRelease:
            nMsg = kUp[i];
            break;
        default:
            nMsg = kDbl[i];
            break;
        }
        wParam = MouseFlagsOf(pMouse);
        lParam = MakePointParam(pMouse->position().toPoint());
        return true;
    }
    case QEvent::Paint:
        nMsg = kMsgPaint;
        return true;
    case QEvent::Timer:
    {
        // Turns Qt's timer number back into the ID given to SetTimer. Timers started in other ways
        // are not in the map and go on to Qt.
        const int nQtID = static_cast<QTimerEvent*>(pEvent)->timerId();
        for (const auto& [nID, nTimer] : m_mapTimers)
            if (nTimer == nQtID)
            {
                nMsg = kMsgTimer;
                wParam = nID;
                return true;
            }
        return false;
    }
    case QEvent::Move:
        nMsg = kMsgMove;
        lParam = MakePointParam(static_cast<QMoveEvent*>(pEvent)->pos());
        return true;
    case QEvent::Resize:
    {
        const QSize size = static_cast<QResizeEvent*>(pEvent)->size();
        nMsg = kMsgSize;
        lParam = MakePointParam(size.width(), size.height());
        return true;
    }
    case QEvent::Show:
    case QEvent::Hide:
        nMsg = kMsgShowWindow;
        wParam = pEvent->type() == QEvent::Show ? 1 : 0;
        return true;
    case QEvent::EnabledChange:
        nMsg = kMsgEnable;
        wParam = isEnabled() ? 1 : 0;
        return true;
    case QEvent::Close:
        nMsg = kMsgClose;
        return true;
    case QEvent::Leave:
        // The holder of the mouse is not told of leaving: the moves that reach it wherever the
        // pointer is in our windows, and the one it gets when the pointer leaves them, hand the
        // mouse on, as they would under a grab.
        if (!m_bTrackingLeave || GetCapture() == this)
            return false;
        nMsg = kMsgMouseLeave;
        return true;
    default:
        return false;
    }
}

std::intptr_t CModernWnd::Dispatch(std::uint32_t nMsg, std::uintptr_t wParam, std::intptr_t lParam,
                                   QEvent* pEvent)
{
    QPointer<CModernWnd> self(this);
    CEventContext context{pEvent, nMsg};
    // Handlers can send further messages to the same window. Each gets its own context, and the
    // outer one is put back so that its DefWindowProc still finds its event.
    CEventContext* pOuter = m_pContext;
    m_pContext = &context;
    m_hooks.RunPass(CMessageHookList::kBeforePass, this, nMsg, wParam, lParam);
    // Once a hook or handler has deleted the window no member may be touched, not even to restore
    // the context.
    if (!self)
        return 0;
    const std::intptr_t nResult = WindowProc(nMsg, wParam, lParam);
    if (!self)
        return nResult;
    m_hooks.RunPass(CMessageHookList::kAfterPass, this, nMsg, wParam, lParam);
    if (self)
        m_pContext = pOuter;
    return nResult;
}

bool CModernWnd::event(QEvent* pEvent)
{
    if (pEvent->type() == CWndMessageEvent::GetType())
    {
        auto* pMessage = static_cast<CWndMessageEvent*>(pEvent);
        // A posted mouse message may arrive after the window was disabled, so it is dropped here.
        if (IsMouseMessage(pMessage->m_nMsg) && !isEnabled())
            return true;
        pMessage->m_nResult =
            Dispatch(pMessage->m_nMsg, pMessage->m_wParam, pMessage->m_lParam, nullptr);
        return true;
    }
    std::uint32_t nMsg = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    if (!TranslateEvent(pEvent, nMsg, wParam, lParam))
        return QWidget::event(pEvent);
    // A disabled window gets no mouse input; Qt hands it to the parent.
    if (IsMouseMessage(nMsg) && !isEnabled())
        return QWidget::event(pEvent);
    // The event counts as handled even if WindowProc ignored it. A handler that wants Qt's own
    // processing, say of a resize or show, must call DefWindowProc.
    Dispatch(nMsg, wParam, lParam, pEvent);
    return true;
}

std::intptr_t CModernWnd::SendMessage(std::uint32_t nMsg, std::uintptr_t wParam,
                                      std::intptr_t lParam)
{
    // Runs at once and does not pass through event, so the check for disabled windows does not
    // apply.
    return Dispatch(nMsg, wParam, lParam, nullptr);
}

void CModernWnd::PostMessage(std::uint32_t nMsg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Qt's queue owns the event and discards it if the window is deleted first.
    QCoreApplication::postEvent(this, new CWndMessageEvent(nMsg, wParam, lParam));
}

namespace
{

// A mouse message for a plain widget, as the Qt event it would have got.
QMouseEvent* MakeMouseEvent(QWidget* pTarget, std::uint32_t nMsg, std::uintptr_t wParam,
                            std::intptr_t lParam)
{
    const QPointF pt = PointOf(lParam);
    Qt::MouseButtons buttons;
    if (wParam & kMouseLButton)
        buttons |= Qt::LeftButton;
    if (wParam & kMouseRButton)
        buttons |= Qt::RightButton;
    if (wParam & kMouseMButton)
        buttons |= Qt::MiddleButton;
    Qt::KeyboardModifiers modifiers;
    if (wParam & kMouseShift)
        modifiers |= Qt::ShiftModifier;
    if (wParam & kMouseControl)
        modifiers |= Qt::ControlModifier;
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    switch (nMsg)
    {
    case kMsgLButtonDown:
    case kMsgRButtonDown:
    case kMsgMButtonDown:
        type = QEvent::MouseButtonPress;
        break;
    case kMsgLButtonUp:
    case kMsgRButtonUp:
    case kMsgMButtonUp:
        type = QEvent::MouseButtonRelease;
        break;
    case kMsgLButtonDblClk:
    case kMsgRButtonDblClk:
    case kMsgMButtonDblClk:
        type = QEvent::MouseButtonDblClick;
        break;
    default:
        break;
    }
    if (nMsg == kMsgLButtonDown || nMsg == kMsgLButtonUp || nMsg == kMsgLButtonDblClk)
        button = Qt::LeftButton;
    else if (nMsg == kMsgRButtonDown || nMsg == kMsgRButtonUp || nMsg == kMsgRButtonDblClk)
        button = Qt::RightButton;
    else if (nMsg != kMsgMouseMove)
        button = Qt::MiddleButton;
    // The caller owns the result: SendMessageTo frees it after sending, PostMessageTo gives it to
    // Qt's queue.
    return new QMouseEvent(type, pt, pTarget->mapToGlobal(pt), button, buttons, modifiers);
}

} // namespace

std::intptr_t CModernWnd::SendMessageTo(QWidget* pTarget, std::uint32_t nMsg, std::uintptr_t wParam,
                                        std::intptr_t lParam)
{
    if (pTarget == nullptr)
        return 0;
    if (CModernWnd* pSkinned = AsSkinned(pTarget))
        return pSkinned->SendMessage(nMsg, wParam, lParam);
    if (IsMouseMessage(nMsg))
    {
        std::unique_ptr<QMouseEvent> pEvent(MakeMouseEvent(pTarget, nMsg, wParam, lParam));
        QCoreApplication::sendEvent(pTarget, pEvent.get());
        return 0;
    }
    CWndMessageEvent message(nMsg, wParam, lParam);
    QCoreApplication::sendEvent(pTarget, &message);
    return message.m_nResult;
}

void CModernWnd::PostMessageTo(QWidget* pTarget, std::uint32_t nMsg, std::uintptr_t wParam,
                               std::intptr_t lParam)
{
    if (pTarget == nullptr)
        return;
    // Skinned windows take mouse messages as they are; plain widgets need a real Qt mouse event to
    // react.
    if (AsSkinned(pTarget) == nullptr && IsMouseMessage(nMsg))
        QCoreApplication::postEvent(pTarget, MakeMouseEvent(pTarget, nMsg, wParam, lParam));
    else
        QCoreApplication::postEvent(pTarget, new CWndMessageEvent(nMsg, wParam, lParam));
}

void CModernWnd::NotifyParent(int nCode)
{
    if (QWidget* pParent = GetParentWnd())
        SendMessageTo(pParent, kMsgCommand, MakeCommandParam(m_nID, nCode), MakeWidgetParam(this));
}

bool CModernWnd::SetTimer(std::uintptr_t nID, int nElapse, Qt::TimerType type)
{
    // An ID has one timer at most, so setting it again restarts it. If the new one cannot start,
    // the old one is gone too.
    KillTimer(nID);
    const int nQtID = startTimer(std::max(0, nElapse), type);
    if (nQtID == 0)
        return false;
    m_mapTimers[nID] = nQtID;
    return true;
}

bool CModernWnd::KillTimer(std::uintptr_t nID)
{
    auto it = m_mapTimers.find(nID);
    // An unknown ID is harmless, which lets the tool tip's StopTimer run whether or not a timer is
    // going.
    if (it == m_mapTimers.end())
        return false;
    killTimer(it->second);
    m_mapTimers.erase(it);
    return true;
}
