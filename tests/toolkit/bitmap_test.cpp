/*
 * Checks the shared picture class: loading from files and memory, making pictures from sizes, bits
 * and images, colour order, and the counting that frees a picture with its last holder. One test
 * picture, whose halves and middle bar differ in colour, is saved in several formats, loaded again
 * and compared at a few points. Refusals are tested with small hand-built BMP, PNG and GIF data
 * whose headers claim huge sizes. The sharing tests install a hook that counts freed handles and
 * read the shared table of holders beside it.
 */
#include "support/message_recorder.h"
#include "support/temp_dir.h"
#include "toolkit/shared_bitmap.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{

// A 4-colour picture: left half red, right half blue, a green bar across the middle rows and
// a white pixel in the top-left corner, so that orientation and colour order both show.
QImage MakeTestPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 0));
    QPainter painter(&image);
    painter.fillRect(w / 2, 0, w - w / 2, h, QColor(0, 0, 255));
    painter.fillRect(0, h / 2 - 2, w, 4, QColor(0, 255, 0));
    painter.end();
    image.setPixel(0, 0, qRgb(255, 255, 255));
    return image;
}

std::string ToBytes(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes.toStdString();
}

void PutUInt16(std::string& s, unsigned v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

// Qt writes no GIF, so the test writes its own: 4 palette colours, LZW with 3-bit codes, a
// clear code after every two pixels so that the code size never grows.
std::string MakeGif(const QImage& image, const std::vector<QRgb>& palette)
{
    std::string s = "GIF89a";
    PutUInt16(s, static_cast<unsigned>(image.width()));
    PutUInt16(s, static_cast<unsigned>(image.height()));
    s += static_cast<char>(0x81); // global colour table of 4 entries
    s += '\0';
    s += '\0';
    for (std::size_t i = 0; i < 4; ++i)
    {
        const QRgb c = i < palette.size() ? palette[i] : 0;
        s += static_cast<char>(qRed(c));
        s += static_cast<char>(qGreen(c));
        s += static_cast<char>(qBlue(c));
    }
    s += ',';
    PutUInt16(s, 0);
    PutUInt16(s, 0);
    PutUInt16(s, static_cast<unsigned>(image.width()));
    PutUInt16(s, static_cast<unsigned>(image.height()));
    s += '\0';
    s += '\2'; // minimum code size

    std::string data;
    std::uint32_t acc = 0;
    int nBits = 0;
    const auto putCode = [&](unsigned code)
    {
        // Codes are packed from the low bits up. The test picture begins white, red, which gives
        // codes 4, 3, 0: 4 + 3 x 8 + 0 x 64 = 28, nine bits in all, so 0x1C is written and one bit
        // waits for the next code.
        acc |= code << nBits;
        nBits += 3;
        while (nBits >= 8)
        {
            data += static_cast<char>(acc & 0xFF);
            acc >>= 8;
            nBits -= 8;
        }
    };
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            // n counts across rows, so the clear codes keep their rhythm when the width is odd.
            // Code 4 is the clear code, the first value after the four colours.
            if (n++ % 2 == 0)
                putCode(4);
            const QRgb px = image.pixel(x, y) | 0xFF000000u;
            unsigned index = 0;
            for (unsigned i = 0; i < palette.size(); ++i)
            {
                // Alpha is forced to opaque on both sides, so just the colours are compared. A
                // colour missing from the palette becomes index 0.
                if ((palette[i] | 0xFF000000u) == px)
                    index = i;
            }
            putCode(index);
        }
    }
    // Code 5 ends the data, and the bits still waiting are then written as a last, zero-padded
    // byte.
    putCode(5);
    if (nBits > 0)
        data += static_cast<char>(acc & 0xFF);
    // The data is cut into blocks of at most 255 bytes, each after its length, and a zero length
    // ends them. A 40 x 24 picture has 960 pixel codes, 480 clear codes and the end code: 1441 x 3
    // = 4323 bits, or 541 bytes, in blocks of 255, 255 and 31.
    for (std::size_t at = 0; at < data.size(); at += 255)
    {
        const std::string block = data.substr(at, 255);
        s += static_cast<char>(block.size());
        s += block;
    }
    s += '\0';
    s += ';';
    return s;
}

