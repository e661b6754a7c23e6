#include "platform/single_instance.h"

#include "core/utilities.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr qint64 kMaxRequest = 64;
constexpr int kClientPatienceMs = 5000;

std::optional<std::string>& FolderOverride()
{
    static std::optional<std::string> folder;
    return folder;
}
} // namespace

CSingleInstance::CSingleInstance(QObject* parent) : QObject(parent) {}

CSingleInstance::~CSingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

std::string CSingleInstance::ChooseRuntimeFolder(const char* xdgRuntimeDir, unsigned uid)
{
    if (xdgRuntimeDir && *xdgRuntimeDir == '/')
        return WithTrailingSlash(xdgRuntimeDir);
    return "/tmp/brevio-" + std::to_string(uid) + "/";
}

bool CSingleInstance::PrepareRuntimeFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // In a shared folder such as /tmp someone else may have been first: use only a real
    // folder that belongs to this user.
    struct stat info
    {
    };
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

std::string CSingleInstance::GetRuntimeFolder()
{
    if (FolderOverride())
        return *FolderOverride();
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = ChooseRuntimeFolder(xdg, ::getuid());
    if (xdg && *xdg == '/')
        return folder;
    return PrepareRuntimeFolder(folder) ? folder : std::string();
}

void CSingleInstance::SetRuntimeFolderOverride(std::optional<std::string> folder)
{
    FolderOverride() = FolderWithTrailingSlash(folder);
}

CSingleInstance::Lock CSingleInstance::Acquire()
{
    if (m_lockFd >= 0)
        return Lock::Acquired;
    m_folder = GetRuntimeFolder();
    if (m_folder.empty())
        return Lock::Failed;
    const std::string path = m_folder + LockFileName();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        // Not ours to open: another instance (of another user) has it, as a denied system
        // lock meant before.
        return errno == EACCES || errno == EPERM ? Lock::Taken : Lock::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Lock::Taken : Lock::Failed;
    }
    m_lockFd = fd;
    return Lock::Acquired;
}

bool CSingleInstance::Listen()
{
    if (m_lockFd < 0)
        return false;
    if (m_server)
        return m_server->isListening();
    const QString name = QString::fromStdString(m_folder + SocketName());
    // A socket file left by an instance that did not end cleanly; only the lock holder may
    // remove it.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
    return m_server->listen(name);
}

bool CSingleInstance::IsListening() const
{
    return m_server && m_server->isListening();
}

void CSingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection())
    {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        // A caller that never says anything is not kept forever.
        QTimer::singleShot(kClientPatienceMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void CSingleInstance::OnReadyRead(QLocalSocket* socket)
{
    if (!socket->canReadLine())
    {
        if (socket->bytesAvailable() > kMaxRequest)
            socket->abort();
        return;
    }
    const QByteArray request = socket->readLine(kMaxRequest).trimmed();
    const bool show = request == "show";
    if (show)
        socket->write("ok\n");
    socket->disconnectFromServer();
    if (show)
        emit showRequested();
}

bool CSingleInstance::RequestShow(int timeoutMs)
{
    const std::string folder = m_folder.empty() ? GetRuntimeFolder() : m_folder;
    if (folder.empty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(folder + SocketName()));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write("show\n");
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kMaxRequest &&
           socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    socket.abort();
    return answer.trimmed() == "ok";
}
