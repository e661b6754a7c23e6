/*
 * Checks how starting with the session is switched on and off through a .desktop file, from
 * choosing the program to the exact bytes written. SetAutostart is run against a temporary folder,
 * while ChooseAutostartCommand, MakeExecLine, QuoteExecArgument and EscapeDesktopValue are also
 * tested on their own with tables of cases. The overrides for the autostart folder, program folder
 * and program path, like the environment variables, belong to the whole process, so each change
 * has to be undone before the next test runs. GetPathKind serves as the probe: -1 for nothing
 * there, 0 for a file, 1 for a folder.
 */
#include "core/program_folder.h"
#include "core/utilities.h"
#include "platform/autostart.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
// Restores an environment variable on destruction.
class ScopedEnv
{
public:
    // A null value removes the variable for the lifetime of the object, which is not the same as
    // setting it to an empty string.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // Copied before the change, since the pointer from getenv may not survive a later setenv
        // or unsetenv.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    // Empty when the variable was not set before, so that the destructor unsets it rather than
    // leaving an empty value.
    std::optional<std::string> m_old;
};

// Sends entries to a folder below the temporary one. The fixture does not create config/autostart,
// so the first enabling has to make it.
class AutostartTest : public testing::Test
{
protected:
    AutostartTest() { SetAutostartFolderOverride(m_dir.path() + "config/autostart"); }
    ~AutostartTest() override { SetAutostartFolderOverride(std::nullopt); }

    // Where the entry of that name is expected. The join relies on path() ending with a slash.
    std::string Entry(const std::string& name) const
    {
        return m_dir.path() + "config/autostart/" + name + ".desktop";
    }

    TempDir m_dir;
    MessageRecorder m_messages;
};

