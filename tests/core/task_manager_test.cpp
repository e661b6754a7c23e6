/*
 * Checks the task manager against a real temporary folder: what it keeps in memory, what it writes
 * to disk and what it makes of missing, broken or overdue records. A test usually adds reminders
 * through the manager, alters files or moves the clock behind its back, then restarts it and
 * compares its lists with the files read directly. The fixture resets the shared settings and
 * manager around each test, so no state carries over. Helpers build typical reminders and take
 * snapshots of the folder. Later tests cover the read-only manager, threaded loading and extreme
 * times.
 */
#include "core/archive.h"
#include "core/config_file.h"
#include "core/program_folder.h"
#include "core/safe_file.h"
#include "core/task_file.h"
#include "core/task_manager.h"
#include "core/utilities.h"
#include "support/message_recorder.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
using ::testing::TestWithParam;

// 2026-03-05 09:00:00, a Thursday.
constexpr std::int64_t kBase = Compose(5, 9, 2026, 3, 0, 0);
// Times are plain seconds, so kBase + kHour is 10:00 on that Thursday and kBase - kDay + kHour is
// 10:00 on the Wednesday before.
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

// The id is left alone here: the manager's Add methods take the task by reference and write the id
// they chose into it, which is why tests read m_nID after adding.
CTask OneTime(std::int64_t start, const std::string& description = "one")
{
    CTask task;
    task.m_timeStart = CLocalTime(start);
    task.m_strDescription = description;
    return task;
}

// A one-time reminder plus a period of one day. Nothing else differs, so the start is also the
// time of day at which it repeats.
CTask Daily(std::int64_t start, const std::string& description = "daily")
{
    CTask task = OneTime(start, description);
    task.m_period.nDays = 1;
    return task;
}

// The start is cut to midnight through GetDate because the mode has no time of day. A period of
// exactly one year in that mode is the shape GuessTaskKind takes for a holiday.
CTask Holiday(std::int64_t day, const std::string& description = "holiday")
{
    CTask task = OneTime(CLocalTime(day).GetDate().GetSeconds(), description);
    task.m_nTimeMode = kTimeModeNoFixedTime;
    task.m_period.nYears = 1;
    return task;
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder)
{
    // Folders are entered with the marker "<dir>", so a comparison of two snapshots also notices
    // an empty folder that was created or left behind. With the error code, a folder that cannot
    // be listed gives an empty map instead of an exception.
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        files[it->path().string()] = it->is_regular_file() ? ReadFileBytes(it->path()) : "<dir>";
    return files;
}

// Reads the list file from disk rather than asking the manager, so a test can tell a change that
// was saved from one made in memory. A file that ends too early fails the calling test through
// readToEnd.
CTaskLists ReadLists()
{
    CTaskLists lists;
    bool readToEnd = false;
    EXPECT_TRUE(ReadTaskList(GetTaskListPath(), lists, readToEnd, true));
    EXPECT_TRUE(readToEnd);
    return lists;
}

// Returns processor numbers and not a count, since the allowed set may have gaps, for example 2, 3
// and 6, and RestrictTo needs the actual numbers.
std::vector<std::size_t> AllowedProcessors()
{
    std::vector<std::size_t> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

// Process id 0 means the calling thread. Threads it starts afterwards inherit the mask, so the
// restriction must be set before a load begins.
void RestrictTo(const std::vector<std::size_t>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const std::size_t cpu : cpus)
        CPU_SET(cpu, &set);
    EXPECT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
}

// Linux keeps one directory entry per thread of the process under this path, the calling thread
// included.
std::size_t ThreadCount()
{
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The members are built before SetUp and destroyed after TearDown, so the folder, the clock and
// the message recorder are in place during both resets.
class TaskManagerTest : public ::testing::Test
{
protected:
    // Drops whatever settings and manager an earlier test left, so the first GetTaskManager call
    // in a test performs a real start on this test's folder.
    void SetUp() override
    {
        WriteFileBytes(m_folder.path() + "config.cfg", "");
        ResetConfigForTesting();
        ResetTaskManagerForTesting();
    }
    void TearDown() override
    {
        ResetTaskManagerForTesting();
        ResetConfigForTesting();
    }

    // A fresh start of the program on the same folder.
    CTaskManager& Restart()
    {
        // The files stay, so what the returned manager knows about stored reminders has been read
        // back from disk. Use the returned reference from here on, not one obtained before the
        // call.
        ResetTaskManagerForTesting();
        return GetTaskManager();
    }

    std::string TaskFolder() const { return m_folder.path() + "task/"; }

    // By default a folder large enough to be read ahead on several threads: daily reminders
    // "r0", "r1", ..., their bytes written straight into the folder.
    std::vector<int> WriteFullFolder(int count = 1200)
    {
        // The records bypass the manager. Ids start at 1 while positions start at 0, so ids[10] is
        // id 11 with the description "r10".
        CreateFolderTree(TaskFolder());
        CTaskLists lists;
        for (int nID = 1; nID <= count; ++nID)
        {
            // Each reminder is due one second after the one before, the first at 10:00:01. The due
            // order therefore equals the id order, and a test can compare the active list with the
            // ids directly.
            CTask task = Daily(kBase + kHour + nID, "r" + std::to_string(nID - 1));
            task.m_nID = nID;
            CMemorySink record;
            CArchiveWriter writer(record);
            WriteTaskRecord(writer, task);
            // EXPECT is used because the fatal ASSERT macros return without a value and so do not
            // compile in a function that returns one.
            EXPECT_TRUE(CreateFolderTree(GetTaskRecordFolder(nID)));
            WriteFileBytes(GetTaskRecordPath(nID), record.GetBytes());
            lists.arrPeriod.push_back(nID);
        }
        EXPECT_TRUE(WriteTaskList(GetTaskListPath(), lists));
        return std::vector<int>(lists.arrPeriod.begin(), lists.arrPeriod.end());
    }

    ScopedProgramFolder m_folder;
    // The program's clock stands at kBase until a test calls Set. The names of folders set aside
    // end in the current second, so the tests can predict them.
    ScopedNow m_now{kBase};
    MessageRecorder m_messages;
};

// A start on a folder with nothing but the config file must succeed silently and leave a valid
// list file behind.
TEST_F(TaskManagerTest, FirstStartCreatesTheFolderAndAnEmptyListFile)
{
    GetTaskManager();
    // GetPathKind gives 1 for a folder; the tests below expect -1 where nothing stands.
    EXPECT_EQ(GetPathKind(TaskFolder()), 1);
    // There are three lists, holiday, period and one-time, and an empty one is stored as a
    // two-byte count of zero, which makes six zero bytes.
    EXPECT_EQ(ReadFileBytes(TaskFolder() + "tasklist.cfg"), std::string(6, '\0'));
    EXPECT_TRUE(m_messages.texts().empty());
}

TEST_F(TaskManagerTest, MissingRecordDropsItsEntryAndTheNextOneStillLoads)
{
    CTaskManager& manager = GetTaskManager();
    CTask first = OneTime(kBase + kHour), second = OneTime(kBase + 2 * kHour);
    ASSERT_TRUE(manager.AddOneTimeTask(first));
    ASSERT_TRUE(manager.AddOneTimeTask(second));
    // This removes the record file alone. Its folder and its entry in the list file remain, so the
    // next start finds an id that leads nowhere.
    std::filesystem::remove(GetTaskRecordPath(first.m_nID));

    CTaskManager& restarted = Restart();
    EXPECT_EQ(restarted.GetOneTimeList(), std::vector<int>{second.m_nID});
    EXPECT_EQ(restarted.GetActiveList(), std::vector<int>{second.m_nID});
    // The shortened list is also written back, so a further start would not meet the dead entry
    // again.
    EXPECT_EQ(ReadLists().arrOneTime, std::vector<std::int32_t>{second.m_nID});
    EXPECT_EQ(m_messages.texts().size(), 1u); // the load error, shown once
}

TEST_F(TaskManagerTest, OneTimeReminderMissedWhileClosedIsInactiveOnDisk)
{
    CTask task = OneTime(kBase + kHour);
    ASSERT_TRUE(GetTaskManager().AddOneTimeTask(task));
    // The reminder was due at 10:00 and the program next starts at 11:00.
    m_now.Set(kBase + 2 * kHour);

    CTaskManager& manager = Restart();
    EXPECT_TRUE(manager.GetActiveList().empty());
    EXPECT_EQ(manager.GetOneTimeList(), std::vector<int>{task.m_nID});
    // The record is read straight from its file, because the manager's lists could be right while
    // the inactive flag had never been saved. The reminder itself stays in the one-time list.
    CTask stored;
    ASSERT_TRUE(ReadTaskFile(GetTaskRecordPath(task.m_nID), stored));
    EXPECT_FALSE(stored.m_bActive);
}

TEST_F(TaskManagerTest, IdOfARemovedReminderIsGivenOutAgain)
{
    CTaskManager& manager = GetTaskManager();
    std::vector<int> ids;
    for (int i = 0; i < 13; ++i)
    {
        CTask task = Daily(kBase + kHour);
        ASSERT_TRUE(manager.AddPeriodTask(task));
        ids.push_back(task.m_nID);
    }
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 13);
    // Removing 12 while 13 is still in use leaves a gap. Taking the highest id plus one would give
    // 14, so the test shows that the lowest free id is searched for.
    ASSERT_TRUE(manager.RemoveTask(12));
    EXPECT_EQ(GetPathKind(TaskFolder() + "12"), -1);
    EXPECT_EQ(manager.GetKind(12), kKindNone);

    CTask again = OneTime(kBase + kHour);
    ASSERT_TRUE(manager.AddOneTimeTask(again));
    EXPECT_EQ(again.m_nID, 12);
    EXPECT_EQ(manager.GetKind(12), kKindOneTime);
    // The id moved from the period list to the one-time list, so the kind follows the new reminder
    // and nothing of the old one clings to the number.
    EXPECT_EQ(ReadLists().arrOneTime, std::vector<std::int32_t>{12});
}

