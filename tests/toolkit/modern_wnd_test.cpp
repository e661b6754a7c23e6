#include "toolkit/modern_wnd.h"
#include "wnd_test_util.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <functional>
#include <gtest/gtest.h>

using namespace wndtest;

namespace
{

// Counts how often the window gave up the mouse.
class CCountingWnd : public CModernWnd
{
public:
    void OnMouseLeft(std::uintptr_t nFlags, QPoint pt) override
    {
        ++m_nLeft;
        CModernWnd::OnMouseLeft(nFlags, pt);
    }
    int m_nLeft = 0;
};

QRegion WindowRegionOf(const CModernWnd& wnd)
{
    CSharedRgn rgn;
    EXPECT_TRUE(wnd.GetWindowRegion(rgn));
    return rgn.ToQRegion();
}

// A 40 x 30 red picture whose top-right quarter is magenta.
CSharedBitmap NotchedPicture()
{
    return MakePicture(40, 30, kRed,
                       [](QPainter& p) { p.fillRect(20, 0, 20, 15, ColorRefToQColor(kMagenta)); });
}

void ShowTopLevel(CModernWnd& wnd, int x, int y, const CSharedBitmap& picture)
{
    ASSERT_TRUE(wnd.CreateWithPicture(x, y, picture, nullptr, 0, kStylePopup | kStyleVisible, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
}

class ModernWndTest : public testing::Test
{
protected:
    void TearDown() override { CModernWnd::ReleaseCapture(); }
};

} // namespace

TEST_F(ModernWndTest, OutlineIsThePictureMinusItsTransparentColourAtThePictureOffset)
{
    CModernWnd wnd;
    ShowTopLevel(wnd, 100, 100, NotchedPicture());
    EXPECT_EQ(wnd.geometry(), QRect(100, 100, 44, 34)); // picture + margins of 2
    EXPECT_EQ(wnd.GetPictureOffset(), QPoint(2, 2));
    EXPECT_EQ(WindowRegionOf(wnd), QRegion(2, 2, 40, 30));

    ASSERT_TRUE(wnd.SetTransparentColor(kMagenta));
    const QRegion expected = QRegion(2, 2, 40, 30) - QRegion(22, 2, 20, 15);
    EXPECT_EQ(WindowRegionOf(wnd), expected);
    EXPECT_EQ(wnd.mask(), expected);

    struct Case
    {
        QPoint pt;
        int nHit;
    };
    for (const Case& c : {Case{{5, 5}, 99}, Case{{30, 5}, 0}, Case{{30, 25}, 99}, Case{{0, 0}, 0},
                          Case{{41, 31}, 99}, Case{{42, 31}, 0}})
        EXPECT_EQ(wnd.HitTest(c.pt), c.nHit) << c.pt.x() << "," << c.pt.y();

    wnd.setEnabled(false);
    EXPECT_EQ(wnd.HitTest({5, 5}), 0);
    wnd.setEnabled(true);

    // No transparent colour: the whole picture rectangle, whatever its pixels.
    ASSERT_TRUE(wnd.SetTransparentColor(kNoColor));
    EXPECT_EQ(WindowRegionOf(wnd), QRegion(2, 2, 40, 30));
}

// Outlines are bounded where they are read, but a window unites its shape with its border and
// children; a union past what X takes in one mask request becomes the box around it instead of
// closing the connection.
TEST_F(ModernWndTest, OutlinePastTheWindowLimitGoesToTheWindowSystemAsItsBox)
{
    CModernWnd wnd;
    ShowTopLevel(wnd, 100, 100, NotchedPicture());
    CBandRegion rows;
    const CBandRegion::Span spans[] = {{0, 1}, {2, 3}};
    for (std::int32_t y = 0; y <= static_cast<std::int32_t>(kMaxOutlineRects); ++y)
        ASSERT_TRUE(rows.AppendBand(y, y + 1, {&spans[y % 2], 1}));
    CSharedRgn shape;
    shape.CreateFromRegion(rows);
    wnd.SetShape(shape);
    ASSERT_TRUE(wnd.ApplyRegion());
    const QRegion box(2, 2, 3, static_cast<int>(kMaxOutlineRects) + 1);
    EXPECT_EQ(wnd.mask(), box);
    EXPECT_EQ(WindowRegionOf(wnd), box);

    rows = CBandRegion();
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(kMaxOutlineRects); ++y)
        ASSERT_TRUE(rows.AppendBand(y, y + 1, {&spans[y % 2], 1}));
    shape.CreateFromRegion(rows);
    wnd.SetShape(shape);
    ASSERT_TRUE(wnd.ApplyRegion());
    EXPECT_EQ(static_cast<std::size_t>(wnd.mask().rectCount()), kMaxOutlineRects);
}

TEST_F(ModernWndTest, TransparentColourThatCannotBuildAShapeKeepsTheOldColour)
{
    CModernWnd wnd;
    ShowTopLevel(wnd, 10, 10, NotchedPicture());
    ASSERT_TRUE(wnd.SetTransparentColor(kMagenta));
    wnd.GetPicture().ReleaseHandle();
    EXPECT_FALSE(wnd.SetTransparentColor(kBlue));
    EXPECT_EQ(wnd.GetTransparentColor(), kMagenta);
}

TEST_F(ModernWndTest, GrowingBorderGrowsOutwardsAndKeepsThePictureInPlaceOnTheScreen)
{
    CModernWnd wnd;
    ShowTopLevel(wnd, 100, 100, MakePicture(40, 30, kRed));
    const QPoint ptPictureOnScreen = wnd.mapToGlobal(wnd.GetPictureOffset());
    EXPECT_TRUE(wnd.GetBorderRing().IsEmpty());
    CModernWnd child;
    ASSERT_TRUE(child.CreateWithPicture(10, 10, MakePicture(5, 5, kBlue), &wnd, 1,
                                        kStyleChild | kStyleVisible, 0));
    const QPoint ptChildOnScreen = child.mapToGlobal(QPoint(0, 0));

    wnd.SetBorderColor(kBlue);
    wnd.SetBorderWidth(2, false);
    EXPECT_EQ(wnd.geometry(), QRect(98, 98, 48, 38));
    EXPECT_EQ(wnd.GetPictureOffset(), QPoint(4, 4));
    EXPECT_EQ(wnd.mapToGlobal(wnd.GetPictureOffset()), ptPictureOnScreen);
    EXPECT_EQ(child.mapToGlobal(QPoint(0, 0)), ptChildOnScreen); // children stay with the picture
    const QRegion ring = QRegion(0, 0, 48, 38) - QRegion(2, 2, 44, 34);
    EXPECT_EQ(wnd.GetBorderRing().ToQRegion(), ring);
    EXPECT_EQ(WindowRegionOf(wnd), ring | QRegion(4, 4, 40, 30)); // the child lies inside

    const QImage shot = wnd.grab().toImage();
    EXPECT_EQ(QRgbToColorRef(shot.pixel(0, 0)), kBlue);
    EXPECT_EQ(QRgbToColorRef(shot.pixel(47, 37)), kBlue);
    EXPECT_EQ(QRgbToColorRef(shot.pixel(10, 10)), kRed);

    // Same width again: nothing moves. Back to 0: the window shrinks back.
    wnd.SetBorderWidth(2, false);
    EXPECT_EQ(wnd.geometry(), QRect(98, 98, 48, 38));
    wnd.SetBorderWidth(0, false);
    EXPECT_EQ(wnd.geometry(), QRect(100, 100, 44, 34));
    EXPECT_EQ(wnd.mapToGlobal(wnd.GetPictureOffset()), ptPictureOnScreen);
    EXPECT_EQ(WindowRegionOf(wnd), QRegion(2, 2, 40, 30));
}

TEST_F(ModernWndTest, ChildOverTheTransparentPartStaysInTheParentsOutline)
{
    CModernWnd parent;
    // Right half transparent.
    CSharedBitmap half = MakePicture(
        100, 60, kRed, [](QPainter& p) { p.fillRect(50, 0, 50, 60, ColorRefToQColor(kMagenta)); });
    ShowTopLevel(parent, 50, 50, half);
    ASSERT_TRUE(parent.SetTransparentColor(kMagenta));
    EXPECT_FALSE(WindowRegionOf(parent).contains(QPoint(75, 25)));

    CModernWnd child;
    ASSERT_TRUE(child.CreateWithPicture(70, 20, MakePicture(10, 10, kBlue), &parent, 5,
                                        kStyleChild | kStyleVisible, 0));
    EXPECT_EQ(child.GetDlgCtrlID(), 5);
    EXPECT_EQ(child.GetParentWnd(), &parent);
    // The child's outline (its picture at 2, 2 inside it) is part of the parent's.
    const QRegion childArea(72, 22, 10, 10);
    EXPECT_EQ(WindowRegionOf(parent) & childArea, childArea);
    EXPECT_EQ(parent.mask() & childArea, childArea);
    EXPECT_EQ(parent.childAt(75, 25), &child);

    // Moving it takes the outline along.
    ASSERT_TRUE(child.MoveTo(60, 35, false));
    EXPECT_EQ(child.pos(), QPoint(60, 35));
    EXPECT_FALSE(WindowRegionOf(parent).contains(QPoint(75, 25)));
    EXPECT_TRUE(WindowRegionOf(parent).contains(QPoint(65, 40)));

    // A child whose outline is empty adds nothing, and shows nothing.
    ASSERT_TRUE(child.SetTransparentColor(kBlue));
    EXPECT_FALSE(WindowRegionOf(parent).contains(QPoint(65, 40)));
    EXPECT_EQ(child.HitTest({5, 5}), 0);
}

TEST_F(ModernWndTest, DraggingFarPastTheScreenEdgeLeavesHalfTheWindowOnScreen)
{
    CModernWnd wnd;
    ShowTopLevel(wnd, 100, 100, MakePicture(40, 30, kRed));
    wnd.SetDraggable(true);
    const QRect screen = wnd.screen()->geometry();

    MousePress(&wnd, {10, 10});
    EXPECT_EQ(CModernWnd::GetCapture(), &wnd);
    MouseMove(&wnd, {30, 20}); // a plain step: the window follows the pointer
    EXPECT_EQ(wnd.pos(), QPoint(120, 110));

    QTest::mouseMove(WindowOf(&wnd), wnd.mapFromGlobal(screen.bottomRight() + QPoint(500, 400)));
    EXPECT_EQ(wnd.pos(),
              QPoint(screen.left() + screen.width() - 22, screen.top() + screen.height() - 17));
    QTest::mouseMove(WindowOf(&wnd), wnd.mapFromGlobal(screen.topLeft() - QPoint(500, 400)));
    EXPECT_EQ(wnd.pos(), QPoint(screen.left() - 22, screen.top() - 17));

    MouseRelease(&wnd, wnd.mapFromGlobal(QPoint(0, 0)));
    EXPECT_FALSE(wnd.IsDragging());
    // Without the anchor, moving with the button up does not drag.
    const QPoint ptAfter = wnd.pos();
    MouseMove(&wnd, {5, 5});
    EXPECT_EQ(wnd.pos(), ptAfter);
}

TEST_F(ModernWndTest, MouseGoesToTheOverlappingSiblingThatClaimsItMoreStrongly)
{
    CModernWnd parent;
    ShowTopLevel(parent, 100, 100, MakePicture(120, 60, kRed));
    CCountingWnd a;
    ASSERT_TRUE(a.CreateWithPicture(10, 10, MakePicture(40, 40, kRed), &parent, 1,
                                    kStyleChild | kStyleVisible, 0));
    // b lies above a; its left ten columns are transparent.
    CCountingWnd b;
    ASSERT_TRUE(b.CreateWithPicture(
        30, 10,
        MakePicture(40, 40, kBlue,
                    [](QPainter& p) { p.fillRect(0, 0, 10, 40, ColorRefToQColor(kMagenta)); }),
        &parent, 2, kStyleChild | kStyleVisible, 0));
    ASSERT_TRUE(b.SetTransparentColor(kMagenta));
    // In the parent: a claims x 12..51, b claims x 42..71.

    struct Step
    {
        int x;
        QWidget* owner;
        const char* why;
    };
    const Step steps[] = {
        {20, &a, "only a"},
        {38, &a, "b's transparent part"},
        {46, &a, "both claim 99: the owner keeps it"},
        {60, &b, "a gives up, b claims"},
        {46, &b, "both again: b keeps it"},
        {20, &a, "b gives up, a claims"},
        {100, &parent, "nobody claims: handed on to the parent"},
    };
    QWidget* pOwner = nullptr;
    for (const Step& step : steps)
    {
        const int nLeftA = a.m_nLeft;
        const int nLeftB = b.m_nLeft;
        MouseMove(&parent, {step.x, 30});
        QApplication::processEvents(); // the parent's posted mouse move
        EXPECT_EQ(CModernWnd::GetCapture(), step.owner) << step.why;
        // Whoever gave the mouse up was told so.
        if (pOwner == &a && step.owner != &a)
        {
            EXPECT_GT(a.m_nLeft, nLeftA) << step.why;
        }
        if (pOwner == &b && step.owner != &b)
        {
            EXPECT_GT(b.m_nLeft, nLeftB) << step.why;
        }
        if (pOwner == step.owner && step.owner == &a)
        {
            EXPECT_EQ(a.m_nLeft, nLeftA) << step.why;
        }
        pOwner = step.owner;
    }
}

TEST_F(ModernWndTest, LeavingWithoutTheCaptureIsReportedOnce)
{
    CModernWnd parent;
    ShowTopLevel(parent, 100, 100, MakePicture(120, 60, kRed));
    CCountingWnd child;
    ASSERT_TRUE(child.CreateWithPicture(10, 10, MakePicture(30, 30, kBlue), &parent, 1,
                                        kStyleChild | kStyleVisible, 0));
    MouseMove(&parent, {20, 20});
    ASSERT_EQ(CModernWnd::GetCapture(), &child);
    // Something else takes the mouse (a menu, another program); Qt then reports the leave.
    CModernWnd::ReleaseCapture();
    MouseMove(&parent, {100, 20});
    EXPECT_EQ(child.m_nLeft, 1);
    MouseMove(&parent, {105, 25});
    EXPECT_EQ(child.m_nLeft, 1);
}

namespace
{

bool WaitFor(const std::function<bool()>& done, int nTimeoutMs = 3000)
{
    for (int waited = 0; !done() && waited < nTimeoutMs; waited += 10)
        QTest::qWait(10);
    return done();
}

} // namespace

TEST_F(ModernWndTest, HoveringHoldsTheMouseWithoutAPointerGrab)
{
    CModernWnd parent;
    ShowTopLevel(parent, 100, 100, MakePicture(120, 60, kRed));
    CCountingWnd child;
    ASSERT_TRUE(child.CreateWithPicture(10, 10, MakePicture(30, 30, kBlue), &parent, 1,
                                        kStyleChild | kStyleVisible, 0));
    Hover(&parent, {20, 20});
    ASSERT_EQ(CModernWnd::GetCapture(), &child);
    // A Qt grab is an X pointer grab on the desktop; hovering must never take one.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // Pressing neither: Qt's own grab of the press carries the moves until the release.
    MousePress(&parent, {20, 20});
    EXPECT_EQ(CModernWnd::GetCapture(), &child);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    MouseRelease(&parent, {20, 20});

    // The pointer leaves the window altogether (onto another program): no more moves come,
    // yet the child gives up the mouse, and so does the parent it hands it on to. (The
    // offscreen cursor reports a leave only for a window it entered itself.)
    QCursor::setPos(parent.mapToGlobal(QPoint(20, 20)));
    QTest::qWait(20);
    Hover(&parent, {20, 20});
    ASSERT_EQ(CModernWnd::GetCapture(), &child);
    const int nLeftBefore = child.m_nLeft;
    QCursor::setPos(parent.mapToGlobal(QPoint(300, 300)));
    EXPECT_TRUE(WaitFor([] { return CModernWnd::GetCapture() == nullptr; }));
    EXPECT_EQ(child.m_nLeft, nLeftBefore + 1);
}

TEST_F(ModernWndTest, MenusAndModalDialogsKeepTheirMouseInputWhileAWindowHoldsTheMouse)
{
    // Both open over the window's outline, as a context menu does, where the window would
    // keep the mouse if it took their input.
    CModernWnd wnd;
    ShowTopLevel(wnd, 100, 100, MakePicture(300, 200, kRed));
    // The pointer itself rests away from every window; the test's moves go to the windows.
    QCursor::setPos(wnd.mapToGlobal(QPoint(600, 600)));
    QTest::qWait(20);
    Hover(&wnd, {20, 20});
    ASSERT_EQ(CModernWnd::GetCapture(), &wnd);

    QMenu menu;
    QAction* pAction = menu.addAction(QStringLiteral("Snooze"));
    bool bTriggered = false;
    QObject::connect(pAction, &QAction::triggered, [&] { bTriggered = true; });
    menu.popup(wnd.mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_EQ(CModernWnd::GetCapture(), &wnd);
    const QPoint ptItem = menu.actionGeometry(pAction).center();
    QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, Qt::NoModifier, ptItem);
    EXPECT_TRUE(bTriggered);
    EXPECT_FALSE(menu.isVisible());
    // Meanwhile the pointer may have gone anywhere; the window learns where it is, and gives
    // up the mouse, as it would at the next move under a grab.
    EXPECT_TRUE(WaitFor([] { return CModernWnd::GetCapture() == nullptr; }));

    QDialog dialog;
    dialog.setModal(true);
    auto* pButton = new QPushButton(QStringLiteral("OK"), &dialog);
    pButton->setGeometry(10, 10, 80, 30);
    dialog.setGeometry(QRect(wnd.mapToGlobal(QPoint(40, 40)), QSize(100, 50)));
    int nClicks = 0;
    QObject::connect(pButton, &QPushButton::clicked, [&] { ++nClicks; });
    Hover(&wnd, {20, 20});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_EQ(CModernWnd::GetCapture(), &wnd);
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 25));
    EXPECT_EQ(nClicks, 1);
    EXPECT_EQ(CModernWnd::GetCapture(), &wnd);
    dialog.hide();
    EXPECT_TRUE(WaitFor([] { return CModernWnd::GetCapture() == nullptr; }));
}

