/*
 * Runs the alarm's animated window against a fake owner, a made-up skin and a fixed clock, without
 * waiting for real time. Frames, mouse moves and commands are sent straight to the window as
 * messages, and a callback stands in for the popup menu. The usual path is to store a reminder if
 * one is needed, start the alarm, pause it with a mouse move and then act, because hiding is
 * refused while the animation plays. Outcomes are read from the window's state, from the owner's
 * record of ends, snoozes, skips and editors, and from the global task manager, which is reset
 * around each test.
 */
#include "core/config_file.h"
#include "core/task_manager.h"
#include "remind_test_util.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace remindtest;

namespace
{

// 2026-03-06 12:00:00 (TZ is UTC in the tests).
const long long kNow = CLocalTime(6, 12, 2026, 3, 0, 0).GetSeconds();

// Holds the surroundings of one alarm. Member order matters: the owner is built from the window,
// so it is declared after it, and the window goes before the skin it was loaded from.
class RemindWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Written before the reset, so that an empty configuration file is in the program folder
        // by the time the settings are used.
        WriteFileBytes(m_folder.path() + "config.cfg", "");
        ResetConfigForTesting();
        ResetTaskManagerForTesting();
        m_pSkin = MakeRemindSkin(m_pictures.path());
        m_wnd.SetOwner(&m_owner);
        // Takes the place of a popup that would block until somebody clicks.
        m_wnd.SetMenuRunner([this](QMenu& menu, QPoint pt) { return RunMenu(menu, pt); });
    }
    void TearDown() override
    {
        // Destroyed here, while the owner still exists; by the time the window's own destructor
        // runs, the owner is already gone.
        m_wnd.DestroyWindow();
        // Removes widgets queued for deletion now, so that none lives on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetTaskManagerForTesting();
        ResetConfigForTesting();
    }

    // Loads the skin and starts the alarm as the clock window does.
    void StartAlarm(int nID = 0, const QString& strMessage = QStringLiteral("Tea time"))
    {
        // ID, text and the message switch are set before the skin is loaded and the animation
        // starts. An empty text also turns the message window off.
        m_wnd.SetTaskID(nID);
        m_wnd.SetMessageText(strMessage);
        m_wnd.SetShowMessage(!strMessage.isEmpty());
        // A failed ASSERT leaves this helper alone, not the test that called it; the test goes on
        // with its next line.
        ASSERT_TRUE(m_wnd.LoadSkin(m_pSkin.get()));
        ASSERT_TRUE(m_wnd.Start());
    }
    // Delivers one frame message directly, so a call is exactly one step of the animation.
    void Tick() { m_wnd.SendMessage(kMsgTimer, CAnimationWindow::kFrameTimerID); }
    // A move with no button held, which the window takes as the user pointing at it.
    void MouseOver() { m_wnd.SendMessage(kMsgMouseMove, 0, MakePointParam(QPoint(3, 3))); }

    int RunMenu(QMenu& menu, QPoint pt)
    {
        // Records what the window looked like from inside the open menu; the tests check these
        // values after the menu has closed.
        m_bMenuWasOpen = m_wnd.IsMenuOpen();
        m_ptMenu = pt;
        ++m_nMenus;
        // Hide is refused while the menu is open.
        m_wnd.Hide();
        for (QAction* pAction : menu.actions())
            if (pAction->data().toInt() == m_nChoice)
                return m_nChoice;
        // Looks one level down as well, where the snooze times are. A choice that isn't offered
        // gives 0, as if the menu had been dismissed.
        for (QAction* pAction : menu.actions())
            if (pAction->menu() != nullptr)
                for (QAction* pSub : pAction->menu()->actions())
                    if (pSub->data().toInt() == m_nChoice)
                        return m_nChoice;
        return 0;
    }

    // Works on its own copy of the task. The add call writes the new ID into that copy, and the ID
    // is what the caller needs.
    int StoreReminder(CTask task, int nKind)
    {
        CTaskManager& manager = GetTaskManager();
        bool bStored =
            nKind == kKindPeriod ? manager.AddPeriodTask(task) : manager.AddOneTimeTask(task);
        EXPECT_TRUE(bStored);
        return task.m_nID;
    }
    // Yearly on March 8 at 09:00, announced three days ahead: today is in its window.
    int StoreBirthday(bool bActive = true)
    {
        // Three days before March 8 is March 5, and the fixed clock says March 6, so the advance
        // notice has begun but the event hasn't come.
        CTask task;
        task.m_strMessage = "Birthday";
        task.m_timeStart = CLocalTime(8, 9, 2020, 3, 0, 0);
        task.m_period.nYears = 1;
        task.m_period.nDaysBefore = 3;
        task.m_bActive = bActive;
        return StoreReminder(task, kKindPeriod);
    }

    // Flattens the menu for comparison: a separator shows as an empty text, and a submenu entry
    // follows its parent with one space in front.
    static std::vector<std::string> Texts(const std::vector<CClockAnimationWindow::MenuItem>& items)
    {
        std::vector<std::string> texts;
        for (const auto& item : items)
        {
            texts.push_back(item.strText.toStdString());
            for (const auto& sub : item.arrSubItems)
                texts.push_back(" " + sub.strText.toStdString());
        }
        return texts;
    }

    ScopedProgramFolder m_folder;
    TempDir m_pictures;
    // Freezes the current time, on which the reminder's advance window depends.
    ScopedNow m_now{kNow};
    MessageRecorder m_messages;
    std::unique_ptr<CSkin> m_pSkin;
    CClockAnimationWindow m_wnd;
    CFakeOwner m_owner{m_wnd};
    // The command the fake menu picks; 0 picks nothing.
    int m_nChoice = 0;
    int m_nMenus = 0;
    bool m_bMenuWasOpen = false;
    QPoint m_ptMenu;
};

