/*
 * Keeps a single tool tip for the whole program and lets one skinned window own it at a time.
 * ShowToolTip creates or updates the tip and starts its timer; the ticks count the wait, show the
 * tip, count its showing time and hide it again. One signed counter holds both phases, so its sign
 * tells waiting from shown. The owner must already hold the mouse capture when it calls
 * ShowToolTip, because a tick that finds the capture elsewhere ends the tip.
 */
#include "toolkit/modern_tooltip.h"

#include <QCoreApplication>
#include <cstdlib>

namespace
{

struct CToolTipService
{
    CModernToolTip* pTip = nullptr;
    QPointer<CModernWnd> pOwner;
    // Kept beside the QPointer because that one turns null when the owner is deleted; a raw
    // pointer without its QPointer is how CurrentOwner recognises a dead owner.
    CModernWnd* pOwnerRaw = nullptr;
};

CToolTipService& GetService()
{
    static CToolTipService service;
    return service;
}

void DeleteToolTip()
{
    CToolTipService& service = GetService();
    delete service.pTip;
    service.pTip = nullptr;
    service.pOwner = nullptr;
    service.pOwnerRaw = nullptr;
}

// The current owner; an owner that went away without hiding the tip owns nothing any more.
CModernWnd* CurrentOwner()
{
    CToolTipService& service = GetService();
    if (service.pOwnerRaw != nullptr && service.pOwner.isNull())
        service.pOwnerRaw = nullptr;
    return service.pOwnerRaw;
}

} // namespace

CModernToolTip::~CModernToolTip()
{
    DestroyWindow();
}

std::intptr_t CModernToolTip::WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                                         std::intptr_t lParam)
{
    if (nMsg == kMsgTimer && wParam == kTimerID)
    {
        OnToolTipTimer();
        return 0;
    }
    if (nMsg == kMsgDestroy)
        StopTimer();
    return CModernStaticText::WindowProc(nMsg, wParam, lParam);
}

void CModernToolTip::StartTimer()
{
    if (SetTimer(kTimerID, kTimerPeriod))
        m_nTimer = 1;
}

void CModernToolTip::StopTimer()
{
    KillTimer(kTimerID);
    m_nTimer = 0;
}

void CModernToolTip::ShowNow()
{
    move(m_nX, m_nY);
    ShowWindow(kShowNA);
    raise();
    m_nState = -1;
}

void CModernToolTip::HideAfterShowing()
{
    hide();
    if (m_pOwner)
        if (QWidget* pParent = m_pOwner->GetParentWnd())
            pParent->repaint(m_pOwner->geometry());
}

void CModernToolTip::OnToolTipTimer()
{
    // With a delay of 500 the fifth tick reaches 500 and ShowNow sets -1. With a duration of 3000
    // the state then falls by 100 a tick to -3001, and the next tick hides the tip. A negative
    // duration meets the test at once, which just stops the timer and leaves the tip up.
    if (m_nState < 0)
    {
        if (m_nState + m_nDuration <= 0)
        {
            if (m_nDuration >= 0)
                HideAfterShowing();
            StopTimer();
        }
        else
        {
            m_nState -= kTimerPeriod;
        }
    }
    else
    {
        if (m_nState < m_nDelay)
            m_nState += kTimerPeriod;
        if (m_nState >= m_nDelay)
            ShowNow();
    }
    // The pointer left the owner: it no longer holds the mouse.
    if (m_nTimer != 0 && (m_pOwner.isNull() || GetCapture() != m_pOwner.data()))
    {
        if (m_nDuration >= 0)
            HideAfterShowing();
        StopTimer();
    }
}

CModernToolTip* ShowToolTip(CModernWnd* pOwner, int x, int y, const QString& strText,
                            ColorRef clrText, ColorRef clrBack, ColorRef clrBorder,
                            int nBorderWidth, bool bTransparent, int nDelay, int nDuration,
                            bool bBelowCursor)
{
    CToolTipService& service = GetService();
    CModernWnd* pCurrent = CurrentOwner();
    if (pCurrent != nullptr && pCurrent != pOwner)
        return nullptr;

    if (service.pTip == nullptr)
    {
        service.pTip = new CModernToolTip;
        // Widgets must go before the application does.
        qAddPostRoutine(DeleteToolTip);
    }
    CModernToolTip* pTip = service.pTip;
    if (pTip->IsWindow())
    {
        if (pTip->GetText() != strText)
            pTip->SetText(strText);
        if (pTip->GetBackgroundColor() != clrBack)
            pTip->SetBackgroundColor(clrBack);
        pTip->SetBorderColor(clrBorder);
        if (pTip->GetBorderWidth() != nBorderWidth)
            pTip->SetBorderWidth(nBorderWidth, true);
        if (bTransparent != (pTip->GetTransparentColor() != kNoColor))
            pTip->SetTransparentColor(bTransparent ? clrBack : kNoColor);
    }
    else
    {
        // The colours go in before Create, which draws the text picture with them.
        pTip->SetTextColor(clrText);
        pTip->m_clrBack = clrBack;
        if (!pTip->Create(strText, 0, 0, nullptr, 0, kStylePopup,
                          kExStyleTopmost | kExStyleToolWindow | kExStyleNoActivate))
            return nullptr;
        pTip->SetBorderWidth(nBorderWidth, false);
        pTip->SetBorderColor(clrBorder);
        pTip->SetTransparentColor(bTransparent ? clrBack : kNoColor);
    }

    pTip->m_pOwner = pOwner;
    if (bBelowCursor)
        y += GetCursorHeight() / 2;

    pTip->m_nX = x;
    pTip->m_nY = y;
    pTip->m_nDelay = nDelay;
    pTip->m_nDuration = nDuration;
    // After its time has run out the tip keeps a negative state, so restarting the timer for the
    // same owner does not show it again; HideToolTip must first set the state back to 0.
    if (pTip->m_nTimer == 0)
        pTip->StartTimer();
    else if (pTip->IsWaiting())
        pTip->m_nState = 0; // shown only once the pointer has rested for the delay
    if (nDelay == 0 && pTip->IsWaiting())
        pTip->ShowNow();

    service.pOwner = pOwner;
    service.pOwnerRaw = pOwner;
    return pTip;
}

void HideToolTip(CModernWnd* pOwner)
{
    CToolTipService& service = GetService();
    // Asked first because it clears the raw pointer of a deleted owner; otherwise a new window at
    // the same address would match it.
    CModernWnd* pCurrent = CurrentOwner();
    const bool bMatch = pOwner != nullptr ? pOwner == service.pOwnerRaw : pCurrent != nullptr;
    if (!bMatch || service.pTip == nullptr)
        return;
    CModernToolTip* pTip = service.pTip;
    pTip->StopTimer();
    pTip->m_nState = 0;
    pTip->hide();
    service.pOwner = nullptr;
    service.pOwnerRaw = nullptr;
    pTip->m_pOwner = nullptr;
    pTip->DestroyWindow();
}

CModernToolTip* GetToolTip()
{
    return GetService().pTip;
}

CModernWnd* GetToolTipOwner()
{
    return CurrentOwner();
}

int GetCursorHeight()
{
    // The X cursor theme's size when the session sets one, else the usual 32 pixels.
    if (const char* pSize = std::getenv("XCURSOR_SIZE"))
    {
        // Text that is no number gives 0 and, like 4 or 1000, falls back to 32, while 48 is taken
        // as it is.
        const int nSize = std::atoi(pSize);
        if (nSize >= 8 && nSize <= 512)
            return nSize;
    }
    return 32;
}
