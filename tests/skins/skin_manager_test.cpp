/*
 * Exercises the skin library against real files in a temporary program folder: set-up, creating,
 * copying, deleting, choosing, importing, exporting, saving and damaged data. Cases act on a
 * manager, then compare returned values, raw bytes under the skins folder and recorded messages.
 * To prove that something reached the disk, many cases construct a second manager, which starts
 * from the files alone. The fixture must put the folder and an empty list in place before a
 * manager is constructed, because the manager reads them while it is being set up.
 */
#include "core/program_folder.h"
#include "core/safe_file.h"
#include "core/utilities.h"
#include "skin_test_util.h"
#include "skins/skin_manager.h"
#include "support/hostile_skins.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace
{

const std::string kMain(g_szSkinElementNames[kElementMainWindow]);

// Packs a number as four bytes, lowest first, the way the list and record files hold it: LE32(5)
// gives 05 00 00 00. The cast to unsigned comes first so that the shifts are well defined for
// negative input too; -1 becomes four FF bytes.
std::string LE32(std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    std::string s;
    for (int i = 0; i < 4; ++i)
    {
        s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    }
    return s;
}

// Gives each test its own program folder and message recorder. No manager is held here, so a test
// can change the files first and construct its manager afterwards. Managers local to a test body
// are gone before the folder member is destroyed.
class SkinManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder has to exist before the list can be written into it. The 13 bytes that follow
        // are two 4-byte ids, a 1-byte flag and two 2-byte counts, all zero, which is the shortest
        // complete list.
        ASSERT_TRUE(CreateFolderTree(m_folder.path() + "skins"));
        // An empty list, so that the library starts without the missing-file message.
        WriteFileBytes(ListFile(), std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0", 13));
    }
    // The seed time is set outside the fixture and would outlast the test, so it is cleared here
    // even for tests that never set it.
    void TearDown() override { SetRandomSeedTimeOverride(std::nullopt); }

    // Ends in a slash, unlike the folder name passed to CreateFolderTree above, so file names and
    // ids can be appended directly.
    std::string SkinsDir() const { return m_folder.path() + "skins/"; }
    std::string ListFile() const { return SkinsDir() + "skinlist.cfg"; }
    std::string RecordOf(int nID) const { return SkinsDir() + std::to_string(nID) + "/.skin"; }

    // Writes a 6 x 6 picture and returns its full path, the form in which skins store it. EXPECT
    // is used because the fatal ASSERT macros can only stand in functions that return void.
    std::string Picture(const std::string& name, QColor mark = Qt::red)
    {
        const std::string path = m_folder.path() + name;
        EXPECT_TRUE(WriteTestPicture(path, 6, 6, Qt::white, mark));
        return path;
    }

    // Turns the out-parameter of GetSkinIDs into a return value, so that a whole id list, order
    // included, can be compared in one expression.
    std::vector<int> IDs(const CSkinManager& manager, int nKind)
    {
        std::vector<int> ids;
        manager.GetSkinIDs(ids, nKind);
        return ids;
    }

    // Members are destroyed in reverse order, so the recorder goes first and the folder last.
    ScopedProgramFolder m_folder;
    MessageRecorder m_messages;
};

} // namespace

TEST_F(SkinManagerTest, SkinsPathThatIsAFileFailsTheSetUp)
{
    // The folder made by SetUp must go first, because a file cannot be written under the name of
    // an existing folder.
    DeleteFolderTree(SkinsDir());
    WriteFileBytes(m_folder.path() + "skins", "x");
    CSkinManager manager;
    EXPECT_FALSE(manager.IsReady());
    EXPECT_EQ(manager.GetInitError(), "Skin diretory is not a directory!");
    // A manager whose set-up failed stays usable as an object but refuses to create. The file
    // standing in the way must come through unchanged, which the next check proves.
    EXPECT_EQ(manager.CreateSkin("New skin", kSkinKindMain, 0), nullptr);
    EXPECT_EQ(ReadFileBytes(m_folder.path() + "skins"), "x");
}

TEST_F(SkinManagerTest, SkinsFolderThatCannotBeMadeFailsTheSetUp)
{
    // A plain file cannot contain entries, so no folder can be made at any path below it. This
    // forces the creation to fail without depending on access rights.
    const std::string file = m_folder.path() + "plain";
    WriteFileBytes(file, "x");
    SetProgramFolderOverride(file + "/inside");
    CSkinManager manager;
    EXPECT_FALSE(manager.IsReady());
    EXPECT_EQ(manager.GetInitError(), "Create skin directory failed!");
}

