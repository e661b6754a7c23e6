/*
 * Plays real files through CMusicPlayer into a clocked fake output and checks state, position and
 * length while real time passes. The sounds are mostly made on the spot by MakeToneFile in a
 * temporary folder, and tests whose optional encoder or synthesiser is checked for and absent are
 * skipped. WaitFor polls the player, so progress is seen without an event loop. The closing test
 * joins the player with CAlarmPlaylist and runs a two-file alarm to its end.
 */
#include "alarm/alarm_playlist.h"
#include "alarm/music_player.h"
#include "core/config_file.h"
#include "core/music_path.h"
#include "core/program_folder.h"
#include "media_files.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace
{

using namespace std::chrono_literals;

// Never a sound card: the fake output is clocked, so files still take their time. Set here
// as well as by ctest, so that running the binary by hand is just as quiet.
const bool g_bQuiet = []
{
    ::setenv("BREVIO_AUDIO_SINK", "fakesink", 0);
    // The constant needs some value; what counts is that setenv runs during static initialisation,
    // before a test can create a player. Its last argument, 0, keeps a sink that the environment
    // already names.
    return true;
}();

// Polls without any event loop: the player must notice the end of a file by itself.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    // The steady clock is used so that a change of the system time cannot stretch or cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
        {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Checks once more after the deadline, so a condition that came true during the last 10 ms
    // sleep still counts.
    return condition();
}

struct Format
{
    const char* name;
    const char* extension;
    const char* encoder;
    const char* needs; // element the encoder chain needs
    // Null for formats that need one element checked; the loop in the test passes over it.
    const char* alsoNeeds = nullptr;
};

class PlayerFormat : public testing::TestWithParam<Format>
{
};

} // namespace

TEST(MusicPlayer, TestsPlayIntoAClockedFakeOutput)
{
    CMusicPlayer player;
    EXPECT_EQ(player.GetAudioSinkName(), "fakesink");
}

TEST_P(PlayerFormat, PlaysPausesResumesAndStopsAtTheEnd)
{
    const Format& format = GetParam();
    for (const char* element : {format.needs, format.alsoNeeds})
    {
        if (element && !HasGstElement(element))
        {
            // GTEST_SKIP returns from the test body, so nothing is encoded when an element is
            // absent.
            GTEST_SKIP() << element << " is not installed";
        }
    }
    TempDir dir;
    const std::string path = dir.path() + "tone." + format.extension;
    ASSERT_TRUE(MakeToneFile(path, format.encoder, 1500));

    CMusicPlayer player;
    ASSERT_TRUE(player.Open(path));
    // Open loads the file without starting it: the length is already known, while the player still
    // counts as stopped.
    EXPECT_TRUE(player.IsStopped());
    // The tolerance leaves room for encoders that work in whole frames and so cannot hit 1500 ms
    // exactly.
    EXPECT_NEAR(player.GetLength(), 1500, 60);
    // The text drops the remainder: 1500 ms shows as one second and is not rounded up to two.
    EXPECT_EQ(player.GetLengthText(), "00:01");

    ASSERT_TRUE(player.Play());
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_FALSE(player.IsStopped());
    ASSERT_TRUE(WaitFor([&] { return player.GetPosition() >= 300; }, 2s));
    EXPECT_GT(player.GetProgress(), 0.1);

    ASSERT_TRUE(player.Pause());
    EXPECT_TRUE(player.IsPaused());
    EXPECT_FALSE(player.IsPlaying());
    // Gives the pause time to settle before the position is sampled. In the 300 ms after that a
    // running player would move by about 300, far beyond the 30 allowed.
    std::this_thread::sleep_for(100ms);
    const int pausedAt = player.GetPosition();
    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(player.GetPosition(), pausedAt, 30);

    ASSERT_TRUE(player.Play()); // resumes, does not restart
    EXPECT_TRUE(player.IsPlaying());
    // A state that merely says "playing" is not enough; the position has to move on from where it
    // was paused.
    ASSERT_TRUE(WaitFor([&] { return player.GetPosition() > pausedAt + 100; }, 2s));
    EXPECT_GE(player.GetPosition(), pausedAt);

    ASSERT_TRUE(WaitFor([&] { return player.IsStopped(); }, 3s));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.IsPaused());
}

