// The reminder commands of brevio-cli: task dump, task encode, next, agenda and list.

#include "cli/agenda.h"
#include "cli/cli.h"
#include "cli/list_command.h"
#include "cli/task_json.h"
#include "core/archive.h"
#include "core/calendar.h"
#include "core/clock_source.h"
#include "core/task_file.h"
#include "core/task_manager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <unordered_map>

namespace
{
// Reads a record without touching the file (no ".tmp" exchange): tools may look at the data
// folder of a running program.
CTask ReadRecordFile(const std::string& path)
{
    // Opened for reading alone, so a missing record is reported and never created.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CliError("cannot open " + path + ": " + std::strerror(errno));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw CliError("cannot read " + path + ": " + std::strerror(errno));
    CTask task;
    try
    {
        // The whole record is already in memory here, so the file is not consulted again while it
        // is decoded.
        CArchiveReader reader(bytes, path);
        ReadTaskRecord(reader, task);
    }
    catch (const CFileError& error)
    {
        // Every failure of this function leaves as a CliError, so the commands that call it need
        // no handler of their own for CFileError.
        throw CliError(error.what());
    }
    return task;
}

void WriteOut(const std::string& bytes)
{
    // A short count means that part of the output was lost, for instance on a closed pipe or a
    // full disk, and fails the command. Empty output passes, as 0 equals 0.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        throw CliError("cannot write to standard output");
}

std::string TimeLine(const CLocalTime& time)
{
    return std::to_string(time.GetSeconds()) + " " + FormatFull(time);
}

std::int64_t RequireTime(const CliArgs& args, const std::string& option)
{
    // The option is a null pointer when it was not given, which is a different error from a value
    // that does not parse.
    const std::string* text = args.Option(option);
    if (!text)
        throw CliError("option " + option + " is required");
    const std::optional<std::int64_t> seconds = ParseCliTime(*text);
    if (!seconds)
        throw CliError("bad time for " + option + ": \"" + *text +
                       "\" (use \"YYYY-MM-DD HH:MM:SS\" or seconds, 1970 to 2900)");
    return *seconds;
}

int TaskDump(const CliArgs& args)
{
    // positional[0] is taken without a check; the argument counts given in RegisterTaskCommands
    // are what this rests on.
    const CTask task = ReadRecordFile(args.positional[0]);
    WriteOut(QJsonDocument(TaskToJson(task)).toJson(QJsonDocument::Indented).toStdString());
    return 0;
}

int TaskEncode(const CliArgs& args)
{
    // Standard input is read to its end first, since the parser needs the complete text.
    const std::string input((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(input), &parseError);
    if (document.isNull())
        throw CliError("bad JSON at offset " + std::to_string(parseError.offset) + ": " +
                       parseError.errorString().toStdString());
    if (!document.isObject())
        throw CliError("bad JSON: a record must be an object");
    // Starts from a fresh record, so the input {} is valid and encodes a record of defaults.
    CTask task;
    std::string error;
    if (!TaskFromJson(document.object(), task, error))
        throw CliError("bad JSON: " + error);

    if (const std::string* out = args.Option("--out"))
    {
        // WriteTaskFile reports failure by its result and leaves the reason among the core
        // messages. The mark is taken before the call so that the error quotes what this write
        // added.
        const std::size_t mark = CoreMessageMark();
        if (!WriteTaskFile(*out, task))
            throw CliError("cannot write " + *out + ": " + TakeCoreMessages(mark));
        return 0;
    }
    // The record is built in memory first: if encoding fails half way, nothing of it has reached
    // standard output.
    CMemorySink sink;
    try
    {
        CArchiveWriter writer(sink);
        WriteTaskRecord(writer, task);
    }
    catch (const CFileError& e)
    {
        throw CliError(e.what());
    }
    WriteOut(sink.GetBytes());
    return 0;
}

int Next(const CliArgs& args)
{
    const CTask task = ReadRecordFile(args.positional[0]);
    CTaskSchedule schedule;
    schedule.BuildSchedule(task);
    CLocalTime next;
    // A record with no further reminder is a normal answer, printed as "none" with exit code 0.
    WriteOut(schedule.GetNextRemindTime(GetNow(), next) ? TimeLine(next) + "\n" : "none\n");
    return 0;
}

int Agenda(const CliArgs& args)
{
    // Checked before any record is read, so a missing or bad --until fails at once.
    const std::int64_t until = RequireTime(args, "--until");
    const std::int64_t from = GetNow().GetSeconds();
    // The override in force before the run is kept here and put back once RunAgenda has returned.
    const std::optional<std::int64_t> fixedNow = GetNowOverride();

    CTaskManager manager(CTaskManager::Storage::ReadOnly);
    const bool single = !args.positional.empty();
    if (single)
    {
        CTask task = ReadRecordFile(args.positional[0]);
        // Only the schedule matters here; an id outside the stored range gets a stored one.
        if (task.m_nID < 1 || task.m_nID >= kFirstTemporaryId)
            task.m_nID = 1;
        // Marked before AdoptTask for the same reason as in TaskEncode: the error then quotes the
        // messages of this call.
        const std::size_t mark = CoreMessageMark();
        if (!manager.AdoptTask(task, GuessTaskKind(task)))
            throw CliError("cannot take " + args.positional[0] +
                           " as a reminder: " + TakeCoreMessages(mark));
    }
    else
        manager.LoadAll();

    std::string out;
    RunAgenda(manager, from, until,
              [&](std::int64_t moment, int nID)
              {
                  // A line is the seconds, the readable time and, for the whole data folder, the
                  // reminder's id. With a single file the id is left out, since it may just have
                  // been replaced by 1.
                  out += TimeLine(CLocalTime(moment));
                  if (!single)
                      out += " " + std::to_string(nID);
                  out += '\n';
                  // Written out in pieces of about 64 KB, so a far --until does not pile up the
                  // whole agenda in memory. What remains goes out after the run.
                  if (out.size() > 65536)
                  {
                      WriteOut(out);
                      out.clear();
                  }
              });
    SetNowOverride(fixedNow);
    WriteOut(out);
    return 0;
}

int List(const CliArgs&)
{
    CTaskManager manager(CTaskManager::Storage::ReadOnly);
    WriteOut(BuildReminderList(manager));
    return 0;
}
} // namespace

void RegisterTaskCommands()
{
    // The two numbers bound the count of positional arguments: 1, 1 demands the file, while 0, 1
    // makes it optional, which is why Agenda tests for an empty list and TaskDump does not.
    RegisterCliCommand({{"task", "dump"}, "FILE", {}, 1, 1, TaskDump});
    RegisterCliCommand({{"task", "encode"}, "[--out FILE] < JSON", {"--out"}, 0, 0, TaskEncode});
    RegisterCliCommand({{"next"}, "FILE", {}, 1, 1, Next});
    RegisterCliCommand({{"agenda"}, "[FILE] --until TIME", {"--until"}, 0, 1, Agenda});
    RegisterCliCommand({{"list"}, "", {}, 0, 0, List});
}
