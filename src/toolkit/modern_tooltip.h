#pragma once

#include "toolkit/modern_static_text.h"

#include <QPointer>

// The one tool tip of the program: a skinned text in a topmost pop-up that waits for the
// pointer to rest on its owner, shows for a while and hides again.
class CModernToolTip : public CModernStaticText
{
public:
    static constexpr std::uintptr_t kTimerID = 1;
    static constexpr int kTimerPeriod = 100;

    ~CModernToolTip() override;

    // 0 or more while waiting (ms waited); below 0 while shown (ms shown, negated, from -1).
    int GetState() const { return m_nState; }
    bool IsWaiting() const { return m_nState >= 0; }
    bool IsShown() const { return IsWindow() && isVisible(); }
    bool IsTimerRunning() const { return m_nTimer != 0; }
    int GetDelay() const { return m_nDelay; }
    int GetDuration() const { return m_nDuration; }
    QPoint GetShowPos() const { return {m_nX, m_nY}; }
    CModernWnd* GetOwnerWnd() const { return m_pOwner; }

protected:
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override;

private:
    friend CModernToolTip* ShowToolTip(CModernWnd*, int, int, const QString&, ColorRef, ColorRef,
                                       ColorRef, int, bool, int, int, bool);
    friend void HideToolTip(CModernWnd*);

    void OnToolTipTimer();
    void StartTimer();
    void StopTimer();
    void ShowNow();
    // Hidden after its time: the owner's parent is repainted under the owner.
    void HideAfterShowing();

    int m_nState = 0;
    int m_nTimer = 0;
    int m_nDuration = 3000;
    int m_nDelay = 500;
    int m_nY = 0;
    int m_nX = 0;
    QPointer<CModernWnd> m_pOwner;
};

// Shows the tool tip for the owner, unless another window owns it (then null). A tip already
// shown stays where it appeared; later calls update its look only. bBelowCursor puts it half a
// cursor height lower. A negative duration keeps it until HideToolTip.
CModernToolTip* ShowToolTip(CModernWnd* pOwner, int x, int y, const QString& strText,
                            ColorRef clrText, ColorRef clrBack, ColorRef clrBorder,
                            int nBorderWidth, bool bTransparent, int nDelay, int nDuration,
                            bool bBelowCursor);
// Hides and destroys the tool tip when pOwner owns it, or, with none given, whoever does.
void HideToolTip(CModernWnd* pOwner);
// The tool tip object (null before the first ShowToolTip) and its current owner.
CModernToolTip* GetToolTip();
CModernWnd* GetToolTipOwner();
// The height of the mouse cursor, in pixels.
int GetCursorHeight();
