/*
 * Writes the shipped skins into a fresh program folder, reads them back through a skin manager and
 * checks that their pictures, outlines, layout and movement are complete. Further tests check that
 * a folder which already holds a skin stays as it is, and that the list of default skins names
 * exactly the files in the build's export folder. The skins are written before the manager is
 * made, so that it finds them in the folder.
 */
#include "skins/skin_manager.h"
#include "skins/tools/default_skins.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace
{

// Each test gets a fixture of its own, so skins written by one test are not there for the next.
class DefaultSkinsTest : public ::testing::Test
{
protected:
    ScopedProgramFolder m_folder;
    MessageRecorder m_messages;
};

// Touching edges count as inside, since QRect::contains is not strict by default.
bool Inside(const QRect& outer, const QRect& inner)
{
    return outer.contains(inner);
}

} // namespace

TEST_F(DefaultSkinsTest, ShipsCompleteMainAndRemindWindowSkins)
{
    std::string report;
    ASSERT_TRUE(WriteDefaultSkins(m_folder.path(), report)) << report;

    CSkinManager manager;
    std::vector<int> mains;
    std::vector<int> reminds;
    manager.GetSkinIDs(mains, kSkinKindMain);
    manager.GetSkinIDs(reminds, kSkinKindRemind);
    ASSERT_EQ(mains.size(), 2u);
    ASSERT_EQ(reminds.size(), 3u);
    // Nothing has been chosen in this fresh folder, so the choice must fall on the first main
    // window skin.
    EXPECT_EQ(manager.ChooseSkin(kSkinKindMain), mains.front());

    for (int nID : mains)
    {
        CSkin* pSkin = manager.GetSkin(nID);
        ASSERT_NE(pSkin, nullptr);
        // One background, five buttons of three elements each and eleven time symbols: 1 + 15 + 11
        // = 27.
        EXPECT_EQ(pSkin->GetFileCount(), 27u) << pSkin->GetName();
        CSharedBitmap background = pSkin->GetElementPicture(SkinElementName(kElementMainWindow));
        const QRect window(0, 0, background.GetWidth(), background.GetHeight());
        EXPECT_NE(window.size(), QSize(300, 200)); // not the blank stand-in
        for (int i = 0; i < kSkinElementCount; ++i)
        {
            const std::string name = SkinElementName(i);
            // A search with rfind from position 0 can match only at the start, so this asks
            // whether the path begins with the folder name.
            EXPECT_NE(pSkin->GetElementPicturePath(name).rfind("default-skins/", 0),
                      std::string::npos)
                << name;
            EXPECT_FALSE(pSkin->GetElementRegion(name).IsEmpty()) << name;
            EXPECT_EQ(pSkin->GetElementColor(name), MakeColorRef(255, 0, 255)) << name;
        }
        // Every button inside the background, the five apart from each other.
        std::set<std::pair<int, int>> places;
        // A button takes three elements in a row, so the up picture of button 2 is
        // kElementSkinButton + 6.
        for (int b = 0; b < 5; ++b)
        {
            const std::string up = SkinElementName(kElementSkinButton + 3 * b);
            const QPoint pos = pSkin->GetElementPos(up);
            const CSharedBitmap picture = pSkin->GetElementPicture(up);
            EXPECT_TRUE(Inside(window, QRect(pos, QSize(picture.GetWidth(), picture.GetHeight()))))
                << up;
            places.insert({pos.x(), pos.y()});
        }
        // Equal corners would fall together in the set, so five entries mean five different
        // places.
        EXPECT_EQ(places.size(), 5u);
        // HH:MM:SS inside the background.
        int nTime = 0;
        // Positions 2 and 5 are the colons (i % 3 == 2), the other six are measured with digit 0.
        // Digits 8 wide and a colon 4 wide would give 6 * 8 + 2 * 4 = 56.
        for (int i = 0; i < 8; ++i)
        {
            nTime += pSkin
                         ->GetElementPicture(
                             SkinElementName(kElementTimeSymbol0 + (i % 3 == 2 ? 10 : 0)))
                         .GetWidth();
        }
        const QPoint time = pSkin->GetElementPos("Time symbol");
        const int nDigitHeight =
            pSkin->GetElementPicture(SkinElementName(kElementTimeSymbol0)).GetHeight();
        EXPECT_TRUE(Inside(window, QRect(time, QSize(nTime, nDigitHeight))));
    }

    // Pairs of direction and reciprocate: three entries at the end mean that each of the three
    // skins moves in its own way.
    std::set<std::pair<int, bool>> movements;
    for (int nID : reminds)
    {
        CSkin* pSkin = manager.GetSkin(nID);
        ASSERT_NE(pSkin, nullptr);
        EXPECT_GE(pSkin->GetFrameCount(), 6);
        EXPECT_GT(pSkin->GetElapse(), 0);
        EXPECT_GT(pSkin->GetSpeed(), 0);
        movements.insert({pSkin->GetDirection(), pSkin->GetReciprocate()});
        std::set<std::vector<std::uint8_t>> frames;
        for (int i = 0; i < pSkin->GetFrameCount(); ++i)
        {
            EXPECT_FALSE(pSkin->GetFrameRegion(i).IsEmpty());
            const CSharedBitmap picture = pSkin->GetFramePicture(i);
            const QImage* pImage = picture.GetImage();
            ASSERT_NE(pImage, nullptr);
            // The pixels are copied, since the picture is gone at the end of each round. Frames
            // with the same pixels would share one entry and make the set smaller than the frame
            // count.
            frames.insert(std::vector<std::uint8_t>(pImage->constBits(),
                                                    pImage->constBits() + pImage->sizeInBytes()));
        }
        EXPECT_EQ(frames.size(), static_cast<std::size_t>(pSkin->GetFrameCount()))
            << "frames differ";
        // One file per frame plus the ten digits and the colon: a skin of 6 frames has 17 files.
        EXPECT_EQ(pSkin->GetFileCount(), static_cast<std::size_t>(pSkin->GetFrameCount()) + 11u);
    }
    EXPECT_EQ(movements.size(), 3u);
    EXPECT_TRUE(m_messages.texts().size() <= 1u); // the missing list of a fresh folder
}

