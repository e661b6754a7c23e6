/*
 * Checks how settings text turns into keys and values, and how the shared settings object loads
 * from and saves to config.cfg. The parsing tests feed text straight into local CConfigFile
 * objects. The fixture tests go through GetConfig(), which loads once on first use, so a test has
 * to put its file in place before that call or reset the object afterwards. The last two tests
 * build music paths from a given file name or, without one, from the DEFAULT_MUSIC setting.
 */
#include "core/archive.h"
#include "core/config_file.h"
#include "core/music_path.h"
#include "core/program_folder.h"
#include "core/safe_file.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace
{
// Gives each test its own program folder and clears the shared settings around it, so nothing
// loaded by one test reaches the next.
class Config : public testing::Test
{
protected:
    // Members exist before this body runs and outlive the destructor body, so both resets happen
    // while m_folder is in place.
    Config() { ResetConfigForTesting(); }
    ~Config() override { ResetConfigForTesting(); }

    std::string ConfigPath() const { return m_folder.path() + "config.cfg"; }
    // Has an effect only before the first GetConfig() or after a reset, because a loaded object
    // does not look at the file again.
    void WriteConfig(const std::string& text) const { WriteFileBytes(ConfigPath(), text); }

    ScopedProgramFolder m_folder;
    MessageRecorder m_messages;
};

// Keeps a missing key (nullopt) apart from a key with an empty value (""). The value comes back
// with its escapes undone, unlike the raw text in GetMap().
std::optional<std::string> Read(const CConfigFile& config, const std::string& key)
{
    std::string value;
    if (!config.GetString(key, value))
        return std::nullopt;
    return value;
}
} // namespace

struct LineCase
{
    const char* text;
    const char* key;
    // nullopt means that the lookup has to fail.
    std::optional<std::string> value;
};

TEST(ConfigParsing, SplitsAtTheFirstEqualsSignAndTrimsNothing)
{
    // Spaces belong to the key or value they touch: "autoRun =0" is found as "autoRun " and not as
    // "autoRun". For a repeated key the last line wins, keys differ by case, and the CR of a CRLF
    // ending is not part of the value.
    const LineCase cases[] = {
        {"autoRun=0", "autoRun", "0"},
        {"autoRun =0", "autoRun", std::nullopt},
        {"autoRun =0", "autoRun ", "0"},
        {"key= spaced value ", "key", " spaced value "},
        {"DEFAULT_MUSIC=a=b.mp3", "DEFAULT_MUSIC", "a=b.mp3"},
        {"=orphan", "", std::nullopt},
        {"no equals sign", "no equals sign", std::nullopt},
        {"empty=", "empty", ""},
        {"k=first\nk=second", "k", "second"},
        {"Key=upper\nkey=lower", "Key", "upper"},
        {"crlf=1\r\nnext=2", "crlf", "1"},
    };
    for (const LineCase& c : cases)
    {
        CConfigFile config;
        config.LoadFromText(c.text);
        EXPECT_EQ(Read(config, c.key), c.value) << c.text;
    }
    CConfigFile config;
    // A failed lookup alone would not show whether a bad line was stored, so the map is counted:
    // of three lines only "ok=1" may remain.
    config.LoadFromText("=orphan\nno equals sign\nok=1");
    EXPECT_EQ(config.GetMap().size(), 1u);
}

// Each pair of backslashes becomes one. A single one left over before n or r forms LF or CR with
// that letter; before anything else, or at the end, it stays. So three backslashes and n give a
// backslash and LF, while four and n give two backslashes and a plain n.
TEST(ConfigParsing, UndoesEscapesWithTheOddBackslashRule)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"(C:\music\a.mp3)", R"(C:\music\a.mp3)"},
        {R"(C:\new\a.mp3)", "C:\new\\a.mp3"},
        {R"(C:\\new\a.mp3)", R"(C:\new\a.mp3)"},
        {R"(C:\records\x)", "C:\records\\x"},
        {R"(\\n)", R"(\n)"},
        {R"(\\\n)", "\\\n"},
        {R"(\\\\n)", R"(\\n)"},
        {R"(a\\b)", R"(a\b)"},
        {R"(a\\\b)", R"(a\\b)"},
        {R"(line\r\n)", "line\r\n"},
        {R"(trailing\)", R"(trailing\)"},
        {"plain", "plain"},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(CConfigFile::Unescape(raw), expected) << raw;
}

