/*
 * Checks the folder, path, listing, random-pick and number helpers against the real file system
 * and the C library's own rand() and strerror(). The folder tests build small trees in a temporary
 * folder, call a helper, then look at both the resulting paths and the messages recorded
 * meanwhile. The random-pick tests fix the second used as seed, so draws can be repeated and
 * compared. Larger input sets are tables of cases run in a loop, with the failing input printed
 * where the check alone would not show it.
 */
#include "core/utilities.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Takes the list by value, so the caller's order stays as it was.
std::vector<std::string> Sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Each test gets a new fixture object, so it starts with its own folder and recorder and no test
// sees files or messages of another.
class UtilitiesTest : public testing::Test
{
protected:
    // Appends the name as it is, without adding a separator, so nested names and trailing slashes
    // reach the helpers exactly as a test spells them.
    std::string Path(const std::string& name) const { return m_dir.path() + name; }
    void MakeFolder(const std::string& name) const
    {
        // A fatal assertion returns from this helper only; the calling test carries on with its
        // next statement.
        ASSERT_EQ(::mkdir(Path(name).c_str(), 0755), 0);
    }
    void MakeFile(const std::string& name) const { WriteFileBytes(Path(name), "x"); }

    TempDir m_dir;
    MessageRecorder m_messages;
};

// --- Folders ---------------------------------------------------------------------------