TEST_F(AutostartTest, EnablingWritesTheEntryAndDisablingRemovesIt)
{
    const std::string target = "/opt/my clocks/brevio";
    ASSERT_TRUE(SetAutostart(true, target, "brevio", "MINISIZE", "brevio", "/opt/brevio.png"));
    // The whole file is compared, so the order of the lines counts too. The space in the target
    // puts quotes around the program but not around the argument.
    EXPECT_EQ(ReadFileBytes(Entry("brevio")), "[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=brevio\n"
                                              "Exec=\"/opt/my clocks/brevio\" MINISIZE\n"
                                              "Comment=brevio\n"
                                              "Icon=/opt/brevio.png\n");
    // No temporary file may be left beside the finished entry.
    EXPECT_EQ(GetPathKind(Entry("brevio") + ".tmp"), -1);

    // Written again over the old one, now without an icon.
    ASSERT_TRUE(SetAutostart(true, "/usr/bin/brevio", "brevio", "MINISIZE", "brevio", ""));
    // The new text is shorter than the old, so a leftover tail or Icon line would show here.
    EXPECT_EQ(ReadFileBytes(Entry("brevio")), "[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=brevio\n"
                                              "Exec=/usr/bin/brevio MINISIZE\n"
                                              "Comment=brevio\n");

    ASSERT_TRUE(SetAutostart(false, "/usr/bin/brevio", "brevio", "MINISIZE", "brevio", ""));
    EXPECT_EQ(GetPathKind(Entry("brevio")), -1);
    // Nothing there any more: still success.
    EXPECT_TRUE(SetAutostart(false, "/usr/bin/brevio", "brevio", "MINISIZE", "brevio", ""));
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(AutostartTest, WithoutTargetAndNameTheEntryRunsThisProgram)
{
    std::string program;
    ASSERT_TRUE(GetProgramPath(program));
    // The entry is named after the last part of the program's path, and so is its file.
    const std::string name = program.substr(program.rfind('/') + 1);

    ASSERT_TRUE(SetAutostart(true, "", "", "MINISIZE", "brevio", ""));
    const std::string text = ReadFileBytes(Entry(name));
    // The line feeds on both sides tie the match to a complete line, so a longer value or a key
    // merely ending in Name cannot pass.
    EXPECT_NE(text.find("\nName=" + name + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=" + program + " MINISIZE\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nComment=brevio\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Icon="), std::string::npos) << text;

    ASSERT_TRUE(SetAutostart(false, "", "", "MINISIZE", "brevio", ""));
    EXPECT_EQ(GetPathKind(Entry(name)), -1);
}

TEST_F(AutostartTest, AProgramFolderOfItsOwnGoesIntoTheEntry)
{
    std::string program;
    ASSERT_TRUE(GetProgramPath(program));
    const std::string name = program.substr(program.rfind('/') + 1);
    // Nothing of that name is installed on this PATH.
    ::mkdir((m_dir.path() + "bin").c_str(), 0755);
    // The folder is empty, so the search for an installed program finds nothing and the running
    // one is used.
    const ScopedEnv path("PATH", (m_dir.path() + "bin").c_str());

    SetProgramFolderOverride(m_dir.path() + "my data");
    const bool done = SetAutostart(true, "", "", "MINISIZE", "brevio", "");
    // Undone before the assertion, because a failed ASSERT returns at once and would leave the
    // override to later tests.
    SetProgramFolderOverride(std::nullopt);
    ASSERT_TRUE(done);
    const std::string text = ReadFileBytes(Entry(name));
    // The space in the folder puts the whole assignment in quotes, name included. The folder was
    // given without a slash at the end and is written with one.
    EXPECT_NE(text.find("\nExec=env \"BREVIO_HOME=" + m_dir.path() + "my data/\" " + program +
                        " MINISIZE\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(m_messages.texts().empty());
}

// Files standing in for a build tree, an installed program and the user's data.
class AutostartCommandTest : public testing::Test
{
protected:
    // Builds one file or folder for each situation: a runnable build, an installed program reached
    // through a link in bin, a file without execute permission, and a folder that has the
    // program's name.
    AutostartCommandTest()
    {
        for (const char* folder :
             {"build/program", "bin", "lib/brevio", "noexec", "isdir/brevio", "data", "empty"})
            std::filesystem::create_directories(m_dir.path() + folder);
        MakeFile("build/program/brevio", 0755);
        MakeFile("lib/brevio/brevio", 0755);
        MakeFile("noexec/brevio", 0644);
        std::filesystem::create_symlink(m_dir.path() + "lib/brevio/brevio",
                                        m_dir.path() + "bin/brevio");
    }
    void MakeFile(const std::string& name, mode_t mode) const
    {
        WriteFileBytes(m_dir.path() + name, "#!/bin/sh\n");
        ::chmod((m_dir.path() + name).c_str(), mode);
    }
    // An empty name stays empty instead of turning into the temporary folder itself.
    std::string P(const std::string& name) const { return name.empty() ? "" : m_dir.path() + name; }

    TempDir m_dir;
};

TEST_F(AutostartCommandTest, PrefersAnInstalledProgramAndPassesTheFolderOnlyWhenNeeded)
{
    struct Case
    {
        const char* what;
        // The first three strings go into ChooseAutostartCommand, the last two are what must come
        // out. An empty passedFolder means the program finds that folder without being told.
        std::string running;
        std::string folder;
        std::string searchPath;
        std::string executable;
        std::string passedFolder;
    };
    const std::string build = P("build/program/brevio");
    // In the linked case bin/brevio leads to lib/brevio/brevio, so the program's own folder is
    // lib/brevio/. The wanted folder is the same, so none is passed, yet the executable stays the
    // link's path. With data/ as the folder, the same program needs it passed.
    const Case cases[] = {
        {"the build on its own folder", build, P("build/program/"), P("empty"), build, ""},
        {"the build on the user's data", build, P("data"), P("empty"), build, P("data/")},
        {"the folder written another way is the same folder", build, P("data/../build/program"), "",
         build, ""},
        {"an installed one is preferred", build, P("data/"), P("empty") + ":" + P("bin"),
         P("bin/brevio"), P("data/")},
        // Found through a link, it runs on the folder the link leads to.
        {"the installed one on its own folder", build, P("lib/brevio/"), P("bin"), P("bin/brevio"),
         ""},
        {"relative, empty, not executable and folder entries are passed over", build, P("data/"),
         "bin::" + P("noexec") + ":" + P("isdir") + ":" + P("bin"), P("bin/brevio"), P("data/")},
        {"replaced while running: the installed one", build + " (deleted)", P("data/"), P("bin"),
         P("bin/brevio"), P("data/")},
    };
    for (const Case& c : cases)
    {
        const std::optional<AutostartCommand> command =
            ChooseAutostartCommand(c.running, c.folder, c.searchPath);
        // Must stop the test here, as the next lines read the value.
        ASSERT_TRUE(command.has_value()) << c.what;
        EXPECT_EQ(command->strExecutable, c.executable) << c.what;
        EXPECT_EQ(command->strProgramFolder, c.passedFolder) << c.what;
    }

    // Replaced while running and nothing installed: nothing fit to start.
    EXPECT_FALSE(ChooseAutostartCommand(build + " (deleted)", P("data/"), P("empty")));
    // An empty search path gives the same answer as one that holds no program.
    EXPECT_FALSE(ChooseAutostartCommand(build + " (deleted)", P("data/"), ""));

    // A relative program folder is written out in full.
    const std::optional<AutostartCommand> relative = ChooseAutostartCommand(build, "data", "");
    ASSERT_TRUE(relative.has_value());
    // The current directory is the base, and the closing slash is added as for absolute folders.
    EXPECT_EQ(relative->strProgramFolder,
              (std::filesystem::current_path() / "data").string() + "/");
}

TEST_F(AutostartTest, AProgramReplacedWhileRunningNeverGoesIntoTheEntry)
{
    ::mkdir((m_dir.path() + "bin").c_str(), 0755);
    const ScopedEnv path("PATH", (m_dir.path() + "bin").c_str());
    // A valid entry from before, against which the refused attempt is compared.
    ASSERT_TRUE(SetAutostart(true, "/usr/bin/brevio", "brevio", "MINISIZE", "brevio", ""));
    const std::string before = ReadFileBytes(Entry("brevio"));

    SetProgramFolderOverride(m_dir.path() + "data");
    // Linux adds this mark to the path of a running program whose file has been removed or
    // replaced; such a path cannot be started.
    SetProgramPathOverride(m_dir.path() + "build/brevio (deleted)");
    // This refusal is reported on stderr and not through the message recorder, which must still be
    // empty at the end.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SetAutostart(true, "", "", "MINISIZE", "brevio", ""));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFileBytes(Entry("brevio")), before);
    EXPECT_NE(said.find(Entry("brevio") + " is left as it is"), std::string::npos) << said;

    // Once one is installed, that one goes in.
    WriteFileBytes(m_dir.path() + "bin/brevio", "#!/bin/sh\n");
    ::chmod((m_dir.path() + "bin/brevio").c_str(), 0755);
    // The overrides are still in force: the running path is as unusable as before, and only the
    // new file found through PATH makes the difference.
    EXPECT_TRUE(SetAutostart(true, "", "", "MINISIZE", "brevio", ""));
    EXPECT_NE(ReadFileBytes(Entry("brevio"))
                  .find("\nExec=env BREVIO_HOME=" + m_dir.path() + "data/ " + m_dir.path() +
                        "bin/brevio MINISIZE\n"),
              std::string::npos)
        << ReadFileBytes(Entry("brevio"));

    // Disabled, the entry is found by the name without the mark.
    EXPECT_TRUE(SetAutostart(false, "", "", "MINISIZE", "brevio", ""));
    // Cleared only after disabling, which takes the entry's name from the overridden path. The
    // checks since the overrides were set are EXPECTs, so a failure still gets here.
    SetProgramPathOverride(std::nullopt);
    SetProgramFolderOverride(std::nullopt);
    EXPECT_EQ(GetPathKind(Entry("brevio")), -1);
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST(AutostartExecLineTest, TheFolderIsPassedThroughEnvAndEveryWordIsQuoted)
{
    struct Case
    {
        AutostartCommand command;
        std::string exec; // as it stands in the file
    };
    // Two layers apply in turn. For my $data the quoting puts one backslash before the dollar
    // sign, then the value escaping doubles it, so the file holds two; the C++ literal doubles
    // them once more. A percent sign is doubled without needing quotes.
    const Case cases[] = {
        {{"/usr/bin/brevio", ""}, "/usr/bin/brevio MINISIZE"},
        {{"/opt/b/brevio", "/home/u/.local/share/brevio/"},
         "env BREVIO_HOME=/home/u/.local/share/brevio/ /opt/b/brevio MINISIZE"},
        {{"/opt/my clocks/brevio", "/home/u/my $data/"},
         "env \"BREVIO_HOME=/home/u/my \\\\$data/\" \"/opt/my clocks/brevio\" MINISIZE"},
        {{"/opt/b/brevio", "/home/u/100%/"},
         "env BREVIO_HOME=/home/u/100%%/ /opt/b/brevio MINISIZE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeDesktopValue(MakeExecLine(c.command, "MINISIZE")), c.exec) << c.exec;
    // An empty argument leaves no space at the end of the line.
    EXPECT_EQ(MakeExecLine({"/usr/bin/brevio", ""}, ""), "/usr/bin/brevio");
}

// The last part of the target is taken after either kind of slash, and an extension is kept:
// clock.bin stays clock.bin, while the backslash path gives clock.
TEST_F(AutostartTest, TheNameDefaultsToTheTargetsFileName)
{
    ASSERT_TRUE(SetAutostart(true, "/opt/x/clock.bin", "", "MINISIZE", "brevio", ""));
    EXPECT_EQ(GetPathKind(Entry("clock.bin")), 0);
    ASSERT_TRUE(SetAutostart(true, "C:\\Clocks\\clock", "", "MINISIZE", "brevio", ""));
    EXPECT_EQ(GetPathKind(Entry("clock")), 0);
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeIsReported)
{
    // A plain file where a parent folder would be needed makes creation fail with ENOTDIR,
    // whatever the rights of the user running the test.
    WriteFileBytes(m_dir.path() + "file", "x");
    SetAutostartFolderOverride(m_dir.path() + "file/autostart");
    EXPECT_FALSE(SetAutostart(true, "/usr/bin/brevio", "brevio", "MINISIZE", "brevio", ""));
    EXPECT_EQ(m_messages.texts(), std::vector<std::string>{GetSystemErrorText(ENOTDIR)});
    // No entry can exist below a plain file, so disabling already has what it wants and succeeds.
    EXPECT_TRUE(SetAutostart(false, "/usr/bin/brevio", "brevio", "MINISIZE", "brevio", ""));
}

TEST(AutostartFolderTest, FollowsTheBaseDirectoryRules)
{
    TempDir dir;
    const ScopedEnv home("HOME", (dir.path() + "home").c_str());
    struct Case
    {
        const char* configHome;
        std::string expected;
    };
    // A closing slash is not doubled. An unset, empty or relative value is passed over in favour
    // of .config under HOME.
    const Case cases[] = {
        {"/xdg/config", "/xdg/config/autostart/"},
        {"/xdg/config/", "/xdg/config/autostart/"},
        {nullptr, dir.path() + "home/.config/autostart/"},
        {"", dir.path() + "home/.config/autostart/"},
        {"relative/config", dir.path() + "home/.config/autostart/"},
    };
    for (const Case& c : cases)
    {
        // Lives for one round, so the old value is back before the next case sets its own.
        const ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        // A starting value that matches no expected one, so a call that leaves the path alone is
        // noticed.
        std::string path = "untouched";
        ASSERT_TRUE(GetSpecialFolder(false, path, SpecialFolder::Autostart));
        EXPECT_EQ(path, c.expected) << (c.configHome ? c.configHome : "(unset)");
    }

    const ScopedEnv config("XDG_CONFIG_HOME", (dir.path() + "cfg").c_str());
    std::string path;
    // With true the folder must exist afterwards, although neither cfg nor autostart was there
    // before.
    ASSERT_TRUE(GetSpecialFolder(true, path, SpecialFolder::Autostart));
    EXPECT_EQ(path, dir.path() + "cfg/autostart/");
    EXPECT_EQ(GetPathKind(path), 1);
}

TEST(DesktopEntryTextTest, ExecArgumentsAreQuotedWhereNeeded)
{
    struct Case
    {
        std::string argument;
        std::string quoted; // as it stands in the file, after the value escapes
    };
    // A percent sign alone is doubled but not quoted; it is the space that brings the quotes in
    // 50% off. A tab or line feed brings quotes too, but passes through the quoting unchanged and
    // becomes a backslash sequence only in the value escaping, hence a single backslash.
    const Case cases[] = {
        {"/usr/bin/brevio", "/usr/bin/brevio"},
        {"MINISIZE", "MINISIZE"},
        {"/opt/my clocks/brevio", "\"/opt/my clocks/brevio\""},
        {"/opt/it's/brevio", "\"/opt/it's/brevio\""},
        {"/opt/\"q\"/brevio", "\"/opt/\\\\\"q\\\\\"/brevio\""},
        {"/opt/$HOME/`x`", "\"/opt/\\\\$HOME/\\\\`x\\\\`\""},
        // A literal backslash takes four in the file.
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
        {"/opt/100%/brevio", "/opt/100%%/brevio"},
        {"/opt/50% off/brevio", "\"/opt/50%% off/brevio\""},
        {"/opt/tab\there", "\"/opt/tab\\there\""},
        {"/opt/line\nfeed", "\"/opt/line\\nfeed\""},
        {"", "\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeDesktopValue(QuoteExecArgument(c.argument)), c.quoted) << c.argument;

    // Only the leading space becomes \s; the one inside the text stays as it is.
    EXPECT_EQ(EscapeDesktopValue(" lead and\\back"), "\\slead and\\\\back");
}
} // namespace
