/*
 * Checks a clock face widget that draws the time as eight symbol pictures: its layout, what a
 * timer tick redraws and caches, its outline, its date tip and its mouse handling. Time is faked
 * through ScopedNow and ticks are sent by hand as timer messages, so a test sets the time, ticks,
 * then looks at pixels, regions, handles or counters. The symbols differ in colour, and mostly in
 * size, so one sampled pixel tells which symbol was drawn where. One fixture uses a face on its
 * own, the other puts it in a parent that records what the face hands on. The timer arithmetic is
 * tested apart, partly against the real clock.
 */
#include "core/calendar.h"
#include "support/temp_dir.h"
#include "toolkit/clock_face.h"
#include "wnd_test_util.h"

#include <QBackingStore>
#include <QDateTime>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <vector>

using namespace wndtest;

namespace
{

// Seconds of a local time of day on 2026-03-05 (TZ is UTC in the tests).
long long At(int h, int m, int s, int nDay = 5)
{
    // The constructor takes day, hour, year, month, minute, second, in that order. All are plain
    // numbers, so a swap would compile: At(9, 5, 7) must become (5, 9, 2026, 3, 5, 7).
    return CLocalTime(nDay, h, 2026, 3, m, s).GetSeconds();
}

// Digit i is 10 + i pixels wide and 20 high, the colon 6 x 30; each has its own colour.
ColorRef SymbolColor(int i)
{
    // Symbol 0 gives (0, 255, 100) and symbol 10, the colon, (200, 55, 100). Red and green stay
    // within 0 to 255 up to index 12.
    return MakeColorRef(20 * i, 255 - 20 * i, 100);
}
int SymbolW(int i)
{
    return i == CModernClock::kColon ? 6 : 10 + i;
}
int SymbolH(int i)
{
    return i == CModernClock::kColon ? 30 : 20;
}

// Holds a face without a parent window. CreateFace is called by each test itself, because one of
// them needs the face without pictures.
class ClockFaceTest : public ::testing::Test
{
protected:
    // A failing ASSERT here leaves only this helper, not the test that called it. With bSymbols
    // false the face is left to make its own symbols.
    void CreateFace(bool bSymbols)
    {
        ASSERT_TRUE(m_face.CreateFromFile(0, 0, std::string(), nullptr, 1, kStylePopup, 0));
        if (bSymbols)
            for (int i = 0; i < CModernClock::kSymbolCount; ++i)
                m_face.SetSymbolPicture(i, MakePicture(SymbolW(i), SymbolH(i), SymbolColor(i)));
    }
    // Delivers the timer message directly, so no test has to wait a real second, and a tick can
    // also reach a clock whose timer is not running.
    void Tick() { m_face.SendMessage(kMsgTimer, CModernClock::kClockTimerID); }
    // As a window does after handing over new symbols within the same second.
    void Redraw()
    {
        m_face.RenderPicture(std::string());
        m_face.BuildShape(true);
        m_face.ApplyRegion();
    }

