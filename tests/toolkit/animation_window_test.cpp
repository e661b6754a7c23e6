/*
 * Checks how an animation window moves through its frames: starting, pausing, stopping, wrapping
 * round, adding and removing frames, and the frame timer behind them. The fixture opens a 40 x 30
 * red popup without frames, and the tests add what they need. Most tests send the timer message
 * themselves, so they need not wait between frames; the two timer tests at the end use the real
 * timer, one by asking the event dispatcher for its period and one by running an event loop.
 */
#include "toolkit/animation_window.h"
#include "wnd_test_util.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <vector>

using namespace wndtest;

namespace
{

// Counts the frame timer's ticks as they pass through the window.
class CTickCounter : public CMessageHook
{
public:
    CTickCounter() : CMessageHook({kMsgTimer}) {}
    std::intptr_t OnHookMessage(CMessageHook*, CModernWnd*, std::uint32_t, std::uintptr_t,
                                std::intptr_t) override
    {
        ++m_nTicks;
        return 0;
    }
    int m_nTicks = 0;
};

class AnimationWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            m_wnd.CreateWithPicture(0, 0, MakePicture(40, 30, kRed), nullptr, 0, kStylePopup, 0));
    }
    void AddFrames(int nCount)
    {
        // Index -1 appends a frame. The colours differ for the first four frames, so a pixel tells
        // which of them is shown; frame 4 is red again.
        static constexpr ColorRef kColors[] = {kRed, kBlue, kMagenta, 0x00FF00};
        for (int i = 0; i < nCount; ++i)
            ASSERT_TRUE(m_wnd.SetFrame(-1, MakePicture(40, 30, kColors[i % 4]), CSharedRgn()));
    }
    // SendMessage handles the message before it returns, so a test can check the new frame on the
    // next line.
    void Tick() { m_wnd.SendMessage(kMsgTimer, CAnimationWindow::kFrameTimerID); }

    CAnimationWindow m_wnd;
};

TEST_F(AnimationWindowTest, StartWithoutFramesFailsAndStaysStopped)
{
    EXPECT_FALSE(m_wnd.Start());
    EXPECT_FALSE(m_wnd.IsStarted());
    EXPECT_FALSE(m_wnd.IsPaused());
    EXPECT_EQ(m_wnd.GetCurrentFrame(), -1);
}

TEST_F(AnimationWindowTest, TicksAdvanceAndWrap)
{
    AddFrames(3);
    ASSERT_TRUE(m_wnd.Start());
    EXPECT_TRUE(m_wnd.IsPlaying());
    EXPECT_EQ(m_wnd.GetCurrentFrame(), 0);
    const int expected[] = {1, 2, 0, 1};
    for (int nFrame : expected)
    {
        Tick();
        EXPECT_EQ(m_wnd.GetCurrentFrame(), nFrame);
        EXPECT_EQ(m_wnd.GetPicture().GetPixel(5, 5), (nFrame == 0   ? kRed
                                                      : nFrame == 1 ? kBlue
                                                                    : kMagenta));
    }
}

TEST_F(AnimationWindowTest, SingleFrameShowsFrameZeroOnEveryTick)
{
    AddFrames(1);
    ASSERT_TRUE(m_wnd.Start());
    Tick();
    EXPECT_EQ(m_wnd.GetCurrentFrame(), 0);
    Tick();
    EXPECT_EQ(m_wnd.GetCurrentFrame(), 0);
}

TEST_F(AnimationWindowTest, ShowFramePastTheEndShowsFrameZeroWithoutChangingState)
{
    AddFrames(3);
    m_wnd.ShowFrame(5);
    EXPECT_EQ(m_wnd.GetCurrentFrame(), 0);
    EXPECT_FALSE(m_wnd.IsStarted());
}

TEST_F(AnimationWindowTest, PauseKeepsTheFrameAndStopStartsOver)
{
    AddFrames(3);
    ASSERT_TRUE(m_wnd.Start());
    Tick(); // frame 1
    ASSERT_TRUE(m_wnd.Pause());
    EXPECT_TRUE(m_wnd.IsPaused());
    EXPECT_FALSE(m_wnd.IsPlaying());
    EXPECT_FALSE(m_wnd.IsFrameTimerRunning());
    Tick(); // no timer: ignored
    EXPECT_EQ(m_wnd.GetCurrentFrame(), 1);
    ASSERT_TRUE(m_wnd.Start());
    Tick();
    EXPECT_EQ(m_wnd.GetCurrentFrame(), 2);

    // After Pause, Start went on from frame 1 and the next tick gave 2. Stop forgets the position,
    // so the frame is -1, Pause has nothing to hold and Start begins at 0.
    ASSERT_TRUE(m_wnd.Stop());
    EXPECT_EQ(m_wnd.GetCurrentFrame(), -1);
    EXPECT_FALSE(m_wnd.Pause());
    ASSERT_TRUE(m_wnd.Start());
    EXPECT_EQ(m_wnd.GetCurrentFrame(), 0);
}

