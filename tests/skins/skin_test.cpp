/*
 * Checks a single skin object that belongs to no library: element names, positions, embedded
 * pictures, outlines, frames and the modified flag. Test pictures are written to a temporary
 * folder and given to the skin by path; the skin takes in a copy, so several cases delete or
 * rewrite the file and look at the skin again. Pictures are shared by path and dropped when their
 * last user is gone, which is why file counts are checked after nearly every change.
 */
#include "skin_test_util.h"
#include "skins/skin.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace
{

// The names are taken from the table by index. The states of a button follow each other as up,
// over and down, so + 1 is "(over)" and + 2 is "(down)"; the digits are consecutive as well, so +
// 7 is "Time symbol 7".
const std::string kMain(g_szSkinElementNames[kElementMainWindow]);
const std::string kSkinUp(g_szSkinElementNames[kElementSkinButton]);
const std::string kSkinOver(g_szSkinElementNames[kElementSkinButton + 1]);
const std::string kHelpDown(g_szSkinElementNames[kElementHelpButton + 2]);
const std::string kDigit7(g_szSkinElementNames[kElementTimeSymbol0 + 7]);

constexpr ColorRef kWhite = 0x00FFFFFF;

// The skin is constructed with a null library, so these tests need neither a skins folder nor a
// list. Tests that need an untouched modified flag create further skins of their own.
class SkinTest : public ::testing::Test
{
protected:
    // Draws a filled picture whose inside carries the mark colour behind a border one pixel wide.
    // The outline rectangles expected below follow from that border.
    std::string Picture(const std::string& name, int w, int h, QColor fill = Qt::white,
                        QColor mark = Qt::red)
    {
        const std::string path = m_dir.path() + name;
        EXPECT_TRUE(WriteTestPicture(path, w, h, fill, mark));
        return path;
    }

    TempDir m_dir;
    MessageRecorder m_messages;
    CSkin m_skin{nullptr};
};

} // namespace

TEST(SkinElements, TableNamesAndIndexes)
{
    // One window, five buttons with three states each and eleven time symbols: 1 + 15 + 11 = 27.
    // The checks that follow pin single indexes, because other code reaches the names by offset.
    ASSERT_EQ(g_szSkinElementNames.size(), 27u);
    EXPECT_EQ(g_szSkinElementNames[0], "Main window");
    EXPECT_EQ(g_szSkinElementNames[3], "Skin button(down)");
    EXPECT_EQ(g_szSkinElementNames[4], "Minimize button(up)");
    EXPECT_EQ(g_szSkinElementNames[8], "About button(over)");
    EXPECT_EQ(g_szSkinElementNames[12], "Help button(down)");
    EXPECT_EQ(g_szSkinElementNames[13], "Remind setting button(up)");
    EXPECT_EQ(g_szSkinElementNames[16], "Time symbol 0");
    EXPECT_EQ(g_szSkinElementNames[25], "Time symbol 9");
    EXPECT_EQ(g_szSkinElementNames[26], "Time symbol :");

    for (auto name : g_szSkinElementNames)
    {
        EXPECT_TRUE(CSkin::IsElementName(name)) << name;
    }
    // The shared base name is not an element itself, and upper and lower case count.
    EXPECT_FALSE(CSkin::IsElementName("Time symbol"));
    EXPECT_FALSE(CSkin::IsElementName("main window"));
    EXPECT_FALSE(CSkin::IsElementName(""));
}

TEST(SkinElements, BaseNames)
{
    // The state suffix and the symbol are cut off, and "Time symbol" is recognised in the middle
    // of a text as well. A bare "(up)" leaves an empty name, and names without either part come
    // back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Skin button(over)", "Skin button"},
        {"Remind setting button(down)", "Remind setting button"},
        {"Time symbol 7", "Time symbol"},
        {"Time symbol :", "Time symbol"},
        {"Main window", "Main window"},
        {"x Time symbol (up)", "Time symbol"},
        {"(up)", ""},
    };
    for (const auto& [name, base] : cases)
    {
        EXPECT_EQ(CSkin::GetBaseName(name), base) << name;
    }
}

