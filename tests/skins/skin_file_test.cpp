/*
 * Checks the binary record of a skin against bytes put together by hand, so that the writer is not
 * judged by the reader alone. A sample skin is written, compared byte for byte, read back and
 * written again; other tests cut, damage or repeat fields of the record and check the error text
 * or the value that wins. The fixture makes one picture with a fixed write time and keeps its
 * bytes. BuildSample and SampleBytes describe the same skin in two ways, so a change to one needs
 * the same change in the other.
 */
#include "core/archive.h"
#include "skin_test_util.h"
#include "skins/skin.h"
#include "skins/skin_manager.h"
#include "support/hostile_skins.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace
{

// Serves as the key of the sample's picture, outline and colour; its length also enters the
// offsets of the damage test.
const std::string kDigit0(g_szSkinElementNames[kElementTimeSymbol0]);

// Little-endian bytes written by hand, to check the writer against.
class Bytes
{
public:
    // Returns the object so that calls chain in the order of the record. The cast to unsigned
    // keeps the low 32 bits, so -1 becomes FF FF FF FF and 150 becomes 96 00 00 00. The wide
    // parameter takes sizes and colours without a cast at the call.
    Bytes& I32(std::int64_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
        {
            m_s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    // The import times of files take eight bytes, low byte first: 5 is 05 and seven zeros.
    Bytes& I64(std::int64_t v)
    {
        const auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i)
        {
            m_s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
        }
        return *this;
    }
    Bytes& U8(int v)
    {
        m_s.push_back(static_cast<char>(v));
        return *this;
    }
    // Two bytes, low one first: 258 becomes 02 01. Only 0 to 65535 come out whole.
    Bytes& Count(int v) { return U8(v & 0xFF).U8(v >> 8); }
    // Short strings only: a 1-byte length.
    Bytes& Str(const std::string& s)
    {
        // The path of the sample picture goes through here too, so the temporary folder's path has
        // to be short as well.
        U8(static_cast<int>(s.size()));
        m_s += s;
        return *this;
    }
    Bytes& Raw(const std::string& s)
    {
        m_s += s;
        return *this;
    }
    // One rectangle, bounds equal to it.
    Bytes& Region(int l, int t, int r, int b)
    {
        // The leading 48 does not count itself: it covers a header of 32 bytes and one rectangle
        // of 16. The header holds its own size, the type 1, the number of rectangles, the size of
        // their data and the bounds. With the length in front, a region takes 52 bytes.
        return I32(48)
            .I32(32)
            .I32(1)
            .I32(1)
            .I32(16)
            .I32(l)
            .I32(t)
            .I32(r)
            .I32(b)
            .I32(l)
            .I32(t)
            .I32(r)
            .I32(b);
    }
    const std::string& str() const { return m_s; }

private:
    std::string m_s;
};

// The skin is not const, since writing may change it: files that nothing uses are dropped on the
// way.
std::string Write(CSkin& skin)
{
    CMemorySink sink;
    CArchiveWriter writer(sink);
    skin.Serialize(writer);
    return sink.GetBytes();
}

// The error text, or "" when the record read.
std::string Read(CSkin& skin, const std::string& bytes)
{
    // This name comes back in the error texts, where the tests look for it.
    CArchiveReader reader(bytes, "test.skr");
    try
    {
        skin.Serialize(reader);
    }
    catch (const CFileError& error)
    {
        // Only CFileError becomes text; another exception leaves this function and fails the test.
        return error.what();
    }
    return "";
}

std::string EmptyRecord(int nKind, const std::string& name)
{
    // The order is kind, elapse, speed, number of files, direction, reciprocate, then element
    // pictures, element regions, positions, frame pictures, frame regions, import times, element
    // colours, frame colours and the name. The two region tables are counted in four bytes, the
    // other tables in two. Direction 1 is what a new skin writes.
    return Bytes()
        .I32(nKind)
        .I32(0)
        .I32(0)
        .I32(0)
        .I32(1)
        .U8(0)
        .Count(0)
        .I32(0)
        .Count(0)
        .Count(0)
        .I32(0)
        .Count(0)
        .Count(0)
        .Count(0)
        .Str(name)
        .str();
}

class SkinFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A 2 x 1 picture: white, red.
        m_strPicture = m_dir.path() + "p.bmp";
        QImage image(2, 1, QImage::Format_RGB32);
        image.setPixel(0, 0, qRgb(255, 255, 255));
        image.setPixel(1, 0, qRgb(255, 0, 0));
        ASSERT_TRUE(image.save(QString::fromStdString(m_strPicture), "BMP"));
        // The time is stored in the record, so it must be fixed for the bytes to be predictable.
        SetWriteTime(m_strPicture, 1700000000);
        // Kept in memory, since some tests delete the file and still need its contents.
        m_strPictureBytes = ReadFileBytes(m_strPicture);
    }

    // A remind window skin with one frame, one digit, a position and every parameter set.
    void BuildSample(CSkin& skin)
    {
        // Only the library and the reader set the kind.
        ASSERT_EQ(Read(skin, EmptyRecord(kSkinKindRemind, "")), "");
        // The setters come after the read, since the record brings its own values for these fields
        // and would replace them.
        skin.SetElapse(150);
        skin.SetSpeed(3);
        skin.SetDirection(kSkinDirectionVertical);
        skin.SetReciprocate(true);
        // Without a key colour the outline is the whole picture, (0, 0, 2, 1). The digit uses the
        // same file with white as its key colour, which leaves only the red pixel: (1, 0, 2, 1).
        skin.SetFrame(m_strPicture, -1, kNoColor);
        skin.SetElementPicture(m_strPicture, kDigit0);
        // The record keeps this position under "Time symbol", the part of the name that the time
        // symbols share, so the colon gives the same point.
        skin.SetElementPos(kDigit0, 4, 5);
        skin.SetName("Clock");
    }

    // Spelled out without the skin's own writer. The damage test works out its offsets from this
    // order, so a new or moved field has to be followed there.
    std::string SampleBytes() const
    {
        return Bytes()
            .I32(2)
            .I32(150)
            .I32(3)
            .I32(1)
            .Str(m_strPicture)
            .I32(static_cast<std::int64_t>(m_strPictureBytes.size()))
            .Raw(m_strPictureBytes)
            .I32(2)
            .U8(1)
            .Count(1)
            .Str(kDigit0)
            .Str(m_strPicture)
            .I32(1)
            .Str(kDigit0)
            .Region(1, 0, 2, 1)
            .Count(1)
            .Str("Time symbol")
            .I32(4)
            .I32(5)
            .Count(1)
            .Str(m_strPicture)
            .I32(1)
            .Region(0, 0, 2, 1)
            .Count(1)
            .Str(m_strPicture)
            .I64(1700000000)
            .Count(1)
            .Str(kDigit0)
            .I32(0x00FFFFFF)
            .Count(1)
            .I32(-1)
            .Str("Clock")
            .str();
    }

    TempDir m_dir;
    MessageRecorder m_messages;
    std::string m_strPicture;
    std::string m_strPictureBytes;
};

} // namespace

