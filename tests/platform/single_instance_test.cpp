/*
 * Tests the single-instance lock and the show request, partly inside this process and partly
 * between real helper processes. The helper prints a line for each step it reaches, and the tests
 * wait for such lines to know when the next process may start. Processes are tied together by the
 * temporary runtime folder: the fixture sets it as a static override here and it is handed to the
 * helper as its first argument. The remaining tests check how that folder is chosen and prepared.
 */
#include "core/utilities.h"
#include "platform/single_instance.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A helper process that is always ended, whatever the test's outcome.
class HelperProcess
{
public:
    // Starts the program without waiting for it. The runtime folder becomes argv[1], and the role
    // with its options follows.
    HelperProcess(const std::string& runtime, const QStringList& args)
    {
        m_process.setProgram(QStringLiteral(BREVIO_SINGLE_INSTANCE_HELPER));
        m_process.setArguments(QStringList{QString::fromStdString(runtime)} + args);
        // Keeps warnings on the error channel out of the output, which some tests compare as a
        // whole.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
    }
    ~HelperProcess()
    {
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Waits until the helper has printed the line; false after the time-out.
    bool WaitForLine(const QByteArray& line, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!HasLine(line))
        {
            // The time left is worked out anew in each round, so output that arrives in small
            // pieces can't stretch the total wait.
            const int left = timeoutMs - static_cast<int>(clock.elapsed());
            if (left <= 0)
                return false;
            // A false result may also mean a time-out. Waiting ends here just when the process is
            // gone, as no further line can come then.
            if (!m_process.waitForReadyRead(left) && m_process.state() == QProcess::NotRunning)
            {
                // Lines printed right before the exit may still be in the pipe.
                m_output += m_process.readAllStandardOutput();
                return HasLine(line);
            }
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }
    // True needs an end within the time and without a crash; the exit code is not looked at.
    bool Finish(int timeoutMs = 10000)
    {
        const bool done = m_process.waitForFinished(timeoutMs);
        m_output += m_process.readAllStandardOutput();
        return done && m_process.exitStatus() == QProcess::NormalExit;
    }
    // Collects whatever the helper prints within the time.
    void Drain(int ms)
    {
        m_process.waitForReadyRead(ms);
        m_output += m_process.readAllStandardOutput();
    }
    void KillHard()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int CountLines(const QByteArray& line) const
    {
        // Compares whole lines, so "not listening" doesn't count as "listening".
        return static_cast<int>(m_output.split('\n').count(line));
    }
    const QByteArray& Output() const { return m_output; }

private:
    // Searches the output gathered since the start: a line that came before the call is found at
    // once, without waiting.
    bool HasLine(const QByteArray& line) const { return m_output.split('\n').contains(line); }

    QProcess m_process;
    QByteArray m_output;
};

class SingleInstanceTest : public testing::Test
{
protected:
    // The override is static and would reach later tests, so the destructor clears it. The folder
    // itself is removed after that, when the members go.
    SingleInstanceTest() { CSingleInstance::SetRuntimeFolderOverride(m_dir.path()); }
    ~SingleInstanceTest() override { CSingleInstance::SetRuntimeFolderOverride(std::nullopt); }

