#include "core/task_manager.h"

#include "core/archive.h"
#include "core/message_service.h"
#include "core/music_path.h"
#include "core/program_folder.h"
#include "core/task_file.h"
#include "core/utilities.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace
{
constexpr int kLastStoredId = kFirstTemporaryId - 1;
constexpr int kLastTemporaryId = kFirstSystemId - 1;
constexpr std::int64_t kOneHour = 3600;

bool IsStoredId(int nID)
{
    return nID >= 1 && nID <= kLastStoredId;
}

bool Erase(std::vector<int>& list, int nID)
{
    const auto it = std::find(list.begin(), list.end(), nID);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

bool Contains(const std::vector<int>& list, int nID)
{
    return std::find(list.begin(), list.end(), nID) != list.end();
}

CRemindPeriod PeriodOf(const CTask& task)
{
    CRemindPeriod period = task.m_period;
    period.nMode = task.m_nTimeMode;
    return period;
}

std::string WithoutSlash(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The task folder's text without creating it: only LoadAll and SaveList of a manager on disk
// make the folder; every other path is built on this text.
std::string TaskFolderText()
{
    return GetTaskFolderPath();
}

bool TaskFolderExists()
{
    return GetPathKind(TaskFolderText()) == 1;
}

// A folder name that is exactly the decimal form of a stored id.
int ParseStoredId(const char* name)
{
    int value = 0;
    int digits = 0;
    for (const char* p = name; *p; ++p)
    {
        if (*p < '0' || *p > '9' || digits == 4 || (digits == 0 && *p == '0'))
            return 0;
        value = value * 10 + (*p - '0');
        ++digits;
    }
    return IsStoredId(value) ? value : 0;
}

// The file, or its ".tmp" companion when only that exists, read without the exchange that a
// safe file makes on opening: a read-only look changes nothing.
// With dir, path is relative to it (a short path walk).
int OpenForReading(int dir, const std::string& path)
{
    return dir >= 0 ? ::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC)
                    : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool ReadUntouched(const std::string& path, std::string& bytes, std::string& error, int dir = -1,
                   bool orTemporary = true)
{
    int fd = OpenForReading(dir, path);
    if (fd < 0 && errno == ENOENT && orTemporary)
        fd = OpenForReading(dir, path + ".tmp");
    if (fd < 0)
    {
        error = FileErrorOpenText(path, errno);
        return false;
    }
    bytes.clear();
    char buffer[16384];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = FileErrorReadText(path, errno);
            ::close(fd);
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        // A regular file reads short only at its end: no further call needed.
        if (static_cast<std::size_t>(n) < sizeof buffer)
            break;
    }
    ::close(fd);
    return true;
}

} // namespace

namespace
{
// Threads reading record files side by side, the walk included: beyond about eight more of
// them only spend more processor time in the kernel's locks, and fewer than a few hundred
// files each do not pay for starting one.
constexpr std::size_t kMaxReaders = 8;
constexpr std::size_t kFilesPerReader = 256;

// The processors this thread may run on: a machine's cores, or fewer when it is pinned.
std::vector<std::size_t> UsableProcessors()
{
    std::vector<std::size_t> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
    {
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
    }
    return cpus;
}

// A new thread starts on its creator's processor, and the kernel may leave it there for longer
// than the whole load takes (seen on virtual machines), the two sharing one processor while
// another idles: a reader moves to a processor of its own at once, then may go anywhere it
// could before.
void StartReaderOn(std::size_t cpu, const std::vector<std::size_t>& allowed)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0)
        return;
    CPU_ZERO(&set);
    for (const std::size_t each : allowed)
        CPU_SET(each, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}
} // namespace

