#include "alarm/shutdown_dialogs.h"
#include "platform/shutdown.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

// Whatever happens, a `systemctl` found on PATH in this process only writes down that it
// was called, and no system bus can be reached.
class NoPowerSwitch : public testing::Environment
{
public:
    void SetUp() override
    {
        ::setenv("BREVIO_TESTING", "1", 1);
        // Held by pointer so that the folder appears in SetUp and goes in TearDown, not with the
        // environment object itself.
        m_dir = std::make_unique<TempDir>();
        m_log = m_dir->path() + "systemctl.log";
        const std::string script = m_dir->path() + "systemctl";
        // Appends, so repeated calls add up in the log, and exits with 1, so a caller sees a
        // refusal.
        WriteFileBytes(script, "#!/bin/sh\necho \"$@\" >> '" + m_log + "'\nexit 1\n");
        ::chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (m_dir->path() + ":" + (path ? path : "")).c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/brevio-test-bus", 1);
    }
    void TearDown() override { m_dir.reset(); }

    // Static so that tests can read the log without holding the environment object. It is filled
    // in SetUp, before the first test runs.
    static std::string m_log;

private:
    std::unique_ptr<TempDir> m_dir;
};
std::string NoPowerSwitch::m_log;

// Registered during static initialisation, ahead of the test run. GoogleTest takes ownership of
// the object and deletes it.
const auto* const g_noPowerSwitch = testing::AddGlobalTestEnvironment(new NoPowerSwitch);

// Notes which steps are asked for and in what order, and answers with preset results. Each step
// succeeds unless a test says otherwise.
class RecordingShutdown : public IShutdownService
{
public:
    bool OpenSession() override { return Record("session", m_bSession); }
    bool HasPowerOffRight() override { return Record("right", m_bRight); }
    bool RequestPowerOff() override { return Record("poweroff", m_bPowerOff); }
    bool RequestPowerOffDirectly() override { return Record("direct", m_bDirect); }
    std::string GetRefusal() const override { return m_strRefusal; }

    bool Record(const std::string& step, bool result)
    {
        // Noted whatever the result, so a step that fails is still part of the sequence.
        m_steps.push_back(step);
        return result;
    }

    bool m_bSession = true;
    bool m_bRight = true;
    bool m_bPowerOff = true;
    bool m_bDirect = true;
    std::string m_strRefusal;
    std::vector<std::string> m_steps;
};

struct RoutineCase
{
    const char* name;
    // The answers the service will give, not expectations; those are the steps and the message
    // below.
    bool session, right, powerOff, direct;
    std::vector<std::string> steps;
    const char* message; // nullptr: none
};

class ShutdownRoutine : public testing::TestWithParam<RoutineCase>
{
};

} // namespace

TEST_P(ShutdownRoutine, TriesOnceMoreAndReportsOnlyWhenThatFailsToo)
{
    const RoutineCase& c = GetParam();
    RecordingShutdown service;
    service.m_bSession = c.session;
    service.m_bRight = c.right;
    service.m_bPowerOff = c.powerOff;
    service.m_bDirect = c.direct;
    // Has to be in place before ShutdownComputer runs, so that a message box is caught instead of
    // shown.
    MessageRecorder messages;

    IShutdownService* previous = SetShutdownServiceOverride(&service);
    ShutdownComputer();
    // Put back before the checks, because the override points to a local object that must not be
    // used after this test.
    SetShutdownServiceOverride(previous);

    EXPECT_EQ(service.m_steps, c.steps);
    if (c.message)
    {
        EXPECT_EQ(messages.texts(), std::vector<std::string>{c.message});
    }
    else
    {
        EXPECT_TRUE(messages.texts().empty());
    }
}