// One edit to a stored reminder. The name becomes part of the generated test's name, so it must be
// unique among the cases and made of letters and digits.
struct ChangeCase
{
    const char* name;
    void (*change)(CTask&);
    bool resetsLastRemind;
};

// TaskManagerTest already derives from the GoogleTest base class, so only the parameter interface
// is added here. TestWithParam would bring in that base a second time.
class StoreChangeTest : public TaskManagerTest, public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(StoreChangeTest, OnlyScheduleChangesResetTheLastRemindTime)
{
    CTaskManager& manager = GetTaskManager();
    CTask task = Daily(kBase + kHour);
    ASSERT_TRUE(manager.AddPeriodTask(task));
    const CLocalTime fired(kBase - kDay + kHour);
    task.m_timeLastRemind = fired;
    // This store changes nothing but the last remind time, 10:00 the day before, and must keep it.
    // If it reset the time, the Message and NeverSkip cases would fail.
    ASSERT_TRUE(manager.StoreTask(task));

    GetParam().change(task);
    ASSERT_TRUE(manager.StoreTask(task));
    CTask stored;
    ASSERT_TRUE(manager.LoadTask(task.m_nID, stored));
    // A reset gives the unset time. Moving the start from 10:00 to 11:00 does this, because an
    // alarm fired under the old schedule says nothing about the new one; a changed message leaves
    // the time standing.
    EXPECT_EQ(stored.m_timeLastRemind, GetParam().resetsLastRemind ? UnsetTime() : fired);
}

// Like its siblings below, it alters a single field, so a failing case points to the one
// comparison that is wrong.
void ChangeBeginning(CTask& task)
{
    task.m_timeStart = CLocalTime(kBase + 2 * kHour);
}
void ChangePeriod(CTask& task)
{
    task.m_period.nDays = 2;
}
void ChangeDaysBefore(CTask& task)
{
    // The advance notice shifts when the alarm is raised, so it counts as part of the schedule
    // although the occurrences stay the same.
    task.m_period.nDaysBefore = 3;
}
void ChangeTimeMode(CTask& task)
{
    task.m_nTimeMode = kTimeModeNoFixedTime;
}
void ChangeMessage(CTask& task)
{
    task.m_strMessage = "changed";
}
// This flag leaves the start, period and time mode as they are, so it must not cost the reminder
// its last remind time.
void ChangeNeverSkip(CTask& task)
{
    task.m_bNeverSkip = true;
}

// Shared by both parameterised suites; it works for a case type whose name member converts to a
// string.
template <typename Case> std::string CaseName(const ::testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Changes, StoreChangeTest,
                         ::testing::Values(ChangeCase{"Beginning", ChangeBeginning, true},
                                           ChangeCase{"Period", ChangePeriod, true},
                                           ChangeCase{"DaysBefore", ChangeDaysBefore, true},
                                           ChangeCase{"TimeMode", ChangeTimeMode, true},
                                           ChangeCase{"Message", ChangeMessage, false},
                                           ChangeCase{"NeverSkip", ChangeNeverSkip, false}),
                         CaseName<ChangeCase>);

TEST_F(TaskManagerTest, WholeDayReminderIsStoredAtMidnight)
{
    // Start 10:00 on 5 March becomes 00:00 on 5 March, and the last alarm at 09:00:05 on 4 March
    // becomes 00:00 on 4 March. Both must be cut, or a whole-day reminder would compare by a time
    // of day that it does not have.
    CTask task = OneTime(kBase + kHour);
    task.m_nTimeMode = kTimeModeNoFixedTime;
    task.m_timeLastRemind = CLocalTime(kBase - kDay + 5);
    ASSERT_TRUE(GetTaskManager().AddOneTimeTask(task));
    CTask stored;
    ASSERT_TRUE(ReadTaskFile(GetTaskRecordPath(task.m_nID), stored));
    EXPECT_EQ(stored.m_timeStart, CLocalTime(kBase).GetDate());
    EXPECT_EQ(stored.m_timeLastRemind, CLocalTime(kBase - kDay).GetDate());
}

TEST_F(TaskManagerTest, SnoozingTheSameReminderTwiceKeepsOneCopy)
{
    CTaskManager& manager = GetTaskManager();
    // No reminder 17 exists in this manager; the temporary copy does not need its original to be
    // there.
    CTask alarm = OneTime(kBase + 5 * 60, "first");
    alarm.m_nID = 17;
    ASSERT_TRUE(manager.AddTemporaryTask(alarm));
    EXPECT_EQ(alarm.m_nID, -17);
    // The first add changed the id to -17. Setting it back to 17 imitates a second snooze of the
    // original, which must land on the same copy.
    alarm.m_nID = 17;
    alarm.m_strMessage = "second";
    ASSERT_TRUE(manager.AddTemporaryTask(alarm));

    EXPECT_EQ(manager.GetTemporaryList(), std::vector<int>{-17});
    EXPECT_EQ(manager.GetKind(-17), kKindTemporary);
    CTask copy;
    ASSERT_TRUE(manager.LoadTask(-17, copy));
    EXPECT_EQ(copy.m_strMessage, "second");
    EXPECT_EQ(manager.GetActiveList(), std::vector<int>{-17});
    // A snoozed copy gets no folder, neither under its own id nor under the original's.
    EXPECT_EQ(GetPathKind(TaskFolder() + "17"), -1);
}