TEST_F(SkinTest, FreshSkinHasInitialValuesAndBlankFallbacks)
{
    EXPECT_EQ(m_skin.GetID(), -1);
    EXPECT_EQ(m_skin.GetKind(), kSkinKindMain);
    EXPECT_EQ(m_skin.GetDirection(), kSkinDirectionHorizontal);
    EXPECT_EQ(m_skin.GetSpeed(), 0);
    EXPECT_EQ(m_skin.GetElapse(), 0);
    EXPECT_FALSE(m_skin.GetReciprocate());
    EXPECT_FALSE(m_skin.IsModified());

    CSharedBitmap main = m_skin.GetElementPicture(kMain);
    EXPECT_EQ(main.GetWidth(), 300);
    EXPECT_EQ(main.GetHeight(), 200);
    CSharedBitmap button = m_skin.GetElementPicture(kSkinUp);
    EXPECT_EQ(button.GetWidth(), 50);
    EXPECT_EQ(button.GetHeight(), 50);
    // Without a picture the outline is 50 x 50 for the main window too, although its blank picture
    // is 300 x 200.
    EXPECT_EQ(m_skin.GetElementRegion(kMain).GetRgnBox(), (RgnRect{0, 0, 50, 50}));
    EXPECT_EQ(m_skin.GetElementColor(kMain), kNoColor);
    EXPECT_EQ(m_skin.GetElementPicturePath(kMain), "");

    CSharedBitmap frame = m_skin.GetFramePicture(0);
    EXPECT_EQ(frame.GetWidth(), 100);
    EXPECT_EQ(frame.GetHeight(), 100);
    EXPECT_EQ(m_skin.GetFrameRegion(3).GetRgnBox(), (RgnRect{0, 0, 100, 100}));
    EXPECT_EQ(m_skin.GetFrameColor(0), kNoColor);
    EXPECT_EQ(m_skin.GetFrameName(0), "");
    EXPECT_EQ(m_skin.GetFrameCount(), 0);

    // TZ is UTC in the tests.
    EXPECT_EQ(m_skin.GetImportTime("/nowhere.bmp"), 31536000);
    EXPECT_EQ(m_skin.GetPictureByPath("/nowhere.bmp").GetWidth(), 50);
    // None of the reads above, fallbacks included, may count as a change.
    EXPECT_FALSE(m_skin.IsModified());
}

TEST_F(SkinTest, PositionsLiveUnderTheBaseName)
{
    // Set through one state and valid for all three, because the position is stored under the base
    // name "Skin button".
    m_skin.SetElementPos(kSkinUp, 10, 20);
    EXPECT_TRUE(m_skin.IsModified());
    EXPECT_EQ(m_skin.GetElementPos(kSkinOver), QPoint(10, 20));
    EXPECT_EQ(m_skin.GetElementPos("Skin button(down)"), QPoint(10, 20));

    m_skin.SetElementPos(kDigit7, 5, 6);
    EXPECT_EQ(m_skin.GetElementPos("Time symbol"), QPoint(5, 6));
    EXPECT_EQ(m_skin.GetElementPos("Time symbol :"), QPoint(5, 6));

    // Unknown names are ignored and read as (0, 0).
    m_skin.SetElementPos("Skin button", 1, 1);
    m_skin.SetElementPos("Nothing", 1, 1);
    // The bare "Skin button" gives (0, 0) although its states share (10, 20), whereas the bare
    // "Time symbol" above does give the shared position.
    EXPECT_EQ(m_skin.GetElementPos("Skin button"), QPoint(0, 0));
    EXPECT_EQ(m_skin.GetElementPos(kSkinUp), QPoint(10, 20));
    EXPECT_EQ(m_skin.GetElementPos(kHelpDown), QPoint(0, 0));
}

