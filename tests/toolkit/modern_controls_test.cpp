/*
 * Drives buttons, static texts and tooltips with simulated mouse input and checks their state,
 * outline and size, along with the command messages their parent receives. Input is aimed at the
 * fixture's parent window in its own coordinates, and the capture shared by the skinned windows
 * shows which child has taken the mouse. Capture and tooltip are not tied to one control, so the
 * fixture resets both after each test. Checks that depend on time keep the event loop running
 * while they wait, because the tooltip's timers need it.
 */
#include "toolkit/modern_button.h"
#include "toolkit/modern_static_text.h"
#include "toolkit/modern_tooltip.h"
#include "wnd_test_util.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <gtest/gtest.h>
#include <vector>

using namespace wndtest;

namespace
{

// Runs the event loop in slices of 10 ms until done() is true, at most 300 of them by default. The
// condition is tested before the first slice, so one that already holds costs no time, and again
// at the end, so a change during the last slice still counts. done() is called repeatedly and must
// not alter what it tests.
bool WaitFor(const std::function<bool()>& done, int nTimeoutMs = 3000)
{
    for (int waited = 0; !done() && waited < nTimeoutMs; waited += 10)
        QTest::qWait(10);
    return done();
}

// A skinned parent that records the command messages (clicks) of its children.
class CCommandParent : public CModernWnd
{
public:
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override
    {
        if (nMsg == kMsgCommand)
        {
            m_arrIds.push_back(CommandIdOf(wParam));
            m_arrSenders.push_back(WidgetOf(lParam));
        }
        return CModernWnd::WindowProc(nMsg, wParam, lParam);
    }
    std::vector<int> m_arrIds;
    std::vector<QWidget*> m_arrSenders;
};

// Down and over pictures of the up picture's size (a state without a picture has no outline).
void GiveStatePictures(CModernButton& button)
{
    // The size comes from the up picture, so the button has to be created first. The null
    // arguments leave the up and disabled states as they are.
    const QSize size = button.GetButtonSize();
    const CSharedBitmap down = MakePicture(size.width(), size.height(), kRed);
    const CSharedBitmap over = MakePicture(size.width(), size.height(), kBlue);
    button.SetPictures(nullptr, &down, &over, nullptr);
}

class ControlsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Margins of 2 put the picture at x 2..151 and y 2..81 of the window, so spots used as off
        // the controls, such as 120, 60, still lie on the parent.
        ASSERT_TRUE(m_parent.CreateWithPicture(100, 100, MakePicture(150, 80, kRed), nullptr, 0,
                                               kStylePopup | kStyleVisible, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_parent));
        // The pointer enters the window on a spot of its own before each test.
        Hover(&m_parent, {145, 75});
    }
    void TearDown() override
    {
        // The tip's owner and the capture are shared between windows, not held by m_parent; left
        // set, they would carry over into the next test.
        HideToolTip(nullptr);
        CModernWnd::ReleaseCapture();
    }

    CCommandParent m_parent;
};

} // namespace

