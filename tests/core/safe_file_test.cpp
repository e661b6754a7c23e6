/*
 * Checks that a file is replaced completely or not at all. Writers fill a ".tmp" beside the
 * target, and Close() moves it into place or, after a failure, removes it and leaves the old file
 * as it was. Readers take the target if it exists and otherwise recover a lone ".tmp". The archive
 * and the line-based text classes are both held to this, with ScopedWriteFault standing in for a
 * device that runs full.
 */
#include "core/safe_file.h"
#include "core/utilities.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace
{
class SafeFile : public testing::Test
{
protected:
    std::string Path(const std::string& name) const { return m_dir.path() + name; }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    // Returns true only if opening, writing and closing all succeed. A large write can throw
    // before Close(), so the exception is turned into the failure flag, which makes Close() drop
    // the ".tmp" and return false.
    static bool WriteArchive(const std::string& path, const std::string& payload)
    {
        CSafeArchiveFile file;
        if (!file.OpenForWriting(path))
            return false;
        try
        {
            file.GetWriter().WriteString(payload);
        }
        catch (const CFileError&)
        {
            file.SetFailed();
        }
        return file.Close();
    }

    TempDir m_dir;
};
} // namespace

TEST_F(SafeFile, WritesThroughTmpAndLeavesNoTmpBehind)
{
    const std::string path = Path("list.cfg");
    CSafeArchiveFile file;
    ASSERT_TRUE(file.OpenForWriting(path));
    file.GetWriter().WriteInt32(5);
    // Until Close the old state stands: only the ".tmp" exists.
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(Exists(path + ".tmp"));
    EXPECT_TRUE(file.Close());
    // The number is stored with its low byte first. The length of 4 is given because the literal
    // contains zeros, at which a plain C string would end.
    EXPECT_EQ(ReadFileBytes(path), std::string("\x05\0\0\0", 4));
    EXPECT_FALSE(Exists(path + ".tmp"));

    // After Close() the same object can be opened again, here for reading.
    ASSERT_TRUE(file.OpenForReading(path));
    EXPECT_EQ(file.GetReader().ReadInt32(), 5);
}

TEST_F(SafeFile, ReadingRecoversALoneTmp)
{
    const std::string path = Path("x.task");
    // The leading byte is the length of the text, 2 for "hi".
    WriteFileBytes(path + ".tmp", std::string("\x02hi", 3));
    CSafeArchiveFile file;
    ASSERT_TRUE(file.OpenForReading(path));
    EXPECT_EQ(file.GetReader().ReadString(), "hi");
    EXPECT_TRUE(Exists(path));
    EXPECT_FALSE(Exists(path + ".tmp"));
}