TEST_F(RemindWindowTest, LoadSkinDressesTheWindowFromTheSkin)
{
    StartAlarm();
    // These values come from the skin built in SetUp, not from defaults of the window.
    EXPECT_EQ(m_wnd.GetFrameCount(), 2);
    EXPECT_EQ(m_wnd.GetFrameInterval(), 50);
    EXPECT_EQ(m_wnd.GetSpeed(), 3);
    EXPECT_TRUE(m_wnd.isVisible());
    CClockFace& face = m_wnd.GetClockFace();
    EXPECT_TRUE(face.IsWindow());
    // Later the drag in edit mode starts from this position.
    EXPECT_EQ(face.pos(), QPoint(6, 5));
    EXPECT_EQ(face.GetSymbolPicture(CModernClock::kColon).GetWidth(), 4);
    EXPECT_TRUE(face.IsClockTimerRunning());
    ASSERT_NE(m_wnd.GetMessageDlg(), nullptr);
    EXPECT_EQ(m_wnd.GetMessageDlg()->GetMessageText(), QStringLiteral("Tea time"));
    // Horizontal: the window starts at the top left, the message directly below it.
    EXPECT_EQ(m_wnd.pos(), QPoint(0, 0));
    // The message window touches the lower edge: its y is the height of the window above.
    EXPECT_EQ(m_wnd.GetMessageDlg()->pos(), QPoint(0, m_wnd.height()));
    EXPECT_TRUE(m_wnd.IsPlaying());
}

TEST_F(RemindWindowTest, VerticalStartIsTopRightWithTheMessageBesideIt)
{
    m_pSkin->SetDirection(kSkinDirectionVertical);
    StartAlarm();
    const int W = CClockAnimationWindow::GetFullScreenSize().width();
    CMessageDlg* pDlg = m_wnd.GetMessageDlg();
    ASSERT_NE(pDlg, nullptr);
    // The message takes the corner and the animation stands to its left. On a screen 800 wide with
    // a message of 200 and a window of 100, they start at x 600 and x 500.
    EXPECT_EQ(pDlg->pos(), QPoint(W - pDlg->width(), 0));
    EXPECT_EQ(m_wnd.pos(), QPoint(pDlg->x() - m_wnd.width(), 0));
}

TEST_F(RemindWindowTest, NoMessageMeansNoMessageWindow)
{
    StartAlarm(0, QString());
    EXPECT_EQ(m_wnd.GetMessageDlg(), nullptr);
    m_pSkin->SetDirection(kSkinDirectionVertical);
    // The first alarm has to go before the same window can be started again with the other
    // direction.
    m_wnd.DestroyWindow();
    StartAlarm(0, QString());
    // With no message to make room for, the window itself touches the right edge.
    EXPECT_EQ(m_wnd.pos().x(), CClockAnimationWindow::GetFullScreenSize().width() - m_wnd.width());
}

// --- Movement ---------------------------------------------------------------------------------

// One row of the movement table. Positions are functions of the screen area and the window size.
struct MoveCase
{
    const char* pszName;
    // 1 moves along x and 2 along y, as the expected positions in the table show.
    int nDirection;
    // True turns round at the edges; false runs off the far side and comes in again at the near
    // one.
    bool bReciprocate;
    // Pixels per frame. The sign gives the direction when turning round, and is dropped when
    // wrapping.
    int nSpeed;
    // A function, because the sizes are known only once the skin is loaded.
    std::function<QPoint(QSize area, QSize wnd)> start;
    std::function<QPoint(QSize area, QSize wnd)> expected;
    int nExpectedSpeed;
    int nExpectedPasses;
    // Where the message window ends up; none: it stays where it was.
    std::function<std::optional<QPoint>(QPoint newPos, QSize wnd)> message;
};