TEST_F(ControlsTest, PressThatEndsOnOrOffTheButtonIsAClick)
{
    struct Case
    {
        QPoint ptRelease; // in the parent
        int nStateAfter;
    };
    // The 20 x 20 picture of a button at 10, 10 covers 12..31 in the parent: 20, 20 is on it and
    // ends in the over state, 120, 60 is off it and ends in the up state.
    for (const Case& c :
         {Case{{20, 20}, CModernButton::kStateOver}, Case{{120, 60}, CModernButton::kStateUp}})
    {
        CModernButton button;
        ASSERT_TRUE(button.Create(MakePicture(20, 20, kBlue), 10, 10, &m_parent, 33));
        GiveStatePictures(button);
        m_parent.m_arrIds.clear();
        Hover(&m_parent, {20, 20});
        EXPECT_EQ(button.GetState(), CModernButton::kStateOver);
        MousePress(&m_parent, {20, 20});
        EXPECT_EQ(button.GetState(), CModernButton::kStateDown);
        EXPECT_EQ(CModernWnd::GetCapture(), &button);
        // Off the button with the button held: it stays pressed and keeps the mouse.
        MouseMove(&m_parent, {120, 60});
        EXPECT_EQ(button.GetState(), CModernButton::kStateDown);
        EXPECT_EQ(CModernWnd::GetCapture(), &button);
        MouseMove(&m_parent, c.ptRelease);
        MouseRelease(&m_parent, c.ptRelease);
        // Both cases give exactly one command with id 33, also the one released at 120, 60: the
        // press on the button decides, not the place of the release.
        EXPECT_EQ(m_parent.m_arrIds, std::vector<int>{33});
        ASSERT_EQ(m_parent.m_arrSenders.size(), 1u);
        EXPECT_EQ(m_parent.m_arrSenders[0], &button);
        EXPECT_EQ(button.GetState(), c.nStateAfter);
        CModernWnd::ReleaseCapture();
        // The button is destroyed at the end of this round, so its recorded address must not stay
        // for the next, which again expects exactly one sender.
        m_parent.m_arrSenders.clear();
    }
}

TEST_F(ControlsTest, HoveredButtonKeepsAWeakClaimOnItsUpOutline)
{
    CModernButton button;
    ASSERT_TRUE(button.Create(MakePicture(30, 30, kBlue), 10, 10, &m_parent, 1));
    GiveStatePictures(button);
    // This replaces the 30 x 30 over picture just set. In the button the up outline covers 2..31
    // and the over outline now 2..11, which puts 25, 25 inside the first alone.
    ASSERT_TRUE(
        button.SetStatePicture(MakePicture(10, 10, kRed), CModernButton::kStateOver, false));
    // Up: the whole picture is the outline.
    EXPECT_EQ(button.HitTest({25, 25}), 99);
    Hover(&m_parent, {15, 15});
    ASSERT_EQ(button.GetState(), CModernButton::kStateOver);
    // Hovered: the over outline is 10 x 10, the rest of the up outline is a weak claim.
    EXPECT_EQ(button.HitTest({5, 5}), 99);
    EXPECT_EQ(button.HitTest({25, 25}), 50);
    EXPECT_EQ(button.HitTest({40, 40}), 0);
    // 35, 35 in the parent is 25, 25 in the button, a claim of 50: enough to keep the mouse as
    // long as nothing claims it more strongly.
    MouseMove(&m_parent, {35, 35});
    EXPECT_EQ(button.GetState(), CModernButton::kStateOver); // no flicker back to up
    EXPECT_EQ(CModernWnd::GetCapture(), &button);

    // A skinned sibling with a full claim there takes the pointer.
    CModernWnd sibling;
    ASSERT_TRUE(sibling.CreateWithPicture(28, 28, MakePicture(20, 20, kBlue), &m_parent, 2,
                                          kStyleChild | kStyleVisible, 0));
    // The sibling's picture covers 30..49 in the parent. At 36, 36 it claims 99 against the
    // button's 50.
    Hover(&m_parent, {36, 36});
    EXPECT_EQ(CModernWnd::GetCapture(), &sibling);
    EXPECT_EQ(button.GetState(), CModernButton::kStateUp);

    // Pressed: the over outline is a full claim.
    sibling.DestroyWindow();
    Hover(&m_parent, {15, 15});
    MousePress(&m_parent, {15, 15});
    ASSERT_EQ(button.GetState(), CModernButton::kStateDown);
    EXPECT_EQ(button.HitTest({5, 5}), 99);
    MouseRelease(&m_parent, {15, 15});
}