TEST_F(AnimationWindowTest, FrameWithoutRegionGetsTheWindowRectangleOnceShown)
{
    AddFrames(1);
    CSharedRgn triangle;
    // Despite its name this is a 10 x 10 square; it just has to differ from the window's
    // rectangle.
    triangle.CreateRect(0, 0, 10, 10);
    ASSERT_TRUE(m_wnd.SetFrame(-1, MakePicture(40, 30, kBlue), triangle));
    EXPECT_FALSE(m_wnd.GetFrameRegion(0).HasHandle());
    m_wnd.ShowFrame(0);
    EXPECT_EQ(m_wnd.GetFrameRegion(0).GetRgnBox(), (RgnRect{0, 0, m_wnd.width(), m_wnd.height()}));
    m_wnd.ShowFrame(1);
    EXPECT_TRUE(m_wnd.GetShape().EqualRgn(triangle));
}

TEST_F(AnimationWindowTest, BadFrameOperationsFail)
{
    AddFrames(2);
    EXPECT_FALSE(m_wnd.SetFrame(-1, CSharedBitmap(), CSharedRgn()));
    EXPECT_EQ(m_wnd.GetFrameCount(), 2);
    ASSERT_TRUE(m_wnd.Start());
    // Frame 7 does not exist, yet the failed removal still leaves the window stopped.
    EXPECT_FALSE(m_wnd.RemoveFrame(7));
    EXPECT_FALSE(m_wnd.IsStarted());
    EXPECT_TRUE(m_wnd.RemoveFrame(0));
    EXPECT_EQ(m_wnd.GetFrameCount(), 1);
    m_wnd.ClearFrames();
    EXPECT_EQ(m_wnd.GetFrameCount(), 0);
    m_wnd.ShowFrame(-1);
    EXPECT_EQ(m_wnd.GetCurrentFrame(), -1);
}

TEST_F(AnimationWindowTest, LargerFrameGrowsTheWindow)
{
    ASSERT_TRUE(m_wnd.SetFrame(-1, MakePicture(120, 90, kBlue), CSharedRgn()));
    EXPECT_GE(m_wnd.width(), 120);
    EXPECT_GE(m_wnd.height(), 90);
}

// The period the event dispatcher holds for the window's timers (the frame timer is its only one).
std::vector<int> RegisteredIntervals(QObject* pObject)
{
    std::vector<int> arrIntervals;
    for (const auto& info : QAbstractEventDispatcher::instance()->registeredTimers(pObject))
        arrIntervals.push_back(info.interval);
    return arrIntervals;
}

TEST_F(AnimationWindowTest, FrameTimerNeverRunsFasterThanTheFloor)
{
    AddFrames(2);
    // Intervals below 10 run at 10, negative ones included, and 11 stays 11, so the floor does not
    // round larger values.
    static constexpr struct
    {
        int nSet;
        int nRuns;
    } kCases[] = {{-5, 10}, {0, 10}, {1, 10}, {9, 10}, {10, 10}, {11, 11}, {100, 100}};
    for (const auto& c : kCases)
    {
        m_wnd.SetFrameInterval(c.nSet);
        ASSERT_TRUE(m_wnd.Start());
        // Comparing the whole list also checks that exactly one timer is registered.
        EXPECT_EQ(RegisteredIntervals(&m_wnd), std::vector<int>{c.nRuns}) << c.nSet;
        m_wnd.Stop();
    }
    EXPECT_TRUE(RegisteredIntervals(&m_wnd).empty());
}

TEST_F(AnimationWindowTest, ZeroIntervalPlaysAndLeavesTheEventLoopFree)
{
    AddFrames(2);
    CTickCounter counter;
    m_wnd.AttachHook(&counter);
    m_wnd.SetFrameInterval(0);
    ASSERT_TRUE(m_wnd.Start());
    bool bOtherTimerFired = false;
    QTimer::singleShot(20, [&] { bOtherTimerFired = true; });
    // A plain event loop: QTest::qWait would sleep between its rounds.
    QEventLoop loop;
    QTimer::singleShot(150, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(bOtherTimerFired);
    // The count depends on the machine, so it is recorded in the test report and only checked to
    // be above zero.
    RecordProperty("ticks", counter.m_nTicks);
    EXPECT_GT(counter.m_nTicks, 0);
    m_wnd.Stop();
    // The counter is destroyed before the fixture's window, so the window must let go of it first.
    m_wnd.DetachHook(&counter);
}

} // namespace
