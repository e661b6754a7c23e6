#pragma once

// The reminder files in the program folder's "task/" folder: "tasklist.cfg" with the id lists
// and one "<id>/.task" record per stored reminder, in the archive encoding of core/archive.h.

#include "core/task.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CArchiveReader;
class CArchiveWriter;

// The three id lists of "tasklist.cfg", in file order.
struct CTaskLists
{
    std::vector<std::int32_t> arrHoliday;
    std::vector<std::int32_t> arrPeriod;
    std::vector<std::int32_t> arrOneTime;

    friend bool operator==(const CTaskLists&, const CTaskLists&) = default;
};

// Paths, all with "/" separators. GetTaskFolder builds the task folder's path and creates the
// folder (CreateFolderTree) whenever it is not one yet; the list and record helpers without a
// folder build on one GetTaskFolder each. GetTaskFolderPath is the text alone, for readers
// that must change nothing, and the forms taking the task folder only build text on it, so a
// walk over many records looks the folder up once.
std::string GetTaskFolder();                       // F + "task/"
std::string GetTaskFolderPath();                   // F + "task/", nothing created
std::string GetTaskListPath();                     // F + "task/tasklist.cfg"
std::string GetTaskRecordFolder(std::int32_t nID); // F + "task/" + id + "/"
std::string GetTaskRecordPath(std::int32_t nID);   // F + "task/" + id + "/.task"
std::string GetTaskListPath(std::string_view taskFolder);
std::string GetTaskRecordFolder(std::string_view taskFolder, std::int32_t nID);
std::string GetTaskRecordPath(std::string_view taskFolder, std::int32_t nID);

// A record in archive form. Reading starts from the task as it is: a record without a skip
// marker leaves m_timeSkip alone; a marker that IsSkipMarkerCurrent (core/task.h) no longer
// holds at GetNow becomes the unset time. Writing adds the marker only while it holds.
// Both throw CFileError (core/archive.h) on damaged data or a failing device.
void ReadTaskRecord(CArchiveReader& ar, CTask& task);
void WriteTaskRecord(CArchiveWriter& ar, const CTask& task);

// The id lists in archive form. readToEnd is false when the data ended or broke before all three
// lists were read; the lists then hold every id read so far. Throws like ReadTaskRecord.
void ReadTaskLists(CArchiveReader& ar, CTaskLists& lists, bool& readToEnd);
void WriteTaskLists(CArchiveWriter& ar, const CTaskLists& lists);

// From bytes in memory (tests, fuzzing, tools): false on damaged data; nothing is shown.
bool ParseTaskRecord(std::string_view bytes, CTask& task);
bool ParseTaskLists(std::string_view bytes, CTaskLists& lists, bool& readToEnd);

// Through CSafeArchiveFile. Every failure is shown with ShowMessage before false is returned:
// a file that cannot be opened with the system's text, damaged data or a failed write with
// the file-error text naming the file. A failed write leaves the previous file as it was.
bool ReadTaskFile(const std::string& path, CTask& task);
bool WriteTaskFile(const std::string& path, const CTask& task);
// showOpenError false: a list file that cannot be opened fails quietly (normal at first start).
// On a read error the message is shown, readToEnd is false and the ids read so far are kept in
// lists; the result is true when the file could be opened.
bool ReadTaskList(const std::string& path, CTaskLists& lists, bool& readToEnd, bool showOpenError);
bool WriteTaskList(const std::string& path, const CTaskLists& lists);
