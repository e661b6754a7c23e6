/*
 * Checks the binary form of reminder records and of the task lists, down to single bytes, and the
 * paths where they are stored. Records are built in memory or taken from sample files, then read
 * through ParseTaskRecord(), ReadTaskFile() or the archive reader, which have to agree. The
 * current time matters, because the optional skip marker at the end of a record is written and
 * accepted depending on it; the fixture therefore fixes the clock at kNow. Failed reads must leave
 * the caller's task alone, and failed writes the old file.
 */
#include "core/archive.h"
#include "core/config_file.h"
#include "core/safe_file.h"
#include "core/task_file.h"
#include "core/utilities.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>

namespace
{
const std::string kData = std::string(BREVIO_TEST_DATA) + "/";
const CLocalTime kUnset(kUnsetSeconds);

// 2026-12-18 12:00:00.
constexpr long long kNow = 1797595200;

// Holds a program folder, a fixed clock and a recorder for the messages shown, so tests can
// compare exact texts and times.
class TaskFile : public testing::Test
{
protected:
    TaskFile() : m_now(kNow)
    {
        // No default music, and no message about a missing settings file.
        WriteFileBytes(m_folder.path() + "config.cfg", "");
        ResetConfigForTesting();
    }
    ~TaskFile() override { ResetConfigForTesting(); }

    // Serialises a task in memory. The result depends on the clock as well as the task, since a
    // skip marker that has run out is left off.
    static std::string Bytes(const CTask& task)
    {
        CMemorySink sink;
        CArchiveWriter ar(sink);
        WriteTaskRecord(ar, task);
        return sink.GetBytes();
    }

    ScopedProgramFolder m_folder;
    ScopedNow m_now;
    MessageRecorder m_messages;
};

// Sets just the ID and the description and leaves the rest at its defaults, to match the sample
// fresh_id12.task. Many tests use its size as the length of a record without a skip marker.
CTask FreshTwelve()
{
    CTask task;
    task.m_nID = 12;
    task.m_strDescription = "A";
    return task;
}
} // namespace

TEST_F(TaskFile, AFreshRecordHasTheKnownBytes)
{
    const std::string bytes = Bytes(FreshTwelve());
    // The pieces are separate literals so that the escape "\x01" does not take in the following
    // "A" as a hex digit. The length is explicit because of the zeros: 29 bytes up to the time
    // mode, then 2 for the empty music list.
    const std::string head("\x0C\0\0\0"
                           "\x01"
                           "\x01"
                           "A"
                           "\x00"
                           "\0\0\0\0"
                           "\x00"
                           "\x00"
                           "\x01"
                           "\x00"
                           "\0\0\0\0"
                           "\0\0\0\0"
                           "\x00"
                           "\x02\0\0\0"
                           "\0\0",
                           29 + 2);
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    // The two unset times and seven zero period values, then nothing.
    EXPECT_EQ(bytes.size(), head.size() + 16 + 28);
    EXPECT_EQ(bytes, ReadFileBytes(kData + "task/fresh_id12.task"));
}

TEST_F(TaskFile, EveryFieldRoundTrips)
{
    CTask task;
    task.m_nID = 4999;
    task.m_bActive = false;
    task.m_strDescription = "Geburtstag \u00D6\u00E4 \u65E5";
    task.m_strMessage = "line 1\nline 2 \u20AC";
    task.m_nSkinID = 3;
    task.m_bRandomOrder = true;
    task.m_bShutdownAfter = true;
    task.m_bStopOnConfirm = false;
    task.m_bStopAfterMusic = true;
    task.m_nRepeatTimes = 2;
    task.m_nLastSeconds = 30;
    task.m_bNeverSkip = true;
    task.m_nTimeMode = kTimeModeNoFixedTime | kTimeModeNoFixedDate;
    task.m_arrMusic = {"/x/a.mp3", "C:\\b.wav"};
    task.m_timeStart = CLocalTime(kNow - 86400);
    task.m_timeLastRemind = CLocalTime(kNow - 3600);
    // Lies after kNow, so the marker is written and accepted again. A past time on this task could
    // come back unset.
    task.m_timeSkip = CLocalTime(kNow + 60);
    // The record holds seven period values. The eighth is not stored and has to be 0 for the
    // comparison below to hold.
    task.m_period = {1, 2, 3, 4, 5, 6, 7, 0};

    CTask read;
    ASSERT_TRUE(ParseTaskRecord(Bytes(task), read));
    // Comparing the bytes covers each stored field at once, but a field left out by the writer
    // would go unnoticed. The direct comparisons below guard against that for four of them.
    EXPECT_EQ(Bytes(read), Bytes(task));
    EXPECT_EQ(read.m_strMessage, task.m_strMessage);
    EXPECT_EQ(read.m_arrMusic, task.m_arrMusic);
    EXPECT_EQ(read.m_period, task.m_period);
    EXPECT_EQ(read.m_timeSkip, task.m_timeSkip);
}