namespace
{

// Answers the moving query: refuses, or moves the window somewhere else.
class CMoveQueryWnd : public CModernWnd
{
public:
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override
    {
        if (nMsg == kMsgMovingQuery)
        {
            auto* pPoint = reinterpret_cast<QPoint*>(lParam);
            if (m_bRefuse)
                return 1;
            *pPoint += QPoint(5, 5);
            return 0;
        }
        return CModernWnd::WindowProc(nMsg, wParam, lParam);
    }
    bool m_bRefuse = false;
};

} // namespace

TEST_F(ModernWndTest, MovingQueryCanRefuseOrChangeAMove)
{
    CModernWnd parent;
    ShowTopLevel(parent, 100, 100, MakePicture(120, 60, kRed));
    CMoveQueryWnd child;
    ASSERT_TRUE(child.CreateWithPicture(10, 10, MakePicture(10, 10, kBlue), &parent, 1,
                                        kStyleChild | kStyleVisible, 0));
    EXPECT_TRUE(child.MoveTo(20, 20, false));
    EXPECT_EQ(child.pos(), QPoint(25, 25));
    child.m_bRefuse = true;
    EXPECT_FALSE(child.MoveTo(40, 40, false));
    EXPECT_EQ(child.pos(), QPoint(25, 25));

    // Nothing answers it for a plain skinned window.
    CModernWnd top;
    ShowTopLevel(top, 10, 10, MakePicture(10, 10, kBlue));
    EXPECT_TRUE(top.MoveTo(30, 40, false));
    EXPECT_EQ(top.pos(), QPoint(30, 40));
}