// The first field becomes part of the test's name, where GoogleTest accepts just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, PlayerFormat,
    testing::Values(Format{"Wav", "wav", "wavenc", "wavenc"},
                    Format{"Ogg", "ogg", "vorbisenc ! oggmux", "vorbisenc"},
                    Format{"Mp3", "mp3", "lamemp3enc target=bitrate cbr=true bitrate=128",
                           "lamemp3enc"},
                    Format{"Flac", "flac", "flacenc", "flacenc"},
                    Format{"Wma", "wma", "avenc_wmav2 ! asfmux", "avenc_wmav2", "asfmux"}),
    [](const testing::TestParamInfo<Format>& param) { return std::string(param.param.name); });

class MusicPlayerFile : public testing::Test
{
protected:
    void SetUp() override
    {
        m_tone = m_dir.path() + "tone.wav";
        m_other = m_dir.path() + "other.wav";
        // A fatal failure in SetUp keeps the test body from running. The two lengths differ so
        // that GetLength can tell which file is open.
        ASSERT_TRUE(MakeToneFile(m_tone, "wavenc", 3000));
        ASSERT_TRUE(MakeToneFile(m_other, "wavenc", 1000));
    }

    TempDir m_dir;
    std::string m_tone;
    std::string m_other;
};

TEST_F(MusicPlayerFile, PlayFromContinuesAtThatPositionAndEndsSooner)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.Open(m_tone));
    ASSERT_TRUE(player.PlayFrom(2500));
    EXPECT_TRUE(player.IsPlaying());
    // Asks for 2400 rather than 2500, so that a seek landing slightly early still passes.
    EXPECT_GE(player.GetPosition(), 2400);
    // Half a second is left, not three.
    EXPECT_TRUE(WaitFor([&] { return player.IsStopped(); }, 1500ms));

    // Playing from a position after the end was reached starts it again.
    ASSERT_TRUE(player.PlayFrom(1000));
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(WaitFor([&] { return player.GetPosition() >= 1100; }, 1s));
}

TEST_F(MusicPlayerFile, PlayWithoutPathRestartsWhatPlaysAndReplaysAFileThatEnded)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.Play(m_other));
    ASSERT_TRUE(WaitFor([&] { return player.GetPosition() >= 500; }, 2s));
    // Play without a path resumes a paused file but restarts a running one: the position drops
    // from at least 500 ms to below 300.
    ASSERT_TRUE(player.Play());
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_LT(player.GetPosition(), 300);

    ASSERT_TRUE(WaitFor([&] { return player.IsStopped(); }, 3s));
    // The path outlives the end of the file, so the same file can be played again without naming
    // it.
    ASSERT_TRUE(player.Play());
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.GetPath(), m_other);
}

TEST_F(MusicPlayerFile, PlayWithPathOnAPausedPlayerStartsTheNewFile)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.Play(m_tone));
    ASSERT_TRUE(player.Pause());
    // Resuming is for Play without a path. With one, the paused file is given up, which the length
    // near 1000 instead of 3000 confirms.
    ASSERT_TRUE(player.Play(m_other));
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.GetPath(), m_other);
    EXPECT_NEAR(player.GetLength(), 1000, 60);
}

TEST_F(MusicPlayerFile, FilesThatCannotPlayFailOpenAndLeaveThePlayingFileAlone)
{
    // Neither the extension nor the size makes this playable. In the WAV header below, the count
    // 22 is 4 + 4 + 4 + 4 + 4 + 2 bytes; without it the string would end at the first zero byte.
    WriteFileBytes(m_dir.path() + "garbage.mp3", std::string(4096, '\x5a'));
    // A WAV header promising data that is not PCM of any known kind.
    WriteFileBytes(m_dir.path() + "broken.wav",
                   std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x77\x77", 22) +
                       std::string(40, '\0'));
    WriteFileBytes(m_dir.path() + "empty.ogg", "");

    CMusicPlayer player;
    ASSERT_TRUE(player.Play(m_tone));
    ASSERT_TRUE(WaitFor([&] { return player.GetPosition() >= 200; }, 2s));

    for (const std::string name : {"missing.wav", "garbage.mp3", "broken.wav", "empty.ogg", ""})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(player.Open(m_dir.path() + name));
        // A failed Open must not disturb anything: state, path and length still belong to the tone
        // that was playing.
        EXPECT_TRUE(player.IsPlaying());
        EXPECT_EQ(player.GetPath(), m_tone);
        EXPECT_NEAR(player.GetLength(), 3000, 60);
    }
    // The reported state could be stale, so the position must also advance after the failed
    // attempts.
    const int position = player.GetPosition();
    EXPECT_TRUE(WaitFor([&] { return player.GetPosition() > position + 100; }, 1s));
}

