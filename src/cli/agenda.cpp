#include "cli/agenda.h"

#include "core/calendar.h"
#include "core/clock_source.h"
#include "core/task_manager.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>

namespace
{
// The earliest next remind time of the active reminders at now.
std::optional<std::int64_t> EarliestNext(CTaskManager& manager, const CLocalTime& now)
{
    std::optional<std::int64_t> earliest;
    for (const int nID : manager.GetActiveList())
    {
        CTaskSchedule* schedule = manager.GetSchedule(nID);
        CLocalTime next;
        if (schedule && schedule->GetNextRemindTime(now, next) &&
            (!earliest || next.GetSeconds() < *earliest))
            earliest = next.GetSeconds();
    }
    return earliest;
}
} // namespace

void RunAgenda(CTaskManager& manager, std::int64_t from, std::int64_t until,
               const std::function<void(std::int64_t moment, int nID)>& fired)
{
    std::deque<int> pending;              // found due, waiting for the remind window
    std::map<int, CLocalTime> mapDueTime; // the due time found for each pending id
    int nCurrentID = 0;                   // the reminder of the last alarm shown
    std::int64_t tick = from;
    while (tick <= until)
    {
        SetNowOverride(tick);
        const CLocalTime now(tick);

        // Due check.
        const auto isPending = [&](int nID) { return mapDueTime.count(nID) != 0; };
        for (const DueReminder& due : manager.CheckDue(now, isPending, nCurrentID, false))
        {
            pending.push_back(due.nID);
            mapDueTime[due.nID] = due.timeDue;
        }

        // Alarm: the previous one was closed before this tick, so the next pending one shows.
        if (!pending.empty())
        {
            const int nID = pending.front();
            CTask task;
            if (manager.LoadTask(nID, task))
            {
                task.m_timeLastRemind = mapDueTime[nID];
                manager.StoreTask(task);
                fired(tick, nID);
                nCurrentID = nID;
            }
            else
                nCurrentID = 0;
            pending.pop_front();
            mapDueTime.erase(nID);
        }
        else
            nCurrentID = 0;

        // The tick after an alarm differs from the ones after it (the shown reminder is not
        // queued then); otherwise nothing changes before the earliest next remind time.
        if (tick == until)
            break;
        if (!pending.empty() || nCurrentID != 0)
        {
            ++tick;
            continue;
        }
        const std::optional<std::int64_t> next = EarliestNext(manager, now);
        if (!next)
            break;
        tick = std::max(tick + 1, *next);
    }
}
