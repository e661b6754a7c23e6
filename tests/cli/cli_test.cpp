// Runs the real brevio-cli against temporary data folders.

#include "core/archive.h"
#include "core/calendar.h"
#include "core/config_file.h"
#include "core/program_folder.h"
#include "core/task_file.h"
#include "core/utilities.h"
#include "support/message_recorder.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
// Adding it keeps the time of day: kBase + kDay is Friday, March 6, again at 09:00:00.
constexpr std::int64_t kDay = 86400;
// 2026-03-05 09:00:00, a Thursday.
constexpr std::int64_t kBase = Compose(5, 9, 2026, 3, 0, 0);

using Result = ProcessResult;

// A final newline does not produce an extra empty line, and empty text gives no lines. Blank lines
// in between are kept.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An empty field between two tabs is kept, but one after a final tab is dropped.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

// Expected times are formatted with the same library function in this process. The test of "next"
// compares one of them with literal text, so that the format itself is checked too.
std::string TimeLine(std::int64_t seconds)
{
    return std::to_string(seconds) + " " + FormatFull(CLocalTime(seconds));
}

// Compares names and contents but not times, so rewriting a file with the same bytes goes
// unnoticed. Folders are listed with empty contents, which makes a newly created one show up.
std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files[entry.path().string()] = entry.is_regular_file() ? ReadFileBytes(entry.path()) : "";
    return files;
}

class CliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file comes first, then the folder override and the reset, so that records built in
        // this process take their default music from this configuration. The override does not
        // reach the command-line program, which is told its folder with --data.
        WriteFileBytes(m_data.path() + "config.cfg", "DEFAULT_MUSIC=bell.mp3\n");
        SetProgramFolderOverride(m_data.path());
        ResetConfigForTesting();
    }
    void TearDown() override
    {
        // The override belongs to the whole test process and would otherwise still point at this
        // test's folder when the next one starts.
        SetProgramFolderOverride(std::nullopt);
        ResetConfigForTesting();
    }

    // Adds no options of its own, for tests that place --data and --now themselves.
    Result Run(const std::vector<std::string>& args, const std::string& input = "")
    {
        return RunProcess(BREVIO_CLI, args, m_work.path(), input);
    }

    // Runs with this test's data folder and present moment.
    Result RunAt(std::int64_t now, std::vector<std::string> args, const std::string& input = "")
    {
        // Put in front of the command. A test can still add its own --now further on, as some of
        // the error cases do.
        args.insert(args.begin(), {"--data", m_data.path(), "--now", std::to_string(now)});
        return Run(args, input);
    }

    // A record written as the program writes it, into the data folder and its list.
    std::string Store(const CTask& task, int nKind)
    {
        // The record's folder must exist before the file can be written into it.
        EXPECT_TRUE(CreateFolderTree(GetTaskRecordFolder(task.m_nID)));
        EXPECT_TRUE(WriteTaskFile(GetTaskRecordPath(task.m_nID), task));
        CTaskLists lists;
        bool readToEnd = false;
        // The list is read, extended and written back, so records keep the order in which they
        // were stored. The result is not checked, because no list has been written before the
        // first record. Kind 0 is one-time, 1 is periodic, and other values are holidays.
        ReadTaskList(GetTaskListPath(), lists, readToEnd, false);
        (nKind == 0   ? lists.arrOneTime
         : nKind == 1 ? lists.arrPeriod
                      : lists.arrHoliday)
            .push_back(task.m_nID);
        EXPECT_TRUE(WriteTaskList(GetTaskListPath(), lists));
        return GetTaskRecordPath(task.m_nID);
    }

    std::string File(const CTask& task)
    {
        // The counter keeps several records of one test apart: r0.task, r1.task and so on. They
        // lie outside the data folder, so they are not among its reminders.
        const std::string path = m_work.path() + "r" + std::to_string(m_nFiles++) + ".task";
        EXPECT_TRUE(WriteTaskFile(path, task));
        return path;
    }

    // Fields not set here keep the defaults of a new CTask, including the music from the
    // configuration written in SetUp.
    static CTask Record(int nID, std::int64_t start, const std::string& description)
    {
        CTask task;
        task.m_nID = nID;
        task.m_timeStart = CLocalTime(start);
        task.m_strDescription = description;
        return task;
    }

    TempDir m_data;
    TempDir m_work;
    ScopedNow m_now{kBase}; // for the records this process writes
    MessageRecorder m_messages;
    int m_nFiles = 0;
};

