/*
 * Tests a region type made of rectangle bands: cutting a picture into runs by a transparent
 * colour, reading and writing regions as bytes, sharing one region between holders, and combining
 * or moving regions. Expected values come from hand-written rectangle lists, from reading pixels
 * one by one, or from Qt's QRegion doing the same work. The comparisons lean on a canonical band
 * form, in which equal areas give equal rectangle lists. Input bytes are assembled here by hand,
 * so the reader also meets headers and rectangle orders that the writer does not produce. The
 * random tests use fixed seeds, so a failing round comes back on the next run.
 */
#include "support/hostile_skins.h"
#include "toolkit/shared_bitmap.h"
#include "toolkit/shared_rgn.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{

using Rects = std::vector<RgnRect>;

// Appends v as four bytes, lowest first, so 48 becomes 48, 0, 0, 0. The parameter is 64 bits wide
// so that negative coordinates and unsigned counts up to 0xFFFFFFFF can both be passed.
void PutInt32(std::vector<std::uint8_t>& out, std::int64_t v)
{
    // The conversion wraps modulo 2^32: -1 and 0xFFFFFFFF both give four bytes of 0xFF, and 2^32
    // gives four zeros.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF));
}

// Describes the eight 32-bit header values that precede the rectangles. The defaults make valid
// data, so a test names just the field it wants to change.
struct DataHeader
{
    // The numbers are 64 bits wide so that a count of 0xFFFFFFFF stays distinct from the -1 that
    // asks for a derived value.
    std::int64_t nHeaderSize = 32;
    std::int64_t nKind = 1;
    std::int64_t nCount = -1;     // -1: the number of rectangles given
    std::int64_t nRectBytes = -1; // -1: 16 x count
    // Written as given and not computed from the rectangles. Tests that compare whole byte strings
    // have to set it, because the writer puts the real box there.
    RgnRect bounds;

    // The comma operator assigns first and then yields *this, which lets calls be chained on a
    // temporary. MakeData takes the header by value, so the temporary may end with the call.
    DataHeader& HeaderSize(std::int64_t n) { return nHeaderSize = n, *this; }
    DataHeader& Kind(std::int64_t n) { return nKind = n, *this; }
    DataHeader& Count(std::int64_t n) { return nCount = n, *this; }
    DataHeader& RectBytes(std::int64_t n) { return nRectBytes = n, *this; }
    DataHeader& Bounds(RgnRect r) { return bounds = r, *this; }
};

// Lays out 32 header bytes and then 16 bytes per rectangle. A count set in the header changes the
// declared number and not what is appended: two rectangles with Count(3) declare 32 + 48 = 80
// bytes but supply 64.
std::vector<std::uint8_t> MakeData(const Rects& rects, DataHeader header = {})
{
    std::vector<std::uint8_t> out;
    const std::int64_t nCount =
        header.nCount >= 0 ? header.nCount : static_cast<std::int64_t>(rects.size());
    PutInt32(out, header.nHeaderSize);
    PutInt32(out, header.nKind);
    PutInt32(out, nCount);
    // Derived from the declared count, even a false one. A count of 2^28 gives 2^32 here, which is
    // stored as 0.
    PutInt32(out, header.nRectBytes >= 0 ? header.nRectBytes : 16 * nCount);
    for (const std::int32_t v :
         {header.bounds.left, header.bounds.top, header.bounds.right, header.bounds.bottom})
        PutInt32(out, v);
    // Order, overlaps and empty rectangles are kept as they come, so tests can feed the reader
    // unsorted input.
    for (const RgnRect& r : rects)
    {
        for (const std::int32_t v : {r.left, r.top, r.right, r.bottom})
            PutInt32(out, v);
    }
    return out;
}

// n bars across and n bars down: crossing strips that unite into n + n x n rectangles.
Rects Grid(int n)
{
    // With n = 10 the rows lie at y = 0, 2, ..., 18 and are 40 wide; the posts lie at the same x
    // positions and reach down to y = 40. Posts show in the 9 gaps between rows and in the band
    // below the last row, hence n bands of n posts, not n - 1.
    Rects rects;
    for (int i = 0; i < n; ++i)
        rects.push_back({0, 2 * i, 4 * n, 2 * i + 1});
    for (int i = 0; i < n; ++i)
        rects.push_back({2 * i, 0, 2 * i + 1, 4 * n});
    return rects;
}

// Turns a list into text so that a failed comparison prints both lists in full. The order of the
// rectangles counts in such a comparison, and an empty list gives an empty string.
std::string Describe(const Rects& rects)
{
    std::string s;
    for (const RgnRect& r : rects)
        s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
             std::to_string(r.right) + "," + std::to_string(r.bottom) + ") ";
    return s;
}

