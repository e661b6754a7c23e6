/*
 * Switches a button between its state pictures and keeps the window outline in step. Pictures,
 * colours and outlines sit in arrays indexed by state + 1; BuildShape copies the current state's
 * entries into the fields the base window works with, and ApplyRegion then puts the outline into
 * effect. Mouse and enable messages end in SetState, which does both and repaints. A click is
 * reported to the parent on release, if the button was in the down state until then.
 */
#include "toolkit/modern_button.h"

#include <QPointer>
#include <algorithm>

CModernButton::~CModernButton()
{
    DestroyWindow();
}

bool CModernButton::Create(const CSharedBitmap& picture, int x, int y, QWidget* pParent, int nID)
{
    // Stored before the window is created, because BuildShape takes the picture from the array.
    m_arrPictures[IndexOf(kStateUp)] = picture;
    m_nButtonWidth = std::max(0, picture.GetWidth());
    m_nButtonHeight = std::max(0, picture.GetHeight());
    return CreateWithPicture(x, y, m_arrPictures[IndexOf(kStateUp)], pParent, nID,
                             kStyleChild | kStyleVisible, 0);
}

bool CModernButton::BuildShape(bool bForce)
{
    // Without bForce an existing outline is kept and false tells the caller that nothing changed.
    // A change of state, picture or colour therefore has to force it.
    if (m_rgnShape.HasHandle())
    {
        if (!bForce)
            return false;
        m_rgnShape.ReleaseHandle();
    }
    const std::size_t i = IndexOf(m_nState);
    m_clrTransparent = m_arrColors[i];
    // A state without a picture leaves the one shown before in place.
    if (!m_arrPictures[i].IsEmpty())
        m_bmpPicture = m_arrPictures[i];
    // Outlines are made when a state is first shown; later visits reuse them until the picture or
    // colour changes.
    if (!m_arrOutlines[i].HasHandle())
        RebuildStateRegion(m_nState);
    m_rgnShape = m_arrOutlines[i];
    return true;
}

void CModernButton::RebuildStateRegion(int nState)
{
    if (!IsValidState(nState))
        return;
    const std::size_t i = IndexOf(nState);
    const CSharedBitmap& picture = m_arrPictures[i];
    // With a transparent colour the outline follows the picture's pixels. Without one, or when
    // that fails, it is the full rectangle: a 20 x 10 picture gives 20 x 10.
    if (m_arrColors[i] != kNoColor && !picture.IsEmpty() &&
        CreateRegionFromPicture(picture, m_arrOutlines[i], m_arrColors[i]))
        return;
    // A state without a picture has an empty outline.
    m_arrOutlines[i].CreateRect(0, 0, std::max(0, picture.GetWidth()),
                                std::max(0, picture.GetHeight()));
}

bool CModernButton::InStateOutline(int nState, QPoint pt) const
{
    const CSharedRgn& outline = m_arrOutlines[IndexOf(nState)];
    // Outlines are kept in picture coordinates, so the offset comes off first: with an offset of
    // (2, 4), the client point (12, 9) is tested as (10, 5).
    return outline.PtInRegion(pt.x() - m_ptPictureOffset.x(), pt.y() - m_ptPictureOffset.y());
}

int CModernButton::HitTest(QPoint pt)
{
    // A disabled button gets no input, so it must not hold the mouse either.
    if (!isEnabled())
        return kHitNone;
    const int nBase = CModernWnd::HitTest(pt);
    switch (m_nState)
    {
    case kStateUp:
        return nBase;
    case kStateOver:
        // A hovered button keeps a weak claim on its normal outline, so that a smaller over
        // picture does not make the hover flicker.
        if (nBase != kHitNone)
            return kHitFull;
        return InStateOutline(kStateUp, pt) ? kHitWeak : kHitNone;
    default:
        // The over outline counts as well, so a down picture smaller than the over picture does
        // not lose the mouse at its edge.
        return nBase != kHitNone || InStateOutline(kStateOver, pt) ? kHitFull : kHitNone;
    }
}

bool CModernButton::SetTransparentColor(ColorRef clr)
{
    return SetStateColor(clr, m_nState);
}

void CModernButton::OnMouseLeft(std::uintptr_t nFlags, QPoint pt)
{
    if (isEnabled())
        SetState(kStateUp);
    CModernWnd::OnMouseLeft(nFlags, pt);
}

bool CModernButton::GetDesiredSize(int& nWidth, int& nHeight)
{
    // The border counts on both sides: a width of 20 with side margins of 1 and a border of 2
    // gives 20 + 1 + 1 + 4 = 26.
    nWidth = m_nButtonWidth + m_nLeftMargin + m_nRightMargin + 2 * m_nBorderWidth;
    nHeight = m_nButtonHeight + m_nTopMargin + m_nBottomMargin + 2 * m_nBorderWidth;
    return true;
}

void CModernButton::SetState(int nState)
{
    if (nState == m_nState || !IsValidState(nState))
        return;
    // Taken before the outline changes, in the parent's coordinates, so that the parent can redraw
    // what the old shape covered and the new one may leave bare. The button draws itself after
    // that.
    const QRect rcOld = geometry();
    m_nState = nState;
    if (BuildShape(true))
        ApplyRegion();
    if (QWidget* pParent = GetParentWnd())
        pParent->repaint(rcOld);
    repaint();
}

