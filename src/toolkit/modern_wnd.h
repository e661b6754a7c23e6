#pragma once

#include "toolkit/color_ref.h"
#include "toolkit/message_hook.h"
#include "toolkit/shared_bitmap.h"
#include "toolkit/shared_rgn.h"
#include "toolkit/wnd_message.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QPainter;

// Window styles of CreateWithPicture. A child needs a parent; anything else is a frameless
// top-level window.
enum WndStyle : std::uint32_t
{
    kStyleChild = 0x40000000,
    kStylePopup = 0x80000000,
    kStyleVisible = 0x10000000,
    kStyleDisabled = 0x08000000,
};
enum WndExStyle : std::uint32_t
{
    kExStyleTopmost = 0x00000008,
    kExStyleToolWindow = 0x00000080, // no task-bar button
    kExStyleNoActivate = 0x08000000, // never takes the focus (tool tips)
};
// How ShowWindow and ShowWindowTree show a window.
enum ShowCommand : int
{
    kShowHide = 0,
    kShowNormal = 1,
    kShowMinimized = 2,
    kShowMaximized = 3,
    kShowNoActivate = 4,
    kShow = 5,
    kShowMinNoActive = 7,
    kShowNA = 8,
    kShowRestore = 9,
};

// Hit priorities: how strongly a window claims the point under the pointer.
inline constexpr int kHitFull = 99;
inline constexpr int kHitWeak = 50; // also what any plain child window claims
inline constexpr int kHitNone = 0;

struct CToolTipLook
{
    ColorRef clrText = 0x000000;
    ColorRef clrBack = 0xE1FFFF;
    ColorRef clrBorder = 0x000000;
    int nBorderWidth = 1;
    int nDelay = 500;
    int nDuration = 3000;
    bool bTransparent = false;
};

// The base of every skinned window: no caption or frame, one picture whose outline (minus the
// transparent colour) is the window's shape, an optional border ring, children that extend the
// outline, dragging, a tool tip, and the mouse hand-over among overlapping skinned windows.
//
// Qt events are turned into the numbered messages of wnd_message.h and go through the window
// procedure: hooks before, WindowProc, hooks after. Skinned windows are owned by their C++
// owners, never by a Qt parent: destroying a window detaches its skinned children.
class CModernWnd : public QWidget
{
public:
    CModernWnd();
    ~CModernWnd() override;
    CModernWnd(const CModernWnd&) = delete;
    CModernWnd& operator=(const CModernWnd&) = delete;

    // --- Overridable operations -------------------------------------------------------------
    virtual bool BuildShape(bool bForce);
    virtual bool ReloadPicture();
    // strFile empty: no file, RenderPicture makes the picture.
    virtual bool CreateFromFile(int x, int y, const std::string& strFile, QWidget* pParent, int nID,
                                std::uint32_t nStyle, std::uint32_t nExStyle);
    virtual bool CreateWithPicture(int x, int y, const CSharedBitmap& picture, QWidget* pParent,
                                   int nID, std::uint32_t nStyle, std::uint32_t nExStyle);
    virtual bool HasPictureFile() const;
    virtual void SetToolTip(const QString& strText, ColorRef clrText, ColorRef clrBack,
                            int nBorderWidth, ColorRef clrBorder, bool bTransparent, int nDelay,
                            int nDuration);
    // pt in client coordinates.
    virtual int HitTest(QPoint pt);
    virtual bool SetTransparentColor(ColorRef clr);
    virtual ColorRef GetTransparentColor() const;
    // The window gives up the mouse.
    virtual void OnMouseLeft(std::uintptr_t nFlags, QPoint pt);
    virtual bool BuildBorder(bool bForce);
    virtual void PaintBorder(QPainter& painter);
    virtual void DrawPicture(QPainter& painter);
    virtual bool CenterWindow();
    virtual bool GetDesiredSize(int& nWidth, int& nHeight);
    virtual bool ResetPlacement();
    virtual bool ReleaseResources();
    virtual bool RenderPicture(const std::string& strFile);