// Bands top to bottom, disjoint, each sorted left to right with no touching spans, and no two
// touching bands with the same spans.
::testing::AssertionResult IsCanonical(const Rects& rects)
{
    // One entry per band: its top and bottom, then its spans as left and right edges.
    std::vector<std::pair<std::pair<int, int>, std::vector<std::pair<int, int>>>> bands;
    for (const RgnRect& r : rects)
    {
        if (r.IsEmpty())
            return ::testing::AssertionFailure() << "empty rectangle in " << Describe(rects);
        // A rectangle belongs to the current band only if both top and bottom agree. The same top
        // with another bottom opens a new band, which the overlap check then rejects.
        if (bands.empty() || bands.back().first != std::make_pair(r.top, r.bottom))
        {
            if (!bands.empty() && r.top < bands.back().first.second)
                return ::testing::AssertionFailure() << "bands overlap: " << Describe(rects);
            bands.push_back({{r.top, r.bottom}, {}});
        }
        auto& spans = bands.back().second;
        // Equality counts as a fault, because spans such as 0-2 and 2-6 should have been joined
        // into 0-6. The same test catches spans that run backwards.
        if (!spans.empty() && spans.back().second >= r.left)
            return ::testing::AssertionFailure() << "spans touch: " << Describe(rects);
        spans.push_back({r.left, r.right});
    }
    // Equal spans are a fault only where one band's bottom is the next one's top. With a gap
    // between them, two bands may look alike.
    for (std::size_t i = 1; i < bands.size(); ++i)
    {
        if (bands[i - 1].first.second == bands[i].first.first &&
            bands[i - 1].second == bands[i].second)
            return ::testing::AssertionFailure() << "bands not merged: " << Describe(rects);
    }
    return ::testing::AssertionSuccess();
}

constexpr ColorRef kMagenta = 0xFF00FF;

// '.' is the transparent colour, '+' differs from it in one bit of blue, other letters are
// opaque colours.
QImage PictureFromArt(const std::vector<std::string>& art)
{
    // The first row sets the width, so art needs at least one row, and no later row may be shorter
    // than the first.
    QImage image(static_cast<int>(art.front().size()), static_cast<int>(art.size()),
                 QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            const char ch = art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            QRgb rgb = ColorRefToQRgb(kMagenta);
            // Turns 0xFF00FF into 0xFF00FE, the smallest possible difference, to show that the key
            // is matched exactly and not within a tolerance.
            if (ch == '+')
                rgb ^= 0x000001u;
            else if (ch == '#')
                rgb = qRgb(10, 200, 30);
            else if (ch != '.')
                rgb = qRgb(static_cast<unsigned char>(ch), 0, 0);
            image.setPixel(x, y, rgb);
        }
    }
    return image;
}

// The region Qt itself makes of the picture, rectangles as Qt lists them. QRegion(QBitmap)
// takes the pixels that are colour 1, which MaskInColor gives to every pixel but the key.
QRegion QtRegionOfPicture(const QImage& image, ColorRef transparent)
{
    const QImage mask = image.createMaskFromColor(ColorRefToQRgb(transparent), Qt::MaskInColor);
    return QRegion(QBitmap::fromImage(mask));
}

// One picture with its key colour and the rectangles it must yield. The name becomes part of the
// test's name, so gtest needs it unique and made of letters, digits or underscores.
struct ScanCase
{
    const char* pszName;
    std::vector<std::string> art;
    ColorRef transparent;
    // Listed in band order, top to bottom and then left to right, since the comparison is
    // sensitive to order. Right and bottom edges are exclusive.
    Rects expected;
};

class PictureScanTest : public testing::TestWithParam<ScanCase>
{
};

} // namespace

// gtest finds this through argument-dependent lookup on CBandRegion, which would not look inside
// the unnamed namespace; that is why it stands outside.
void PrintTo(const CBandRegion& region, std::ostream* os)
{
    *os << Describe(region.GetRects());
}

TEST_P(PictureScanTest, RowsAreCutIntoRunsAndEqualRowsMerged)
{
    const ScanCase& sc = GetParam();
    const QImage image = PictureFromArt(sc.art);
    CSharedBitmap picture;
    ASSERT_TRUE(picture.CreateFromImage(image));
    CSharedRgn region;
    ASSERT_TRUE(CreateRegionFromPicture(picture, region, sc.transparent));
    EXPECT_EQ(Describe(region.GetRects()), Describe(sc.expected));

    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            // Restates the rule independently of the scan: without a key every pixel is opaque,
            // otherwise just those whose colour differs from the key.
            const bool bOpaque =
                sc.transparent == kNoColor || QRgbToColorRef(image.pixel(x, y)) != sc.transparent;
            EXPECT_EQ(region.PtInRegion(x, y), bOpaque) << x << "," << y;
        }
    }

    // Qt's route covers the same pixels; normalised, its rectangles are ours. It drops the top
    // byte of the key, so it only serves for plain colours.
    if ((static_cast<std::uint32_t>(sc.transparent) & 0xFF000000u) == 0)
    {
        const QRegion qt = QtRegionOfPicture(image, sc.transparent);
        // The symmetric difference is empty exactly when both cover the same pixels, however each
        // is split up. The next check is stricter and compares the rectangles themselves after
        // normalising.
        EXPECT_TRUE(qt.xored(region.ToQRegion()).isEmpty());
        EXPECT_EQ(CBandRegion::FromQRegion(qt), *region.GetHandle());
    }

    // The data written lists exactly these rectangles and reads back to the same bytes.
    const std::vector<std::uint8_t> data = region.GetRegionData();
    // The L shape has two rectangles, so 64 bytes. The wholly transparent picture gives the bare
    // 32-byte header, which shows that it produces an empty region and not a failure.
    ASSERT_EQ(data.size(), 32 + 16 * sc.expected.size());
    CSharedRgn reread;
    ASSERT_TRUE(reread.CreateFromData(data));
    EXPECT_EQ(reread.GetRegionData(), data);
}