TEST_F(TaskManagerTest, AfterTwoThousandTemporaryRemindersTheNextFailsAndNothingIsWritten)
{
    CTaskManager& manager = GetTaskManager();
    // Taken after the manager has started, so the folder and the list file it creates are already
    // part of the snapshot.
    const auto before = Tree(m_folder.path());
    for (int i = 0; i < 2000; ++i)
    {
        CTask task = OneTime(kBase + kHour);
        ASSERT_TRUE(manager.AddTemporaryTask(task));
        // Temporary ids are handed out one after another from kFirstTemporaryId, and the range
        // holds exactly 2000 of them.
        ASSERT_EQ(task.m_nID, kFirstTemporaryId + i);
    }
    CTask extra = OneTime(kBase + kHour);
    EXPECT_FALSE(manager.AddTemporaryTask(extra));
    // Zero stands for "no id". A failed add leaves the task with it, and NewTemporaryId returns it
    // when the range is full, so callers must check for zero.
    EXPECT_EQ(extra.m_nID, 0);
    EXPECT_EQ(manager.NewTemporaryId(), 0);
    EXPECT_EQ(manager.GetTemporaryList().size(), 2000u);
    EXPECT_EQ(Tree(m_folder.path()), before);

    // 5100 lies in the middle of the full range. Freeing it makes it the one id left, so the
    // search has to find a gap and not just count on.
    ASSERT_TRUE(manager.RemoveTask(5100));
    EXPECT_EQ(manager.NewTemporaryId(), 5100);
}

// A system reminder, like a stored one, is snoozed as a copy under its negated id; a temporary
// id is kept as it is, so that storing it again replaces it.
TEST_F(TaskManagerTest, TemporaryStoreNegatesSystemIdsAndKeepsTemporaryOnes)
{
    CTaskManager& manager = GetTaskManager();
    const auto before = Tree(m_folder.path());
    // The cases sit on the borders: both ends of the temporary range keep their id, the first
    // system id and those above it are negated. The largest int is included because its negation
    // still fits in an int.
    const std::pair<int, int> cases[] = {
        {kFirstTemporaryId, kFirstTemporaryId},
        {kFirstSystemId - 1, kFirstSystemId - 1},
        {kFirstSystemId, -kFirstSystemId},
        {kFirstSystemId + 12, -(kFirstSystemId + 12)},
        {std::numeric_limits<int>::max(), -std::numeric_limits<int>::max()},
    };
    std::vector<int> expected;
    for (const auto& [id, stored] : cases)
    {
        CTask task = OneTime(kBase + kHour, "system " + std::to_string(id));
        task.m_nID = id;
        ASSERT_TRUE(manager.AddTemporaryTask(task)) << id;
        EXPECT_EQ(task.m_nID, stored) << id;
        EXPECT_EQ(manager.GetKind(stored), kKindTemporary) << id;
        CTask copy;
        ASSERT_TRUE(manager.LoadTask(stored, copy)) << id;
        // The description carries the original id, so a copy that had overwritten another one
        // would show the wrong text here.
        EXPECT_EQ(copy.m_strDescription, "system " + std::to_string(id));
        expected.push_back(stored);
    }
    // Once more: the copy under the negated id is replaced, not added.
    CTask again = OneTime(kBase + kHour, "again");
    again.m_nID = kFirstSystemId;
    ASSERT_TRUE(manager.AddTemporaryTask(again));
    EXPECT_EQ(again.m_nID, -kFirstSystemId);
    CTask copy;
    ASSERT_TRUE(manager.LoadTask(-kFirstSystemId, copy));
    EXPECT_EQ(copy.m_strDescription, "again");

    // The list still has its five entries in the order of adding, so the replaced copy kept its
    // place instead of moving to the end. The folder is unchanged because temporary reminders live
    // in memory.
    EXPECT_EQ(manager.GetTemporaryList(), expected);
    EXPECT_EQ(Tree(m_folder.path()), before);
}

// A record without a skip marker leaves the marker that the object held before reading, so
// one object reused for two records carries the first one's marker into the second unless
// the caller resets it in between.
TEST_F(TaskManagerTest, LoadingIntoAReusedObjectKeepsTheEarlierSkipMarker)
{
    CTaskManager& manager = GetTaskManager();
    CTask skipped = Daily(kBase + kHour, "skipped"), plain = Daily(kBase + 2 * kHour, "plain");
    // 10:00 on the next day, an occurrence of the daily reminder.
    const CLocalTime skip(kBase + kHour + kDay);
    skipped.m_timeSkip = skip;
    // The second record has an empty message, so this text shows whether an empty stored field
    // really overwrites what the object held before.
    skipped.m_strMessage = "from the first";
    ASSERT_TRUE(manager.AddPeriodTask(skipped));
    ASSERT_TRUE(manager.AddPeriodTask(plain));

    CTask task;
    ASSERT_TRUE(manager.LoadTask(skipped.m_nID, task));
    EXPECT_EQ(task.m_timeSkip, skip);
    ASSERT_TRUE(manager.LoadTask(plain.m_nID, task));
    EXPECT_EQ(task.m_nID, plain.m_nID);
    EXPECT_EQ(task.m_strDescription, "plain");
    EXPECT_EQ(task.m_strMessage, ""); // every stored field is the second record's
    EXPECT_EQ(task.m_timeStart, CLocalTime(kBase + 2 * kHour));
    EXPECT_EQ(task.m_timeSkip, skip); // the marker is not: the second record has none

    // Reset puts the marker back to unset, and the same load then gives the second record unmixed.
    // Code that reuses one object in a loop has to do this before each load.
    task.Reset();
    ASSERT_TRUE(manager.LoadTask(plain.m_nID, task));
    EXPECT_EQ(task.m_timeSkip, UnsetTime());
    EXPECT_EQ(task.m_strDescription, "plain");
}

TEST_F(TaskManagerTest, RemindersDueAtTheSameTimeKeepTheOrderInWhichTheyWereStored)
{
    CTaskManager& manager = GetTaskManager();
    CTask a = OneTime(kBase + kHour, "a"), b = OneTime(kBase + kHour, "b");
    CTask later = OneTime(kBase + 2 * kHour, "later"), sooner = OneTime(kBase + 30, "sooner");
    CTask never = OneTime(kBase + kHour, "inactive");
    // An inactive reminder is stored like the others but must not appear in the active list, even
    // though it shares its due time with "a" and "b".
    never.m_bActive = false;
    for (CTask* task : {&later, &a, &b, &never, &sooner})
        ASSERT_TRUE(manager.AddOneTimeTask(*task));
    // Stored as later, a, b, inactive, sooner. Sorted by due time that gives sooner at 09:00:30,
    // then "a" and "b" at 10:00 in the order they came, then later at 11:00. An unstable sort
    // could swap "a" and "b".
    EXPECT_EQ(manager.GetActiveList(),
              (std::vector<int>{sooner.m_nID, a.m_nID, b.m_nID, later.m_nID}));

    // Still so after a fresh load, which reads them in list order.
    EXPECT_EQ(Restart().GetActiveList(),
              (std::vector<int>{sooner.m_nID, a.m_nID, b.m_nID, later.m_nID}));
}

