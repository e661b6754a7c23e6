#pragma once

#include "toolkit/color_ref.h"

#include <QAbstractScrollArea>
#include <QWidget>
#include <optional>

class CScrollWnd;

// A content window that a CScrollWnd scrolls by moving it inside its parent.
class IScrollView : public QWidget
{
public:
    explicit IScrollView(QWidget* pParent = nullptr);

    // Tells the scroll window holding this view (if any) the view's size.
    virtual void NotifyParent();
    virtual QSize GetSize() const { return size(); }
    // A coordinate below 0 keeps the current scroll position in that direction.
    virtual void ScrollTo(int x, int y);

    int GetScrollX() const { return m_nScrollX; }
    int GetScrollY() const { return m_nScrollY; }
    // The scroll window whose content this view is, or none.
    CScrollWnd* GetScrollWnd() const;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

    int m_nScrollX = 0;
    int m_nScrollY = 0;
};

// A window with scroll bars that holds one content window.
class CScrollWnd : public QAbstractScrollArea
{
public:
    // The scroll requests of the scroll bars.
    enum ScrollRequest
    {
        kLineUp,
        kLineDown,
        kPageUp,
        kPageDown,
        kThumbPosition,
        kThumbTrack,
        kOther,
    };
    static constexpr int kLineStep = 5;
    static constexpr int kPageStep = 50;
    static constexpr int kContentID = 1;

    // Without a rectangle: 0, 0, 300, 300. White background.
    explicit CScrollWnd(QWidget* pParent = nullptr,
                        const std::optional<QRect>& rect = std::nullopt);

    // Returns the previous content, hidden and detached.
    QWidget* SetContent(QWidget* pContent);
    QWidget* GetContent() const { return m_pContent; }
    // A missing size keeps the stored content size; -1 client extents are measured.
    void UpdateScrollBars(std::optional<QSize> contentSize = std::nullopt, int nClientWidth = -1,
                          int nClientHeight = -1);
    // A negative coordinate keeps the current position. False without content.
    bool ScrollTo(int x, int y);
    void SetBackgroundColor(ColorRef clr);

    // One scroll request, as the scroll bars send it; nPos is the thumb position.
    void OnScroll(Qt::Orientation orientation, ScrollRequest request, int nPos = 0);

    int GetHorzPos() const { return m_nHorzPos; }
    int GetVertPos() const { return m_nVertPos; }
    int GetHorzMax() const { return m_nHorzMax; }
    int GetVertMax() const { return m_nVertMax; }
    QSize GetClientSize() const { return viewport()->size(); }

protected:
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    bool viewportEvent(QEvent* pEvent) override;

private:
    void OnAction(Qt::Orientation orientation, int nAction);
    void ShowBar(Qt::Orientation orientation);

    std::optional<ColorRef> m_clrBackground;
    int m_nContentWidthM1 = -1;
    int m_nContentHeightM1 = -1;
    QWidget* m_pContent = nullptr;
    int m_nHorzPos = 0;
    int m_nHorzMax = 0;
    int m_nVertPos = 0;
    int m_nVertMax = 0;
    bool m_bSettingBars = false;
};