TEST(ConfigParsing, GetIntTakesASignAndDigitsOnly)
{
    CConfigFile config;
    config.LoadFromText("a=12\nb=-3\nc=+4\nd=1 2\ne= 1\nf=abc\ng=99999999999\nh=0x10");
    // 77 stands for failure: GetInt() must return false and leave the caller's value alone. That
    // covers inner or leading spaces, letters, hex notation, a missing key, and 99999999999, which
    // does not fit an int.
    const std::pair<const char*, int> cases[] = {{"a", 12}, {"b", -3}, {"c", 4},
                                                 {"d", 77}, {"e", 77}, {"f", 77},
                                                 {"g", 77}, {"h", 77}, {"missing", 77}};
    for (const auto& [key, expected] : cases)
    {
        int value = 77;
        EXPECT_EQ(config.GetInt(key, value), expected != 77) << key;
        EXPECT_EQ(value, expected) << key;
    }
}

TEST(ConfigParsing, SetIntCleansTheKey)
{
    CConfigFile config;
    // '=', CR and LF would break the line format, so they are dropped from the key and "abc"
    // remains. A key with nothing left is refused and adds no entry.
    EXPECT_TRUE(config.SetInt("a=b\r\nc", -5));
    EXPECT_EQ(Read(config, "abc"), "-5");
    EXPECT_FALSE(config.SetInt("=\r\n", 1));
    EXPECT_EQ(config.GetMap().size(), 1u);
    config.RemoveKey("abc");
    EXPECT_TRUE(config.GetMap().empty());
}