// The load sorts once at its end: reminders it stores inactive on the way (missed while the
// program was closed) change nothing in the order of the others.
TEST_F(TaskManagerTest, LoadThatStoresSomeRemindersInactiveKeepsTheDueOrderOfTheRest)
{
    CTaskManager& manager = GetTaskManager();
    CTask later = OneTime(kBase + 2 * kHour, "later"), a = OneTime(kBase + kHour, "a");
    CTask missed = OneTime(kBase + 60, "missed"), b = OneTime(kBase + kHour, "b");
    CTask daily = Daily(kBase - kDay + 30 * 60, "daily"); // 09:30 every day
    for (CTask* task : {&later, &a, &missed, &b})
        ASSERT_TRUE(manager.AddOneTimeTask(*task));
    ASSERT_TRUE(manager.AddPeriodTask(daily));
    // At 09:02 "missed" from 09:01 has passed, while the daily reminder, started yesterday, is
    // next due at 09:30 and so comes before the two at 10:00.
    m_now.Set(kBase + 120);

    CTaskManager& restarted = Restart();
    EXPECT_EQ(restarted.GetActiveList(),
              (std::vector<int>{daily.m_nID, a.m_nID, b.m_nID, later.m_nID}));
    CTask stored;
    ASSERT_TRUE(ReadTaskFile(GetTaskRecordPath(missed.m_nID), stored));
    EXPECT_FALSE(stored.m_bActive);
}

TEST_F(TaskManagerTest, RecentListIsRebuiltHourlyAndWhenTheClockGoesBack)
{
    CTaskManager& manager = GetTaskManager();
    // Due at 09:50 and 10:05. A list built at 09:00 reaches one hour ahead, so it takes the first
    // and leaves the second out.
    CTask soon = OneTime(kBase + 50 * 60, "soon"), later = OneTime(kBase + 65 * 60, "later");
    ASSERT_TRUE(manager.AddOneTimeTask(soon));
    ASSERT_TRUE(manager.AddOneTimeTask(later));

    // The time is passed in, so the test can move through the hour without touching the program's
    // clock. This first call builds the list that the next two calls reuse.
    EXPECT_EQ(manager.GetRecentList(CLocalTime(kBase)), std::vector<int>{soon.m_nID});
    // Ten minutes on, "later" is within the hour too, but the list waits for its hour.
    EXPECT_EQ(manager.GetRecentList(CLocalTime(kBase + 10 * 60)), std::vector<int>{soon.m_nID});
    EXPECT_EQ(manager.GetRecentList(CLocalTime(kBase + 60 * 60 - 1)), std::vector<int>{soon.m_nID});
    // An hour on: "soon" has passed unnoticed and turns inactive; "later" is due within it.
    EXPECT_EQ(manager.GetRecentList(CLocalTime(kBase + 60 * 60)), std::vector<int>{later.m_nID});

    // The clock set back by a day: both are a day away now.
    EXPECT_TRUE(manager.GetRecentList(CLocalTime(kBase - kDay)).empty());

    // A change forces a rebuild at once.
    m_now.Set(kBase - kDay);
    // Due at 09:01 on the day before. The query comes one second after the last rebuild, so
    // elapsed time alone would not refresh the list; the add has to mark it as outdated.
    CTask near = OneTime(kBase - kDay + 60, "near");
    ASSERT_TRUE(manager.AddOneTimeTask(near));
    EXPECT_EQ(manager.GetRecentList(CLocalTime(kBase - kDay + 1)), std::vector<int>{near.m_nID});
}

TEST_F(TaskManagerTest, RebuildTurnsRemindersWithoutNextTimeInactive)
{
    CTaskManager& manager = GetTaskManager();
    CTask gone = OneTime(kBase + 10, "gone"), kept = OneTime(kBase + 20 * 60, "kept");
    ASSERT_TRUE(manager.AddOneTimeTask(gone));
    ASSERT_TRUE(manager.AddOneTimeTask(kept));
    // "gone" was due at 09:00:10 and is now 50 seconds late with no later occurrence, while "kept"
    // is due at 09:20. One rebuild both drops the first and lists the second.
    m_now.Set(kBase + 60);
    EXPECT_EQ(manager.GetRecentList(CLocalTime(kBase + 60)), std::vector<int>{kept.m_nID});
    EXPECT_EQ(manager.GetActiveList(), std::vector<int>{kept.m_nID});
    // The flag must reach the file too, or the reminder would be active again after the next
    // start.
    CTask stored;
    ASSERT_TRUE(ReadTaskFile(GetTaskRecordPath(gone.m_nID), stored));
    EXPECT_FALSE(stored.m_bActive);
}

TEST_F(TaskManagerTest, RebuildEndsWhenAReminderCannotBeStoredInactive)
{
    CTaskManager& manager = GetTaskManager();
    CTask gone = OneTime(kBase + 10, "gone");
    ASSERT_TRUE(manager.AddOneTimeTask(gone));
    m_now.Set(kBase + 60);
    {
        // While this object lives, writes fail, so the inactive flag cannot be saved. A rebuild
        // that kept retrying until the store succeeded would never return. The inner block ends
        // the fault before the checks below.
        ScopedWriteFault full(0);
        EXPECT_TRUE(manager.GetRecentList(CLocalTime(kBase + 60)).empty());
    }
    // The reminder leaves the active list in memory even though its record could not be updated.
    EXPECT_TRUE(manager.GetActiveList().empty());
    EXPECT_FALSE(m_messages.texts().empty()); // the failed write was reported
}

TEST_F(TaskManagerTest, DueCheckFindsDueRemindersInRecentOrderExceptPendingAndCurrent)
{
    CTaskManager& manager = GetTaskManager();
    CTask a = OneTime(kBase + 30, "a"), b = OneTime(kBase + 30, "b"), c = OneTime(kBase + 30, "c");
    CTask future = OneTime(kBase + 31, "future");
    for (CTask* task : {&a, &b, &c, &future})
        ASSERT_TRUE(manager.AddOneTimeTask(*task));
    m_now.Set(kBase + 30);
    // CheckDue takes the time, a test that says which reminders are already pending, the id of the
    // current one with 0 for none, and whether the program is busy. This test reports nothing as
    // pending.
    const auto none = [](int) { return false; };
    // A reminder counts as due in the very second of its time, so the three at 09:00:30 are found
    // and the one at 09:00:31 is not.
    const auto due = manager.CheckDue(CLocalTime(kBase + 30), none, 0, false);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[0].nID, a.m_nID);
    EXPECT_EQ(due[1].nID, b.m_nID);
    EXPECT_EQ(due[2].nID, c.m_nID);
    EXPECT_EQ(due[0].timeDue, CLocalTime(kBase + 30));

    const auto pendingB = [&](int nID) { return nID == b.m_nID; };
    // "b" is excluded as pending and "c" as the current one, which leaves "a". This keeps a
    // reminder that is already waiting or on show from being raised twice.
    const auto some = manager.CheckDue(CLocalTime(kBase + 30), pendingB, c.m_nID, false);
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some[0].nID, a.m_nID);

    // Past the grace, unless busy, they turn inactive; a pending one is left alone.
    m_now.Set(kBase + 40);
    // Ten seconds late is too late to be raised, but a busy program must not lose reminders for
    // that: none is returned and all four stay active.
    EXPECT_TRUE(manager.CheckDue(CLocalTime(kBase + 40), none, 0, true).empty());
    EXPECT_EQ(manager.GetActiveList().size(), 4u);
    // No longer busy, so "a", "c" and also "future", nine seconds late, turn inactive. The pending
    // "b" is still to be shown and must survive.
    manager.CheckDue(CLocalTime(kBase + 40), pendingB, 0, false);
    EXPECT_EQ(manager.GetActiveList(), std::vector<int>{b.m_nID});
}