    // Declared before the face, so the fixed time is in place before the face is constructed and
    // lasts until after it is destroyed.
    ScopedNow m_now{At(9, 5, 7)};
    CClockFace m_face;
};

// For 09:05:07 the widths are 10 + 19 + 6 + 10 + 15 + 6 + 10 + 17 = 93, and the height is that of
// the colon, 30.
TEST_F(ClockFaceTest, ShowsEightSymbolsCentredOnTheTallest)
{
    EXPECT_EQ(CModernClock::SymbolsOf(9, 5, 7), (std::array<int, 8>{0, 9, 10, 0, 5, 10, 0, 7}));
    CreateFace(true);
    m_face.StartClock();
    Redraw();
    EXPECT_EQ(m_face.GetShownTime(), QTime(9, 5, 7));

    const CSharedBitmap& picture = m_face.GetPicture();
    ASSERT_EQ(picture.GetHeight(), 30);
    int x = 0;
    int nWidth = 0;
    for (int nSymbol : CModernClock::SymbolsOf(9, 5, 7))
        nWidth += SymbolW(nSymbol);
    EXPECT_EQ(picture.GetWidth(), nWidth);
    CSharedRgn shape = m_face.GetShape();
    for (int nSymbol : CModernClock::SymbolsOf(9, 5, 7))
    {
        // A digit starts at (30 - 20) / 2 = 5, so row 6 is sampled and row 2 lies above it. The
        // colon starts at 0 and fills the full height, so it has no row above to test. Two pixels
        // in from the left is inside even the 6 pixel colon.
        const int y = (30 - SymbolH(nSymbol)) / 2;
        EXPECT_EQ(picture.GetPixel(x + 2, y + 1), SymbolColor(nSymbol)) << "symbol at " << x;
        EXPECT_TRUE(shape.PtInRegion(x + 2, y + 1));
        if (nSymbol != CModernClock::kColon)
        {
            // Above a short digit lies outside the outline.
            EXPECT_FALSE(shape.PtInRegion(x + 2, 2));
        }
        x += SymbolW(nSymbol);
    }
}

TEST_F(ClockFaceTest, OnlyASecondChangeReusesTheCachedHead)
{
    CreateFace(true);
    m_face.StartClock();
    Redraw();
    // Handles are compared rather than pixels: an unchanged handle shows that the cached object
    // was kept, while equal pixels could also come from drawing it again.
    const BitmapHandle hHead = m_face.GetCachedHeadPicture().GetHandle();
    const RgnHandle hHeadRgn = m_face.GetCachedHeadRegion().GetHandle();
    const int nHeadWidth = m_face.GetCachedHeadWidth();
    // Without these checks, two empty caches would compare as equal handles and the test would
    // pass without any cache.
    ASSERT_NE(hHead, nullptr);
    ASSERT_NE(hHeadRgn, nullptr);

    m_now.Set(At(9, 5, 8));
    Tick();
    EXPECT_EQ(m_face.GetShownTime(), QTime(9, 5, 8));
    EXPECT_EQ(m_face.GetCachedHeadPicture().GetHandle(), hHead);
    EXPECT_EQ(m_face.GetCachedHeadRegion().GetHandle(), hHeadRgn);
    // The last digit now shows 8.
    const int x8 = nHeadWidth + SymbolW(0) + 2;
    // The cached head runs up to and including the second colon, 10 + 19 + 6 + 10 + 15 + 6 = 66
    // pixels. The tens digit 0 adds 10, so x8 is 78, two pixels into the last digit. Row 10 is
    // inside the digits, which cover rows 5 to 24.
    EXPECT_EQ(m_face.GetPicture().GetPixel(x8, 10), SymbolColor(8));

    // The minute belongs to the head, so the cached picture has to be replaced here.
    m_now.Set(At(9, 6, 0));
    Tick();
    EXPECT_NE(m_face.GetCachedHeadPicture().GetHandle(), hHead);
    EXPECT_EQ(m_face.GetShownTime(), QTime(9, 6, 0));
}

TEST_F(ClockFaceTest, SameSecondDoesNotRedraw)
{
    CreateFace(true);
    m_face.StartClock();
    const BitmapHandle hPicture = m_face.GetPicture().GetHandle();
    Tick();
    EXPECT_EQ(m_face.GetPicture().GetHandle(), hPicture);
}

// A tick hands the window a new outline only when the symbols' union changed, and repaints
// only the second digits when nothing else did.
TEST_F(ClockFaceTest, OutlineIsSetAgainOnlyWhenItChanges)
{
    // SameSize makes each digit 12 wide, so changing digits leaves the union alone. OwnWidths uses
    // 10 + i, so going from 7 to 8 widens the face by one pixel. EightShaped keeps the 12 pixel
    // pictures but gives the 8 a narrower region.
    enum class Digits
    {
        SameSize,
        OwnWidths,
        EightShaped,
    };
    struct Case
    {
        const char* name;
        Digits digits;
        long long next;
        bool bNewOutline;
        bool bOnlySeconds;
    };
    // Each case starts from 09:05:07. The second one goes to 09:06:07, where the seconds stay and
    // only a head digit changes: the outline is kept, yet repainting the second digits would not
    // be enough.
    const Case cases[] = {
        {"same-size digits, next second", Digits::SameSize, At(9, 5, 8), false, true},
        {"same-size digits, next minute", Digits::SameSize, At(9, 6, 7), false, false},
        {"digits of their own widths", Digits::OwnWidths, At(9, 5, 8), true, false},
        {"an 8 with its own outline", Digits::EightShaped, At(9, 5, 8), true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The face is created one second before the start time, so that StartClock at 09:05:07
        // meets a new second and draws with the symbols handed over in between. No explicit redraw
        // is needed then.
        m_now.Set(At(9, 5, 6));
        CClockFace face;
        ASSERT_TRUE(face.CreateFromFile(0, 0, std::string(), nullptr, 1, kStylePopup, 0));
        for (int i = 0; i < CModernClock::kSymbolCount; ++i)
        {
            // The || binds tighter than the ?:, so the colon keeps its 6 pixels in all cases and
            // only digits become 12 wide.
            const int w =
                c.digits == Digits::OwnWidths || i == CModernClock::kColon ? SymbolW(i) : 12;
            face.SetSymbolPicture(i, MakePicture(w, SymbolH(i), SymbolColor(i)));
        }
        if (c.digits == Digits::EightShaped)
        {
            CSharedRgn eight;
            // Covers columns 2 to 9 of the 12, so the layout stays as it is and only the outline
            // differs from that of the 7.
            eight.CreateRect(2, 0, 10, 20);
            face.SetSymbolRegion(8, eight);
        }
        m_now.Set(At(9, 5, 7));
        face.StartClock();
        // Read after the start, so that only outlines applied by the tick below are counted.
        const int nApplied = face.GetShapesApplied();
        CSharedRgn before;
        ASSERT_TRUE(face.GetWindowRegion(before));

        m_now.Set(c.next);
        face.SendMessage(kMsgTimer, CModernClock::kClockTimerID);
        const CLocalTime next(c.next);
        EXPECT_EQ(face.GetShownTime(), QTime(next.GetHour(), next.GetMinute(), next.GetSecond()));
        EXPECT_EQ(face.GetShapesApplied(), nApplied + (c.bNewOutline ? 1 : 0));
        CSharedRgn after;
        ASSERT_TRUE(face.GetWindowRegion(after));
        // Whether set again or kept, the window shows exactly the symbols' outline.
        CSharedRgn expected;
        // Works on a copy, because the shape is in picture coordinates and has to be shifted by
        // the picture's offset to match the window region, without touching the face's own shape.
        ASSERT_TRUE(expected.CopyRgn(face.GetShape()));
        expected.OffsetRgn(face.GetPictureOffset().x(), face.GetPictureOffset().y());
        EXPECT_TRUE(after.EqualRgn(expected));
        // Compares the regions themselves as well as the counter, so an outline that is set again
        // without having changed would also fail.
        EXPECT_EQ(!after.EqualRgn(before), c.bNewOutline);

        // The part right of the cached head, moved from picture to window coordinates.
        const QRect rcSeconds = QRect(face.GetCachedHeadWidth(), 0,
                                      face.GetPicture().GetWidth() - face.GetCachedHeadWidth(),
                                      face.GetPicture().GetHeight())
                                    .translated(face.GetPictureOffset());
        EXPECT_EQ(face.GetLastRepaintRect() == rcSeconds, c.bOnlySeconds);
        if (!c.bOnlySeconds)
        {
            EXPECT_TRUE(face.GetLastRepaintRect().contains(face.rect()));
        }
        face.DestroyWindow();
    }
}

TEST_F(ClockFaceTest, MissingSymbolsAreGreenOnWhiteWithARectangularOutline)
{
    CreateFace(false);
    m_face.StartClock();
    for (int i = 0; i < CModernClock::kSymbolCount; ++i)
    {
        const CSharedBitmap symbol = m_face.GetSymbolPicture(i);
        ASSERT_FALSE(symbol.IsEmpty()) << i;
        const QImage* pImage = symbol.GetImage();
        bool bGreen = false;
        bool bWhite = false;
        for (int y = 0; y < pImage->height(); ++y)
            for (int x = 0; x < pImage->width(); ++x)
            {
                // Converted to Qt's channel layout, since qRed, qGreen and qBlue read a QRgb.
                const QRgb rgb = ColorRefToQRgb(symbol.GetPixel(x, y));
                // Green ink, blended with white at the edges: full green, less red and blue.
                bGreen = bGreen || (qGreen(rgb) == 255 && qRed(rgb) < 200 && qBlue(rgb) < 200);
                // The mask drops the alpha byte, so only the colour has to be white.
                bWhite = bWhite || (rgb & 0xFFFFFF) == 0xFFFFFF;
            }
        EXPECT_TRUE(bWhite) << i;
        EXPECT_TRUE(bGreen) << i;
        EXPECT_EQ(m_face.GetSymbolRegion(i).GetRgnBox(),
                  (RgnRect{0, 0, symbol.GetWidth(), symbol.GetHeight()}));
    }
}

TEST_F(ClockFaceTest, DateTipFollowsMidnight)
{
    CreateFace(true);
    m_face.StartClock();
    EXPECT_EQ(m_face.GetToolTipText().toStdString(), FormatDate(CLocalTime(At(9, 5, 7))));
    EXPECT_EQ(m_face.GetToolTipLook().nDuration, 4000);
    // Ticks on the last second of March 5 and then on the first of March 6, so the date changes
    // between two consecutive ticks of a running clock.
    m_now.Set(At(23, 59, 59));
    Tick();
    m_now.Set(At(0, 0, 0, 6));
    Tick();
    EXPECT_EQ(m_face.GetToolTipText().toStdString(), "Fri,Mar 06,2026");
}

TEST_F(ClockFaceTest, TimerRunsWhileRunningOnly)
{
    CreateFace(true);
    // SetRunning returns the previous state: false on this first call, true when the clock is
    // stopped below.
    EXPECT_FALSE(m_face.SetRunning(true));
    EXPECT_FALSE(m_face.IsClockTimerRunning()); // starts once pending messages are handled
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_face.IsClockTimerRunning());
    EXPECT_TRUE(m_face.SetRunning(false));
    EXPECT_FALSE(m_face.IsClockTimerRunning());

    // A stopped clock ignores ticks.
    m_now.Set(At(10, 0, 0));
    Tick();
    // The tick was sent by hand, so this shows that the stopped face itself ignores it, not merely
    // that no timer fires.
    EXPECT_NE(m_face.GetShownTime(), QTime(10, 0, 0));
}

// The window a clock face sits in: it records what the face hands on.
class CFaceParent : public CModernWnd, public IClockFaceOwner
{
public:
    struct Message
    {
        std::uint32_t nMsg;
        std::uintptr_t wParam;
        QPoint pt;
    };
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override
    {
        // Recorded before the base class handles the message. The tests read pt for mouse messages
        // only; for a command they look at wParam.
        if (nMsg == kMsgLButtonDown || nMsg == kMsgLButtonDblClk || nMsg == kMsgCommand)
            m_arrMessages.push_back({nMsg, wParam, PointOf(lParam)});
        return CModernWnd::WindowProc(nMsg, wParam, lParam);
    }
    void OnClockFaceMouseMove(CClockFace*) override { ++m_nMoves; }
    void OnClockFaceContextMenu(CClockFace*, QPoint pt) override { m_arrMenus.push_back(pt); }