    TempDir m_dir;
};

TEST_F(SingleInstanceTest, TheLockIsHeldUntilTheFirstGoes)
{
    // Held by pointer so that the test can destroy it midway and see the lock become free for the
    // second object, which simply tries again.
    auto first = std::make_unique<CSingleInstance>();
    ASSERT_EQ(first->Acquire(), CSingleInstance::Lock::Acquired);
    CSingleInstance second;
    EXPECT_EQ(second.Acquire(), CSingleInstance::Lock::Taken);
    first.reset();
    EXPECT_EQ(second.Acquire(), CSingleInstance::Lock::Acquired);
    EXPECT_EQ(GetPathKind(m_dir.path() + CSingleInstance::LockFileName()), 0);
}

TEST_F(SingleInstanceTest, NoUsableRuntimeFolderMeansNoLock)
{
    // A path that leads through a regular file can't be created as a folder, whoever runs the
    // test.
    WriteFileBytes(m_dir.path() + "file", "x");
    CSingleInstance::SetRuntimeFolderOverride(m_dir.path() + "file/runtime");
    CSingleInstance instance;
    EXPECT_EQ(instance.Acquire(), CSingleInstance::Lock::Failed);
    EXPECT_FALSE(instance.Listen());
}

TEST(RuntimeFolderTest, ComesFromTheEnvironmentOrAPrivateFolderInTmp)
{
    // An absolute path is kept and ends in exactly one slash. A null, empty or relative one gives
    // way to a folder in /tmp named after the user number, so 5 leads to /tmp/brevio-5/.
    EXPECT_EQ(CSingleInstance::ChooseRuntimeFolder("/run/user/1000", 1000), "/run/user/1000/");
    EXPECT_EQ(CSingleInstance::ChooseRuntimeFolder("/run/user/7/", 7), "/run/user/7/");
    EXPECT_EQ(CSingleInstance::ChooseRuntimeFolder(nullptr, 1000), "/tmp/brevio-1000/");
    EXPECT_EQ(CSingleInstance::ChooseRuntimeFolder("", 5), "/tmp/brevio-5/");
    EXPECT_EQ(CSingleInstance::ChooseRuntimeFolder("relative", 5), "/tmp/brevio-5/");
}

TEST(RuntimeFolderTest, TheFallbackFolderMustBeThisUsersOwn)
{
    TempDir dir;
    struct stat info
    {
    };

    const std::string fresh = dir.path() + "fresh";
    ASSERT_TRUE(CSingleInstance::PrepareRuntimeFolder(fresh));
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::string open = dir.path() + "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    // The umask may have narrowed the mode given to mkdir, with 022 from 0777 to 0755; chmod sets
    // the wide mode for certain.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    // An existing folder of this user is accepted, but its rights are cut down to the owner's.
    ASSERT_TRUE(CSingleInstance::PrepareRuntimeFolder(open));
    ASSERT_EQ(::stat(open.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::string link = dir.path() + "link";
    // The target is the folder accepted above, so the refusal is due to the link itself.
    ASSERT_EQ(::symlink(fresh.c_str(), link.c_str()), 0);
    EXPECT_FALSE(CSingleInstance::PrepareRuntimeFolder(link));

    const std::string file = dir.path() + "file";
    WriteFileBytes(file, "x");
    EXPECT_FALSE(CSingleInstance::PrepareRuntimeFolder(file));
}

TEST_F(SingleInstanceTest, ASecondStartAsksTheFirstToShowItself)
{
    HelperProcess first(m_dir.path(), {QStringLiteral("first")});
    // Without this wait the second process could ask before anyone listens and print "not shown".
    ASSERT_TRUE(first.WaitForLine("listening")) << first.Output().toStdString();
    EXPECT_EQ(first.CountLines("acquired"), 1);

    for (int start = 1; start <= 2; ++start)
    {
        HelperProcess second(m_dir.path(), {QStringLiteral("second")});
        ASSERT_TRUE(second.Finish());
        EXPECT_EQ(second.Output(), "taken\nshown\n");
        ASSERT_TRUE(first.WaitForLine("show requested"));
    }
    // One show per later start, and no more.
    first.Drain(300);
    EXPECT_EQ(first.CountLines("show requested"), 2);
}

TEST_F(SingleInstanceTest, ASecondStartBeforeTheFirstListensEndsQuietly)
{
    HelperProcess first(m_dir.path(), {QStringLiteral("first"), QStringLiteral("--no-listen")});
    // The lock is taken at this point, while the helper skips Listen() and goes on into its event
    // loop.
    ASSERT_TRUE(first.WaitForLine("acquired"));

    HelperProcess second(m_dir.path(), {QStringLiteral("second")});
    // A request that nobody answers still has to end normally, without a crash or a hang.
    ASSERT_TRUE(second.Finish());
    EXPECT_EQ(second.Output(), "taken\nnot shown\n");
    first.Drain(300);
    EXPECT_EQ(first.CountLines("show requested"), 0);
}

TEST_F(SingleInstanceTest, AFirstThatDiedLeavesNothingInTheWay)
{
    {
        HelperProcess dead(m_dir.path(), {QStringLiteral("first")});
        ASSERT_TRUE(dead.WaitForLine("listening"));
        // A killed process runs no destructors, so whatever they would tidy up stays behind.
        dead.KillHard();
    }
    // Its socket file is still there; the next first start replaces it.
    EXPECT_EQ(GetPathKind(m_dir.path() + CSingleInstance::SocketName()), 0);

    HelperProcess first(m_dir.path(), {QStringLiteral("first")});
    // Reaching this line takes both the lock and a working Listen() despite the dead process's
    // socket file.
    ASSERT_TRUE(first.WaitForLine("listening")) << first.Output().toStdString();
    EXPECT_EQ(first.CountLines("acquired"), 1);
    HelperProcess second(m_dir.path(), {QStringLiteral("second")});
    ASSERT_TRUE(second.Finish());
    EXPECT_EQ(second.Output(), "taken\nshown\n");
    EXPECT_TRUE(first.WaitForLine("show requested"));
}
} // namespace