// Reads the record files of many ids on a few threads while the load walks them in order; the
// walk reads a file itself when no thread has started on it yet, so it never waits for one
// that is still to be read. A file that cannot be read is left to the walk, which reads it
// again and reports why.
class CRecordPrefetch
{
public:
    // orTemporary: a missing file is read from its ".tmp" companion, as a read-only look does;
    // otherwise it is left to the walk, whose safe file puts the companion in its place.
    CRecordPrefetch(const std::vector<int>& ids, bool orTemporary) : m_bOrTemporary(orTemporary)
    {
        // Thousands of opens: relative to the task folder each walks two names instead of all.
        m_folder = TaskFolderText();
        m_index.assign(kLastStoredId + 1, kNoSlot);
        m_ids.reserve(ids.size());
        for (const int nID : ids)
            if (IsStoredId(nID) && m_index[static_cast<std::size_t>(nID)] == kNoSlot)
            {
                m_index[static_cast<std::size_t>(nID)] = m_ids.size();
                m_ids.push_back(nID);
            }
        m_slots = std::make_unique<Slot[]>(m_ids.size());
        m_dir = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The walk reads too: one reader for each other processor, as far as there is work.
        m_cpus = UsableProcessors();
        const int own = ::sched_getcpu();
        std::vector<std::size_t> others;
        for (const std::size_t cpu : m_cpus)
            if (own < 0 || cpu != static_cast<std::size_t>(own))
                others.push_back(cpu);
        const std::size_t readers =
            std::min({others.size(), m_ids.size() / kFilesPerReader, kMaxReaders - 1});
        for (std::size_t t = 0; t < readers; ++t)
            m_pool.emplace_back(
                [this, cpu = others[t]]
                {
                    StartReaderOn(cpu, m_cpus);
                    Work();
                });
    }
    ~CRecordPrefetch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        m_moved.notify_all();
        for (std::thread& thread : m_pool)
            thread.join();
        if (m_dir >= 0)
            ::close(m_dir);
    }
    CRecordPrefetch(const CRecordPrefetch&) = delete;
    CRecordPrefetch& operator=(const CRecordPrefetch&) = delete;

    // The bytes of the id's file, once; false when it could not be read or is not here.
    bool Take(int nID, std::string& bytes)
    {
        if (!IsStoredId(nID) || m_index[static_cast<std::size_t>(nID)] == kNoSlot)
            return false;
        const std::size_t nSlot = m_index[static_cast<std::size_t>(nID)];
        Slot& slot = m_slots[nSlot];
        // The readers stay within a stretch ahead of the walk; it moves on in steps.
        if (nSlot >= m_wanted.load(std::memory_order_relaxed) + kWakeStep)
        {
            {
                std::lock_guard lock(m_mutex);
                m_wanted.store(nSlot, std::memory_order_relaxed);
            }
            m_moved.notify_all();
        }
        if (Claim(slot))
            Read(nSlot);
        // While a reader is at it, the walk reads one further on instead of sleeping.
        int state = slot.state.load(std::memory_order_acquire);
        while (state == kReading)
        {
            if (!ReadNext())
                slot.state.wait(kReading, std::memory_order_acquire);
            state = slot.state.load(std::memory_order_acquire);
        }
        if (state != kRead)
            return false;
        bytes = std::move(slot.bytes);
        slot.state.store(kTaken, std::memory_order_relaxed);
        return true;
    }

private:
    enum : int
    {
        kPending,
        kReading,
        kRead,
        kFailed,
        kTaken,
    };
    struct Slot
    {
        std::string bytes;
        std::atomic<int> state{kPending};
    };

    static bool Claim(Slot& slot)
    {
        int expected = kPending;
        return slot.state.compare_exchange_strong(expected, kReading, std::memory_order_acquire);
    }

    void Read(std::size_t nSlot)
    {
        Slot& slot = m_slots[nSlot];
        // Relative to the task folder the name is short enough to need no allocation.
        const std::string path =
            GetTaskRecordPath(m_dir >= 0 ? std::string_view() : m_folder, m_ids[nSlot]);
        std::string error;
        const bool ok = ReadUntouched(path, slot.bytes, error, m_dir, m_bOrTemporary);
        slot.state.store(ok ? kRead : kFailed, std::memory_order_release);
        slot.state.notify_one();
    }

    // Claims and reads the next slot no one has started; false when there is none.
    bool ReadNext()
    {
        for (std::size_t i = m_next.fetch_add(1); i < m_ids.size(); i = m_next.fetch_add(1))
            if (Claim(m_slots[i]))
            {
                Read(i);
                return true;
            }
        return false;
    }

    void Work()
    {
        for (std::size_t i = m_next.fetch_add(1); i < m_ids.size(); i = m_next.fetch_add(1))
        {
            // Bytes read far ahead of the walk would all be held at once.
            if (i >= m_wanted.load(std::memory_order_relaxed) + kReadAhead)
            {
                std::unique_lock lock(m_mutex);
                m_moved.wait(lock,
                             [&] {
                                 return m_bStop ||
                                        i < m_wanted.load(std::memory_order_relaxed) + kReadAhead;
                             });
                if (m_bStop)
                    return;
            }
            if (Claim(m_slots[i]))
                Read(i);
        }
    }

    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
    static constexpr std::size_t kReadAhead = 1024;
    static constexpr std::size_t kWakeStep = 128;
    std::string m_folder;
    std::vector<std::size_t> m_index; // id -> slot, in load order
    std::vector<int> m_ids;           // slot -> id
    std::unique_ptr<Slot[]> m_slots;
    std::atomic<std::size_t> m_next{0};   // the next slot for a reader
    std::atomic<std::size_t> m_wanted{0}; // the furthest slot the walk has asked for
    std::mutex m_mutex;                   // guards the moves of m_wanted and m_bStop
    std::condition_variable m_moved;
    bool m_bStop = false;
    int m_dir = -1;
    bool m_bOrTemporary = true;
    std::vector<std::size_t> m_cpus; // where the readers may run
    std::vector<std::thread> m_pool;
};