    std::vector<Message> m_arrMessages;
    std::vector<QPoint> m_arrMenus;
    int m_nMoves = 0;
};

// The parent is declared before the face, so the face is destroyed first. In the other order the
// Qt parent would delete a child that is a member of the fixture and not on the heap.
class ClockFaceInWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so the tests may rely on
        // both windows existing.
        ASSERT_TRUE(m_parent.CreateWithPicture(100, 100, MakePicture(200, 100, kBlue), nullptr, 0,
                                               kStylePopup, 0));
        ASSERT_TRUE(m_face.CreateFromFile(0, 0, std::string(), &m_parent, 1, kStyleChild, 0));
        for (int i = 0; i < CModernClock::kSymbolCount; ++i)
            m_face.SetSymbolPicture(i, MakePicture(SymbolW(i), SymbolH(i), SymbolColor(i)));
        // Away from the origin, face and window coordinates differ, so a forgotten conversion
        // shows up in the mouse tests.
        m_face.MoveTo(30, 20, false);
        m_face.SetOwningRemindWindow(&m_parent);
        m_parent.ShowWindowTree(kShowNA);
    }
    ScopedNow m_now{At(9, 5, 7)};
    CFaceParent m_parent;
    CClockFace m_face;
};

TEST_F(ClockFaceInWindowTest, OutsideEditModeMouseInputGoesToTheWindow)
{
    const QPoint pt(4, 6);
    m_face.SendMessage(kMsgLButtonDown, kMouseLButton, MakePointParam(pt));
    m_face.SendMessage(kMsgLButtonDblClk, kMouseLButton, MakePointParam(pt));
    ASSERT_EQ(m_parent.m_arrMessages.size(), 2u);
    EXPECT_EQ(m_parent.m_arrMessages[0].nMsg, kMsgLButtonDown);
    // Button messages arrive in the parent's coordinates, whereas the context menu point below
    // stays in the face's own.
    EXPECT_EQ(m_parent.m_arrMessages[0].pt, m_face.mapToParent(pt));
    EXPECT_EQ(m_parent.m_arrMessages[1].nMsg, kMsgLButtonDblClk);

    m_face.SendMessage(kMsgMouseMove, 0, MakePointParam(pt));
    EXPECT_EQ(m_parent.m_nMoves, 1);
    m_face.SendMessage(kMsgRButtonDown, kMouseRButton, MakePointParam(pt));
    ASSERT_EQ(m_parent.m_arrMenus.size(), 1u);
    EXPECT_EQ(m_parent.m_arrMenus[0], pt);
}