struct FormatCase
{
    // Serves as file extension and test case name, so it must keep to letters, digits and
    // underscores; except for gif it also names the format Qt writes.
    const char* pszExt;
    const char* pszDecoded;
    int nTolerance; // per channel; JPEG is lossy
};

class BitmapFormatTest : public testing::TestWithParam<FormatCase>
{
};

std::string MakeFileBytes(const FormatCase& fc, const QImage& image)
{
    if (std::string(fc.pszExt) == "gif")
        return MakeGif(image,
                       {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 255, 255)});
    return ToBytes(image, fc.pszExt);
}

void ExpectPictureMatches(const CSharedBitmap& bmp, const QImage& expected, int nTolerance)
{
    // The ASSERTs leave this helper before a pixel is read, since an empty picture or a wrong size
    // would make the samples meaningless; the calling test goes on.
    ASSERT_FALSE(bmp.IsEmpty());
    ASSERT_EQ(bmp.GetWidth(), expected.width());
    ASSERT_EQ(bmp.GetHeight(), expected.height());
    EXPECT_EQ(bmp.GetImage()->format(), QImage::Format_RGB32);
    // Sample away from colour edges, where JPEG smears.
    const int w = expected.width();
    const int h = expected.height();
    // For the 40 x 24 picture these are (10, 2) red, (30, 21) blue, and (10, 12) and (30, 11)
    // green, as the bar covers rows 10 to 13.
    for (const QPoint p : {QPoint(w / 4, 2), QPoint(3 * w / 4, h - 3), QPoint(w / 4, h / 2),
                           QPoint(3 * w / 4, h / 2 - 1)})
    {
        const ColorRef want = QRgbToColorRef(expected.pixel(p));
        const ColorRef got = bmp.GetPixel(p.x(), p.y());
        for (int shift : {0, 8, 16})
        {
            EXPECT_NEAR((got >> shift) & 0xFF, (want >> shift) & 0xFF, nTolerance)
                << "at " << p.x() << "," << p.y();
        }
    }
    // JPEG blends the single white corner pixel with its neighbours, so it is checked only where
    // the format is lossless.
    if (nTolerance == 0)
    {
        EXPECT_EQ(bmp.GetPixel(0, 0), 0xFFFFFF);
    }
}

} // namespace