// A ".tmp" next to an existing target was never moved into place, so the target is the last
// complete state and must win.
TEST_F(SafeFile, ReadingPrefersThePathOverAStaleTmp)
{
    const std::string path = Path("x.task");
    WriteFileBytes(path, std::string("\x03old", 4));
    WriteFileBytes(path + ".tmp", std::string("\x03new", 4));
    CSafeArchiveFile file;
    ASSERT_TRUE(file.OpenForReading(path));
    EXPECT_EQ(file.GetReader().ReadString(), "old");
    file.Close();
    // The next write overwrites the stale ".tmp".
    ASSERT_TRUE(WriteArchive(path, "newer"));
    EXPECT_EQ(ReadFileBytes(path), "\x05newer");
    EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST_F(SafeFile, OpenFailuresGiveTheSystemText)
{
    CSafeArchiveFile file;
    EXPECT_FALSE(file.OpenForReading(Path("missing")));
    EXPECT_EQ(file.GetErrorText(), GetSystemErrorText(ENOENT));
    EXPECT_EQ(file.GetErrorNumber(), ENOENT);
    EXPECT_FALSE(file.OpenForWriting(Path("no/such/folder/x")));
    EXPECT_EQ(file.GetErrorText(), GetSystemErrorText(ENOENT));
    // Linux lets a folder be opened for reading and fails only the read itself, but
    // OpenForReading() has to report EISDIR at once.
    std::filesystem::create_directory(Path("folder"));
    EXPECT_FALSE(file.OpenForReading(Path("folder")));
    EXPECT_EQ(file.GetErrorNumber(), EISDIR);
}

// A device that fails after N bytes, at every point of a write larger than the buffer.
TEST_F(SafeFile, AWriteFailingHalfWayKeepsTheOldFileByteForByte)
{
    const std::string path = Path("record.task");
    // The zero and the 0xFF byte make sure that the comparison covers raw bytes past the end of a
    // C string.
    const std::string old = std::string("\x03old\0\xFF", 6);
    const std::string big(200000, 'z');
    // 200007 bytes: a 7-byte prefix and the text.
    for (const std::size_t failAfter : {0u, 1u, 100000u, 200006u})
    {
        WriteFileBytes(path, old);
        {
            ScopedWriteFault fault(failAfter);
            CSafeArchiveFile file;
            ASSERT_TRUE(file.OpenForWriting(path));
            // The text is larger than the buffer, so the error must already come out of
            // WriteString() and not wait for Close().
            bool thrown = false;
            try
            {
                file.GetWriter().WriteString(big);
            }
            catch (const CFileError& e)
            {
                thrown = true;
                // The message names the target the caller asked for, not the ".tmp" that was being
                // written.
                EXPECT_EQ(std::string(e.what()), FileErrorWriteText(path, ENOSPC));
                file.SetFailed();
            }
            EXPECT_TRUE(thrown) << failAfter;
            EXPECT_FALSE(file.Close()) << failAfter;
        }
        EXPECT_EQ(ReadFileBytes(path), old) << failAfter;
        EXPECT_FALSE(Exists(path + ".tmp")) << failAfter;
    }
    // With room enough the same write succeeds.
    ScopedWriteFault fault(200007);
    EXPECT_TRUE(WriteArchive(path, big));
    EXPECT_EQ(ReadFileBytes(path).size(), 200007u);
}

TEST_F(SafeFile, TheFailureFlagDiscardsTheTmp)
{
    const std::string path = Path("a.cfg");
    WriteFileBytes(path, "before");
    CSafeArchiveFile file;
    ASSERT_TRUE(file.OpenForWriting(path));
    file.GetWriter().WriteInt32(1);
    // No write has failed here; the flag alone must be enough to drop the four bytes already
    // written.
    file.SetFailed();
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(ReadFileBytes(path), "before");
    EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST_F(SafeFile, AFailedRenameKeepsTheOldTarget)
{
    // A folder in the way of the target: the rename fails, the folder stays, no ".tmp" is left.
    const std::string path = Path("blocked");
    std::filesystem::create_directories(path + "/inside");
    // "blocked.tmp" can be created and filled, so the failure shows only in Close().
    EXPECT_FALSE(WriteArchive(path, "x"));
    EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
    EXPECT_FALSE(Exists(path + ".tmp"));
}

// The destructor commits like Close(). Code that gives up on a half-written file therefore has to
// call SetFailed() before the object goes out of scope.
TEST_F(SafeFile, DestroyingAnOpenWriterCommits)
{
    const std::string path = Path("d.bin");
    {
        CSafeArchiveFile file;
        ASSERT_TRUE(file.OpenForWriting(path));
        file.GetWriter().WriteBool(true);
    }
    EXPECT_EQ(ReadFileBytes(path), "\x01");
}

TEST_F(SafeFile, StdioFileReadsLinesOfEitherEndAndWritesThroughTmp)
{
    const std::string path = Path("config.cfg");
    // One CR before the LF belongs to the line ending, so "c=3\r\r\n" keeps its first CR. An empty
    // line still counts as a line, and so does a last line without an ending.
    WriteFileBytes(path, "a=1\r\nb=2\n\nc=3\r\r\nlast");
    CSafeStdioFile in;
    ASSERT_TRUE(in.OpenForReading(path));
    std::vector<std::string> lines;
    for (std::string line; in.ReadString(line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a=1", "b=2", "", "c=3\r", "last"}));
    in.Close();

    CSafeStdioFile out;
    ASSERT_TRUE(out.OpenForWriting(path));
    out.WriteString("k=v\n");
    // The text is still on its way through the ".tmp", so readers of the target see the old
    // content until Close().
    EXPECT_EQ(ReadFileBytes(path), "a=1\r\nb=2\n\nc=3\r\r\nlast");
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(ReadFileBytes(path), "k=v\n");
    EXPECT_FALSE(Exists(path + ".tmp"));
}

TEST_F(SafeFile, StdioFileRecoversALoneTmpAndKeepsOldTextOnFailure)
{
    const std::string path = Path("config.cfg");
    WriteFileBytes(path + ".tmp", "x=1\n");
    CSafeStdioFile in;
    ASSERT_TRUE(in.OpenForReading(path));
    std::string line;
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_EQ(line, "x=1");
    in.Close();

    // Set up only after the recovery above, with room for 2 of the 4 bytes of "y=2\n".
    ScopedWriteFault fault(2);
    CSafeStdioFile out;
    ASSERT_TRUE(out.OpenForWriting(path));
    out.WriteString("y=2\n");
    // No failure flag set by the caller: the failed flush alone keeps the old file.
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(ReadFileBytes(path), "x=1\n");
    EXPECT_FALSE(Exists(path + ".tmp"));
}
