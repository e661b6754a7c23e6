/*
 * Sends messages and simulated mouse input to windows with recording hooks attached, then compares
 * the calls that follow with an expected sequence. Hooks and the logging window append to one
 * shared Log, so the order of its entries tells whether a hook ran before or after the window's
 * own handling. The log is declared before the hooks and logging windows that keep a reference to
 * it. Hooks are attached by address and stay owned by the test, which lets the last tests destroy
 * them while still attached.
 */
#include "support/message_recorder.h"
#include "toolkit/message_hook.h"
#include "toolkit/modern_wnd.h"
#include "wnd_test_util.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace wndtest;

namespace
{

using Log = std::vector<std::string>;

// Writes "name:before" or "name:after" for every message it is offered.
class CRecordingHook : public CMessageHook
{
public:
    // The phase picks the passes: in the first test 5 gives a call on each side of the window, 0
    // one call after it, and kAfterPass none.
    CRecordingHook(Log& log, std::string strName, std::int32_t nPhase,
                   std::initializer_list<std::uint32_t> messages)
        : CMessageHook(messages, nPhase), m_log(log), m_strName(std::move(strName))
    {
    }
    std::intptr_t OnHookMessage(CMessageHook* pHook, CModernWnd* pWnd, std::uint32_t nMsg,
                                std::uintptr_t wParam, std::intptr_t lParam) override
    {
        EXPECT_EQ(pHook, this);
        m_pLastWnd = pWnd;
        m_nLastMsg = nMsg;
        m_wLast = wParam;
        m_lLast = lParam;
        m_log.push_back(m_strName + (IsBeforePass() ? ":before" : ":after"));
        // The log entry is already written here, so a callback that throws or deletes something
        // still leaves its trace.
        if (m_onCall)
            m_onCall();
        // Plain and exclusive hooks return the same 1; whether later hooks still run depends on
        // SetExclusive. A throwing callback does not get this far.
        return 1;
    }

    Log& m_log;
    std::string m_strName;
    std::function<void()> m_onCall;
    CModernWnd* m_pLastWnd = nullptr;
    std::uint32_t m_nLastMsg = 0;
    std::uintptr_t m_wLast = 0;
    std::intptr_t m_lLast = 0;
};

// Notes where the window itself handled the message.
class CLoggingWnd : public CModernWnd
{
public:
    explicit CLoggingWnd(Log& log) : m_log(log) {}
    std::intptr_t WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                             std::intptr_t lParam) override
    {
        // A window receives many other messages; logging just these two keeps the expected lists
        // short. A timer message therefore leaves no "window" entry.
        if (nMsg == kMsgCommand || nMsg == kMsgLButtonDown)
            m_log.push_back("window");
        return CModernWnd::WindowProc(nMsg, wParam, lParam);
    }
    Log& m_log;
};

} // namespace

TEST(MessageHookTest, HooksSeeMessagesBeforeOrAfterTheWindowByPhase)
{
    Log log;
    CLoggingWnd wnd(log);
    CRecordingHook early(log, "early", 5, {kMsgCommand});
    CRecordingHook usual(log, "usual", 0, {kMsgCommand});
    CRecordingHook never(log, "never", CMessageHookList::kAfterPass, {kMsgCommand});
    CRecordingHook other(log, "other", 0, {kMsgTimer});
    for (CMessageHook* pHook : std::initializer_list<CMessageHook*>{&usual, &early, &never, &other})
        wnd.AttachHook(pHook);
    wnd.AttachHook(&usual); // attached once only
    EXPECT_EQ(wnd.GetHookList().GetCount(), 4u);

    wnd.SendMessage(kMsgCommand, MakeCommandParam(7, 3), 42);
    // never is missing because of its phase, and other because it listens for kMsgTimer alone.
    // early was attached second, yet logs first, since usual takes no part in the pass before the
    // window.
    EXPECT_EQ(log, (Log{"early:before", "window", "usual:after", "early:after"}));
    EXPECT_EQ(usual.m_pLastWnd, &wnd);
    EXPECT_EQ(CommandIdOf(usual.m_wLast), 7);
    EXPECT_EQ(CommandCodeOf(usual.m_wLast), 3);
    EXPECT_EQ(usual.m_lLast, 42);
}

TEST(MessageHookTest, RealMouseInputReachesTheHooksWithItsPoint)
{
    Log log;
    CLoggingWnd wnd(log);
    ASSERT_TRUE(wnd.CreateWithPicture(50, 50, MakePicture(30, 30, kRed), nullptr, 0,
                                      kStylePopup | kStyleVisible, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wnd));
    CRecordingHook hook(log, "hook", 0, {kMsgLButtonDown, kMsgMove});
    wnd.AttachHook(&hook);
    MousePress(&wnd, {12, 7});
    EXPECT_EQ(log, (Log{"window", "hook:after"}));
    EXPECT_EQ(hook.m_nLastMsg, kMsgLButtonDown);
    EXPECT_EQ(PointOf(hook.m_lLast), QPoint(12, 7));
    EXPECT_EQ(hook.m_wLast, kMouseLButton);
    MouseRelease(&wnd, {12, 7});

    log.clear();
    wnd.move(70, 80);
    EXPECT_EQ(hook.m_nLastMsg, kMsgMove);
    // A move packs the new top-left corner into lParam the way a mouse message packs its point, so
    // PointOf reads both.
    EXPECT_EQ(PointOf(hook.m_lLast), QPoint(70, 80));
}