TEST_F(CliTest, DumpAndEncodeRoundTripByteForByte)
{
    // The fields are set to recognisable values, with text beyond ASCII, quotes and a line break,
    // so that one lost or badly escaped on the way through JSON changes the bytes compared below.
    CTask task = Record(42, kBase, "Grüße \xE2\x98\x83 und \"Zitat\"");
    task.m_strMessage = "line one\nline two";
    task.m_arrMusic = {"C:\\music\\a.mp3", "/home/u/b.ogg"};
    task.m_bNeverSkip = true;
    task.m_bActive = false;
    task.m_nSkinID = 3;
    task.m_nLastSeconds = 30;
    task.m_bStopOnConfirm = false;
    task.m_timeLastRemind = CLocalTime(kBase - kDay);
    task.m_timeSkip = CLocalTime(kBase + 10 * kDay);
    // The non-zero values all differ, so two of them exchanged would be noticed. The seventh is
    // nDaysBefore, which the dump must show as 4.
    task.m_period = {0, 1, 0, 2, 3, 0, 4, 0};
    task.m_nTimeMode = kTimeModeFixedTime | kTimeModeNoFixedDate;
    const std::string path = File(task);

    const Result dump = RunAt(kBase, {"task", "dump", path});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("\"m_nID\": 42"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("\"m_timeSkip\": " + std::to_string(kBase + 10 * kDay)),
              std::string::npos);
    EXPECT_NE(dump.out.find("\"nDaysBefore\": 4"), std::string::npos);
    EXPECT_NE(dump.out.find("\"m_bActive\": false"), std::string::npos);

    // The dump is fed back through standard input, and the record comes out as raw bytes on
    // standard output.
    const Result encoded = RunAt(kBase, {"task", "encode"}, dump.out);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(encoded.out, ReadFileBytes(path));

    const std::string copy = m_work.path() + "copy.task";
    const Result written = RunAt(kBase, {"task", "encode", "--out", copy}, dump.out);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(path));
    // With --out the bytes go to the file alone.
    EXPECT_TRUE(written.out.empty());
}

TEST_F(CliTest, EncodeFillsMissingKeysWithTheFreshRecordsDefaults)
{
    const Result encoded =
        RunAt(kBase, {"task", "encode"}, R"({"m_nID": 7, "m_period": {"nDays": 2}})");
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    CTask expected; // with this folder's default music
    // Makes sure this process has the same default music as the program run above. Otherwise a
    // difference in the bytes below would say nothing about missing keys.
    ASSERT_EQ(expected.m_arrMusic, std::vector<std::string>{m_data.path() + "music/bell.mp3"});
    expected.m_nID = 7;
    expected.m_period.nDays = 2;
    // The expected bytes are built in memory with the library's own record writer. Both sides use
    // kBase as the present moment, so a default taken from the clock would agree as well.
    CMemorySink sink;
    CArchiveWriter writer(sink);
    WriteTaskRecord(writer, expected);
    EXPECT_EQ(encoded.out, sink.GetBytes());
}

TEST_F(CliTest, NextPrintsTheNextRemindTimeOrNone)
{
    CTask daily = Record(1, kBase, "daily");
    daily.m_period.nDays = 1;
    // At 10:00 today's 09:00 has passed, so the answer is the same time tomorrow.
    const Result next = RunAt(kBase + 3600, {"next", File(daily)});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, TimeLine(kBase + kDay) + "\n");
    EXPECT_EQ(TimeLine(kBase + kDay), std::to_string(kBase + kDay) + " Fri,Mar 06,09:00:00,2026");

    const std::string once = File(Record(2, kBase, "once"));
    // Four seconds late still counts as due, and five seconds late does not. The two calls also
    // cover both ways to write an option, before and after the command.
    EXPECT_EQ(Run({"--data", m_data.path(), "--now", "2026-03-05 09:00:04", "next", once}).out,
              TimeLine(kBase) + "\n");
    EXPECT_EQ(Run({"next", once, "--now=2026-03-05 09:00:05", "--data=" + m_data.path()}).out,
              "none\n");
}

