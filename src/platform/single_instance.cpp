/*
 * Lets one instance per runtime folder run and lets later ones ask it to show itself. A file lock
 * taken in Acquire decides who is first; only its holder may Listen on a Unix socket in the same
 * folder. A later instance calls RequestShow, which sends "show" and waits for "ok". The listening
 * side works from Qt's event loop with non-blocking sockets, one CShowCaller for each connection,
 * while RequestShow blocks its caller.
 */
#include "platform/single_instance.h"

#include "core/utilities.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
// Bounds what is buffered from the other side, for requests and answers alike.
constexpr qsizetype kMaxRequest = 64;
constexpr int kClientPatienceMs = 5000;

// Fills a socket address; false when the path does not fit.
bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit as well: with Linux's 108-byte sun_path the longest path is
    // 107 bytes.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits for the events on a descriptor; false on time-out or error.
bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd entry{fd, events, 0};
    // Fixed before the loop, so a wait interrupted by a signal goes on with the time left instead
    // of starting over.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Clamped at zero because poll takes a negative time-out as "wait forever".
        const int result =
            ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
        // A hang-up counts as ready: the next send or recv then tells the caller what happened.
        if (result > 0)
            return (entry.revents & events) != 0 || (entry.revents & POLLHUP) != 0;
        if (result == 0 || errno != EINTR)
            return false;
    }
}