// In LShape, rows 0 to 2 share the run 0-2 and become one rectangle, and rows 3 and 4 share 0-6
// and become the second. In Holes, rows 1 and 3 are equal but stay apart because row 2 lies
// between them; only neighbouring rows merge. RowsOpenAndCloseAtTheEdges has a run that ends with
// the row itself, with no transparent pixel to close it.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PictureScanTest,
    testing::Values(
        ScanCase{"LShape",
                 {"##....", "##....", "##....", "######", "######"},
                 kMagenta,
                 {{0, 0, 2, 3}, {0, 3, 6, 5}}},
        ScanCase{"Ring",
                 {"######", "#....#", "#....#", "######"},
                 kMagenta,
                 {{0, 0, 6, 1}, {0, 1, 1, 3}, {5, 1, 6, 3}, {0, 3, 6, 4}}},
        ScanCase{"Holes",
                 {"#######", "#.##..#", "#######", "#.##..#"},
                 kMagenta,
                 {{0, 0, 7, 1},
                  {0, 1, 1, 2},
                  {2, 1, 4, 2},
                  {6, 1, 7, 2},
                  {0, 2, 7, 3},
                  {0, 3, 1, 4},
                  {2, 3, 4, 4},
                  {6, 3, 7, 4}}},
        ScanCase{"RowsOpenAndCloseAtTheEdges",
                 {"...##", "##...", "....."},
                 kMagenta,
                 {{3, 0, 5, 1}, {0, 1, 2, 2}}},
        ScanCase{"NearlyTransparentIsOpaque", {"+.", ".+"}, kMagenta, {{0, 0, 1, 1}, {1, 1, 2, 2}}},
        ScanCase{"AllTransparent", {"...", "..."}, kMagenta, {}},
        ScanCase{"OnePixel", {"#"}, kMagenta, {{0, 0, 1, 1}}},
        ScanCase{"NoTransparentColourGivesTheRectangle",
                 {"#.+", "AB.", "..."},
                 kNoColor,
                 {{0, 0, 3, 3}}},
        ScanCase{"TransparentColourAbsent", {"#A", "B#"}, 0x123456, {{0, 0, 2, 2}}},
        // Pixels are 0x00BBGGRR: a colour with a top byte (other than -1) matches none of them.
        ScanCase{"TopByteColourCutsNothing", {"#.", ".."}, 0x01FF00FF, {{0, 0, 2, 2}}},
        ScanCase{"FullTopByteCutsNothing",
                 {".#", "#."},
                 static_cast<ColorRef>(0xFFFF00FFu),
                 {{0, 0, 2, 2}}}),
    [](const auto& tc) { return std::string(tc.param.pszName); });

// Wide random pictures exercise the runs that cross the scan's 4- and 16-pixel steps.
TEST(PictureScan, RandomPicturesMatchAPixelByPixelReading)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round)
    {
        // Widths from 1 to 90 leave varying remainders after the last full step, and some pictures
        // are narrower than a single step.
        const int w = 1 + static_cast<int>(rng() % 90);
        const int h = 1 + static_cast<int>(rng() % 40);
        QImage image(w, h, round % 2 == 0 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        const QRgb key = ColorRefToQRgb(kMagenta);
        for (int y = 0; y < h; ++y)
        {
            // Rows repeat now and then, so merging happens too.
            if (y > 0 && rng() % 3 == 0)
            {
                // Copies the row above pixel for pixel, alpha included.
                for (int x = 0; x < w; ++x)
                    image.setPixel(x, y, image.pixel(x, y - 1));
                continue;
            }
            bool bOpaque = rng() % 2 == 0;
            for (int x = 0; x < w; ++x)
            {
                // The state flips with a chance of one in seven, so runs average about seven
                // pixels, with some shorter than 4 and some longer than 16.
                if (rng() % 7 == 0)
                    bOpaque = !bOpaque;
                // In the ARGB pictures the key colour comes with any alpha.
                const auto alpha =
                    static_cast<QRgb>(round % 2 == 0 ? 0xFF000000u : (rng() & 0xFF) << 24);
                image.setPixel(x, y, bOpaque ? qRgb(0, 0, 0) : (key & 0xFFFFFFu) | alpha);
            }
        }
        // A picture of at most 90 x 40 has at most 45 runs a row, 1800 in all, far below the
        // limit. value() throws and fails the test if no region comes back.
        const CBandRegion region = ScanPictureRegion(image, kMagenta).value();
        EXPECT_TRUE(IsCanonical(region.GetRects()));
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                // Both sides drop the alpha byte, so a key-coloured pixel must count as
                // transparent whatever its alpha.
                const bool bOpaque = (image.pixel(x, y) & 0xFFFFFFu) != (key & 0xFFFFFFu);
                ASSERT_EQ(region.Contains(x, y), bOpaque) << round << ": " << x << "," << y;
            }
        }
        // The first column and row past the picture, and the column before it, must lie outside; a
        // run closed one pixel late would show up here.
        EXPECT_FALSE(region.Contains(w, 0));
        EXPECT_FALSE(region.Contains(0, h));
        EXPECT_FALSE(region.Contains(-1, 0));
    }
}