TEST_F(CliTest, AgendaOfADailyReminderOverAWeek)
{
    CTask daily = Record(1, kBase - 4 * kDay, "daily");
    daily.m_period.nDays = 1;
    // From 08:00 on March 5 until 09:00 on March 11. The end moment is included, which makes seven
    // alarms. The start four days earlier adds none, since those are past.
    const Result agenda =
        RunAt(kBase - 3600, {"agenda", File(daily), "--until", "2026-03-11 09:00:00"});
    ASSERT_EQ(agenda.status, 0) << agenda.err;
    std::vector<std::string> expected;
    for (int day = 0; day < 7; ++day)
        expected.push_back(TimeLine(kBase + day * kDay));
    EXPECT_EQ(Lines(agenda.out), expected);
}

TEST_F(CliTest, AgendaFollowsDaysBeforeGraceAndNeverSkip)
{
    // Announced daily from three days ahead, then no more.
    CTask ahead = Record(1, kBase + 5 * kDay, "ahead");
    // Due on March 10, so the alarms come on March 7, 8, 9 and 10. The late end date shows that
    // nothing follows.
    ahead.m_period.nDaysBefore = 3;
    EXPECT_EQ(
        Lines(RunAt(kBase - 3600, {"agenda", File(ahead), "--until", "2027-01-01 00:00:00"}).out),
        (std::vector<std::string>{TimeLine(kBase + 2 * kDay), TimeLine(kBase + 3 * kDay),
                                  TimeLine(kBase + 4 * kDay), TimeLine(kBase + 5 * kDay)}));

    // A yearly whole-day reminder with two days before: three alarms at midnight each year.
    CTask birthday = Record(2, CLocalTime(kBase + 3 * kDay).GetDate().GetSeconds(), "birthday");
    // Without a fixed time the alarms fall at midnight. The day is March 8, so they come on March
    // 6, 7 and 8, in 2026 and again in 2027.
    birthday.m_nTimeMode = kTimeModeNoFixedTime;
    birthday.m_period.nYears = 1;
    birthday.m_period.nDaysBefore = 2;
    const std::int64_t midnight = CLocalTime(kBase).GetDate().GetSeconds();
    const std::int64_t nextYear = Compose(8, 0, 2027, 3, 0, 0);
    EXPECT_EQ(
        Lines(RunAt(kBase, {"agenda", File(birthday), "--until", std::to_string(nextYear + kDay)})
                  .out),
        (std::vector<std::string>{TimeLine(midnight + kDay), TimeLine(midnight + 2 * kDay),
                                  TimeLine(midnight + 3 * kDay), TimeLine(nextYear - 2 * kDay),
                                  TimeLine(nextYear - kDay), TimeLine(nextYear)}));

    // A one-time reminder fires late within its grace of five seconds, and not after it.
    const std::string once = File(Record(3, kBase, "once"));
    // The line shows the moment the alarm fires, three seconds late, and not the time it was due.
    EXPECT_EQ(RunAt(kBase + 3, {"agenda", once, "--until", std::to_string(kBase + kDay)}).out,
              TimeLine(kBase + 3) + "\n");
    EXPECT_EQ(RunAt(kBase + 5, {"agenda", once, "--until", std::to_string(kBase + kDay)}).out, "");
    // With "Never skip" a missed one fires once at start.
    CTask missed = Record(4, kBase - kDay, "missed");
    // The five-second grace does not apply here: a whole day late, it still fires at the present
    // moment.
    missed.m_bNeverSkip = true;
    EXPECT_EQ(RunAt(kBase, {"agenda", File(missed), "--until", std::to_string(kBase + kDay)}).out,
              TimeLine(kBase) + "\n");
}

