/*
 * Converts reminders and their id lists between memory and archive bytes, and builds the paths
 * they live under. The bytes carry no field names, so ReadTaskRecord, WriteTaskRecord and
 * ParsePlainRecord must agree on one field order. The file functions run these routines on a
 * CSafeArchiveFile and show errors. ParseTaskRecord works silently on bytes in memory, trying the
 * quick ParsePlainRecord first and falling back to ReadTaskRecord. Skip times are checked against
 * GetNow on reading and writing, so the same bytes can give a different skip time later.
 */
#include "core/task_file.h"

#include "core/archive.h"
#include "core/message_service.h"
#include "core/program_folder.h"
#include "core/safe_file.h"
#include "core/utilities.h"

#include <charconv>

namespace
{
// Stands before the optional skip time at the end of a record and tells that the eight bytes of a
// time follow.
constexpr std::uint8_t kSkipMarker = 1;

const CLocalTime kUnsetTime{kUnsetSeconds};

// Writes a file through write(writer), shows the first error and reports whether the new file is
// in place.
template <typename Write> bool WriteArchiveFile(const std::string& path, Write write)
{
    CSafeArchiveFile file;
    if (!file.OpenForWriting(path))
    {
        ShowMessage(file.GetErrorText());
        return false;
    }
    // The text is copied because what() is valid only while the exception lives, and it is shown
    // after the catch block has ended.
    std::optional<std::string> error;
    try
    {
        write(file.GetWriter());
    }
    catch (const CFileError& e)
    {
        error = e.what();
    }
    if (error)
    {
        // Must come before Close, which otherwise would finish the file as if all its data had
        // been written.
        file.SetFailed();
        file.Close();
        ShowMessage(*error);
        return false;
    }
    // Writing has succeeded only when Close has too, so its result counts as much as that of
    // write.
    if (!file.Close())
    {
        ShowMessage(file.GetErrorText());
        return false;
    }
    return true;
}
} // namespace

std::string GetTaskFolderPath()
{
    // The closing slash is part of the result: the path helpers append names such as
    // "tasklist.cfg" directly, without adding a separator.
    return GetProgramFolder() + "task/";
}

std::string GetTaskFolder()
{
    std::string folder = GetTaskFolderPath();
    if (GetPathKind(folder) != 1)
        CreateFolderTree(folder);
    return folder;
}

std::string GetTaskListPath(std::string_view taskFolder)
{
    std::string path(taskFolder);
    path += "tasklist.cfg";
    return path;
}

std::string GetTaskRecordFolder(std::string_view taskFolder, std::int32_t nID)
{
    // Up to 11 characters of a 32-bit decimal; room for ".task" after the separator.
    char digits[16];
    // to_chars ignores the locale and writes no terminating zero, so the digits are bounded by end
    // and not by a string length.
    const auto end = std::to_chars(digits, digits + sizeof digits, nID).ptr;
    std::string path;
    // The 6 is one slash plus the five characters of ".task", so GetTaskRecordPath can append the
    // name without allocating again. Id 42 under "task/" gives "task/42/", then "task/42/.task";
    // an empty taskFolder gives the relative "42/.task".
    path.reserve(taskFolder.size() + static_cast<std::size_t>(end - digits) + 6);
    path += taskFolder;
    path.append(digits, end);
    path += '/';
    return path;
}

std::string GetTaskRecordPath(std::string_view taskFolder, std::int32_t nID)
{
    std::string path = GetTaskRecordFolder(taskFolder, nID);
    path += ".task";
    return path;
}

std::string GetTaskListPath()
{
    return GetTaskListPath(GetTaskFolder());
}

std::string GetTaskRecordFolder(std::int32_t nID)
{
    return GetTaskRecordFolder(GetTaskFolder(), nID);
}

std::string GetTaskRecordPath(std::int32_t nID)
{
    return GetTaskRecordPath(GetTaskFolder(), nID);
}

void ReadTaskRecord(CArchiveReader& ar, CTask& task)
{
    // Into a copy, so that a damaged file leaves the caller's record as it was.
    CTask read(task);
    // The order of these reads is the file format. A field inserted or moved here shifts the
    // meaning of every later byte, so the writer and ParsePlainRecord have to change with it.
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
    // nMode is not in the file: the period keeps the value the caller's task had, and the mode
    // just read goes to IsSkipMarkerCurrent as a separate argument.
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
        if (!IsSkipMarkerCurrent(read.m_timeSkip, read.m_timeStart, read.m_period, read.m_nTimeMode,
                                 GetNow()))
            read.m_timeSkip = kUnsetTime;
    }
    task = std::move(read);
}

