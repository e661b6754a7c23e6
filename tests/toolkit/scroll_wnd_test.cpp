/*
 * Drives a scroll window and the picture view inside it with direct scroll calls, wheel events and
 * clicks, then compares scroll positions, the view's offset and the picked colour. Scrolling moves
 * the view to the negative of the scroll position, while a click on the view notifies the dialog
 * through a custom event. The fixture builds all three windows, but a test must call SetPicture
 * before it scrolls or clicks, since that is what fills the view and makes it the content.
 */
#include "toolkit/picture_wnd.h"
#include "toolkit/scroll_wnd.h"
#include "toolkit/wnd_message.h"
#include "wnd_test_util.h"

#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace wndtest;

namespace
{

// The dialog that holds the scroll window: it counts pick notifications.
class CPickDialog : public QWidget
{
public:
    bool event(QEvent* pEvent) override
    {
        // The type is tested first because the cast is valid only for a CWndMessageEvent; && keeps
        // other events from reaching it.
        if (pEvent->type() == CWndMessageEvent::GetType() &&
            static_cast<CWndMessageEvent*>(pEvent)->m_nMsg == kMsgPickedPoint)
        {
            ++m_nPicks;
            return true;
        }
        return QWidget::event(pEvent);
    }
    int m_nPicks = 0;
};

class ScrollWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dialog.resize(400, 400);
        m_pScroll = new CScrollWnd(&m_dialog, QRect(0, 0, 300, 300));
        m_pView = new CPictureWnd();
        m_dialog.show();
        // A fatal failure here makes the framework skip the test body, so no test runs against an
        // unexposed window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dialog));
    }
    void SetPicture(int w, int h)
    {
        // The blue square covers x and y 10 to 14, so a click at (12, 12) hits blue and one at
        // (40, 40) hits red.
        m_pView->SetPicture(MakePicture(
            w, h, kRed, [](QPainter& p) { p.fillRect(10, 10, 5, 5, ColorRefToQColor(kBlue)); }));
        // The same view is handed over again after each picture, and pending events are processed
        // before a test reads sizes or positions.
        m_pScroll->SetContent(m_pView);
        QCoreApplication::processEvents();
    }

    CPickDialog m_dialog;
    CScrollWnd* m_pScroll = nullptr;
    CPictureWnd* m_pView = nullptr;
};

TEST_F(ScrollWndTest, SmallPictureKeepsPositionsAtZero)
{
    SetPicture(50, 40);
    const QSize client = m_pScroll->GetClientSize();
    // The maximum is the last pixel index, so 50 pixels give 49; below the client width there is
    // nothing to scroll.
    EXPECT_LT(m_pScroll->GetHorzMax(), client.width());
    EXPECT_LT(m_pScroll->GetVertMax(), client.height());
    m_pScroll->OnScroll(Qt::Horizontal, CScrollWnd::kPageDown);
    m_pScroll->OnScroll(Qt::Vertical, CScrollWnd::kLineDown);
    EXPECT_EQ(m_pScroll->GetHorzPos(), 0);
    EXPECT_EQ(m_pScroll->GetVertPos(), 0);
    EXPECT_EQ(m_pView->pos(), QPoint(0, 0));
}