TEST_F(TaskManagerTest, UnreadableRecordIsMovedAsideAndItsIdFreed)
{
    CTask task = Daily(kBase + kHour), other = Daily(kBase + kHour);
    ASSERT_TRUE(GetTaskManager().AddPeriodTask(task));
    ASSERT_TRUE(GetTaskManager().AddPeriodTask(other));
    WriteFileBytes(GetTaskRecordPath(task.m_nID), "broken");
    // A foreign file in the same folder shows that the whole folder is moved, not just the record,
    // so nothing the user put there is lost.
    WriteFileBytes(GetTaskRecordFolder(task.m_nID) + "note.txt", "mine");

    CTaskManager& manager = Restart();
    EXPECT_EQ(manager.GetPeriodList(), std::vector<int>{other.m_nID});
    EXPECT_EQ(ReadLists().arrPeriod, std::vector<std::int32_t>{other.m_nID});
    // The new folder is named after the id and the current second, here kBase because the clock
    // has not moved.
    const std::string kept =
        TaskFolder() + "damaged/" + std::to_string(task.m_nID) + "-" + std::to_string(kBase) + "/";
    EXPECT_EQ(ReadFileBytes(kept + ".task"), "broken");
    EXPECT_EQ(ReadFileBytes(kept + "note.txt"), "mine");
    EXPECT_EQ(GetPathKind(TaskFolder() + std::to_string(task.m_nID)), -1);
    // Asking for a new id does not reserve it: the add below receives the same number.
    EXPECT_EQ(manager.NewTaskId(), task.m_nID);

    // The same id broken again in the same second is kept beside the first one.
    CTask again = Daily(kBase + kHour);
    ASSERT_TRUE(manager.AddPeriodTask(again));
    ASSERT_EQ(again.m_nID, task.m_nID);
    WriteFileBytes(GetTaskRecordPath(again.m_nID), "broken again");
    Restart();
    EXPECT_EQ(ReadFileBytes(kept + ".task"), "broken");
    EXPECT_EQ(ReadFileBytes(TaskFolder() + "damaged/" + std::to_string(task.m_nID) + "-" +
                            std::to_string(kBase) + ".1/.task"),
              "broken again");
}

// The folder's number is the id: a record written with another (0, or a copied folder's) is
// loaded under its folder's number and its store writes that folder, not the one it names.
TEST_F(TaskManagerTest, AFoldersNumberIsItsRecordsId)
{
    CTask first = Daily(kBase + kHour, "first"), second = Daily(kBase + 2 * kHour, "second");
    ASSERT_TRUE(GetTaskManager().AddPeriodTask(first));
    ASSERT_TRUE(GetTaskManager().AddPeriodTask(second));
    const std::string firstBytes = ReadFileBytes(GetTaskRecordPath(first.m_nID));
    // The second folder now holds a copy of the first; a third record says it is 0.
    WriteFileBytes(GetTaskRecordPath(second.m_nID), firstBytes);
    CTask zero = Daily(kBase + 3 * kHour, "zero");
    ASSERT_TRUE(GetTaskManager().AddPeriodTask(zero));
    zero.m_nID = 0;
    // The three adds gave the ids 1, 2 and 3, so folder 3 is the one of "zero".
    ASSERT_TRUE(WriteTaskFile(GetTaskRecordPath(3), zero));

    CTaskManager& manager = Restart();
    for (const int nID : {second.m_nID, 3})
    {
        CTask task;
        ASSERT_TRUE(manager.LoadTask(nID, task));
        EXPECT_EQ(task.m_nID, nID);
        task.m_strMessage = "changed";
        // If the store went by the id inside the record, this would overwrite the first reminder's
        // file; the comparison with firstBytes below guards against that.
        ASSERT_TRUE(manager.StoreTask(task));
        CTask stored;
        ASSERT_TRUE(ReadTaskFile(GetTaskRecordPath(nID), stored));
        // The store also corrects the number inside the record, so the mismatch is gone after the
        // first save.
        EXPECT_EQ(stored.m_nID, nID);
        EXPECT_EQ(stored.m_strMessage, "changed");
    }
    EXPECT_EQ(ReadFileBytes(GetTaskRecordPath(first.m_nID)), firstBytes);
    EXPECT_EQ(manager.GetPeriodList(), (std::vector<int>{first.m_nID, second.m_nID, 3}));
    // 4 would be the next free id. Its absence shows that no record was saved as a new reminder.
    EXPECT_EQ(GetPathKind(TaskFolder() + "4"), -1);
    EXPECT_TRUE(m_messages.texts().empty());
}

// While the program runs: a record damaged since it was loaded is set aside and its id leaves
// the lists; one that is simply gone, or reads again, stays.
TEST_F(TaskManagerTest, ARecordDamagedWhileRunningIsSetAsideWhenWanted)
{
    CTask damaged = Daily(kBase + kHour), gone = Daily(kBase + kHour), fine = Daily(kBase + kHour);
    CTaskManager& manager = GetTaskManager();
    for (CTask* task : {&damaged, &gone, &fine})
        ASSERT_TRUE(manager.AddPeriodTask(*task));
    WriteFileBytes(GetTaskRecordPath(damaged.m_nID), "broken");
    // The file is deleted but its folder and its list entries stay, unlike a removal through the
    // manager.
    ASSERT_EQ(std::remove(GetTaskRecordPath(gone.m_nID).c_str()), 0);

    // True means the record was set aside and its id dropped; false means the lists were left
    // alone. A missing file is not damage, so it gives false as well.
    EXPECT_TRUE(manager.DropUnreadable(damaged.m_nID));
    EXPECT_FALSE(manager.DropUnreadable(gone.m_nID));
    EXPECT_FALSE(manager.DropUnreadable(fine.m_nID));
    EXPECT_EQ(manager.GetPeriodList(), (std::vector<int>{gone.m_nID, fine.m_nID}));
    EXPECT_EQ(ReadLists().arrPeriod, (std::vector<std::int32_t>{gone.m_nID, fine.m_nID}));
    EXPECT_EQ(ReadFileBytes(TaskFolder() + "damaged/" + std::to_string(damaged.m_nID) + "-" +
                            std::to_string(kBase) + "/.task"),
              "broken");
    // A dropped id has no schedule, so callers that still hold the number must expect null.
    EXPECT_EQ(manager.GetSchedule(damaged.m_nID), nullptr);
}