// A checkerboard of single pixels: 2000 x 1000 is exactly the limit.
TEST(PictureScan, AnOutlineBeyondTheWindowLimitFailsWithItsReason)
{
    const auto checkerboard = [](int w, int h)
    {
        CSharedBitmap picture;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(picture.CreateFromImage(testsupport::Checkerboard(w, h)));
        return picture;
    };
    CSharedRgn target;
    std::string strError;
    // Half of the 2,000,000 pixels are opaque. They meet only at corners and neighbouring rows
    // differ, so nothing merges and each one is a rectangle of its own: exactly 1,000,000.
    ASSERT_TRUE(
        CreateRegionFromPicture(checkerboard(2000, 1000), target, kMagenta, nullptr, &strError));
    EXPECT_EQ(target.GetRectCount(), kMaxOutlineRects);

    // Gives the target a known content, to prove below that a failed scan leaves it as it was. One
    // more row means 1,001,000 rectangles, just past the limit.
    target.CreateRect(0, 0, 5, 5);
    EXPECT_FALSE(
        CreateRegionFromPicture(checkerboard(2000, 1001), target, kMagenta, nullptr, &strError));
    EXPECT_EQ(strError, "The outline of the picture has more than 1000000 rectangles; a window "
                        "can take at most 1000000.");
    EXPECT_EQ(target.GetRgnBox(), (RgnRect{0, 0, 5, 5}));
    // Without a transparent colour the outline is one rectangle, whatever the pixels.
    ASSERT_TRUE(CreateRegionFromPicture(checkerboard(2000, 1001), target, kNoColor));
    EXPECT_EQ(target.GetRectCount(), 1u);
}

TEST(PictureScan, AnEmptyPictureGivesNoRegionAndLeavesTheTarget)
{
    CSharedBitmap empty;
    CSharedRgn target(RgnRect{0, 0, 5, 5});
    EXPECT_FALSE(CreateRegionFromPicture(empty, target, kMagenta));
    // Without a key no pixel needs to be read, yet a picture without pixels must still be refused
    // and not turned into an empty rectangle.
    EXPECT_FALSE(CreateRegionFromPicture(empty, target, kNoColor));
    EXPECT_EQ(target.GetRgnBox(), (RgnRect{0, 0, 5, 5}));
}

TEST(RegionData, ARegionWrittenAndReadBackGivesTheSameBytes)
{
    // Already in canonical form; otherwise the bytes written back would differ from those read.
    const Rects rects = {{0, 0, 10, 2}, {0, 2, 3, 5}, {7, 2, 10, 5}, {2, 5, 8, 6}};
    const std::vector<std::uint8_t> data =
        MakeData(rects, DataHeader().Bounds(RgnRect{0, 0, 10, 6}));
    CSharedRgn region;
    ASSERT_TRUE(region.CreateFromData(static_cast<std::uint32_t>(data.size()), data.data()));
    EXPECT_EQ(region.GetRegionData(), data);

    // The leading byte shows that WriteStored appends and keeps what is there. After it come a
    // four-byte count and the 96 bytes of data, 101 in all.
    std::vector<std::uint8_t> stored = {0xAA};
    region.WriteStored(stored);
    ASSERT_EQ(stored.size(), 1 + 4 + data.size());
    EXPECT_EQ(stored[1], 32 + 16 * 4);
    EXPECT_EQ(stored[2], 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), stored.begin() + 5));

    CSharedRgn reread;
    std::size_t nConsumed = 0;
    // The span starts behind the leading byte. The amount consumed includes the count itself, 4 +
    // 96 = 100, so a caller can step to whatever follows the record.
    ASSERT_TRUE(reread.ReadStored(std::span(stored).subspan(1), nConsumed));
    EXPECT_EQ(nConsumed, stored.size() - 1);
    EXPECT_TRUE(reread.EqualRgn(region));

    // A byte count of 0 takes the size from the header.
    CSharedRgn fromHeader;
    // With no size passed, the header alone decides how far is read, so the caller has to own a
    // buffer as long as the header claims.
    ASSERT_TRUE(fromHeader.CreateFromData(0, data.data()));
    EXPECT_TRUE(fromHeader.EqualRgn(region));
}

TEST(RegionData, EmptyRegionsAreStoredAsTheHeaderAlone)
{
    // Having no region at all and having an empty one are different states: the first writes
    // nothing, the second writes a record.
    CSharedRgn empty;
    std::vector<std::uint8_t> stored;
    empty.WriteStored(stored);
    EXPECT_TRUE(stored.empty()) << "a region without a handle writes nothing";

    ASSERT_TRUE(empty.CreateEmpty());
    EXPECT_TRUE(empty.HasHandle());
    EXPECT_TRUE(empty.IsEmpty());
    empty.WriteStored(stored);
    // The count of 32 covers just the header that follows, whose rectangle count and rectangle
    // bytes are both 0.
    std::vector<std::uint8_t> expected = {32, 0, 0, 0};
    const std::vector<std::uint8_t> data = MakeData({});
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(stored, expected);
}