TEST_F(ControlsTest, DisabledButtonWithoutDisabledPictureShowsNoOutline)
{
    CModernButton button;
    ASSERT_TRUE(button.Create(MakePicture(20, 20, kBlue), 10, 10, &m_parent, 1));
    GiveStatePictures(button);
    Hover(&m_parent, {15, 15});
    ASSERT_EQ(CModernWnd::GetCapture(), &button);
    // Disabling a hovered button must drop the capture at once, with no further mouse move.
    button.setEnabled(false);
    EXPECT_EQ(CModernWnd::GetCapture(), nullptr);
    EXPECT_EQ(button.GetState(), CModernButton::kStateDisabled);
    CSharedRgn outline;
    ASSERT_TRUE(button.GetWindowRegion(outline));
    EXPECT_TRUE(outline.IsEmpty());
    EXPECT_EQ(button.HitTest({10, 10}), 0); // not even on its over outline
    EXPECT_EQ(button.size(), QSize(24, 24));

    button.setEnabled(true);
    // The pointer has not moved off the button, but without a new mouse move the state starts
    // again at up.
    EXPECT_EQ(button.GetState(), CModernButton::kStateUp);
    ASSERT_TRUE(button.GetWindowRegion(outline));
    EXPECT_EQ(outline.ToQRegion(), QRegion(2, 2, 20, 20));

    // With a disabled picture, its outline (here cut by a transparent colour).
    ASSERT_TRUE(button.SetStatePicture(
        MakePicture(20, 20, kMagenta, [](QPainter& p) { p.fillRect(0, 0, 5, 5, Qt::black); }),
        CModernButton::kStateDisabled, true));
    // Of the 20 x 20 picture only the black 5 x 5 corner differs from magenta; moved by the margin
    // of 2 it becomes the region 2, 2, 5, 5.
    ASSERT_TRUE(button.SetStateColor(kMagenta, CModernButton::kStateDisabled));
    button.setEnabled(false);
    ASSERT_TRUE(button.GetWindowRegion(outline));
    EXPECT_EQ(outline.ToQRegion(), QRegion(2, 2, 5, 5));
}

TEST_F(ControlsTest, StatePicturesSetTheButtonSizeAndRefuseEmptyPictures)
{
    CModernButton button;
    ASSERT_TRUE(button.Create(MakePicture(20, 10, kBlue), 10, 10, &m_parent, 1));
    CSharedBitmap down = MakePicture(12, 30, kRed);
    CSharedBitmap over = MakePicture(25, 5, kRed);
    button.SetPictures(nullptr, &down, &over, nullptr);
    // Width and height are the largest over the states, taken separately: 20, 12, 25 give 25 and
    // 10, 30, 5 give 30. With margins that makes 29 x 34, against 24 x 14 before.
    EXPECT_EQ(button.GetButtonSize(), QSize(25, 30));
    // The window follows at the next region update (here, the current state's change).
    EXPECT_EQ(button.size(), QSize(24, 14));
    button.SetState(CModernButton::kStateOver);
    EXPECT_EQ(button.size(), QSize(29, 34));
    // Back to up first, because GetWindowRegion below reads the outline of the current state and
    // the custom region is set for up.
    button.SetState(CModernButton::kStateUp);
    EXPECT_FALSE(button.SetStatePicture(CSharedBitmap(), CModernButton::kStateUp, true));
    EXPECT_FALSE(button.SetStatePicture(down, 3, true));
    EXPECT_FALSE(button.SetStateRegion(CSharedRgn(), CModernButton::kStateUp));
    EXPECT_TRUE(button.GetStateRegion(7).IsEmpty());
    EXPECT_TRUE(button.GetStatePictureFile(7).empty());
    CSharedRgn custom(RgnRect{0, 0, 3, 3});
    ASSERT_TRUE(button.SetStateRegion(custom, CModernButton::kStateUp));
    CSharedRgn outline;
    ASSERT_TRUE(button.GetWindowRegion(outline));
    EXPECT_EQ(outline.ToQRegion(), QRegion(2, 2, 3, 3));
}

