#pragma once

#include <QObject>
#include <optional>
#include <string>

class QSocketNotifier;

// The one-instance rule: the first start holds a lock file (flock) in the user's runtime folder
// for as long as it runs and listens on a local socket beside it; a later start finds the lock
// taken, asks the first over the socket to show its clock window, and ends.
class CSingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Lock
    {
        Acquired, // this is the first instance
        Taken,    // another instance runs (or the lock is not ours to take)
        Failed,   // no usable runtime folder or lock file: the rule cannot be kept
    };

    explicit CSingleInstance(QObject* parent = nullptr);
    ~CSingleInstance() override;

    // Tries to take the lock; it is held until this object goes.
    Lock Acquire();
    // First instance: start answering show requests. False when the socket cannot be made.
    bool Listen();
    bool IsListening() const;
    // Later instance: ask the first to show its window. False when nobody listens yet (the
    // first is still starting) or it did not confirm within the time.
    bool RequestShow(int timeoutMs = 2000);

    // The user's runtime folder with a trailing "/": $XDG_RUNTIME_DIR, else /tmp/brevio-<uid>
    // (made private to the user). Empty when neither can be used.
    static std::string GetRuntimeFolder();
    // Tests put the runtime folder elsewhere so that they never meet a real running Brevio.
    static void SetRuntimeFolderOverride(std::optional<std::string> folder);
    // The folder choice alone, without touching the disk.
    static std::string ChooseRuntimeFolder(const char* xdgRuntimeDir, unsigned uid);
    // Makes a fallback runtime folder, or checks that an existing one is a real folder of
    // this user; its access is narrowed to the user.
    static bool PrepareRuntimeFolder(const std::string& folder);

    static const char* LockFileName() { return "brevio-instance.lock"; }
    static const char* SocketName() { return "brevio-instance.socket"; }

signals:
    // A later start asked for the clock window.
    void showRequested();

private:
    void OnNewConnection();

    int m_lockFd = -1;
    std::string m_folder;
    int m_listenFd = -1;
    std::string m_socketPath;
    QSocketNotifier* m_listener = nullptr;
};
