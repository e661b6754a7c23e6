#include "alarm/music_player.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gst/gst.h>
#include <sys/stat.h>

namespace
{

// playbin's GstPlayFlags are not in a public header; "audio" alone keeps video streams
// (the sound track of a film) from being decoded at all.
constexpr guint kPlayFlagAudio = 0x2;

bool InitGStreamer()
{
    static const bool ok = []
    {
        GError* error = nullptr;
        if (gst_init_check(nullptr, nullptr, &error))
        {
            return true;
        }
        std::fprintf(stderr, "brevio: GStreamer could not be started: %s\n",
                     error ? error->message : "unknown error");
        if (error)
        {
            g_error_free(error);
        }
        return false;
    }();
    return ok;
}

std::string ChooseAudioSink(std::string name)
{
    if (!name.empty())
    {
        return name;
    }
    const char* env = std::getenv("BREVIO_AUDIO_SINK");
    if (env && *env)
    {
        return env;
    }
    return "autoaudiosink";
}

GstElement* MakeAudioSink(const std::string& name)
{
    GstElement* sink = gst_element_factory_make(name.c_str(), nullptr);
    if (!sink)
    {
        std::fprintf(stderr, "brevio: no audio output \"%s\", using autoaudiosink\n", name.c_str());
        return gst_element_factory_make("autoaudiosink", nullptr);
    }
    if (name == "fakesink")
    {
        // Unclocked, a fake output would swallow a whole file in an instant.
        g_object_set(sink, "sync", TRUE, nullptr);
    }
    return sink;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int NanosecondsToMs(gint64 ns)
{
    if (ns <= 0)
    {
        return 0;
    }
    const gint64 ms = ns / GST_MSECOND;
    return ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
}

// Waits for the first data to reach the output (or for the decoders to give up), in short
// steps, so that an error is seen at once and a stuck file cannot hang the caller.
bool WaitForPreroll(GstElement* pipeline, const std::atomic<bool>& error)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(CMusicPlayer::kOpenTimeoutMs);
    while (!error && std::chrono::steady_clock::now() < deadline)
    {
        GstState current = GST_STATE_VOID_PENDING;
        const GstStateChangeReturn result =
            gst_element_get_state(pipeline, &current, nullptr, 20 * GST_MSECOND);
        if (result == GST_STATE_CHANGE_FAILURE)
        {
            return false;
        }
        if (result == GST_STATE_CHANGE_NO_PREROLL ||
            (result == GST_STATE_CHANGE_SUCCESS && current >= GST_STATE_PAUSED))
        {
            return !error;
        }
    }
    return false;
}

// Nanoseconds, or -1 while unknown. An MP3 without a frame-count header has no length until
// part of it has played; its size and bit rate give one right away.
gint64 QueryDuration(GstElement* pipeline)
{
    gint64 duration = -1;
    if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) && duration > 0)
    {
        return duration;
    }
    gint64 bytes = -1;
    if (!gst_element_query_duration(pipeline, GST_FORMAT_BYTES, &bytes) || bytes <= 0)
    {
        return -1;
    }
    GstTagList* tags = nullptr;
    g_signal_emit_by_name(pipeline, "get-audio-tags", 0, &tags);
    guint bitrate = 0;
    if (tags)
    {
        if (!gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate))
        {
            gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &bitrate);
        }
        gst_tag_list_unref(tags);
    }
    if (bitrate == 0)
    {
        return -1;
    }
    return static_cast<gint64>(
        gst_util_uint64_scale(static_cast<guint64>(bytes), 8 * GST_SECOND, bitrate));
}

} // namespace

// One opened file. The bus is watched synchronously from GStreamer's own threads, so the end
// of a file is seen without any event loop; every other message is dropped at once.
struct CMusicPlayer::Stream
{
    GstElement* pipeline = nullptr;
    std::atomic<bool> bEnded{false};
    std::atomic<bool> bError{false};
    // Paused by the user, as opposed to merely loaded and waiting at its beginning.
    bool bPaused = false;

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    ~Stream()
    {
        if (!pipeline)
        {
            return;
        }
        // Going to NULL joins the streaming threads, so the bus handler is done with us.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline);
        if (bus)
        {
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
        }
        gst_object_unref(pipeline);
    }