TEST_F(UtilitiesTest, CreateFolderTreeMakesEveryMissingLevel)
{
    MakeFolder("a");
    // The two rounds use different roots, a/b/c and then a/x/c/, so the round with the trailing
    // slash also starts with two missing levels below the existing "a".
    for (const std::string tail : {"", "/"})
    {
        const std::string root = tail.empty() ? "a/b" : "a/x";
        ASSERT_TRUE(CreateFolderTree(Path(root + "/c" + tail)));
        EXPECT_EQ(GetPathKind(Path(root)), 1);
        EXPECT_EQ(GetPathKind(Path(root + "/c")), 1);
    }
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(UtilitiesTest, CreateFolderTreeTakesWhatIsThereAsSuccess)
{
    MakeFolder("folder");
    MakeFile("file");
    EXPECT_TRUE(CreateFolderTree(""));
    EXPECT_TRUE(CreateFolderTree(Path("folder")));
    // An existing file of that name counts as success; it is left as it is.
    EXPECT_TRUE(CreateFolderTree(Path("file")));
    EXPECT_EQ(GetPathKind(Path("file")), 0);
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(UtilitiesTest, CreateFolderTreeFailsBelowAFile)
{
    MakeFile("file");
    EXPECT_FALSE(CreateFolderTree(Path("file/sub/deeper")));
    EXPECT_EQ(GetPathKind(Path("file")), 0);
}

TEST_F(UtilitiesTest, CreateFolderTreeShowsALookupErrorOtherThanNotFound)
{
    // One path component longer than NAME_MAX makes the lookup itself fail with ENAMETOOLONG,
    // which says nothing about whether the folder is missing. Exactly one message is expected for
    // it.
    const std::string tooLong = Path(std::string(NAME_MAX + 10, 'n'));
    EXPECT_FALSE(CreateFolderTree(tooLong));
    EXPECT_EQ(m_messages.texts(), std::vector<std::string>{GetSystemErrorText(ENAMETOOLONG)});
}

TEST_F(UtilitiesTest, CreateFolderTreeFailsInAFolderThatTakesNoNewEntry)
{
    // The process file system refuses new folders to root as well, where permission bits
    // would not hold it back.
    ASSERT_EQ(GetPathKind("/proc/self"), 1);
    // The second path lacks its parent too, so failure to create the upper level has to come back
    // as failure of the whole call.
    for (const char* path : {"/proc/self/brevio", "/proc/self/brevio/sub"})
    {
        EXPECT_FALSE(CreateFolderTree(path)) << path;
        EXPECT_EQ(GetPathKind(path), -1) << path;
    }
}

TEST_F(UtilitiesTest, DeleteFolderTreeRemovesEverythingInside)
{
    MakeFolder("tree");
    MakeFolder("tree/one");
    MakeFolder("tree/one/two");
    MakeFolder("tree/empty");
    MakeFile("tree/file");
    MakeFile("tree/one/file");
    MakeFile("tree/one/two/.hidden");
    // The system removes only empty folders, so the contents have to go first, at every depth and
    // including the dot file. The trailing slash must not matter.
    ASSERT_TRUE(DeleteFolderTree(Path("tree/")));
    EXPECT_EQ(GetPathKind(Path("tree")), -1);
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(UtilitiesTest, DeleteFolderTreeRemovesALinkWithoutFollowingIt)
{
    MakeFolder("outside");
    MakeFile("outside/keep");
    MakeFolder("tree");
    // The link points at a folder outside the tree. Following it would delete outside/keep, which
    // the last check would notice.
    ASSERT_EQ(::symlink(Path("outside").c_str(), Path("tree/link").c_str()), 0);
    ASSERT_TRUE(DeleteFolderTree(Path("tree")));
    EXPECT_EQ(GetPathKind(Path("tree")), -1);
    EXPECT_EQ(GetPathKind(Path("outside/keep")), 0);
}

TEST_F(UtilitiesTest, DeleteFolderTreeRefusesDotAndDotDotQuietly)
{
    char before[4096];
    // The absolute path is taken beforehand, so the later check does not depend on "." still being
    // usable.
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    // Refusal counts as success: the result is true although nothing is deleted.
    EXPECT_TRUE(DeleteFolderTree("."));
    EXPECT_TRUE(DeleteFolderTree(".."));
    EXPECT_EQ(GetPathKind(before), 1);
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(UtilitiesTest, DeleteFolderTreeShowsWhyItFailed)
{
    MakeFile("file");
    EXPECT_FALSE(DeleteFolderTree(Path("missing")));
    EXPECT_FALSE(DeleteFolderTree(Path("file")));
    EXPECT_EQ(GetPathKind(Path("file")), 0);
    // One message per failed call, in call order: ENOENT for the missing path, then ENOTDIR for
    // the plain file.
    EXPECT_EQ(m_messages.texts(),
              (std::vector<std::string>{GetSystemErrorText(ENOENT), GetSystemErrorText(ENOTDIR)}));
}

TEST_F(UtilitiesTest, PathKindAndExistence)
{
    MakeFolder("folder");
    MakeFile("file");
    struct Case
    {
        std::string name;
        int kind;
        bool exists;
    };
    // A trailing slash or backslash is accepted after a folder name. For "file/below" the lookup
    // fails because a parent is not a folder, and that gives -1 just like a missing name.
    const Case cases[] = {
        {"folder", 1, true},       {"folder/", 1, true},   {"folder\\", 1, true},
        {"file", 0, true},         {"missing", -1, false}, {"missing/", -1, false},
        {"file/below", -1, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetPathKind(Path(c.name)), c.kind) << c.name;
        // Names ending in a separator are checked by kind only.
        if (c.name.back() != '/' && c.name.back() != '\\')
        {
            EXPECT_EQ(PathExists(Path(c.name)), c.exists) << c.name;
        }
    }
    EXPECT_EQ(GetPathKind("/"), 1);
}

// --- Listing ---------------------------------------------------------------------------

TEST_F(UtilitiesTest, ListFilesGivesFullPathsOfMatchingFilesOnly)
{
    MakeFile("a.task");
    MakeFile("b.task");
    MakeFile("notes.txt");
    MakeFile("plain");
    // This name fits *.task as well, so its absence from the expected lists shows that folders are
    // left out.
    MakeFolder("folder.task");
    struct Case
    {
        std::string mask;
        bool found;
        std::vector<std::string> names;
    };
    // "*.*" also matches "plain", which has no dot. The starting entry "untouched" disappears
    // whenever something is found, even if only a folder, and stays when nothing matches.
    const Case cases[] = {
        {"*.task", true, {"a.task", "b.task"}},
        {"*", true, {"a.task", "b.task", "notes.txt", "plain"}},
        {"*.*", true, {"a.task", "b.task", "notes.txt", "plain"}},
        {"?.task", true, {"a.task", "b.task"}},
        {"plain", true, {"plain"}},
        // Only a folder matches: something was found, but no file to list.
        {"folder.*", true, {}},
        {"*.none", false, {"untouched"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> files{"untouched"};
        EXPECT_EQ(ListFiles(files, Path(c.mask)), c.found) << c.mask;
        std::vector<std::string> expected;
        for (const std::string& name : c.names)
            expected.push_back(c.found ? Path(name) : name);
        // Sorted because a directory is read in no fixed order; the names in the table are already
        // in ascending order.
        EXPECT_EQ(Sorted(files), expected) << c.mask;
    }

    std::vector<std::string> files{"untouched"};
    EXPECT_FALSE(ListFiles(files, Path("missing/*")));
    EXPECT_EQ(files, std::vector<std::string>{"untouched"});
}

// --- Random picks ----------------------------------------------------------------------

class RandomPickTest : public testing::Test
{
protected:
    // Lifts the fixed second even after a failed assertion, so that it does not carry over into
    // later tests.
    ~RandomPickTest() override { SetRandomSeedTimeOverride(std::nullopt); }
};

TEST_F(RandomPickTest, PicksInRangeAndAvoidsThePrevious)
{
    // Two hundred seeds, so that a pick equal to the previous value would be unlikely to slip
    // through by luck.
    for (std::time_t second = 1000; second < 1200; ++second)
    {
        SetRandomSeedTimeOverride(second);
        EXPECT_EQ(RandomPick(0, 0), 0);
        // With n = 0 the only value is 0, and it is returned even when it is also the previous
        // one. A negative n gives 0 too.
        EXPECT_EQ(RandomPick(0, 5), 0);
        EXPECT_EQ(RandomPick(1, 0), 1);
        EXPECT_EQ(RandomPick(-1, 3), 0);
        const int pick = RandomPick(4, 2);
        EXPECT_GE(pick, 0);
        EXPECT_LE(pick, 4);
        EXPECT_NE(pick, 2);
    }
}

TEST_F(RandomPickTest, TwoPicksInTheSameSecondAreAlike)
{
    SetRandomSeedTimeOverride(1234567);
    // A previous value of -1 lies outside the range and so excludes nothing.
    const int first = RandomPick(1000000, -1);
    EXPECT_EQ(RandomPick(1000000, -1), first);
    const int excluding = RandomPickExcluding(1000000, {});
    EXPECT_EQ(RandomPickExcluding(1000000, {}), excluding);
}

TEST_F(RandomPickTest, LargestRangeDrawsTheGeneratorsOwnValuesAndAvoidsThePrevious)
{
    // n + 1 does not fit an int here; the draws are still rand() mod 2^31, in sequence.
    constexpr unsigned kSeed = 1234567;
    std::srand(kSeed);
    // Computed as long long because INT_MAX + 1 overflows an int. The remainder is at most
    // INT_MAX, so the casts back lose nothing.
    const long long range = static_cast<long long>(INT_MAX) + 1;
    const int first = static_cast<int>(std::rand() % range);
    const int second = static_cast<int>(std::rand() % range);
    // If both draws were equal, the last check would have to expect a later draw instead of the
    // second.
    ASSERT_NE(first, second);

    SetRandomSeedTimeOverride(kSeed);
    EXPECT_EQ(RandomPick(INT_MAX, -1), first);
    // The same value again, not the second draw: the sequence restarts with each call.
    EXPECT_EQ(RandomPick(INT_MAX, -1), first);
    // The same second with previous = that value: the next draw.
    EXPECT_EQ(RandomPick(INT_MAX, first), second);
}

TEST_F(RandomPickTest, PickExcludingSkipsListedValues)
{
    struct Case
    {
        int n;
        std::vector<int> list;
        int expected; // -1: any value outside the list
    };
    // For n = 2 there are three values. {0, 0, 2, 2} has four entries but leaves 1 free, so a list
    // longer than the range does not by itself mean that every value is taken.
    const Case cases[] = {
        {0, {}, 0},           {-1, {}, 0},
        {2, {0, 1, 2}, 0},    {2, {2, 1, 2}, 0},    // n+1 entries, whatever they are
        {2, {0, 2}, 1},       {2, {0, 1, 2, 2}, 0}, // every value taken: no endless drawing
        {2, {0, 0, 2, 2}, 1}, {5, {1, 3}, -1},
    };
    for (std::time_t second = 50; second < 100; ++second)
    {
        SetRandomSeedTimeOverride(second);
        for (const Case& c : cases)
        {
            const int pick = RandomPickExcluding(c.n, c.list);
            if (c.expected >= 0)
            {
                EXPECT_EQ(pick, c.expected) << c.n;
            }
            else
            {
                // For n = 5 and the list {1, 3}, this accepts 0, 2, 4 or 5.
                EXPECT_GE(pick, 0);
                EXPECT_LE(pick, c.n);
                EXPECT_EQ(std::count(c.list.begin(), c.list.end(), pick), 0);
            }
        }
    }
}

// --- Numbers ---------------------------------------------------------------------------

TEST(ParseIntegerTest, AcceptsSignAndDigitsOnly)
{
    struct Case
    {
        std::string text;
        bool ok;
        int value;
    };
    // Empty text and a lone sign succeed as 0. INT_MIN has a magnitude one above INT_MAX, so it
    // must pass while 2147483648 fails. The long run of zeros before 42 shows that overflow is
    // judged by value, not by digit count. The last case passes its length explicitly, because
    // otherwise the string would end before the zero byte.
    const Case cases[] = {
        {"42", true, 42},
        {"-7", true, -7},
        {"+3", true, 3},
        {"", true, 0},
        {"0", true, 0},
        {"007", true, 7},
        {"-", true, 0},
        {"+", true, 0},
        {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN},
        {"00000000000000000000042", true, 42},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"4-2", false, 0},
        {"5x", false, 0},
        {"x5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"--5", false, 0},
        {"+-5", false, 0},
        {"0x10", false, 0},
        {"1e3", false, 0},
        {"\xd9\xa1", false, 0},
        {std::string("1\0", 2), false, 0},
    };
    for (const Case& c : cases)
    {
        // A start value that no case yields, so a failed parse that still wrote to the output
        // would show.
        int value = 12345;
        EXPECT_EQ(ParseInteger(c.text, value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << '"';
    }
}

TEST(NumberTextTest, FormatsPlainDecimal)
{
    EXPECT_EQ(FormatInteger(0), "0");
    EXPECT_EQ(FormatInteger(-7), "-7");
    EXPECT_EQ(FormatInteger(INT_MAX), "2147483647");
    EXPECT_EQ(FormatInteger(INT_MIN), "-2147483648");
    // Formatting and parsing must agree at both ends of the int range; INT_MIN is the delicate
    // one, as its negation does not fit an int.
    for (const int value : {0, 1, -1, 4999, -5000, INT_MAX, INT_MIN})
    {
        int back = 0;
        ASSERT_TRUE(ParseInteger(FormatInteger(value), back));
        EXPECT_EQ(back, value);
    }
}

TEST(SystemErrorTextTest, IsTheSystemsOwnText)
{
    EXPECT_EQ(GetSystemErrorText(ENOENT), std::strerror(ENOENT));
    EXPECT_EQ(GetSystemErrorText(EACCES), std::strerror(EACCES));
    // The wording for such a number is left open; there just has to be some text to show.
    EXPECT_FALSE(GetSystemErrorText(123456).empty());
}
} // namespace