namespace
{
std::unique_ptr<CTaskManager>& Single()
{
    static std::unique_ptr<CTaskManager> manager;
    return manager;
}

std::recursive_mutex& SingleLock()
{
    static std::recursive_mutex lock;
    return lock;
}
} // namespace

bool IsTemporaryId(int nID)
{
    return nID < 0 || nID > kLastStoredId;
}

int GuessTaskKind(const CTask& task)
{
    const CRemindPeriod period = PeriodOf(task);
    if (IsOneShot(period))
        return kKindOneTime;
    // What the holiday page makes: every year, whole days, on a day or a weekday of a month.
    const bool wholeDays = (task.m_nTimeMode & kTimeModeNoFixedTime) != 0;
    const bool weekday = (task.m_nTimeMode & kTimeModeNoFixedDate) != 0;
    const bool timeFree = weekday
                              ? period.nSeconds == 0
                              : period.nHours == 0 && period.nMinutes == 0 && period.nSeconds == 0;
    if (period.nYears == 1 && period.nMonths == 0 && period.nDays == 0 && wholeDays && timeFree)
        return kKindHoliday;
    return kKindPeriod;
}

CTaskManager::CTaskManager(Storage storage) : m_storage(storage), m_timeRecent(kUnsetSeconds) {}

bool CTaskManager::HasTaskFolder()
{
    if (!m_bTaskFolder)
        m_bTaskFolder = TaskFolderExists();
    return *m_bTaskFolder;
}

CTaskManager::~CTaskManager() = default;

bool CTaskManager::ReadTask(int nID, CTask& task)
{
    if (m_storage == Storage::Disk)
    {
        // A file read ahead that parses is what the safe file would have read; anything else
        // is read again through it, which repairs, reports and fails as it always did.
        std::string bytes;
        if (m_pPrefetch && m_pPrefetch->Take(nID, bytes) && ParseTaskRecord(bytes, task))
            return true;
        return ReadTaskFile(GetTaskRecordPath(TaskFolderText(), nID), task);
    }

    auto it = m_mapStored.find(nID);
    if (it == m_mapStored.end())
    {
        if (!HasTaskFolder())
            return false;
        std::string bytes;
        if (!m_pPrefetch || !m_pPrefetch->Take(nID, bytes))
        {
            const std::string path = GetTaskRecordPath(TaskFolderText(), nID);
            std::string error;
            if (!ReadUntouched(path, bytes, error))
            {
                ShowMessage(error);
                return false;
            }
        }
        it = m_mapStored.emplace(nID, std::move(bytes)).first;
    }
    if (ParseTaskRecord(it->second, task))
        return true;
    // Only a file read from disk can be damaged: say which one.
    try
    {
        CArchiveReader reader(it->second, GetTaskRecordPath(TaskFolderText(), nID));
        CTask scratch(task);
        ReadTaskRecord(reader, scratch);
    }
    catch (const CFileError& e)
    {
        ShowMessage(e.what());
    }
    m_mapStored.erase(it);
    return false;
}

bool CTaskManager::Remember(const CTask& task)
{
    // Kept encoded, so that reading it back drops a passed skip marker as the file would.
    try
    {
        CMemorySink sink;
        CArchiveWriter writer(sink);
        WriteTaskRecord(writer, task);
        m_mapStored[task.m_nID] = sink.GetBytes();
        return true;
    }
    catch (const CFileError& error)
    {
        ShowMessage(error.what());
        return false;
    }
}

bool CTaskManager::WriteTask(const CTask& task)
{
    if (m_storage == Storage::Disk)
        return WriteTaskFile(GetTaskRecordPath(TaskFolderText(), task.m_nID), task);
    return Remember(task);
}

