// The outline of a full-screen skin picture: our scan against Qt's own route from a picture
// to a window region (mask from colour, bitmap, region).

#include "toolkit/shared_bitmap.h"
#include "toolkit/shared_rgn.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace
{

// Times two ways of turning one generated picture into a region, plus a plain pass over its pixels
// as the lower bound. All three benchmarks share the picture held by Picture(). Before any timing,
// main builds the region both ways and stops with an error if the results differ.
constexpr ColorRef kKey = 0xFF00FF; // magenta
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A many-coloured blob with a wavy outline and a few holes, on the transparent colour.
QImage MakeSkinPicture()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const QRgb key = ColorRefToQRgb(kKey);
    const double cx = kWidth / 2.0;
    const double cy = kHeight / 2.0;
    for (int y = 0; y < kHeight; ++y)
    {
        auto* pRow = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
        {
            // Both axes are scaled to -1..1 from the centre, so the blob stretches with the
            // picture. The radius stays between 0.63 and 0.97, which leaves the picture's border
            // in the key colour.
            const double dx = (x - cx) / cx;
            const double dy = (y - cy) / cy;
            const double angle = std::atan2(dy, dx);
            const double radius = 0.8 + 0.12 * std::sin(5 * angle) + 0.05 * std::sin(17 * angle);
            const double distance = std::hypot(dx, dy);
            // Two round holes and a scatter of 40 pixel squares near the centre. Column 23, row 13
            // is one such square, as 23 + 13 = 36 divides by 9.
            const bool bHole = std::hypot(dx - 0.3, dy + 0.2) < 0.08 ||
                               std::hypot(dx + 0.35, dy - 0.25) < 0.12 ||
                               ((x / 40 + y / 40) % 9 == 0 && distance < 0.5);
            // No blob pixel can match the key by chance: magenta needs a green of 0, so the low
            // byte of y is 0, and then the blue from x * y is 0 as well, not 255.
            if (distance > radius || bHole)
                pRow[x] = key;
            else
                pRow[x] = qRgb(x & 0xFF, y & 0xFF, (x * y) & 0xFF);
        }
    }
    return image;
}

const CSharedBitmap& Picture()
{
    // Built on the first call, which is the check in main, so drawing the picture never falls into
    // a measured loop.
    static const CSharedBitmap picture = []
    {
        CSharedBitmap bmp;
        if (!bmp.CreateFromImage(MakeSkinPicture()))
            std::abort();
        return bmp;
    }();
    return picture;
}

QRegion QtRegion(const QImage& image)
{
    // MaskInColor marks every pixel but the key as colour 1, which QRegion(QBitmap) takes.
    const QImage mask = image.createMaskFromColor(ColorRefToQRgb(kKey), Qt::MaskInColor);
    return QRegion(QBitmap::fromImage(mask));
}

void BM_CreateRegionFromPicture(benchmark::State& state)
{
    const CSharedBitmap& picture = Picture();
    // Kept outside the loop so that the last result is still there for the rectangle count.
    CSharedRgn region;
    for (auto _ : state)
    {
        CreateRegionFromPicture(picture, region, kKey);
        benchmark::DoNotOptimize(region.GetHandle());
    }
    state.counters["rects"] = static_cast<double>(region.GetRectCount());
    // Four bytes per pixel make 8,294,400 bytes per iteration, the same figure in all three
    // benchmarks, so their throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_CreateRegionFromPicture)->Unit(benchmark::kMicrosecond);

void BM_QtMaskBitmapRegion(benchmark::State& state)
{
    const QImage& image = *Picture().GetImage();
    QRegion region;
    for (auto _ : state)
    {
        region = QtRegion(image);
        benchmark::DoNotOptimize(region.rectCount());
    }
    state.counters["rects"] = region.rectCount();
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_QtMaskBitmapRegion)->Unit(benchmark::kMicrosecond);

// The floor: every pixel read once and compared, nothing built.
void BM_ReadEveryPixelOnce(benchmark::State& state)
{
    const QImage& image = *Picture().GetImage();
    const QRgb key = ColorRefToQRgb(kKey);
    for (auto _ : state)
    {
        std::uint32_t nTransparent = 0;
        for (int y = 0; y < kHeight; ++y)
        {
            const auto* pRow = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < kWidth; ++x)
                nTransparent += pRow[x] == key ? 1u : 0u;
        }
        // Without a use of the sum the compiler could drop the whole scan.
        benchmark::DoNotOptimize(nTransparent);
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_ReadEveryPixelOnce)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // first. A value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // Both routes must describe the same outline, or the comparison means nothing.
    CSharedRgn ours;
    // The xor holds the points that lie in just one of the two regions, so it is empty only when
    // they cover the same pixels.
    if (!CreateRegionFromPicture(Picture(), ours, kKey) ||
        !ours.ToQRegion().xored(QtRegion(*Picture().GetImage())).isEmpty())
    {
        std::fprintf(stderr, "region_bench: the two routes disagree\n");
        return 1;
    }

    // Initialize takes the library's own flags out of argv; whatever remains is then reported as
    // unknown and ends the run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
