#pragma once

#include "core/calendar.h"
#include "core/task.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class CRecordPrefetch;

// Reminder kinds: the list that holds an id. The record itself does not know its kind.
enum : int
{
    kKindNone = -1,
    kKindOneTime = 0,
    kKindPeriod = 1,
    kKindHoliday = 2,
    kKindTemporary = 3,
};

// Stored reminders 1..4999; temporary 5000..6999; system reminders from 7000; negative ids
// are temporary copies of the stored reminder with the positive id. Never written to disk.
bool IsTemporaryId(int nID);

// The kind a stored record most likely came from, for records found in no list: an empty
// period is one time; a yearly whole-day period with nothing else is a holiday or birthday;
// everything else repeats.
int GuessTaskKind(const CTask& task);

// A reminder found due by the one-second check: its id and the next remind time it had.
struct DueReminder
{
    int nID = 0;
    CLocalTime timeDue;
};

// The owner of every reminder of the running program: the id lists of the stored kinds, the
// temporary reminders, the active list in due order, one schedule per reminder asked for, and
// the list of reminders due within the hour. Every operation holds the (re-entrant) lock.
class CTaskManager
{
public:
    enum class Storage
    {
        // Reads and writes the "task/" folder of the program folder.
        Disk,
        // Reads the folder but never changes it: stores, removals and repairs stay in memory.
        // For tools that look at a data folder while the program may be running.
        ReadOnly,
    };

    explicit CTaskManager(Storage storage = Storage::Disk);
    ~CTaskManager();
    CTaskManager(const CTaskManager&) = delete;
    CTaskManager& operator=(const CTaskManager&) = delete;

    // Callers that look at every record once (a listing) take it as it is loaded instead of
    // reading it again: the id it is listed under and the record after its activation, whose
    // fields the callee may take.
    using LoadedTask = std::function<void(int nID, CTask& task)>;

    // Loads the lists and activates the reminders; repairs what it finds damaged. loaded, when
    // given, is called for every reminder kept.
    bool LoadAll(const LoadedTask& loaded = nullptr);
    // Writes "tasklist.cfg".
    bool SaveList();

    // Fills task from its file, or from the temporary reminders for a temporary id.
    bool LoadTask(int nID, CTask& task);
    // Writes the reminder (a new one gets its id here) and updates the active list and the
    // schedules. On failure the lists and schedules stay as they were.
    bool StoreTask(CTask& task);

    bool AddOneTimeTask(CTask& task);
    bool AddPeriodTask(CTask& task);
    bool AddHolidayTask(CTask& task);
    // Fails when all 2000 temporary ids are in use; the caller tells the user.
    bool AddTemporaryTask(CTask& task);
    bool RemoveTask(int nID);
    // A stored reminder whose record cannot be read when it is wanted (its alarm is due): a
    // damaged record is set aside as LoadAll does and the id leaves every list; one that is
    // not there, or reads again, stays. true when the id was dropped.
    bool DropUnreadable(int nID);

    int GetKind(int nID);
    // The snapshot of an id, built on demand (also for an inactive reminder); owned here and
    // valid until the id is removed, stored inactive or the manager goes.
    CTaskSchedule* GetSchedule(int nID);

    // Ids of active reminders due within the hour of moment (past ones included), rebuilt at
    // most once an hour, after any change, or when the clock went back.
    std::vector<int> GetRecentList(const CLocalTime& moment);
    // Orders the active list by next remind time (equal times keep their order); ids without
    // a next time go last.
    void SortActiveList();

    // The clock window's one-second due check over the recent list: every id whose next remind
    // time is not later than now, in recent-list order, except pending ones and the one whose
    // alarm is current. An id with no next time is made inactive and stored, unless it is
    // pending or the caller is busy (a modal dialog is open).
    std::vector<DueReminder> CheckDue(const CLocalTime& now,
                                      const std::function<bool(int)>& isPending, int nCurrentID,
                                      bool bBusy);

    std::vector<int> GetOneTimeList();
    std::vector<int> GetPeriodList();
    std::vector<int> GetHolidayList();
    std::vector<int> GetTemporaryList();
    std::vector<int> GetActiveList();

    // The smallest stored id with nothing at its path in the task folder, or 0.
    int NewTaskId();
    // The smallest temporary id (5000..6999) not in use, or 0.
    int NewTemporaryId();

    std::string GetMusicFolder();
    std::string ResolveMusicPath(const std::optional<std::string>& file);

    // ReadOnly storage only: takes a record from elsewhere (a stored id, 1..4999) as a stored
    // reminder of the kind, activated as loading would; nothing is read from its file.
    bool AdoptTask(CTask& task, int nKind);

private:
    bool WriteTask(const CTask& task);
    bool ReadTask(int nID, CTask& task);
    bool Remember(const CTask& task);
    void SetAside(int nID);
    void RecoverLostIds(std::vector<int>& recovered, const LoadedTask& loaded);
    void Activate(int nID, CTask& task);
    // A reminder with no time to come: stored as inactive and out of the active list.
    void Deactivate(int nID);
    std::vector<int>* ListOfKind(int nKind);
    std::vector<int> SnapshotList(const std::vector<int>& list);
    bool AddStoredTask(CTask& task, int nKind);
    void UnsetRecentList();
    // The id leaves the due order: the active and recent lists and its schedule.
    void ForgetSchedule(int nID);
    bool HasTaskFolder();

    std::recursive_mutex m_lock;
    const Storage m_storage;

    std::vector<int> m_listOneTime;
    std::vector<int> m_listHoliday;
    std::vector<int> m_listPeriod;
    std::vector<int> m_listTemporary;
    std::vector<int> m_listActive;
    std::unordered_map<int, std::unique_ptr<CTaskSchedule>> m_mapSchedules;
    std::vector<CTask> m_arrTemporary;
    std::vector<int> m_listRecent;
    CLocalTime m_timeRecent;

    // ReadOnly storage: every record read or stored, in its encoded form, so that reading one
    // back follows the same rules as reading its file and no file is read twice.
    std::unordered_map<int, std::string> m_mapStored;
    // ReadOnly storage: whether "task/" exists, looked up once (the path helpers would make it).
    std::optional<bool> m_bTaskFolder;
    // While LoadAll runs: the record files being read ahead.
    CRecordPrefetch* m_pPrefetch = nullptr;
    // While LoadAll runs, the active list is sorted once at its end, not after every reminder
    // it stores inactive (thousands of sorts of thousands of ids at start-up).
    bool m_bLoading = false;
};

// The single task manager; the first call creates it and runs LoadAll.
CTaskManager& GetTaskManager();

// Drops the single manager so that the next GetTaskManager loads afresh from the current
// program folder (tests switch folders between cases). References obtained before are invalid.
void ResetTaskManagerForTesting();
