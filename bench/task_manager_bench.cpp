// The task manager at full size: 4999 stored reminders of the three stored kinds.

#include "alarm/alarm_controller.h"
#include "core/archive.h"
#include "core/clock_source.h"
#include "core/config_file.h"
#include "core/message_service.h"
#include "core/program_folder.h"
#include "core/task_file.h"
#include "core/task_manager.h"
#include "core/utilities.h"
#include "record_files.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kCount = 4999;
// 2026-03-05 12:00:00: the moment of loading.
constexpr std::int64_t kLoadTime = Compose(5, 12, 2026, 3, 0, 0);
// The first reminder is due two hours later; one follows every 121 seconds, a week in all,
// so about thirty fall into any hour.
constexpr std::int64_t kFirstDue = kLoadTime + 2 * 3600;
constexpr std::int64_t kSpacing = 121;

// A program folder with kCount active reminders, written once for the whole run.
class DataFolder
{
public:
    DataFolder()
    {
        std::string pattern = "/tmp/brevio-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern + "/";
        SetProgramFolderOverride(m_path);
        SetNowOverride(kLoadTime);
        SetMessageSink([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
        WriteBytes(m_path + "config.cfg", "");
        ResetConfigForTesting();

        CTaskLists lists;
        for (int nID = 1; nID <= kCount; ++nID)
        {
            CTask task;
            task.m_nID = nID;
            task.m_strDescription = "Reminder " + std::to_string(nID);
            task.m_strMessage = "Time for reminder number " + std::to_string(nID);
            const std::int64_t due = kFirstDue + (nID - 1) * kSpacing;
            task.m_timeStart = CLocalTime(due);
            switch (nID % 3)
            {
            case 0:
                lists.arrOneTime.push_back(nID);
                break;
            case 1:
                task.m_period.nDays = 1;
                lists.arrPeriod.push_back(nID);
                break;
            default: // a birthday from tomorrow on, never within the ticks measured below
                task.m_nTimeMode = kTimeModeNoFixedTime;
                task.m_period.nYears = 1;
                task.m_timeStart = CLocalTime(due + 86400).GetDate();
                lists.arrHoliday.push_back(nID);
                break;
            }
            CreateFolderTree(GetTaskRecordFolder(nID));
            m_files.push_back(GetTaskRecordPath(nID));
            WriteBytes(m_files.back(), Encode(task));
        }
        CMemorySink sink;
        CArchiveWriter writer(sink);
        WriteTaskLists(writer, lists);
        m_files.push_back(GetTaskListPath());
        WriteBytes(m_files.back(), sink.GetBytes());
    }
    ~DataFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }

    const std::vector<std::string>& Files() const { return m_files; }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

DataFolder& Data()
{
    static DataFolder data;
    return data;
}

// The floor: opening and reading the same files, nothing else.
void BM_ReadFilesOnly(benchmark::State& state)
{
    const std::vector<std::string>& files = Data().Files();
    std::string bytes;
    char buffer[4096];
    for (auto _ : state)
    {
        for (const std::string& path : files)
        {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            bytes.clear();
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                bytes.append(buffer, n);
            std::fclose(file);
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_ReadFilesOnly)->Unit(benchmark::kMillisecond);

void BM_LoadAll(benchmark::State& state)
{
    Data();
    SetNowOverride(kLoadTime);
    std::size_t active = 0;
    for (auto _ : state)
    {
        CTaskManager manager;
        manager.LoadAll();
        active = manager.GetActiveList().size();
    }
    state.counters["active"] = static_cast<double>(active);
}
BENCHMARK(BM_LoadAll)->Unit(benchmark::kMillisecond);

// The read-only load of brevio-cli: the same walk, the files read side by side.
void BM_LoadAllReadOnly(benchmark::State& state)
{
    Data();
    SetNowOverride(kLoadTime);
    std::size_t active = 0;
    for (auto _ : state)
    {
        CTaskManager manager(CTaskManager::Storage::ReadOnly);
        manager.LoadAll();
        active = manager.GetActiveList().size();
    }
    state.counters["active"] = static_cast<double>(active);
}
BENCHMARK(BM_LoadAllReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

CTaskManager& LoadedManager()
{
    Data();
    static std::unique_ptr<CTaskManager> manager = []
    {
        SetNowOverride(kLoadTime);
        auto loaded = std::make_unique<CTaskManager>();
        loaded->LoadAll();
        return loaded;
    }();
    return *manager;
}

// One second of the clock window: the recent list (not rebuilt) and each recent reminder's
// next remind time from its snapshot.
void BM_Tick(benchmark::State& state)
{
    CTaskManager& manager = LoadedManager();
    const std::int64_t first = kFirstDue - 1000;
    manager.GetRecentList(CLocalTime(first)); // the hourly rebuild before these ticks
    std::int64_t tick = first;
    std::size_t recent = 0;
    for (auto _ : state)
    {
        const CLocalTime now(tick);
        const std::vector<int> ids = manager.GetRecentList(now);
        for (const int nID : ids)
        {
            CLocalTime next;
            if (CTaskSchedule* schedule = manager.GetSchedule(nID))
                benchmark::DoNotOptimize(schedule->GetNextRemindTime(now, next));
        }
        recent = ids.size();
        tick = tick + 1 < kFirstDue ? tick + 1 : first;
    }
    state.counters["recent"] = static_cast<double>(recent);
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);

// The clock's whole tick through the alarm controller, with every reminder active and none
// due, and no second skipped: the due check at the tick's pinned moment, the alarm and the
// music steps.
class CIdleView : public IAlarmView
{
public:
    bool OpenRemindWindow(const CTask&) override { return false; }
    void CloseRemindWindow() override {}
    bool IsRemindWindowOpen() const override { return false; }
    bool IsRemindWindowPaused() const override { return false; }
    bool IsBusy() const override { return false; }
    void ReleaseSkins() override {}
    void RequestCountdown() override {}
    void RemindersChanged() override {}
};

class CIdlePlayer : public IAlarmPlayer
{
public:
    bool Play(const std::string&) override { return false; }
    bool IsPlaying() override { return false; }
    void Stop() override {}
};

void BM_ControllerTick(benchmark::State& state)
{
    Data();
    SetNowOverride(kLoadTime);
    ResetTaskManagerForTesting();
    CTaskManager& manager = GetTaskManager();
    CIdleView view;
    CIdlePlayer player;
    CAlarmController alarm(view, player);
    const std::int64_t first = kFirstDue - 1000;
    std::int64_t tick = first;
    alarm.Tick(CLocalTime(tick - 1));
    for (auto _ : state)
    {
        alarm.Tick(CLocalTime(tick));
        if (++tick == kFirstDue)
        {
            // Back to the start, out of the measure: going back rebuilds the recent list.
            state.PauseTiming();
            tick = first;
            manager.GetRecentList(CLocalTime(first));
            state.ResumeTiming();
        }
    }
    state.counters["active"] = static_cast<double>(manager.GetActiveList().size());
}
BENCHMARK(BM_ControllerTick)->Unit(benchmark::kMicrosecond);

// The hourly rebuild over all active reminders: an hour apart, or back again, both rebuild.
void BM_HourlyRebuild(benchmark::State& state)
{
    CTaskManager& manager = LoadedManager();
    const std::int64_t moments[2] = {kLoadTime, kLoadTime + 3600};
    int which = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(manager.GetRecentList(CLocalTime(moments[which])).size());
        which = 1 - which;
    }
    state.counters["active"] = static_cast<double>(manager.GetActiveList().size());
}
BENCHMARK(BM_HourlyRebuild)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