// A failed step skips the remaining normal ones and goes straight to the direct request: without a
// session, neither the right nor the normal request is tried. If the direct request fails as well,
// the message names the step that failed first, not the direct one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShutdownRoutine,
    testing::Values(
        RoutineCase{"PowersOff", true, true, true, true, {"session", "right", "poweroff"}, nullptr},
        RoutineCase{"RequestRefusedThenDirect",
                    true,
                    true,
                    false,
                    true,
                    {"session", "right", "poweroff", "direct"},
                    nullptr},
        RoutineCase{"RequestRefusedTwice",
                    true,
                    true,
                    false,
                    false,
                    {"session", "right", "poweroff", "direct"},
                    "ExitWindowsEx"},
        RoutineCase{
            "NoRightThenDirect", true, false, true, true, {"session", "right", "direct"}, nullptr},
        RoutineCase{"NoRightAndDirectFails",
                    true,
                    false,
                    true,
                    false,
                    {"session", "right", "direct"},
                    "You had no rights to shutdown computer!(AdjustTokenPrivileges failed!)"},
        RoutineCase{"NoSessionThenDirect", false, true, true, true, {"session", "direct"}, nullptr},
        RoutineCase{"NoSessionAndDirectFails",
                    false,
                    true,
                    true,
                    false,
                    {"session", "direct"},
                    "OpenProcessToken failed!"}),
    [](const testing::TestParamInfo<RoutineCase>& param) { return std::string(param.param.name); });

TEST(ShutdownRoutine, TheBoxGivesTheSystemsReasonAfterThePartsText)
{
    RecordingShutdown service;
    service.m_bPowerOff = false;
    service.m_bDirect = false;
    // Two lines, to show that the reason is passed on whole. It follows the message after a blank
    // line; in the cases above, where no reason is set, the message stands alone.
    service.m_strRefusal = "logind: Access denied\nsystemctl: Failed to power off system";
    MessageRecorder messages;

    IShutdownService* previous = SetShutdownServiceOverride(&service);
    ShutdownComputer();
    SetShutdownServiceOverride(previous);

    EXPECT_EQ(messages.texts(),
              std::vector<std::string>{
                  "ExitWindowsEx\n\nlogind: Access denied\nsystemctl: Failed to power off system"});
}

struct CommandCase
{
    const char* name;
    const char* body; // what the stand-in does after logging its arguments
    bool done;
    const char* reason;
};

class PowerOffCommand : public testing::TestWithParam<CommandCase>
{
};