TEST_F(SkinManagerTest, MissingListIsShownAndTheLibraryStartsEmpty)
{
    // Undoes the empty list from SetUp; this case wants the file to be absent, not empty.
    std::remove(ListFile().c_str());
    CSkinManager manager;
    EXPECT_TRUE(manager.IsReady());
    ASSERT_EQ(m_messages.texts().size(), 1u);
    EXPECT_EQ(m_messages.texts()[0], GetSystemErrorText(ENOENT));
    EXPECT_TRUE(IDs(manager, kSkinKindMain).empty());
    // 0 is the answer for "no skin", which works because the ids handed out start at 1. The
    // matching skin pointer is null.
    EXPECT_EQ(manager.ChooseSkin(kSkinKindMain), 0);
    EXPECT_EQ(manager.ChooseSkin(kSkinKindRemind), 0);
    EXPECT_EQ(manager.GetCurrentSkin(kSkinKindRemind), nullptr);
    EXPECT_EQ(manager.NextFreeID(), 1);
}

TEST_F(SkinManagerTest, FirstSkinStartsEmptyAndTheListIsWrittenByteForByte)
{
    CSkinManager manager;
    CSkin* pSkin = manager.CreateSkin("Main", kSkinKindMain, 0);
    ASSERT_NE(pSkin, nullptr);
    EXPECT_EQ(pSkin->GetID(), 1);
    EXPECT_EQ(pSkin->GetKind(), kSkinKindMain);
    // Creating a skin writes its record and the list at once, so the new skin has nothing left to
    // save.
    EXPECT_FALSE(pSkin->IsModified());
    EXPECT_EQ(pSkin->GetFileCount(), 0u);
    EXPECT_EQ(manager.GetMainSkinID(), 1);

    // Expected layout: the current main skin's id, a second id, a 1-byte flag, then a 2-byte count
    // of names with id, length byte and text each, then a 2-byte count of kinds with id and kind
    // each. For this one skin that is 4 + 4 + 1 + 2 + 9 + 2 + 8 = 30 bytes. The explicit string
    // lengths are needed because a zero byte would otherwise end the literal.
    const std::string expected = LE32(1) + LE32(0) + std::string("\0", 1) +
                                 std::string("\x01\0", 2) + LE32(1) + "\x04Main" +
                                 std::string("\x01\0", 2) + LE32(1) + LE32(1);
    EXPECT_EQ(ReadFileBytes(ListFile()), expected);
    EXPECT_FALSE(ReadFileBytes(RecordOf(1)).empty());

    // Starts from the files just written, so these answers cannot come from the first manager's
    // memory.
    CSkinManager again;
    EXPECT_EQ(again.GetSkinName(1), "Main");
    EXPECT_EQ(again.GetSkinKind(1), kSkinKindMain);
    ASSERT_NE(again.GetSkin(1), nullptr);
    EXPECT_EQ(again.GetSkin(1)->GetName(), "Main");
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(SkinManagerTest, SkinsAreListedInAscendingIdOrderAndLaterRecordsWin)
{
    // ids 3, 1, 2 with a second name for 1.
    std::string list = LE32(0) + LE32(0) + std::string("\0", 1) + std::string("\x04\0", 2);
    // The length byte and the name are separate literals on purpose. Names such as "c" and "a" are
    // hex digits, so "\x01c" would be read as the single character 0x1C instead of a length of 1
    // and a letter.
    list += LE32(3) +
            "\x01"
            "c" +
            LE32(1) +
            "\x01"
            "a" +
            LE32(2) +
            "\x01"
            "b" +
            LE32(1) +
            "\x01"
            "A";
    // Three kind records against four names: ids 3 and 1 are kind 1 (main window), id 2 is kind 2
    // (remind window). The kind table has its own count, so the two tables need not be equally
    // long.
    list += std::string("\x03\0", 2) + LE32(3) + LE32(1) + LE32(1) + LE32(1) + LE32(2) + LE32(2);
    WriteFileBytes(ListFile(), list);

    CSkinManager manager;
    EXPECT_EQ(IDs(manager, kSkinKindMain), (std::vector<int>{1, 3}));
    EXPECT_EQ(IDs(manager, kSkinKindRemind), (std::vector<int>{2}));
    // The vector starts with an entry to show that GetSkinNames appends. It returns the number of
    // skins, 3, and not the new length of 4; the names follow the order of the ids, not that of
    // the file.
    std::vector<std::string> names{"before"};
    EXPECT_EQ(manager.GetSkinNames(names), 3);
    EXPECT_EQ(names, (std::vector<std::string>{"before", "A", "b", "c"}));
    EXPECT_EQ(manager.GetSkinName(4), "");
    EXPECT_EQ(manager.NextFreeID(), 4);
    // No main skin chosen yet: the first in order becomes it.
    EXPECT_EQ(manager.ChooseSkin(kSkinKindMain), 1);
    EXPECT_EQ(manager.GetMainSkinID(), 1);
    // The first four bytes were zero when the list was written above. Finding 1 there shows that a
    // choice made by the library is written to the list at once.
    EXPECT_EQ(ReadFileBytes(ListFile()).substr(0, 4), LE32(1));
}

TEST_F(SkinManagerTest, NewSkinWithATemplateCopiesItUnderTheNewName)
{
    CSkinManager manager;
    const std::string path = Picture("bg.bmp");
    CSkin* pFirst = manager.CreateSkin("First", kSkinKindMain, 0);
    ASSERT_NE(pFirst, nullptr);
    pFirst->SetElementPicture(path, kMain);
    pFirst->SetElementPos("Help button(up)", 7, 8);
    ASSERT_TRUE(manager.SaveSkin(pFirst));

    // The last argument is the id of the template; 0 stands for none. The copy takes pictures and
    // positions from skin 1 but gets its own id and the given name.
    CSkin* pCopy = manager.CreateSkin("Copy", kSkinKindMain, 1);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(pCopy->GetID(), 2);
    EXPECT_EQ(pCopy->GetName(), "Copy");
    EXPECT_EQ(pCopy->GetElementPicturePath(kMain), path);
    EXPECT_EQ(pCopy->GetFileCount(), 1u);
    // The position was set for the "(up)" state and is read back for "(over)", because the states
    // of a button share one position.
    EXPECT_EQ(pCopy->GetElementPos("Help button(over)"), QPoint(7, 8));
    EXPECT_EQ(manager.GetSkinName(2), "Copy");
    // A newly created main window skin becomes the current one, so the id moves from 1 to 2.
    EXPECT_EQ(manager.GetMainSkinID(), 2);

    // A template of the other kind: the current skin of the asked kind is copied (none here).
    CSkin* pRemind = manager.CreateSkin("Remind", kSkinKindRemind, 1);
    ASSERT_NE(pRemind, nullptr);
    EXPECT_EQ(pRemind->GetKind(), kSkinKindRemind);
    // Nothing of main window skin 1 may be carried over, although its id was passed as the
    // template. With no remind window skin chosen yet, the new one starts empty.
    EXPECT_EQ(pRemind->GetElementPicturePath(kMain), "");
    EXPECT_EQ(pRemind->GetFileCount(), 0u);

    // Without a template a remind window skin copies the chosen remind window skin.
    pRemind->SetFrame(path, -1, kNoColor);
    ASSERT_TRUE(manager.SaveSkin(pRemind));
    CSkin* pSecond = manager.CreateSkin("Remind 2", kSkinKindRemind, 0);
    ASSERT_NE(pSecond, nullptr);
    // The single frame can only come from "Remind", the remind window skin chosen at this point,
    // because this call was given no template.
    EXPECT_EQ(pSecond->GetFrameCount(), 1);
    // Creating remind window skins leaves the current main window skin alone; the two kinds are
    // tracked separately.
    EXPECT_EQ(manager.GetMainSkinID(), 2);
}

TEST_F(SkinManagerTest, DeletedIdIsReusedAndTheFirstRemainingMainSkinBecomesCurrent)
{
    CSkinManager manager;
    for (const char* name : {"one", "two", "three"})
    {
        ASSERT_NE(manager.CreateSkin(name, kSkinKindMain, 0), nullptr);
    }
    EXPECT_EQ(manager.GetMainSkinID(), 3);
    // Skin 3 is current after the three creations. Skin 2 is made current so that the deletion
    // below removes the current skin and a successor has to be found.
    manager.SetCurrentMainSkin(manager.GetSkin(2));
    EXPECT_TRUE(manager.DeleteSkin(2));
    // GetPathKind gives -1 when nothing exists at the path, so this checks that the skin's whole
    // folder is gone.
    EXPECT_EQ(GetPathKind(SkinsDir() + "2"), -1);
    EXPECT_EQ(manager.GetSkin(2), nullptr);
    EXPECT_EQ(manager.GetMainSkinID(), 1);
    EXPECT_EQ(IDs(manager, kSkinKindMain), (std::vector<int>{1, 3}));
    // An id that is gone (or never was) deletes nothing more and still succeeds.
    EXPECT_TRUE(manager.DeleteSkin(2));
    EXPECT_TRUE(manager.DeleteSkin(42));
    EXPECT_EQ(IDs(manager, kSkinKindMain), (std::vector<int>{1, 3}));
    EXPECT_EQ(manager.GetMainSkinID(), 1);
    EXPECT_NE(manager.GetSkin(3), nullptr);

    // The lowest gap is filled: with ids 1 and 3 in use the new skin gets 2, not 4. That only
    // works if the deletion left no trace of the old skin 2.
    CSkin* pNew = manager.CreateSkin("four", kSkinKindMain, 0);
    ASSERT_NE(pNew, nullptr);
    EXPECT_EQ(pNew->GetID(), 2);

    CSkinManager again;
    EXPECT_EQ(again.GetSkinName(2), "four");
    EXPECT_EQ(again.GetMainSkinID(), 2);
}

TEST_F(SkinManagerTest, RandomChoiceNeverRepeatsAndASingleSkinIsAlwaysTaken)
{
    CSkinManager manager;
    // One main window skin against three remind window skins: the rule against repeats can hold
    // only where there is an alternative.
    ASSERT_NE(manager.CreateSkin("main", kSkinKindMain, 0), nullptr);
    for (const char* name : {"r1", "r2", "r3"})
    {
        ASSERT_NE(manager.CreateSkin(name, kSkinKindRemind, 0), nullptr);
    }
    manager.SetRandomSkin(true);
    // The temporary manager reads the list from disk, so the random setting must have been written
    // when it was set, without a separate save.
    EXPECT_TRUE(CSkinManager().GetRandomSkin());

    std::set<int> seen;
    int nPrevious = manager.ChooseSkin(kSkinKindRemind);
    for (int i = 0; i < 30; ++i)
    {
        // A new fixed seed time in each round, from 1700000000 to 1700000029, makes the choices
        // independent of the clock, so a failure can be repeated.
        SetRandomSeedTimeOverride(1700000000 + i);
        EXPECT_EQ(manager.ChooseSkin(kSkinKindMain), 1);
        const int nID = manager.ChooseSkin(kSkinKindRemind);
        // Each choice excludes the skin that was current before it, so two rounds in a row never
        // give the same id.
        EXPECT_NE(nID, nPrevious);
        EXPECT_EQ(manager.GetSkinKind(nID), kSkinKindRemind);
        EXPECT_EQ(manager.GetRemindSkinID(), nID);
        seen.insert(nID);
        nPrevious = nID;
    }
    // Thirty rounds must reach all three skins; a choice that merely swapped between two of them
    // would pass the check on repeats and fail here.
    EXPECT_EQ(seen.size(), 3u);
    ASSERT_NE(manager.GetCurrentSkin(kSkinKindRemind), nullptr);
    // 3 is neither the main (1) nor the remind window kind (2), so there is nothing to choose
    // from.
    EXPECT_EQ(manager.ChooseSkin(3), 0);
}

TEST_F(SkinManagerTest, ImportingAnExportTwiceGivesTwoSkins)
{
    CSkinManager manager;
    CSkin* pSkin = manager.CreateSkin("Shared", kSkinKindRemind, 0);
    ASSERT_NE(pSkin, nullptr);
    const std::string path = Picture("frame.bmp");
    pSkin->SetFrame(path, -1, kNoColor);
    // The frame is deliberately left unsaved, so the export has to take the skin as it is in
    // memory and not its record on disk.
    ASSERT_TRUE(pSkin->IsModified());

    // The extension picks nothing: a remind window skin in a ".skm" stays one.
    const std::string exported = m_folder.path() + "out.skm";
    ASSERT_TRUE(manager.ExportSkin(1, exported));
    // An export is a copy and not a save, so the flag stays set and the frame still waits to be
    // written to the skin's own record.
    EXPECT_TRUE(pSkin->IsModified());
    // With the picture file gone, the imported skins can show the frame only from the bytes inside
    // the export.
    std::remove(path.c_str());

    // An import is not matched against existing skins by name or content. Each call takes the next
    // free id, here 2 and then 3, beside the original 1.
    CSkin* pA = manager.ImportSkin(exported);
    CSkin* pB = manager.ImportSkin(exported);
    ASSERT_NE(pA, nullptr);
    ASSERT_NE(pB, nullptr);
    EXPECT_EQ(pA->GetID(), 2);
    EXPECT_EQ(pB->GetID(), 3);
    EXPECT_EQ(pB->GetName(), "Shared");
    EXPECT_EQ(pB->GetKind(), kSkinKindRemind);
    EXPECT_FALSE(pB->IsModified());
    EXPECT_EQ(IDs(manager, kSkinKindRemind), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pB->GetFramePicture(0).GetWidth(), 6);
    // Only remind window skins were added, so there is still no current main window skin.
    EXPECT_EQ(manager.GetMainSkinID(), 0);
    EXPECT_FALSE(manager.ExportSkin(9, exported));
}

TEST_F(SkinManagerTest, RenamedSkinRewritesTheListWhenSaved)
{
    {
        // The inner block ends this manager before the next one reads the files.
        CSkinManager manager;
        ASSERT_NE(manager.CreateSkin("Old", kSkinKindMain, 0), nullptr);
        CSkin* pSkin = manager.GetSkin(1);
        pSkin->SetName("New");
        // The name is changed on the skin, yet the manager reports the change and already answers
        // with the new name before anything is saved.
        EXPECT_TRUE(manager.IsModified());
        EXPECT_EQ(manager.GetSkinName(1), "New");
        EXPECT_TRUE(manager.SaveAll());
        EXPECT_FALSE(manager.IsModified());
    }
    CSkinManager again;
    EXPECT_EQ(again.GetSkinName(1), "New");
}

TEST_F(SkinManagerTest, UnloadAllDropsUnsavedChangesAndSaveAllSavesThem)
{
    CSkinManager manager;
    ASSERT_NE(manager.CreateSkin("A", kSkinKindRemind, 0), nullptr);
    manager.GetSkin(1)->SetSpeed(9);
    manager.UnloadAll();
    // UnloadAll drops the loaded skin and GetSkin reads its record again, where the speed is still
    // 0. The skin is fetched anew after each unload; pointers obtained earlier must not be used
    // any more.
    EXPECT_EQ(manager.GetSkin(1)->GetSpeed(), 0);

    manager.GetSkin(1)->SetSpeed(9);
    EXPECT_TRUE(manager.SaveAll());
    manager.UnloadAll();
    EXPECT_EQ(manager.GetSkin(1)->GetSpeed(), 9);
}

// The editor's "Add a frame" appends at the frame count; that frame must survive a save.
TEST_F(SkinManagerTest, FrameAddedAtTheEndIsSaved)
{
    CSkinManager manager;
    CSkin* pSkin = manager.CreateSkin("A", kSkinKindRemind, 0);
    ASSERT_NE(pSkin, nullptr);
    const std::string path = Picture("f.bmp");
    pSkin->SetFrame(path, -1, kNoColor);
    ASSERT_TRUE(manager.SaveAll());
    // The flag has to be clear here, so that the check after the append shows the effect of the
    // append alone.
    ASSERT_FALSE(pSkin->IsModified());

    // Index 1 equals the frame count, one past the last frame, so this appends and returns the new
    // index.
    EXPECT_EQ(pSkin->SetFrame(path, 1, kNoColor), 1);
    EXPECT_TRUE(pSkin->IsModified());
    ASSERT_TRUE(manager.SaveAll());
    manager.UnloadAll();
    EXPECT_EQ(manager.GetSkin(1)->GetFrameCount(), 2);
}

TEST_F(SkinManagerTest, DamagedRecordLosesNeitherTheListNorOtherSkins)
{
    {
        CSkinManager manager;
        ASSERT_NE(manager.CreateSkin("good", kSkinKindMain, 0), nullptr);
        ASSERT_NE(manager.CreateSkin("bad", kSkinKindMain, 0), nullptr);
    }
    // The first 10 bytes are kept: the file can still be opened, but reading it fails. This
    // differs from a missing record, which gives no message.
    const std::string record = ReadFileBytes(RecordOf(2));
    WriteFileBytes(RecordOf(2), record.substr(0, 10));
    const std::string list = ReadFileBytes(ListFile());
    const std::string good = ReadFileBytes(RecordOf(1));

    CSkinManager manager;
    EXPECT_EQ(manager.GetSkin(2), nullptr);
    ASSERT_EQ(m_messages.texts().size(), 1u);
    EXPECT_NE(m_messages.texts()[0].find(".skin"), std::string::npos);
    EXPECT_EQ(manager.GetCurrentSkin(kSkinKindMain), nullptr); // skin 2 was current
    // The name comes from the list and not from the record, so it survives the damage.
    EXPECT_EQ(manager.GetSkinName(2), "bad");
    ASSERT_NE(manager.GetSkin(1), nullptr);
    // Saving while skin 2 could not be loaded must neither drop it from the list nor alter the
    // healthy record. Both files are compared with the bytes taken before.
    EXPECT_TRUE(manager.SaveAll());
    EXPECT_EQ(ReadFileBytes(ListFile()), list);
    EXPECT_EQ(ReadFileBytes(RecordOf(1)), good);
}

// A record that cannot be opened shows nothing: the skin is just not there, the tables keep it.
TEST_F(SkinManagerTest, MissingRecordIsSilentAndTheTablesKeepTheId)
{
    {
        CSkinManager manager;
        ASSERT_NE(manager.CreateSkin("one", kSkinKindMain, 0), nullptr);
        ASSERT_NE(manager.CreateSkin("r", kSkinKindRemind, 0), nullptr);
    }
    // Two ways to lose a record: skin 1 keeps its folder without the file, skin 2 loses the whole
    // folder.
    ASSERT_EQ(std::remove(RecordOf(1).c_str()), 0);
    DeleteFolderTree(SkinsDir() + "2");

    CSkinManager manager;
    EXPECT_EQ(manager.GetSkin(1), nullptr);
    EXPECT_EQ(manager.GetCurrentSkin(kSkinKindRemind), nullptr);
    EXPECT_EQ(manager.GetSkinName(1), "one");
    EXPECT_EQ(IDs(manager, kSkinKindMain), (std::vector<int>{1}));
    EXPECT_EQ(IDs(manager, kSkinKindRemind), (std::vector<int>{2}));

    // A template whose record is missing, given or chosen: the new skin starts empty.
    CSkin* pCopy = manager.CreateSkin("copy", kSkinKindMain, 1);
    ASSERT_NE(pCopy, nullptr);
    // Ids 1 and 2 remain taken although their records are gone, so the copy gets 3 and cannot
    // overwrite an entry the list still names.
    EXPECT_EQ(pCopy->GetID(), 3);
    EXPECT_EQ(pCopy->GetFileCount(), 0u);
    // No template is given, so the chosen remind window skin 2 would be copied. Its record is
    // missing, so the new skin has no frames.
    CSkin* pRemind = manager.CreateSkin("r2", kSkinKindRemind, 0);
    ASSERT_NE(pRemind, nullptr);
    EXPECT_EQ(pRemind->GetFrameCount(), 0);
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(SkinManagerTest, FailedWritesKeepThePreviousFiles)
{
    CSkinManager manager;
    CSkin* pSkin = manager.CreateSkin("A", kSkinKindMain, 0);
    ASSERT_NE(pSkin, nullptr);
    const std::string record = ReadFileBytes(RecordOf(1));
    const std::string list = ReadFileBytes(ListFile());
    pSkin->SetElementPicture(Picture("bg.bmp"), kMain);
    {
        // Writes fail only while this object lives; the block ends before the files are checked.
        ScopedWriteFault fault(30);
        EXPECT_FALSE(manager.SaveSkin(pSkin));
        // A failed save leaves the skin marked as changed, so that a later save tries again.
        EXPECT_TRUE(pSkin->IsModified());
        EXPECT_EQ(manager.CreateSkin("B", kSkinKindMain, 0), nullptr);
    }
    EXPECT_EQ(ReadFileBytes(RecordOf(1)), record);
    EXPECT_EQ(GetPathKind(RecordOf(1) + ".tmp"), -1);
    EXPECT_EQ(ReadFileBytes(ListFile()), list);
    // The failed creation of "B" must be undone completely: no name in the tables, and id 2 free
    // for the next attempt.
    EXPECT_EQ(manager.GetSkinName(2), "");
    EXPECT_EQ(manager.NextFreeID(), 2);
    EXPECT_FALSE(m_messages.texts().empty());
}

TEST_F(SkinManagerTest, ImportOfABadFileAddsNothing)
{
    CSkinManager manager;
    CSkin* pSkin = manager.CreateSkin("A", kSkinKindMain, 0);
    ASSERT_NE(pSkin, nullptr);
    pSkin->SetElementPicture(Picture("bg.bmp"), kMain);
    const std::string exported = m_folder.path() + "a.skm";
    ASSERT_TRUE(manager.ExportSkin(1, exported));
    const std::string bytes = ReadFileBytes(exported);

    // Cut off inside the embedded picture; then a kind that is neither 1 nor 2.
    WriteFileBytes(exported, bytes.substr(0, 60));
    EXPECT_EQ(manager.ImportSkin(exported), nullptr);
    // A failed import leaves the source file as it was.
    EXPECT_EQ(ReadFileBytes(exported), bytes.substr(0, 60));
    // The first four bytes of an exported skin hold its kind. Replacing just these with 5 keeps
    // the rest intact, so the kind is the only reason for the refusal.
    WriteFileBytes(exported, LE32(5) + bytes.substr(4));
    EXPECT_EQ(manager.ImportSkin(exported), nullptr);
    EXPECT_EQ(manager.ImportSkin(m_folder.path() + "none.skm"), nullptr);

    // The two read errors are shown; a file that cannot be opened is left to the caller.
    ASSERT_EQ(m_messages.texts().size(), 2u);
    EXPECT_NE(m_messages.texts()[1].find("kind 5"), std::string::npos);
    // Neither a table entry nor a folder may remain from the three failed imports, so 2 is still
    // the next free id.
    EXPECT_EQ(manager.NextFreeID(), 2);
    EXPECT_EQ(GetPathKind(SkinsDir() + "2"), -1);
}

TEST_F(SkinManagerTest, SharedLibraryIsSetUpAgainAfterAReset)
{
    // The shared manager outlives single tests. Without this reset it could still belong to the
    // folder of an earlier test.
    ResetSkinManagerForTests();
    ASSERT_NE(GetSkinManager().CreateSkin("A", kSkinKindMain, 0), nullptr);
    EXPECT_EQ(&GetSkinManager(), &GetSkinManager());
    EXPECT_EQ(GetSkinManager().GetSkinDir(), m_folder.path() + "skins");

    // Takes over as program folder. After the reset the shared manager is set up from this folder,
    // where skin "A" does not exist.
    ScopedProgramFolder other;
    ResetSkinManagerForTests();
    EXPECT_EQ(GetSkinManager().GetSkinName(1), "");
    // Drops the manager tied to the second folder before that folder goes away at the end of the
    // test.
    ResetSkinManagerForTests();
}

// Skins are guarded by their library's lock: while it is held elsewhere a skin waits.
TEST_F(SkinManagerTest, SkinOperationsTakeTheLibrarysLock)
{
    CSkinManager manager;
    CSkin* pSkin = manager.CreateSkin("A", kSkinKindRemind, 0);
    ASSERT_NE(pSkin, nullptr);
    // Written by the worker and read by the test thread, so it has to be atomic.
    std::atomic<bool> bDone{false};
    // Taken before the worker starts, so that SetSpeed cannot get ahead of it.
    std::unique_lock lock(manager.GetLock());
    std::thread worker(
        [&]
        {
            pSkin->SetSpeed(5);
            bDone = true;
        });
    // Gives the worker time to reach the lock. If it starts late the flag is still false, so a
    // slow machine cannot make the next check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(bDone);
    // Re-entrant: the holder itself goes on.
    EXPECT_EQ(pSkin->GetName(), "A");
    // Must come before join: the worker waits for this lock, and joining while holding it would
    // never return.
    lock.unlock();
    worker.join();
    EXPECT_TRUE(bDone);
    EXPECT_EQ(pSkin->GetSpeed(), 5);
}

TEST_F(SkinManagerTest, DamagedListKeepsTheSkinsItStillNamesWithTheirKinds)
{
    {
        CSkinManager manager;
        ASSERT_NE(manager.CreateSkin("one", kSkinKindMain, 0), nullptr);
        ASSERT_NE(manager.CreateSkin("two", kSkinKindRemind, 0), nullptr);
    }
    const std::string list = ReadFileBytes(ListFile());
    // Cut inside the second kind record.
    WriteFileBytes(ListFile(), list.substr(0, list.size() - 2));
    CSkinManager manager;
    ASSERT_EQ(m_messages.texts().size(), 1u);
    EXPECT_NE(m_messages.texts()[0].find("skinlist.cfg"), std::string::npos);
    EXPECT_EQ(IDs(manager, kSkinKindMain), (std::vector<int>{1}));
    // The name record of skin 2 is intact, but its kind record has only 6 of its 8 bytes. A skin
    // without a complete kind is not kept, so its name is gone too.
    EXPECT_EQ(manager.GetSkinName(2), "");
    EXPECT_EQ(manager.GetMainSkinID(), 1);
    ASSERT_NE(manager.GetSkin(1), nullptr);
}

// The start-up's choice: a damaged current skin is passed over without a message of its own.
TEST_F(SkinManagerTest, ReadableCurrentSkinPassesOverADamagedOneQuietly)
{
    {
        CSkinManager manager;
        ASSERT_NE(manager.CreateSkin("bad", kSkinKindMain, 0), nullptr);
        ASSERT_NE(manager.CreateSkin("good", kSkinKindMain, 0), nullptr);
        // Creating "good" made it the current skin; this turns the choice back to the one that is
        // damaged next.
        manager.SetCurrentMainSkin(manager.GetSkin(1));
    }
    WriteFileBytes(RecordOf(1), ReadFileBytes(RecordOf(1)).substr(0, 10));

    CSkinManager manager;
    std::string problem;
    CSkin* pSkin = manager.GetReadableCurrentSkin(kSkinKindMain, problem);
    ASSERT_NE(pSkin, nullptr);
    EXPECT_EQ(pSkin->GetID(), 2);
    // rfind with position 0 finds a match only at the very start, so this tests how the text
    // begins and leaves the rest of the reason open.
    EXPECT_EQ(problem.rfind("Can not load the skin \"bad\": The file", 0), 0u) << problem;
    EXPECT_TRUE(m_messages.texts().empty());
    // The skin that could be read replaces the damaged one as the current skin, while the damaged
    // one stays in the tables.
    EXPECT_EQ(manager.GetMainSkinID(), 2);
    EXPECT_EQ(manager.GetSkinName(1), "bad");
    // Remembered as the library's choice remembers a new current skin.
    EXPECT_EQ(CSkinManager().GetMainSkinID(), 2);

    // With none readable: nothing, and the reason of the chosen one.
    ASSERT_EQ(std::remove(RecordOf(2).c_str()), 0);
    // Skin 2 is still loaded and would be answered from memory; unloading forces a new look at its
    // record, which is gone.
    manager.UnloadAll();
    EXPECT_EQ(manager.GetReadableCurrentSkin(kSkinKindMain, problem), nullptr);
    EXPECT_EQ(problem.rfind("Can not load the skin \"good\": ", 0), 0u) << problem;
    EXPECT_TRUE(m_messages.texts().empty());
}

// An outline no window can take: an import of it adds nothing, a stored one is skipped like a
// damaged record, and a skin that has one is neither saved nor exported. Every refusal says why.
TEST_F(SkinManagerTest, OutlinesPastTheWindowLimitAreRefusedAndLoseNothing)
{
    const std::string kWhy = "has more than 1000000 rectangles; a window can take at most 1000000";
    const std::string grid = m_folder.path() + "grid.skm";
    WriteFileBytes(grid, testsupport::GridOutlineRecord(kSkinKindMain, 1000, "Grid"));
    {
        CSkinManager manager;
        CSkin* pSkin = manager.CreateSkin("A", kSkinKindMain, 0);
        ASSERT_NE(pSkin, nullptr);
        pSkin->SetElementPicture(Picture("bg.bmp"), kMain);
        ASSERT_TRUE(manager.SaveSkin(pSkin));
        ASSERT_NE(manager.CreateSkin("B", kSkinKindMain, 0), nullptr);

        // Ids 1 and 2 are taken, so 3 is the id an accepted import would have used. The checks
        // that follow look for exactly that id and folder.
        EXPECT_EQ(manager.ImportSkin(grid), nullptr);
        ASSERT_EQ(m_messages.texts().size(), 1u);
        EXPECT_NE(m_messages.texts()[0].find(grid), std::string::npos);
        EXPECT_NE(m_messages.texts()[0].find(kWhy), std::string::npos) << m_messages.texts()[0];
        EXPECT_EQ(manager.NextFreeID(), 3);
        EXPECT_EQ(GetPathKind(SkinsDir() + "3"), -1);
    }
    WriteFileBytes(RecordOf(2), testsupport::GridOutlineRecord(kSkinKindMain, 1000, "B"));
    // Taken after the record of skin 2 was replaced, as the state that the refused save and export
    // must leave untouched.
    const std::string list = ReadFileBytes(ListFile());
    const std::string good = ReadFileBytes(RecordOf(1));
    m_messages.clear();

    CSkinManager manager;
    EXPECT_EQ(manager.GetSkin(2), nullptr);
    ASSERT_EQ(m_messages.texts().size(), 1u);
    EXPECT_NE(m_messages.texts()[0].find(kWhy), std::string::npos) << m_messages.texts()[0];
    EXPECT_EQ(manager.GetSkinName(2), "B");

    CSkin* pSkin = manager.GetSkin(1);
    ASSERT_NE(pSkin, nullptr);
    // One rectangle above the limit. The setter accepts the outline in memory; the refusal comes
    // only when the skin is to be written.
    ASSERT_TRUE(pSkin->SetElementRegion(kMain, RowsRegion(kMaxOutlineRects + 1)));
    m_messages.clear();
    EXPECT_FALSE(manager.SaveSkin(pSkin));
    EXPECT_FALSE(manager.ExportSkin(1, m_folder.path() + "a.skm"));
    // One message for the save and one for the export, each naming the skin and the exact count of
    // 1000001.
    ASSERT_EQ(m_messages.texts().size(), 2u);
    for (const std::string& text : m_messages.texts())
    {
        EXPECT_NE(text.find("\"A\" is not written"), std::string::npos) << text;
        EXPECT_NE(text.find("has 1000001 rectangles"), std::string::npos) << text;
    }
    EXPECT_TRUE(pSkin->IsModified());
    EXPECT_EQ(ReadFileBytes(RecordOf(1)), good);
    EXPECT_EQ(ReadFileBytes(ListFile()), list);
    // Nothing may be left behind by a refused write: neither the target of the export nor a
    // temporary file beside either target.
    EXPECT_EQ(GetPathKind(RecordOf(1) + ".tmp"), -1);
    EXPECT_EQ(GetPathKind(m_folder.path() + "a.skm"), -1);
    EXPECT_EQ(GetPathKind(m_folder.path() + "a.skm.tmp"), -1);
}