void CTaskManager::UnsetRecentList()
{
    m_timeRecent = UnsetTime();
}

std::vector<int>* CTaskManager::ListOfKind(int nKind)
{
    switch (nKind)
    {
    case kKindOneTime:
        return &m_listOneTime;
    case kKindPeriod:
        return &m_listPeriod;
    case kKindHoliday:
        return &m_listHoliday;
    default:
        return nullptr;
    }
}

std::vector<int> CTaskManager::SnapshotList(const std::vector<int>& list)
{
    std::lock_guard guard(m_lock);
    return list;
}

void CTaskManager::Activate(int nID, CTask& task)
{
    if (!task.m_bActive)
        return;
    auto schedule = std::make_unique<CTaskSchedule>();
    schedule->BuildSchedule(task);
    CLocalTime next;
    if (schedule->GetNextRemindTime(GetNow(), next))
    {
        m_listActive.push_back(nID);
        m_mapSchedules[nID] = std::move(schedule);
        return;
    }
    m_mapSchedules.erase(nID);
    task.m_bActive = false;
    StoreTask(task);
}

void CTaskManager::SetAside(int nID)
{
    // A record that cannot be read is still the user's: keep it out of the way instead of
    // deleting it, so that the id can be used again and nothing is lost.
    if (m_storage != Storage::Disk || !IsStoredId(nID))
        return;
    const std::string folder = WithoutSlash(GetTaskRecordFolder(TaskFolderText(), nID));
    if (GetPathKind(folder) == -1)
        return;
    // The task folder holds the record, so it exists: one mkdir, whose own error is the one
    // worth showing when it fails.
    const std::string damaged = TaskFolderText() + "damaged";
    if (::mkdir(damaged.c_str(), 0777) != 0 && errno != EEXIST)
    {
        ShowMessage(GetSystemErrorText(errno));
        return;
    }
    const std::string base =
        damaged + "/" + std::to_string(nID) + "-" + std::to_string(GetNow().GetSeconds());
    std::string target = base;
    for (int n = 1; GetPathKind(target) != -1; ++n)
        target = base + "." + std::to_string(n);
    // The folder stays where it is; the user must hear why it could not be moved.
    if (std::rename(folder.c_str(), target.c_str()) != 0)
        ShowMessage(GetSystemErrorText(errno));
}

void CTaskManager::RecoverLostIds(std::vector<int>& recovered, const LoadedTask& loaded)
{
    const std::string folder = TaskFolderText();
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<int> candidates;
    while (const dirent* entry = readdir(dir))
    {
        const int nID = ParseStoredId(entry->d_name);
        if (nID && !Contains(m_listOneTime, nID) && !Contains(m_listPeriod, nID) &&
            !Contains(m_listHoliday, nID))
            candidates.push_back(nID);
    }
    closedir(dir);
    std::sort(candidates.begin(), candidates.end());

    const CTask fresh;
    for (const int nID : candidates)
    {
        // Read quietly: an unlisted folder that does not hold a record is not ours to report.
        std::ifstream in(GetTaskRecordPath(TaskFolderText(), nID), std::ios::binary);
        if (!in)
            continue;
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        CTask task = fresh;
        if (!ParseTaskRecord(bytes, task) || task.m_nID != nID)
            continue;
        std::vector<int>* list = ListOfKind(GuessTaskKind(task));
        list->push_back(nID);
        recovered.push_back(nID);
        Activate(nID, task);
        if (loaded)
            loaded(nID, task);
    }
}