// Permission bits do not stop the superuser, so the way is blocked by what stands at "damaged".
TEST_F(TaskManagerTest, UnreadableRecordStaysInPlaceWhenItCannotBeMovedAndSaysWhy)
{
    struct Case
    {
        const char* name;
        void (*block)(const std::string& damaged);
        int error;
    };
    // With a plain file at "damaged", a path below it fails with ENOTDIR. With a link whose target
    // does not exist, the path resolves to nothing and fails with ENOENT. The lambdas capture
    // nothing, so they convert to the function pointer.
    const Case cases[] = {
        {"file in the way",
         [](const std::string& damaged) { WriteFileBytes(damaged, "a file in the way"); }, ENOTDIR},
        // The folder cannot be made there, nor can anything be moved into it.
        {"link to nothing",
         [](const std::string& damaged)
         { std::filesystem::create_symlink(damaged + "-nowhere", damaged); },
         ENOENT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears the previous case's obstacle and records. The Restart below then creates the
        // folder anew, so each case begins alike.
        std::filesystem::remove_all(TaskFolder());
        CTask task = Daily(kBase + kHour);
        ASSERT_TRUE(Restart().AddPeriodTask(task));
        WriteFileBytes(GetTaskRecordPath(task.m_nID), "broken");
        c.block(TaskFolder() + "damaged");
        // Messages from the preparation are discarded, so the count below covers the reload alone.
        m_messages.clear();

        CTaskManager& manager = Restart();
        EXPECT_TRUE(manager.GetPeriodList().empty());
        EXPECT_EQ(ReadFileBytes(GetTaskRecordPath(task.m_nID)), "broken");
        // The broken folder still stands under this number. Giving the id out again would write a
        // new reminder over the record that was to be kept.
        EXPECT_NE(manager.NewTaskId(), task.m_nID);
        // The load error first, then the reason the folder could not be moved.
        ASSERT_FALSE(m_messages.texts().empty());
        EXPECT_EQ(m_messages.texts().size(), 2u);
        // The text must match the particular error code, which shows that the error of the failed
        // move was kept and not replaced by a later call's.
        EXPECT_EQ(m_messages.texts().back(), GetSystemErrorText(c.error));
    }
}

TEST_F(TaskManagerTest, RemindersLostFromABrokenListFileAreRecoveredByKind)
{
    CTaskManager& manager = GetTaskManager();
    CTask holiday = Holiday(kBase + 10 * kDay), period = Daily(kBase + kHour);
    CTask weekday = Holiday(kBase + 20 * kDay, "second Monday");
    weekday.m_nTimeMode |= kTimeModeNoFixedDate;
    // In the mode without a fixed date these two fields do not hold a time: nHours is the week of
    // the month and nMinutes the weekday. 2 and 2 mean the second Monday; 5 and 6, used further
    // below, the last Friday.
    weekday.m_period.nHours = 2;
    weekday.m_period.nMinutes = 2;
    CTask oneTime = OneTime(kBase + kHour), inactive = OneTime(kBase + kHour, "off");
    // Recovery must not depend on the active flag: this one returns to the one-time list but is
    // left out of the four active reminders counted below.
    inactive.m_bActive = false;
    ASSERT_TRUE(manager.AddHolidayTask(holiday));
    ASSERT_TRUE(manager.AddPeriodTask(period));
    ASSERT_TRUE(manager.AddHolidayTask(weekday));
    ASSERT_TRUE(manager.AddOneTimeTask(oneTime));
    ASSERT_TRUE(manager.AddOneTimeTask(inactive));
    // A folder that holds no record stays as it is.
    ASSERT_TRUE(CreateFolderTree(TaskFolder() + "77"));
    WriteFileBytes(TaskFolder() + "77/.task", "junk");

    // Cut the list file inside its first list: only the first holiday id survives.
    const std::string list = ReadFileBytes(GetTaskListPath());
    // Two bytes hold the count, four the first id, and one byte is left of the second id. The
    // weekday holiday and everything in the other two lists must then be found from the folders.
    WriteFileBytes(GetTaskListPath(), list.substr(0, 2 + 4 + 1));

    CTaskManager& restarted = Restart();
    // Recovered ids join the list that their record's mode and period suggest, after those that
    // could still be read.
    EXPECT_EQ(restarted.GetHolidayList(), (std::vector<int>{holiday.m_nID, weekday.m_nID}));
    EXPECT_EQ(restarted.GetPeriodList(), std::vector<int>{period.m_nID});
    EXPECT_EQ(restarted.GetOneTimeList(), (std::vector<int>{oneTime.m_nID, inactive.m_nID}));
    EXPECT_EQ(restarted.GetActiveList().size(), 4u);
    const CTaskLists lists = ReadLists();
    EXPECT_EQ(lists.arrHoliday, (std::vector<std::int32_t>{holiday.m_nID, weekday.m_nID}));
    EXPECT_EQ(lists.arrOneTime, (std::vector<std::int32_t>{oneTime.m_nID, inactive.m_nID}));
    EXPECT_EQ(ReadFileBytes(TaskFolder() + "77/.task"), "junk");

    // With the list file gone altogether, the same.
    std::filesystem::remove(GetTaskListPath());
    // Now no id comes from a list, so each kind is derived from its record alone.
    EXPECT_EQ(Restart().GetPeriodList(), std::vector<int>{period.m_nID});
    EXPECT_EQ(ReadLists().arrPeriod, std::vector<std::int32_t>{period.m_nID});
}

struct KindCase
{
    const char* name;
    std::int32_t nTimeMode;
    // The cases fill it by position: years, months, days, hours and minutes come first, and the
    // days before stand in seventh place.
    CRemindPeriod period;
    int nKind;
};

// The kind is worked out from the record alone, so this fixture starts no manager and needs just
// the settings and a folder.
class GuessKindTest : public TestWithParam<KindCase>
{
protected:
    // A fresh record reads the default music from the settings.
    void SetUp() override { ResetConfigForTesting(); }
    void TearDown() override { ResetConfigForTesting(); }

    ScopedProgramFolder m_folder;
    MessageRecorder m_messages;
};

TEST_P(GuessKindTest, FollowsWhatTheEditorPagesStore)
{
    CTask task;
    task.m_nTimeMode = GetParam().nTimeMode;
    task.m_period = GetParam().period;
    EXPECT_EQ(GuessTaskKind(task), GetParam().nKind);
}

// Mode 1 is whole-day, 2 has a time, and 5 adds the missing fixed date to 1. Exactly one year in a
// whole-day mode is a holiday, whatever the days before. Hours do not count as a period in mode 1,
// so {0, 0, 0, 5} is one-time there, while an hour in mode 2 makes a period.
INSTANTIATE_TEST_SUITE_P(
    Records, GuessKindTest,
    ::testing::Values(KindCase{"Empty", 2, {}, kKindOneTime},
                      KindCase{"WholeDayWithHoursOnly", 1, {0, 0, 0, 5, 0, 0, 0, 0}, kKindOneTime},
                      KindCase{"Yearly", 1, {1, 0, 0, 0, 0, 0, 0, 0}, kKindHoliday},
                      KindCase{"YearlyWithDaysBefore", 1, {1, 0, 0, 0, 0, 0, 7, 0}, kKindHoliday},
                      KindCase{"YearlyOnAWeekday", 5, {1, 0, 0, 2, 2, 0, 0, 0}, kKindHoliday},
                      KindCase{"YearlyAtATime", 2, {1, 0, 0, 0, 0, 0, 0, 0}, kKindPeriod},
                      KindCase{"EveryTwoYears", 1, {2, 0, 0, 0, 0, 0, 0, 0}, kKindPeriod},
                      KindCase{"YearAndADay", 1, {1, 0, 1, 0, 0, 0, 0, 0}, kKindPeriod},
                      KindCase{"Monthly", 1, {0, 1, 0, 0, 0, 0, 0, 0}, kKindPeriod},
                      KindCase{"Hourly", 2, {0, 0, 0, 1, 0, 0, 0, 0}, kKindPeriod}),
    CaseName<KindCase>);

TEST_F(TaskManagerTest, FailedWriteOfANewReminderLeavesNoTraceAndCanBeRetried)
{
    CTaskManager& manager = GetTaskManager();
    const auto before = Tree(m_folder.path());
    CTask task = OneTime(kBase + kHour);
    {
        // The fault covers this one add and ends with the block, so the retry below meets a
        // working disk.
        ScopedWriteFault full(10);
        EXPECT_FALSE(manager.AddOneTimeTask(task));
    }
    // A caller could take a non-zero id for a stored reminder, so the failed add must put it back
    // to zero.
    EXPECT_EQ(task.m_nID, 0);
    EXPECT_EQ(Tree(m_folder.path()), before);
    EXPECT_TRUE(manager.GetActiveList().empty());

    ASSERT_TRUE(manager.AddOneTimeTask(task));
    // The failed attempt did not use up a number: the retry still gets the first id.
    EXPECT_EQ(task.m_nID, 1);
    EXPECT_EQ(ReadLists().arrOneTime, std::vector<std::int32_t>{1});
}

TEST_F(TaskManagerTest, RemovalRefusesSystemAndUnknownIds)
{
    CTaskManager& manager = GetTaskManager();
    CTask task = OneTime(kBase + kHour);
    // The list is chosen by the method called and not by the record's shape: this task has no
    // period, yet it is kept as a holiday.
    ASSERT_TRUE(manager.AddHolidayTask(task));
    // 7000 is a system id, which has no stored record that could be removed.
    EXPECT_FALSE(manager.RemoveTask(7000));
    EXPECT_FALSE(manager.RemoveTask(task.m_nID + 1));
    EXPECT_TRUE(manager.RemoveTask(task.m_nID));
    // Removing twice is harmless but reports false, because the id is unknown after the first
    // removal.
    EXPECT_FALSE(manager.RemoveTask(task.m_nID));
    EXPECT_TRUE(ReadLists().arrHoliday.empty());
    EXPECT_EQ(manager.GetSchedule(task.m_nID), nullptr);
}

TEST_F(TaskManagerTest, ScheduleIsBuiltOnDemandAlsoForInactiveReminders)
{
    CTaskManager& manager = GetTaskManager();
    CTask task = Daily(kBase + kHour);
    // Inactive reminders are not in the active list, so no schedule is needed for them until
    // someone asks.
    task.m_bActive = false;
    ASSERT_TRUE(manager.AddPeriodTask(task));
    CTaskSchedule* schedule = manager.GetSchedule(task.m_nID);
    ASSERT_NE(schedule, nullptr);
    CLocalTime next;
    ASSERT_TRUE(schedule->GetNextRemindTime(CLocalTime(kBase), next));
    EXPECT_EQ(next, CLocalTime(kBase + kHour));
    // The second call returns the same object. The manager owns it, so callers must not delete it,
    // and must not use it once the reminder is gone.
    EXPECT_EQ(manager.GetSchedule(task.m_nID), schedule);
    EXPECT_EQ(manager.GetSchedule(4321), nullptr);
}

TEST_F(TaskManagerTest, ReadOnlyManagerNeverChangesTheFolder)
{
    CTask missed = OneTime(kBase + kHour, "missed"), broken = Daily(kBase + kHour, "broken");
    CTask daily = Daily(kBase + 2 * kHour, "daily");
    ASSERT_TRUE(GetTaskManager().AddOneTimeTask(missed));
    ASSERT_TRUE(GetTaskManager().AddPeriodTask(broken));
    ASSERT_TRUE(GetTaskManager().AddPeriodTask(daily));
    // The first manager is dropped before the files are altered, so it cannot write over the
    // damage.
    ResetTaskManagerForTesting();
    WriteFileBytes(GetTaskRecordPath(broken.m_nID), "broken");
    const std::string list = ReadFileBytes(GetTaskListPath());
    // The one-time list comes last in the file, so the missing byte cuts the id of "missed", which
    // then has to be found from its folder.
    WriteFileBytes(GetTaskListPath(), list.substr(0, list.size() - 1));
    // At 12:00 "missed" from 10:00 is over, while "daily" has its next time at 11:00 tomorrow and
    // stays active.
    m_now.Set(kBase + 3 * kHour);
    // Taken after the damage, so any repair would show: a completed list file, a folder set aside
    // or an inactive flag saved.
    const auto before = Tree(m_folder.path());

    // A separate object, not the shared manager. It loads nothing by itself here, so LoadAll is
    // called explicitly.
    CTaskManager manager(CTaskManager::Storage::ReadOnly);
    manager.LoadAll();
    EXPECT_EQ(manager.GetActiveList(), std::vector<int>{daily.m_nID});
    EXPECT_EQ(manager.GetPeriodList(), std::vector<int>{daily.m_nID});
    EXPECT_EQ(manager.GetOneTimeList(), std::vector<int>{missed.m_nID}); // recovered in memory
    CTask task;
    ASSERT_TRUE(manager.LoadTask(daily.m_nID, task));
    task.m_timeLastRemind = CLocalTime(kBase + 2 * kHour + kDay);
    // Store, add and remove report success and take effect in memory, so callers need no special
    // path for a read-only manager.
    ASSERT_TRUE(manager.StoreTask(task));
    CTask added = OneTime(kBase + 4 * kHour);
    ASSERT_TRUE(manager.AddOneTimeTask(added));
    EXPECT_NE(added.m_nID, daily.m_nID);
    ASSERT_TRUE(manager.RemoveTask(daily.m_nID));
    EXPECT_EQ(Tree(m_folder.path()), before);

    // Not even the task folder is made when there is none.
    TempDir empty;
    SetProgramFolderOverride(empty.path());
    CTaskManager none(CTaskManager::Storage::ReadOnly);
    none.LoadAll();
    EXPECT_TRUE(none.GetActiveList().empty());
    EXPECT_EQ(GetPathKind(empty.path() + "task"), -1);
    // The temporary folder is deleted at the end of this test body. The override must lead back to
    // the fixture's folder before that, because TearDown still runs afterwards.
    SetProgramFolderOverride(m_folder.path());
}

TEST_F(TaskManagerTest, ReadOnlyLoadOfAFullFolderReadsAheadAndStillReportsDamage)
{
    const std::vector<int> ids = WriteFullFolder();
    WriteFileBytes(GetTaskRecordPath(ids[40]), "broken");
    std::filesystem::remove(GetTaskRecordPath(ids[700]));
    m_messages.clear();

    CTaskManager manager(CTaskManager::Storage::ReadOnly);
    std::vector<int> loaded;
    // The callback runs once for each reminder that loaded, in list order, and skips the two that
    // could not be read.
    manager.LoadAll([&loaded](int nID, CTask&) { loaded.push_back(nID); });
    std::vector<int> expected = ids;
    // The later position is erased first. Erasing 40 first would shift the rest down, and position
    // 700 would then hold the wrong id.
    expected.erase(expected.begin() + 700);
    expected.erase(expected.begin() + 40);
    EXPECT_EQ(manager.GetPeriodList(), expected);
    EXPECT_EQ(manager.GetActiveList(), expected);
    EXPECT_EQ(loaded, expected);
    CTask task;
    ASSERT_TRUE(manager.LoadTask(ids.back(), task));
    EXPECT_EQ(task.m_strDescription, "r" + std::to_string(ids.size() - 1));
    // The two messages come in list order although several threads read the files, so reporting
    // does not depend on which thread finishes first.
    ASSERT_EQ(m_messages.texts().size(), 2u);
    EXPECT_NE(m_messages.texts()[0].find(GetTaskRecordPath(ids[40])), std::string::npos)
        << m_messages.texts()[0];
    EXPECT_NE(m_messages.texts()[1].find(GetTaskRecordPath(ids[700])), std::string::npos)
        << m_messages.texts()[1];
}

// Reading ahead takes the processors beside the load, as far as the files keep them busy: for
// a small folder, or on one processor, the load reads alone; on two, one thread reads beside
// it.
TEST_F(TaskManagerTest, LoadReadsAheadOnNoMoreThreadsThanItsProcessors)
{
    const std::vector<std::size_t> allowed = AllowedProcessors();
    const auto threadsDuringLoad = [&allowed](std::size_t cpus)
    {
        // The limit is set before the load starts because the number of reading threads follows
        // from the processors available. The smaller of the two counts is taken so that the range
        // never runs past the allowed set.
        RestrictTo(std::vector<std::size_t>(
            allowed.begin(),
            allowed.begin() + static_cast<std::ptrdiff_t>(std::min(cpus, allowed.size()))));
        // Counted before the load, so threads that the test program already has are not blamed on
        // it.
        const std::size_t before = ThreadCount();
        std::size_t most = 0;
        CTaskManager manager(CTaskManager::Storage::ReadOnly);
        // The callback samples the thread count while the load is under way. It runs at least
        // once, so the highest value is never below the count taken before and the unsigned
        // subtraction cannot wrap.
        manager.LoadAll([&most](int, CTask&) { most = std::max(most, ThreadCount()); });
        // Gives the thread all its processors back, for the next measurement as well as for later
        // tests.
        RestrictTo(allowed);
        return most - before;
    };
    WriteFullFolder(100);
    // All processors are offered, so the result of zero comes from the small number of files.
    EXPECT_EQ(threadsDuringLoad(allowed.size()), 0u);

    WriteFullFolder();
    EXPECT_EQ(threadsDuringLoad(1), 0u);
    if (allowed.size() >= 2)
    {
        // At most one, not exactly one: a reader may have finished before a sample is taken.
        EXPECT_LE(threadsDuringLoad(2), 1u);
    }
}

// The start-up load reads a full folder ahead as well; what it cannot read that way goes
// through the safe file as before: a record left only as its ".tmp" is put back in place,
// a damaged one is reported and set aside, a missing one drops out.
TEST_F(TaskManagerTest, LoadOfAFullFolderReadsAheadAndStillRepairs)
{
    const std::vector<int> ids = WriteFullFolder();
    const std::string onlyTmp = GetTaskRecordPath(ids[10]);
    // Leaves the state of a save that was interrupted before its last rename: the complete record
    // exists under the temporary name alone.
    std::filesystem::rename(onlyTmp, onlyTmp + ".tmp");
    WriteFileBytes(GetTaskRecordPath(ids[40]), "broken");
    std::filesystem::remove(GetTaskRecordPath(ids[700]));
    m_messages.clear();

    CTaskManager& manager = Restart();
    // The record left as ".tmp" is not erased from the expected ids, since it must come back with
    // its place in the list unchanged.
    std::vector<int> expected = ids;
    expected.erase(expected.begin() + 700);
    expected.erase(expected.begin() + 40);
    EXPECT_EQ(manager.GetPeriodList(), expected);
    EXPECT_EQ(manager.GetActiveList(), expected);
    EXPECT_EQ(ReadLists().arrPeriod, std::vector<std::int32_t>(expected.begin(), expected.end()));
    EXPECT_TRUE(std::filesystem::exists(onlyTmp));
    EXPECT_FALSE(std::filesystem::exists(onlyTmp + ".tmp"));
    CTask task;
    ASSERT_TRUE(manager.LoadTask(ids[10], task));
    EXPECT_EQ(task.m_strDescription, "r10");
    EXPECT_EQ(GetPathKind(TaskFolder() + std::to_string(ids[40])), -1); // set aside
    // One message for the damaged record and one for the missing record. The repaired one is put
    // back without a word.
    ASSERT_EQ(m_messages.texts().size(), 2u);
    EXPECT_NE(m_messages.texts()[0].find(GetTaskRecordPath(ids[40])), std::string::npos)
        << m_messages.texts()[0];
}

TEST_F(TaskManagerTest, MusicPathsComeFromTheMusicFolder)
{
    CTaskManager& manager = GetTaskManager();
    EXPECT_EQ(manager.GetMusicFolder(), m_folder.path() + "music/");
    // A stored path may come from another folder or a Windows machine. Its last part, after the
    // backslash, is kept and looked up in the music folder.
    EXPECT_EQ(manager.ResolveMusicPath(std::string("C:\\old\\ring.mp3")),
              m_folder.path() + "music/ring.mp3");
    // No music at all gives an empty path, not the path of the folder.
    EXPECT_EQ(manager.ResolveMusicPath(std::nullopt), "");
}
// Damaged records whose times lie far outside the calendar, or whose series would have to be
// stepped for billions of periods: the start-up load ends at once (run with a short ctest
// timeout as well) and the stored seconds stay as they were.
TEST_F(TaskManagerTest, RecordsWithExtremeTimesLoadQuickly)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Record
    {
        std::int64_t start;
        std::int64_t lastRemind;
        int years, months, days;
        int mode;
        bool active; // expected after the load
    };
    // Compose takes day, hour, year, month, minute and second, so this is 09:00 on 1 January of
    // the year -2000000000.
    const std::int64_t farBack = Compose(1, 9, -2000000000, 1, 0, 0);
    const std::int64_t unset = kUnsetSeconds;
    // The rows vary where the time breaks: at the ends of the 64-bit range, around the first
    // calendar second, in the start or in the last alarm. The final column says whether a next
    // occurrence can still be found.
    const Record records[] = {
        {kMin, unset, 0, 1, 0, kTimeModeFixedTime, false},
        {kMin + 1, kMax - 1, 1, 0, 0, kTimeModeNoFixedTime, false},
        {kMinCalendarSeconds - 1, unset, 1, 0, 0, kTimeModeFixedTime, false},
        {kMin, unset, 0, 1, 0, kTimeModeFixedTime | kTimeModeNoFixedDate, false},
        {kMinCalendarSeconds, unset, 0, 1, 1, kTimeModeFixedTime, false}, // no closed form
        // Yearly from two billion years back: the day moves on to January 31 before 1970.
        {farBack, unset, 1, 0, 0, kTimeModeFixedTime, true},
        // Monthly, it moves on to a 32nd, which no month before 1970 has: the series ends.
        {Compose(1, 0, -1999999999, 1, 0, 0), unset, 0, 1, 0, kTimeModeNoFixedTime, false},
        // The last alarm cannot be stepped from.
        {Compose(1, 9, 2020, 1, 0, 0), kMin, 1, 0, 0, kTimeModeFixedTime, false},
        {kMax, unset, 0, 1, 0, kTimeModeFixedTime, true}, // its own first occurrence
    };
    CTaskLists lists;
    int nID = 0;
    for (const Record& r : records)
    {
        CTask task;
        task.m_nID = ++nID;
        task.m_timeStart = CLocalTime(r.start);
        task.m_timeLastRemind = CLocalTime(r.lastRemind);
        task.m_period.nYears = r.years;
        task.m_period.nMonths = r.months;
        task.m_period.nDays = r.days;
        // Without a fixed date the period also has to name a week and a weekday for the record to
        // be complete.
        if (r.mode & kTimeModeNoFixedDate)
        {
            task.m_period.nHours = 5;   // last
            task.m_period.nMinutes = 6; // Friday
        }
        task.m_nTimeMode = r.mode;
        std::filesystem::create_directories(TaskFolder() + std::to_string(nID));
        // Written directly, because adding through the manager would already cut whole-day times
        // to midnight and so change the values under test.
        ASSERT_TRUE(WriteTaskFile(GetTaskRecordPath(nID), task));
        lists.arrPeriod.push_back(nID);
    }
    ASSERT_TRUE(WriteTaskList(GetTaskListPath(), lists));

    CTaskManager& manager = Restart();
    // The records are readable, so none may be treated as damaged: even those without a next time
    // stay in the period list.
    EXPECT_EQ(manager.GetPeriodList().size(), std::size(records));
    const std::vector<int> active = manager.GetActiveList();
    // Ids are positions in the table plus one, so counting again from zero pairs each record with
    // its row.
    nID = 0;
    for (const Record& r : records)
    {
        ++nID;
        // Counting, rather than searching, also catches an id that is listed twice.
        EXPECT_EQ(std::count(active.begin(), active.end(), nID), r.active ? 1 : 0) << nID;
        CTask stored;
        ASSERT_TRUE(ReadTaskFile(GetTaskRecordPath(nID), stored));
        // Rows that turn inactive are saved again during the load, and that save must not replace
        // the odd start time with a corrected one.
        EXPECT_EQ(stored.m_timeStart.GetSeconds(), r.start) << nID;
        EXPECT_EQ(stored.m_bActive, r.active) << nID;
        if (r.start == farBack)
        {
            CLocalTime next;
            ASSERT_TRUE(manager.GetSchedule(nID)->GetNextRemindTime(CLocalTime(kBase), next));
            // The series has settled on 31 January. Seen from 5 March 2026, this year's date has
            // passed, so the next one is 31 January 2027 at 09:00.
            EXPECT_EQ(next, CLocalTime(31, 9, 2027, 1, 0, 0)) << FormatFull(next);
        }
    }
    EXPECT_TRUE(m_messages.texts().empty());
}

} // namespace