TEST(RegionData, ScanDataAndUnorderedRectanglesAreWrittenInCanonicalForm)
{
    // As the picture scan leaves it: one-pixel rows, rectangle bytes 0.
    const Rects rows = {{1, 0, 4, 1}, {1, 1, 4, 2}, {1, 2, 4, 3}, {0, 3, 2, 4}, {3, 3, 5, 4}};
    const std::vector<std::uint8_t> scanData =
        MakeData(rows, DataHeader().RectBytes(0).Bounds(RgnRect{0, 0, 5, 4}));
    CSharedRgn fromScan;
    ASSERT_TRUE(fromScan.CreateFromData(scanData));
    const Rects merged = {{1, 0, 4, 3}, {0, 3, 2, 4}, {3, 3, 5, 4}};
    // The first three rows share the span 1-4 and become one rectangle. The rectangle bytes were 0
    // on reading, which is accepted, and are written back as 3 x 16 = 48.
    EXPECT_EQ(fromScan.GetRegionData(), MakeData(merged, DataHeader().Bounds(RgnRect{0, 0, 5, 4})));

    // Overlapping rectangles in any order, touching spans, empty and reversed rectangles.
    const Rects messy = {{5, 0, 10, 10}, {0, 5, 15, 8}, {0, 0, 6, 3}, {20, 0, 22, 1},
                         {22, 0, 25, 1}, {3, 3, 3, 9},  {9, 9, 1, 1}};
    CSharedRgn fromMessy;
    ASSERT_TRUE(fromMessy.CreateFromData(MakeData(messy)));
    // Between y = 0 and 1 the spans 5-10 and 0-6 unite to 0-10, and 20-22 and 22-25 join to 20-25.
    // The reversed {9,9,1,1} is dropped and not turned round: as {1,1,9,9} it would widen the band
    // from 3 to 5, which is expected to be 5-10 only. CreateRect, in contrast, does swap reversed
    // corners.
    const Rects canonical = {{0, 0, 10, 1}, {20, 0, 25, 1}, {0, 1, 10, 3},
                             {5, 3, 10, 5}, {0, 5, 15, 8},  {5, 8, 10, 10}};
    EXPECT_EQ(Describe(fromMessy.GetRects()), Describe(canonical));
    // The data carried a default box in its header, so this one must have been computed from the
    // rectangles.
    EXPECT_EQ(fromMessy.GetRgnBox(), (RgnRect{0, 0, 25, 10}));

    // In bands already, but with touching rectangles and bands not merged.
    const Rects banded = {{0, 0, 2, 1}, {2, 0, 5, 1}, {7, 0, 8, 1}, {0, 1, 5, 3}, {7, 1, 8, 3}};
    CSharedRgn fromBanded;
    ASSERT_TRUE(fromBanded.CreateFromData(MakeData(banded)));
    // Spans have to be joined before bands are compared: only once 0-2 and 2-5 are one span does
    // the first band equal the second and merge with it.
    EXPECT_EQ(Describe(fromBanded.GetRects()), Describe({{0, 0, 5, 3}, {7, 0, 8, 3}}));
}

// Crossing strips multiply: n across and n down make n x n pieces. Data that would blow up
// like that is refused instead of filling memory.
TEST(RegionData, RectanglesThatMultiplyBeyondTheLimitAreRefused)
{
    // The second argument is the largest number of rectangles allowed. Grid(10) stays below it
    // with 110, while Grid(20) would need 20 + 400 = 420.
    ASSERT_TRUE(CBandRegion::FromRects(Grid(10), 400).has_value());
    // 10 full-width rows, and 10 bands of 10 posts between and below them.
    EXPECT_EQ(CBandRegion::FromRects(Grid(10), 400)->GetRectCount(), 10u + 10 * 10);
    EXPECT_FALSE(CBandRegion::FromRects(Grid(20), 400).has_value());

    CSharedRgn region;
    // Only 4200 rectangles are listed, so checking the count in the header cannot catch this.
    // United they would be 2100 + 2100 x 2100 = 4,412,100.
    EXPECT_FALSE(region.CreateFromData(MakeData(Grid(2100))));
    EXPECT_FALSE(region.HasHandle());
}

// A window takes at most kMaxOutlineRects rectangles in its mask; data that lists more, or
// whose rectangles unite into more, is refused before it can reach a window.
TEST(RegionData, OutlinesUpToTheWindowLimitAreReadAndLargerOnesAreNot)
{
    // One rectangle per row, alternately placed, so that no two rows merge.
    Rects rows;
    // The <= makes one row too many on purpose. Removing the last one below gives exactly the
    // limit.
    for (std::size_t i = 0; i <= kMaxOutlineRects; ++i)
    {
        const auto y = static_cast<std::int32_t>(i);
        // Even rows sit at x = 0 and odd rows at x = 2, so neighbouring bands have different
        // spans.
        const std::int32_t x = (y % 2) * 2;
        rows.push_back({x, y, x + 1, y + 1});
    }
    CSharedRgn region;
    EXPECT_FALSE(region.CreateFromData(MakeData(rows)));
    EXPECT_FALSE(region.HasHandle());
    rows.pop_back();
    ASSERT_TRUE(region.CreateFromData(MakeData(rows)));
    EXPECT_EQ(region.GetRectCount(), kMaxOutlineRects);

    // n bars across and n down unite into n + n x n rectangles.
    ASSERT_TRUE(region.CreateFromData(MakeData(Grid(999))));
    EXPECT_EQ(region.GetRectCount(), 999u + 999u * 999u);
    EXPECT_FALSE(region.CreateFromData(MakeData(Grid(1000))));
    // The region held the previous grid before this read, so a failed read lets go of the old
    // region too, unlike a failed picture scan.
    EXPECT_FALSE(region.HasHandle());
}

