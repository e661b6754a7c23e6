#pragma once

#include <memory>
#include <mutex>
#include <string>

// What the alarm play list needs of a player; the real one is CMusicPlayer, tests record.
class IAlarmPlayer
{
public:
    virtual ~IAlarmPlayer() = default;
    virtual bool Play(const std::string& path) = 0;
    virtual bool IsPlaying() = 0;
    virtual void Stop() = 0;
};

// Plays one media file at a time through a GStreamer playbin, sound only. Every public
// operation except Open holds the player's lock.
//
// The audio output is a GStreamer element name: the constructor's argument, else the
// environment variable BREVIO_AUDIO_SINK, else "autoaudiosink". A "fakesink" output is
// clocked (sync=true), so that files take their real time to play.
class CMusicPlayer : public IAlarmPlayer
{
public:
    enum class Mode
    {
        NotReady,
        Stopped,
        Playing,
        Paused,
    };

    explicit CMusicPlayer(std::string audioSink = {});
    ~CMusicPlayer() override;
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // Loads the file, ready to play from its beginning. A file that is missing or cannot be
    // decoded fails and leaves whatever is open or playing as it was.
    bool Open(const std::string& path);
    // Without a path: resumes a paused file, otherwise plays the remembered file from its
    // beginning. With a path: stops, remembers the path and plays it.
    bool Play();
    bool Play(const std::string& path) override;
    bool Pause();
    // Stops and closes the file; the path stays remembered.
    void Stop() override;
    bool IsPlaying() override;
    bool IsPaused();
    bool IsStopped();
    Mode GetMode();
    // Milliseconds; -1 after Destroy, 0 while nothing is open.
    int GetLength();
    // "mm:ss" of GetLength.
    std::string GetLengthText();
    // Position divided by length, 0 when there is no length.
    double GetProgress();
    // Milliseconds from the beginning; 0 while nothing is open.
    int GetPosition();
    bool PlayFrom(int ms);
    void Destroy();

    const std::string& GetPath() const { return m_strPath; }
    const std::string& GetAudioSinkName() const { return m_strAudioSink; }

    // How long Open waits for a file to be ready before it gives up.
    static constexpr int kOpenTimeoutMs = 5000;

private:
    struct Stream;

    void CloseStream();

    std::recursive_mutex m_lock;
    std::string m_strPath;
    std::string m_strAudioSink;
    // False after Destroy: the player then plays nothing and reports no length.
    bool m_bCreated = true;
    std::unique_ptr<Stream> m_pStream;
};

// "%02d:%02d" of whole minutes and the remaining whole seconds.
std::string FormatMusicLength(int ms);