// A marker adds 9 bytes, the byte 1 and an eight-byte time. The task here has no period and so no
// later occurrence to wait for, which is why its marker ends with its moment: kNow is still
// written, kNow - 1 is not.
TEST_F(TaskFile, TheSkipMarkerIsWrittenOnlyWhenSetAndNotPast)
{
    const std::size_t plain = Bytes(FreshTwelve()).size();
    const std::pair<long long, bool> cases[] = {
        {kUnsetSeconds, false}, {kNow - 1, false}, {kNow, true}, {kNow + 86400, true}};
    for (const auto& [skip, written] : cases)
    {
        CTask task = FreshTwelve();
        task.m_timeSkip = CLocalTime(skip);
        const std::string bytes = Bytes(task);
        ASSERT_EQ(bytes.size(), plain + (written ? 9 : 0)) << skip;
        if (written)
        {
            EXPECT_EQ(bytes[plain], '\x01');
        }
    }
}

TEST_F(TaskFile, ReadingTheSkipMarker)
{
    const std::string plain = Bytes(FreshTwelve());
    // Appends a marker by hand, which also allows marker bytes and past times that the writer
    // would not produce.
    const auto withMarker = [&](int marker, long long seconds)
    {
        CMemorySink sink;
        CArchiveWriter ar(sink);
        ar.WriteByte(static_cast<std::uint8_t>(marker));
        ar.WriteTime(CLocalTime(seconds));
        return plain + sink.GetBytes();
    };
    // Differs from every time in the cases, so the result shows which of three things happened:
    // the old value was kept, the marker was taken, or the field was cleared.
    const CLocalTime before(kNow + 500);
    struct Case
    {
        const char* name;
        std::string bytes;
        CLocalTime expected;
    };
    const Case cases[] = {
        {"no marker keeps the value", plain, before},
        {"future marker", withMarker(1, kNow + 99), CLocalTime(kNow + 99)},
        {"marker now", withMarker(1, kNow), CLocalTime(kNow)},
        {"past marker", withMarker(1, kNow - 1), kUnset},
        {"other byte keeps the value", withMarker(2, kNow + 99), before},
        {"zero byte keeps the value", withMarker(0, kNow + 99), before},
    };
    for (const Case& c : cases)
    {
        CTask task;
        task.m_timeSkip = before;
        ASSERT_TRUE(ParseTaskRecord(c.bytes, task)) << c.name;
        EXPECT_EQ(task.m_timeSkip, c.expected) << c.name;
        EXPECT_EQ(task.m_nID, 12) << c.name;
    }
    // A marker cut short does not cost the reminder.
    CTask task;
    task.m_timeSkip = before;
    // Here the marker byte is followed by one of the eight bytes of its time. The main record is
    // complete, so reading succeeds and the old skip time stays.
    EXPECT_TRUE(ParseTaskRecord(plain + "\x01\x02", task));
    EXPECT_EQ(task.m_timeSkip, before);
}