void WriteTaskRecord(CArchiveWriter& ar, const CTask& task)
{
    // Must mirror ReadTaskRecord field by field. There is no version number, so optional data can
    // only follow the last fixed field, as the skip marker does.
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
    // A marker whose period is over is worth nothing, so it is not kept.
    if (IsSkipMarkerCurrent(task.m_timeSkip, task.m_timeStart, task.m_period, task.m_nTimeMode,
                            GetNow()))
    {
        // Without these nine bytes the record ends at nDaysBefore. Reading it back then leaves the
        // receiving task's own m_timeSkip in place, so a reader that wants it unset must start
        // from a fresh task.
        ar.WriteByte(kSkipMarker);
        ar.WriteTime(task.m_timeSkip);
    }
}

void ReadTaskLists(CArchiveReader& ar, CTaskLists& lists, bool& readToEnd)
{
    // Cleared first and set last, so an exception from a list read leaves it false. The lists are
    // filled in the caller's object: damage in the second one still leaves arrHoliday usable.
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

namespace
{
// The common record: one-byte string prefixes, ASCII text (which reads as itself), a short
// music list. Anything else, damage included, is left to the archive reader, which also says
// what is wrong.
class CPlainRecordReader
{
public:
    // Only a view is held, so the bytes must outlive the reader.
    explicit CPlainRecordReader(std::string_view bytes) : m_data(bytes) {}

    bool Int32(std::int32_t& value)
    {
        // m_nPos never passes the size, because each method checks before it advances; the
        // unsigned subtraction therefore cannot wrap.
        if (m_data.size() - m_nPos < 4)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_nPos);
        // Lowest byte first: 10 27 00 00 in hex gives 0x2710, or 10000. Unsigned bytes and shifts
        // avoid sign extension and signed overflow; the cast at the end restores negative values.
        value = static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
        m_nPos += 4;
        return true;
    }
    bool Time(CLocalTime& value)
    {
        if (m_data.size() - m_nPos < 8)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_nPos);
        std::uint64_t v = 0;
        // Runs from the last byte to the first because the lowest byte is stored first; each turn
        // shifts the earlier, higher bytes up by eight bits.
        for (int i = 7; i >= 0; --i)
            v = v << 8 | p[i];
        value.SetSeconds(static_cast<std::int64_t>(v));
        m_nPos += 8;
        return true;
    }
    bool Byte(std::uint8_t& value)
    {
        if (m_nPos >= m_data.size())
            return false;
        value = static_cast<std::uint8_t>(m_data[m_nPos++]);
        return true;
    }
    bool Bool(bool& value)
    {
        std::uint8_t b = 0;
        if (!Byte(b))
            return false;
        value = b != 0;
        return true;
    }
    bool String(std::string& value)
    {
        // A length of 255 is refused, so the longest text taken here has 254 bytes. After a
        // failure the length byte may already be consumed, so the caller must give up this reader
        // and not try again.
        std::uint8_t length = 0;
        if (!Byte(length) || length == 0xFF || m_data.size() - m_nPos < length)
            return false;
        const std::string_view text = m_data.substr(m_nPos, length);
        // A single byte from 0x80 up turns the whole record over to the archive reader; it does
        // not make the record invalid.
        for (const char c : text)
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        value.assign(text);
        m_nPos += length;
        return true;
    }
    bool Count(std::size_t& value)
    {
        std::uint8_t low = 0, high = 0;
        if (!Byte(low) || !Byte(high))
            return false;
        // Low byte first: 2C 01 in hex gives 300. The value 0xFFFF is refused, which leaves 65534
        // as the largest count.
        value = std::size_t{low} | std::size_t{high} << 8;
        return value != 0xFFFF;
    }
    bool AtEnd() const { return m_nPos == m_data.size(); }
    std::size_t Remaining() const { return m_data.size() - m_nPos; }

private:
    std::string_view m_data;
    std::size_t m_nPos = 0;
};

// The fields in file order, without a CTask (whose constructor looks the default music up).
struct CPlainRecord
{
    // The period and the skip time have no field here, since ParsePlainRecord starts both from the
    // caller's task to keep what the file does not state.
    std::int32_t nID = 0;
    bool bActive = false;
    std::string strDescription;
    std::string strMessage;
    std::int32_t nSkinID = 0;
    bool bRandomOrder = false;
    bool bShutdownAfter = false;
    bool bStopOnConfirm = false;
    bool bStopAfterMusic = false;
    std::int32_t nRepeatTimes = 0;
    std::int32_t nLastSeconds = 0;
    bool bNeverSkip = false;
    std::int32_t nTimeMode = 0;
    std::vector<std::string> arrMusic;
    CLocalTime timeStart;
    CLocalTime timeLastRemind;
};