TEST_F(SkinTest, ModifiedOnlyByChanges)
{
    m_skin.SetElementPos(kSkinUp, 0, 0); // no position yet: stored
    EXPECT_TRUE(m_skin.IsModified());

    // A second skin, because the flag of the first is already set. The calls up to the flag check
    // either pass the value the skin already has or name something it lacks, so none of them may
    // count as a change.
    CSkin other(nullptr);
    other.SetElementPos("Nothing", 3, 3);
    EXPECT_EQ(other.SetDirection(kSkinDirectionHorizontal), kSkinDirectionHorizontal);
    EXPECT_EQ(other.SetSpeed(0), 0);
    EXPECT_EQ(other.SetElapse(0), 0);
    EXPECT_FALSE(other.SetReciprocate(false));
    EXPECT_FALSE(other.SetElementColor(kMain, 5)); // no picture
    EXPECT_FALSE(other.SetElementRegion(kMain, CSharedRgn(RgnRect{0, 0, 1, 1})));
    EXPECT_EQ(other.SetFrameColor(0, 5), kNoColor);
    EXPECT_FALSE(other.RemoveFrame(0));
    EXPECT_FALSE(other.IsModified());

    // The setter returns the former value, not the new one. Speed and reciprocate do the same
    // below, so the second call shows what the first one stored.
    EXPECT_EQ(other.SetDirection(kSkinDirectionVertical), kSkinDirectionHorizontal);
    EXPECT_TRUE(other.IsModified());
    EXPECT_EQ(other.GetDirection(), kSkinDirectionVertical);
    EXPECT_EQ(other.SetSpeed(-3), 0);
    EXPECT_EQ(other.SetSpeed(4), -3);
    EXPECT_EQ(other.SetElapse(120), 0);
    EXPECT_EQ(other.SetElapse(80), 0); // the elapse setter always answers 0
    EXPECT_EQ(other.GetElapse(), 80);
    EXPECT_FALSE(other.SetReciprocate(true));
    EXPECT_TRUE(other.SetReciprocate(true));

    CSkin named(nullptr);
    named.SetName(""); // unchanged, still a change
    EXPECT_TRUE(named.IsModified());
}

TEST_F(SkinTest, ElementPictureIsEmbeddedWithWhiteTransparencyAndItsOutline)
{
    const std::string path = Picture("button.bmp", 6, 4);
    m_skin.SetElementPicture(path, kSkinUp);

    EXPECT_TRUE(m_skin.IsModified());
    EXPECT_EQ(m_skin.GetElementPicturePath(kSkinUp), path);
    // White becomes the transparent colour without being asked for, and that is what shapes the
    // outline checked below.
    EXPECT_EQ(m_skin.GetElementColor(kSkinUp), kWhite);
    ASSERT_EQ(m_skin.GetFileCount(), 1u);
    EXPECT_EQ(m_skin.GetFileName(0), path);
    // 31536000 is 365 x 86400 seconds, the time a skin gives for a file it never imported. A
    // greater value shows that the file's real time was recorded.
    EXPECT_GT(m_skin.GetImportTime(path), 31536000);
    // The white border is cut away: the red 4 x 2 inside is left.
    EXPECT_EQ(m_skin.GetElementRegion(kSkinUp).GetRgnBox(), (RgnRect{1, 1, 5, 3}));

    // Changing the colour works out the outline again. With no transparent colour nothing is cut
    // away, and the full 6 x 4 picture counts.
    EXPECT_TRUE(m_skin.SetElementColor(kSkinUp, kNoColor));
    EXPECT_EQ(m_skin.GetElementRegion(kSkinUp).GetRgnBox(), (RgnRect{0, 0, 6, 4}));
    EXPECT_EQ(m_skin.GetElementColor(kSkinUp), kNoColor);

    // The copy serves after the file is gone.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    CSharedBitmap picture = m_skin.GetElementPicture(kSkinUp);
    EXPECT_EQ(picture.GetWidth(), 6);
    EXPECT_EQ(PixelOf(picture, 2, 2), QColor(Qt::red));
}

TEST_F(SkinTest, SharedPictureIsStoredOnceAndKeptWhileUsed)
{
    const std::string a = Picture("a.bmp", 5, 5);
    const std::string b = Picture("b.bmp", 7, 7);
    m_skin.SetElementPicture(a, kSkinUp);
    m_skin.SetElementPicture(a, kSkinOver);
    // Two elements use the same path, but its bytes are stored once.
    EXPECT_EQ(m_skin.GetFileCount(), 1u);

    // The "(over)" state still uses a, so a stays stored and b is added behind it.
    m_skin.SetElementPicture(b, kSkinUp);
    ASSERT_EQ(m_skin.GetFileCount(), 2u);
    EXPECT_EQ(m_skin.GetFileName(0), a);
    EXPECT_EQ(m_skin.GetFileName(1), b);

    // This takes away the last use of a, and setting the picture drops the stored bytes at once,
    // without a separate purge.
    m_skin.SetElementPicture(b, kSkinOver);
    ASSERT_EQ(m_skin.GetFileCount(), 1u);
    EXPECT_EQ(m_skin.GetFileName(0), b);
    // The time of a purged file is remembered.
    EXPECT_GT(m_skin.GetImportTime(a), 31536000);
}