// The marker names the occurrence the user chose to skip, and it stands until a later
// occurrence has begun: the skipped one may still be due after its moment (a whole day without
// a fixed time, a late one with "Never skip"). Each record is written before the occurrence and
// read back, by both readers, at the moment given.
TEST_F(TaskFile, ASkipMarkerLastsUntilTheNextOccurrenceBegins)
{
    // Takes the date in the usual order; the CLocalTime constructor wants day and hour first, then
    // year, month, minute and second.
    const auto at = [](int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
    { return CLocalTime(day, hour, year, month, minute, second); };
    const auto yearly = [](const CLocalTime& start, std::int32_t mode, bool neverSkip)
    {
        CTask task = FreshTwelve();
        task.m_timeStart = start;
        task.m_nTimeMode = mode;
        task.m_bNeverSkip = neverSkip;
        task.m_period.nYears = 1;
        // Opens the reminder window ten days ahead of each yearly date. The expected next times
        // depend on it: 30 June 2027 gives 20 June, and 14 March 2027 gives 4 March.
        task.m_period.nDaysBefore = 10;
        return task;
    };
    CTask wholeDay = yearly(at(2020, 6, 30), kTimeModeNoFixedTime, false);
    wholeDay.m_timeLastRemind = at(2026, 6, 29);
    wholeDay.m_timeSkip = at(2026, 6, 30);
    // With "Never skip" an occurrence missed by an hour would still be due. The marker must
    // therefore outlive its moment, and the next reminder falls in the window of 2027.
    CTask late = yearly(at(2020, 3, 14, 2, 32, 45), kTimeModeFixedTime, true);
    late.m_timeLastRemind = at(2026, 3, 13, 2, 32, 45);
    late.m_timeSkip = at(2026, 3, 14, 2, 32, 45);
    CTask daily = FreshTwelve();
    daily.m_timeStart = at(2026, 1, 1, 9);
    daily.m_period.nDays = 1;
    // Kept through 6 May 09:00:00 and gone a second later: the next occurrence has to have begun,
    // not just been reached.
    daily.m_timeSkip = at(2026, 5, 5, 9);
    CTask weekday = FreshTwelve(); // the second Monday of every month
    weekday.m_timeStart = at(2026, 1, 12, 8);
    weekday.m_nTimeMode = kTimeModeFixedTime | kTimeModeNoFixedDate;
    weekday.m_period.nMonths = 1;
    weekday.m_period.nHours = 2;
    weekday.m_period.nMinutes = 2;
    // 12 January, 11 May and 8 June 2026 are each the second Monday of their month. The marker for
    // 11 May thus holds on 12 May and ends one second after 08:00 on 8 June.
    weekday.m_timeSkip = at(2026, 5, 11, 8);
    CTask once = FreshTwelve();
    once.m_timeStart = at(2026, 5, 5, 9);
    // A one-time reminder has no later occurrence, so its marker is over one second after the
    // moment itself.
    once.m_timeSkip = once.m_timeStart;

    struct Case
    {
        const char* name;
        // A reference, so the tasks above have to outlive the table of cases.
        const CTask& task;
        CLocalTime moment;
        bool kept;
        std::optional<CLocalTime> next; // checked when set
    };
    const Case cases[] = {
        {"whole day, on its day", wholeDay, at(2026, 6, 30, 0, 0, 2), true, at(2027, 6, 20)},
        {"whole day, next year's window", wholeDay, at(2027, 6, 25), true, at(2027, 6, 25)},
        {"whole day, next occurrence begun", wholeDay, at(2027, 6, 30, 0, 0, 1), false, {}},
        {"never skip, an hour late", late, at(2026, 3, 14, 3, 32, 45), true,
         at(2027, 3, 4, 2, 32, 45)},
        {"daily, a second after", daily, at(2026, 5, 5, 9, 0, 1), true, {}},
        {"daily, at the next one", daily, at(2026, 5, 6, 9), true, {}},
        {"daily, after the next one", daily, at(2026, 5, 6, 9, 0, 1), false, {}},
        {"weekday, the day after", weekday, at(2026, 5, 12), true, {}},
        {"weekday, after the next one", weekday, at(2026, 6, 8, 8, 0, 1), false, {}},
        {"one-time, at its moment", once, at(2026, 5, 5, 9), true, {}},
        {"one-time, a second after", once, at(2026, 5, 5, 9, 0, 1), false, {}},
    };
    for (const Case& c : cases)
    {
        // Writes the record an hour before the skipped moment, when the marker is certain to be
        // stored. The size check below confirms its 9 bytes.
        ScopedNow written(c.task.m_timeSkip.GetSeconds() - 3600);
        const std::string bytes = Bytes(c.task);
        ASSERT_EQ(bytes.size(), Bytes(FreshTwelve()).size() + 9) << c.name;
        const std::string path = m_folder.path() + "skip.task";
        WriteFileBytes(path, bytes);

        // Replaces the clock set by "written" for the rest of this pass. The two end in reverse
        // order, so the fixture's time is back for the next case.
        ScopedNow read(c.moment.GetSeconds());
        CTask parsed;
        CTask loaded;
        ASSERT_TRUE(ParseTaskRecord(bytes, parsed)) << c.name;
        ASSERT_TRUE(ReadTaskFile(path, loaded)) << c.name;
        const CLocalTime expected = c.kept ? c.task.m_timeSkip : kUnset;
        EXPECT_EQ(parsed.m_timeSkip, expected) << c.name;
        EXPECT_EQ(loaded.m_timeSkip, expected) << c.name;
        // Written again at that moment, the record keeps the marker just as long.
        EXPECT_EQ(Bytes(loaded).size(), Bytes(FreshTwelve()).size() + (c.kept ? 9 : 0)) << c.name;
        if (c.next)
        {
            // A kept marker is of use only if the schedule obeys it, so the next reminder is
            // worked out from the loaded task, not from the original.
            CTaskSchedule schedule;
            schedule.BuildSchedule(loaded);
            CLocalTime next;
            ASSERT_TRUE(schedule.GetNextRemindTime(c.moment, next)) << c.name;
            EXPECT_EQ(next, *c.next) << c.name;
        }
    }
}

// The sample stores its text in two-byte characters, and the reader has to hand it over as UTF-8
// like any other record.
TEST_F(TaskFile, ReadsARecordWithTwoByteStrings)
{
    CTask task;
    ASSERT_TRUE(ReadTaskFile(kData + "task/two_byte_strings.task", task));
    EXPECT_EQ(task.m_nID, 7);
    EXPECT_EQ(task.m_strDescription, "Geburtstag \u65E5\u672C \u20AC");
    EXPECT_EQ(task.m_strMessage, "Zeit: 5 \u20AC");
    EXPECT_EQ(task.m_arrMusic, std::vector<std::string>{"C:\\Musik\\Gr\u00FC\u00DFe.mp3"});
    EXPECT_EQ(task.m_period.nDays, 1);
    EXPECT_EQ(task.m_period.nDaysBefore, 3);
    // 1 January 2099, far enough after kNow for the marker to be accepted.
    EXPECT_EQ(task.m_timeSkip, CLocalTime(4070908800));
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(TaskFile, BrokenRecordsFailWithTheirErrorAndLeaveTheTaskAlone)
{
    for (const char* name : {"broken_truncated_in_period.task", "broken_empty.task",
                             "broken_huge_string_length.task", "broken_huge_music_count.task"})
    {
        m_messages.clear();
        const std::string path = kData + "task/" + name;
        CTask task;
        // A value the reader must not touch. On failure the caller keeps its whole task, not a
        // mixture of old and newly read fields.
        task.m_strDescription = "untouched";
        EXPECT_FALSE(ReadTaskFile(path, task)) << name;
        // Exactly one message for each file, and the same end-of-file text for all four kinds of
        // damage.
        EXPECT_EQ(m_messages.texts(), std::vector<std::string>{FileErrorEndText(path)}) << name;
        EXPECT_EQ(task.m_strDescription, "untouched") << name;
    }
    m_messages.clear();
    CTask task;
    EXPECT_FALSE(ReadTaskFile(m_folder.path() + "missing.task", task));
    // A file that cannot be opened gives the plain system text, without a path.
    EXPECT_EQ(m_messages.texts(), std::vector<std::string>{GetSystemErrorText(ENOENT)});
}

TEST_F(TaskFile, AFailedWriteKeepsThePreviousRecordByteForByte)
{
    const std::string folder = GetTaskRecordFolder(12);
    // WriteTaskFile() does not create the record folder, as the last check of this test shows with
    // ID 13.
    std::filesystem::create_directories(folder);
    const std::string path = GetTaskRecordPath(12);
    ASSERT_TRUE(WriteTaskFile(path, FreshTwelve()));
    const std::string before = ReadFileBytes(path);

    CTask changed = FreshTwelve();
    changed.m_strMessage = std::string(100000, 'm');
    {
        // Accepts 40 bytes of a message of 100000, so the write breaks off inside the record.
        ScopedWriteFault full(40);
        EXPECT_FALSE(WriteTaskFile(path, changed));
    }
    EXPECT_EQ(m_messages.texts(), std::vector<std::string>{FileErrorWriteText(path, ENOSPC)});
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // A small record fails only when flushed at Close: the same result.
    m_messages.clear();
    {
        // The record has 75 bytes and stays in the buffer until the flush, which then stops after
        // 10.
        ScopedWriteFault full(10);
        EXPECT_FALSE(WriteTaskFile(path, FreshTwelve()));
    }
    EXPECT_EQ(m_messages.texts().size(), 1u);
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    m_messages.clear();
    EXPECT_FALSE(WriteTaskFile(GetTaskRecordPath(13), FreshTwelve())) << "no record folder";
    EXPECT_EQ(m_messages.texts(), std::vector<std::string>{GetSystemErrorText(ENOENT)});
}

TEST_F(TaskFile, PathsLiveInTheTaskFolder)
{
    const std::string task = m_folder.path() + "task/";
    // Has to come before GetTaskFolder(), which creates the folder as a side effect of returning
    // its path.
    EXPECT_FALSE(std::filesystem::exists(task));
    EXPECT_EQ(GetTaskFolder(), task);
    EXPECT_TRUE(std::filesystem::is_directory(task));
    EXPECT_EQ(GetTaskListPath(), task + "tasklist.cfg");
    EXPECT_EQ(GetTaskRecordFolder(12), task + "12/");
    EXPECT_EQ(GetTaskRecordPath(4999), task + "4999/.task");
}

// The forms for readers build text only: nothing appears in the program folder.
TEST_F(TaskFile, PathTextForReadersCreatesNothing)
{
    const std::string task = m_folder.path() + "task/";
    // Unlike GetTaskFolder(), this one only builds the text. The overloads that take a folder go
    // with it and put in whatever ID they are given, even a negative one.
    const std::string folder = GetTaskFolderPath();
    EXPECT_EQ(folder, task);
    EXPECT_EQ(GetTaskListPath(folder), task + "tasklist.cfg");
    EXPECT_EQ(GetTaskRecordFolder(folder, 1), task + "1/");
    EXPECT_EQ(GetTaskRecordPath(folder, 4999), task + "4999/.task");
    EXPECT_EQ(GetTaskRecordPath(folder, -17), task + "-17/.task");
    EXPECT_FALSE(std::filesystem::exists(task));
}

// Records of the common form are read by a shortcut: it must agree with the archive reader on
// every input, damaged ones included (both fail, or both give the same record).
TEST_F(TaskFile, TheShortcutReadsAsTheArchiveReaderDoes)
{
    // Fills strings, music, times, period and skip marker, so that damage can strike every kind of
    // field.
    CTask full = FreshTwelve();
    full.m_strMessage = "Take the pills\r\nnow";
    full.m_arrMusic = {"bell.mp3", "C:\\music\\song.wav"};
    full.m_timeStart = CLocalTime(kNow + 3600);
    full.m_timeLastRemind = CLocalTime(kNow - 60);
    full.m_timeSkip = CLocalTime(kNow + 7200);
    full.m_period = {1, 2, 3, 4, 5, 6, 7, 0};
    const std::string good = Bytes(full);
    // The fixed seed gives the same inputs on every run, so a mismatch can be repeated.
    std::mt19937 rng(99);
    // Before the random ones come four plain inputs: two good records, one with a stray byte where
    // a marker would begin, and an empty one.
    std::vector<std::string> inputs = {good, Bytes(FreshTwelve()), good + "x", ""};
    for (int i = 0; i < 3000; ++i)
    {
        std::string bytes = good;
        switch (rng() % 4)
        {
        case 0:
            bytes[rng() % bytes.size()] = static_cast<char>(rng());
            break;
        case 1:
            // The new size is always smaller than the old one, so at least one byte is lost and
            // the result may be empty.
            bytes.resize(rng() % bytes.size());
            break;
        case 2:
            bytes[rng() % 16] = static_cast<char>(0xFF); // long prefixes and counts
            break;
        default:
            // Inserting a byte shifts all that follows, so later lengths and counts are read from
            // the wrong place.
            bytes.insert(rng() % bytes.size(), 1, static_cast<char>(0x80 + rng() % 128));
            break;
        }
        inputs.push_back(bytes);
    }
    for (const std::string& bytes : inputs)
    {
        // Both tasks start out equal. Fields that a failed or partial read leaves alone then
        // compare equal too, and any difference comes from the readers.
        CTask shortcut = FreshTwelve();
        const bool read = ParseTaskRecord(bytes, shortcut);
        CTask reference = FreshTwelve();
        bool referenceRead = true;
        try
        {
            // This reader reports damage by throwing, ParseTaskRecord() by returning false; the
            // flag brings the two to the same form.
            CArchiveReader ar(bytes, ".task");
            ReadTaskRecord(ar, reference);
        }
        catch (const CFileError&)
        {
            referenceRead = false;
        }
        ASSERT_EQ(read, referenceRead);
        ASSERT_EQ(Bytes(shortcut), Bytes(reference));
        // Compared on its own because Bytes() leaves out an unset or expired skip time, which
        // would hide a difference.
        ASSERT_EQ(shortcut.m_timeSkip, reference.m_timeSkip);
        ASSERT_EQ(shortcut.m_period, reference.m_period);
    }
}

TEST_F(TaskFile, TaskListsRoundTripAndMatchTheSample)
{
    CTaskLists lists;
    // Starts as false, so the check below proves that the reader set it.
    bool readToEnd = false;
    ASSERT_TRUE(ReadTaskList(kData + "tasklist/good.cfg", lists, readToEnd, true));
    EXPECT_TRUE(readToEnd);
    EXPECT_EQ(lists.arrHoliday, (std::vector<std::int32_t>{3, 9}));
    EXPECT_EQ(lists.arrPeriod, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(lists.arrOneTime, (std::vector<std::int32_t>{1, 12, 5}));

    // GetTaskListPath() without an argument also creates the task folder, which the write needs.
    ASSERT_TRUE(WriteTaskList(GetTaskListPath(), lists));
    EXPECT_EQ(ReadFileBytes(GetTaskListPath()), ReadFileBytes(kData + "tasklist/good.cfg"));
    EXPECT_TRUE(m_messages.texts().empty());
}

// Damage still counts as a successful read: the return value is true and only readToEnd tells the
// caller that entries may be missing. The message is shown although the last argument is false.
TEST_F(TaskFile, DamagedTaskListsKeepTheListsReadBeforeTheDamage)
{
    struct Case
    {
        const char* name;
        std::size_t holiday;
        std::size_t period;
    };
    for (const Case& c :
         {Case{"broken_truncated_in_one_time_list.cfg", 2, 1}, Case{"broken_huge_count.cfg", 1, 0}})
    {
        m_messages.clear();
        const std::string path = kData + "tasklist/" + c.name;
        CTaskLists lists;
        // A leftover from earlier use. It must be gone afterwards, and entries read before the
        // damage in the one-time list must not be kept in part.
        lists.arrOneTime = {99};
        bool readToEnd = true;
        EXPECT_TRUE(ReadTaskList(path, lists, readToEnd, false)) << c.name;
        EXPECT_FALSE(readToEnd) << c.name;
        EXPECT_EQ(lists.arrHoliday.size(), c.holiday) << c.name;
        EXPECT_EQ(lists.arrPeriod.size(), c.period) << c.name;
        EXPECT_TRUE(lists.arrOneTime.empty()) << c.name;
        EXPECT_EQ(m_messages.texts(), std::vector<std::string>{FileErrorEndText(path)});
    }
}

// The last argument decides whether a file that cannot be opened shows a message. The return value
// is false in both cases.
TEST_F(TaskFile, AMissingListFileFailsQuietlyOnlyWhenAskedTo)
{
    CTaskLists lists;
    // Starts as true to show that a failed open sets it to false.
    bool readToEnd = true;
    EXPECT_FALSE(ReadTaskList(GetTaskListPath(), lists, readToEnd, false));
    EXPECT_FALSE(readToEnd);
    EXPECT_TRUE(m_messages.texts().empty());
    EXPECT_FALSE(ReadTaskList(GetTaskListPath(), lists, readToEnd, true));
    EXPECT_EQ(m_messages.texts(), std::vector<std::string>{GetSystemErrorText(ENOENT)});

    // Only the ".tmp" companion: the list is read from it.
    WriteFileBytes(GetTaskListPath() + ".tmp", ReadFileBytes(kData + "tasklist/good.cfg"));
    // Reading moves the ".tmp" to the real name first, so the list is complete and no ".tmp"
    // remains.
    EXPECT_TRUE(ReadTaskList(GetTaskListPath(), lists, readToEnd, false));
    EXPECT_TRUE(readToEnd);
    EXPECT_EQ(lists.arrOneTime.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(GetTaskListPath() + ".tmp"));
}