bool CTaskManager::LoadAll(const LoadedTask& loaded)
{
    std::lock_guard guard(m_lock);
    m_listOneTime.clear();
    m_listHoliday.clear();
    m_listPeriod.clear();
    m_listTemporary.clear();
    m_arrTemporary.clear();
    m_listActive.clear();
    m_listRecent.clear();
    m_mapSchedules.clear();
    m_mapStored.clear();
    UnsetRecentList();

    const std::string folder = m_storage == Storage::Disk ? GetTaskFolder() // first start
                                                          : TaskFolderText();
    if (m_storage == Storage::ReadOnly)
    {
        m_bTaskFolder = TaskFolderExists();
        if (!*m_bTaskFolder)
            return true; // nothing stored yet
    }

    CTaskLists lists;
    bool readToEnd = false;
    bool opened = false;
    std::unique_ptr<CRecordPrefetch> prefetch;
    if (m_storage == Storage::Disk)
        opened = ReadTaskList(GetTaskListPath(folder), lists, readToEnd, false);
    else
    {
        std::string bytes;
        std::string error;
        opened = ReadUntouched(GetTaskListPath(folder), bytes, error);
        try
        {
            CArchiveReader reader(bytes, GetTaskListPath(folder));
            if (opened)
                ReadTaskLists(reader, lists, readToEnd);
        }
        catch (const CFileError& e)
        {
            ShowMessage(e.what());
        }
    }
    // Thousands of small files: reading them side by side, ahead of the walk below, is most of
    // the time a load of a full folder takes.
    std::vector<int> ids(lists.arrHoliday.begin(), lists.arrHoliday.end());
    ids.insert(ids.end(), lists.arrPeriod.begin(), lists.arrPeriod.end());
    ids.insert(ids.end(), lists.arrOneTime.begin(), lists.arrOneTime.end());
    if (ids.size() >= 64)
        prefetch = std::make_unique<CRecordPrefetch>(ids, m_storage == Storage::ReadOnly);
    m_pPrefetch = prefetch.get();
    m_listHoliday.assign(lists.arrHoliday.begin(), lists.arrHoliday.end());
    m_listPeriod.assign(lists.arrPeriod.begin(), lists.arrPeriod.end());
    m_listOneTime.assign(lists.arrOneTime.begin(), lists.arrOneTime.end());

    // Also when the walk throws: a manager that never sorts again would show stale due orders.
    struct SortHeld
    {
        bool& bLoading;
        explicit SortHeld(bool& flag) : bLoading(flag) { bLoading = true; }
        ~SortHeld() { bLoading = false; }
    } held(m_bLoading);

    // A damaged list may name an id twice; the first entry holds it.
    std::vector<bool> seenStored(kLastStoredId + 1, false);
    std::unordered_set<int> seenOther; // ids of a damaged list outside the stored range
    const auto firstEntry = [&](int nID)
    {
        if (!IsStoredId(nID))
            return seenOther.insert(nID).second;
        if (seenStored[static_cast<std::size_t>(nID)])
            return false;
        seenStored[static_cast<std::size_t>(nID)] = true;
        return true;
    };
    m_mapSchedules.reserve(ids.size());
    if (m_storage == Storage::ReadOnly)
        m_mapStored.reserve(ids.size());

    bool changed = false;
    const CTask fresh;
    for (std::vector<int>* list : {&m_listHoliday, &m_listPeriod, &m_listOneTime})
    {
        for (std::size_t i = 0; i < list->size();)
        {
            const int nID = (*list)[i];
            const bool duplicate = !firstEntry(nID);
            CTask task = fresh;
            if (duplicate || !LoadTask(nID, task))
            {
                if (!duplicate)
                    SetAside(nID);
                list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
                continue;
            }
            Activate(nID, task);
            if (loaded)
                loaded(nID, task);
            ++i;
        }
    }

    m_pPrefetch = nullptr;
    prefetch.reset();

    // A list file that is missing or broken must not hide the reminders on disk.
    if (!opened || !readToEnd)
    {
        std::vector<int> recovered;
        RecoverLostIds(recovered, loaded);
        changed = changed || !recovered.empty();
    }

    bool ok = true;
    if (changed || !opened || !readToEnd)
        ok = SaveList();
    // Always: the tray tip and the reminder list read the first entries as the next ones due.
    m_bLoading = false;
    SortActiveList();
    return ok;
}

bool CTaskManager::SaveList()
{
    std::lock_guard guard(m_lock);
    if (m_storage == Storage::ReadOnly)
        return true;
    const std::string folder = GetTaskFolder();
    CTaskLists lists;
    lists.arrHoliday.assign(m_listHoliday.begin(), m_listHoliday.end());
    lists.arrPeriod.assign(m_listPeriod.begin(), m_listPeriod.end());
    lists.arrOneTime.assign(m_listOneTime.begin(), m_listOneTime.end());
    return WriteTaskList(GetTaskListPath(folder), lists);
}

bool CTaskManager::LoadTask(int nID, CTask& task)
{
    std::lock_guard guard(m_lock);
    if (IsTemporaryId(nID))
    {
        const auto it = std::find_if(m_arrTemporary.begin(), m_arrTemporary.end(),
                                     [nID](const CTask& t) { return t.m_nID == nID; });
        if (it == m_arrTemporary.end())
            return false;
        task.CopyFrom(*it);
        return true;
    }
    if (!ReadTask(nID, task))
        return false;
    // The folder's number is the id: a record that says otherwise (a copied folder, one
    // written by hand) is taken under that number, which its next store writes.
    task.m_nID = nID;
    return true;
}