TEST_F(ClockFaceInWindowTest, InEditModeTheFaceIsDraggedAndSelectedByItself)
{
    m_face.SetEditMode(true);
    m_face.SetDraggable(true);
    const QPoint ptStart = m_face.pos();
    m_face.SendMessage(kMsgLButtonDown, kMouseLButton, MakePointParam(QPoint(4, 6)));
    EXPECT_TRUE(m_parent.m_arrMessages.empty());
    m_face.SendMessage(kMsgMouseMove, kMouseLButton, MakePointParam(QPoint(14, 9)));
    // The face moves by the distance from the press point: (14, 9) - (4, 6) = (10, 3).
    EXPECT_EQ(m_face.pos(), ptStart + QPoint(10, 3));
    m_face.SendMessage(kMsgLButtonUp, 0, MakePointParam(QPoint(14, 9)));
    // The command comes with the release, not with the press, and carries the id 1 that the face
    // was created with.
    ASSERT_EQ(m_parent.m_arrMessages.size(), 1u);
    EXPECT_EQ(m_parent.m_arrMessages[0].nMsg, kMsgCommand);
    EXPECT_EQ(CommandIdOf(m_parent.m_arrMessages[0].wParam), 1);
    EXPECT_EQ(CommandCodeOf(m_parent.m_arrMessages[0].wParam), 0);

    // Once selected (a border), a click no longer reports.
    m_face.SetBorderWidth(2, true);
    m_face.SendMessage(kMsgLButtonDown, kMouseLButton, MakePointParam(QPoint(4, 6)));
    m_face.SendMessage(kMsgLButtonUp, 0, MakePointParam(QPoint(4, 6)));
    // Still the one command from the first release; the second click added none.
    EXPECT_EQ(m_parent.m_arrMessages.size(), 1u);
    m_face.SendMessage(kMsgRButtonDown, kMouseRButton, MakePointParam(QPoint(4, 6)));
    EXPECT_TRUE(m_parent.m_arrMenus.empty());
}

