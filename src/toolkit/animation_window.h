#pragma once

#include "toolkit/modern_wnd.h"

#include <vector>

// A skinned window that plays a list of frames: each tick of its frame timer (id 1) shows the
// next frame's picture and takes that frame's outline as its shape.
class CAnimationWindow : public CModernWnd
{
public:
    static constexpr std::uintptr_t kFrameTimerID = 1;
    // The shortest period the frame timer runs at. Skins may hold 0; anything much faster than
    // this burns a core (and the X server's) and moves a remind window too fast to read or click.
    static constexpr int kMinFrameInterval = 10;

    CAnimationWindow();
    ~CAnimationWindow() override;

    bool BuildShape(bool bForce) override;

    virtual bool Start();
    virtual bool Stop();
    virtual bool IsPlaying() const;
    virtual bool Pause();
    virtual bool IsPaused() const { return m_bPaused; }
    virtual bool IsStarted() const { return m_bStarted; }

    // An index below 0 or past the frames appends. False for a picture without a bitmap.
    bool SetFrame(int nIndex, const CSharedBitmap& picture, const CSharedRgn& region);
    void SetFrameRegion(int nIndex, const CSharedRgn& region);
    bool RemoveFrame(int nIndex);
    void ClearFrames();
    // -1: the next frame. Wraps to 0 past the last frame.
    void ShowFrame(int nIndex);

    int GetFrameCount() const { return static_cast<int>(m_arrFramePictures.size()); }
    int GetCurrentFrame() const { return m_nCurrentFrame; }
    const CSharedRgn& GetFrameRegion(int nIndex) const
    {
        return m_arrFrameRegions[static_cast<std::size_t>(nIndex)];
    }
    // Takes effect at the next Start.
    void SetFrameInterval(int nMilliseconds) { m_nFrameInterval = nMilliseconds; }
    int GetFrameInterval() const { return m_nFrameInterval; }
    bool IsFrameTimerRunning() const { return m_nFrameTimer != 0; }

protected:
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override;
    void OnDestroy() override;
    void KillFrameTimer();

    std::vector<CSharedRgn> m_arrFrameRegions;
    std::vector<CSharedBitmap> m_arrFramePictures;
    int m_nCurrentFrame = -1;
    std::uintptr_t m_nFrameTimer = 0;
    int m_nFrameInterval = 100;
    bool m_bPaused = false;
    bool m_bStarted = false;
};
