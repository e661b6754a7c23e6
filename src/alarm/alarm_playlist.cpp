#include "alarm/alarm_playlist.h"

#include "core/music_path.h"
#include "core/utilities.h"

CAlarmPlaylist::CAlarmPlaylist(IAlarmPlayer& player, IAlarmMusicOwner& owner)
    : m_player(player), m_owner(owner)
{
}

void CAlarmPlaylist::Start(const std::vector<std::string>& music)
{
    m_arrPlayed.clear();
    if (music.empty())
    {
        return;
    }
    m_arrFiles = music;
    m_bStopAfterCycle = m_owner.IsStopAfterMusic();
    m_bMusicOn = true;
    PlayNext();
}

void CAlarmPlaylist::Tick()
{
    if (m_bMusicOn)
    {
        if (!m_player.IsPlaying())
        {
            PlayNext();
        }
    }
    else if (m_player.IsPlaying())
    {
        m_player.Stop();
    }
}

void CAlarmPlaylist::EndAlarm()
{
    if (m_owner.HasMusic())
    {
        m_bMusicOn = false;
    }
}

void CAlarmPlaylist::PlayNext()
{
    const int count = static_cast<int>(m_arrFiles.size());
    if (count == 0)
    {
        return;
    }
    if (static_cast<int>(m_arrPlayed.size()) >= count)
    {
        if (m_bStopAfterCycle)
        {
            // The music ends here whether or not its remind window is still open: hidden
            // with the music kept, nothing else would ever stop it.
            m_bMusicOn = false;
            // The owner may start another alarm from here; touch nothing afterwards.
            m_owner.EndAlarmAfterMusic();
            return;
        }
        m_arrPlayed.clear();
    }

    const int index = m_owner.IsRandomOrder() ? RandomPickExcluding(count - 1, m_arrPlayed)
                                              : static_cast<int>(m_arrPlayed.size());
    PlayWithFallbacks(m_arrFiles[static_cast<std::size_t>(index)]);
    // Counted whether or not anything could be played, so that a list of broken files
    // still comes to the end of its cycle.
    m_arrPlayed.push_back(index);
}

bool CAlarmPlaylist::PlayWithFallbacks(const std::string& file)
{
    if (m_player.Play(file) || m_player.Play(ResolveMusicPath(file)))
    {
        return true;
    }
    const std::string fallback = ResolveMusicPath(std::nullopt);
    return !fallback.empty() && m_player.Play(fallback);
}