TEST_F(ClockFaceInWindowTest, ADragHoldsTheDisplay)
{
    m_face.StartClock();
    m_face.SetDraggable(true);
    m_face.SetEditMode(true);
    m_face.SendMessage(kMsgLButtonDown, kMouseLButton, MakePointParam(QPoint(4, 6)));
    m_now.Set(At(9, 5, 9));
    m_face.SendMessage(kMsgTimer, CModernClock::kClockTimerID);
    // The time is already 09:05:09, but while the button is down a tick leaves the old time
    // standing. The tick after the release goes straight to 9, skipping 8.
    EXPECT_EQ(m_face.GetShownTime(), QTime(9, 5, 7));
    m_face.SendMessage(kMsgLButtonUp, 0, MakePointParam(QPoint(4, 6)));
    m_face.SendMessage(kMsgTimer, CModernClock::kClockTimerID);
    EXPECT_EQ(m_face.GetShownTime(), QTime(9, 5, 9));
}

// Uses the real clock. The delay aims at 4 ms past a second: 250 ms into one it is 754, and
// exactly on a second it is 1004, the upper limit.
TEST(ClockFaceTimer, DelayEndsJustAfterTheNextWholeSecond)
{
    for (int i = 0; i < 3; ++i)
    {
        const qint64 nBefore = QDateTime::currentMSecsSinceEpoch();
        const int nDelay = CModernClock::DelayToNextSecond();
        const qint64 nAfter = QDateTime::currentMSecsSinceEpoch();
        ASSERT_GT(nDelay, 0);
        ASSERT_LE(nDelay, 1004);
        // The moment it ends lies a few milliseconds into a second, for some moment between
        // the two readings.
        const qint64 nFirst = nBefore + nDelay;
        const qint64 nLast = nAfter + nDelay;
        bool bHit = false;
        // The function reads the clock at an unknown moment between the two readings, so it is
        // enough that one candidate end time fits.
        for (qint64 t = nFirst; t <= nLast && !bHit; ++t)
            bHit = t % 1000 == 4;
        EXPECT_TRUE(bHit) << nBefore << " + " << nDelay;
        // Moves the next round to another position within the second.
        QTest::qWait(137);
    }
}