TEST_F(DefaultSkinsTest, SkinsFolderWithSkinsIsLeftAlone)
{
    {
        // The manager ends with this block, before the list is read, so it can no longer change
        // the file.
        CSkinManager manager;
        ASSERT_NE(manager.CreateSkin("Mine", kSkinKindMain, 0), nullptr);
    }
    const std::string list = ReadFileBytes(m_folder.path() + "skins/skinlist.cfg");
    std::string report;
    // Leaving the folder alone counts as success; the report is what tells that nothing was
    // written.
    EXPECT_TRUE(WriteDefaultSkins(m_folder.path(), report));
    EXPECT_EQ(ReadFileBytes(m_folder.path() + "skins/skinlist.cfg"), list);
    EXPECT_NE(report.find("nothing was written"), std::string::npos);
}

TEST(DefaultSkinList, IsTheSetTheBuildPacks)
{
    std::set<std::string> listed;
    for (const DefaultSkin& skin : GetDefaultSkins())
    {
        listed.insert(skin.strFile);
        EXPECT_EQ(std::filesystem::path(skin.strFile).extension(),
                  skin.nKind == kSkinKindMain ? ".skm" : ".skr");
    }
    std::set<std::string> built;
    // Each entry of the folder counts, so a stray file there fails the comparison just as a
    // missing export does.
    for (const auto& entry : std::filesystem::directory_iterator(BREVIO_DEFAULT_SKIN_EXPORTS))
    {
        built.insert(entry.path().filename().string());
    }
    EXPECT_EQ(listed, built);
    EXPECT_EQ(GetDefaultSkins().front().nKind, kSkinKindMain); // the current one after import
}
