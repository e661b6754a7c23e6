/*
 * Powers the computer off, or says in one message why it could not. RunShutdown drives any
 * IShutdownService through session, right and request, and turns to the direct command when one of
 * them fails. The real service asks logind over the system bus first and runs systemctl last, and
 * each failed step adds its reason to m_strRefusal for that message. Bus calls and the command
 * both block the calling thread.
 */
#include "platform/shutdown.h"

#include "core/message_service.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QProcess>
#include <cstdlib>
#include <string>

namespace
{

const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
// Limits for a single wait, not for the whole routine: RequestPowerOff may make two bus calls, and
// the command waits once for its start and once for its end.
constexpr int kBusTimeoutMs = 10000;
constexpr int kCommandTimeoutMs = 30000;

// Not owned: whoever installs an override keeps it alive until another one, or nullptr, takes its
// place.
IShutdownService* g_pOverride = nullptr;

// Waits without running the event loop. A failure or time-out comes back as an error message, so
// callers test the reply's type before they read its arguments.
QDBusMessage CallLogin1(const QString& method, const QList<QVariant>& arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogin1Service, kLogin1Path, kLogin1Manager, method);
    call.setArguments(arguments);
    // Never let logind pop up a password prompt in front of an unattended alarm.
    call.setInteractiveAuthorizationAllowed(false);
    return QDBusConnection::systemBus().call(call, QDBus::Block, kBusTimeoutMs);
}

} // namespace

// Each step runs only when the one before it succeeded, and error remembers which one stopped the
// chain. An accepted request returns at once, so the direct command never follows it.
void RunShutdown(IShutdownService& service)
{
    std::string error;
    if (!service.OpenSession())
    {
        error = "OpenProcessToken failed!";
    }
    else if (!service.HasPowerOffRight())
    {
        error = "You had no rights to shutdown computer!(AdjustTokenPrivileges failed!)";
    }
    else if (service.RequestPowerOff())
    {
        return;
    }
    else
    {
        error = "ExitWindowsEx";
    }
    // Tried whichever step failed. When it works, the earlier error is dropped unseen.
    if (!service.RequestPowerOffDirectly())
    {
        // The Part's text first; the system's own words tell the user what to change.
        const std::string strRefusal = service.GetRefusal();
        // GetRefusal is read after the last step so that its reason is included, for example
        // "CanPowerOff: no" followed by "systemctl: exit status 1".
        ShowMessage(strRefusal.empty() ? error : error + "\n\n" + strRefusal);
    }
}

IShutdownService* SetShutdownServiceOverride(IShutdownService* service)
{
    IShutdownService* previous = g_pOverride;
    g_pOverride = service;
    return previous;
}

void ShutdownComputer()
{
    if (g_pOverride)
    {
        RunShutdown(*g_pOverride);
        return;
    }
    // A new object for each attempt, so reasons from an earlier one do not show up again.
    CSystemShutdownService service;
    RunShutdown(service);
}

// An empty BREVIO_TESTING counts as not set. Steps refused here add no reason, so the message then
// holds only RunShutdown's own text.
bool CSystemShutdownService::IsRefused()
{
    const char* testing = std::getenv("BREVIO_TESTING");
    if (testing && *testing)
    {
        return true;
    }
    // Nobody sits in front of a program without a screen to cancel the countdown; that is a
    // test run, whatever its environment says.
    const QString platform = QGuiApplication::platformName();
    return platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal");
}

void CSystemShutdownService::AddRefusal(const std::string& strText)
{
    if (!m_strRefusal.empty())
    {
        m_strRefusal += "\n";
    }
    m_strRefusal += strText;
}