    // --- Window ----------------------------------------------------------------------------
    bool IsWindow() const { return m_bCreated; }
    // Sends the destroy message, destroys the skinned children and hides the window; the object
    // can be created again.
    void DestroyWindow();
    int GetDlgCtrlID() const { return m_nID; }
    // The parent of a child window; none for a top-level window.
    QWidget* GetParentWnd() const;

    bool ApplyRegion();
    bool MoveTo(int x, int y, bool bActivate);
    bool DragMove(QPoint ptAnchor, QPoint pt);
    void SetBorderWidth(int nWidth, bool bForce);
    int GetBorderWidth() const { return m_nBorderWidth; }
    void SetBorderColor(ColorRef clr) { m_clrBorder = clr; }
    ColorRef GetBorderColor() const { return m_clrBorder; }
    void ShowWindow(int nCmd);
    void ShowWindowTree(int nCmd);
    void SetDraggable(bool bDraggable) { m_bDraggable = bDraggable; }
    bool IsDraggable() const { return m_bDraggable; }
    // A drag of this window is under way (draggable and the anchor set).
    bool IsDragging() const { return m_bDraggable && m_ptDragAnchor.x() >= 0; }
    QPoint GetPictureOffset() const { return m_ptPictureOffset; }
    void SetMargins(int nTop, int nBottom, int nLeft, int nRight);

    CSharedBitmap& GetPicture()
    {
        RefreshPicture();
        return m_bmpPicture;
    }
    const CSharedRgn& GetShape() const { return m_rgnShape; }
    void SetShape(const CSharedRgn& shape) { m_rgnShape = shape; }
    const CSharedRgn& GetBorderRing() const { return m_rgnBorder; }
    // The outline last handed to the window system, in window coordinates; false when none was.
    bool GetWindowRegion(CSharedRgn& region) const;
    const QString& GetToolTipText() const { return m_strToolTip; }
    const CToolTipLook& GetToolTipLook() const { return m_toolTipLook; }

