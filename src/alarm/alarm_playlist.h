#pragma once

#include "alarm/music_player.h"

#include <string>
#include <vector>

// What the play list asks of the window that shows the alarm. The answers are about the
// reminder of the alarm in progress (or the one shown last), read when they are needed.
class IAlarmMusicOwner
{
public:
    virtual ~IAlarmMusicOwner() = default;
    virtual bool IsRandomOrder() const = 0;
    // Read when an alarm's music starts: the music may outlive its alarm.
    virtual bool IsStopAfterMusic() const = 0;
    virtual bool HasMusic() const = 0;
    // A music list with stop-after-music has run through once and the play list has turned
    // it off. If the alarm of that music still shows, the owner ends it with music stopping
    // requested (not on the user's behalf); one hidden with its music kept has ended already.
    virtual void EndAlarmAfterMusic() = 0;
};

// The music of the alarm that is showing: which files, which of them were played in this
// cycle, and whether the music is to go on. Driven by the clock window's one-second tick.
class CAlarmPlaylist
{
public:
    CAlarmPlaylist(IAlarmPlayer& player, IAlarmMusicOwner& owner);

    // An alarm begins with the reminder's music list (and its stop-after-music). An empty
    // list leaves the music that is going on (of an alarm hidden with its music kept) as it is.
    void Start(const std::vector<std::string>& music);
    // Keeps the music going, or stops the player once the music is off.
    void Tick();
    // The alarm ended with music stopping requested; the next tick stops the player.
    void EndAlarm();
    // Plays the next file of the cycle, falling back to the same name in the music folder
    // and then to the default music; may end the music after one cycle instead.
    void PlayNext();

    bool IsMusicOn() const { return m_bMusicOn; }
    const std::vector<std::string>& GetFiles() const { return m_arrFiles; }
    // Indices played in the current cycle, in playing order.
    const std::vector<int>& GetPlayed() const { return m_arrPlayed; }

private:
    bool PlayWithFallbacks(const std::string& file);

    IAlarmPlayer& m_player;
    IAlarmMusicOwner& m_owner;
    std::vector<std::string> m_arrFiles;
    std::vector<int> m_arrPlayed;
    bool m_bMusicOn = false;
    bool m_bStopAfterCycle = false;
};
