#include "core/task_file.h"

#include "core/archive.h"
#include "core/message_service.h"
#include "core/program_folder.h"
#include "core/safe_file.h"
#include "core/utilities.h"

namespace
{
constexpr std::uint8_t kSkipMarker = 1;

const CLocalTime kUnsetTime{kUnsetSeconds};

// Shows the first error of a write and reports whether the new file is in place.
bool FinishWrite(CSafeArchiveFile& file, const std::optional<std::string>& error)
{
    if (error)
    {
        file.SetFailed();
        file.Close();
        ShowMessage(*error);
        return false;
    }
    if (!file.Close())
    {
        ShowMessage(file.GetErrorText());
        return false;
    }
    return true;
}
} // namespace

std::string GetTaskFolder()
{
    const std::string folder = GetProgramFolder() + "task/";
    if (GetPathKind(folder) != 1)
        CreateFolderTree(folder);
    return folder;
}

std::string GetTaskListPath()
{
    return GetTaskFolder() + "tasklist.cfg";
}

std::string GetTaskRecordFolder(std::int32_t nID)
{
    return GetTaskFolder() + std::to_string(nID) + "/";
}

std::string GetTaskRecordPath(std::int32_t nID)
{
    return GetTaskRecordFolder(nID) + ".task";
}

void ReadTaskRecord(CArchiveReader& ar, CTask& task)
{
    // Into a copy, so that a damaged file leaves the caller's record as it was.
    CTask read(task);
    read.m_nID = ar.ReadInt32();
    read.m_bActive = ar.ReadBool();
    read.m_strDescription = ar.ReadString();
    read.m_strMessage = ar.ReadString();
    read.m_nSkinID = ar.ReadInt32();
    read.m_bRandomOrder = ar.ReadBool();
    read.m_bShutdownAfter = ar.ReadBool();
    read.m_bStopOnConfirm = ar.ReadBool();
    read.m_bStopAfterMusic = ar.ReadBool();
    read.m_nRepeatTimes = ar.ReadInt32();
    read.m_nLastSeconds = ar.ReadInt32();
    read.m_bNeverSkip = ar.ReadBool();
    read.m_nTimeMode = ar.ReadInt32();
    read.m_arrMusic = ar.ReadStringList();
    read.m_timeStart = ar.ReadTime();
    read.m_timeLastRemind = ar.ReadTime();
    read.m_period.nYears = ar.ReadInt32();
    read.m_period.nMonths = ar.ReadInt32();
    read.m_period.nDays = ar.ReadInt32();
    read.m_period.nHours = ar.ReadInt32();
    read.m_period.nMinutes = ar.ReadInt32();
    read.m_period.nSeconds = ar.ReadInt32();
    read.m_period.nDaysBefore = ar.ReadInt32();
    // Older files end here; any byte other than the marker means no skip time either. A marker
    // cut short counts as absent too: the reminder itself read completely and must not be lost.
    if (!ar.IsAtEnd() && ar.ReadByte() == kSkipMarker && ar.GetRemaining() >= 8)
    {
        read.m_timeSkip = ar.ReadTime();
        if (read.m_timeSkip < GetNow())
            read.m_timeSkip = kUnsetTime;
    }
    task = std::move(read);
}