void CTaskManager::ForgetSchedule(int nID)
{
    UnsetRecentList();
    Erase(m_listActive, nID);
    Erase(m_listRecent, nID);
    m_mapSchedules.erase(nID);
}

bool CTaskManager::DropUnreadable(int nID)
{
    std::lock_guard guard(m_lock);
    if (m_storage != Storage::Disk || !IsStoredId(nID) || GetKind(nID) == kKindNone)
        return false;
    const std::string path = GetTaskRecordPath(TaskFolderText(), nID);
    // A record that is not there has nothing to set aside; a readable one stays. Looked at
    // quietly: the load that failed has said why.
    std::string bytes;
    std::string error;
    CTask task;
    if (!ReadUntouched(path, bytes, error) || ParseTaskRecord(bytes, task))
        return false;
    SetAside(nID);
    if (!Erase(m_listOneTime, nID) && !Erase(m_listHoliday, nID))
        Erase(m_listPeriod, nID);
    ForgetSchedule(nID);
    SaveList();
    return true;
}

bool CTaskManager::StoreTask(CTask& task)
{
    std::lock_guard guard(m_lock);
    int nID = task.m_nID;
    bool createdFolder = false;
    if (nID == 0)
    {
        nID = NewTaskId();
        if (nID == 0)
            return false;
        if (m_storage == Storage::Disk)
        {
            const std::string folder = WithoutSlash(GetTaskRecordFolder(TaskFolderText(), nID));
            if (GetPathKind(folder) != 1)
            {
                if (!CreateFolderTree(folder))
                    return false;
                createdFolder = true;
            }
        }
        task.m_nID = nID;
    }
    else if (IsStoredId(nID))
    {
        CTask stored;
        if (LoadTask(nID, stored) &&
            (stored.m_timeStart != task.m_timeStart || PeriodOf(stored) != PeriodOf(task)))
            task.m_timeLastRemind = UnsetTime();
    }

    if (task.m_nTimeMode & kTimeModeNoFixedTime)
    {
        task.m_timeStart = task.m_timeStart.GetDate();
        task.m_timeLastRemind = task.m_timeLastRemind.GetDate();
    }

    if (IsTemporaryId(nID))
    {
        const auto it = std::find_if(m_arrTemporary.begin(), m_arrTemporary.end(),
                                     [nID](const CTask& t) { return t.m_nID == nID; });
        if (it != m_arrTemporary.end())
            it->CopyFrom(task);
        else
        {
            m_arrTemporary.push_back(task);
            m_listTemporary.push_back(nID);
        }
    }
    else if (!WriteTask(task))
    {
        if (createdFolder)
        {
            // Give the new reminder back its id 0, so that storing it again lists it as new,
            // and leave no empty folder holding the id.
            task.m_nID = 0;
            ::rmdir(WithoutSlash(GetTaskRecordFolder(TaskFolderText(), nID)).c_str());
        }
        SortActiveList();
        return false;
    }

    UnsetRecentList();
    Erase(m_listActive, nID);
    Erase(m_listRecent, nID);
    if (task.m_bActive)
    {
        m_listActive.push_back(nID);
        std::unique_ptr<CTaskSchedule>& schedule = m_mapSchedules[nID];
        if (!schedule)
            schedule = std::make_unique<CTaskSchedule>();
        schedule->BuildSchedule(task);
    }
    else
        m_mapSchedules.erase(nID);
    SortActiveList();
    return true;
}

bool CTaskManager::AddStoredTask(CTask& task, int nKind)
{
    std::lock_guard guard(m_lock);
    const bool isNew = task.m_nID == 0;
    // A temporary copy goes back into the stored reminder it came from.
    if (task.m_nID < 0 && task.m_nID != INT_MIN)
        task.m_nID = -task.m_nID;
    if (!StoreTask(task))
        return false;
    if (!isNew)
        return true;
    ListOfKind(nKind)->push_back(task.m_nID);
    return SaveList();
}

bool CTaskManager::AddOneTimeTask(CTask& task)
{
    return AddStoredTask(task, kKindOneTime);
}

bool CTaskManager::AddPeriodTask(CTask& task)
{
    return AddStoredTask(task, kKindPeriod);
}

bool CTaskManager::AddHolidayTask(CTask& task)
{
    return AddStoredTask(task, kKindHoliday);
}

