// The brevio executable as a real process, with its program folder, autostart folder and
// runtime folder all inside a temporary folder.
#include "core/utilities.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace
{
// Owns one run of the program from construction to destruction. Standard output gathers in
// m_output as the methods read it, so a later search still sees earlier text. Standard error is
// not collected.
class BrevioProcess
{
public:
    // start() does not wait for the program, and nothing here reports a launch that failed. That
    // shows up later, as false from WaitForText or -1 from Finish.
    BrevioProcess(const QProcessEnvironment& environment, const QStringList& args,
                  const QString& workingFolder = {})
    {
        m_process.setProgram(QStringLiteral(BREVIO_EXECUTABLE));
        if (!workingFolder.isEmpty())
            m_process.setWorkingDirectory(workingFolder);
        m_process.setArguments(args);
        m_process.setProcessEnvironment(environment);
        m_process.start();
    }
    ~BrevioProcess()
    {
        // A failed ASSERT leaves the test body early, so the process may still be running here.
        // Killing it and waiting keeps it from outliving the fixture's folders.
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The exit code, or -1 when it did not end normally within the time.
    int Finish(int timeoutMs = 20000)
    {
        // Qt also returns false here for a process it already knows to have finished, so call this
        // once, and not after WaitForText has seen the exit. On -1 the pending output is not added
        // to m_output.
        if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        m_output += m_process.readAllStandardOutput();
        return m_process.exitCode();
    }
    bool WaitForText(const QByteArray& text, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_output.contains(text))
        {
            // The time limit covers the whole wait, not each read: with 15000 of 20000 ms used,
            // the next read may wait 5000 ms at most.
            const int left = timeoutMs - static_cast<int>(clock.elapsed());
            // The text is searched before this check, so output that came with the process's end
            // still counts.
            if (left <= 0 || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(left);
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }
    std::string Output() const { return m_output.toStdString(); }
    // A first instance runs until its clock is closed: once start-up has reported, end it.
    bool StartedThenEnded()
    {
        // Nothing is read after this call, so Output() ends with the read that brought the text.
        // Callers can look only for lines reported by then. The result tells whether start-up was
        // reported, not how the process ended.
        const bool bStarted = WaitForText("first instance");
        m_process.terminate();
        m_process.waitForFinished(5000);
        return bStarted;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Every file below a folder with its bytes and modification time.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    // Folders are entries too, with empty contents. Comparing two snapshots therefore shows added
    // and removed paths, and through the nanosecond times also a file rewritten with the same
    // bytes.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        // This declares a zeroed variable, not a type. The word struct is needed because stat is
        // also the name of a function.
        struct stat info
        {
        };
        ::lstat(entry.path().c_str(), &info);
        files[entry.path().string()] =
            std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" +
            (entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "");
    }
    return files;
}

// Googletest builds a new fixture for each test, so tests share no folders. Within one test,
// successive processes do share them and find what the earlier ones left.
class BrevioProcessTest : public testing::Test
{
protected:
    BrevioProcessTest()
    {
        // Names are appended directly, so m_dir.path() has to end in a slash. Mode 0700 is what
        // the XDG rules ask of a runtime folder.
        for (const char* folder : {"home", "config", "runtime"})
            ::mkdir((m_dir.path() + folder).c_str(), 0700);
        // The inherited variables stay, so the program still finds what it needs to run; the
        // inserts below replace the ones that would lead to the user's real folders.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("BREVIO_HOME", Path("home"));
        m_environment.insert("XDG_CONFIG_HOME", Path("config"));
        m_environment.insert("XDG_RUNTIME_DIR", Path("runtime"));
        m_environment.insert("HOME", Path("home"));
        // Qt's offscreen platform lets the clock window open without a display.
        m_environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The shipped skins: without a skin list the library would stop start-up with a
        // message box that nobody can close here.
        std::filesystem::copy(std::filesystem::path(BREVIO_EXECUTABLE).parent_path() / "skins",
                              m_dir.path() + "home/skins",
                              std::filesystem::copy_options::recursive);
    }

    QString Path(const std::string& name) const
    {
        return QString::fromStdString(m_dir.path() + name);
    }
    std::string Entry() const { return m_dir.path() + "config/autostart/brevio.desktop"; }
    void WriteConfig(const std::string& text) const
    {
        WriteFileBytes(m_dir.path() + "home/config.cfg", text);
    }

    TempDir m_dir;
    QProcessEnvironment m_environment;
};

TEST_F(BrevioProcessTest, TheAutostartEntryFollowsAutoRun)
{
    struct Case
    {
        std::string config;
        bool entry;
    };
    // The order matters, as each case starts with the entry the previous one left. An "off" after
    // an "on" checks removal, and an "on" after an "off" checks creation.
    const Case cases[] = {
        {"DEFAULT_MUSIC=chime.wav\n", true},
        {"autoRun=0\n", false},
        {"autoRun=1\n", true},
        {"autoRun=0\n", false}, // removed again when it was there
        {"autoRun=5\n", true},
        {"autoRun=no\n", true}, // unreadable: the default applies
        {"autoRun =0\n", true}, // a different key
        {"autoRun=-0\n", false},
    };
    for (const Case& c : cases)
    {
        WriteConfig(c.config);
        // Must have ended before the next round, or the next start would find a running instance
        // and never report itself as the first.
        BrevioProcess brevio(m_environment, {});
        ASSERT_TRUE(brevio.StartedThenEnded()) << c.config << brevio.Output();
        EXPECT_EQ(GetPathKind(Entry()), c.entry ? 0 : -1) << c.config << brevio.Output();
        EXPECT_NE(brevio.Output().find(c.entry ? "autostart on" : "autostart off"),
                  std::string::npos)
            << brevio.Output();
    }

    // An empty configuration leaves autoRun at its default, which is on, so the entry is written
    // again after the last case removed it.
    WriteConfig("");
    BrevioProcess brevio(m_environment, {});
    ASSERT_TRUE(brevio.StartedThenEnded()) << brevio.Output();
    // It runs on BREVIO_HOME, which a login's session does not have: the entry passes it on.
    EXPECT_EQ(ReadFileBytes(Entry()), "[Desktop Entry]\n"
                                      "Type=Application\n"
                                      "Name=brevio\n"
                                      "Exec=env BREVIO_HOME=" +
                                          m_dir.path() +
                                          "home/ " BREVIO_EXECUTABLE " MINISIZE\n"
                                          "Comment=brevio\n");
}

// The words of an entry's Exec value as a launcher splits them (no field codes used here).
QStringList ExecWords(const std::string& entry)
{
    // The leading newline makes the key match only at the start of a line, so "TryExec=" is not
    // taken for it.
    const std::size_t at = entry.find("\nExec=");
    if (at == std::string::npos)
        return {};
    // The 6 is the length of "\nExec=". With a match at 40 and the next newline at 60, the value
    // is the 14 characters from 46. Without a closing newline it runs to the end of the entry.
    const std::string value = entry.substr(at + 6, entry.find('\n', at + 6) - at - 6);
    // First the string escapes, then the quoting of the Exec rules.
    std::string line;
    // The two passes must stay separate and in this order. A dollar sign stored as "\\$" inside
    // quotes becomes \$ in this pass and a plain $ in the next.
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        if (value[i] == '\\' && i + 1 < value.size())
        {
            const char c = value[++i];
            line += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        }
        else
        {
            line += value[i];
        }
    }
    QStringList words;
    std::string word;
    bool bQuoted = false;
    bool bInWord = false;
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (c == ' ' && !bQuoted)
        {
            // Without the flag, a run of several spaces would produce empty words.
            if (bInWord)
                words.append(QString::fromStdString(word));
            word.clear();
            bInWord = false;
            continue;
        }
        // Set before the quote is looked at, so that "" counts as an empty word.
        bInWord = true;
        if (c == '"')
            bQuoted = !bQuoted;
        else if ((bQuoted && c == '\\') || (c == '%' && i + 1 < line.size() && line[i + 1] == '%'))
            word += line[++i];
        else
            word += c;
    }
    if (bInWord)
        words.append(QString::fromStdString(word));
    return words;
}

TEST_F(BrevioProcessTest, TheAutostartEntryStartsTheProgramOnTheFolderItWasWrittenFrom)
{
    // A folder name that needs quoting, reached through a relative BREVIO_HOME.
    ::mkdir((m_dir.path() + "my data").c_str(), 0700);
    // The program now runs on "my data", and it needs the skins there to get through start-up.
    std::filesystem::rename(m_dir.path() + "home/skins", m_dir.path() + "my data/skins");
    WriteFileBytes(m_dir.path() + "my data/config.cfg", "");
    QProcessEnvironment environment = m_environment;
    // Relative to the working folder given to the process below. The entry has to hold the full
    // path, since the later start happens in "/".
    environment.insert("BREVIO_HOME", "my data");
    {
        BrevioProcess brevio(environment, {}, Path(""));
        ASSERT_TRUE(brevio.StartedThenEnded()) << brevio.Output();
    }

    // Started as the session starts it after a login: without BREVIO_HOME, elsewhere.
    const QStringList words = ExecWords(ReadFileBytes(Entry()));
    ASSERT_GE(words.size(), 2) << ReadFileBytes(Entry());
    // From here on only the entry itself can tell the program where its folder is.
    environment.remove("BREVIO_HOME");
    QProcess login;
    login.setProcessEnvironment(environment);
    login.setWorkingDirectory(QStringLiteral("/"));
    login.setProgram(words[0]);
    login.setArguments(words.mid(1));
    login.start();
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    // Bytes still buffered keep the loop going after the process has ended, and the short waits
    // let the overall limit be checked twice a second.
    while (!output.contains("first instance") && clock.elapsed() < 20000 &&
           (login.state() != QProcess::NotRunning || login.bytesAvailable() > 0))
    {
        login.waitForReadyRead(500);
        output += login.readAllStandardOutput();
    }
    login.terminate();
    login.waitForFinished(5000);
    output += login.readAllStandardOutput();
    // The semicolon that follows the path in the output pins its end, so a longer path would not
    // match.
    EXPECT_TRUE(
        output.contains("program folder " + QByteArray::fromStdString(m_dir.path()) + "my data/;"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("MINISIZE yes")) << output.toStdString();
}

TEST_F(BrevioProcessTest, MinisizeIsReadAfterQtTookItsOwnArguments)
{
    WriteConfig("autoRun=0\n");
    struct Case
    {
        QStringList args;
        bool minisize;
    };
    // Qt removes "-style fusion" from the arguments it hands on, which leaves the single word
    // MINISIZE. No shell is involved, so the leading space in the third case reaches the program.
    const Case cases[] = {
        {{"MINISIZE"}, true},
        {{"-style", "fusion", "MINISIZE"}, true},
        {{" MINISIZE"}, false},
        {{"minisize"}, false},
    };
    for (const Case& c : cases)
    {
        BrevioProcess brevio(m_environment, c.args);
        ASSERT_TRUE(brevio.StartedThenEnded()) << brevio.Output();
        EXPECT_NE(brevio.Output().find(c.minisize ? "MINISIZE yes" : "MINISIZE no"),
                  std::string::npos)
            << c.args.join('|').toStdString() << ": " << brevio.Output();
    }
}

TEST_F(BrevioProcessTest, ASecondStartAsksTheFirstAndWritesNothing)
{
    WriteConfig("DEFAULT_MUSIC=chime.wav\n");
    BrevioProcess first(m_environment, {"--stay"});
    ASSERT_TRUE(first.WaitForText("first instance")) << first.Output();
    ASSERT_EQ(GetPathKind(Entry()), 0);

    // Were the second to get past the check, it would put the entry back.
    std::filesystem::remove(Entry());
    // Taken after the entry is removed and before the second start, so a difference later on can
    // be put down to what ran in between.
    const auto programFolder = Snapshot(m_dir.path() + "home");
    const auto configFolder = Snapshot(m_dir.path() + "config");

    BrevioProcess second(m_environment, {"MINISIZE"});
    ASSERT_EQ(second.Finish(), 0);
    EXPECT_NE(second.Output().find("asked to show its clock"), std::string::npos)
        << second.Output();
    // The first process may report the request only after the second has exited, so this waits
    // instead of looking at the output once.
    EXPECT_TRUE(first.WaitForText("show requested")) << first.Output();

    EXPECT_EQ(Snapshot(m_dir.path() + "home"), programFolder);
    EXPECT_EQ(Snapshot(m_dir.path() + "config"), configFolder);
    EXPECT_EQ(GetPathKind(Entry()), -1);
}
} // namespace