TEST_F(CliTest, AgendaOfTheDataFolderMergesInTimeOrderAndWritesNothing)
{
    CTask daily = Record(1, kBase, "daily");
    daily.m_period.nDays = 1;
    // Falls in the same second as the daily reminder's second alarm, to show how such a tie comes
    // out.
    CTask same = Record(2, kBase + kDay, "same second");
    CTask inactive = Record(3, kBase + 3600, "inactive");
    inactive.m_bActive = false;
    CTask earlier = Record(4, kBase + 1800, "earlier");
    Store(daily, 1);
    Store(same, 0);
    Store(inactive, 0);
    Store(earlier, 0);
    const auto before = Tree(m_data.path());

    const Result agenda =
        RunAt(kBase - 60, {"agenda", "--until", std::to_string(kBase + 2 * kDay)});
    ASSERT_EQ(agenda.status, 0) << agenda.err;
    // Two alarms due in one second show one after the other, a tick apart.
    // Reminder 2 comes first then: the daily one went to the end of the active list when its
    // first alarm stored it.
    EXPECT_EQ(
        Lines(agenda.out),
        (std::vector<std::string>{TimeLine(kBase) + " 1", TimeLine(kBase + 1800) + " 4",
                                  TimeLine(kBase + kDay) + " 2", TimeLine(kBase + kDay + 1) + " 1",
                                  TimeLine(kBase + 2 * kDay) + " 1"}));
    // The run moves reminders on as their alarms fire, yet none of that may reach the disk.
    EXPECT_EQ(Tree(m_data.path()), before);
}

TEST_F(CliTest, ListShowsActiveRemindersInDueOrderThenTheOthers)
{
    CTask late = Record(1, kBase + 7200, "late");
    CTask soon = Record(2, kBase + 60, "soon");
    CTask off = Record(3, kBase + 30, "off");
    off.m_bActive = false;
    CTask missed = Record(4, kBase - 60, "missed");
    // Midnight of March 6, fifteen hours after kBase, so it sorts behind "late", which is due
    // after two hours.
    CTask yearly = Record(5, CLocalTime(kBase + kDay).GetDate().GetSeconds(), "yearly");
    yearly.m_nTimeMode = kTimeModeNoFixedTime;
    yearly.m_period.nYears = 1;
    // Stored out of due order on purpose, so the order of the output cannot simply come from the
    // files.
    Store(late, 0);
    Store(off, 0);
    Store(missed, 0);
    Store(yearly, 2);
    Store(soon, 0);
    const auto before = Tree(m_data.path());

    const Result list = RunAt(kBase, {"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 5u) << list.out;
    // The fields are number, kind, state, next time and description.
    EXPECT_EQ(Fields(lines[0]),
              (std::vector<std::string>{"2", "one-time", "active",
                                        FormatFull(CLocalTime(kBase + 60)), "soon"}));
    EXPECT_EQ(Fields(lines[1])[0], "1");
    EXPECT_EQ(Fields(lines[2]),
              (std::vector<std::string>{"5", "holiday", "active",
                                        FormatFull(CLocalTime(kBase + kDay).GetDate()), "yearly"}));
    EXPECT_EQ(Fields(lines[3]),
              (std::vector<std::string>{"3", "one-time", "inactive", "none", "off"}));
    // Stored as active, but a minute late is past the grace, so it has no next time and is shown
    // as inactive.
    EXPECT_EQ(Fields(lines[4]),
              (std::vector<std::string>{"4", "one-time", "inactive", "none", "missed"}));
    EXPECT_EQ(Tree(m_data.path()), before);
}

TEST_F(CliTest, ListOfAFolderWithoutRemindersCreatesNothing)
{
    const auto before = Tree(m_data.path());
    // The folder must be absent beforehand, or the comparison below could not show that nothing
    // creates it.
    ASSERT_EQ(before.count(m_data.path() + "task"), 0u);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"},
          std::vector<std::string>{"agenda", "--until", std::to_string(kBase + kDay)}})
    {
        const Result result = RunAt(kBase, args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(Tree(m_data.path()), before) << args[0];
    }
}

// A damaged record: the list goes on without it, says why on standard error and still
// changes nothing on disk.
TEST_F(CliTest, ListWarnsAboutADamagedRecordAndListsTheRest)
{
    Store(Record(1, kBase + 60, "fine"), 0);
    const std::string broken = Store(Record(2, kBase + 120, "broken"), 0);
    // Overwritten after Store has put the record into the list, so the list still names number 2
    // and the program has to try to read it.
    WriteFileBytes(broken, "\x02\x00");
    const auto before = Tree(m_data.path());

    const Result list = RunAt(kBase, {"list"});
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 1u) << list.out;
    EXPECT_EQ(Fields(lines[0])[4], "fine");
    // rfind with position 0 matches only at the very start of the text.
    EXPECT_EQ(list.err.rfind("brevio-cli: warning: ", 0), 0u) << list.err;
    EXPECT_NE(list.err.find(".task"), std::string::npos) << list.err;
    EXPECT_EQ(Tree(m_data.path()), before);
}