bool CTaskManager::AddTemporaryTask(CTask& task)
{
    std::lock_guard guard(m_lock);
    const int nID = task.m_nID;
    if (nID == 0)
    {
        const int nNew = NewTemporaryId();
        if (nNew == 0)
            return false;
        task.m_nID = nNew;
    }
    else if (IsStoredId(nID) || nID >= kFirstSystemId)
        task.m_nID = -nID;
    return StoreTask(task);
}

bool CTaskManager::RemoveTask(int nID)
{
    std::lock_guard guard(m_lock);
    if (nID >= kFirstSystemId)
        return false;
    bool temporary = false;
    if (Erase(m_listTemporary, nID))
    {
        temporary = true;
        m_arrTemporary.erase(std::remove_if(m_arrTemporary.begin(), m_arrTemporary.end(),
                                            [nID](const CTask& t) { return t.m_nID == nID; }),
                             m_arrTemporary.end());
    }
    else if (!Erase(m_listOneTime, nID) && !Erase(m_listHoliday, nID) && !Erase(m_listPeriod, nID))
        return false;

    ForgetSchedule(nID);
    if (temporary)
        return true;
    if (!SaveList())
        return false;
    if (m_storage == Storage::ReadOnly)
    {
        m_mapStored.erase(nID);
        return true;
    }
    return DeleteFolderTree(WithoutSlash(GetTaskRecordFolder(TaskFolderText(), nID)));
}

int CTaskManager::GetKind(int nID)
{
    std::lock_guard guard(m_lock);
    if (Contains(m_listOneTime, nID))
        return kKindOneTime;
    if (Contains(m_listPeriod, nID))
        return kKindPeriod;
    if (Contains(m_listHoliday, nID))
        return kKindHoliday;
    if (IsTemporaryId(nID))
        return kKindTemporary;
    return kKindNone;
}

CTaskSchedule* CTaskManager::GetSchedule(int nID)
{
    std::lock_guard guard(m_lock);
    const auto it = m_mapSchedules.find(nID);
    if (it != m_mapSchedules.end())
        return it->second.get();
    CTask task;
    if (!LoadTask(nID, task))
        return nullptr;
    auto schedule = std::make_unique<CTaskSchedule>();
    schedule->BuildSchedule(task);
    CTaskSchedule* result = schedule.get();
    m_mapSchedules[nID] = std::move(schedule);
    return result;
}

void CTaskManager::SortActiveList()
{
    std::lock_guard guard(m_lock);
    if (m_bLoading)
        return;
    const CLocalTime now = GetNow();
    struct Timed
    {
        std::int64_t nTime;
        int nID;
    };
    std::vector<Timed> timed;
    std::vector<int> untimed;
    timed.reserve(m_listActive.size());
    for (const int nID : m_listActive)
    {
        const auto it = m_mapSchedules.find(nID);
        if (it == m_mapSchedules.end())
            continue;
        CLocalTime next;
        if (it->second->GetNextRemindTime(now, next))
            timed.push_back({next.GetSeconds(), nID});
        else
            untimed.push_back(nID);
    }
    // Stable: reminders due at the same time keep the order in which they were stored.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const Timed& a, const Timed& b) { return a.nTime < b.nTime; });
    m_listActive.clear();
    for (const Timed& entry : timed)
        m_listActive.push_back(entry.nID);
    m_listActive.insert(m_listActive.end(), untimed.begin(), untimed.end());
}

void CTaskManager::Deactivate(int nID)
{
    CTask task;
    if (LoadTask(nID, task))
    {
        task.m_bActive = false;
        StoreTask(task);
    }
    // Whatever the store did, the id leaves the active list: a record that cannot be loaded or
    // written would otherwise be scanned again for ever.
    if (Erase(m_listActive, nID))
        m_mapSchedules.erase(nID);
}

std::vector<int> CTaskManager::GetRecentList(const CLocalTime& moment)
{
    std::lock_guard guard(m_lock);
    if (m_timeRecent <= moment &&
        moment.GetSeconds() < AddSeconds(m_timeRecent.GetSeconds(), kOneHour))
        return m_listRecent;

    m_listRecent.clear();
    m_timeRecent = moment;
    for (std::size_t i = 0; i < m_listActive.size();)
    {
        const int nID = m_listActive[i];
        CTaskSchedule* schedule = GetSchedule(nID);
        CLocalTime next;
        if (!schedule)
        {
            ++i;
            continue;
        }
        if (schedule->GetNextRemindTime(moment, next))
        {
            if (next.GetSeconds() < AddSeconds(moment.GetSeconds(), kOneHour))
                m_listRecent.push_back(nID);
            ++i;
            continue;
        }
        Deactivate(nID);
        m_listRecent.clear();
        i = 0;
    }
    return m_listRecent;
}

