/*
 * Drives the alarm's play list with a scripted player and a scripted owner, so no sound is made
 * and the order of files is read from the log of Play calls. The fixture ties the three together:
 * the list is built on the player and the owner, and the owner points back to the list so that it
 * can end the alarm when told the music is over. Time is replaced by RunTicks, which finishes the
 * current file by hand before each Tick. The fallback cases also use a settings file and a music
 * folder path inside a temporary program folder.
 */
#include "alarm/alarm_playlist.h"
#include "core/config_file.h"
#include "core/music_path.h"
#include "core/utilities.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace
{

// Plays instantly what it was told is playable; a test "finishes" the file by hand.
class RecordingPlayer : public IAlarmPlayer
{
public:
    bool Play(const std::string& path) override
    {
        // Logged before the outcome is known, so refused paths appear in m_calls too. The fallback
        // tests depend on that.
        m_calls.push_back(path);
        // A refused path also clears the playing state, so a failed Play leaves this player idle
        // whatever played before.
        m_bPlaying = m_playable.count(path) > 0;
        return m_bPlaying;
    }
    bool IsPlaying() override { return m_bPlaying; }
    void Stop() override
    {
        m_bPlaying = false;
        ++m_nStops;
    }
    void Finish() { m_bPlaying = false; }

    std::set<std::string> m_playable;
    std::vector<std::string> m_calls;
    bool m_bPlaying = false;
    int m_nStops = 0;
};

class FakeOwner : public IAlarmMusicOwner
{
public:
    bool IsRandomOrder() const override { return m_bRandom; }
    bool IsStopAfterMusic() const override { return m_bStopAfterMusic; }
    bool HasMusic() const override { return m_bHasMusic; }
    // As the alarm controller does for an alarm that still shows: it ends with its music.
    void EndAlarmAfterMusic() override
    {
        ++m_nEnds;
        // Calls back into the list that is just notifying the owner, so the list has to cope with
        // EndAlarm during its own Tick. m_pList must be set before that can happen.
        m_pList->EndAlarm();
    }

    CAlarmPlaylist* m_pList = nullptr;
    bool m_bRandom = false;
    bool m_bStopAfterMusic = false;
    bool m_bHasMusic = true;
    int m_nEnds = 0;
};

class AlarmPlaylist : public testing::Test
{
protected:
    // List and owner need each other. The list takes the owner when it is built, so the way back
    // is a pointer filled in afterwards.
    AlarmPlaylist() { m_owner.m_pList = &m_list; }

    void SetUp() override
    {
        WriteFileBytes(m_folder.path() + "config.cfg", "autoRun=0\n");
        ResetConfigForTesting();
    }
    // Runs while m_folder still exists, since members are destroyed after TearDown. Without it,
    // settings from this folder could reach the next test.
    void TearDown() override { ResetConfigForTesting(); }

    // The files the play list started, one a finished file, over the given ticks.
    std::vector<std::string> RunTicks(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            // Finish has to come first: a tick that finds a file still playing changes nothing.
            // The result is the whole log, including the file Start played, so six ticks after a
            // Start give seven entries.
            m_player.Finish();
            m_list.Tick();
        }
        return m_player.m_calls;
    }

    // The order of these members matters: m_list is built from the player and the owner, so it
    // comes after them and is destroyed before them.
    ScopedProgramFolder m_folder;
    RecordingPlayer m_player;
    FakeOwner m_owner;
    CAlarmPlaylist m_list{m_player, m_owner};
};

} // namespace

TEST_F(AlarmPlaylist, ListOrderPlaysEachFileInTurnAndStartsAgain)
{
    m_player.m_playable = {"/a.mp3", "/b.mp3", "/c.mp3"};
    m_list.Start({"/a.mp3", "/b.mp3", "/c.mp3"});
    EXPECT_TRUE(m_list.IsMusicOn());
    // Start plays the first file and six ticks add six more. Entries 3 and 6, counted from 0, are
    // where the list wraps around.
    const std::vector<std::string> expected = {"/a.mp3", "/b.mp3", "/c.mp3", "/a.mp3",
                                               "/b.mp3", "/c.mp3", "/a.mp3"};
    EXPECT_EQ(RunTicks(6), expected);
    // The seventh call opens the third cycle, so the record of played indices has begun anew and
    // holds just the first file.
    EXPECT_EQ(m_list.GetPlayed(), std::vector<int>{0});
    EXPECT_EQ(m_owner.m_nEnds, 0);
}