TEST(MessageHookTest, ExclusiveHookSwallowsTheMessageForTheHooksAfterIt)
{
    Log log;
    CLoggingWnd wnd(log);
    CRecordingHook first(log, "first", 0, {kMsgCommand});
    CRecordingHook swallower(log, "swallower", 0, {kMsgCommand});
    CRecordingHook last(log, "last", 0, {kMsgCommand});
    // With equal phases the hooks run in the order attached, so the exclusive one sits between a
    // hook that must run and one that must not.
    swallower.SetExclusive(true);
    wnd.AttachHook(&first);
    wnd.AttachHook(&swallower);
    wnd.AttachHook(&last);
    wnd.SendMessage(kMsgCommand);
    EXPECT_EQ(log, (Log{"window", "first:after", "swallower:after"}));

    // A message the exclusive hook does not want goes on to the others.
    log.clear();
    last.AddMessage(kMsgTimer);
    wnd.SendMessage(kMsgTimer, 9);
    EXPECT_EQ(log, (Log{"last:after"}));
}

TEST(MessageHookTest, ThrownTextsAreShownAndTheNextHookFollows)
{
    MessageRecorder messages;
    Log log;
    CLoggingWnd wnd(log);
    CRecordingHook throwsText(log, "text", 0, {kMsgCommand});
    throwsText.SetExclusive(true); // a hook that failed did not handle the message
    throwsText.m_onCall = [] { throw std::string("Hook failed"); };
    CRecordingHook throwsOther(log, "other", 0, {kMsgCommand});
    // An int carries no text to show, so texts() is expected to hold one entry for two throws.
    throwsOther.m_onCall = [] { throw 42; };
    CRecordingHook last(log, "last", 0, {kMsgCommand});
    wnd.AttachHook(&throwsText);
    wnd.AttachHook(&throwsOther);
    wnd.AttachHook(&last);
    wnd.SendMessage(kMsgCommand);
    EXPECT_EQ(log, (Log{"window", "text:after", "other:after", "last:after"}));
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"Hook failed"}));
}

TEST(MessageHookTest, HooksAndWindowsMayGoAwayInTheMiddleOfAPass)
{
    Log log;
    auto pWnd = std::make_unique<CLoggingWnd>(log);
    auto pSecond = std::make_unique<CRecordingHook>(
        log, "second", 0, std::initializer_list<std::uint32_t>{kMsgCommand});
    CRecordingHook first(log, "first", 0, {kMsgCommand});
    CRecordingHook third(log, "third", 0, {kMsgCommand});
    // Deletes the next hook while the pass is under way: the pass must neither call the dead hook
    // nor skip third.
    first.m_onCall = [&] { pSecond.reset(); };
    pWnd->AttachHook(&first);
    pWnd->AttachHook(pSecond.get());
    pWnd->AttachHook(&third);
    // The same hook on a second window.
    CModernWnd other;
    other.AttachHook(&third);

    pWnd->SendMessage(kMsgCommand);
    EXPECT_EQ(log, (Log{"window", "first:after", "third:after"}));

    log.clear();
    // The window is deleted from inside its own SendMessage, which has to return without touching
    // it again.
    third.m_onCall = [&] { pWnd.reset(); };
    first.m_onCall = {};
    pWnd->SendMessage(kMsgCommand);
    EXPECT_EQ(pWnd, nullptr);
    EXPECT_EQ(log, (Log{"window", "first:after", "third:after"}));
    // The destroyed window let go of the hooks; the other window still has its own.
    EXPECT_FALSE(first.IsAttached(other.GetHookList()));
    EXPECT_TRUE(third.IsAttached(other.GetHookList()));
    third.m_onCall = {};
    log.clear();
    other.SendMessage(kMsgCommand);
    EXPECT_EQ(log, (Log{"third:after"}));
}

TEST(MessageHookTest, DestroyingAHookDetachesItEverywhere)
{
    CModernWnd a;
    CModernWnd b;
    Log log;
    {
        // The hook dies at the closing brace while both windows live on; a list entry left behind
        // would make the send below call a destroyed object.
        CRecordingHook hook(log, "hook", 0, {kMsgCommand});
        a.AttachHook(&hook);
        b.AttachHook(&hook);
        EXPECT_EQ(a.GetHookList().GetCount(), 1u);
    }
    EXPECT_EQ(a.GetHookList().GetCount(), 0u);
    EXPECT_EQ(b.GetHookList().GetCount(), 0u);
    a.SendMessage(kMsgCommand);
    EXPECT_TRUE(log.empty());
}