TEST(MeasureTextTest, TextIsLaidOutAtTheWidthOfItsFirstLine)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const QString strFirst = QStringLiteral("A first line");
    const QString strText = strFirst + QStringLiteral("\nab cd ef gh ij kl mn op qr st uv wx");
    const int nFirstWidth = metrics.horizontalAdvance(strFirst);
    // Width 0 asks for the width to be taken from the first line; the longer second line then
    // wraps at it, giving at least three lines in all.
    const QSize size = MeasureText(0, nullptr, strText, &font, kDefaultTextFormat);
    EXPECT_LE(size.width(), nFirstWidth + 1);
    EXPECT_GE(size.height(), 3 * metrics.lineSpacing()); // the second line wrapped

    // "\r" breaks when there is no "\n"; a break at the start measures the whole text.
    const QSize sizeCr =
        MeasureText(0, nullptr, QStringLiteral("ab\rlonger text"), &font, kDefaultTextFormat);
    // The word "longer" is not split and may exceed the width of "ab", so it sets the limit;
    // "longer text" left on one line would be wider.
    EXPECT_LE(sizeCr.width(), metrics.horizontalAdvance(QStringLiteral("longer")) + 1);
    const QSize sizeLead = MeasureText(0, nullptr, QStringLiteral("\nab cd"), &font,
                                       kDefaultTextFormat | kTextSingleLine);
    // Taking the empty first line as the width would give 0, so the lower bound shows that the
    // rest was measured.
    EXPECT_GE(sizeLead.width(), metrics.horizontalAdvance(QStringLiteral("ab cd")) - 1);
    // A given width is used as it is.
    const QSize sizeWide = MeasureText(1000, nullptr, strText, &font, kDefaultTextFormat);
    EXPECT_EQ(sizeWide.height(), 2 * metrics.lineSpacing());
}

TEST_F(ControlsTest, StaticTextDrawsItsTextAndReportsClicks)
{
    CModernStaticText text;
    text.SetTextColor(kBlue);
    text.SetBackgroundColor(kRed);
    ASSERT_TRUE(
        text.Create(QStringLiteral("Hello"), 10, 10, &m_parent, 44, kStyleChild | kStyleVisible));
    const QSize measured =
        MeasureText(0, nullptr, QStringLiteral("Hello"), nullptr, kDefaultTextFormat);
    EXPECT_EQ(text.GetPicture().GetWidth(), measured.width());
    EXPECT_EQ(text.size(), measured + QSize(2, 2)); // margins of 1
    EXPECT_EQ(text.GetPictureOffset(), QPoint(1, 1));
    // Text pixels, bluish, on the background colour.
    const QImage* pImage = text.GetPicture().GetImage();
    ASSERT_NE(pImage, nullptr);
    bool bTextPixel = false;
    // Smoothed strokes blend with the background, so a strong blue part is looked for and not the
    // exact text colour.
    for (int y = 0; y < pImage->height(); ++y)
        for (int x = 0; x < pImage->width(); ++x)
            bTextPixel = bTextPixel || qBlue(pImage->pixel(x, y)) > 128;
    EXPECT_TRUE(bTextPixel);
    EXPECT_EQ(QRgbToColorRef(pImage->pixel(0, 0)), kRed);

    // The whole rectangle claims the pointer; a release on it is a click.
    EXPECT_EQ(text.HitTest({0, 0}), 99);
    Hover(&m_parent, {12, 12});
    MousePress(&m_parent, {12, 12});
    MouseRelease(&m_parent, {12, 12});
    EXPECT_EQ(m_parent.m_arrIds, std::vector<int>{44});

    const QSize before = text.size();
    ASSERT_TRUE(text.SetText(QStringLiteral("Hello, a longer text")));
    EXPECT_GT(text.width(), before.width());
    // The message takes a char pointer in lParam and answers 1 when the text was set.
    EXPECT_EQ(text.SendMessage(kMsgSetText, 0, reinterpret_cast<std::intptr_t>("Hi")), 1);
    EXPECT_EQ(text.GetText(), QStringLiteral("Hi"));
    EXPECT_EQ(text.SetBackgroundColor(kBlue), kRed);
}

