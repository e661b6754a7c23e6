#pragma once

#include <cstdint>
#include <functional>

class CTaskManager;

// Runs the clock window's one-second due check over the manager's reminders from `from` up to
// and including `until`, calling fired(moment, id) for every alarm it would show. Each firing
// records the due time as the last remind time and stores the record, as the alarm does; the
// user is taken to close every alarm at once. Ticks in which nothing can happen are skipped:
// a snapshot answers every tick before its next remind time alike, since a reminder is due
// exactly when that time is not later than the tick.
// The present moment (SetNowOverride) follows the simulated tick and is left at the last one.
void RunAgenda(CTaskManager& manager, std::int64_t from, std::int64_t until,
               const std::function<void(std::int64_t moment, int nID)>& fired);