TEST(RegionData, DamagedDataIsRefusedWithoutAHandle)
{
    const Rects two = {{0, 0, 4, 4}, {6, 0, 8, 4}};
    // Each entry spoils one thing in otherwise valid data, so a refusal can be traced to that
    // field. For the count of 2^28, 16 bytes each come to 2^32, which a 32-bit product would turn
    // into 0; the size check has to calculate wider than that.
    std::map<std::string, std::vector<std::uint8_t>> cases = {
        {"header size 31", MakeData(two, DataHeader().HeaderSize(31))},
        {"header size 33", MakeData(two, DataHeader().HeaderSize(33))},
        {"header size 0", MakeData(two, DataHeader().HeaderSize(0))},
        {"kind 0", MakeData(two, DataHeader().Kind(0))},
        {"kind 2", MakeData(two, DataHeader().Kind(2))},
        {"count beyond the data", MakeData(two, DataHeader().Count(3))},
        {"count of 2^32 - 1", MakeData(two, DataHeader().Count(0xFFFFFFFF))},
        {"count of 2^28", MakeData(two, DataHeader().Count(0x10000000))},
    };
    std::vector<std::uint8_t> cut = MakeData(two);
    // Cuts the data inside the bounds, after the size, kind, count and rectangle bytes, which are
    // all valid.
    cut.resize(20);
    cases["shorter than the header"] = cut;

    for (const auto& [name, data] : cases)
    {
        // Starts with a region so that the missing handle afterwards proves the failed read
        // released it.
        CSharedRgn region(RgnRect{0, 0, 1, 1});
        EXPECT_FALSE(region.CreateFromData(data)) << name;
        EXPECT_FALSE(region.HasHandle()) << name;
        if (data.size() >= 32)
        {
            EXPECT_FALSE(
                region.CreateFromData(static_cast<std::uint32_t>(data.size()), data.data()))
                << name;
        }
    }
    CSharedRgn region;
    EXPECT_FALSE(region.CreateFromData(0, nullptr));
    const std::vector<std::uint8_t> good = MakeData(two);
    // One byte less than the header needs, then one byte less than the last rectangle needs. The
    // buffer itself is complete, so only the size passed can cause the refusal.
    EXPECT_FALSE(region.CreateFromData(31, good.data()));
    EXPECT_FALSE(region.CreateFromData(static_cast<std::uint32_t>(good.size() - 1), good.data()));
    // Here the size would come from the header, which claims 2^32 - 1 rectangles. The temporary
    // vector lives until the end of the whole expression, so its pointer is valid during the call.
    EXPECT_FALSE(region.CreateFromData(0, MakeData(two, DataHeader().Count(0xFFFFFFFF)).data()));
}

TEST(RegionData, StoredRecordsWithBadByteCountsAreRefused)
{
    CSharedRgn source;
    ASSERT_TRUE(source.CreateRect(1, 2, 3, 4));
    std::vector<std::uint8_t> stored;
    source.WriteStored(stored);

    // Returns the valid record with just its leading byte count replaced, lowest byte first.
    const auto withCount = [&](std::uint32_t n)
    {
        std::vector<std::uint8_t> s = stored;
        for (int i = 0; i < 4; ++i)
            s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((n >> (8 * i)) & 0xFF);
        return s;
    };
    // The valid record is 4 + 48 = 52 bytes. A count of 52 therefore reaches 4 bytes past the end,
    // and 0xFFFFFFF0 is -16 when read as signed. Zero is refused here, although CreateFromData
    // accepts it as a request to use the header. "count only" has three bytes, too few even for
    // the count.
    for (const auto& [name, bytes] : std::map<std::string, std::vector<std::uint8_t>>{
             {"past the end", withCount(static_cast<std::uint32_t>(stored.size()))},
             {"negative", withCount(0xFFFFFFF0u)},
             {"zero", withCount(0)},
             {"below the header", withCount(31)},
             {"count only", {48, 0, 0}},
             {"cut short", std::vector<std::uint8_t>(stored.begin(), stored.end() - 1)}})
    {
        CSharedRgn region;
        // Starts at a value other than 0, so the check below proves that a failure resets it and a
        // caller does not advance.
        std::size_t nConsumed = 99;
        EXPECT_FALSE(region.ReadStored(bytes, nConsumed)) << name;
        EXPECT_EQ(nConsumed, 0u) << name;
        EXPECT_FALSE(region.HasHandle()) << name;
    }
}

// Counts the regions deleted, per handle.
class RegionSharingTest : public testing::Test
{
protected:
    // The hook is static and captures this fixture, so TearDown has to clear it before the fixture
    // goes away. Holders local to a test body are destroyed before TearDown and are still counted.
    void SetUp() override
    {
        CSharedRgn::SetDestroyHook([this](RgnHandle h) { ++m_mapFreed[h]; });
    }
    void TearDown() override { CSharedRgn::SetDestroyHook({}); }

    // Looking up a handle with [] inserts it with 0, so the checks for an empty map only make
    // sense in tests that have not looked one up.
    std::map<RgnHandle, int> m_mapFreed;
};

TEST_F(RegionSharingTest, HoldersShareOneRegionAndTheLastDeletesIt)
{
    // Held by pointer so that the test can destroy this holder midway; the second gives up its
    // share through ReleaseHandle instead. Both ways must lower the count.
    auto first = std::make_unique<CSharedRgn>(RgnRect{0, 0, 10, 10});
    const RgnHandle h = first->GetHandle();
    CSharedRgn second(*first);
    CSharedRgn third;
    third = second;
    // Assigning a holder to itself must leave the count alone; the three holders still count as 3
    // below.
    third = third;
    EXPECT_EQ(GetRegionRefTable().GetCount(h), 3);
    first.reset();
    second.ReleaseHandle();
    EXPECT_EQ(m_mapFreed[h], 0);
    EXPECT_TRUE(third.PtInRegion(5, 5));
    third.ReleaseHandle();
    EXPECT_EQ(m_mapFreed[h], 1);
    // The region is gone by now, so h serves only as a key to look up and must not be
    // dereferenced.
    EXPECT_EQ(GetRegionRefTable().GetCount(h), 0);
}