// An empty text measures 0 wide; it still gets a picture (at least 1 x 1) of the background.
TEST_F(ControlsTest, EmptyTextStillGetsAPicture)
{
    const QSize measured = MeasureText(0, nullptr, QString(), nullptr, kDefaultTextFormat);
    // The premise of the test: used as it is, width 0 would mean a picture with no pixels.
    ASSERT_EQ(measured.width(), 0);
    const QSize expected(1, std::max(1, measured.height()));

    CModernStaticText text;
    text.SetBackgroundColor(kRed);
    ASSERT_TRUE(text.Create(QString(), 10, 10, &m_parent, 45, kStyleChild | kStyleVisible));
    EXPECT_EQ(QSize(text.GetPicture().GetWidth(), text.GetPicture().GetHeight()), expected);
    const QImage* pImage = text.GetPicture().GetImage();
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(QRgbToColorRef(pImage->pixel(0, 0)), kRed);

    ASSERT_TRUE(text.SetText(QStringLiteral("Hello")));
    const int nWide = text.width();
    // Going back to no text must replace the wide picture with one 1 pixel wide, not keep the old
    // one.
    ASSERT_TRUE(text.SetText(QString()));
    EXPECT_EQ(QSize(text.GetPicture().GetWidth(), text.GetPicture().GetHeight()), expected);
    EXPECT_LT(text.width(), nWide);
    EXPECT_EQ(text.SendMessage(kMsgSetText, 0, reinterpret_cast<std::intptr_t>("")), 1);
    EXPECT_FALSE(text.GetPicture().IsEmpty());
}

namespace
{

CModernWnd* ShowTip(CModernWnd& owner, int nDelay, int nDuration)
{
    // This only stores the tip's settings; the tip comes up when the owner takes the pointer.
    owner.SetToolTip(QStringLiteral("Skin editor"), 0xC73526, 0xE2BB84, 1, 0xF79036, false, nDelay,
                     nDuration);
    return &owner;
}

} // namespace

TEST_F(ControlsTest, ToolTipAppearsAfterTheDelayAndGoesAfterTheDuration)
{
    CModernWnd owner;
    ASSERT_TRUE(owner.CreateWithPicture(10, 10, MakePicture(40, 40, kBlue), &m_parent, 1,
                                        kStyleChild | kStyleVisible, 0));
    ShowTip(owner, 300, 400);
    QElapsedTimer clock;
    // Started before the pointer arrives, so the measured time is not shorter than the tip's own
    // wait.
    clock.start();
    Hover(&m_parent, {20, 25});
    CModernToolTip* pTip = GetToolTip();
    ASSERT_NE(pTip, nullptr);
    EXPECT_EQ(GetToolTipOwner(), &owner);
    EXPECT_TRUE(pTip->IsWindow());
    EXPECT_FALSE(pTip->isVisible());
    ASSERT_TRUE(WaitFor([&] { return pTip->isVisible(); }));
    EXPECT_GE(clock.elapsed(), 250); // the delay, less what a coarse timer may fire early
    EXPECT_EQ(pTip->GetText(), QStringLiteral("Skin editor"));
    // Placed at the pointer, half a cursor lower.
    EXPECT_EQ(pTip->GetShowPos(), m_parent.mapToGlobal(QPoint(20, 25 + GetCursorHeight() / 2)));
    EXPECT_EQ(pTip->GetBorderWidth(), 1);

    ASSERT_TRUE(WaitFor([&] { return !pTip->isVisible(); }));
    // 300 + 400, less 50 for coarse timers.
    EXPECT_GE(clock.elapsed(), 650); // the delay and the duration
    EXPECT_FALSE(pTip->IsTimerRunning());
    // Still the owner's until it gives up the mouse; then the tip window is gone.
    EXPECT_EQ(GetToolTipOwner(), &owner);
    MouseMove(&m_parent, {120, 60});
    EXPECT_EQ(GetToolTipOwner(), nullptr);
    // pTip can still be used here: the tooltip object outlives its window and later serves other
    // owners.
    EXPECT_FALSE(pTip->IsWindow());
}

