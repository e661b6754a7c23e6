// Synthesises Brevio's default alarm sound: a soft two-note chime, a few decaying sine
// partials per note, written as a 16-bit mono PCM WAV file. Run at build time, so the
// program ships no recording of anyone else's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace
{

constexpr int kRate = 44100;
constexpr double kSeconds = 2.6;

struct Partial
{
    double ratio;
    double amplitude;
    double decay; // seconds for the partial to fall to 1/e
};

// Harmonic partials with a slightly stretched top one, which gives the bell its shimmer.
constexpr Partial kPartials[] = {
    {1.0, 1.0, 0.9}, {2.0, 0.35, 0.45}, {3.0, 0.12, 0.3}, {4.2, 0.05, 0.18}};

struct Note
{
    double start;
    double frequency;
    double gain;
};

// E5 then C5: a falling major third.
constexpr Note kNotes[] = {{0.0, 659.26, 1.0}, {0.42, 523.25, 0.9}};

void PutLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xffu));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }

    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    std::vector<double> mix(frames, 0.0);
    const double attack = 0.008;
    for (const Note& note : kNotes)
    {
        const auto first = static_cast<std::size_t>(note.start * kRate);
        for (std::size_t i = first; i < frames; ++i)
        {
            const double t = static_cast<double>(i - first) / kRate;
            const double envelope = t < attack ? t / attack : 1.0;
            double sample = 0.0;
            for (const Partial& p : kPartials)
            {
                sample += p.amplitude * std::exp(-t / p.decay) *
                          std::sin(2.0 * std::numbers::pi * note.frequency * p.ratio * t);
            }
            mix[i] += note.gain * envelope * sample;
        }
    }

    // A short fade at the very end, so the file never stops on a click.
    const auto fade = static_cast<std::size_t>(0.05 * kRate);
    for (std::size_t i = 0; i < fade; ++i)
    {
        mix[frames - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    }
    double peak = 0.0;
    for (double s : mix)
    {
        peak = std::max(peak, std::fabs(s));
    }
    const double scale = peak > 0.0 ? 0.7 * 32767.0 / peak : 0.0;

    const auto dataBytes = static_cast<std::uint32_t>(frames * 2);
    std::string wav;
    wav.reserve(44 + dataBytes);
    wav += "RIFF";
    PutLe(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    PutLe(wav, 16, 4);        // fmt chunk size
    PutLe(wav, 1, 2);         // PCM
    PutLe(wav, 1, 2);         // mono
    PutLe(wav, kRate, 4);     // sample rate
    PutLe(wav, kRate * 2, 4); // byte rate
    PutLe(wav, 2, 2);         // block align
    PutLe(wav, 16, 2);        // bits per sample
    wav += "data";
    PutLe(wav, dataBytes, 4);
    for (double s : mix)
    {
        const auto value = static_cast<std::int16_t>(std::lround(s * scale));
        PutLe(wav, static_cast<std::uint16_t>(value), 2);
    }

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    file.close();
    if (!file)
    {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