// One failing call: the arguments, the text for standard input, and a piece of text the message
// must contain. An argument that begins with "WORK/" stands for a path in the test's work folder.
struct ErrorCase
{
    const char* name;
    std::vector<std::string> args;
    const char* input;
    const char* says;
};

class CliErrorTest : public CliTest, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(CliErrorTest, IsOneLineOnStandardErrorAndStatusOne)
{
    WriteFileBytes(m_work.path() + "broken.task", "\x01\x02\x03");
    std::vector<std::string> args;
    // The table of cases is built before a temporary folder exists, so the paths are completed
    // here. "WORK/none.task" loses its first five characters, and "none.task" is appended to the
    // folder.
    for (const std::string& arg : GetParam().args)
        args.push_back(arg.rfind("WORK/", 0) == 0 ? m_work.path() + arg.substr(5) : arg);
    const Result result = RunAt(kBase, args, GetParam().input);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.empty()) << result.out;
    ASSERT_FALSE(result.err.empty());
    // The first newline must also be the last character, which means exactly one line, properly
    // ended.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
}

// Gives the cases readable names in place of numbers. Googletest wants them unique and made of
// letters, digits and underscores.
std::string ErrorName(const ::testing::TestParamInfo<ErrorCase>& param)
{
    return param.param.name;
}

// Some values sit just past a limit: 4294967296 is 2 to the power of 32, one more than 32 bits can
// hold, and February 30 does not exist. The cases with a bad --now come after the valid one that
// RunAt adds, and must still fail.
INSTANTIATE_TEST_SUITE_P(
    Errors, CliErrorTest,
    ::testing::Values(
        ErrorCase{"MissingFile", {"task", "dump", "WORK/none.task"}, "", "none.task"},
        ErrorCase{"DamagedRecord", {"task", "dump", "WORK/broken.task"}, "", "broken.task"},
        ErrorCase{"DamagedRecordForNext", {"next", "WORK/broken.task"}, "", "broken.task"},
        ErrorCase{"BadJson", {"task", "encode"}, "{\"m_nID\": ", "bad JSON"},
        ErrorCase{"JsonNotAnObject", {"task", "encode"}, "[1]", "object"},
        ErrorCase{"WrongType", {"task", "encode"}, "{\"m_bActive\": 1}", "m_bActive"},
        ErrorCase{"OutOfRange", {"task", "encode"}, "{\"m_nID\": 4294967296}", "m_nID"},
        ErrorCase{
            "UnknownKey", {"task", "encode"}, "{\"m_period\": {\"nWeeks\": 1}}", "m_period.nWeeks"},
        ErrorCase{
            "UnwritableOut", {"task", "encode", "--out", "WORK/no/such/x.task"}, "{}", "x.task"},
        ErrorCase{"BadNow", {"--now", "2026-02-30 00:00:00", "list"}, "", "--now"},
        ErrorCase{"NowBeyondTheCalendar", {"--now", "99999999999999", "list"}, "", "--now"},
        ErrorCase{"BadUntil", {"agenda", "--until", "soon"}, "", "--until"},
        ErrorCase{"MissingUntil", {"agenda"}, "", "--until"},
        ErrorCase{"UnknownOption", {"list", "--verbose"}, "", "--verbose"},
        ErrorCase{"UnknownCommand", {"frobnicate"}, "", "frobnicate"},
        ErrorCase{"MissingArgument", {"task", "dump"}, "", "usage"},
        ErrorCase{"OptionWithoutValue", {"agenda", "--until"}, "", "--until"}),
    ErrorName);
} // namespace