TEST_F(RegionSharingTest, DetachedRegionsLiveOnOutsideTheTable)
{
    CSharedRgn alone(RgnRect{0, 0, 4, 4});
    const RgnHandle h = alone.GetHandle();
    // A sole holder hands over the very object it held, without a copy. That is not a deletion, so
    // the hook stays silent, and the unique_ptr owns the region from here on.
    std::unique_ptr<CBandRegion> taken = alone.DetachHandle();
    EXPECT_EQ(taken.get(), h);
    EXPECT_FALSE(alone.HasHandle());
    EXPECT_EQ(GetRegionRefTable().GetCount(h), 0);
    EXPECT_TRUE(m_mapFreed.empty());
    EXPECT_TRUE(taken->Contains(3, 3));

    // While others hold it, they keep it and the taker gets a region of its own.
    CSharedRgn a(RgnRect{0, 0, 4, 4});
    CSharedRgn b(a);
    // The count drops from 2 to 1 because a gives up its share, and the region stays with b.
    std::unique_ptr<CBandRegion> copy = a.DetachHandle();
    EXPECT_NE(copy.get(), b.GetHandle());
    EXPECT_EQ(*copy, *b.GetHandle());
    EXPECT_EQ(GetRegionRefTable().GetCount(b.GetHandle()), 1);
    EXPECT_TRUE(m_mapFreed.empty());
    EXPECT_EQ(CSharedRgn().DetachHandle(), nullptr);
}

TEST_F(RegionSharingTest, ChangingOneHolderLeavesTheOthersAlone)
{
    CSharedRgn shape(RgnRect{0, 0, 10, 10});
    CSharedRgn window(shape);
    // Both holders share one region up to here. Changing it must first give window its own,
    // otherwise shape would move as well.
    ASSERT_TRUE(window.OffsetRgn(5, 3));
    EXPECT_EQ(window.GetRgnBox(), (RgnRect{5, 3, 15, 13}));
    EXPECT_EQ(shape.GetRgnBox(), (RgnRect{0, 0, 10, 10}));
    ASSERT_TRUE(window.Union(shape));
    EXPECT_EQ(shape.GetRectCount(), 1u);
    EXPECT_TRUE(window.PtInRegion(0, 0));
    EXPECT_TRUE(window.PtInRegion(14, 12));
    // Column 14 belongs only to the moved square, which starts at y = 3, so the corner of the
    // common box stays outside.
    EXPECT_FALSE(window.PtInRegion(14, 0));

    CSharedRgn copy;
    // CopyRgn makes a separate region with equal content, whereas copying the holder shares the
    // handle.
    ASSERT_TRUE(copy.CopyRgn(shape));
    EXPECT_NE(copy.GetHandle(), shape.GetHandle());
    EXPECT_TRUE(copy.EqualRgn(shape));
    EXPECT_FALSE(CSharedRgn().CopyRgn(CSharedRgn())) << "nothing to copy";
}

TEST(RegionArithmetic, CombinationsMatchQtAndStayCanonical)
{
    std::mt19937 rng(99);
    // Corners run from -10 to 29 and sizes from 1 to 20, so no rectangle is empty, overlaps are
    // frequent and negative coordinates occur.
    const auto randomRects = [&](int n)
    {
        Rects rects;
        for (int i = 0; i < n; ++i)
        {
            const int x = static_cast<int>(rng() % 40) - 10;
            const int y = static_cast<int>(rng() % 40) - 10;
            rects.push_back(
                {x, y, x + 1 + static_cast<int>(rng() % 20), y + 1 + static_cast<int>(rng() % 20)});
        }
        return rects;
    };
    const auto toQt = [](const Rects& rects)
    {
        QRegion q;
        // RgnRect stores exclusive right and bottom edges, while QRect takes a width and a height.
        for (const RgnRect& r : rects)
            q += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        return q;
    };
    for (int round = 0; round < 200; ++round)
    {
        // The two counts cycle through 1 to 6 and 1 to 5, so all 30 pairings of sizes come up.
        const Rects ra = randomRects(1 + round % 6);
        const Rects rb = randomRects(1 + round % 5);
        const CBandRegion a = *CBandRegion::FromRects(ra);
        const CBandRegion b = *CBandRegion::FromRects(rb);
        const QRegion qa = toQt(ra);
        const QRegion qb = toQt(rb);
        ASSERT_TRUE(IsCanonical(a.GetRects()));
        // Compares the rectangles and not just the area, so FromRects and FromQRegion must arrive
        // at the same canonical form.
        ASSERT_EQ(a, CBandRegion::FromQRegion(qa));
        ASSERT_EQ(a, CBandRegion::FromQRegion(a.ToQRegion()));
        ASSERT_TRUE(a.ToQRegion().xored(qa).isEmpty());

        const std::pair<RgnOp, QRegion> ops[] = {{RgnOp::And, qa.intersected(qb)},
                                                 {RgnOp::Or, qa.united(qb)},
                                                 {RgnOp::Xor, qa.xored(qb)},
                                                 {RgnOp::Diff, qa.subtracted(qb)}};
        for (const auto& [op, expected] : ops)
        {
            CSharedRgn sa;
            CSharedRgn sb;
            ASSERT_TRUE(sa.CreateFromRegion(a));
            ASSERT_TRUE(sb.CreateFromRegion(b));
            CSharedRgn result;
            ASSERT_TRUE(result.CombineRgn(sa, sb, op));
            const Rects got = result.GetRects();
            ASSERT_TRUE(IsCanonical(got)) << round << " op " << static_cast<int>(op);
            ASSERT_EQ(*result.GetHandle(), CBandRegion::FromQRegion(expected))
                << round << " op " << static_cast<int>(op) << ": " << Describe(got);
            // Width and height are added to get exclusive edges, because QRect::right() would name
            // the last column inside. An empty result must have the all-default box.
            const QRect box = expected.boundingRect();
            const RgnRect want =
                expected.isEmpty()
                    ? RgnRect{}
                    : RgnRect{box.x(), box.y(), box.x() + box.width(), box.y() + box.height()};
            ASSERT_EQ(result.GetRgnBox(), want);
            for (int i = 0; i < 30; ++i)
            {
                // Points start at -12, two short of the smallest corner, so some of them fall
                // outside any region made here.
                const int x = static_cast<int>(rng() % 50) - 12;
                const int y = static_cast<int>(rng() % 50) - 12;
                ASSERT_EQ(result.PtInRegion(x, y), expected.contains(QPoint(x, y)));
            }
        }
        CSharedRgn moved;
        ASSERT_TRUE(moved.CreateFromRegion(a));
        ASSERT_TRUE(moved.OffsetRgn(-7, 11));
        ASSERT_EQ(*moved.GetHandle(), CBandRegion::FromQRegion(qa.translated(-7, 11)));
    }
}