// Found by the test library through the argument's type, so a failure names the row instead of
// dumping its bytes.
void PrintTo(const MoveCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

// A spot that neither Below nor Beside can produce for a row of the table, so a message that
// wrongly moved is noticed.
const QPoint kMessageParked(5, 7);

// For the step that turns round: the window is put just inside the edge, and the message doesn't
// follow until the next frame.
std::optional<QPoint> Stays(QPoint, QSize)
{
    return std::nullopt;
}
std::optional<QPoint> Below(QPoint pt, QSize wnd)
{
    return QPoint(pt.x(), pt.y() + wnd.height());
}
std::optional<QPoint> Beside(QPoint pt, QSize wnd)
{
    return QPoint(pt.x() + wnd.width(), pt.y());
}

// Take a screen 800 wide and a window of 100. Turning round, x 700 at speed 3 has reached the
// edge: x becomes 699, the speed -3, and one pass is counted. At x 700 with speed -3 it moves on
// to 697, because the edge counts just in the direction of travel. Wrapping, x 799 still moves, to
// 802; from x 800 the window re-enters at -100 and a pass is counted. The near edge turns a window
// below 0 and puts it at 1. At speed 0 it neither moves nor counts a pass.
const MoveCase kMoveCases[] = {
    {"HorzBounceAtRightEdge", 1, true, 3,
     [](QSize a, QSize w) { return QPoint(a.width() - w.width(), 10); },
     [](QSize a, QSize w) { return QPoint(a.width() - w.width() - 1, 10); }, -3, 1, Stays},
    {"HorzBounceAtLeftEdge", 1, true, -3, [](QSize, QSize) { return QPoint(-1, 10); },
     [](QSize, QSize) { return QPoint(1, 10); }, 3, 1, Stays},
    {"HorzBounceMovesOn", 1, true, -3, [](QSize, QSize) { return QPoint(100, 10); },
     [](QSize, QSize) { return QPoint(97, 10); }, -3, 0, Below},
    {"HorzBounceLeavingTheRightEdge", 1, true, -3,
     [](QSize a, QSize w) { return QPoint(a.width() - w.width(), 10); },
     [](QSize a, QSize w) { return QPoint(a.width() - w.width() - 3, 10); }, -3, 0, Below},
    {"HorzWrapDropsTheSign", 1, false, -3, [](QSize, QSize) { return QPoint(100, 10); },
     [](QSize, QSize) { return QPoint(103, 10); }, 3, 0, Below},
    {"HorzWrapJustInside", 1, false, 3, [](QSize a, QSize) { return QPoint(a.width() - 1, 10); },
     [](QSize a, QSize) { return QPoint(a.width() + 2, 10); }, 3, 0, Below},
    {"HorzWrapReentersAtMinusWidth", 1, false, 3,
     [](QSize a, QSize) { return QPoint(a.width(), 10); },
     [](QSize, QSize w) { return QPoint(-w.width(), 10); }, 3, 1,
     [](QPoint, QSize w) { return std::optional<QPoint>(QPoint(-w.width(), 10 + w.height())); }},
    {"VertBounceAtBottomEdge", 2, true, 4,
     [](QSize a, QSize w) { return QPoint(20, a.height() - w.height()); },
     [](QSize a, QSize w) { return QPoint(20, a.height() - w.height() - 1); }, -4, 1, Stays},
    {"VertBounceAtTopEdge", 2, true, -4, [](QSize, QSize) { return QPoint(20, -2); },
     [](QSize, QSize) { return QPoint(20, 1); }, 4, 1, Stays},
    {"VertBounceMovesOn", 2, true, 4, [](QSize, QSize) { return QPoint(20, 50); },
     [](QSize, QSize) { return QPoint(20, 54); }, 4, 0, Beside},
    {"VertWrapDropsTheSign", 2, false, -4, [](QSize, QSize) { return QPoint(20, 50); },
     [](QSize, QSize) { return QPoint(20, 54); }, 4, 0, Beside},
    {"VertWrapReentersAtMinusHeight", 2, false, 4,
     [](QSize a, QSize) { return QPoint(20, a.height()); },
     [](QSize, QSize w) { return QPoint(20, -w.height()); }, 4, 1,
     [](QPoint, QSize w) { return std::optional<QPoint>(QPoint(20 + w.width(), -w.height())); }},
    {"SpeedZeroAtTheEdgeNeverPasses", 1, true, 0,
     [](QSize a, QSize w) { return QPoint(a.width() - w.width(), 10); },
     [](QSize a, QSize w) { return QPoint(a.width() - w.width(), 10); }, 0, 0, Below},
    {"SpeedZeroWrappingStaysPut", 2, false, 0, [](QSize, QSize) { return QPoint(20, 30); },
     [](QSize, QSize) { return QPoint(20, 30); }, 0, 0, Beside},
};

// Joins the alarm fixture to the table, so each row gets a fresh window.
class MovementTest : public RemindWindowTest, public ::testing::WithParamInterface<MoveCase>
{
};

TEST_P(MovementTest, OneStepFollowsTheTable)
{
    const MoveCase& c = GetParam();
    // The skin is changed before StartAlarm, which reads the movement settings when it loads the
    // skin.
    m_pSkin->SetDirection(c.nDirection);
    m_pSkin->SetReciprocate(c.bReciprocate);
    m_pSkin->SetSpeed(c.nSpeed);
    StartAlarm();
    const QSize area = CClockAnimationWindow::GetFullScreenSize();
    const QSize wnd = m_wnd.size();
    // Starting puts the window into its own corner, so the row's position is set afterwards.
    CModernWnd::SetWindowPos(&m_wnd, c.start(area, wnd).x(), c.start(area, wnd).y(), 0, 0, false,
                             true);
    CMessageDlg* pDlg = m_wnd.GetMessageDlg();
    ASSERT_NE(pDlg, nullptr);
    // Parked after the window has been moved, so that the position is certain when the frame runs.
    pDlg->move(kMessageParked);

    Tick();

    const QPoint ptExpected = c.expected(area, wnd);
    EXPECT_EQ(m_wnd.pos(), ptExpected);
    EXPECT_EQ(m_wnd.GetSpeed(), c.nExpectedSpeed);
    EXPECT_EQ(m_wnd.GetPassCount(), c.nExpectedPasses);
    // An empty result means the message must still be where it was parked.
    EXPECT_EQ(pDlg->pos(), c.message(ptExpected, wnd).value_or(kMessageParked));
    EXPECT_TRUE(m_wnd.IsPlaying());
}

// The suffix makes each test's name. It has to be unique and made of letters and digits, which the
// names in the table are.
INSTANTIATE_TEST_SUITE_P(Table, MovementTest, ::testing::ValuesIn(kMoveCases),
                         [](const auto& param) { return std::string(param.param.pszName); });

TEST_F(RemindWindowTest, PassesLimitPausesAndEndsTheAlarmOnTheSecondPass)
{
    m_pSkin->SetReciprocate(true);
    // A single step crosses any screen, so one frame leaves it and the next one handles the edge.
    m_pSkin->SetSpeed(1000000);
    // Without this call the number of passes isn't limited, as the next test relies on.
    m_wnd.SetMaxPasses(2);
    StartAlarm();
    Tick(); // far past the right edge
    Tick(); // turns: pass 1
    EXPECT_EQ(m_wnd.GetPassCount(), 1);
    EXPECT_TRUE(m_wnd.IsPlaying());
    // One pass of two isn't enough, and the owner hasn't been told anything.
    EXPECT_TRUE(m_owner.m_arrEnds.empty());
    Tick(); // far past the left edge
    Tick(); // turns: pass 2
    EXPECT_EQ(m_wnd.GetPassCount(), 2);
    ASSERT_EQ(m_owner.m_arrEnds.size(), 1u);
    // True asks the owner to stop the music too; HideKeepMusic hands over false instead.
    EXPECT_TRUE(m_owner.m_arrEnds[0]);
    EXPECT_FALSE(m_wnd.IsWindow());
}

TEST_F(RemindWindowTest, UnlimitedPassesKeepGoing)
{
    m_pSkin->SetSpeed(100000);
    StartAlarm();
    for (int i = 0; i < 10; ++i)
        Tick();
    // One frame carries the window past the edge and the next counts the pass, so ten frames make
    // five.
    EXPECT_EQ(m_wnd.GetPassCount(), 5);
    EXPECT_TRUE(m_wnd.IsPlaying());
}

// --- Pausing for the user ---------------------------------------------------------------------

TEST_F(RemindWindowTest, MouseOverPausesAndContinuePlayLetsThreeMovesPass)
{
    StartAlarm();
    MouseOver();
    EXPECT_TRUE(m_wnd.IsPaused());
    EXPECT_TRUE(m_wnd.IsDraggable());
    const QPoint ptWindow = m_wnd.pos();
    Tick(); // no movement while paused
    EXPECT_EQ(m_wnd.pos(), ptWindow);

    // Taken before ContinuePlay, and over both windows, because the pointer has to be clear of the
    // message as well.
    const QRect rcAll = m_wnd.geometry() | m_wnd.GetMessageDlg()->geometry();
    m_wnd.ContinuePlay();
    EXPECT_TRUE(m_wnd.IsPlaying());
    EXPECT_FALSE(m_wnd.IsDraggable());
    // Moving the pointer can itself bring mouse moves; without this allowance they would pause the
    // animation again at once.
    EXPECT_EQ(m_wnd.GetMouseMovesToLetPass(), 3);
    // Up and to the left, since forward travel takes the windows the other way.
    EXPECT_EQ(QCursor::pos(), rcAll.topLeft() - QPoint(50, 50));
    for (int i = 0; i < 3; ++i)
    {
        MouseOver();
        EXPECT_TRUE(m_wnd.IsPlaying()) << i;
    }
    // The fourth move is beyond the allowance of three and counts as the user's.
    MouseOver();
    EXPECT_TRUE(m_wnd.IsPaused());
}

TEST_F(RemindWindowTest, TheTimeAndTheMessageWindowPauseTooAndTheMessageFollowsADrag)
{
    StartAlarm();
    // The clock face is a window of its own and gets its own mouse messages, which it has to pass
    // on.
    m_wnd.GetClockFace().SendMessage(kMsgMouseMove, 0, MakePointParam(QPoint(1, 1)));
    EXPECT_TRUE(m_wnd.IsPaused());
    m_wnd.ContinuePlay();
    // Three moves use up what ContinuePlay lets pass, so the next one, on the message window, is
    // able to pause.
    m_wnd.SendMessage(kMsgMouseMove); // lets pass
    m_wnd.SendMessage(kMsgMouseMove);
    m_wnd.SendMessage(kMsgMouseMove);
    CMessageDlg* pDlg = m_wnd.GetMessageDlg();
    // The message window is tested with a genuine Qt event, sent to it directly.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), pDlg->mapToGlobal(QPointF(5, 5)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pDlg, &move);
    EXPECT_TRUE(m_wnd.IsPaused());

    // Dragged while paused: the message window keeps to the bottom-left corner.
    m_wnd.MoveTo(200, 150, false);
    EXPECT_EQ(pDlg->pos(), QPoint(200, 150 + m_wnd.height()));

    // Pressing on the message window drags the remind window, and the message comes along.
    const QPoint ptPress = pDlg->mapToGlobal(QPoint(20, 10));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 10), QPointF(ptPress), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pDlg, &press);
    // The drag goes on in the remind window, so the pointer's screen position is converted to that
    // window's coordinates. Moving the pointer by (30, 20) takes the window from (200, 150) to
    // (230, 170).
    m_wnd.SendMessage(kMsgMouseMove, kMouseLButton,
                      MakePointParam(m_wnd.mapFromGlobal(ptPress + QPoint(30, 20))));
    EXPECT_EQ(m_wnd.pos(), QPoint(230, 170));
    EXPECT_EQ(pDlg->pos(), QPoint(230, 170 + m_wnd.height()));
    // Ends the drag before the fixture destroys the window.
    m_wnd.SendMessage(kMsgLButtonUp, 0, MakePointParam(QPoint(1, 1)));
}