// One caller of the first instance: it may say "show" once, within the patience.
class CShowCaller : public QObject
{
public:
    // Takes over fd, which must be non-blocking because OnReadable reads until nothing is left.
    // The patience runs from the connection, not from the last byte; the timer is bound to this
    // object and does not fire once it is gone.
    CShowCaller(int fd, QObject* parent, std::function<void()> onShow)
        : QObject(parent), m_fd(fd), m_onShow(std::move(onShow))
    {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
        // A caller that never says anything is not kept forever.
        QTimer::singleShot(kClientPatienceMs, this, [this] { Close(); });
    }
    ~CShowCaller() override
    {
        // Still open only when the parent is destroyed before Close has run.
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    // A request may come in pieces: "sh" stays in m_buffer until a later wake-up brings "ow\n".
    void OnReadable()
    {
        char chunk[256];
        for (;;)
        {
            const ssize_t count = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (count > 0)
            {
                m_buffer.append(chunk, count);
                if (m_buffer.contains('\n') || m_buffer.size() > kMaxRequest)
                    break;
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            Close(); // the caller went, or the socket broke
            return;
        }
        const qsizetype newline = m_buffer.indexOf('\n');
        if (newline < 0)
        {
            // No full line yet: wait for more, unless the caller has already sent more than any
            // request may hold.
            if (m_buffer.size() > kMaxRequest)
                Close();
            return;
        }
        // As a line read of at most kMaxRequest - 1 bytes.
        const QByteArray request = m_buffer.left(std::min(newline + 1, kMaxRequest - 1)).trimmed();
        const bool show = request == "show";
        // Answered before the callback, so the caller does not wait for the window. MSG_NOSIGNAL
        // keeps a caller that has already gone from ending this process with SIGPIPE.
        if (show)
            ::send(m_fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Deletion is left to the event loop, so m_onShow is still valid after this.
        Close();
        if (show)
            m_onShow();
    }
    // May run twice, from the timer and from OnReadable; the second call finds m_fd at -1. The
    // notifier is switched off first, since the system may give the descriptor's number to another
    // file once it is closed.
    void Close()
    {
        if (m_fd < 0)
            return;
        m_notifier->setEnabled(false);
        ::close(m_fd);
        m_fd = -1;
        deleteLater();
    }

    int m_fd;
    std::function<void()> m_onShow;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_buffer;
};

std::optional<std::string>& FolderOverride()
{
    static std::optional<std::string> folder;
    return folder;
}
} // namespace

CSingleInstance::CSingleInstance(QObject* parent) : QObject(parent) {}

// The lock goes last. Released earlier, it would let a new instance bind its socket at this path
// just before the unlink removed it.
CSingleInstance::~CSingleInstance()
{
    if (m_listenFd >= 0)
    {
        m_listener->setEnabled(false);
        ::close(m_listenFd);
        // Only the lock holder listens, so the socket file is still ours to remove.
        ::unlink(m_socketPath.c_str());
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

// A relative or missing XDG_RUNTIME_DIR is ignored: user 1000 then gets "/tmp/brevio-1000/".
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
    // Any group or other bit is taken away: 0755 & 077 is 055, so the mode is set to 0700, while a
    // folder at 0700 is left alone.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

// The override and an absolute XDG_RUNTIME_DIR are used as they are; only the folder in /tmp is
// created and checked. An empty result means there is no usable folder.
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
    // Kept even when the lock turns out to be taken, so that RequestShow looks for the socket in
    // the same folder.
    m_folder = GetRuntimeFolder();
    if (m_folder.empty())
        return Lock::Failed;
    const std::string path = m_folder + LockFileName();
    // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would hold
    // it after this process ended.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
    {
        // Not ours to open: another instance (of another user) has it, as a denied system
        // lock meant before.
        return errno == EACCES || errno == EPERM ? Lock::Taken : Lock::Failed;
    }
    // The lock belongs to the open file, not to the file's existence. The kernel drops it when the
    // process ends, even in a crash, so a lock file left behind blocks nobody.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Lock::Taken : Lock::Failed;
    }
    m_lockFd = fd;
    return Lock::Acquired;
}

// Needs a successful Acquire; a second call changes nothing. The members are set only after every
// step has worked, so a failure leaves nothing half open and the call can be repeated.
bool CSingleInstance::Listen()
{
    if (m_lockFd < 0)
        return false;
    if (m_listenFd >= 0)
        return true;
    const std::string path = m_folder + SocketName();
    sockaddr_un address{};
    if (!MakeAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file left by an instance that did not end cleanly; only the lock holder may
    // remove it.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return false;
    }
    // The mode is set before listen, as no connection is accepted until then; only this user can
    // connect.
    if (::chmod(path.c_str(), 0700) != 0 || ::listen(fd, SOMAXCONN) != 0)
    {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    m_listenFd = fd;
    m_socketPath = path;
    m_listener = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listener, &QSocketNotifier::activated, this, &CSingleInstance::OnNewConnection);
    return true;
}

bool CSingleInstance::IsListening() const
{
    return m_listenFd >= 0;
}

void CSingleInstance::OnNewConnection()
{
    // One wake-up may stand for several waiting callers, so accept until none is left. Each
    // CShowCaller deletes itself when done, or goes with this object.
    for (;;)
    {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: none left; anything else: try again on the next wake-up
        }
        new CShowCaller(fd, this, [this] { emit showRequested(); });
    }
}

// True only when the first instance confirmed the request. timeoutMs limits each wait by itself,
// so the whole call can take longer.
bool CSingleInstance::RequestShow(int timeoutMs)
{
    const std::string folder = m_folder.empty() ? GetRuntimeFolder() : m_folder;
    if (folder.empty())
        return false;
    sockaddr_un address{};
    if (!MakeAddress(folder + SocketName(), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Every way out after this point goes through here, so the descriptor is not leaked.
    const auto close = [fd](bool result)
    {
        ::close(fd);
        return result;
    };
    // A full backlog refuses for now rather than for good: retry within the time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EINPROGRESS)
        {
            // Once the socket is writable the attempt is over, but only SO_ERROR tells whether it
            // succeeded.
            int error = 0;
            socklen_t size = sizeof(error);
            if (!WaitFor(fd, POLLOUT, timeoutMs) ||
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
                return close(false);
            break;
        }
        // On a Unix socket EAGAIN means a full backlog. That alone is retried, every 10 ms until
        // the deadline; a refused connection or a missing file fails at once.
        if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline)
            return close(false); // nobody listens (yet), or a stale socket file
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const char request[] = "show\n";
    size_t sent = 0;
    // A send may take only part: after 2 of the 5 bytes, the next one starts at "ow\n". The
    // terminating zero is not sent.
    while (sent < sizeof(request) - 1)
    {
        const ssize_t count = ::send(fd, request + sent, sizeof(request) - 1 - sent, MSG_NOSIGNAL);
        if (count > 0)
            sent += static_cast<size_t>(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (!WaitFor(fd, POLLOUT, timeoutMs))
                return close(false);
        }
        else
            return close(false);
    }
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kMaxRequest)
    {
        char chunk[kMaxRequest];
        const ssize_t count = ::recv(fd, chunk, sizeof(chunk), 0);
        if (count > 0)
            answer.append(chunk, count);
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // On a time-out the answer is judged as far as it came, which without "ok" gives
            // false.
            if (!WaitFor(fd, POLLIN, timeoutMs))
                break;
        }
        else
            break; // the first instance closed the connection
    }
    // CShowCaller closes without a word on any other request, so an empty answer means it was not
    // accepted.
    return close(answer.trimmed() == "ok");
}