    static GstBusSyncReply OnMessage(GstBus*, GstMessage* message, gpointer data)
    {
        auto* self = static_cast<Stream*>(data);
        switch (GST_MESSAGE_TYPE(message))
        {
        case GST_MESSAGE_EOS:
            self->bEnded = true;
            break;
        case GST_MESSAGE_ERROR:
            self->bError = true;
            self->bEnded = true;
            break;
        default:
            break;
        }
        return GST_BUS_DROP;
    }
};

CMusicPlayer::CMusicPlayer(std::string audioSink)
    : m_strAudioSink(ChooseAudioSink(std::move(audioSink))), m_bCreated(InitGStreamer())
{
}

CMusicPlayer::~CMusicPlayer()
{
    Destroy();
}

bool CMusicPlayer::Open(const std::string& path)
{
    if (!m_bCreated || !IsRegularFile(path))
    {
        return false;
    }
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (!uri)
    {
        if (error)
        {
            g_error_free(error);
        }
        return false;
    }

    // A file that has ended or was only loaded is closed before the new one is tried: some
    // outputs (a bare ALSA device) cannot be opened twice. One that is heard goes on until
    // the new file has proved playable.
    if (m_pStream && GetMode() != Mode::Playing && GetMode() != Mode::Paused)
    {
        CloseStream();
    }

    auto stream = std::make_unique<Stream>();
    stream->pipeline = gst_element_factory_make("playbin", nullptr);
    if (!stream->pipeline)
    {
        g_free(uri);
        return false;
    }
    g_object_set(stream->pipeline, "uri", uri, "flags", kPlayFlagAudio, "audio-sink",
                 MakeAudioSink(m_strAudioSink), nullptr);
    g_free(uri);
    GstBus* bus = gst_element_get_bus(stream->pipeline);
    gst_bus_set_sync_handler(bus, &Stream::OnMessage, stream.get(), nullptr);
    gst_object_unref(bus);

    if (gst_element_set_state(stream->pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
    {
        return false;
    }
    if (!WaitForPreroll(stream->pipeline, stream->bError))
    {
        return false;
    }
    // Nothing to hear (a picture, a silent film): an alarm must not stay quiet.
    gint audioStreams = 0;
    g_object_get(stream->pipeline, "n-audio", &audioStreams, nullptr);
    if (audioStreams <= 0)
    {
        return false;
    }

    // The bit rate of a file without a length header comes with its first tags, a moment
    // after the first data.
    for (int i = 0; i < 25 && QueryDuration(stream->pipeline) < 0; ++i)
    {
        g_usleep(20 * 1000);
    }

    CloseStream();
    m_pStream = std::move(stream);
    m_strPath = path;
    return true;
}

bool CMusicPlayer::Play()
{
    std::lock_guard guard(m_lock);
    if (GetMode() == Mode::Paused)
    {
        m_pStream->bPaused = false;
        return gst_element_set_state(m_pStream->pipeline, GST_STATE_PLAYING) !=
               GST_STATE_CHANGE_FAILURE;
    }
    if (m_strPath.empty() || !Open(m_strPath))
    {
        return false;
    }
    return gst_element_set_state(m_pStream->pipeline, GST_STATE_PLAYING) !=
           GST_STATE_CHANGE_FAILURE;
}

bool CMusicPlayer::Play(const std::string& path)
{
    std::lock_guard guard(m_lock);
    const Mode mode = GetMode();
    if (mode == Mode::Playing || mode == Mode::Paused)
    {
        Stop();
    }
    m_strPath = path;
    if (m_strPath.empty() || !Open(m_strPath))
    {
        return false;
    }
    return gst_element_set_state(m_pStream->pipeline, GST_STATE_PLAYING) !=
           GST_STATE_CHANGE_FAILURE;
}

bool CMusicPlayer::Pause()
{
    std::lock_guard guard(m_lock);
    if (GetMode() != Mode::Playing)
    {
        return false;
    }
    m_pStream->bPaused = true;
    return gst_element_set_state(m_pStream->pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

void CMusicPlayer::Stop()
{
    std::lock_guard guard(m_lock);
    if (!m_bCreated)
    {
        return;
    }
    CloseStream();
}

void CMusicPlayer::CloseStream()
{
    m_pStream.reset();
}

CMusicPlayer::Mode CMusicPlayer::GetMode()
{
    std::lock_guard guard(m_lock);
    if (!m_bCreated || !m_pStream)
    {
        return Mode::NotReady;
    }
    if (m_pStream->bEnded)
    {
        return Mode::Stopped;
    }
    GstState current = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(m_pStream->pipeline, &current, &pending, 0);
    // A change on its way counts as done: right after Play the file is playing.
    const GstState target = pending != GST_STATE_VOID_PENDING ? pending : current;
    switch (target)
    {
    case GST_STATE_PLAYING:
        return Mode::Playing;
    case GST_STATE_PAUSED:
        return m_pStream->bPaused ? Mode::Paused : Mode::Stopped;
    default:
        return Mode::NotReady;
    }
}

bool CMusicPlayer::IsPlaying()
{
    return GetMode() == Mode::Playing;
}

bool CMusicPlayer::IsPaused()
{
    return GetMode() == Mode::Paused;
}

bool CMusicPlayer::IsStopped()
{
    const Mode mode = GetMode();
    return mode == Mode::Stopped || mode == Mode::NotReady;
}

int CMusicPlayer::GetLength()
{
    std::lock_guard guard(m_lock);
    if (!m_bCreated)
    {
        return -1;
    }
    return m_pStream ? NanosecondsToMs(QueryDuration(m_pStream->pipeline)) : 0;
}

std::string CMusicPlayer::GetLengthText()
{
    return FormatMusicLength(GetLength());
}

int CMusicPlayer::GetPosition()
{
    std::lock_guard guard(m_lock);
    gint64 position = 0;
    if (!m_bCreated || !m_pStream ||
        !gst_element_query_position(m_pStream->pipeline, GST_FORMAT_TIME, &position))
    {
        return 0;
    }
    return NanosecondsToMs(position);
}

double CMusicPlayer::GetProgress()
{
    std::lock_guard guard(m_lock);
    const int length = GetLength();
    if (length <= 0)
    {
        return 0.0;
    }
    const double progress = static_cast<double>(GetPosition()) / length;
    return progress > 1.0 ? 1.0 : progress;
}

bool CMusicPlayer::PlayFrom(int ms)
{
    std::lock_guard guard(m_lock);
    if (!m_bCreated || !m_pStream)
    {
        return false;
    }
    const gint64 target = static_cast<gint64>(ms < 0 ? 0 : ms) * GST_MSECOND;
    if (!gst_element_seek_simple(
            m_pStream->pipeline, GST_FORMAT_TIME,
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), target))
    {
        return false;
    }
    // The flush has thrown away whatever end the old position had reached.
    m_pStream->bEnded = false;
    m_pStream->bPaused = false;
    // Let the data at the new position arrive, so the position reads right at once.
    WaitForPreroll(m_pStream->pipeline, m_pStream->bError);
    return gst_element_set_state(m_pStream->pipeline, GST_STATE_PLAYING) !=
           GST_STATE_CHANGE_FAILURE;
}

void CMusicPlayer::Destroy()
{
    std::lock_guard guard(m_lock);
    CloseStream();
    m_bCreated = false;
}

std::string FormatMusicLength(int ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", ms / 60000, ms % 60000 / 1000);
    return text;
}
