// `brevio-cli list`, without Qt: main.cpp runs it before loading the rest of the tool.

#include "cli/list_command.h"

#include "core/calendar.h"
#include "core/task_manager.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace
{
const char* KindName(int nKind)
{
    switch (nKind)
    {
    case kKindOneTime:
        return "one-time";
    case kKindPeriod:
        return "period";
    case kKindHoliday:
        return "holiday";
    case kKindTemporary:
        return "temporary";
    default:
        return "unlisted";
    }
}
} // namespace

// The load comes first, because the lists, kinds and schedules read below come from the manager it
// fills. Active reminders are then written in the order the manager gives them, and the inactive
// ones are collected, sorted and appended.
std::string BuildReminderList(CTaskManager& manager)
{
    // The descriptions as the load reads them, so that no record is parsed twice.
    std::vector<std::optional<std::string>> descriptions(kFirstTemporaryId);
    manager.LoadAll(
        [&descriptions](int nID, CTask& task)
        {
            if (nID >= 1 && nID < kFirstTemporaryId)
                descriptions[static_cast<std::size_t>(nID)] = std::move(task.m_strDescription);
        });
    // Read once, so that every next remind time in the list is worked out from the same moment.
    const CLocalTime now = GetNow();

    // The kind of a stored reminder is the list that holds it (stored ids are 1..4999).
    std::vector<signed char> kinds(kFirstTemporaryId, static_cast<signed char>(kKindNone));
    const std::vector<int> oneTime = manager.GetOneTimeList();
    const std::vector<int> period = manager.GetPeriodList();
    const std::vector<int> holiday = manager.GetHolidayList();
    // Later lists overwrite earlier ones: an id held by both the holiday and the one-time list
    // ends up as one-time.
    for (const auto& [list, nKind] :
         {std::pair{&holiday, kKindHoliday}, std::pair{&period, kKindPeriod},
          std::pair{&oneTime, kKindOneTime}})
        for (const int nID : *list)
            if (nID >= 1 && nID < kFirstTemporaryId)
                kinds[static_cast<std::size_t>(nID)] = static_cast<signed char>(nKind);
    // An id outside the stored range, or in none of the three lists, has no entry in the table, so
    // the manager is asked for its kind.
    const auto kindOf = [&](int nID)
    {
        int nKind = kKindNone;
        if (nID >= 1 && nID < kFirstTemporaryId)
            nKind = kinds[static_cast<std::size_t>(nID)];
        return nKind != kKindNone ? nKind : manager.GetKind(nID);
    };

    std::string out;
    out.reserve(64 * (oneTime.size() + period.size() + holiday.size()));
    const CTask fresh; // copied for each record: a fresh one looks its default music up
    CTask task;
    char number[16];
    // Appends one line to out. The only early return comes before the first append, so a record
    // that cannot be read leaves no half-written line.
    const auto line = [&](int nID, bool active)
    {
        // The load passed every listed id on; reading the record stays the way for any other.
        const std::string* description = nullptr;
        if (nID >= 1 && nID < kFirstTemporaryId && descriptions[static_cast<std::size_t>(nID)])
            description = &*descriptions[static_cast<std::size_t>(nID)];
        else
        {
            // Resets every field, so nothing of the record read before can show through in this
            // one.
            task = fresh;
            if (!manager.LoadTask(nID, task))
                return;
            description = &task.m_strDescription;
        }
        // Inactive reminders get no schedule, so their time column reads "none".
        CTaskSchedule* schedule = active ? manager.GetSchedule(nID) : nullptr;
        CLocalTime time;
        // std::to_chars writes no terminating zero; the returned pointer marks the end. The
        // longest 32-bit number takes 11 characters, so 16 are enough.
        out.append(number, std::to_chars(number, number + sizeof number, nID).ptr);
        out += '\t';
        out += KindName(kindOf(nID));
        out += active ? "\tactive\t" : "\tinactive\t";
        if (schedule && schedule->GetNextRemindTime(now, time))
            out += FormatFull(time);
        else
            out += "none";
        out += '\t';
        // Only the text from here on is cleaned of line breaks. Tabs in a description stay, but it
        // is the last column: everything after the fourth tab belongs to it.
        const std::size_t start = out.size();
        out += *description;
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\n', ' ');
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\r', ' ');
        out += '\n';
    };

    const std::vector<int> activeList = manager.GetActiveList();
    // One bit for each stored id makes the test below a plain lookup; the few ids that would not
    // fit as an index go to the set.
    std::vector<bool> isActive(kFirstTemporaryId, false);
    std::set<int> activeOther; // ids outside the stored range
    for (const int nID : activeList)
    {
        if (nID >= 1 && nID < kFirstTemporaryId)
            isActive[static_cast<std::size_t>(nID)] = true;
        else
            activeOther.insert(nID);
        line(nID, true);
    }
    const auto active = [&](int nID)
    {
        return nID >= 1 && nID < kFirstTemporaryId ? isActive[static_cast<std::size_t>(nID)]
                                                   : activeOther.count(nID) != 0;
    };
    std::vector<int> inactive;
    for (const auto* list : {&oneTime, &period, &holiday})
        for (const int nID : *list)
            if (!active(nID))
                inactive.push_back(nID);
    // std::unique drops only neighbouring duplicates, so the sort has to come first. An id in both
    // the period and the holiday list is then written once.
    std::sort(inactive.begin(), inactive.end());
    inactive.erase(std::unique(inactive.begin(), inactive.end()), inactive.end());
    for (const int nID : inactive)
        line(nID, false);
    return out;
}