TEST_F(Config, SaveWritesValuesBackExactlyAsRead)
{
    // The file holds two backslashes before "new" and one before "x.mp3". The map must keep them
    // like that; only GetString() reduces the pair. Saving the unescaped value instead would turn
    // "\new" into LF and "ew" at the next load.
    WriteConfig("DEFAULT_MUSIC=C:\\\\new\\x.mp3\nautoRun=1\nodd =spaced\n");
    GetConfig().SetInt("TEMPTASK_MESSAGE", 0);
    ASSERT_TRUE(GetConfig().Save());
    EXPECT_FALSE(std::filesystem::exists(ConfigPath() + ".tmp"));

    // A second object reads the file from disk, so the comparison does not rest on what the first
    // one still holds in memory.
    CConfigFile again;
    again.Load();
    EXPECT_EQ(again.GetMap(), GetConfig().GetMap());
    EXPECT_EQ(again.GetMap().at("DEFAULT_MUSIC"), "C:\\\\new\\x.mp3");
    EXPECT_EQ(Read(again, "DEFAULT_MUSIC"), "C:\\new\\x.mp3");
    EXPECT_EQ(again.GetMap().at("odd "), "spaced");
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(Config, AWindows1252FileReadsAndKeepsItsBytes)
{
    const std::string sample =
        ReadFileBytes(std::string(BREVIO_TEST_DATA) + "/config/windows_1252.cfg");
    ASSERT_FALSE(sample.empty());
    WriteConfig(sample);
    EXPECT_EQ(Read(GetConfig(), "DEFAULT_MUSIC"), "Gr\u00FC\u00DFe.mp3");
    int autoRun = 1;
    EXPECT_TRUE(GetConfig().GetInt("autoRun", autoRun));
    EXPECT_EQ(autoRun, 0);
    ASSERT_TRUE(GetConfig().Save());
    // The value was read as UTF-8, yet saving must put back the single bytes FC and DF. The
    // literal is split before "e.mp3" because a hex escape would otherwise take in the "e" as
    // another digit.
    EXPECT_NE(ReadFileBytes(ConfigPath())
                  .find("DEFAULT_MUSIC=Gr\xFC\xDF"
                        "e.mp3\n"),
              std::string::npos);
}

TEST_F(Config, AMissingFileShowsTheFileErrorAndDefaultsApply)
{
    CConfigFile& config = GetConfig();
    ASSERT_EQ(m_messages.texts().size(), 1u);
    EXPECT_EQ(m_messages.texts()[0], FileErrorOpenText(ConfigPath(), ENOENT));
    EXPECT_NE(m_messages.texts()[0].find("config.cfg"), std::string::npos);
    int autoRun = 1;
    // A failed lookup leaves the caller's default of 1 standing.
    EXPECT_FALSE(config.GetInt("autoRun", autoRun));
    EXPECT_EQ(autoRun, 1);
    // Loaded once: a second call shows nothing again.
    GetConfig();
    EXPECT_EQ(m_messages.texts().size(), 1u);
}

TEST_F(Config, ALoneTmpIsTakenAtLoad)
{
    WriteFileBytes(ConfigPath() + ".tmp", "autoRun=0\n");
    int autoRun = 1;
    EXPECT_TRUE(GetConfig().GetInt("autoRun", autoRun));
    EXPECT_EQ(autoRun, 0);
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(Config, SaveFailsWithoutLosingTheOldFileOrTheValuesInMemory)
{
    WriteConfig("autoRun=1\n");
    GetConfig().SetInt("autoRun", 0);
    {
        // The write breaks off after 4 of the 10 bytes of "autoRun=0\n". The block ends the fault
        // before the checks that follow.
        ScopedWriteFault full(4);
        EXPECT_FALSE(GetConfig().Save());
    }
    EXPECT_EQ(ReadFileBytes(ConfigPath()), "autoRun=1\n");
    EXPECT_FALSE(std::filesystem::exists(ConfigPath() + ".tmp"));
    int autoRun = 1;
    EXPECT_TRUE(GetConfig().GetInt("autoRun", autoRun));
    EXPECT_EQ(autoRun, 0);

    // A folder where the ".tmp" would go: even root cannot open it for writing.
    std::filesystem::create_directory(ConfigPath() + ".tmp");
    EXPECT_FALSE(GetConfig().Save());
    EXPECT_EQ(ReadFileBytes(ConfigPath()), "autoRun=1\n");
}

TEST_F(Config, SaveFailsInAProgramFolderThatTakesNoNewFile)
{
    // The process file system refuses new files to root as well, where permission bits would
    // not hold it back.
    SetProgramFolderOverride("/proc/self/");
    GetConfig().SetInt("autoRun", 0);
    EXPECT_FALSE(GetConfig().Save());
    int autoRun = 1;
    EXPECT_TRUE(GetConfig().GetInt("autoRun", autoRun));
    EXPECT_EQ(autoRun, 0);
}

TEST_F(Config, ResolveMusicPathFindsFilesInTheMusicFolder)
{
    // Only the part after the last separator of either kind is kept and placed in the music
    // folder, so "D:/mixed\x.wav" gives "x.wav". The test creates none of these music files.
    const std::string music = m_folder.path() + "music/";
    EXPECT_EQ(GetMusicFolder(), music);
    WriteConfig("");
    const std::pair<const char*, std::string> files[] = {
        {"C:\\Music\\ring.mp3", music + "ring.mp3"},
        {"/home/u/Music/bell.ogg", music + "bell.ogg"},
        {"D:/mixed\\x.wav", music + "x.wav"},
        {"plain.wav", music + "plain.wav"},
        // A separator only at the first character does not count.
        {"\\lead.wav", music + "\\lead.wav"},
    };
    for (const auto& [file, expected] : files)
        EXPECT_EQ(ResolveMusicPath(std::string(file)), expected) << file;
    EXPECT_EQ(ResolveMusicPath(std::nullopt), "") << "no DEFAULT_MUSIC";
}

// A bare name in DEFAULT_MUSIC goes into the music folder, but one with a path is used as it
// stands once its escapes are undone. This differs from a file passed in by the caller, which
// loses its folder.
TEST_F(Config, ResolveMusicPathWithoutAFileUsesDefaultMusic)
{
    const std::string music = m_folder.path() + "music/";
    const std::pair<const char*, std::string> cases[] = {
        {"DEFAULT_MUSIC=alarm.wav", music + "alarm.wav"},
        {"DEFAULT_MUSIC=C:\\\\sounds\\\\alarm.wav", "C:\\sounds\\alarm.wav"},
        {"DEFAULT_MUSIC=/usr/share/sounds/a.ogg", "/usr/share/sounds/a.ogg"},
        {"DEFAULT_MUSIC=", ""},
        {"DEFAULT_MUSIC =alarm.wav", ""},
    };
    for (const auto& [text, expected] : cases)
    {
        WriteConfig(text);
        // Without the reset every later case would still see the first case's setting.
        ResetConfigForTesting();
        EXPECT_EQ(ResolveMusicPath(std::nullopt), expected) << text;
    }
}