bool ParsePlainRecord(std::string_view bytes, CTask& task)
{
    // A false result means "not plain" as well as "damaged", and the caller's task is then
    // untouched. The fallback in ParseTaskRecord depends on that.
    CPlainRecordReader r(bytes);
    CPlainRecord read;
    std::size_t music = 0;
    // The || chain stops at the first failure and reads strictly from left to right, so the order
    // of its terms is the file order.
    if (!r.Int32(read.nID) || !r.Bool(read.bActive) || !r.String(read.strDescription) ||
        !r.String(read.strMessage) || !r.Int32(read.nSkinID) || !r.Bool(read.bRandomOrder) ||
        !r.Bool(read.bShutdownAfter) || !r.Bool(read.bStopOnConfirm) ||
        !r.Bool(read.bStopAfterMusic) || !r.Int32(read.nRepeatTimes) ||
        !r.Int32(read.nLastSeconds) || !r.Bool(read.bNeverSkip) || !r.Int32(read.nTimeMode) ||
        !r.Count(music) || music > r.Remaining())
        return false;
    // Each path takes at least its length byte, so a count above the remaining bytes has already
    // been refused. A damaged count of 60000 with 100 bytes left thus never reaches this
    // allocation.
    read.arrMusic.resize(music);
    for (std::string& path : read.arrMusic)
        if (!r.String(path))
            return false;
    CRemindPeriod period = task.m_period; // nMode is not stored
    if (!r.Time(read.timeStart) || !r.Time(read.timeLastRemind) || !r.Int32(period.nYears) ||
        !r.Int32(period.nMonths) || !r.Int32(period.nDays) || !r.Int32(period.nHours) ||
        !r.Int32(period.nMinutes) || !r.Int32(period.nSeconds) || !r.Int32(period.nDaysBefore))
        return false;
    // Starts from the task's own value, which stays when no complete marker follows, just as in
    // ReadTaskRecord.
    CLocalTime skip = task.m_timeSkip;
    std::uint8_t marker = 0;
    if (!r.AtEnd() && r.Byte(marker) && marker == kSkipMarker && r.Remaining() >= 8)
    {
        // The result can be ignored because eight remaining bytes were checked just before.
        r.Time(skip);
        if (!IsSkipMarkerCurrent(skip, read.timeStart, period, read.nTimeMode, GetNow()))
            skip = kUnsetTime;
    }
    // Every check is behind us: from here on there are only moves and plain assignments, so the
    // task changes completely or not at all.
    task.m_nID = read.nID;
    task.m_bActive = read.bActive;
    task.m_strDescription = std::move(read.strDescription);
    task.m_strMessage = std::move(read.strMessage);
    task.m_nSkinID = read.nSkinID;
    task.m_bRandomOrder = read.bRandomOrder;
    task.m_bShutdownAfter = read.bShutdownAfter;
    task.m_bStopOnConfirm = read.bStopOnConfirm;
    task.m_bStopAfterMusic = read.bStopAfterMusic;
    task.m_nRepeatTimes = read.nRepeatTimes;
    task.m_nLastSeconds = read.nLastSeconds;
    task.m_bNeverSkip = read.bNeverSkip;
    task.m_nTimeMode = read.nTimeMode;
    task.m_arrMusic = std::move(read.arrMusic);
    task.m_timeStart = read.timeStart;
    task.m_timeLastRemind = read.timeLastRemind;
    task.m_period = period;
    task.m_timeSkip = skip;
    return true;
}
} // namespace

bool ParseTaskRecord(std::string_view bytes, CTask& task)
{
    // A description such as "Café" holds bytes above 0x7F in UTF-8, so it fails here and is read
    // again from the first byte below. Both paths must give the same task for a plain record.
    if (ParsePlainRecord(bytes, task))
        return true;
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
        // Unlike a record, the lists are not restored on failure: those read before the damage
        // stay in the caller's object.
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
        // Reads into a copy internally, so after damage the caller's task still has its old
        // values.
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
    // Capturing by reference is fine because WriteArchiveFile calls the lambda before it returns
    // and does not keep it.
    return WriteArchiveFile(path, [&](CArchiveWriter& ar) { WriteTaskRecord(ar, task); });
}

bool ReadTaskList(const std::string& path, CTaskLists& lists, bool& readToEnd, bool showOpenError)
{
    // Done before opening, so that a file that cannot be opened yields empty lists and not the
    // caller's earlier contents.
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
    // True even after damage, so callers must look at readToEnd too. CTaskManager::LoadAll
    // searches the task folder for unlisted reminders when either one is false.
    return true;
}

bool WriteTaskList(const std::string& path, const CTaskLists& lists)
{
    // The file is written whole from the lists passed, with nothing merged from the old one: an id
    // left out here is no longer listed.
    return WriteArchiveFile(path, [&](CArchiveWriter& ar) { WriteTaskLists(ar, lists); });
}