TEST_P(BitmapFormatTest, LoadsFromFileAndFromMemory)
{
    const FormatCase fc = GetParam();
    const QImage image = MakeTestPicture(40, 24);
    const std::string bytes = MakeFileBytes(fc, image);
    TempDir dir;
    const std::string path = dir.path() + "picture." + fc.pszExt;
    WriteFileBytes(path, bytes);

    CSharedBitmap fromFile;
    ASSERT_TRUE(fromFile.LoadFromFile(path));
    EXPECT_EQ(fromFile.GetFilePath(), path);
    EXPECT_EQ(fromFile.GetDecodedFormat(), fc.pszDecoded);
    ExpectPictureMatches(fromFile, image, fc.nTolerance);

    CSharedBitmap fromMemory;
    ASSERT_TRUE(fromMemory.LoadFromMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(fromMemory.GetFilePath(), "");
    ExpectPictureMatches(fromMemory, image, fc.nTolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, BitmapFormatTest,
                         testing::Values(FormatCase{"bmp", "bmp", 0}, FormatCase{"png", "png", 0},
                                         FormatCase{"gif", "gif", 0},
                                         FormatCase{"jpg", "jpeg", 24}),
                         [](const auto& tc) { return std::string(tc.param.pszExt); });

TEST(SharedBitmap, FailedLoadsLeaveTheObjectEmptyKeepThePathAndShowNothing)
{
    MessageRecorder messages;
    TempDir dir;
    WriteFileBytes(dir.path() + "empty.bmp", "");
    WriteFileBytes(dir.path() + "text.bmp", "this is not a picture at all");
    const std::string png = ToBytes(MakeTestPicture(16, 16), "png");
    // Forty bytes hold the PNG signature (8) and the whole header chunk (25), so the size can be
    // read but the pixels are missing.
    WriteFileBytes(dir.path() + "cut.png", png.substr(0, 40));

    for (const std::string& path :
         {std::string(), dir.path() + "missing.bmp", dir.path() + "empty.bmp",
          dir.path() + "text.bmp", dir.path() + "cut.png", dir.path()})
    {
        CSharedBitmap bmp;
        ASSERT_TRUE(bmp.CreateBlank(8, 8, 1, 32));
        EXPECT_FALSE(bmp.LoadFromFile(path)) << path;
        EXPECT_TRUE(bmp.IsEmpty()) << path;
        EXPECT_EQ(bmp.GetFilePath(), path);
        EXPECT_EQ(bmp.GetWidth(), -1);
        EXPECT_EQ(bmp.GetHeight(), -1);
    }
    CSharedBitmap bmp;
    EXPECT_FALSE(bmp.LoadFromMemory(nullptr, 10));
    EXPECT_FALSE(bmp.LoadFromMemory(png.data(), 0));
    EXPECT_TRUE(messages.texts().empty());
}

namespace
{

void PutUInt32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutUInt32BE(std::string& s, std::uint32_t v)
{
    // High byte first, as PNG stores its numbers.
    for (int i = 3; i >= 0; --i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t Crc32(const std::string& s)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : s)
    {
        crc ^= static_cast<unsigned char>(ch);
        // The subtraction turns the low bit into a mask: 1 gives 0xFFFFFFFF and 0 gives 0, so the
        // constant is mixed in only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string HugeBmp(std::uint32_t w, std::uint32_t h)
{
    std::string s = "BM";
    // The file length and the pixel offset are true, 14 + 40 header bytes and 64 of pixels making
    // 118; just the width and height claim more than is there.
    PutUInt32(s, 54 + 64);
    PutUInt32(s, 0);
    PutUInt32(s, 54);
    PutUInt32(s, 40);
    PutUInt32(s, w);
    PutUInt32(s, h);
    PutUInt16(s, 1);
    PutUInt16(s, 32);
    PutUInt32(s, 0);
    PutUInt32(s, 0);
    PutUInt32(s, 2835);
    PutUInt32(s, 2835);
    PutUInt32(s, 0);
    PutUInt32(s, 0);
    return s + std::string(64, '\x7f');
}

void PutPngChunk(std::string& s, const std::string& type, const std::string& body)
{
    // The length counts the body alone, while the checksum covers type and body. A wrong checksum
    // could get the chunk refused for a reason the test does not mean to check.
    PutUInt32BE(s, static_cast<std::uint32_t>(body.size()));
    s += type + body;
    PutUInt32BE(s, Crc32(type + body));
}

std::string HugePng(std::uint32_t w, std::uint32_t h)
{
    std::string s = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    PutUInt32BE(ihdr, w);
    PutUInt32BE(ihdr, h);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA
    PutPngChunk(s, "IHDR", ihdr);
    // A few rows' worth of compressed zeros; the rest is missing.
    PutPngChunk(s, "IDAT", std::string("\x78\x9c\x63\x60\x18\x05\x00\x00\x00\x00", 10));
    PutPngChunk(s, "IEND", "");
    return s;
}

// The size fields are two bytes wide, so 65535 is the largest side a GIF can claim. The size is
// written twice, for the screen and for the image.
std::string HugeGif(unsigned w, unsigned h)
{
    std::string s = "GIF89a";
    PutUInt16(s, w);
    PutUInt16(s, h);
    s += std::string("\x80\x00\x00", 3);
    s += std::string(6, '\0');
    s += ',';
    PutUInt16(s, 0);
    PutUInt16(s, 0);
    PutUInt16(s, w);
    PutUInt16(s, h);
    s += std::string("\x00\x02\x02\x4c\x01\x00;", 8);
    return s;
}

} // namespace

// Headers that claim more pixels than a picture may have are refused before decoding; the
// sizes stay within each format's field, some beyond the side limit, some beyond the bytes.
TEST(SharedBitmap, PicturesClaimingHugeSizesAreRefused)
{
    // A default QSize is invalid and skips the check of the claimed size below. At four bytes a
    // pixel, 10000 x 9000 would need 360,000,000 bytes, the least of these cases; the accepted
    // 3000 x 2000 picture takes 24,000,000.
    const std::vector<std::tuple<std::string, std::string, QSize>> cases = {
        {"bmp 100000 x 100000", HugeBmp(100000, 100000), QSize()}, // Qt refuses it too
        {"bmp 12000 x 12000", HugeBmp(12000, 12000), QSize(12000, 12000)},
        {"png 60000 x 60000", HugePng(60000, 60000), QSize(60000, 60000)},
        {"png 10000 x 9000", HugePng(10000, 9000), QSize(10000, 9000)},
        {"gif 65535 x 65535", HugeGif(65535, 65535), QSize(65535, 65535)},
        {"gif 16000 x 16000", HugeGif(16000, 16000), QSize(16000, 16000)},
    };
    TempDir dir;
    for (const auto& [name, bytes, claimed] : cases)
    {
        // The header is well formed: the decoder reads the claimed size from it.
        QByteArray raw = QByteArray::fromStdString(bytes);
        QBuffer buffer(&raw);
        buffer.open(QIODevice::ReadOnly);
        if (claimed.isValid())
        {
            EXPECT_EQ(QImageReader(&buffer).size(), claimed) << name;
        }

        CSharedBitmap bmp;
        EXPECT_FALSE(bmp.LoadFromMemory(bytes.data(), bytes.size())) << name;
        EXPECT_TRUE(bmp.IsEmpty()) << name;
        WriteFileBytes(dir.path() + "huge", bytes);
        EXPECT_FALSE(bmp.LoadFromFile(dir.path() + "huge")) << name;
    }
    // A size just inside the limits still decodes (the header is the only thing wrong with
    // these pictures otherwise), so the refusal above is the size check and not the crafting.
    const std::string small = ToBytes(MakeTestPicture(3000, 2000), "bmp");
    CSharedBitmap bmp;
    EXPECT_TRUE(bmp.LoadFromMemory(small.data(), small.size()));
}

// A made picture must not keep the path of a file loaded before: the path is what a window
// reloads its picture from.
TEST(SharedBitmap, MadePicturesForgetThePathOfTheFileLoadedBefore)
{
    TempDir dir;
    const std::string path = dir.path() + "face.png";
    WriteFileBytes(path, ToBytes(MakeTestPicture(16, 16), "png"));
    const std::pair<const char*, bool (*)(CSharedBitmap&)> makers[] = {
        {"blank", [](CSharedBitmap& b) { return b.CreateBlank(4, 4, 1, 32); }},
        {"compatible", [](CSharedBitmap& b) { return b.CreateCompatible(nullptr, 4, 4); }},
        {"image", [](CSharedBitmap& b) { return b.CreateFromImage(MakeTestPicture(4, 4)); }},
    };
    for (const auto& [what, make] : makers)
    {
        CSharedBitmap bmp;
        ASSERT_TRUE(bmp.LoadFromFile(path));
        ASSERT_EQ(bmp.GetFilePath(), path);
        EXPECT_TRUE(make(bmp)) << what;
        EXPECT_EQ(bmp.GetFilePath(), "") << what;
    }
}

TEST(SharedBitmap, BlankPicturesTakeTheirPixelBits)
{
    // 3 x 2 pixels, rows padded to even byte counts.
    const unsigned char bits32[] = {0x10, 0x20, 0x30, 0, 0x11, 0x21, 0x31, 0, 0x12, 0x22, 0x32, 0,
                                    0x13, 0x23, 0x33, 0, 0x14, 0x24, 0x34, 0, 0x15, 0x25, 0x35, 0};
    // Three pixels take 9 bytes and one pad byte, so row 1 starts at byte 10 and its first pixel
    // reads 0x0A0B0C. The pads are 0xEE so that reading one as colour would show.
    const unsigned char bits24[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE,
                                    10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE};
    // The leftmost pixel is the highest bit: 0xA0 is 1010 0000 and 0x40 is 0100 0000. Set bits
    // come out white, clear ones black.
    const unsigned char bits1[] = {0xA0, 0xEE, 0x40, 0xEE}; // 101 / 010
    CSharedBitmap bmp;
    ASSERT_TRUE(bmp.CreateBlank(3, 2, 1, 32, bits32));
    EXPECT_EQ(bmp.GetWidth(), 3);
    EXPECT_EQ(bmp.GetHeight(), 2);
    // Bytes B, G, R as in a device bitmap; colours read back as 0x00BBGGRR.
    EXPECT_EQ(bmp.GetPixel(0, 0), 0x102030);
    EXPECT_EQ(bmp.GetPixel(2, 1), 0x152535);
    ASSERT_TRUE(bmp.CreateBlank(3, 2, 1, 24, bits24));
    EXPECT_EQ(bmp.GetPixel(0, 0), 0x010203);
    EXPECT_EQ(bmp.GetPixel(2, 0), 0x070809);
    EXPECT_EQ(bmp.GetPixel(0, 1), 0x0A0B0C);
    ASSERT_TRUE(bmp.CreateBlank(3, 2, 1, 1, bits1));
    EXPECT_EQ(bmp.GetPixel(0, 0), 0xFFFFFF);
    EXPECT_EQ(bmp.GetPixel(1, 0), 0);
    EXPECT_EQ(bmp.GetPixel(1, 1), 0xFFFFFF);
    ASSERT_TRUE(bmp.CreateBlank(100, 100, 1, 32));
    EXPECT_EQ(bmp.GetPixel(99, 99), 0);
    EXPECT_EQ(bmp.GetPixel(100, 0), kNoColor);
    EXPECT_EQ(bmp.GetFilePath(), "");
    ASSERT_TRUE(bmp.CreateCompatible(nullptr, 7, 5));
    EXPECT_EQ(bmp.GetWidth(), 7);

    // In turn: no width, a negative height, two planes, 7 bits a pixel, a side too long, and
    // 1,024,000,000 bytes of pixels. bmp still holds the 7 x 5 picture when the first case fails,
    // so that case also shows the old picture being dropped.
    for (const auto& [w, h, planes, bpp] :
         std::vector<std::tuple<int, int, unsigned, unsigned>>{{0, 5, 1, 32},
                                                               {5, -1, 1, 32},
                                                               {5, 5, 2, 32},
                                                               {5, 5, 1, 7},
                                                               {100000, 1, 1, 32},
                                                               {16000, 16000, 1, 32}})
    {
        EXPECT_FALSE(bmp.CreateBlank(w, h, planes, bpp)) << w << "x" << h << " " << bpp;
        EXPECT_TRUE(bmp.IsEmpty());
        EXPECT_EQ(bmp.GetWidth(), -1);
    }
}

TEST(SharedBitmap, ColoursAreKeptAsBlueGreenRed)
{
    // Red is the lowest byte of a ColorRef and blue the highest. Converting from QRgb drops the
    // alpha 0x80; converting back sets it to 0xFF.
    static_assert(MakeColorRef(0x12, 0x34, 0x56) == 0x563412);
    static_assert(ColorRefToQRgb(0x563412) == 0xFF123456u);
    static_assert(QRgbToColorRef(0x80123456u) == 0x563412);
    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(0x12, 0x34, 0x56, 0x00));
    argb.setPixel(1, 0, qRgba(0xAB, 0xCD, 0xEF, 0xFF));
    CSharedBitmap bmp;
    ASSERT_TRUE(bmp.CreateFromImage(argb));
    EXPECT_EQ(bmp.GetImage()->format(), QImage::Format_RGB32);
    // A picture's alpha is dropped, not blended: the colour under a clear pixel stays.
    EXPECT_EQ(bmp.GetPixel(0, 0), 0x563412);
    EXPECT_EQ(bmp.GetPixel(1, 0), 0xEFCDAB);
}

// Counts the pictures freed, per handle.
class BitmapSharingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The hook is shared by all pictures and holds this fixture's address, so TearDown must
        // clear it before the fixture is gone.
        CSharedBitmap::SetDestroyHook([this](BitmapHandle h) { ++m_mapFreed[h]; });
    }
    void TearDown() override { CSharedBitmap::SetDestroyHook({}); }

    // Looking up a handle that was never freed adds it with a count of 0, which is the answer
    // wanted and leaves TotalFreed unchanged.
    int Freed(BitmapHandle h) { return m_mapFreed[h]; }
    int TotalFreed()
    {
        int n = 0;
        for (const auto& [h, count] : m_mapFreed)
            n += count;
        return n;
    }

    std::map<BitmapHandle, int> m_mapFreed;
};

TEST_F(BitmapSharingTest, TheLastOfTheCopiesFreesThePictureOnce)
{
    const std::string bytes = ToBytes(MakeTestPicture(20, 10), "png");
    // Held by pointer so that one holder can be destroyed in the middle of the test.
    auto first = std::make_unique<CSharedBitmap>();
    ASSERT_TRUE(first->LoadFromMemory(bytes.data(), bytes.size()));
    const BitmapHandle h = first->GetHandle();
    EXPECT_EQ(GetBitmapRefTable().GetCount(h), 1);

    CSharedBitmap second(*first);
    CSharedBitmap third;
    third = second;
    EXPECT_EQ(second.GetHandle(), h);
    EXPECT_EQ(third.GetHandle(), h);
    EXPECT_EQ(third.GetDecodedFormat(), "png");
    EXPECT_EQ(GetBitmapRefTable().GetCount(h), 3);

    // Drawing through one holder shows in all: they share one picture.
    first->GetImage()->setPixel(5, 5, qRgb(1, 2, 3));
    EXPECT_EQ(third.GetPixel(5, 5), 0x030201);

    third = third; // changes nothing
    EXPECT_EQ(GetBitmapRefTable().GetCount(h), 3);

    // The three holders let go one at a time, by destructor and then by ReleaseHandle: the count
    // falls from 3 to 1 without a free, and the last release frees the picture.
    first.reset();
    second.ReleaseHandle();
    EXPECT_EQ(Freed(h), 0);
    EXPECT_EQ(second.GetWidth(), -1);
    EXPECT_EQ(third.GetWidth(), 20);
    EXPECT_EQ(third.GetPixel(0, 0), 0xFFFFFF);
    third.ReleaseHandle();
    EXPECT_EQ(Freed(h), 1);
    EXPECT_EQ(GetBitmapRefTable().GetCount(h), 0);
    third.ReleaseHandle();
    EXPECT_EQ(TotalFreed(), 1);
}

TEST_F(BitmapSharingTest, CopyingAnEmptyPictureEmptiesTheTargetAndKeepsNoHold)
{
    CSharedBitmap full;
    ASSERT_TRUE(full.CreateBlank(4, 4, 1, 32));
    const BitmapHandle h = full.GetHandle();
    TempDir dir;
    CSharedBitmap empty;
    EXPECT_FALSE(empty.LoadFromFile(dir.path() + "none.bmp"));
    // full was the only holder of h, so taking over the empty state frees that picture.
    full = empty;
    EXPECT_TRUE(full.IsEmpty());
    EXPECT_EQ(full.GetWidth(), -1);
    EXPECT_EQ(full.GetFilePath(), dir.path() + "none.bmp"); // a copy copies the path
    EXPECT_EQ(Freed(h), 1);

    // Loading into a holder of a shared picture lets go of it, leaving the other holder's.
    CSharedBitmap a;
    ASSERT_TRUE(a.CreateBlank(4, 4, 1, 32));
    CSharedBitmap b = a;
    const std::string bytes = ToBytes(MakeTestPicture(6, 6), "bmp");
    ASSERT_TRUE(b.LoadFromMemory(bytes.data(), bytes.size()));
    // b now has its own 6 x 6 picture and a is the one holder left of the 4 x 4 one. The single
    // free counted is the one from the first half.
    EXPECT_NE(a.GetHandle(), b.GetHandle());
    EXPECT_EQ(GetBitmapRefTable().GetCount(a.GetHandle()), 1);
    EXPECT_EQ(a.GetWidth(), 4);
    EXPECT_EQ(TotalFreed(), 1);
}

TEST(HandleRefTable, CountsHoldersAndForgetsTheLast)
{
    CHandleRefTable table;
    EXPECT_EQ(table.Release(42), 0); // absent: the caller was the only holder
    table.AddRef(42);
    table.AddRef(42);
    table.AddRef(7);
    EXPECT_EQ(table.GetCount(42), 2);
    // Key 42 was added twice: the releases return the holders left, 1 and then 0, and at 0 the
    // entry goes, leaving just 7 in the table.
    EXPECT_EQ(table.Release(42), 1);
    EXPECT_EQ(table.Release(42), 0);
    EXPECT_EQ(table.GetCount(42), 0);
    EXPECT_EQ(table.GetSize(), 1u);
    table.Remove(7);
    EXPECT_EQ(table.GetSize(), 0u);
}