TEST_F(MusicPlayerFile, PlayOfAFileThatCannotPlayFailsAndStopsThePlayer)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.Play(m_tone));
    // Unlike Open, a failed Play gives up the current file: the tone stops as well.
    EXPECT_FALSE(player.Play(m_dir.path() + "missing.wav"));
    EXPECT_TRUE(player.IsStopped());
    // An empty path is a failure and is not taken as the Play without a path, which would replay
    // the last file.
    EXPECT_FALSE(player.Play(std::string()));
}

TEST_F(MusicPlayerFile, StopClosesTheFileAndDestroyEndsThePlayer)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.Play(m_tone));
    // Stop unloads the file, so the length falls to 0, but the path is kept: the Play without a
    // path further down succeeds.
    player.Stop();
    EXPECT_TRUE(player.IsStopped());
    EXPECT_EQ(player.GetMode(), CMusicPlayer::Mode::NotReady);
    EXPECT_EQ(player.GetLength(), 0);
    EXPECT_DOUBLE_EQ(player.GetProgress(), 0.0);

    ASSERT_TRUE(player.Play());
    // Destroy is final. The length turns to -1, as opposed to 0 after Stop, and opening or playing
    // fails from here on.
    player.Destroy();
    EXPECT_TRUE(player.IsStopped());
    EXPECT_EQ(player.GetLength(), -1);
    EXPECT_FALSE(player.Open(m_tone));
    EXPECT_FALSE(player.Play());
    EXPECT_FALSE(player.PlayFrom(0));
    // Stop has to be harmless on a destroyed player.
    player.Stop();
}

TEST(MusicPlayer, PlaysMidiWhenASynthesiserIsInstalled)
{
    // Either synthesiser will do, so the test is skipped when both are absent.
    if (!HasGstElement("fluiddec") && !HasGstElement("wildmididec"))
    {
        GTEST_SKIP() << "no MIDI synthesiser installed";
    }
    // Format 0, one track, 96 ticks a quarter: middle C held for one quarter at 120 bpm.
    const std::string track("\x00\x90\x3c\x64\x60\x80\x3c\x40\x00\xff\x2f\x00", 12);
    // The header holds length 6, format 0, one track and a division of 0x60, which is 96. The
    // explicit counts 14 and 3 keep the zero bytes in the strings. The track length is a four-byte
    // big-endian number, here three zeros and the value 12, so this way of writing it suits tracks
    // below 256 bytes.
    const std::string midi = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60", 14) +
                             "MTrk" + std::string("\x00\x00\x00", 3) +
                             static_cast<char>(track.size()) + track;
    TempDir dir;
    WriteFileBytes(dir.path() + "c.mid", midi);
    CMusicPlayer player;
    ASSERT_TRUE(player.Open(dir.path() + "c.mid"));
    EXPECT_GT(player.GetLength(), 0);
    ASSERT_TRUE(player.Play());
    // The note lasts half a second; the generous limit leaves time for the synthesiser to start
    // and fade out.
    EXPECT_TRUE(WaitFor([&] { return player.IsStopped(); }, 5s));
}

TEST(MusicPlayer, LengthTextIsMinutesAndSeconds)
{
    // 125000 ms is 2 minutes and 5 seconds. A started second is dropped, so 59999 stays at 00:59,
    // and minutes run past 99 instead of turning into hours.
    EXPECT_EQ(FormatMusicLength(125000), "02:05");
    EXPECT_EQ(FormatMusicLength(59999), "00:59");
    EXPECT_EQ(FormatMusicLength(0), "00:00");
    EXPECT_EQ(FormatMusicLength(6000000), "100:00");
}