TEST_F(SkinFileTest, EmptySkinWritesTheBareLayout)
{
    CSkin skin(nullptr);
    skin.SetName("A");
    // The builder is held against literal bytes first, 5 * 4 + 1 = 21 of them, so that a mistake
    // in it cannot pass by matching the same mistake in the writer. The length is given because
    // the literal holds zero bytes, which would otherwise end it.
    const std::string expected = EmptyRecord(kSkinKindMain, "A");
    // Four header integers with N = 0, direction, reciprocate, then the tables.
    EXPECT_EQ(expected.substr(0, 21),
              std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\0", 21));
    EXPECT_EQ(Write(skin), expected);

    CSkin back(nullptr);
    EXPECT_EQ(Read(back, expected), "");
    EXPECT_EQ(back.GetName(), "A");
    EXPECT_EQ(back.GetKind(), kSkinKindMain);
    EXPECT_EQ(Write(back), expected);
}

TEST_F(SkinFileTest, SampleWritesByteForByteAndReadsBack)
{
    CSkin skin(nullptr);
    BuildSample(skin);
    const std::string bytes = Write(skin);
    ASSERT_EQ(bytes, SampleBytes());

    CSkin back(nullptr);
    ASSERT_EQ(Read(back, bytes), "");
    // Reading fills the fields but must not leave the skin marked as changed.
    EXPECT_FALSE(back.IsModified());
    EXPECT_EQ(back.GetKind(), kSkinKindRemind);
    EXPECT_EQ(back.GetElapse(), 150);
    EXPECT_EQ(back.GetSpeed(), 3);
    EXPECT_EQ(back.GetDirection(), kSkinDirectionVertical);
    EXPECT_TRUE(back.GetReciprocate());
    EXPECT_EQ(back.GetName(), "Clock");
    EXPECT_EQ(back.GetFrameName(0), m_strPicture);
    EXPECT_EQ(back.GetFrameColor(0), kNoColor);
    EXPECT_EQ(back.GetFrameRegion(0).GetRgnBox(), (RgnRect{0, 0, 2, 1}));
    EXPECT_EQ(back.GetElementRegion(kDigit0).GetRgnBox(), (RgnRect{1, 0, 2, 1}));
    EXPECT_EQ(back.GetElementColor(kDigit0), 0x00FFFFFF);
    EXPECT_EQ(back.GetElementPos("Time symbol :"), QPoint(4, 5));
    EXPECT_EQ(back.GetImportTime(m_strPicture), 1700000000);
    // Writing again catches a value that is read wrongly but has no check of its own above.
    EXPECT_EQ(Write(back), bytes);
}

TEST_F(SkinFileTest, WritingPurgesUnusedFilesFirst)
{
    CSkin skin(nullptr);
    BuildSample(skin);
    const std::string other = m_dir.path() + "q.bmp";
    ASSERT_TRUE(WriteTestPicture(other, 3, 3, Qt::white, Qt::red));
    skin.ImportFile(other);
    ASSERT_EQ(skin.GetFileCount(), 2u);
    const std::string bytes = Write(skin);
    // The file is dropped from the skin itself, not just left out of the bytes.
    EXPECT_EQ(skin.GetFileCount(), 1u);
    // Only the time of q is left behind, as a fourth table entry would be.
    CSkin back(nullptr);
    ASSERT_EQ(Read(back, bytes), "");
    EXPECT_EQ(back.GetFileCount(), 1u);
    // The file was written a moment ago, so its exact time is not known and only a lower bound is
    // checked.
    EXPECT_GT(back.GetImportTime(other), 31536000);
}

TEST_F(SkinFileTest, ExportedPicturesServeWhereThePathsDoNotExist)
{
    CSkin skin(nullptr);
    BuildSample(skin);
    const std::string bytes = Write(skin);
    // With the file gone, the bytes inside the record are the only source for the pictures. The
    // frame and the digit both draw on the same embedded file.
    ASSERT_EQ(std::remove(m_strPicture.c_str()), 0);

    CSkin back(nullptr);
    ASSERT_EQ(Read(back, bytes), "");
    CSharedBitmap frame = back.GetFramePicture(0);
    EXPECT_EQ(frame.GetWidth(), 2);
    EXPECT_EQ(PixelOf(frame, 1, 0), QColor(Qt::red));
    EXPECT_EQ(back.GetElementPicture(kDigit0).GetWidth(), 2);
}

TEST_F(SkinFileTest, EveryCutOffRecordFailsToRead)
{
    const std::string bytes = SampleBytes();
    // Each proper prefix is tried, from no bytes at all to all but the last one. The name is the
    // last field, so a record that lacks only its final letter must fail too.
    for (std::size_t n = 0; n < bytes.size(); ++n)
    {
        CSkin skin(nullptr);
        const std::string error = Read(skin, bytes.substr(0, n));
        EXPECT_NE(error.find("test.skr"), std::string::npos) << "cut at " << n << ": " << error;
    }
}

namespace
{

// One field of four bytes to overwrite. The record keeps its length, so the offsets of the other
// fields stay right.
struct Damage
{
    const char* what;
    std::size_t offset; // where to overwrite (from the start of the sample)
    std::int64_t value; // the i32 put there
    const char* expected;
};

} // namespace

TEST_F(SkinFileTest, DamagedFieldsAreReadErrors)
{
    const std::string sample = SampleBytes();
    // Kind, elapse, speed and file count take 16 bytes, with the file count at 12; the length byte
    // of the path makes 17.
    const std::size_t nFile = 17 + m_strPicture.size(); // start of the byte count
    const std::size_t nAfterFile = nFile + 4 + m_strPictureBytes.size();
    // direction, reciprocate, element pictures
    const std::size_t nRegions = nAfterFile + 5 + 2 + 1 + kDigit0.size() + 1 + m_strPicture.size();
    // nRegions is where the count of element regions stands. Past that count and the element's
    // name, nBlock is at the length of the region block, so the header size is at + 4, the type at
    // + 8 and the number of rectangles at + 12.
    const std::size_t nBlock = nRegions + 4 + 1 + kDigit0.size();
    // Negative sizes are refused as such, while huge ones run past the end of the input. In the
    // last case two rectangles would need 32 + 2 * 16 = 64 bytes, but the block has 48.
    const Damage cases[] = {
        {"kind 0", 0, 0, "holds no main window or remind window skin (kind 0)"},
        {"kind 3", 0, 3, "holds no main window or remind window skin (kind 3)"},
        {"file count negative", 12, -1, "invalid data"},
        {"file count huge", 12, 0x7FFFFFFF, "ends too early"},
        {"byte count negative", nFile, -5, "invalid data"},
        {"byte count past the end", nFile, 0x7FFFFFF0, "ends too early"},
        {"region count negative", nRegions, -1, "invalid data"},
        {"region count huge", nRegions, 0x10000000, "ends too early"},
        {"block shorter than a header", nBlock, 16, "invalid data"},
        {"block past the end", nBlock, 0x7FFFFFFF, "ends too early"},
        {"header size 31", nBlock + 4, 31, "invalid data"},
        {"type 2", nBlock + 8, 2, "invalid data"},
        {"more rectangles than the block holds", nBlock + 12, 2, "invalid data"},
    };
    for (const Damage& d : cases)
    {
        std::string bytes = sample;
        const std::string value = Bytes().I32(d.value).str();
        bytes.replace(d.offset, 4, value);
        CSkin skin(nullptr);
        // Each case starts from an intact copy and a new skin, so nothing of an earlier failure
        // carries over.
        const std::string error = Read(skin, bytes);
        EXPECT_NE(error.find(d.expected), std::string::npos) << d.what << ": " << error;
        EXPECT_NE(error.find("test.skr"), std::string::npos) << d.what;
    }
}

TEST_F(SkinFileTest, FrameTablesOfDifferentLengthsAreReadErrors)
{
    // One frame picture, no frame region, one frame colour.
    const std::string bytes = Bytes()
                                  .I32(2)
                                  .I32(0)
                                  .I32(0)
                                  .I32(0)
                                  .I32(1)
                                  .U8(0)
                                  .Count(0)
                                  .I32(0)
                                  .Count(0)
                                  .Count(1)
                                  .Str("f.bmp")
                                  .I32(0)
                                  .Count(0)
                                  .Count(0)
                                  .Count(1)
                                  .I32(-1)
                                  .Str("x")
                                  .str();
    // The three frame tables belong together by index, and here they hold 1, 0 and 1 entries. Each
    // table reads well by itself, so only comparing their lengths can refuse the record.
    CSkin skin(nullptr);
    EXPECT_NE(Read(skin, bytes).find("invalid data"), std::string::npos);
}

TEST_F(SkinFileTest, LaterRecordOfAKeyWinsAndAnyNonZeroReciprocateIsTrue)
{
    const std::string bytes = Bytes()
                                  .I32(1)
                                  .I32(0)
                                  .I32(0)
                                  .I32(0)
                                  .I32(1)
                                  .U8(7)
                                  .Count(2)
                                  .Str("Main window")
                                  .Str("a.bmp")
                                  .Str("Main window")
                                  .Str("b.bmp")
                                  .I32(2)
                                  .Str("Main window")
                                  .Region(0, 0, 1, 1)
                                  .Str("Main window")
                                  .Region(0, 0, 3, 3)
                                  .Count(2)
                                  .Str("Skin button")
                                  .I32(1)
                                  .I32(1)
                                  .Str("Skin button")
                                  .I32(2)
                                  .I32(3)
                                  .Count(0)
                                  .I32(0)
                                  .Count(2)
                                  .Str("b.bmp")
                                  .I64(5)
                                  .Str("b.bmp")
                                  .I64(6)
                                  .Count(2)
                                  .Str("Main window")
                                  .I32(1)
                                  .Str("Main window")
                                  .I32(-1)
                                  .Count(0)
                                  .Str("dup")
                                  .str();
    CSkin skin(nullptr);
    // Repeated keys are not an error: the tables are read in order and the second entry replaces
    // the first. No file is embedded either, and the record still reads.
    ASSERT_EQ(Read(skin, bytes), "");
    EXPECT_TRUE(skin.GetReciprocate());
    EXPECT_EQ(skin.GetElementPicturePath("Main window"), "b.bmp");
    EXPECT_EQ(skin.GetElementRegion("Main window").GetRgnBox(), (RgnRect{0, 0, 3, 3}));
    EXPECT_EQ(skin.GetElementPos("Skin button(up)"), QPoint(2, 3));
    EXPECT_EQ(skin.GetImportTime("b.bmp"), 6);
    // The later -1 replaces the colour 1, so a key colour can also be taken away by a later entry.
    EXPECT_EQ(skin.GetElementColor("Main window"), -1);
}

TEST_F(SkinFileTest, EmbeddedBytesThatDoNotDecodeGiveTheBlankPicture)
{
    std::string bytes = SampleBytes();
    // Spoil the picture bytes (same length) and the path, so no file stands in for them.
    const std::size_t nData = 17 + m_strPicture.size() + 4;
    // The byte count still fits, so the record itself reads well and only the decoding of the
    // picture fails.
    bytes.replace(nData, m_strPictureBytes.size(), std::string(m_strPictureBytes.size(), 'x'));
    ASSERT_EQ(std::remove(m_strPicture.c_str()), 0);

    CSkin skin(nullptr);
    ASSERT_EQ(Read(skin, bytes), "");
    // The blank picture is 50 wide where the real one is 2. It stands in without a message to the
    // user.
    EXPECT_EQ(skin.GetFramePicture(0).GetWidth(), 50);
    EXPECT_EQ(skin.GetElementPicture(kDigit0).GetWidth(), 50);
    EXPECT_TRUE(m_messages.texts().empty());
}

// Exported to a file and read again through the safe files, with the messages the user sees.
TEST_F(SkinFileTest, FilesAreWrittenAndReadThroughTheSafeFiles)
{
    CSkin skin(nullptr);
    BuildSample(skin);
    const std::string path = m_dir.path() + "export.skr";
    ASSERT_TRUE(CSkinManager::WriteSkinFile(&skin, path));
    EXPECT_EQ(ReadFileBytes(path), SampleBytes());
    // No temporary file with contents may stay beside the export.
    EXPECT_EQ(ReadFileBytes(path + ".tmp"), "");

    CSkin back(nullptr);
    EXPECT_TRUE(CSkinManager::ReadSkinFile(&back, path));
    EXPECT_EQ(back.GetName(), "Clock");

    const std::string cut = m_dir.path() + "cut.skr";
    // This file opens but ends too early, and ReadSkinFile reports that itself, with one message
    // that names the file.
    WriteFileBytes(cut, SampleBytes().substr(0, 40));
    EXPECT_FALSE(CSkinManager::ReadSkinFile(&back, cut));
    ASSERT_EQ(m_messages.texts().size(), 1u);
    EXPECT_NE(m_messages.texts()[0].find("cut.skr"), std::string::npos);

    m_messages.clear();
    // A file that cannot be opened is the caller's to report.
    EXPECT_FALSE(CSkinManager::ReadSkinFile(&back, m_dir.path() + "missing.skr"));
    EXPECT_TRUE(m_messages.texts().empty());
}

// The fuzz seeds are records that read, in both string forms, so that the fuzzer starts from
// the deep end of the reader.
TEST_F(SkinFileTest, FuzzSeedsAreReadableRecords)
{
    // The seeds come from the source tree, so a change of the record layout means renewing them
    // there.
    const std::string dir = std::string(BREVIO_SOURCE_DIR) + "/fuzz/corpus/skin_reader_fuzzer/";
    for (const char* name : {"empty.skin", "main.skm", "remind.skr"})
    {
        const std::string bytes = ReadFileBytes(dir + name);
        ASSERT_FALSE(bytes.empty()) << name;
        CSkin skin(nullptr);
        EXPECT_EQ(Read(skin, bytes), "") << name;
    }
    CSkin main(nullptr);
    ASSERT_EQ(Read(main, ReadFileBytes(dir + "main.skm")), "");
    // The literal is split because the letter b is also a hex digit and would be taken into the
    // escape before it.
    EXPECT_EQ(main.GetName(), "\xC3\x84"
                              "b");
    EXPECT_EQ(main.GetElementPos("Skin button(up)"), QPoint(11, 21));
}

// An outline a window cannot take is refused with its reason, whether the file brings it (a
// small grid that unites into a million pieces) or the skin would write it.
TEST_F(SkinFileTest, OutlinesPastTheWindowLimitAreNeitherReadNorWritten)
{
    struct Case
    {
        int nKind;
        const char* what;
    };
    for (const Case& c : {Case{kSkinKindMain, "\"Main window\""}, Case{kSkinKindRemind, "frame 0"}})
    {
        CSkin fits(nullptr);
        // The neighbouring sizes 999 and 1000 hold the limit from both sides: the first must read,
        // the second must not.
        EXPECT_EQ(Read(fits, testsupport::GridOutlineRecord(c.nKind, 999, "Grid")), "") << c.what;
        CSkin grid(nullptr);
        const std::string error = Read(grid, testsupport::GridOutlineRecord(c.nKind, 1000, "Grid"));
        EXPECT_EQ(error,
                  std::string("The file \"test.skr\" is not a usable skin. The outline of ") +
                      c.what +
                      " has more than 1000000 rectangles; a window can take at "
                      "most 1000000.");
    }

    CSkin skin(nullptr);
    BuildSample(skin);
    // An outline of exactly kMaxOutlineRects is still allowed, both when written and when read
    // back.
    ASSERT_TRUE(skin.SetElementRegion(kDigit0, RowsRegion(kMaxOutlineRects)));
    skin.SetFrameRegion(0, RowsRegion(3));
    const std::string written = Write(skin);
    CSkin back(nullptr);
    ASSERT_EQ(Read(back, written), "");
    EXPECT_TRUE(back.GetElementRegion(kDigit0).EqualRgn(RowsRegion(kMaxOutlineRects)));

    // An empty element name stands for frame 0. Both outlines are one rectangle over the limit.
    const std::vector<std::pair<std::string, std::string>> over = {
        {kDigit0, "The outline of \"" + kDigit0 + "\" has 1000001 rectangles"},
        {"", "The outline of frame 0 has 1000001 rectangles"},
    };
    for (const auto& [strElement, strExpected] : over)
    {
        CSkin big(nullptr);
        BuildSample(big);
        if (strElement.empty())
            big.SetFrameRegion(0, RowsRegion(kMaxOutlineRects + 1));
        else
            ASSERT_TRUE(big.SetElementRegion(strElement, RowsRegion(kMaxOutlineRects + 1)));
        CMemorySink sink;
        CArchiveWriter writer(sink);
        try
        {
            // The setters take the large outline; the refusal comes only when the skin is written.
            big.Serialize(writer);
            ADD_FAILURE() << "written: " << strExpected;
        }
        catch (const CFileError& error)
        {
            const std::string text = error.what();
            EXPECT_EQ(
                text.rfind("The skin \"Clock\" is not written, since it would not read back", 0),
                0u)
                << text;
            EXPECT_NE(text.find(strExpected), std::string::npos) << text;
        }
        // The outlines are checked before the first byte goes out, so a refused skin leaves no
        // half-written record in the sink.
        EXPECT_TRUE(sink.GetBytes().empty());
    }
}