TEST_F(RemindWindowTest, ContinuePlayMovesThePointerAheadWhenTravellingBackwards)
{
    m_pSkin->SetReciprocate(true);
    m_pSkin->SetSpeed(-2);
    StartAlarm(0, QString());
    MouseOver();
    const QRect rc = m_wnd.geometry();
    m_wnd.ContinuePlay();
    // A negative speed puts the pointer beyond the bottom right, the side the window is leaving.
    // Width and height are added by hand because QRect::bottomRight() is one pixel short of them.
    EXPECT_EQ(QCursor::pos(), rc.topLeft() + QPoint(rc.width() + 50, rc.height() + 50));
}

// --- Hiding -------------------------------------------------------------------------------------

TEST_F(RemindWindowTest, HideIsRefusedWhilePlayingAndEndsTheAlarmWhenPaused)
{
    StartAlarm();
    m_wnd.Hide();
    EXPECT_TRUE(m_owner.m_arrEnds.empty());
    // A double click takes the same way as Hide, and is refused for the same reason.
    m_wnd.SendMessage(kMsgLButtonDblClk, kMouseLButton, MakePointParam(QPoint(2, 2)));
    EXPECT_TRUE(m_owner.m_arrEnds.empty());
    MouseOver();
    m_wnd.SendMessage(kMsgLButtonDblClk, kMouseLButton, MakePointParam(QPoint(2, 2)));
    ASSERT_EQ(m_owner.m_arrEnds, std::vector<bool>{true});
    // Tells an end chosen by the user from one reached through the limit of passes.
    EXPECT_TRUE(m_owner.m_bEndedByUser);
    EXPECT_FALSE(m_wnd.IsWindow());
    EXPECT_EQ(m_wnd.GetMessageDlg(), nullptr);
}

