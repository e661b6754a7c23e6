// Fills a program folder with stored reminders for the clock's start-up benchmark:
//   brevio_bench_clock_reminders FOLDER COUNT
// All of them lie days ahead (one every 121 seconds from tomorrow), so none fires while the
// clock is measured, and a third each are one time, period and yearly reminders.
#include "core/archive.h"
#include "core/calendar.h"
#include "core/program_folder.h"
#include "core/task_file.h"
#include "core/utilities.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s FOLDER COUNT\n", argv[0]);
        return 2;
    }
    SetProgramFolderOverride(std::string(argv[1]));
    const int nCount = std::atoi(argv[2]);
    const std::int64_t first = GetNow().GetSeconds() + 86400;
    CTaskLists lists;
    for (int nID = 1; nID <= nCount; ++nID)
    {
        CTask task;
        task.m_nID = nID;
        task.m_strDescription = "Reminder " + std::to_string(nID);
        task.m_strMessage = "Time for reminder number " + std::to_string(nID);
        task.m_timeStart = CLocalTime(first + std::int64_t{nID} * 121);
        switch (nID % 3)
        {
        case 0:
            lists.arrOneTime.push_back(nID);
            break;
        case 1:
            task.m_period.nDays = 1;
            lists.arrPeriod.push_back(nID);
            break;
        default:
            task.m_nTimeMode = kTimeModeNoFixedTime;
            task.m_period.nYears = 1;
            task.m_timeStart = task.m_timeStart.GetDate();
            lists.arrHoliday.push_back(nID);
            break;
        }
        CreateFolderTree(GetTaskRecordFolder(nID));
        CMemorySink sink;
        CArchiveWriter writer(sink);
        WriteTaskRecord(writer, task);
        WriteBytes(GetTaskRecordPath(nID), sink.GetBytes());
    }
    CMemorySink sink;
    CArchiveWriter writer(sink);
    WriteTaskLists(writer, lists);
    WriteBytes(GetTaskListPath(), sink.GetBytes());
    return 0;
}