TEST_F(ModernWndTest, CenterWindowAndShowWindowTree)
{
    CModernWnd parent;
    ShowTopLevel(parent, 100, 100, MakePicture(96, 56, kRed)); // 100 x 60
    CModernWnd child;
    ASSERT_TRUE(child.CreateWithPicture(0, 0, MakePicture(20, 20, kBlue), &parent, 1,
                                        kStyleChild | kStyleVisible, 0)); // 24 x 24
    ASSERT_TRUE(child.CenterWindow());
    EXPECT_EQ(child.pos(), QPoint(38, 18));

    const QRect area = parent.screen()->availableGeometry();
    ASSERT_TRUE(parent.CenterWindow());
    EXPECT_EQ(parent.pos(), QPoint(area.left() + (area.width() - 100) / 2,
                                   area.top() + (area.height() - 60) / 2));

    CModernWnd grandChild;
    ASSERT_TRUE(grandChild.CreateWithPicture(1, 1, MakePicture(4, 4, kRed), &child, 1,
                                             kStyleChild | kStyleVisible, 0));
    auto* plain = new QLabel(&parent);
    plain->show();
    CModernWnd::SetCapture(&grandChild);
    ASSERT_EQ(CModernWnd::GetCapture(), &grandChild);
    parent.ShowWindowTree(kShowHide);
    EXPECT_EQ(CModernWnd::GetCapture(), nullptr); // hidden windows let go of the mouse
    EXPECT_TRUE(parent.isHidden());
    EXPECT_TRUE(child.isHidden());
    EXPECT_TRUE(grandChild.isHidden());
    EXPECT_TRUE(plain->isHidden());
    parent.ShowWindowTree(kShowNA);
    EXPECT_TRUE(grandChild.isVisible());
    EXPECT_TRUE(plain->isVisible());
}

TEST_F(ModernWndTest, DestroyingAWindowDestroysItsSkinnedChildrenAndAllowsCreatingAgain)
{
    CModernWnd parent;
    ShowTopLevel(parent, 100, 100, MakePicture(50, 50, kRed));
    CModernWnd child;
    ASSERT_TRUE(child.CreateWithPicture(5, 5, MakePicture(10, 10, kBlue), &parent, 1,
                                        kStyleChild | kStyleVisible, 0));
    parent.DestroyWindow();
    EXPECT_FALSE(parent.IsWindow());
    EXPECT_FALSE(child.IsWindow());
    EXPECT_EQ(child.parentWidget(), nullptr);
    EXPECT_FALSE(parent.ApplyRegion());

    ShowTopLevel(parent, 10, 10, MakePicture(20, 20, kRed));
    EXPECT_EQ(parent.size(), QSize(24, 24));
}
