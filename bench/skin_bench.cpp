// A remind window skin of 20 frames of 400 x 300 pixels: reading its record and building the
// frame pictures and outlines the remind window takes, and writing it back.

#include "core/archive.h"
#include "core/message_service.h"
#include "skins/skin.h"
#include "skins/skin_manager.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

constexpr int kFrames = 20;
constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr ColorRef kKey = 0x00FFFFFF;

std::string g_strDir;
std::string g_strRecord; // the record in memory
std::string g_strFile;   // the same record on disk

// A bird in flight: an ellipse body and wings whose angle changes from frame to frame, on white.
QImage MakeFrame(int nFrame)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40 + 10 * nFrame, 90, 160));
    painter.drawEllipse(QPointF(200, 170), 120, 60);
    const double wing = 80 * std::sin(nFrame * 2 * 3.14159265 / kFrames);
    painter.setBrush(QColor(200, 120, 30));
    painter.drawPolygon(QPolygonF({QPointF(140, 160), QPointF(60, 100 - wing), QPointF(220, 150)}));
    painter.drawPolygon(
        QPolygonF({QPointF(260, 160), QPointF(340, 100 - wing), QPointF(180, 150)}));
    painter.setBrush(QColor(20, 20, 20));
    painter.drawEllipse(QPointF(300, 150), 12, 12);
    return image;
}

void BuildSkin()
{
    g_strDir = (std::filesystem::temp_directory_path() / "brevio-skin-bench").string() + "/";
    std::filesystem::remove_all(g_strDir);
    std::filesystem::create_directories(g_strDir);

    CSkin skin(nullptr);
    for (int i = 0; i < kFrames; ++i)
    {
        const std::string path = g_strDir + "frame" + std::to_string(i) + ".bmp";
        MakeFrame(i).save(QString::fromStdString(path), "BMP");
        skin.SetFrame(path, -1, kKey);
    }
    for (int i = 0; i < 11; ++i)
    {
        const std::string path = g_strDir + "digit" + std::to_string(i) + ".bmp";
        QImage digit(16, 24, QImage::Format_RGB32);
        digit.fill(Qt::white);
        QPainter(&digit).fillRect(3, 3 + i, 10, 10, Qt::black);
        digit.save(QString::fromStdString(path), "BMP");
        skin.SetElementPicture(path, SkinElementName(kElementTimeSymbol0 + i));
    }
    skin.SetElapse(100);
    skin.SetSpeed(3);
    skin.SetName("Bench");

    CMemorySink sink;
    CArchiveWriter writer(sink);
    skin.Serialize(writer);
    g_strRecord = sink.GetBytes();
    g_strFile = g_strDir + "bench.skr";
    CSkinManager::WriteSkinFile(&skin, g_strFile);
}

void ReadRecord(CSkin& skin)
{
    CArchiveReader reader(g_strRecord, "bench.skr");
    skin.Serialize(reader);
}

// The record alone: embedded bytes copied, every region rebuilt from its data.
void BM_ReadRecord(benchmark::State& state)
{
    for (auto _ : state)
    {
        CSkin skin(nullptr);
        ReadRecord(skin);
        benchmark::DoNotOptimize(skin.GetFrameCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_strRecord.size()));
}
BENCHMARK(BM_ReadRecord)->Unit(benchmark::kMillisecond);

// Loading for the remind window: the file through the safe reader, then every frame's picture
// decoded and its region, and the eleven digits.
void BM_LoadForRemindWindow(benchmark::State& state)
{
    for (auto _ : state)
    {
        CSkin skin(nullptr);
        CSkinManager::ReadSkinFile(&skin, g_strFile);
        for (int i = 0; i < skin.GetFrameCount(); ++i)
        {
            CSharedBitmap picture = skin.GetFramePicture(i);
            CSharedRgn region = skin.GetFrameRegion(i);
            benchmark::DoNotOptimize(picture.GetHandle());
            benchmark::DoNotOptimize(region.GetHandle());
        }
        for (int i = 0; i < 11; ++i)
        {
            const std::string name = SkinElementName(kElementTimeSymbol0 + i);
            benchmark::DoNotOptimize(skin.GetElementPicture(name).GetHandle());
            benchmark::DoNotOptimize(skin.GetElementRegion(name).GetHandle());
        }
    }
}
BENCHMARK(BM_LoadForRemindWindow)->Unit(benchmark::kMillisecond);

// Outlines built from the pictures (what a colour change or a new frame costs per frame).
void BM_RebuildFrameRegions(benchmark::State& state)
{
    CSkin skin(nullptr);
    ReadRecord(skin);
    std::vector<CSharedBitmap> pictures;
    for (int i = 0; i < skin.GetFrameCount(); ++i)
    {
        pictures.push_back(skin.GetFramePicture(i));
    }
    for (auto _ : state)
    {
        for (const CSharedBitmap& picture : pictures)
        {
            CSharedRgn region;
            CreateRegionFromPicture(picture, region, kKey);
            benchmark::DoNotOptimize(region.GetHandle());
        }
    }
}
BENCHMARK(BM_RebuildFrameRegions)->Unit(benchmark::kMillisecond);

void BM_WriteRecord(benchmark::State& state)
{
    CSkin skin(nullptr);
    ReadRecord(skin);
    for (auto _ : state)
    {
        CMemorySink sink;
        CArchiveWriter writer(sink);
        skin.Serialize(writer);
        benchmark::DoNotOptimize(sink.GetBytes().size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_strRecord.size()));
}
BENCHMARK(BM_WriteRecord)->Unit(benchmark::kMillisecond);

// The save as the library does it: ".tmp", fsync, rename.
void BM_WriteFile(benchmark::State& state)
{
    CSkin skin(nullptr);
    ReadRecord(skin);
    const std::string path = g_strDir + "written.skr";
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(CSkinManager::WriteSkinFile(&skin, path));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_strRecord.size()));
}
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    SetMessageSink([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    BuildSkin();
    std::printf("record: %zu bytes, %d frames of %d x %d\n", g_strRecord.size(), kFrames, kWidth,
                kHeight);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_strDir);
    return 0;
}