void WriteTaskRecord(CArchiveWriter& ar, const CTask& task)
{
    ar.WriteInt32(task.m_nID);
    ar.WriteBool(task.m_bActive);
    ar.WriteString(task.m_strDescription);
    ar.WriteString(task.m_strMessage);
    ar.WriteInt32(task.m_nSkinID);
    ar.WriteBool(task.m_bRandomOrder);
    ar.WriteBool(task.m_bShutdownAfter);
    ar.WriteBool(task.m_bStopOnConfirm);
    ar.WriteBool(task.m_bStopAfterMusic);
    ar.WriteInt32(task.m_nRepeatTimes);
    ar.WriteInt32(task.m_nLastSeconds);
    ar.WriteBool(task.m_bNeverSkip);
    ar.WriteInt32(task.m_nTimeMode);
    ar.WriteStringList(task.m_arrMusic);
    ar.WriteTime(task.m_timeStart);
    ar.WriteTime(task.m_timeLastRemind);
    ar.WriteInt32(task.m_period.nYears);
    ar.WriteInt32(task.m_period.nMonths);
    ar.WriteInt32(task.m_period.nDays);
    ar.WriteInt32(task.m_period.nHours);
    ar.WriteInt32(task.m_period.nMinutes);
    ar.WriteInt32(task.m_period.nSeconds);
    ar.WriteInt32(task.m_period.nDaysBefore);
    // A skip time already passed is worth nothing, so it is not kept.
    if (!task.m_timeSkip.IsUnset() && !(task.m_timeSkip < GetNow()))
    {
        ar.WriteByte(kSkipMarker);
        ar.WriteTime(task.m_timeSkip);
    }
}

void ReadTaskLists(CArchiveReader& ar, CTaskLists& lists, bool& readToEnd)
{
    readToEnd = false;
    lists = {};
    lists.arrHoliday = ar.ReadInt32List();
    lists.arrPeriod = ar.ReadInt32List();
    lists.arrOneTime = ar.ReadInt32List();
    readToEnd = true;
}

void WriteTaskLists(CArchiveWriter& ar, const CTaskLists& lists)
{
    ar.WriteInt32List(lists.arrHoliday);
    ar.WriteInt32List(lists.arrPeriod);
    ar.WriteInt32List(lists.arrOneTime);
}

bool ParseTaskRecord(std::string_view bytes, CTask& task)
{
    try
    {
        CArchiveReader ar(bytes, ".task");
        ReadTaskRecord(ar, task);
        return true;
    }
    catch (const CFileError&)
    {
        return false;
    }
}

bool ParseTaskLists(std::string_view bytes, CTaskLists& lists, bool& readToEnd)
{
    try
    {
        CArchiveReader ar(bytes, "tasklist.cfg");
        ReadTaskLists(ar, lists, readToEnd);
        return true;
    }
    catch (const CFileError&)
    {
        return false;
    }
}

bool ReadTaskFile(const std::string& path, CTask& task)
{
    CSafeArchiveFile file;
    if (!file.OpenForReading(path))
    {
        ShowMessage(file.GetErrorText());
        return false;
    }
    try
    {
        ReadTaskRecord(file.GetReader(), task);
    }
    catch (const CFileError& e)
    {
        ShowMessage(e.what());
        return false;
    }
    return true;
}

bool WriteTaskFile(const std::string& path, const CTask& task)
{
    CSafeArchiveFile file;
    if (!file.OpenForWriting(path))
    {
        ShowMessage(file.GetErrorText());
        return false;
    }
    std::optional<std::string> error;
    try
    {
        WriteTaskRecord(file.GetWriter(), task);
    }
    catch (const CFileError& e)
    {
        error = e.what();
    }
    return FinishWrite(file, error);
}

bool ReadTaskList(const std::string& path, CTaskLists& lists, bool& readToEnd, bool showOpenError)
{
    lists = {};
    readToEnd = false;
    CSafeArchiveFile file;
    if (!file.OpenForReading(path))
    {
        if (showOpenError)
            ShowMessage(file.GetErrorText());
        return false;
    }
    // The lists read before the damage are kept: the ids after it are lost either way.
    try
    {
        ReadTaskLists(file.GetReader(), lists, readToEnd);
    }
    catch (const CFileError& e)
    {
        ShowMessage(e.what());
    }
    return true;
}

bool WriteTaskList(const std::string& path, const CTaskLists& lists)
{
    CSafeArchiveFile file;
    if (!file.OpenForWriting(path))
    {
        ShowMessage(file.GetErrorText());
        return false;
    }
    std::optional<std::string> error;
    try
    {
        WriteTaskLists(file.GetWriter(), lists);
    }
    catch (const CFileError& e)
    {
        error = e.what();
    }
    return FinishWrite(file, error);
}
