#include "platform/shutdown.h"

#include "core/message_service.h"

#include <QDBusConnection>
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
constexpr int kBusTimeoutMs = 10000;
constexpr int kCommandTimeoutMs = 30000;

IShutdownService* g_pOverride = nullptr;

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
    if (!service.RequestPowerOffDirectly())
    {
        ShowMessage(error);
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
    CSystemShutdownService service;
    RunShutdown(service);
}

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

bool CSystemShutdownService::OpenSession()
{
    return !IsRefused() && QDBusConnection::systemBus().isConnected();
}

bool CSystemShutdownService::HasPowerOffRight()
{
    if (IsRefused())
    {
        return false;
    }
    const QDBusMessage reply = CallLogin1(QStringLiteral("CanPowerOff"), {});
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toString() == QStringLiteral("yes");
}

bool CSystemShutdownService::RequestPowerOff()
{
    if (IsRefused())
    {
        return false;
    }
    const QDBusMessage reply = CallLogin1(QStringLiteral("PowerOff"), {QVariant(false)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool CSystemShutdownService::RequestPowerOffDirectly()
{
    if (IsRefused())
    {
        return false;
    }
    // By name, so that PATH decides which systemctl runs.
    QProcess process;
    process.start(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
    if (!process.waitForFinished(kCommandTimeoutMs))
    {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