// A once-a-second timer is armed again only to come back in step with the wall clock.
TEST(ClockFaceTimer, IsArmedAgainOnlyOutOfStep)
{
    struct Case
    {
        const char* name;
        int nInterval;
        int nIntoSecond;
        bool bArm;
        int nNext;
    };
    // When armed, a timer out of step gets 1004 minus the milliseconds into the second: 25 gives
    // 979, 999 gives 5. Up to 24 still counts as in step. A start delay such as 737 has to be
    // replaced even when it fires on time, because the interval must become 1000.
    const Case cases[] = {
        {"in step", 1000, 4, false, 1000},
        {"late but in step", 1000, 24, false, 1000},
        {"drifted", 1000, 25, true, 979},
        {"a hair early", 1000, 999, true, 5},
        {"after a clock change", 1000, 500, true, 504},
        {"first firing of the start delay", 737, 4, true, 1000},
        {"start delay fired out of step", 737, 300, true, 704},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The interval is passed in and changed in place, so each case works on its own copy.
        int nInterval = c.nInterval;
        EXPECT_EQ(CModernClock::NextSecondInterval(nInterval, c.nIntoSecond), c.bArm);
        EXPECT_EQ(nInterval, c.nNext);
    }
}

// A new second, and a new minute of the same outline, go straight into the window's pixels,
// which are then what a full repaint gives; with another widget over the digits the face
// repaints as usual.
TEST_F(ClockFaceInWindowTest, ANewSecondIsWrittenStraightIntoTheWindow)
{
    // With digits of one width the outline and the place of the seconds stay the same at each
    // step, which writing straight into the window depends on. The colon keeps its picture from
    // SetUp.
    for (int i = 0; i < 10; ++i)
        m_face.SetSymbolPicture(i, MakePicture(12, SymbolH(i), SymbolColor(i)));
    m_face.StartClock();
    // The window has to be exposed and painted once before its backing store holds pixels worth
    // comparing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_parent.windowHandle()));
    QCoreApplication::processEvents();
    QBackingStore* pStore = m_parent.backingStore();
    ASSERT_NE(pStore, nullptr);
    // Reads what is really in the window's buffer. The cast relies on a raster backing store,
    // whose paint device is a QImage; copy() detaches the result, so later painting cannot alter
    // it.
    const auto shown = [&]
    {
        const auto* pDevice = static_cast<QImage*>(pStore->paintDevice());
        return pDevice->copy(m_parent.rect()).convertToFormat(QImage::Format_RGB32);
    };
    // grab() renders the window and its children afresh, which gives the reference for a full
    // repaint. Both images are brought to one format so that only pixels decide.
    const auto expected = [&]
    { return m_parent.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // The first second after new symbols draws the whole face.
    m_now.Set(At(9, 5, 8));
    m_face.SendMessage(kMsgTimer, CModernClock::kClockTimerID);
    EXPECT_FALSE(m_face.WasLastRepaintDirect());
    ASSERT_EQ(shown(), expected());

    // A child added to a visible window stays hidden until show(), so the earlier steps run
    // uncovered. Filling the background is needed because a plain QWidget paints nothing by
    // itself.
    QWidget cover(&m_parent);
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(Qt::red));
    // Computed once for all steps: the head stays 4 * 12 + 2 * 6 = 60 wide and the seconds 24.
    const QRect rcSeconds(m_face.GetPictureOffset().x() + m_face.GetCachedHeadWidth(),
                          m_face.GetPictureOffset().y(),
                          m_face.GetPicture().GetWidth() - m_face.GetCachedHeadWidth(),
                          m_face.GetPicture().GetHeight());
    struct Step
    {
        const char* name;
        long long now;
        bool bCovered;
        bool bDirect;
    };
    const Step steps[] = {
        {"next second", At(9, 5, 9), false, true},
        {"ten seconds on", At(9, 5, 19), false, true},
        {"next minute", At(9, 6, 0), false, true},
        {"digits covered", At(9, 6, 1), true, false},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        if (step.bCovered)
        {
            const QRect rcFace = m_face.geometry();
            // On a face as large as its 84 x 30 picture this covers columns 3 to 8 of the last
            // digit and rows 11 to 16. The pixel sampled below, column 2 and row 6 of that digit,
            // stays visible.
            cover.setGeometry(rcFace.right() - 8, rcFace.center().y() - 3, 6, 6);
            cover.show();
            // Lets the cover be painted before the picture is taken, so that the difference found
            // later comes from the tick.
            QCoreApplication::processEvents();
        }
        const QImage before = shown();
        m_now.Set(step.now);
        m_face.SendMessage(kMsgTimer, CModernClock::kClockTimerID);
        EXPECT_EQ(m_face.WasLastRepaintDirect(), step.bDirect);
        // A new minute's head is new pixels too.
        const bool bNewMinute = CLocalTime(step.now).GetSecond() == 0;
        if (step.bDirect || step.bCovered)
        {
            EXPECT_EQ(m_face.GetLastRepaintRect(), bNewMinute ? m_face.rect() : rcSeconds);
        }
        // No events are processed since the tick, so the new pixels must already be there when
        // SendMessage returns, on either path.
        const QImage after = shown();
        // Guards against a tick that draws nothing, which the comparison of the images alone might
        // not reveal.
        EXPECT_NE(after, before);
        EXPECT_EQ(after, expected());
        // And the picture shows every symbol of the new time, the head's as well.
        const CLocalTime time(step.now);
        const QPoint ptFace = m_face.geometry().topLeft() + m_face.GetPictureOffset();
        int x = 0;
        for (int nSymbol :
             CModernClock::SymbolsOf(time.GetHour(), time.GetMinute(), time.GetSecond()))
        {
            const int y = (30 - SymbolH(nSymbol)) / 2;
            EXPECT_EQ(after.pixel(ptFace + QPoint(x + 2, y + 1)) & 0xFFFFFFu,
                      ColorRefToQRgb(SymbolColor(nSymbol)) & 0xFFFFFFu)
                << "symbol " << nSymbol << " at " << x;
            // Advances by the widths set at the top of this test, not by SymbolW, which still
            // describes the digits from SetUp.
            x += nSymbol == CModernClock::kColon ? SymbolW(nSymbol) : 12;
        }
    }
}

} // namespace
