#pragma once

#include "toolkit/modern_wnd.h"
#include "toolkit/server_pictures.h"

#include <QPointer>
#include <QTime>
#include <array>

class CClockFace;
class CLocalTime;

// Shows the local time as HH:MM:SS from eleven symbol pictures (digits 0..9, then the colon at
// index 10); its outline is the union of the symbols it shows. Refreshes just after every whole
// second of the wall clock (timer id 1, or the tick of the window it sits in) and keeps today's
// date as its tool tip.
class CModernClock : public CModernWnd
{
public:
    static constexpr int kSymbolCount = 11;
    static constexpr int kColon = 10;
    static constexpr std::uintptr_t kClockTimerID = 1;

    // Milliseconds from now until just after the wall clock's next whole second. The clock's
    // once-a-second timers start with it and then run at 1000 ms, each second shown within a
    // few milliseconds of its start, all of them in one wake-up.
    static int DelayToNextSecond();
    // After a once-a-second timer running at nInterval ms fired: false when it runs on as it
    // is (1000 ms, just after the wall clock's second), else true with nInterval set to what
    // to arm it with: 1000 once in step, else the delay that brings it back in step.
    static bool NextSecondInterval(int& nInterval);
    // The same at a moment nIntoSecond milliseconds into the wall clock's second.
    static bool NextSecondInterval(int& nInterval, int nIntoSecond);

    CModernClock();
    ~CModernClock() override;

    bool BuildShape(bool bForce) override;
    bool SetTransparentColor(ColorRef clr) override;
    ColorRef GetTransparentColor() const override;
    bool RenderPicture(const std::string& strFile) override;

    void SetSymbolPicture(int nIndex, const CSharedBitmap& picture);
    void SetSymbolRegion(int nIndex, const CSharedRgn& region);
    CSharedBitmap GetSymbolPicture(int nIndex) const;
    CSharedRgn GetSymbolRegion(int nIndex) const;

    // Returns the previous setting. On: the timer starts once pending messages are processed.
    bool SetRunning(bool bOn);
    void StartClock();
    void StopClock();
    bool IsRunning() const { return m_bRunning; }
    // Driven: the window the face sits in calls Tick just after every whole second, from a
    // timer it keeps anyway, and the face keeps none of its own (one wake-up a second, not two).
    void SetDrivenByOwner(bool bDriven);
    bool IsDrivenByOwner() const { return m_bDriven; }
    void Tick();
    bool IsClockTimerRunning() const { return m_nTimer != 0; }

    // The eight symbol indexes of a time, left to right.
    static std::array<int, 8> SymbolsOf(int nHour, int nMinute, int nSecond);
    QTime GetShownTime() const;
    const CSharedBitmap& GetCachedHeadPicture() const { return m_bmpCachedHead; }
    const CSharedRgn& GetCachedHeadRegion() const { return m_rgnCachedHead; }
    int GetCachedHeadWidth() const { return m_nCachedHeadWidth; }
    void SetDateTip(bool bOn) { m_bDateTip = bOn; }
    // How many refreshes gave the window a new outline, and the area (in the clock's own
    // coordinates) the last refresh repainted.
    int GetShapesApplied() const { return m_nShapesApplied; }
    QRect GetLastRepaintRect() const { return m_rcLastRepaint; }
    // Whether the last refresh wrote its pixels straight into the backing store.
    bool WasLastRepaintDirect() const { return m_bLastRepaintDirect; }
    // Whether the last refresh drew its second digits from pictures kept in the X server, and
    // how many symbols are kept there.
    bool WasLastRepaintFromServer() const { return m_bLastRepaintServer; }
    int GetServerPictureCount() const { return m_serverPictures.GetCount(); }

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

protected:
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override;
    void OnDestroy() override;
    void OnClockTimer(std::uintptr_t nID);
    bool RenderTime();
    bool ComposeTime(int nHour, int nMinute, int nSecond);
    void RefreshPicture() override;
    // A new second whose digits the X server keeps: drawn there, the picture and the backing
    // store left behind until somebody reads them. False when the second needs a refresh.
    bool DrawSecondsFromServer(const CLocalTime& now);
    // After a direct refresh: the digits go to the X server if they are not there yet.
    void KeepSecondsInServer();
    QImage MakeSymbolColumn(int nSymbol, int nHeight) const;
    // Brings the backing store's second digits up to date before Qt shows any of it.
    void SyncBackingStore();
    void WatchTopLevel();
    // The tallest of the eleven symbols.
    int GetDisplayHeight() const;
    int SymbolWidth(int nIndex) const;
    int SymbolHeight(int nIndex) const;
    // Two symbols of one size and outline.
    bool SameOutline(int a, int b) const;
    void GrowToPicture(const CSharedBitmap& picture);