TEST_F(SkinTest, SamePathEmbedsAgainOnlyWhenTheFileChanged)
{
    const std::string path = Picture("p.bmp", 4, 4, Qt::white, Qt::red);
    // A fixed write time puts the decision in the test's hands: the skin compares this time, not
    // the content, to see whether a file has changed.
    SetWriteTime(path, 1700000000);
    m_skin.SetElementPicture(path, kSkinUp);
    EXPECT_FALSE(m_skin.ImportFile(path));

    // New content under the same time is not noticed.
    ASSERT_TRUE(WriteTestPicture(path, 4, 4, Qt::white, Qt::blue));
    SetWriteTime(path, 1700000000);
    m_skin.SetElementPicture(path, kSkinUp);
    EXPECT_EQ(PixelOf(m_skin.GetElementPicture(kSkinUp), 1, 1), QColor(Qt::red));

    // With a later time the same call does take the file in again. The new bytes replace the old
    // ones under the same path, so the count stays at 1.
    SetWriteTime(path, 1700000100);
    m_skin.SetElementPicture(path, kSkinUp);
    EXPECT_EQ(m_skin.GetFileCount(), 1u);
    EXPECT_EQ(m_skin.GetImportTime(path), 1700000100);
    EXPECT_EQ(PixelOf(m_skin.GetElementPicture(kSkinUp), 1, 1), QColor(Qt::blue));
}

TEST_F(SkinTest, ChangedSkinStaysModifiedWhenGivenThePathItHas)
{
    const std::string path = Picture("p.bmp", 4, 4);
    m_skin.SetElementPicture(path, kSkinUp);
    // Giving the same path again changes nothing, but it must not clear the flag that the first
    // call set.
    m_skin.SetElementPicture(path, kSkinUp);
    EXPECT_TRUE(m_skin.IsModified());
}

// A picture set, replaced and set again must be embedded again: its bytes were purged, and
// without them the skin would silently depend on the file.
TEST_F(SkinTest, PictureSetAgainAfterPurgeIsEmbeddedAgain)
{
    const std::string p = Picture("p.bmp", 4, 4, Qt::white, Qt::green);
    const std::string q = Picture("q.bmp", 4, 4);
    m_skin.SetElementPicture(p, kMain);
    m_skin.SetElementPicture(q, kMain);
    ASSERT_EQ(m_skin.GetFileCount(), 1u);
    // The file is unchanged since its first import and its time is still remembered, so comparing
    // times alone would skip it. The missing bytes have to be noticed as well.
    m_skin.SetElementPicture(p, kMain);

    ASSERT_EQ(m_skin.GetFileCount(), 1u);
    EXPECT_EQ(m_skin.GetFileName(0), p);
    ASSERT_EQ(std::remove(p.c_str()), 0);
    EXPECT_EQ(PixelOf(m_skin.GetElementPicture(kMain), 1, 1), QColor(Qt::green));
}