TEST_F(AlarmPlaylist, TicksLeaveAPlayingFileAlone)
{
    m_player.m_playable = {"/a.mp3", "/b.mp3"};
    m_list.Start({"/a.mp3", "/b.mp3"});
    m_list.Tick();
    m_list.Tick();
    EXPECT_EQ(m_player.m_calls, std::vector<std::string>{"/a.mp3"});
}

TEST_F(AlarmPlaylist, RandomOrderPlaysEveryFileOncePerCycle)
{
    m_owner.m_bRandom = true;
    const std::vector<std::string> files = {"/0", "/1", "/2", "/3", "/4"};
    m_player.m_playable.insert(files.begin(), files.end());
    for (std::time_t seed : {1000, 1001, 77777})
    {
        SetRandomSeedTimeOverride(seed);
        m_player.m_calls.clear();
        m_list.Start(files);
        // Start accounts for one call, so 14 ticks make 15: three full cycles of five files.
        const std::vector<std::string> calls = RunTicks(3 * 5 - 1);
        ASSERT_EQ(calls.size(), 15u);
        for (std::size_t cycle = 0; cycle < 3; ++cycle)
        {
            std::vector<std::string> one(calls.begin() + static_cast<long>(cycle * 5),
                                         calls.begin() + static_cast<long>(cycle * 5 + 5));
            // The order within a cycle is random, so it is sorted away. The files were written in
            // ascending order, which makes a repeated or skipped file show as a difference.
            std::sort(one.begin(), one.end());
            EXPECT_EQ(one, files) << "seed " << seed << ", cycle " << cycle;
        }
    }
    // The seed override outlives the fixture, so it is taken back for the tests that follow.
    SetRandomSeedTimeOverride(std::nullopt);
}

TEST_F(AlarmPlaylist, StopAfterMusicEndsTheAlarmWhenTheNextFileWouldStart)
{
    m_owner.m_bStopAfterMusic = true;
    m_player.m_playable = {"/a.mp3", "/b.mp3"};
    m_list.Start({"/a.mp3", "/b.mp3"});
    // This tick moves from the first file to the second. The next one finds the cycle complete and
    // ends the alarm instead of starting over.
    RunTicks(1);
    EXPECT_EQ(m_owner.m_nEnds, 0);
    RunTicks(1);
    EXPECT_EQ(m_owner.m_nEnds, 1);
    EXPECT_FALSE(m_list.IsMusicOn());
    EXPECT_EQ(m_player.m_calls, (std::vector<std::string>{"/a.mp3", "/b.mp3"}));
    // Once the music has ended, further ticks neither start a file nor tell the owner a second
    // time.
    RunTicks(3);
    EXPECT_EQ(m_player.m_calls.size(), 2u);
    EXPECT_EQ(m_owner.m_nEnds, 1);
}

TEST_F(AlarmPlaylist, StopAfterMusicEndsTheMusicOfAnAlarmThatIsGone)
{
    m_owner.m_bStopAfterMusic = true;
    m_player.m_playable = {"/a.mp3", "/b.mp3"};
    m_list.Start({"/a.mp3", "/b.mp3"});
    // Hidden with its music kept: the owner no longer holds that reminder.
    m_owner.m_bStopAfterMusic = false;
    // With HasMusic false, EndAlarm keeps what plays, as a later test shows. The music still has
    // to go off after the second file, so the list cannot leave that to the owner's callback.
    m_owner.m_bHasMusic = false;
    EXPECT_EQ(RunTicks(4), (std::vector<std::string>{"/a.mp3", "/b.mp3"}));
    EXPECT_FALSE(m_list.IsMusicOn());
    EXPECT_EQ(m_owner.m_nEnds, 1);
}

TEST_F(AlarmPlaylist, EndOfAlarmStopsThePlayerOnTheNextTick)
{
    m_player.m_playable = {"/a.mp3"};
    m_list.Start({"/a.mp3"});
    // EndAlarm switches the music off in the list at once, but the player runs on until the next
    // Tick stops it.
    m_list.EndAlarm();
    EXPECT_FALSE(m_list.IsMusicOn());
    EXPECT_TRUE(m_player.IsPlaying());
    m_list.Tick();
    EXPECT_FALSE(m_player.IsPlaying());
    EXPECT_EQ(m_player.m_nStops, 1);
}