TEST_F(RemindWindowTest, HideKeepMusicEndsWithoutStoppingTheMusic)
{
    StartAlarm();
    MouseOver();
    m_wnd.SendMessage(kMsgCommand, MakeCommandParam(CClockAnimationWindow::kCmdHideKeepMusic));
    ASSERT_EQ(m_owner.m_arrEnds, std::vector<bool>{false});
    EXPECT_FALSE(m_wnd.IsWindow());
    // The frames are released together with the window.
    EXPECT_EQ(m_wnd.GetFrameCount(), 0);
}

TEST_F(RemindWindowTest, WithoutAnOwnerHideDestroysTheWindowItself)
{
    // SetUp has set an owner, so it is removed before the alarm starts. With nobody to report to,
    // the window has to clean up alone.
    m_wnd.SetOwner(nullptr);
    StartAlarm();
    MouseOver();
    m_wnd.Hide();
    EXPECT_FALSE(m_wnd.IsWindow());
    EXPECT_FALSE(m_wnd.IsStarted());
    EXPECT_EQ(m_wnd.GetFrameCount(), 0);
}

// --- The menu ----------------------------------------------------------------------------------

TEST_F(RemindWindowTest, MenuOfAStoredReminderInItsDaysBeforeWindow)
{
    const int nID = StoreBirthday();
    // The owner is asked for shortcuts by name; one that is found is added to the entry in
    // brackets, while "Continue play" stays bare here.
    m_owner.m_mapHotKeys["Hide animation"] = "Ctrl+Alt+H";
    StartAlarm(nID);
    const std::vector<std::string> expected = {"&Hide(Ctrl+Alt+H)",
                                               "",
                                               "H&ide but don't stop the music",
                                               "",
                                               "&Remind me again",
                                               " &5 minutes later",
                                               " &10 minutes later",
                                               " &30 minutes later",
                                               " 1 &hour later",
                                               "Don't remind me again in this &period",
                                               "&Edit",
                                               "&Inactive",
                                               "&Continue play"};
    EXPECT_EQ(Texts(m_wnd.BuildMenuItems()), expected);
    EXPECT_EQ(m_wnd.GetActiveState(), CClockAnimationWindow::kActiveOn);
}