TEST(MusicPlayer, ANewInstallRingsWithTheShippedChime)
{
    // The shipped settings and sound, as the build lays them into a program folder.
    ScopedProgramFolder folder;
    WriteFileBytes(folder.path() + "config.cfg", ReadFileBytes(BREVIO_SHIPPED_CONFIG));
    // The folder has to exist before the chime can be written into it.
    ASSERT_EQ(::mkdir((folder.path() + "music").c_str(), 0755), 0);
    WriteFileBytes(folder.path() + "music/chime.wav", ReadFileBytes(BREVIO_CHIME_PATH));
    ResetConfigForTesting();

    // No music is named, so the path has to come from the settings just copied into this folder.
    const std::string music = ResolveMusicPath(std::nullopt);
    EXPECT_EQ(music, folder.path() + "music/chime.wav");
    CMusicPlayer player;
    ASSERT_TRUE(player.Open(music));
    EXPECT_NEAR(player.GetLength(), 2600, 20);
    ResetConfigForTesting();
}

TEST(MusicPlayer, PlaysTheSoundOfAFilmAndRefusesASilentOne)
{
    if (!HasGstElement("avimux"))
    {
        GTEST_SKIP() << "avimux is not installed";
    }
    TempDir dir;
    // Shared by both films, hence the leading space. Ten frames at 10 per second make one second,
    // and "m." links the branch to the muxer named m. The sound of the first film is 100 buffers
    // of 441 samples, one second at 44.1 kHz.
    const std::string video =
        " videotestsrc num-buffers=10 ! video/x-raw,format=I420,width=64,height=48,"
        "framerate=10/1 ! m.";
    ASSERT_TRUE(RunGstPipeline("avimux name=m ! filesink location=\"" + dir.path() +
                               "film.avi\" audiotestsrc num-buffers=100 samplesperbuffer=441 ! "
                               "audioconvert ! m." +
                               video));
    ASSERT_TRUE(RunGstPipeline("avimux name=m ! filesink location=\"" + dir.path() +
                               "silent.avi\"" + video));
    CMusicPlayer player;
    ASSERT_TRUE(player.Open(dir.path() + "film.avi"));
    EXPECT_NEAR(player.GetLength(), 1000, 60);
    // A readable film without sound counts as a file that cannot play, and the film opened before
    // it stays open.
    EXPECT_FALSE(player.Open(dir.path() + "silent.avi"));
    EXPECT_EQ(player.GetPath(), dir.path() + "film.avi");
}

namespace
{

// Gives fixed answers: files in list order, and an end after one cycle. It ends the alarm through
// m_pList, which must be set before the list starts.
class EndAfterMusic : public IAlarmMusicOwner
{
public:
    bool IsRandomOrder() const override { return false; }
    bool IsStopAfterMusic() const override { return true; }
    bool HasMusic() const override { return true; }
    void EndAlarmAfterMusic() override
    {
        ++m_nEnds;
        m_pList->EndAlarm();
    }

    CAlarmPlaylist* m_pList = nullptr;
    int m_nEnds = 0;
};

} // namespace

TEST(MusicPlayer, AnAlarmPlaysItsListThroughOnceAndEnds)
{
    TempDir dir;
    ASSERT_TRUE(MakeToneFile(dir.path() + "a.wav", "wavenc", 300));
    ASSERT_TRUE(MakeToneFile(dir.path() + "b.ogg", "vorbisenc ! oggmux", 300));
    CMusicPlayer player;
    EndAfterMusic owner;
    CAlarmPlaylist list(player, owner);
    // The list takes the owner when it is built, so the pointer back can be set only now.
    owner.m_pList = &list;

    std::vector<std::string> heard;
    list.Start({dir.path() + "a.wav", dir.path() + "b.ogg"});
    // The clock window's tick, faster.
    for (int i = 0; i < 100 && owner.m_nEnds == 0; ++i)
    {
        // Many ticks fall within one file, so a path is noted just when it differs from the last
        // one heard.
        if (player.IsPlaying() && (heard.empty() || heard.back() != player.GetPath()))
        {
            heard.push_back(player.GetPath());
        }
        list.Tick();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(owner.m_nEnds, 1);
    EXPECT_EQ(heard, (std::vector<std::string>{dir.path() + "a.wav", dir.path() + "b.ogg"}));
    // EndAlarm leaves the player to the following tick, so one more is given before the state is
    // checked.
    list.Tick();
    EXPECT_TRUE(player.IsStopped());
}