TEST_F(SkinTest, EmptyOrUndecodableFilesAreNeverEmbedded)
{
    const std::string empty = m_dir.path() + "empty.bmp";
    const std::string text = m_dir.path() + "text.bmp";
    WriteFileBytes(empty, "");
    WriteFileBytes(text, "this is not a picture");

    // Four kinds of failure: an empty file, a text that is no picture, a missing file and an empty
    // path. The empty path comes last, which is why the path read after the loop is empty.
    for (const std::string& path : {empty, text, m_dir.path() + "missing.bmp", std::string()})
    {
        EXPECT_FALSE(m_skin.ImportFile(path)) << path;
        m_skin.SetElementPicture(path, kMain);
        EXPECT_EQ(m_skin.GetFileCount(), 0u) << path;
        // The blank main window picture stands in for a path that gives nothing usable.
        EXPECT_EQ(m_skin.GetElementPicture(kMain).GetWidth(), 300) << path;
        EXPECT_EQ(m_skin.GetImportTime(path), CSkin::NeverImported());
    }
    // The path is kept, so that the picture is taken in once the file can be read.
    EXPECT_EQ(m_skin.GetElementPicturePath(kMain), "");
    // Setting a picture, even an unusable one, works out the outline from the blank 300 x 200
    // picture, unlike the 50 x 50 of a fresh skin.
    EXPECT_EQ(m_skin.GetElementRegion(kMain).GetRgnBox(), (RgnRect{0, 0, 300, 200}));
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(SkinTest, PictureFromTheFileIsEmbeddedOnLookup)
{
    // A picture that could not be read when it was set is taken in once it is there.
    const std::string path = m_dir.path() + "later.bmp";
    m_skin.SetElementPicture(path, kSkinUp);
    EXPECT_EQ(m_skin.GetFileCount(), 0u);
    ASSERT_TRUE(WriteTestPicture(path, 3, 3, Qt::white, Qt::red));
    // Asking for the picture is what embeds it, so this getter can change the stored files, as the
    // count below shows.
    EXPECT_EQ(m_skin.GetElementPicture(kSkinUp).GetWidth(), 3);
    EXPECT_EQ(m_skin.GetFileCount(), 1u);
}

TEST_F(SkinTest, FramesAppendReplaceAndRemove)
{
    const std::string a = Picture("a.bmp", 8, 8);
    const std::string b = Picture("b.bmp", 6, 6);
    CSkin skin(nullptr);

    // Index -1 appends, and the return value is the index the frame ended up at.
    EXPECT_EQ(skin.SetFrame(a, -1, kWhite), 0);
    EXPECT_EQ(skin.SetFrame(b, 7, kNoColor), 1); // past the end appends
    EXPECT_TRUE(skin.IsModified());
    ASSERT_EQ(skin.GetFrameCount(), 2);
    EXPECT_EQ(skin.GetFramePictures()[1], b);
    // The 8 x 8 picture loses its one pixel white border, so the outline runs from 1 to 7, with
    // the right and bottom edges exclusive. The other frame has no transparent colour and keeps
    // its full size.
    EXPECT_EQ(skin.GetFrameRegion(0).GetRgnBox(), (RgnRect{1, 1, 7, 7}));
    EXPECT_EQ(skin.GetFrameRegion(1).GetRgnBox(), (RgnRect{0, 0, 6, 6}));
    EXPECT_EQ(skin.GetFramePicture(1).GetWidth(), 6);

    // Returns the former colour and works out the outline of this one frame again.
    EXPECT_EQ(skin.SetFrameColor(1, kWhite), kNoColor);
    EXPECT_EQ(skin.GetFrameRegion(1).GetRgnBox(), (RgnRect{1, 1, 5, 5}));
    EXPECT_EQ(skin.GetFrameColor(1), kWhite);

    // An index below the count replaces that frame. Afterwards both frames show a, which matters
    // for the removals below.
    EXPECT_EQ(skin.SetFrame(a, 1, kNoColor), 1);
    EXPECT_EQ(skin.GetFrameName(1), a);
    EXPECT_EQ(skin.GetFrameRegion(1).GetRgnBox(), (RgnRect{0, 0, 8, 8}));
    // b is not used any more once written; a frame removal purges too.
    skin.PurgeUnusedFiles();
    EXPECT_EQ(skin.GetFileCount(), 1u);

    EXPECT_TRUE(skin.RemoveFrame(0));
    EXPECT_EQ(skin.GetFrameCount(), 1);
    // The frame that remains still uses a, so its bytes are kept; they go with the second removal.
    EXPECT_EQ(skin.GetFileCount(), 1u);
    EXPECT_TRUE(skin.RemoveFrame(0));
    EXPECT_EQ(skin.GetFileCount(), 0u);
    // No frames are left, so there is nothing to remove and the answer is false.
    EXPECT_FALSE(skin.RemoveFrame(0));
}