TEST(RegionArithmetic, EdgeCasesOfTheOperations)
{
    // Holds no region at all. Operations on it report failure, while queries answer as for an
    // empty area.
    CSharedRgn none;
    CSharedRgn rect;
    ASSERT_TRUE(rect.CreateRect(10, 20, 0, 5)); // reversed corners
    EXPECT_EQ(rect.GetRgnBox(), (RgnRect{0, 5, 10, 20}));
    EXPECT_FALSE(none.CombineRgn(rect, none, RgnOp::Or));
    EXPECT_FALSE(none.OffsetRgn(1, 1));
    EXPECT_FALSE(none.PtInRegion(0, 0));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(none.EqualRgn(CSharedRgn()));
    EXPECT_FALSE(none.EqualRgn(rect));
    EXPECT_TRUE(none.ToQRegion().isEmpty());

    CSharedRgn empty;
    ASSERT_TRUE(empty.CreateEmpty());
    // An empty region is not equal to a missing one, although two missing ones are equal to each
    // other.
    EXPECT_FALSE(empty.EqualRgn(none));
    ASSERT_TRUE(empty.CombineRgn(rect, rect, RgnOp::Diff));
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetRgnBox(), RgnRect{});

    // The ring of a window border: the rectangle minus its inside.
    CSharedRgn ring(RgnRect{0, 0, 10, 8});
    // Leaves full bands at the top and bottom and, from y = 2 to 6, a left and a right post: four
    // rectangles.
    ASSERT_TRUE(ring.Subtract(CSharedRgn(RgnRect{2, 2, 8, 6})));
    EXPECT_EQ(Describe(ring.GetRects()),
              Describe({{0, 0, 10, 2}, {0, 2, 2, 6}, {8, 2, 10, 6}, {0, 6, 10, 8}}));

    // Region data may name any coordinates; Qt's rectangles are cut to a range they can hold.
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const CSharedRgn huge(RgnRect{kMin, kMin, kMax, kMax});
    // The cut is at -2^28 and 2^28, so the width is 2^29. The uncut width, 2^32 - 1, would not fit
    // in an int.
    EXPECT_EQ(huge.ToQRegion().boundingRect(), QRect(-(1 << 28), -(1 << 28), 1 << 29, 1 << 29));
    // The right edge is exclusive, so kMax - 1 is the last column inside. The region itself keeps
    // its full coordinates and only the Qt form is cut.
    EXPECT_TRUE(huge.PtInRegion(kMax - 1, kMin));

    CSharedRgn far(RgnRect{0, 0, 10, 10});
    // The left edge would still fit, but the right one would become kMax + 5. The whole move is
    // refused and the region stays where it was.
    EXPECT_FALSE(far.OffsetRgn(std::numeric_limits<std::int32_t>::max() - 5, 0));
    EXPECT_EQ(far.GetRgnBox(), (RgnRect{0, 0, 10, 10}));

    QImage canvas(12, 10, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    // The colour is 0x00BBGGRR, so 0x0000FF paints red. The canvas is two pixels larger than the
    // ring each way, to show that neither the hole nor the outside is painted.
    ring.FillRgn(painter, 0x0000FF);
    painter.end();
    EXPECT_EQ(canvas.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(9, 7), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(5, 4), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(11, 9), qRgb(0, 0, 0));
}

TEST(BandRegion, AppendBandRefusesOutOfOrderInput)
{
    CBandRegion region;
    const CBandRegion::Span spans[] = {{0, 2}, {4, 6}};
    const CBandRegion::Span touching[] = {{0, 2}, {2, 6}};
    // Bands must be appended from top to bottom. The second one touches the first and has the same
    // spans, so it only moves the bottom from 2 to 3 and the count stays at 2.
    EXPECT_TRUE(region.AppendBand(0, 2, spans));
    EXPECT_TRUE(region.AppendBand(2, 3, spans)); // merged with the band above
    EXPECT_EQ(region.GetRectCount(), 2u);
    // Refused in turn: a top of 1 above the last bottom of 3, a band of no height, and spans that
    // meet at x = 2, which the caller has to join beforehand. The final check shows that refused
    // bands leave no trace.
    EXPECT_FALSE(region.AppendBand(1, 4, spans));
    EXPECT_FALSE(region.AppendBand(5, 5, spans));
    EXPECT_FALSE(region.AppendBand(5, 6, touching));
    EXPECT_EQ(Describe(region.GetRects()), Describe({{0, 0, 2, 3}, {4, 0, 6, 3}}));
}