TEST_F(RemindWindowTest, MenuOfASnoozedCopyAsksTheOriginalForSkippingAndTheCopyForActive)
{
    // The original is inactive and the copy active, so the menu's last choices show which of the
    // two was asked.
    const int nID = StoreBirthday(false);
    CTask copy;
    ASSERT_TRUE(GetTaskManager().LoadTask(nID, copy));
    copy.m_bActive = true;
    // With no period of its own, the copy can't be the reason why the menu offers to skip one.
    copy.m_period = CRemindPeriod{};
    ASSERT_TRUE(GetTaskManager().AddTemporaryTask(copy));
    // The copy's ID is the original's with the sign turned, and this is how the window finds its
    // way back.
    ASSERT_EQ(copy.m_nID, -nID);
    m_owner.m_mapHotKeys["Pause(Play) animation"] = "F9";
    StartAlarm(-nID);
    // The sign is dropped to reach the original: -nID gives nID.
    EXPECT_EQ(m_wnd.GetReminderID(), nID);
    const std::vector<std::string> expected = {"&Hide",
                                               "",
                                               "H&ide but don't stop the music",
                                               "",
                                               "&Remind me again",
                                               " &5 minutes later",
                                               " &10 minutes later",
                                               " &30 minutes later",
                                               " 1 &hour later",
                                               "Don't remind me again in this &period",
                                               "&Edit",
                                               "&Inactive",
                                               "&Continue play(F9)"};
    EXPECT_EQ(Texts(m_wnd.BuildMenuItems()), expected);

    // Editing opens the reminder the copy came from.
    MouseOver();
    m_wnd.SendMessage(kMsgCommand, MakeCommandParam(CClockAnimationWindow::kCmdEdit));
    // The editor gets the positive ID, and opening it also ends the alarm.
    EXPECT_EQ(m_owner.m_arrEditors, std::vector<int>{nID});
    EXPECT_EQ(m_owner.m_arrEnds.size(), 1u);
}