// A stand-in of our own, called by its full path: never a real systemctl.
TEST_P(PowerOffCommand, IgnoresInhibitorsAndReportsTheCommandsOwnWords)
{
    const CommandCase& c = GetParam();
    TempDir dir;
    const std::string log = dir.path() + "args.log";
    const std::string script = dir.path() + "systemctl";
    // The arguments are logged before the body runs, so they are kept even when the body exits at
    // once.
    WriteFileBytes(script, "#!/bin/sh\necho \"$@\" >> '" + log + "'\n" + c.body + "\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);

    std::string reason;
    EXPECT_EQ(RunPowerOffCommand(script, reason), c.done);
    // The script appends, so this exact content also shows that the command ran just once.
    EXPECT_EQ(ReadFileBytes(log), "poweroff -i\n");
    EXPECT_EQ(reason, c.reason);
}

// The reason is taken from the error output without its line end, while "noise" on the standard
// output is left out. A command that fails without a word is described by its exit status, here 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, PowerOffCommand,
    testing::Values(CommandCase{"Accepted", "exit 0", true, ""},
                    CommandCase{
                        "RefusedWithItsErrorOutput",
                        "echo 'Call to PowerOff failed: Access denied' >&2\necho noise\nexit 1",
                        false, "Call to PowerOff failed: Access denied"},
                    CommandCase{"RefusedSilently", "exit 3", false, "exit status 3"}),
    [](const testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

TEST(PowerOffCommand, AMissingCommandSaysWhy)
{
    TempDir dir;
    std::string reason;
    EXPECT_FALSE(RunPowerOffCommand(dir.path() + "no-such-systemctl", reason));
    // The wording is left open; what matters is that the caller gets some text to show.
    EXPECT_FALSE(reason.empty());
}

TEST(LogindAnswer, OnlyAnUnknownMethodOrFlagFallsBackToTheCallWithoutFlags)
{
    EXPECT_EQ(ClassifyLogindAnswer(true, ""), LogindAnswer::Accepted);
    // A service that lacks the method answers with this name, one that has it but rejects the flag
    // with InvalidArgs. Both mean that the call without flags is worth trying.
    EXPECT_EQ(ClassifyLogindAnswer(false, "org.freedesktop.DBus.Error.UnknownMethod"),
              LogindAnswer::TooOld);
    EXPECT_EQ(ClassifyLogindAnswer(false, "org.freedesktop.DBus.Error.InvalidArgs"),
              LogindAnswer::TooOld);
    // These count as a real refusal. NoReply is among them, so silence is not taken as a sign of
    // an old service.
    for (const char* refusal :
         {"org.freedesktop.DBus.Error.AccessDenied", "org.freedesktop.login1.OperationInProgress",
          "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
          "org.freedesktop.DBus.Error.NoReply"})
        EXPECT_EQ(ClassifyLogindAnswer(false, refusal), LogindAnswer::Refused) << refusal;
}

TEST(SystemShutdownService, RefusesEveryStepInATestRun)
{
    // Asserted rather than expected: the steps below go to the real service and must not be
    // reached when refusal is off.
    ASSERT_TRUE(CSystemShutdownService::IsRefused()) << "BREVIO_TESTING must be set for tests";
    CSystemShutdownService service;
    EXPECT_FALSE(service.OpenSession());
    EXPECT_FALSE(service.HasPowerOffRight());
    EXPECT_FALSE(service.RequestPowerOff());
    EXPECT_FALSE(service.RequestPowerOffDirectly());
    EXPECT_EQ(ReadFileBytes(NoPowerSwitch::m_log), "");
}

TEST(SystemShutdownService, RefusesOnAScreenlessPlatformEvenWithoutTheTestFlag)
{
    // The platform is the reason for refusal under test, so another platform would say nothing
    // about it.
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
    {
        GTEST_SKIP() << "runs on the offscreen platform only";
    }
    ::unsetenv("BREVIO_TESTING");
    // The answer is stored and the flag set again before anything is checked, so the flag is
    // missing for this one call only.
    const bool refused = CSystemShutdownService::IsRefused();
    ::setenv("BREVIO_TESTING", "1", 1);
    EXPECT_TRUE(refused);
}

TEST(ShutdownLater, HasItsTitleAndShowsTheMinutesItWasGiven)
{
    CShutdownLater dialog;
    // The space at the end is part of the expected title.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Shutdown "));
    dialog.SetMinutes(42);
    EXPECT_EQ(dialog.GetMinutesEdit()->text(), QStringLiteral("42"));
    EXPECT_EQ(dialog.GetMinutes(), 42);
}

struct MinutesCase
{
    const char* text;
    // Not read when a message is expected, so the 0 in those rows has no meaning.
    int minutes;         // taken on OK
    const char* message; // nullptr: accepted
};

class ShutdownLaterMinutes : public testing::TestWithParam<MinutesCase>
{
};

TEST_P(ShutdownLaterMinutes, OkTakesOnlyAnIntegerInRange)
{
    const MinutesCase& c = GetParam();
    MessageRecorder messages;
    CShutdownLater dialog;
    // None of the cases enters 7, so finding it afterwards proves that refused input was not taken
    // over.
    dialog.SetMinutes(7);
    // The dialog must be visible first, or the later checks for open and closed would tell
    // nothing.
    dialog.show();
    // setText is not held back by a validator, so texts such as "12a" reach the check made on OK.
    dialog.GetMinutesEdit()->setText(QString::fromUtf8(c.text));
    dialog.accept();
    if (c.message)
    {
        EXPECT_EQ(messages.texts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.GetMinutes(), 7);
    }
    else
    {
        EXPECT_TRUE(messages.texts().empty());
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.GetMinutes(), c.minutes);
    }
}

// Both ends of the range are accepted. 501 and -1 are integers outside it and get the message with
// the limits, while "12a" and 99999999999, too large for a 32-bit int, are reported as not being
// integers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShutdownLaterMinutes,
    testing::Values(MinutesCase{"0", 0, nullptr}, MinutesCase{"500", 500, nullptr},
                    MinutesCase{"75", 75, nullptr},
                    MinutesCase{"501", 0, "Please enter an integer between 0 and 500."},
                    MinutesCase{"-1", 0, "Please enter an integer between 0 and 500."},
                    MinutesCase{"", 0, "Please enter an integer."},
                    MinutesCase{"12a", 0, "Please enter an integer."},
                    MinutesCase{"99999999999", 0, "Please enter an integer."}));