    // --- Messages --------------------------------------------------------------------------
    std::intptr_t SendMessage(std::uint32_t nMsg, std::uintptr_t wParam = 0,
                              std::intptr_t lParam = 0);
    void PostMessage(std::uint32_t nMsg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    // To any widget: skinned ones run their window procedure; plain ones get mouse messages as
    // Qt mouse events and everything else as a CWndMessageEvent.
    static std::intptr_t SendMessageTo(QWidget* pTarget, std::uint32_t nMsg,
                                       std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    static void PostMessageTo(QWidget* pTarget, std::uint32_t nMsg, std::uintptr_t wParam = 0,
                              std::intptr_t lParam = 0);
    // A command message (a click) from this window to its parent.
    void NotifyParent(int nCode = 0);

    CMessageHookList& GetHookList() { return m_hooks; }
    void AttachHook(CMessageHook* pHook) { m_hooks.Attach(pHook); }
    void DetachHook(CMessageHook* pHook) { m_hooks.Detach(pHook); }

    // Window timers by id (every timer of the toolkit has id 1); they arrive as kMsgTimer.
    bool SetTimer(std::uintptr_t nID, int nElapse, Qt::TimerType type = Qt::CoarseTimer);
    bool KillTimer(std::uintptr_t nID);
    bool IsTimerSet(std::uintptr_t nID) const { return m_mapTimers.count(nID) != 0; }

    // The one mouse capture of the program: which window the window system's mouse input for
    // our windows goes to. Kept by the program itself, never an X pointer grab, so other
    // programs keep the pointer while ours is merely hovered.
    static void SetCapture(QWidget* pWnd);
    static void ReleaseCapture();
    static QWidget* GetCapture();

    // Moves and sizes a window with the position-changing and -changed messages around it.
    static void SetWindowPos(QWidget* pWnd, int x, int y, int cx, int cy, bool bNoMove,
                             bool bNoSize);

protected:
    // Whether the window system has been given an outline since the window was made.
    bool HasSystemRegion() const { return m_pSystemRgn != nullptr; }
    bool event(QEvent* pEvent) override;

    virtual std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                                     std::intptr_t lParam);
    // The default handling of the message being processed: Qt's own for the event it came from.
    std::intptr_t DefWindowProc(std::uint32_t nMsg, std::uintptr_t wParam, std::intptr_t lParam);

    virtual void OnPaint();
    // Puts the picture's pixels of a rectangle (client coordinates) straight into the window's
    // backing store and shows them, without Qt's repaint of the widgets around: for a small
    // area that changes every second, where that repaint costs more than the drawing. Only
    // when the result is what a repaint would give: opaque pixels, no border, nothing else of
    // the window over the area. False when it did nothing, and the caller repaints.
    // bShow false leaves the pixels in the backing store for Qt's next flush.
    bool WritePictureDirect(const QRect& rcClient, bool bShow = true);
    // Where in the top-level window (its coordinates) the picture's pixels of a rectangle
    // would go, and where the picture's origin lies there; false when a direct write would
    // not be what a repaint gives. An empty area is nothing to write.
    bool GetDirectArea(const QRect& rcClient, QRegion& area, QPoint& ptPicture);
    // A window that draws its picture only when someone looks brings it up to date here;
    // everything that reads the picture's pixels calls it first.
    virtual void RefreshPicture() {}
    virtual void OnMouseMove(std::uintptr_t nFlags, QPoint pt);
    virtual void OnLButtonDown(std::uintptr_t nFlags, QPoint pt);
    virtual void OnLButtonUp(std::uintptr_t nFlags, QPoint pt);
    virtual void OnMouseLeave();
    virtual void OnMove(QPoint pt);
    virtual void OnDestroy();

    // The claims of this window's children (or another skinned window's) at a point in that
    // window's client coordinates, leaving out pExclude; the first claim found first.
    static std::vector<std::pair<QWidget*, int>> CollectClaims(QWidget* pWnd, QPoint pt,
                                                               const QWidget* pExclude);
    // The topmost visible, enabled direct child at the point (rectangles only).
    static QWidget* ChildFromPoint(QWidget* pWnd, QPoint pt);
    // Direct child windows, topmost first.
    static std::vector<QWidget*> GetChildWindows(const QWidget* pWnd);
    // A child's outline in its own coordinates: its window region, or else its rectangle.
    static CBandRegion GetOutlineOf(const QWidget* pWnd);

    CSharedBitmap m_bmpPicture;
    CMessageHookList m_hooks;
    QString m_strToolTip;
    CToolTipLook m_toolTipLook;
    QPoint m_ptLastDrag{std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
    ColorRef m_clrBorder = 0xFFFFFF;
    ColorRef m_clrTransparent = kNoColor;
    int m_nBorderWidth = 0;
    int m_nPrevBorderWidth = 0;
    QPoint m_ptPictureOffset{0, 0};
    int m_nTopMargin = 2;
    int m_nBottomMargin = 2;
    int m_nLeftMargin = 2;
    int m_nRightMargin = 2;
    bool m_bDraggable = false;
    CSharedRgn m_rgnShape;
    CSharedRgn m_rgnBorder;
    QPoint m_ptDragAnchor{-1, -1};
    CSharedRgn m_rgnWindow;
    bool m_bUpdatingRegion = false;
    bool m_bTrackingLeave = false;

private:
    struct CEventContext
    {
        QEvent* pEvent = nullptr;
        std::uint32_t nMsg = 0;
        bool bDefaultDone = false;
        bool bResult = true;
    };

    bool TranslateEvent(QEvent* pEvent, std::uint32_t& nMsg, std::uintptr_t& wParam,
                        std::intptr_t& lParam);
    std::intptr_t Dispatch(std::uint32_t nMsg, std::uintptr_t wParam, std::intptr_t lParam,
                           QEvent* pEvent);
    void HandOver(std::uintptr_t nFlags, QPoint pt, QWidget* pBetter);
    void KeepMouse(std::uintptr_t nFlags, QPoint pt);
    void SetSystemRegion(std::unique_ptr<CBandRegion> region);
    void RepaintParentUnder(const QRect& rcInParent);

    bool m_bCreated = false;
    int m_nID = 0;
    std::map<std::uintptr_t, int> m_mapTimers; // our id -> Qt timer id
    std::unique_ptr<CBandRegion> m_pSystemRgn; // the outline the window system shows
    CEventContext* m_pContext = nullptr;
};
