/*
 * Steps a window through a list of frames on a timer. SetFrame fills two parallel lists, pictures
 * and outlines, which grow and shrink together so that one index serves both. Start arms the
 * timer, whose ticks reach ShowFrame through WindowProc. ShowFrame settles m_nCurrentFrame first,
 * since BuildShape reads it to choose the outline that ApplyRegion then uses. Pause keeps the
 * position for the next Start, while Stop sets it to -1, and removing or clearing frames stops
 * playback first.
 */
#include "toolkit/animation_window.h"

#include <algorithm>

CAnimationWindow::CAnimationWindow() = default;

CAnimationWindow::~CAnimationWindow()
{
    // The base destructor would destroy the window after our frames are gone.
    DestroyWindow();
}

bool CAnimationWindow::Start()
{
    if (m_arrFramePictures.empty())
    {
        m_bPaused = false;
        m_bStarted = false;
        return false;
    }
    KillFrameTimer();
    // After Pause m_bStarted is still true, so playing resumes at the frame it had reached.
    if (!m_bStarted)
        m_nCurrentFrame = 0;
    // An interval of 0 becomes 10 ms here, while 100 stays 100. If the timer can't be set,
    // m_nFrameTimer stays 0 and IsPlaying reports false.
    if (!SetTimer(kFrameTimerID, std::max(kMinFrameInterval, m_nFrameInterval)))
        return false;
    m_nFrameTimer = kFrameTimerID;
    m_bPaused = false;
    m_bStarted = true;
    return true;
}

bool CAnimationWindow::Stop()
{
    KillFrameTimer();
    m_nCurrentFrame = -1;
    m_bPaused = false;
    m_bStarted = false;
    return true;
}

bool CAnimationWindow::IsPlaying() const
{
    return m_bStarted && !m_bPaused && m_nFrameTimer != 0 && m_nCurrentFrame >= 0;
}

bool CAnimationWindow::Pause()
{
    if (!m_bStarted)
        return false;
    m_bPaused = true;
    KillFrameTimer();
    return true;
}

void CAnimationWindow::KillFrameTimer()
{
    if (m_nFrameTimer != 0)
        KillTimer(m_nFrameTimer);
    m_nFrameTimer = 0;
}

bool CAnimationWindow::SetFrame(int nIndex, const CSharedBitmap& picture, const CSharedRgn& region)
{
    if (picture.IsEmpty())
        return false;
    if (nIndex < 0 || nIndex >= GetFrameCount())
    {
        m_arrFramePictures.push_back(picture);
        m_arrFrameRegions.push_back(region);
    }
    else
    {
        m_arrFramePictures[static_cast<std::size_t>(nIndex)] = picture;
        m_arrFrameRegions[static_cast<std::size_t>(nIndex)] = region;
    }
    // With a border of 4, a 100x50 window leaves 96 columns for a 120x40 picture, which is too
    // few, so it becomes 124x44.
    const int b = m_nBorderWidth;
    if (IsWindow() && (width() - b < picture.GetWidth() || height() - b < picture.GetHeight()))
        SetWindowPos(this, 0, 0, picture.GetWidth() + b, picture.GetHeight() + b, true, false);
    return true;
}

void CAnimationWindow::SetFrameRegion(int nIndex, const CSharedRgn& region)
{
    if (nIndex < 0 || nIndex >= GetFrameCount())
        return;
    // A copy, because SetFrame writes to the very slot a reference would point into.
    const CSharedBitmap picture = m_arrFramePictures[static_cast<std::size_t>(nIndex)];
    SetFrame(nIndex, picture, region);
}

bool CAnimationWindow::RemoveFrame(int nIndex)
{
    Stop();
    if (nIndex < 0 || nIndex >= GetFrameCount())
        return false;
    m_arrFrameRegions.erase(m_arrFrameRegions.begin() + nIndex);
    m_arrFramePictures.erase(m_arrFramePictures.begin() + nIndex);
    return true;
}

void CAnimationWindow::ClearFrames()
{
    Stop();
    // Swapping with empty vectors gives their memory back, which clear() need not do.
    std::vector<CSharedRgn>().swap(m_arrFrameRegions);
    std::vector<CSharedBitmap>().swap(m_arrFramePictures);
}

void CAnimationWindow::ShowFrame(int nIndex)
{
    if (m_arrFramePictures.empty())
    {
        Stop();
        return;
    }
    if (nIndex < 0)
        ++m_nCurrentFrame;
    else
        m_nCurrentFrame = nIndex;
    // With three frames, -1 at frame 2 gives 3 and wraps to 0; an explicit index past the end also
    // lands on 0.
    if (m_nCurrentFrame >= GetFrameCount())
        m_nCurrentFrame = 0;

    const CSharedBitmap& frame = m_arrFramePictures[static_cast<std::size_t>(m_nCurrentFrame)];
    if (!frame.IsEmpty())
        m_bmpPicture = frame;
    else
    {
        m_bmpPicture = CSharedBitmap();
        m_bmpPicture.CreateBlank(std::max(1, width()), std::max(1, height()), 1, 32);
    }
    BuildShape(true);
    ApplyRegion();
    if (IsWindow())
        repaint();
}

bool CAnimationWindow::BuildShape(bool bForce)
{
    if (m_nCurrentFrame < 0 || m_nCurrentFrame >= GetFrameCount())
        return CModernWnd::BuildShape(bForce);
    const auto i = static_cast<std::size_t>(m_nCurrentFrame);
    if (m_arrFrameRegions[i].HasHandle() && !m_arrFramePictures[i].IsEmpty())
    {
        m_rgnShape = m_arrFrameRegions[i];
        return true;
    }
    // A frame without an outline gets the window's rectangle, kept for its next showing.
    CSharedRgn rect;
    if (!rect.CreateRect(0, 0, width(), height()))
        return false;
    m_rgnShape = rect;
    m_arrFrameRegions[i] = rect;
    return true;
}

std::intptr_t CAnimationWindow::WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                                           std::intptr_t lParam)
{
    if (nMsg == kMsgTimer)
    {
        // A tick delivered after KillFrameTimer finds 0 here and shows nothing.
        if (m_nFrameTimer != 0)
            ShowFrame(-1);
        return DefWindowProc(nMsg, wParam, lParam);
    }
    return CModernWnd::WindowProc(nMsg, wParam, lParam);
}

void CAnimationWindow::OnDestroy()
{
    CModernWnd::OnDestroy();
    Stop();
}