TEST_F(RemindWindowTest, MenuOfASystemReminderOffersNoEditing)
{
    // An ID with no stored reminder behind it: skipping, editing and switching off are missing
    // from the menu, while snoozing remains.
    StartAlarm(7001);
    const std::vector<std::string> expected = {"&Hide",
                                               "",
                                               "H&ide but don't stop the music",
                                               "",
                                               "&Remind me again",
                                               " &5 minutes later",
                                               " &10 minutes later",
                                               " &30 minutes later",
                                               " 1 &hour later",
                                               "&Continue play"};
    EXPECT_EQ(Texts(m_wnd.BuildMenuItems()), expected);
    MouseOver();
    // Called directly, past the menu, it must still do nothing, and it mustn't close the window
    // either.
    m_wnd.EditReminder();
    EXPECT_TRUE(m_owner.m_arrEditors.empty());
    EXPECT_TRUE(m_wnd.IsWindow());
}

TEST_F(RemindWindowTest, InactiveFromTheMenuOffersActiveNext)
{
    const int nID = StoreBirthday();
    StartAlarm(nID);
    MouseOver();
    m_nChoice = CClockAnimationWindow::kCmdToggleActive;
    // The fake menu runs inside this call, but its choice is posted and not carried out yet.
    m_wnd.SendMessage(kMsgRButtonDown, kMouseRButton, MakePointParam(QPoint(4, 4)));
    EXPECT_TRUE(m_bMenuWasOpen);
    EXPECT_FALSE(m_wnd.IsMenuOpen());
    EXPECT_TRUE(m_owner.m_arrEnds.empty()); // Hide was refused while the menu was open
    EXPECT_EQ(m_ptMenu, m_wnd.mapToGlobal(QPoint(4, 4)));
    // The command arrives once the menu has closed.
    EXPECT_EQ(m_wnd.GetActiveState(), CClockAnimationWindow::kActiveOn);
    // Delivers the posted command.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_wnd.GetActiveState(), CClockAnimationWindow::kActiveMadeOff);
    CTask stored;
    ASSERT_TRUE(GetTaskManager().LoadTask(nID, stored));
    EXPECT_FALSE(stored.m_bActive);
    // Submenu entries count in the flattened list: the four snooze times are 5 to 8, skipping is
    // 9, editing 10 and this entry 11.
    EXPECT_EQ(Texts(m_wnd.BuildMenuItems())[11], "&Active");

    // The second switch restores the stored flag and the first state, not a third one.
    m_wnd.ToggleActive();
    ASSERT_TRUE(GetTaskManager().LoadTask(nID, stored));
    EXPECT_TRUE(stored.m_bActive);
    EXPECT_EQ(m_wnd.GetActiveState(), CClockAnimationWindow::kActiveOn);
}

TEST_F(RemindWindowTest, RightClickOnTheMessageWindowOpensTheSameMenu)
{
    StartAlarm();
    CMessageDlg* pDlg = m_wnd.GetMessageDlg();
    QTest::mousePress(pDlg, Qt::RightButton, Qt::NoModifier, QPoint(10, 12));
    EXPECT_EQ(m_nMenus, 1);
    // The click is local to whichever window was hit, so the menu's place has to be converted from
    // that window.
    EXPECT_EQ(m_ptMenu, pDlg->mapToGlobal(QPoint(10, 12)));
    m_wnd.GetClockFace().SendMessage(kMsgRButtonDown, kMouseRButton, MakePointParam(QPoint(1, 2)));
    EXPECT_EQ(m_nMenus, 2);
    EXPECT_EQ(m_ptMenu, m_wnd.GetClockFace().mapToGlobal(QPoint(1, 2)));
}

// --- Snoozing and skipping ----------------------------------------------------------------------

// The owner makes the copy and sets the marker; the window asks it with the right id and ends.
TEST_F(RemindWindowTest, SnoozeAndSkipGoToTheOwnerAndEndTheAlarm)
{
    const int nID = StoreBirthday();
    StartAlarm(nID);
    MouseOver();
    // A submenu entry, which the fake menu finds on its second search.
    m_nChoice = CClockAnimationWindow::kCmdSnooze5;
    m_wnd.ShowContextMenu(&m_wnd, QPoint(1, 1));
    QCoreApplication::processEvents();
    // The owner gets the ID and the minutes, not the command's number.
    EXPECT_EQ(m_owner.m_arrSnoozes, (std::vector<std::pair<int, int>>{{nID, 5}}));
    EXPECT_EQ(m_owner.m_arrEnds.size(), 1u);

    // A snoozed copy snoozes itself, and skips the period of the reminder it was copied from.
    StartAlarm(-nID);
    MouseOver();
    // No such copy is stored here; the fake owner merely records the request, so the negative ID
    // can be checked on its own.
    m_wnd.Snooze(CClockAnimationWindow::kCmdSnooze60);
    EXPECT_EQ(m_owner.m_arrSnoozes.back(), std::make_pair(-nID, 60));
    StartAlarm(-nID);
    MouseOver();
    m_wnd.SendMessage(kMsgCommand, MakeCommandParam(CClockAnimationWindow::kCmdSkipPeriod));
    // Skipping goes to the original's ID, although this alarm ran under the negative one.
    EXPECT_EQ(m_owner.m_arrSkips, std::vector<int>{nID});
    // Three alarms were started on the same window, and each has ended once.
    EXPECT_EQ(m_owner.m_arrEnds.size(), 3u);
}