bool CSystemShutdownService::OpenSession()
{
    if (IsRefused())
    {
        return false;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
    {
        AddRefusal("System bus: " + bus.lastError().message().toStdString());
        return false;
    }
    return true;
}

bool CSystemShutdownService::HasPowerOffRight()
{
    if (IsRefused())
    {
        return false;
    }
    const QDBusMessage reply = CallLogin1(QStringLiteral("CanPowerOff"), {});
    if (reply.type() != QDBusMessage::ReplyMessage)
    {
        AddRefusal("CanPowerOff: " + reply.errorMessage().toStdString());
        return false;
    }
    // Only "yes" passes. logind's "challenge" means a password would be needed, which nobody may
    // be there to type; a reply without arguments gives an empty answer and fails too.
    const QString answer =
        reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
    if (answer != QStringLiteral("yes"))
    {
        AddRefusal("CanPowerOff: " + answer.toStdString());
        return false;
    }
    return true;
}

// A reply is accepted whatever the name says. Errors outside the two named below, such as a
// time-out or denied access, are Refused, so RequestPowerOff does not send a second call after
// them.
LogindAnswer ClassifyLogindAnswer(bool bReply, const std::string& strErrorName)
{
    if (bReply)
    {
        return LogindAnswer::Accepted;
    }
    // Before version 248 there is no PowerOffWithFlags; before 256 the flag is refused as an
    // invalid argument. Those versions let a privileged caller pass inhibitor locks anyway.
    if (strErrorName == "org.freedesktop.DBus.Error.UnknownMethod" ||
        strErrorName == "org.freedesktop.DBus.Error.InvalidArgs")
    {
        return LogindAnswer::TooOld;
    }
    return LogindAnswer::Refused;
}

bool CSystemShutdownService::RequestPowerOff()
{
    if (IsRefused())
    {
        return false;
    }
    // SD_LOGIND_SKIP_INHIBITORS: the alarm asked for the power-off, not an application.
    constexpr qulonglong kSkipInhibitors = 1ULL << 4;
    // The method takes an unsigned 64-bit value, and D-Bus matches argument types exactly, hence
    // qulonglong. The value sent is 16.
    QDBusMessage reply =
        CallLogin1(QStringLiteral("PowerOffWithFlags"), {QVariant::fromValue(kSkipInhibitors)});
    LogindAnswer answer = ClassifyLogindAnswer(reply.type() == QDBusMessage::ReplyMessage,
                                               reply.errorName().toStdString());
    if (answer == LogindAnswer::TooOld)
    {
        // The argument is logind's "interactive" switch. reply is overwritten, so a refusal below
        // quotes this call and not the outdated one.
        reply = CallLogin1(QStringLiteral("PowerOff"), {QVariant(false)});
        answer = reply.type() == QDBusMessage::ReplyMessage ? LogindAnswer::Accepted
                                                            : LogindAnswer::Refused;
    }
    if (answer == LogindAnswer::Accepted)
    {
        return true;
    }
    AddRefusal("logind: " + reply.errorMessage().toStdString());
    return false;
}

// strReason is written on failure only.
bool RunPowerOffCommand(const std::string& strProgram, std::string& strReason)
{
    QProcess process;
    // -i: inhibitor locks do not hold (--check-inhibitors=no, under its older name as well).
    process.start(QString::fromStdString(strProgram),
                  {QStringLiteral("poweroff"), QStringLiteral("-i")});
    if (!process.waitForStarted(kCommandTimeoutMs))
    {
        strReason = process.errorString().toStdString();
        return false;
    }
    if (!process.waitForFinished(kCommandTimeoutMs))
    {
        // The short second wait lets the killed process be collected before QProcess is destroyed.
        process.kill();
        process.waitForFinished(1000);
        strReason = "no answer within " + std::to_string(kCommandTimeoutMs / 1000) + " seconds";
        return false;
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
    {
        return true;
    }
    // The command's own words come first. When it printed nothing, the reason is "exit status 1"
    // for a normal exit with code 1, or Qt's error text after a crash.
    strReason = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().toStdString();
    if (strReason.empty())
    {
        strReason = process.exitStatus() == QProcess::NormalExit
                        ? "exit status " + std::to_string(process.exitCode())
                        : process.errorString().toStdString();
    }
    return false;
}

// The check must stay ahead of RunPowerOffCommand, which would run the command even in a test.
bool CSystemShutdownService::RequestPowerOffDirectly()
{
    if (IsRefused())
    {
        return false;
    }
    // By name, so that PATH decides which systemctl runs.
    std::string strReason;
    if (RunPowerOffCommand("systemctl", strReason))
    {
        return true;
    }
    AddRefusal("systemctl: " + strReason);
    return false;
}