TEST_F(AlarmPlaylist, EndOfAnAlarmWithoutMusicAndAStartWithoutMusicKeepWhatPlays)
{
    m_player.m_playable = {"/a.mp3"};
    m_list.Start({"/a.mp3"});
    m_owner.m_bHasMusic = false;
    // Neither the end of an alarm that has no music nor a Start with an empty list may cut off
    // what an earlier alarm is playing.
    m_list.EndAlarm();
    m_list.Start({});
    EXPECT_TRUE(m_list.IsMusicOn());
    EXPECT_EQ(m_list.GetFiles(), std::vector<std::string>{"/a.mp3"});
    RunTicks(1);
    EXPECT_EQ(m_player.m_calls.size(), 2u);
}

struct FallbackCase
{
    const char* name;
    std::vector<std::string> playable; // relative to the music folder when not absolute
    const char* defaultMusic;          // nullptr: no "DEFAULT_MUSIC" line
    std::vector<std::string> calls;
};

class PlaylistFallback : public AlarmPlaylist, public testing::WithParamInterface<FallbackCase>
{
protected:
    std::string Resolve(const std::string& name) const
    {
        // An absolute name stays as it is, while "song.mp3" becomes music/song.mp3 below the
        // program folder. The name must not be empty, because its first character is read.
        return name.front() == '/' ? name : m_folder.path() + "music/" + name;
    }
};

TEST_P(PlaylistFallback, BrokenEntriesFallBackToTheMusicFolderThenTheDefault)
{
    const FallbackCase& c = GetParam();
    if (c.defaultMusic)
    {
        // Replaces the file from SetUp before Start can need the default music. Cases with a null
        // default keep SetUp's text, which has no such line.
        WriteFileBytes(m_folder.path() + "config.cfg",
                       std::string("DEFAULT_MUSIC=") + c.defaultMusic + "\n");
    }
    for (const std::string& name : c.playable)
    {
        m_player.m_playable.insert(Resolve(name));
    }
    m_list.Start({"/gone/song.mp3"});
    std::vector<std::string> expected;
    for (const std::string& name : c.calls)
    {
        expected.push_back(Resolve(name));
    }
    EXPECT_EQ(m_player.m_calls, expected);
    // The entry counts as played even when nothing could be started for it.
    EXPECT_EQ(m_list.GetPlayed(), std::vector<int>{0});
}

// The expected calls grow by one for each failure: first the listed path, then its bare file name
// in the music folder, then the default. The search stops at the first path that plays.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaylistFallback,
    testing::Values(
        FallbackCase{"TheListedFile", {"/gone/song.mp3"}, "chime.wav", {"/gone/song.mp3"}},
        FallbackCase{"TheSameNameInTheMusicFolder",
                     {"song.mp3"},
                     "chime.wav",
                     {"/gone/song.mp3", "song.mp3"}},
        FallbackCase{"TheDefaultMusic",
                     {"chime.wav"},
                     "chime.wav",
                     {"/gone/song.mp3", "song.mp3", "chime.wav"}},
        FallbackCase{"AnAbsoluteDefault",
                     {"/x/bell.ogg"},
                     "/x/bell.ogg",
                     {"/gone/song.mp3", "song.mp3", "/x/bell.ogg"}},
        FallbackCase{"NothingWithoutADefault", {}, nullptr, {"/gone/song.mp3", "song.mp3"}}),
    [](const testing::TestParamInfo<FallbackCase>& param)
    { return std::string(param.param.name); });

TEST_F(AlarmPlaylist, AListOfBrokenFilesStillEndsAfterOneCycle)
{
    m_owner.m_bStopAfterMusic = true;
    m_list.Start({"/x/1.mp3", "/x/2.mp3"});
    // Nothing is playable here, yet a broken file still uses up its turn: Start takes index 0,
    // this tick index 1, and the next tick ends the alarm.
    RunTicks(1);
    EXPECT_EQ(m_list.GetPlayed(), (std::vector<int>{0, 1}));
    RunTicks(1);
    EXPECT_EQ(m_owner.m_nEnds, 1);
}