bool CModernButton::SetStatePicture(const CSharedBitmap& picture, int nState, bool bRecomputeSize)
{
    if (picture.IsEmpty() || !IsValidState(nState))
        return false;
    const std::size_t i = IndexOf(nState);
    m_arrPictures[i] = picture;
    // A new picture drops the state's transparent colour, so SetStateColor has to come after this
    // call, not before.
    m_arrColors[i] = kNoColor;
    if (bRecomputeSize)
    {
        m_nButtonWidth = 0;
        m_nButtonHeight = 0;
        // Width and height are each the largest over the four states: pictures of 20 x 10 and 16 x
        // 14 give a button of 20 x 14. Absent pictures count as 0.
        for (const CSharedBitmap& each : m_arrPictures)
        {
            m_nButtonWidth = std::max(m_nButtonWidth, std::max(0, each.GetWidth()));
            m_nButtonHeight = std::max(m_nButtonHeight, std::max(0, each.GetHeight()));
        }
    }
    RebuildStateRegion(nState);
    if (nState == m_nState)
    {
        BuildShape(true);
        ApplyRegion();
    }
    return true;
}

void CModernButton::SetPictures(const CSharedBitmap* pUp, const CSharedBitmap* pDown,
                                const CSharedBitmap* pOver, const CSharedBitmap* pDisabled)
{
    if (pUp != nullptr)
        SetStatePicture(*pUp, kStateUp, true);
    if (pDown != nullptr)
        SetStatePicture(*pDown, kStateDown, true);
    if (pOver != nullptr)
        SetStatePicture(*pOver, kStateOver, true);
    if (pDisabled != nullptr)
        SetStatePicture(*pDisabled, kStateDisabled, true);
}

bool CModernButton::SetStateColor(ColorRef clr, int nState)
{
    if (!IsValidState(nState))
        return false;
    const std::size_t i = IndexOf(nState);
    // An unchanged colour keeps the outline as it is, including one given through SetStateRegion.
    if (clr != m_arrColors[i])
    {
        m_arrColors[i] = clr;
        RebuildStateRegion(nState);
    }
    if (nState == m_nState && BuildShape(true))
        ApplyRegion();
    return true;
}

ColorRef CModernButton::GetStateColor(int nState) const
{
    return IsValidState(nState) ? m_arrColors[IndexOf(nState)] : kNoColor;
}

bool CModernButton::SetStateRegion(const CSharedRgn& region, int nState)
{
    if (!region.HasHandle() || !IsValidState(nState))
        return false;
    // Replaces the computed outline until a new picture or a different colour for this state
    // rebuilds it.
    m_arrOutlines[IndexOf(nState)] = region;
    if (nState == m_nState)
    {
        BuildShape(true);
        ApplyRegion();
    }
    return true;
}

CSharedRgn CModernButton::GetStateRegion(int nState) const
{
    if (IsValidState(nState))
        return m_arrOutlines[IndexOf(nState)];
    CSharedRgn empty;
    empty.CreateEmpty();
    return empty;
}

std::string CModernButton::GetStatePictureFile(int nState) const
{
    return IsValidState(nState) ? m_arrPictures[IndexOf(nState)].GetFilePath() : std::string();
}

std::intptr_t CModernButton::WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                                        std::intptr_t lParam)
{
    switch (nMsg)
    {
    // The second press of a quick pair arrives as a double click; treating it as an ordinary press
    // makes both clicks count.
    case kMsgLButtonDblClk:
        if (isEnabled() && (wParam & kMouseLButton))
            OnLButtonDown(wParam, PointOf(lParam));
        return 0;
    case kMsgEnable:
    {
        const std::intptr_t nResult = CModernWnd::WindowProc(nMsg, wParam, lParam);
        // Enabling goes back to the up state, whatever state the button had before it was
        // disabled.
        SetState(wParam != 0 ? kStateUp : kStateDisabled);
        return nResult;
    }
    default:
        return CModernWnd::WindowProc(nMsg, wParam, lParam);
    }
}

void CModernButton::OnMouseMove(std::uintptr_t nFlags, QPoint pt)
{
    if (!isEnabled())
        return;
    if (nFlags == kMouseLButton)
    {
        // Pressed and off the button: it stays pressed and keeps the mouse until the release.
        if (CModernWnd::HitTest(pt) == kHitNone && !IsDragging())
            return;
        if (m_nState != kStateDown)
            SetState(kStateDown);
        CModernWnd::OnMouseMove(kMouseLButton, pt);
        return;
    }
    if (m_nState != kStateOver)
        SetState(kStateOver);
    CModernWnd::OnMouseMove(nFlags, pt);
}

void CModernButton::OnLButtonDown(std::uintptr_t nFlags, QPoint pt)
{
    if (!isEnabled())
        return;
    // The over outline is accepted too, since it may reach beyond the outline now in effect.
    if (CModernWnd::HitTest(pt) != kHitNone || InStateOutline(kStateOver, pt))
    {
        SetState(kStateDown);
        CModernWnd::OnLButtonDown(nFlags, pt);
    }
}

void CModernButton::OnLButtonUp(std::uintptr_t nFlags, QPoint pt)
{
    if (!isEnabled())
        return;
    // Read before SetState below leaves the down state, as the click test depends on it.
    const int nStateBefore = m_nState;
    if (InStateOutline(kStateOver, pt) || InStateOutline(kStateUp, pt) ||
        CModernWnd::HitTest(pt) != kHitNone)
        SetState(kStateOver);
    else if (m_nState == kStateDown)
        SetState(kStateUp);
    // NotifyParent can run code that destroys this button; the guarded pointer then reads null and
    // the base class is not called.
    QPointer<CModernButton> self(this);
    // The press ended, on the button or off it: that is a click.
    if (nStateBefore == kStateDown && GetParentWnd() != nullptr)
        NotifyParent(0);
    if (self)
        CModernWnd::OnLButtonUp(nFlags, pt);
}