TEST_F(RemindWindowTest, SnoozingAReminderThatIsGoneLeavesTheWindowOpen)
{
    // Makes the owner report a failed snooze. The window must then stay, or the reminder would be
    // lost without notice.
    m_owner.m_bSnoozeWorks = false;
    StartAlarm(42);
    MouseOver();
    m_wnd.Snooze(CClockAnimationWindow::kCmdSnooze10);
    EXPECT_TRUE(m_owner.m_arrEnds.empty());
    EXPECT_TRUE(m_wnd.IsWindow());
}

// --- Showing the time and edit mode ------------------------------------------------------------

TEST_F(RemindWindowTest, HidingTheTimeTakesItOutOfTheOutline)
{
    StartAlarm();
    CClockFace& face = m_wnd.GetClockFace();
    m_wnd.SetShowTime(false);
    EXPECT_FALSE(m_wnd.GetShowTime());
    EXPECT_FALSE(face.IsRunning());
    // An empty shape matters beyond hiding the face: the window's outline is built from it, and
    // would otherwise keep a hole or a patch there.
    EXPECT_TRUE(face.GetShape().IsEmpty());
    EXPECT_TRUE(face.isHidden());
    m_wnd.SetShowTime(true);
    EXPECT_TRUE(face.IsRunning());
    EXPECT_FALSE(face.isHidden());
}

// Counts how often the editor is told that there is something to save.
class CFakeEditor : public IRemindSkinEditor
{
public:
    void EnableSaveButton() override { ++m_nEnabled; }
    int m_nEnabled = 0;
};

TEST_F(RemindWindowTest, EditModeStandsStillAndTheTimeCanBeDraggedAndSelected)
{
    CFakeEditor editor;
    // Edit mode is set before the skin is loaded, so the clock face takes it over. Start() isn't
    // called, as nothing should move.
    m_wnd.SetEditMode(true);
    m_wnd.SetEditorDialog(&editor);
    m_wnd.SetTaskID(1);
    ASSERT_TRUE(m_wnd.LoadSkin(m_pSkin.get()));
    CClockFace& face = m_wnd.GetClockFace();
    EXPECT_TRUE(face.GetEditMode());
    EXPECT_TRUE(face.IsDraggable());

    m_wnd.ShowContextMenu(&m_wnd, QPoint(1, 1));
    // The menu callback was never reached.
    EXPECT_EQ(m_nMenus, 0);
    m_wnd.Hide();
    m_wnd.HideKeepMusic();
    EXPECT_TRUE(m_wnd.IsWindow());
    // Outside edit mode a pause makes the window draggable; here just the time may be moved.
    m_wnd.PauseForUser();
    EXPECT_FALSE(m_wnd.IsDraggable());

    // Drag the time 7 right and 4 down.
    face.SendMessage(kMsgLButtonDown, kMouseLButton, MakePointParam(QPoint(2, 2)));
    face.SendMessage(kMsgMouseMove, kMouseLButton, MakePointParam(QPoint(9, 6)));
    // The skin is updated during the drag, before the button is released: (6, 5) plus (7, 4) gives
    // (13, 9).
    EXPECT_EQ(m_pSkin->GetElementPos("Time symbol"), QPoint(13, 9));
    // At least once, as the number of calls per drag isn't fixed.
    EXPECT_GE(editor.m_nEnabled, 1);
    // Releasing selects it: a green border of 2.
    face.SendMessage(kMsgLButtonUp, 0, MakePointParam(QPoint(9, 6)));
    EXPECT_EQ(face.GetBorderWidth(), 2);
    EXPECT_EQ(face.GetBorderColor(), 0x00FF00);
    // The border grows outwards; the stored position stays that of the time itself.
    EXPECT_EQ(m_pSkin->GetElementPos("Time symbol"), QPoint(13, 9));
}

} // namespace