    std::uintptr_t m_nTimer = 0;
    int m_nTimerInterval = 0;
    // The second digits the outline was last built with.
    int m_nShapeTens = -1;
    int m_nShapeUnits = -1;
    bool m_bRunning = false;
    bool m_bDriven = false;
    std::array<CSharedBitmap, kSymbolCount> m_arrSymbolPictures;
    std::array<CSharedRgn, kSymbolCount> m_arrSymbolRegions;
    int m_nHour = 0;
    int m_nMinute = 0;
    int m_nSecond = 0;
    int m_nCachedHour = 0;
    int m_nCachedMinute = 0;
    CSharedRgn m_rgnCachedHead;
    CSharedBitmap m_bmpCachedHead;
    // The head the picture was last composed with, so that a picture drawn over in place
    // keeps it without a copy (held, so that no new head can take its address).
    CSharedBitmap m_bmpComposedHead;
    int m_nCachedHeadWidth = 0;
    int m_nTipYear = 0;
    int m_nTipMonth = 0;
    int m_nTipDay = 0;
    bool m_bDateTip = true;
    int m_nShapesApplied = 0;
    QRect m_rcLastRepaint;
    bool m_bLastRepaintDirect = false;
    bool m_bLastRepaintServer = false;
    // Keyed by symbol index: each symbol's column of the picture, white around it.
    CServerPictures m_serverPictures;
    // The server did not take them; asked again for new symbols.
    bool m_bServerRefused = false;
    // Whether the picture, and the top-level window's backing store, still show an earlier
    // second than the window does.
    bool m_bPictureBehind = false;
    bool m_bStoreBehind = false;
    // Where the second digits went the last time, in the top-level window, and the layout
    // count it was worked out at.
    bool m_bSecondsAreaKnown = false;
    std::uint64_t m_nSecondsAreaGeneration = 0;
    QRect m_rcSecondsArea;
    QRegion m_secondsArea;
    QPoint m_ptSecondsPicture;
    QPointer<QWidget> m_pWatchedTop;
    QPointer<QWindow> m_pWatchedWindow;
};

// What a clock face asks of the window it belongs to.
class IClockFaceOwner
{
public:
    virtual ~IClockFaceOwner() = default;
    // A mouse move over the face counts as one over the owner.
    virtual void OnClockFaceMouseMove(CClockFace* /*pFace*/) {}
    // pt in the face's client coordinates.
    virtual void OnClockFaceContextMenu(CClockFace* pFace, QPoint pt) = 0;
};

// The time display of the clock window and of every remind window. It passes mouse input to
// the window it sits in, except in edit mode, where it is dragged and selected on its own.
class CClockFace : public CModernClock
{
public:
    void SetOwningRemindWindow(IClockFaceOwner* pOwner) { m_pRemindWnd = pOwner; }
    void SetOwningClockWindow(IClockFaceOwner* pOwner) { m_pClockWnd = pOwner; }
    void SetEditMode(bool bEdit) { m_bEditMode = bEdit; }
    bool GetEditMode() const { return m_bEditMode; }

protected:
    void OnMouseMove(std::uintptr_t nFlags, QPoint pt) override;
    void OnLButtonDown(std::uintptr_t nFlags, QPoint pt) override;
    void OnLButtonUp(std::uintptr_t nFlags, QPoint pt) override;
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override;

private:
    IClockFaceOwner* m_pRemindWnd = nullptr;
    IClockFaceOwner* m_pClockWnd = nullptr;
    bool m_bEditMode = false;
};
