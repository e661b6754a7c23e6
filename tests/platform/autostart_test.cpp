#include "core/program_folder.h"
#include "core/utilities.h"
#include "platform/autostart.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
// Restores an environment variable on destruction.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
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
    std::optional<std::string> m_old;
};

class AutostartTest : public testing::Test
{
protected:
    AutostartTest() { SetAutostartFolderOverride(m_dir.path() + "config/autostart"); }
    ~AutostartTest() override { SetAutostartFolderOverride(std::nullopt); }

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
    EXPECT_EQ(ReadFileBytes(Entry("brevio")), "[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=brevio\n"
                                              "Exec=\"/opt/my clocks/brevio\" MINISIZE\n"
                                              "Comment=brevio\n"
                                              "Icon=/opt/brevio.png\n");
    EXPECT_EQ(GetPathKind(Entry("brevio") + ".tmp"), -1);

    // Written again over the old one, now without an icon.
    ASSERT_TRUE(SetAutostart(true, "/usr/bin/brevio", "brevio", "MINISIZE", "brevio", ""));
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
    const std::string name = program.substr(program.rfind('/') + 1);

    ASSERT_TRUE(SetAutostart(true, "", "", "MINISIZE", "brevio", ""));
    const std::string text = ReadFileBytes(Entry(name));
    EXPECT_NE(text.find("\nName=" + name + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=" + program + " MINISIZE\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nComment=brevio\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Icon="), std::string::npos) << text;

    ASSERT_TRUE(SetAutostart(false, "", "", "MINISIZE", "brevio", ""));
    EXPECT_EQ(GetPathKind(Entry(name)), -1);
}

TEST_F(AutostartTest, TheNameDefaultsToTheTargetsFileName)
{
    ASSERT_TRUE(SetAutostart(true, "/opt/x/clock.bin", "", "MINISIZE", "brevio", ""));
    EXPECT_EQ(GetPathKind(Entry("clock.bin")), 0);
    ASSERT_TRUE(SetAutostart(true, "C:\\Clocks\\clock", "", "MINISIZE", "brevio", ""));
    EXPECT_EQ(GetPathKind(Entry("clock")), 0);
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeIsReported)
{
    WriteFileBytes(m_dir.path() + "file", "x");
    SetAutostartFolderOverride(m_dir.path() + "file/autostart");
    EXPECT_FALSE(SetAutostart(true, "/usr/bin/brevio", "brevio", "MINISIZE", "brevio", ""));
    EXPECT_EQ(m_messages.texts(), std::vector<std::string>{GetSystemErrorText(ENOTDIR)});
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
    const Case cases[] = {
        {"/xdg/config", "/xdg/config/autostart/"},
        {"/xdg/config/", "/xdg/config/autostart/"},
        {nullptr, dir.path() + "home/.config/autostart/"},
        {"", dir.path() + "home/.config/autostart/"},
        {"relative/config", dir.path() + "home/.config/autostart/"},
    };
    for (const Case& c : cases)
    {
        const ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        std::string path = "untouched";
        ASSERT_TRUE(GetSpecialFolder(false, path, SpecialFolder::Autostart));
        EXPECT_EQ(path, c.expected) << (c.configHome ? c.configHome : "(unset)");
    }

    const ScopedEnv config("XDG_CONFIG_HOME", (dir.path() + "cfg").c_str());
    std::string path;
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

    EXPECT_EQ(EscapeDesktopValue(" lead and\\back"), "\\slead and\\\\back");
}
} // namespace
