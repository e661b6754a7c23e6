// CPU time the alarm player costs while it plays: a long generated file plays into a clocked
// fake output for a minute (or the seconds given), and the process's user + system time over
// that span is reported. Usage: brevio_bench_player_cpu [seconds] [wav|ogg|all]
#include "alarm/music_player.h"
#include "media_files.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gst/gst.h>
#include <numbers>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{

// Measures what playback costs in processor time. For each chosen format main has Encode write a
// test tone into a temporary folder, Measure plays it through CMusicPlayer into a fakesink, and
// the difference of two CpuSeconds readings is set against the wall time. The file must exist
// before Measure opens it, and it is deleted before the next format starts.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t)
    { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool Encode(const std::string& path, const std::string& encoder, int seconds)
{
    // A buffer of 4410 samples at 44100 Hz lasts a tenth of a second, hence ten buffers per
    // second: 65 seconds take 650.
    const std::string description =
        "audiotestsrc wave=sine freq=440 samplesperbuffer=4410 num-buffers=" +
        std::to_string(seconds * 10) + " ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! " +
        encoder + " ! filesink location=\"" + path + "\"";
    return RunGstPipeline(description, 120);
}

bool Measure(const std::string& path, int seconds)
{
    CMusicPlayer player("fakesink");
    if (!player.Open(path))
    {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    // Read after Open, so the cost of opening stays out of the result. RUSAGE_SELF sums all
    // threads of the process, so decoding on GStreamer's own threads counts too.
    const double cpuStart = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    player.Play();
    // The clock window asks once a second whether the music still plays.
    for (int i = 0; i < seconds; ++i)
    {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!player.IsPlaying())
        {
            std::fprintf(stderr, "playback ended early after %d s\n", i + 1);
            return false;
        }
    }
    const double cpu = CpuSeconds() - cpuStart;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("%-4s %6.1f s played, %7.3f s CPU, %5.2f %% of one core, position %d ms\n",
                path.substr(path.rfind('.') + 1).c_str(), wall, cpu, 100.0 * cpu / wall,
                player.GetPosition());
    player.Stop();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string which = argc > 2 ? argv[2] : "all";
    gst_init(nullptr, nullptr);

    char folder[] = "/tmp/brevio-bench-XXXXXX";
    if (!mkdtemp(folder))
    {
        return 1;
    }
    const std::string base = std::string(folder) + "/long.";
    bool ok = true;
    for (const auto& [kind, encoder] :
         {std::pair<std::string, std::string>{"wav", "wavenc"}, {"ogg", "vorbisenc ! oggmux"}})
    {
        if (which != "all" && which != kind)
        {
            continue;
        }
        const std::string path = base + kind;
        // Five spare seconds keep the tone from running out during the measurement. With ok last
        // in the chain, a failed wav run still lets ogg be measured.
        ok = Encode(path, encoder, seconds + 5) && Measure(path, seconds) && ok;
        std::remove(path.c_str());
    }
    // rmdir removes only an empty folder, which is why each file is deleted in the loop.
    rmdir(folder);
    return ok ? 0 : 1;
}
