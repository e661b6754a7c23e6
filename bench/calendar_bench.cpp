#include "core/calendar.h"
#include "core/task.h"

#include <benchmark/benchmark.h>
#include <cstdint>

// Fields to seconds, over a spread of dates so that no single branch is favoured.
static void BM_Compose(benchmark::State& state)
{
    std::int64_t day = 1;
    std::int64_t year = 1990;
    std::int64_t month = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(Compose(day, 13, year, month, 45, 30));
        day = day % 31 + 1;
        month = month % 12 + 1;
        year = year == 2099 ? 1990 : year + 1;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Compose);

// Seconds to fields, stepping by an odd number of seconds through 1970..2099.
static void BM_Breakdown(benchmark::State& state)
{
    std::int64_t t = 0;
    const std::int64_t end = Compose(1, 0, 2100, 1, 0, 0);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(Breakdown(t));
        t += 987654321;
        if (t >= end)
        {
            t -= end;
        }
    }
}
BENCHMARK(BM_Breakdown);

// What a field read costs after every write of the seconds: the cache is rebuilt each time.
static void BM_FieldReadAfterWrite(benchmark::State& state)
{
    CLocalTime time;
    std::int64_t t = 0;
    for (auto _ : state)
    {
        time.SetSeconds(t);
        benchmark::DoNotOptimize(time.GetDay());
        t += 86399;
    }
}
BENCHMARK(BM_FieldReadAfterWrite);

// A one-second period aligned across thirty years: must not step a billion times.
static void BM_AlignOneSecondThirtyYears(benchmark::State& state)
{
    CRemindPeriod everySecond;
    everySecond.nSeconds = 1;
    everySecond.nMode = kTimeModeFixedTime;
    const CLocalTime start(15, 12, 1995, 6, 0, 0);
    const CLocalTime moment(15, 12, 2025, 6, 0, 7);
    for (auto _ : state)
    {
        CLocalTime date = start;
        benchmark::DoNotOptimize(AlignToPeriod(date, everySecond, moment, true));
        benchmark::DoNotOptimize(date);
    }
}
BENCHMARK(BM_AlignOneSecondThirtyYears);

// A monthly reminder on the 31st aligned across thirty years (steps month by month).
static void BM_AlignMonthlyThirtyYears(benchmark::State& state)
{
    CRemindPeriod monthly;
    monthly.nMonths = 1;
    monthly.nMode = kTimeModeFixedTime;
    const CLocalTime start(31, 8, 1995, 1, 0, 0);
    const CLocalTime moment(15, 12, 2025, 6, 0, 0);
    for (auto _ : state)
    {
        CLocalTime date = start;
        benchmark::DoNotOptimize(AlignToPeriod(date, monthly, moment, true));
        benchmark::DoNotOptimize(date);
    }
}
BENCHMARK(BM_AlignMonthlyThirtyYears);

BENCHMARK_MAIN();