TEST_F(ScrollWndTest, ScrollingStopsWhereTheContentEdgeMeetsTheWindowEdge)
{
    SetPicture(1000, 800);
    EXPECT_EQ(m_pScroll->GetHorzMax(), 999);
    EXPECT_EQ(m_pScroll->GetVertMax(), 799);
    const QSize client = m_pScroll->GetClientSize();
    m_pScroll->OnScroll(Qt::Horizontal, CScrollWnd::kLineDown);
    EXPECT_EQ(m_pScroll->GetHorzPos(), 5);
    m_pScroll->OnScroll(Qt::Horizontal, CScrollWnd::kPageDown);
    EXPECT_EQ(m_pScroll->GetHorzPos(), 55);
    m_pScroll->OnScroll(Qt::Horizontal, CScrollWnd::kLineUp);
    EXPECT_EQ(m_pScroll->GetHorzPos(), 50);
    // Unclamped, 40 pages of 50 from position 50 would reach 2050, far past the 1000 pixel
    // picture.
    for (int i = 0; i < 40; ++i)
        m_pScroll->OnScroll(Qt::Horizontal, CScrollWnd::kPageDown);
    EXPECT_EQ(m_pScroll->GetHorzPos(), 1000 - client.width());
    EXPECT_EQ(m_pView->x() + m_pView->width(), client.width());
    m_pScroll->OnScroll(Qt::Vertical, CScrollWnd::kThumbTrack, 5000);
    EXPECT_EQ(m_pScroll->GetVertPos(), 800 - client.height());
    m_pScroll->OnScroll(Qt::Vertical, CScrollWnd::kPageUp);
    EXPECT_EQ(m_pScroll->GetVertPos(), 800 - client.height() - 50);
    EXPECT_EQ(m_pScroll->verticalScrollBar()->value(), m_pScroll->GetVertPos());
    for (int i = 0; i < 40; ++i)
        m_pScroll->OnScroll(Qt::Vertical, CScrollWnd::kPageUp);
    EXPECT_EQ(m_pScroll->GetVertPos(), 0);

    // A smaller picture pulls the positions back inside the new limits.
    SetPicture(320, 310);
    // The horizontal position was still at the limit for 1000 pixels, so this fails unless the new
    // content clamps it. The client size is read again because it may differ now.
    EXPECT_LE(m_pScroll->GetHorzPos(), 320 - m_pScroll->GetClientSize().width());
}

TEST_F(ScrollWndTest, AWheelTurnOfAnySizeMovesFivePixels)
{
    SetPicture(1000, 800);
    const QPoint pt(10, 10);
    // A delta of -720 is six standard notches of 120, yet only its sign counts: one notch back
    // undoes it.
    QWheelEvent down(pt, m_pScroll->mapToGlobal(pt), QPoint(), QPoint(0, -720), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_pScroll->viewport(), &down);
    EXPECT_EQ(m_pScroll->GetVertPos(), 5);
    QWheelEvent up(pt, m_pScroll->mapToGlobal(pt), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_pScroll->viewport(), &up);
    EXPECT_EQ(m_pScroll->GetVertPos(), 0);
}

TEST_F(ScrollWndTest, ClickingPicksTheColourUntilAnotherPictureComes)
{
    SetPicture(100, 80);
    EXPECT_FALSE(m_pView->GetPickedColor().has_value());
    QTest::mouseClick(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    EXPECT_EQ(m_dialog.m_nPicks, 1);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(m_pView->GetPickedColor().has_value());
    EXPECT_EQ(*m_pView->GetPickedColor(), kBlue);
    QTest::mouseClick(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_EQ(*m_pView->GetPickedColor(), kRed);
    EXPECT_EQ(m_dialog.m_nPicks, 2);

    SetPicture(60, 60);
    EXPECT_FALSE(m_pView->GetPickedColor().has_value());
    EXPECT_EQ(m_pView->size(), QSize(60, 60));
}

TEST_F(ScrollWndTest, PickedPointFollowsAScrolledView)
{
    SetPicture(1000, 800);
    m_pScroll->OnScroll(Qt::Horizontal, CScrollWnd::kPageDown); // 50
    // The view's own coordinates do not change with scrolling: the picked pixel is (60, 20).
    QTest::mouseClick(m_pView, Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
    // At offset -50 the click falls at x 10 of the visible area; adding or removing the scroll
    // position by mistake would give 110 or 10.
    EXPECT_EQ(m_pView->GetPickedPoint(), QPoint(60, 20));
    EXPECT_EQ(m_pView->x(), -50);
}

TEST(PictureWndTest, CreateFailsForAMissingPicture)
{
    CPictureWnd view;
    // The same object is used throughout, so the failed attempts must leave it fit for
    // CreateEmpty, which gives 100 by 100.
    EXPECT_FALSE(view.CreateWithPicture(CSharedBitmap(), nullptr, QPoint(0, 0)));
    EXPECT_FALSE(view.CreateFromFile("/nonexistent/picture.bmp", nullptr, QPoint(0, 0)));
    EXPECT_TRUE(view.CreateEmpty(nullptr));
    EXPECT_EQ(view.size(), QSize(100, 100));
    EXPECT_FALSE(view.GetPickedColor().has_value());
}

} // namespace