TEST(ShutdownLater, TheEditTakesDigitsOnly)
{
    CShutdownLater dialog;
    dialog.GetMinutesEdit()->clear();
    // Unlike setText, insert validates the result as typing does, so the letter is dropped here.
    dialog.GetMinutesEdit()->insert(QStringLiteral("x"));
    EXPECT_EQ(dialog.GetMinutesEdit()->text(), QString());
    dialog.GetMinutesEdit()->insert(QStringLiteral("12"));
    EXPECT_EQ(dialog.GetMinutesEdit()->text(), QStringLiteral("12"));
}

TEST(ShutdownLater, CancelLeavesTheMinutes)
{
    CShutdownLater dialog;
    dialog.SetMinutes(3);
    dialog.show();
    dialog.GetMinutesEdit()->setText(QStringLiteral("9"));
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // GetMinutes gives the stored value, not the text in the edit, so the 9 is lost on Cancel.
    EXPECT_EQ(dialog.GetMinutes(), 3);
}

TEST(ShutdownCountdown, CountsDownAndClosesWithOkOnTheTickAfterZero)
{
    CShutdownDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Brevio"));
    EXPECT_EQ(dialog.GetText(), QStringLiteral("The computer will be shut down in 30 seconds."));
    // The countdown starts when the dialog is shown, not when it is built.
    EXPECT_FALSE(dialog.IsTimerRunning());
    dialog.show();
    EXPECT_TRUE(dialog.IsTimerRunning());

    // Thirty ticks lead from 29 to 0, and the box is still open at 0; the tick after the loop
    // closes it. No event loop runs here, so the dialog's own timer cannot add ticks in between.
    for (int shown = 29; shown >= 0; --shown)
    {
        dialog.OnTimer();
        ASSERT_EQ(dialog.GetText(),
                  QString::asprintf("The computer will be shut down in %d seconds.", shown));
        ASSERT_TRUE(dialog.isVisible());
    }
    dialog.OnTimer();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.IsTimerRunning());
}

TEST(ShutdownCountdown, RunsModallyToOkOnItsOwnTimer)
{
    CShutdownDlg dialog;
    // A short interval lets the 31 ticks pass quickly. No one presses a button, so exec returns
    // through the countdown alone.
    dialog.SetTimerInterval(2);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // The closing tick does not count below zero.
    EXPECT_EQ(dialog.GetSecondsLeft(), 0);
}

TEST(ShutdownCountdown, CancelClosesWithCancelAndEndsTheCountdown)
{
    CShutdownDlg dialog;
    // exec blocks, so the steps are queued beforehand and run once its event loop starts. The
    // dialog is also the context object, which drops the call if it is destroyed first.
    QTimer::singleShot(0, &dialog,
                       [&dialog]
                       {
                           // One tick by hand takes the count from 30 to 29, the value that Cancel
                           // has to leave in place.
                           dialog.OnTimer();
                           const auto buttons = dialog.findChildren<QPushButton*>();
                           // Expected rather than asserted, because an early return would skip the
                           // fallback below that closes the dialog.
                           EXPECT_EQ(buttons.size(), 1);
                           if (!buttons.isEmpty() &&
                               buttons.front()->text() == QStringLiteral("Cancel"))
                               buttons.front()->click();
                           else
                               ADD_FAILURE() << "no Cancel button";
                           // A failure must end exec() instead of leaving it waiting.
                           if (dialog.isVisible())
                           {
                               ADD_FAILURE() << "the dialog is still open";
                               dialog.reject();
                           }
                       });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(dialog.GetSecondsLeft(), 29);
    EXPECT_FALSE(dialog.IsTimerRunning());
}