std::vector<DueReminder> CTaskManager::CheckDue(const CLocalTime& now,
                                                const std::function<bool(int)>& isPending,
                                                int nCurrentID, bool bBusy)
{
    std::lock_guard guard(m_lock);
    std::vector<DueReminder> due;
    const auto queued = [&](int nID)
    {
        return isPending(nID) || std::any_of(due.begin(), due.end(),
                                             [nID](const DueReminder& d) { return d.nID == nID; });
    };
    std::vector<int> recent = GetRecentList(now);
    for (std::size_t i = 0; i < recent.size(); ++i)
    {
        const int nID = recent[i];
        CTaskSchedule* schedule = GetSchedule(nID);
        if (!schedule)
            continue;
        CLocalTime next;
        if (schedule->GetNextRemindTime(now, next))
        {
            // An occurrence given before the clock went back is not given again.
            if (next <= now && next > schedule->m_timeGiven && !queued(nID) && nID != nCurrentID)
                due.push_back({nID, next});
            continue;
        }
        if (queued(nID) || bBusy)
            continue;
        Deactivate(nID);
        Erase(m_listRecent, nID);
        // The store changed the recent list: scan it again from its first id.
        recent = m_listRecent;
        i = static_cast<std::size_t>(-1);
    }
    return due;
}

std::vector<int> CTaskManager::GetOneTimeList()
{
    return SnapshotList(m_listOneTime);
}

std::vector<int> CTaskManager::GetPeriodList()
{
    return SnapshotList(m_listPeriod);
}

std::vector<int> CTaskManager::GetHolidayList()
{
    return SnapshotList(m_listHoliday);
}

std::vector<int> CTaskManager::GetTemporaryList()
{
    return SnapshotList(m_listTemporary);
}

std::vector<int> CTaskManager::GetActiveList()
{
    return SnapshotList(m_listActive);
}

int CTaskManager::NewTaskId()
{
    std::lock_guard guard(m_lock);
    for (int nID = 1; nID <= kLastStoredId; ++nID)
    {
        if (m_storage == Storage::ReadOnly && m_mapStored.count(nID))
            continue;
        if (m_storage == Storage::ReadOnly && !HasTaskFolder())
            return nID;
        if (GetPathKind(WithoutSlash(GetTaskRecordFolder(TaskFolderText(), nID))) == -1)
            return nID;
    }
    return 0;
}

int CTaskManager::NewTemporaryId()
{
    std::lock_guard guard(m_lock);
    std::vector<bool> used(kLastTemporaryId - kFirstTemporaryId + 1, false);
    for (const int nID : m_listTemporary)
        if (nID >= kFirstTemporaryId && nID <= kLastTemporaryId)
            used[static_cast<std::size_t>(nID - kFirstTemporaryId)] = true;
    for (std::size_t i = 0; i < used.size(); ++i)
        if (!used[i])
            return kFirstTemporaryId + static_cast<int>(i);
    return 0;
}

std::string CTaskManager::GetMusicFolder()
{
    std::lock_guard guard(m_lock);
    return ::GetMusicFolder();
}

std::string CTaskManager::ResolveMusicPath(const std::optional<std::string>& file)
{
    std::lock_guard guard(m_lock);
    return ::ResolveMusicPath(file);
}

bool CTaskManager::AdoptTask(CTask& task, int nKind)
{
    std::lock_guard guard(m_lock);
    std::vector<int>* list = ListOfKind(nKind);
    if (m_storage != Storage::ReadOnly || !list || !IsStoredId(task.m_nID) ||
        GetKind(task.m_nID) != kKindNone || !Remember(task))
        return false;
    list->push_back(task.m_nID);
    Activate(task.m_nID, task);
    SortActiveList();
    return true;
}

CTaskManager& GetTaskManager()
{
    std::lock_guard guard(SingleLock());
    std::unique_ptr<CTaskManager>& manager = Single();
    if (!manager)
    {
        manager = std::make_unique<CTaskManager>();
        manager->LoadAll();
    }
    return *manager;
}

void ResetTaskManagerForTesting()
{
    std::lock_guard guard(SingleLock());
    Single().reset();
}
