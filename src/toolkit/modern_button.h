#pragma once

#include "toolkit/modern_wnd.h"

#include <array>

// A button drawn from up to four state pictures; its outline follows the current state's.
class CModernButton : public CModernWnd
{
public:
    enum State : int
    {
        kStateDisabled = -1,
        kStateUp = 0,
        kStateOver = 1,
        kStateDown = 2,
    };

    CModernButton() = default;
    ~CModernButton() override;

    // The picture becomes the up picture and gives the button its size.
    bool Create(const CSharedBitmap& picture, int x, int y, QWidget* pParent, int nID);

    bool BuildShape(bool bForce) override;
    int HitTest(QPoint pt) override;
    // Sets the current state's colour.
    bool SetTransparentColor(ColorRef clr) override;
    void OnMouseLeft(std::uintptr_t nFlags, QPoint pt) override;
    bool GetDesiredSize(int& nWidth, int& nHeight) override;

    void SetState(int nState);
    int GetState() const { return m_nState; }
    bool SetStatePicture(const CSharedBitmap& picture, int nState, bool bRecomputeSize);
    // Each picture given (not null) with recomputed size, in the order up, down, over, disabled.
    void SetPictures(const CSharedBitmap* pUp, const CSharedBitmap* pDown,
                     const CSharedBitmap* pOver, const CSharedBitmap* pDisabled);
    bool SetStateColor(ColorRef clr, int nState);
    ColorRef GetStateColor(int nState) const;
    bool SetStateRegion(const CSharedRgn& region, int nState);
    CSharedRgn GetStateRegion(int nState) const;
    std::string GetStatePictureFile(int nState) const;
    QSize GetButtonSize() const { return {m_nButtonWidth, m_nButtonHeight}; }

protected:
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override;
    void OnMouseMove(std::uintptr_t nFlags, QPoint pt) override;
    void OnLButtonDown(std::uintptr_t nFlags, QPoint pt) override;
    void OnLButtonUp(std::uintptr_t nFlags, QPoint pt) override;

    void RebuildStateRegion(int nState);
    // The point (client coordinates) lies in the state's outline placed at the picture offset.
    bool InStateOutline(int nState, QPoint pt) const;
    static bool IsValidState(int nState)
    {
        return nState >= kStateDisabled && nState <= kStateDown;
    }
    static std::size_t IndexOf(int nState) { return static_cast<std::size_t>(nState + 1); }

    int m_nButtonWidth = 0;
    int m_nButtonHeight = 0;
    // Indexed by state + 1: disabled, up, over, down.
    std::array<CSharedBitmap, 4> m_arrPictures;
    std::array<CSharedRgn, 4> m_arrOutlines;
    std::array<ColorRef, 4> m_arrColors{kNoColor, kNoColor, kNoColor, kNoColor};
    int m_nState = kStateUp;
};

// The buttons of the clock window.
class CClockButton : public CModernButton
{
};