TEST_F(ControlsTest, ToolTipGoesAsSoonAsThePointerLeavesAndNeverShowsWithoutText)
{
    CModernWnd owner;
    ASSERT_TRUE(owner.CreateWithPicture(10, 10, MakePicture(40, 40, kBlue), &m_parent, 1,
                                        kStyleChild | kStyleVisible, 0));
    ShowTip(owner, 0, -1); // at once, and until hidden
    Hover(&m_parent, {20, 25});
    CModernToolTip* pTip = GetToolTip();
    ASSERT_NE(pTip, nullptr);
    EXPECT_TRUE(pTip->isVisible());
    QTest::qWait(300);
    EXPECT_TRUE(pTip->isVisible());
    MouseMove(&m_parent, {120, 60});
    EXPECT_FALSE(pTip->IsWindow());
    EXPECT_FALSE(pTip->isVisible());

    CModernWnd silent;
    ASSERT_TRUE(silent.CreateWithPicture(60, 10, MakePicture(30, 30, kBlue), &m_parent, 2,
                                         kStyleChild | kStyleVisible, 0));
    Hover(&m_parent, {70, 20});
    // Makes sure the pointer did reach silent; otherwise a missing tip would prove nothing.
    ASSERT_EQ(CModernWnd::GetCapture(), &silent);
    QTest::qWait(200);
    EXPECT_EQ(GetToolTipOwner(), nullptr);
    EXPECT_FALSE(pTip->isVisible());
}

TEST_F(ControlsTest, ToolTipBelongsToOneOwnerUntilItIsHidden)
{
    CModernWnd first;
    CModernWnd second;
    ASSERT_TRUE(first.CreateWithPicture(10, 10, MakePicture(20, 20, kBlue), &m_parent, 1,
                                        kStyleChild | kStyleVisible, 0));
    ASSERT_TRUE(second.CreateWithPicture(60, 10, MakePicture(20, 20, kBlue), &m_parent, 2,
                                         kStyleChild | kStyleVisible, 0));
    CModernToolTip* pTip = ShowToolTip(&first, 5, 5, QStringLiteral("First"), 0, 0xFFFFFF, 0, 1,
                                       false, 500, 3000, false);
    ASSERT_NE(pTip, nullptr);
    EXPECT_EQ(ShowToolTip(&second, 5, 5, QStringLiteral("Second"), 0, 0xFFFFFF, 0, 1, false, 500,
                          3000, false),
              nullptr);
    EXPECT_EQ(pTip->GetText(), QStringLiteral("First"));
    HideToolTip(&second); // not the owner: nothing happens
    EXPECT_EQ(GetToolTipOwner(), &first);

    // The owner's calls while it waits start the wait again (it holds the mouse meanwhile).
    CModernWnd::SetCapture(&first);
    // GetState rises while the tip waits; letting it pass 200 within the delay of 500 makes the
    // return to 0 visible.
    ASSERT_TRUE(WaitFor([&] { return pTip->GetState() >= 200; }));
    ShowToolTip(&first, 5, 5, QStringLiteral("First again"), 0, 0xFFFFFF, 0, 2, true, 500, 3000,
                false);
    EXPECT_EQ(pTip->GetState(), 0);
    EXPECT_EQ(pTip->GetText(), QStringLiteral("First again"));
    EXPECT_EQ(pTip->GetBorderWidth(), 2);
    // The true flag in the second call makes the background 0xFFFFFF the transparent colour.
    EXPECT_EQ(pTip->GetTransparentColor(), 0xFFFFFF);

    HideToolTip(&first);
    EXPECT_EQ(GetToolTipOwner(), nullptr);
    EXPECT_EQ(ShowToolTip(&second, 5, 5, QStringLiteral("Second"), 0, 0xFFFFFF, 0, 1, false, 0,
                          3000, false),
              pTip);
    EXPECT_EQ(GetToolTipOwner(), &second);
    EXPECT_EQ(pTip->GetText(), QStringLiteral("Second"));
    // An owner that goes away takes the tip down with it.
    second.DestroyWindow();
    EXPECT_EQ(GetToolTipOwner(), nullptr);
    EXPECT_FALSE(pTip->isVisible());
}
