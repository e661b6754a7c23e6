/*
 * Checks the conversion between seconds and date fields, and the arithmetic, weekday search and
 * text forms built on it. From 1970 through 2099 std::chrono and gmtime_r serve as the reference;
 * outside that range the calendar leaps every fourth year without exception, so fixed values are
 * expected instead. Most tests build a time with At and compare it through ExpectFields. Tests
 * that depend on the present time set it through ScopedNow, and those that depend on the zone run
 * in a fixture that changes TZ for the whole process and puts it back.
 */
#include "core/calendar.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// Readable times in failure messages.
void PrintTo(const CLocalTime& t, std::ostream* os)
{
    *os << FormatFull(t);
}

namespace
{
namespace chr = std::chrono;

// Runs from the largest unit to the smallest, unlike the arguments of CLocalTime and Compose,
// which start with day, hour, year, month.
struct Fields
{
    int year, month, day, hour, minute, second;
};

// Uses EXPECT so that one failure shows all wrong fields together. The weekday is not compared;
// tests that care check it themselves.
void ExpectFields(const CLocalTime& t, const Fields& f)
{
    EXPECT_EQ(t.GetYear(), f.year);
    EXPECT_EQ(t.GetMonth(), f.month);
    EXPECT_EQ(t.GetDay(), f.day);
    EXPECT_EQ(t.GetHour(), f.hour);
    EXPECT_EQ(t.GetMinute(), f.minute);
    EXPECT_EQ(t.GetSecond(), f.second);
}

// Puts the arguments into the constructor's order of day, hour, year, month, minute, second.
// Calling the constructor directly with a year first would compile and give a wrong date.
CLocalTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return CLocalTime(day, hour, year, month, minute, second);
}

// The end of the range in which the calendar must be Gregorian.
const std::int64_t kEndOfExactRange =
    chr::sys_seconds(chr::sys_days(chr::year(2100) / 1 / 1)).time_since_epoch().count();
} // namespace

TEST(CalendarTest, EveryDayFrom1970Through2099MatchesTheGregorianCalendar)
{
    const chr::sys_days first = chr::year(1970) / 1 / 1;
    const chr::sys_days end = chr::year(2100) / 1 / 1;
    int errors = 0;
    // Stops after ten mismatches, since one wrong leap rule would otherwise report thousands of
    // days.
    for (chr::sys_days d = first; d < end && errors < 10; d += chr::days(1))
    {
        const chr::year_month_day ymd(d);
        const chr::weekday wd(d);
        const std::int64_t dayStart = chr::sys_seconds(d).time_since_epoch().count();
        // A different time of day on each day, so every field value gets its turn.
        const std::int64_t timeOfDay = (dayStart / 86400 * 7919) % 86400;
        // Day 1 gets 7919 seconds, which is 02:11:59. 7919 has no factor in common with 86400 and
        // the range has fewer than 86400 days, so no time of day comes twice.
        const int hour = static_cast<int>(timeOfDay / 3600);
        const int minute = static_cast<int>(timeOfDay / 60 % 60);
        const int second = static_cast<int>(timeOfDay % 60);
        const int year = static_cast<int>(ymd.year());
        const int month = static_cast<int>(static_cast<unsigned>(ymd.month()));
        const int day = static_cast<int>(static_cast<unsigned>(ymd.day()));

        const CLocalTime t(dayStart + timeOfDay);
        // chrono counts weekdays from Sunday as 0, the calendar from Sunday as 1. The last
        // condition goes the other way and composes the fields back into the same second.
        const bool ok = t.GetYear() == year && t.GetMonth() == month && t.GetDay() == day &&
                        t.GetHour() == hour && t.GetMinute() == minute && t.GetSecond() == second &&
                        t.GetDayOfWeek() == static_cast<int>(wd.c_encoding()) + 1 &&
                        Compose(day, hour, year, month, minute, second) == t.GetSeconds();
        if (!ok)
        {
            ++errors;
            ADD_FAILURE() << "mismatch at " << year << "-" << month << "-" << day << " " << hour
                          << ":" << minute << ":" << second << " got " << FormatFull(t);
        }
    }
    EXPECT_EQ(errors, 0);
}

TEST(CalendarTest, RandomSecondsMatchGmtime)
{
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937_64 rng(20070305);
    std::uniform_int_distribution<std::int64_t> dist(0, kEndOfExactRange - 1);
    for (int i = 0; i < 200000; ++i)
    {
        const std::int64_t s = dist(rng);
        const std::time_t tt = static_cast<std::time_t>(s);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&tt, &tm), nullptr);
        const CLocalTime t(s);
        const CTimeFields& f = t.GetFields();
        // std::tm counts years from 1900 and months and weekdays from 0, hence the added 1900 and
        // 1.
        ASSERT_TRUE(f.nYear == tm.tm_year + 1900 && f.nMonth == tm.tm_mon + 1 &&
                    f.nDay == tm.tm_mday && f.nHour == tm.tm_hour && f.nMinute == tm.tm_min &&
                    f.nSecond == tm.tm_sec && f.nDayOfWeek == tm.tm_wday + 1)
            << "at " << s << ": " << FormatFull(t);
        ASSERT_EQ(timegm(&tm), s);
        ASSERT_EQ(Compose(f.nDay, f.nHour, f.nYear, f.nMonth, f.nMinute, f.nSecond), s);
    }
}

TEST(CalendarTest, FixedValuesReadBackAsTheirDates)
{
    const CLocalTime zero;
    EXPECT_EQ(zero.GetSeconds(), 0);
    ExpectFields(zero, {1970, 1, 1, 0, 0, 0});
    EXPECT_EQ(zero.GetDayOfWeek(), 5); // Thursday

    // 31536000 is 365 days of 86400 seconds. 365 is 52 weeks and one day, so the weekday moves
    // from Thursday, 5, to Friday, 6.
    const CLocalTime unset = UnsetTime();
    EXPECT_EQ(unset.GetSeconds(), 31536000);
    EXPECT_TRUE(unset.IsUnset());
    ExpectFields(unset, {1971, 1, 1, 0, 0, 0});
    EXPECT_EQ(unset.GetDayOfWeek(), 6); // Friday

    ExpectFields(EarliestSelectableDate(), {1990, 1, 1, 0, 0, 0});
    ExpectFields(LatestSelectableDate(), {2900, 12, 31, 0, 0, 0});
    // 20 years with 5 leap days are 7305 days, times 86400.
    EXPECT_EQ(EarliestSelectableDate().GetSeconds(), 631152000);
}

// The fields are read before each change, so values kept from the earlier time would show up in
// the next check. The copy is changed last to prove that it shares nothing with its source.
TEST(CalendarTest, WritingTheSecondsRebuildsTheFields)
{
    CLocalTime t = At(2007, 3, 5, 9, 7, 3);
    ExpectFields(t, {2007, 3, 5, 9, 7, 3});
    t.SetSeconds(At(2008, 2, 29, 23, 59, 59).GetSeconds());
    ExpectFields(t, {2008, 2, 29, 23, 59, 59});
    t += kSpanOneDay;
    ExpectFields(t, {2008, 3, 1, 23, 59, 59});
    CLocalTime copy = t;
    copy.SetSeconds(0);
    ExpectFields(copy, {1970, 1, 1, 0, 0, 0});
    ExpectFields(t, {2008, 3, 1, 23, 59, 59});
}

TEST(CalendarTest, ComparisonUsesTheSecondsOnly)
{
    const CLocalTime a(100);
    CLocalTime b(99);
    EXPECT_LT(b, a);
    (void)b.GetYear(); // a built cache must not take part
    // Now the seconds agree, but b has had its fields read and a has not; they must still compare
    // equal.
    b.SetSeconds(100);
    EXPECT_EQ(a, b);
    EXPECT_GE(a, b);
}

// Compose with arguments out of their usual range.
struct ComposeCase
{
    // Same order as the parameters of Compose, so a row reads like a call; the expected Fields
    // start with the year.
    int day, hour, year, month, minute, second;
    Fields expected;
};

class ComposeOutOfRangeTest : public ::testing::TestWithParam<ComposeCase>
{
};

TEST_P(ComposeOutOfRangeTest, NormalisesIntoTheNextOrPreviousUnit)
{
    const ComposeCase& c = GetParam();
    const CLocalTime t(c.day, c.hour, c.year, c.month, c.minute, c.second);
    ExpectFields(t, c.expected);
    // The constructor and the free function must carry over in the same way.
    EXPECT_EQ(t.GetSeconds(), Compose(c.day, c.hour, c.year, c.month, c.minute, c.second));
}

// Days run on past the month: February 31, 2007 is 31 - 28 = 3, so March 3. Months run through
// zero: 0 is December of the year before, -11 its January and -12 the December before that. 61
// minutes and 61 seconds make 01:02:01.
INSTANTIATE_TEST_SUITE_P(
    Calendar, ComposeOutOfRangeTest,
    ::testing::Values(ComposeCase{31, 0, 2007, 2, 0, 0, {2007, 3, 3, 0, 0, 0}},
                      ComposeCase{31, 0, 2008, 2, 0, 0, {2008, 3, 2, 0, 0, 0}},
                      ComposeCase{29, 0, 2007, 2, 0, 0, {2007, 3, 1, 0, 0, 0}},
                      ComposeCase{29, 0, 2008, 2, 0, 0, {2008, 2, 29, 0, 0, 0}},
                      ComposeCase{0, 0, 2008, 3, 0, 0, {2008, 2, 29, 0, 0, 0}},
                      ComposeCase{1, 24, 2008, 12, 0, 0, {2008, 12, 2, 0, 0, 0}},
                      ComposeCase{1, 0, 2008, 0, 0, 0, {2007, 12, 1, 0, 0, 0}},
                      ComposeCase{1, 0, 2008, -11, 0, 0, {2007, 1, 1, 0, 0, 0}},
                      ComposeCase{1, 0, 2008, -12, 0, 0, {2006, 12, 1, 0, 0, 0}},
                      ComposeCase{1, 0, 2008, 13, 0, 0, {2009, 1, 1, 0, 0, 0}},
                      ComposeCase{1, 0, 2008, 25, 0, 0, {2010, 1, 1, 0, 0, 0}},
                      ComposeCase{1, -1, 2008, 1, 0, 0, {2007, 12, 31, 23, 0, 0}},
                      ComposeCase{1, 0, 2008, 1, 0, -1, {2007, 12, 31, 23, 59, 59}},
                      ComposeCase{1, 0, 2008, 1, 61, 61, {2008, 1, 1, 1, 2, 1}},
                      ComposeCase{366, 0, 2008, 1, 0, 0, {2008, 12, 31, 0, 0, 0}},
                      ComposeCase{367, 0, 2008, 1, 0, 0, {2009, 1, 1, 0, 0, 0}}));

TEST(CalendarTest, ComposeBeforeAndAfterTheExactRangeFollowsTheRules)
{
    // Stored seconds outside 1970..2099 must still follow the cycle rule, year by year.
    EXPECT_EQ(Compose(1, 0, 1969, 1, 0, 0), -31536000);
    // 1967, 1968 and 1969 have 365 + 366 + 365 = 1096 days, so the leap day of 1968 counts before
    // 1970 too.
    EXPECT_EQ(Compose(1, 0, 1967, 1, 0, 0), -94694400);
    // One full cycle of four years, 1461 days, before 1970.
    EXPECT_EQ(Compose(1, 0, 1966, 1, 0, 0), -126230400);
    // 130 years are 32 cycles and two common years, 2098 and 2099, of 63072000 seconds together.
    EXPECT_EQ(Compose(1, 0, 2100, 1, 0, 0), 32 * 126230400LL + 63072000);
    // 2100 counts 366 days while its months use the common-year table: 32 days in December.
    const CLocalTime lastDay(Compose(1, 0, 2101, 1, 0, 0) - 1);
    ExpectFields(lastDay, {2100, 12, 32, 23, 59, 59});
    // The odd date must also compose back to its second, or a stored time of that day would change
    // when rebuilt from its fields.
    EXPECT_EQ(Compose(32, 23, 2100, 12, 59, 59), lastDay.GetSeconds());
}

TEST(CalendarTest, AddSpanWithMonthsDoesNotClampTheDay)
{
    // The three-argument form takes years, months and seconds; the four-argument form takes days,
    // hours, minutes and seconds. Six arguments give all of them.
    const CDateSpan oneMonth(0, 1, 0);
    const CDateSpan oneYear(1, 0, 0);
    // January 31 plus one month is first "February 31", and the surplus days run into March: 3
    // days in 2007, 2 days in the leap year 2008.
    ExpectFields(AddSpan(At(2007, 1, 31), oneMonth), {2007, 3, 3, 0, 0, 0});
    ExpectFields(AddSpan(At(2008, 1, 31), oneMonth), {2008, 3, 2, 0, 0, 0});
    ExpectFields(AddSpan(At(2008, 2, 29, 12, 30, 0), oneYear), {2009, 3, 1, 12, 30, 0});
    // Months, days and hours together: Compose with the months, then the seconds.
    ExpectFields(AddSpan(At(2007, 1, 31, 8, 0, 0), CDateSpan(0, 1, 1, 2, 0, 0)),
                 {2007, 3, 4, 10, 0, 0});
    // Seconds only: plain addition across month and year ends.
    ExpectFields(AddSpan(At(2007, 12, 31, 23, 59, 59), CDateSpan(std::int64_t{1})),
                 {2008, 1, 1, 0, 0, 0});
    // Subtraction: March 31 minus one month is "February 31", March 3.
    ExpectFields(SubtractSpan(At(2007, 3, 31), oneMonth), {2007, 3, 3, 0, 0, 0});
    // One year and one month back from January 2008 is month 0 of 2007, so December 15, 2006; the
    // 86400 seconds then take one more day.
    ExpectFields(SubtractSpan(At(2008, 1, 15), CDateSpan(1, 1, 86400)), {2006, 12, 14, 0, 0, 0});
    ExpectFields(At(2008, 3, 1) - kSpanOneDay, {2008, 2, 29, 0, 0, 0});

    // The member forms change the object itself, so each step starts from the result before it:
    // March 3 less 20 days is February 11, and one hour less falls into the evening before.
    CLocalTime inPlace = At(2007, 1, 31);
    inPlace.AddSpan(oneMonth);
    ExpectFields(inPlace, {2007, 3, 3, 0, 0, 0});
    inPlace.SubtractSpan(kSpanTwentyDays);
    ExpectFields(inPlace, {2007, 2, 11, 0, 0, 0});
    inPlace -= kSpanOneHour;
    ExpectFields(inPlace, {2007, 2, 10, 23, 0, 0});
}

// Plain addition would overflow the signed 64-bit seconds, which is undefined behaviour. The
// result has to stay at the limit instead: max - 2 plus 5 gives max.
TEST(CalendarTest, SpanArithmeticStopsAtTheEndsOfTheRange)
{
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(AddSpan(CLocalTime(max - 2), kSpanFiveSeconds).GetSeconds(), max);
    EXPECT_EQ(SubtractSpan(CLocalTime(std::numeric_limits<std::int64_t>::min() + 1), kSpanOneDay)
                  .GetSeconds(),
              std::numeric_limits<std::int64_t>::min());
}

TEST(CalendarTest, SpansCompareByTotal)
{
    EXPECT_EQ(kSpanOneDay, CDateSpan(0, 24, 0, 0));
    // For comparison a month weighs 31 days and a year 365, whatever the date, so twelve months
    // weigh more than one year.
    EXPECT_EQ(CDateSpan(0, 1, 0), CDateSpan(31, 0, 0, 0));
    EXPECT_EQ(CDateSpan(1, 0, 0), CDateSpan(365, 0, 0, 0));
    EXPECT_LT(CDateSpan(1, 0, 0), CDateSpan(0, 12, 0)); // 365 days against 372
    EXPECT_LT(kSpanOneHour, kSpanOneDay);
    EXPECT_GT(kSpanTwoHundredDays, kSpanTwentyDays);
    EXPECT_EQ(kSpanOneMinute.GetTotal(), 60);
    EXPECT_EQ(kSpanFiveSeconds.GetTotal(), 5);
    EXPECT_EQ(CDateSpan(1, 2, 3, 4, 5, 6).GetSeconds(), 3 * 86400 + 4 * 3600 + 5 * 60 + 6);

    // Equal totals still add and apply as their own components.
    const CDateSpan sum = CDateSpan(1, 2, 10) + CDateSpan(3, -1, std::int64_t{5});
    // Years, months and seconds add up separately, 1 + 3, 2 - 1 and 10 + 5, with no carrying from
    // one to another.
    EXPECT_EQ(sum.GetYears(), 4);
    EXPECT_EQ(sum.GetMonths(), 1);
    EXPECT_EQ(sum.GetSeconds(), 15);
    ExpectFields(AddSpan(At(2007, 1, 31), CDateSpan(0, 1, 0)), {2007, 3, 3, 0, 0, 0});
    ExpectFields(AddSpan(At(2007, 1, 31), CDateSpan(31, 0, 0, 0)), {2007, 3, 3, 0, 0, 0});
    // Here the month differs from 31 days, although both compare equal: from February 1 one month
    // gives March 1, while 31 days would give March 4.
    ExpectFields(AddSpan(At(2007, 2, 1), CDateSpan(0, 1, 0)), {2007, 3, 1, 0, 0, 0});
}

// Starts at 1972 because earlier years are refused, and ends with 2099, after which chrono is no
// valid reference.
TEST(CalendarTest, NthWeekdayOfMonthMatchesTheGregorianCalendar)
{
    for (int year = 1972; year < 2100; ++year)
    {
        for (int month = 1; month <= 12; ++month)
        {
            for (int weekday = 1; weekday <= 7; ++weekday)
            {
                const chr::weekday wd(static_cast<unsigned>(weekday - 1));
                const chr::year_month ym =
                    chr::year(year) / chr::month(static_cast<unsigned>(month));
                for (int ordinal = 1; ordinal <= 5; ++ordinal)
                {
                    // Ordinal 5 means the last such weekday of the month, whether that is the
                    // fourth or the fifth.
                    const chr::sys_days expected =
                        ordinal < 5 ? chr::sys_days(ym / wd[static_cast<unsigned>(ordinal)])
                                    : chr::sys_days(ym / wd[chr::last]);
                    // The date is arbitrary and must be replaced, while 13:45:30 must survive, as
                    // the expected seconds below require.
                    CLocalTime date = At(2000, 6, 15, 13, 45, 30);
                    ASSERT_TRUE(NthWeekdayOfMonth(date, year, month, ordinal, weekday));
                    ASSERT_EQ(date.GetSeconds(),
                              chr::sys_seconds(expected).time_since_epoch().count() + 13 * 3600 +
                                  45 * 60 + 30)
                        << year << "-" << month << " ordinal " << ordinal << " weekday " << weekday;
                }
            }
        }
    }
}

// The same object goes through all three calls, so its 09:00:00 has to be kept from call to call.
TEST(CalendarTest, NthWeekdayOfMonthLastFallsBackToTheFourth)
{
    CLocalTime date = At(2000, 1, 1, 9, 0, 0);
    ASSERT_TRUE(NthWeekdayOfMonth(date, 2007, 2, 5, 2)); // February 2007 has four Mondays
    ExpectFields(date, {2007, 2, 26, 9, 0, 0});
    ASSERT_TRUE(NthWeekdayOfMonth(date, 2007, 3, 5, 5)); // March 2007 has five Thursdays
    ExpectFields(date, {2007, 3, 29, 9, 0, 0});
    ASSERT_TRUE(NthWeekdayOfMonth(date, 2900, 12, 5, 1)); // the last year allowed
    // Only the weekday is checked, as the Gregorian calendar cannot supply the day for 2900; 1 is
    // Sunday.
    EXPECT_EQ(date.GetDayOfWeek(), 1);
}

// The tuple holds year, month, ordinal and weekday, in the order in which NthWeekdayOfMonth takes
// them.
class NthWeekdayRefusalTest : public ::testing::TestWithParam<std::tuple<int, int, int, int>>
{
};

TEST_P(NthWeekdayRefusalTest, RefusesAndLeavesTheDate)
{
    const auto [year, month, ordinal, weekday] = GetParam();
    CLocalTime date = At(2007, 3, 5, 9, 7, 3);
    (void)date.GetDay();
    // The day was read just before, so a refused call must leave both the seconds and the fields
    // already worked out as they were.
    EXPECT_FALSE(NthWeekdayOfMonth(date, year, month, ordinal, weekday));
    ExpectFields(date, {2007, 3, 5, 9, 7, 3});
}

// Each row spoils one argument just past its limit: years 1972 to 2900, ordinals 1 to 5, weekdays
// 1 to 7, months 1 to 12.
INSTANTIATE_TEST_SUITE_P(
    Calendar, NthWeekdayRefusalTest,
    ::testing::Values(std::make_tuple(1971, 3, 1, 2), std::make_tuple(2901, 1, 1, 2),
                      std::make_tuple(2007, 3, 0, 2), std::make_tuple(2007, 3, 6, 2),
                      std::make_tuple(2007, 3, 1, 0), std::make_tuple(2007, 3, 1, 8),
                      std::make_tuple(2007, 0, 1, 2), std::make_tuple(2007, 13, 1, 2)));

TEST(CalendarTest, WeekdayOrdinalCountsTheWeekdayFromTheFirst)
{
    // The ordinal depends on the day alone: 1 to 7 give 1, 8 to 14 give 2, and 29 gives 5.
    const CWeekdayOrdinal last = GetWeekdayOrdinal(At(2007, 3, 29));
    EXPECT_EQ(last.nOrdinal, 5);
    EXPECT_EQ(last.nWeekday, 5); // Thursday
    const CWeekdayOrdinal secondMonday = GetWeekdayOrdinal(At(2007, 3, 12, 23, 59, 59));
    EXPECT_EQ(secondMonday.nOrdinal, 2);
    EXPECT_EQ(secondMonday.nWeekday, 2);
    const CWeekdayOrdinal first = GetWeekdayOrdinal(At(2007, 3, 7));
    EXPECT_EQ(first.nOrdinal, 1);
    EXPECT_EQ(first.nWeekday, 4);

    // Round trip with NthWeekdayOfMonth over a year of days.
    for (CLocalTime d = At(2008, 1, 1, 10, 0, 0); d < At(2009, 1, 1); d += kSpanOneDay)
    {
        // A weekday found as the fifth is also the last of its month, so ordinal 5 leads back to
        // the same day. The start date carries 10:00:00 because the search keeps the time of day.
        const CWeekdayOrdinal wo = GetWeekdayOrdinal(d);
        CLocalTime back = At(2000, 1, 1, 10, 0, 0);
        ASSERT_TRUE(NthWeekdayOfMonth(back, d.GetYear(), d.GetMonth(), wo.nOrdinal, wo.nWeekday));
        ASSERT_EQ(back, d) << FormatFull(d);
    }
}

TEST(CalendarTest, NextLeapYearStartsFromThePresentYear)
{
    // Without an argument the search starts from the year of GetNow, and that year itself counts,
    // as the last second of 2008 shows.
    ScopedNow now(At(2007, 6, 1).GetSeconds());
    EXPECT_EQ(NextLeapYear(), 2008);
    now.Set(At(2008, 12, 31, 23, 59, 59).GetSeconds());
    EXPECT_EQ(NextLeapYear(), 2008);
    // This follows the Gregorian rule, unlike Compose, which gives 2100 a leap day.
    EXPECT_EQ(NextLeapYear(2097), 2104); // 2100 is not a leap year
    EXPECT_EQ(NextLeapYear(2000), 2000);
}

TEST(CalendarTest, TextForms)
{
    // Day, hour, minute and second have one digit each, so missing zero padding would show in the
    // texts below.
    const CLocalTime t = At(2007, 3, 5, 9, 7, 3);
    EXPECT_EQ(FormatFull(t), "Mon,Mar 05,09:07:03,2007");
    EXPECT_EQ(FormatDateTime(t), "Mar 05,09:07:03,2007");
    EXPECT_EQ(FormatDate(t), "Mon,Mar 05,2007");
    EXPECT_EQ(FormatMonthDay(t), "Mar 05");
    EXPECT_EQ(FormatMonthDayTime(t), "Mar 05,09:07");
    // The second argument selects the form: 1 and 5 leave out the time of day, 2 and 6 give the
    // full form.
    EXPECT_EQ(FormatRemindTime(t, 1), "Mon,Mar 05,2007");
    EXPECT_EQ(FormatRemindTime(t, 5), "Mon,Mar 05,2007");
    EXPECT_EQ(FormatRemindTime(t, 2), "Mon,Mar 05,09:07:03,2007");
    EXPECT_EQ(FormatRemindTime(t, 6), "Mon,Mar 05,09:07:03,2007");

    const CLocalTime late = At(2099, 12, 31, 23, 59, 59);
    EXPECT_EQ(FormatFull(late), "Thu,Dec 31,23:59:59,2099");
    EXPECT_EQ(FormatFull(UnsetTime()), "Fri,Jan 01,00:00:00,1971");
    // Past 2099 the program's own calendar leaps every fourth year: a Thursday, where the
    // Gregorian calendar has a Friday.
    EXPECT_EQ(FormatDate(LatestSelectableDate()), "Thu,Dec 31,2900");
    EXPECT_EQ(FormatFull(LatestSelectableDate()), "Thu,Dec 31,00:00:00,2900");
}

TEST(CalendarTest, GetNowAnswersTheOverride)
{
    ScopedNow now(At(2007, 3, 5, 9, 7, 3).GetSeconds());
    EXPECT_EQ(GetNow(), At(2007, 3, 5, 9, 7, 3));
    now.Set(123);
    EXPECT_EQ(GetNow().GetSeconds(), 123);
}

// Local time matters below: a zone with daylight-saving time, restored afterwards.
class LocalZoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
        {
            // Copied into a string, because the setenv call below may invalidate the text that
            // getenv points to.
            m_oldTz = tz;
        }
        // US Eastern rules as from 2007, given inline so that no zone database is needed.
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        // Makes the C library read TZ again; localtime_r is not required to do so by itself.
        tzset();
    }
    void TearDown() override
    {
        // A variable that was not set is removed again rather than set to an empty text, which is
        // a different state.
        if (m_oldTz)
        {
            setenv("TZ", m_oldTz->c_str(), 1);
        }
        else
        {
            unsetenv("TZ");
        }
        tzset();
    }

    // Goes through chrono and not the C library, so expected values do not depend on the TZ set
    // above.
    static std::time_t Utc(int year, int month, int day, int hour, int minute)
    {
        return static_cast<std::time_t>(
            chr::sys_seconds(chr::sys_days(chr::year(year) / month / day) + chr::hours(hour) +
                             chr::minutes(minute))
                .time_since_epoch()
                .count());
    }

private:
    // Has a value only if TZ was set before the test.
    std::optional<std::string> m_oldTz;
};

TEST_F(LocalZoneTest, GetNowComposesTheLocalFieldsOfTheSystemClock)
{
    // The clock may tick between the calls, so GetNow is held between two readings instead of
    // being compared with one.
    const std::time_t before = std::time(nullptr);
    const CLocalTime now = GetNow();
    const std::time_t after = std::time(nullptr);
    std::tm a{};
    std::tm b{};
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    const std::int64_t lo = FromSystemTime(a).GetSeconds();
    const std::int64_t hi = FromSystemTime(b).GetSeconds();
    EXPECT_GE(now.GetSeconds(), lo);
    EXPECT_LE(now.GetSeconds(), hi);
    // Local, not UTC: five or four hours behind.
    const std::int64_t offset = now.GetSeconds() - static_cast<std::int64_t>(before);
    EXPECT_TRUE(offset <= -4 * 3600 && offset >= -5 * 3600 - 2) << offset;
}

// On November 4, 01:30 comes twice, at 05:30 UTC in daylight time and at 06:30 in standard time;
// the later is expected. On March 11, 02:30 does not exist: read as daylight time it is 06:30 UTC,
// when local clocks show 01:30.
TEST_F(LocalZoneTest, SystemTimeConversionsUseTheLocalFields)
{
    // Summer: standard time gives the wrong hour, so daylight-saving time is taken.
    EXPECT_EQ(ToSystemTime(At(2007, 7, 1, 12, 0, 0)), Utc(2007, 7, 1, 16, 0));
    EXPECT_EQ(FromSystemTime(Utc(2007, 7, 1, 16, 0)), At(2007, 7, 1, 12, 0, 0));
    // Winter: standard time.
    EXPECT_EQ(ToSystemTime(At(2007, 1, 15, 8, 30, 15)), Utc(2007, 1, 15, 13, 30) + 15);
    // Utc takes no seconds, so the 15 are added outside.
    EXPECT_EQ(FromSystemTime(Utc(2007, 1, 15, 13, 30) + 15), At(2007, 1, 15, 8, 30, 15));
    // The repeated hour in November: standard time comes first.
    EXPECT_EQ(ToSystemTime(At(2007, 11, 4, 1, 30, 0)), Utc(2007, 11, 4, 6, 30));
    // The missing hour in March: neither reading keeps 02:30; the second one is returned.
    EXPECT_EQ(ToSystemTime(At(2007, 3, 11, 2, 30, 0)), Utc(2007, 3, 11, 6, 30));

    // Years count from 1900 and months from 0, so month 1 is February.
    std::tm fields{};
    fields.tm_year = 2008 - 1900;
    fields.tm_mon = 1;
    fields.tm_mday = 29;
    fields.tm_hour = 23;
    fields.tm_min = 59;
    fields.tm_sec = 58;
    EXPECT_EQ(FromSystemTime(fields), At(2008, 2, 29, 23, 59, 58));
}

namespace
{
// The full form by the format it is defined with, for comparison.
std::string PrintedFull(const CLocalTime& t)
{
    // Names are looked up only for values within the tables and are otherwise left empty, so an
    // odd field cannot read past them.
    const CTimeFields& f = t.GetFields();
    const std::string_view weekday = f.nDayOfWeek >= 1 && f.nDayOfWeek <= 7
                                         ? kWeekdayNames[static_cast<std::size_t>(f.nDayOfWeek)]
                                         : "";
    const std::string_view month =
        f.nMonth >= 1 && f.nMonth <= 12 ? kMonthNames[static_cast<std::size_t>(f.nMonth)] : "";
    char buf[96];
    // The names are string views, which need not end in a zero byte, so their lengths are passed
    // as precision, which has to be an int.
    std::snprintf(buf, sizeof buf, "%.*s,%.*s %02d,%02d:%02d:%02d,%d",
                  static_cast<int>(weekday.size()), weekday.data(), static_cast<int>(month.size()),
                  month.data(), f.nDay, f.nHour, f.nMinute, f.nSecond, f.nYear);
    return buf;
}
} // namespace

// Written by hand for speed: the same text as its format gives, in and far out of range.
TEST(FormatTest, FullFormMatchesItsFormatEverywhere)
{
    std::mt19937_64 rng(7);
    // Fixed edge cases: the epoch and the second before it, the 31st and the 32nd of December
    // 2100, the calendar's own limits and the ends of the 64-bit range.
    std::vector<std::int64_t> times = {0,
                                       kUnsetSeconds,
                                       -1,
                                       Compose(31, 23, 2100, 12, 59, 59),
                                       Compose(32, 0, 2100, 12, 0, 0),
                                       kMinCalendarSeconds,
                                       kMaxCalendarSeconds,
                                       std::numeric_limits<std::int64_t>::min(),
                                       std::numeric_limits<std::int64_t>::max()};
    for (int i = 0; i < 2000; ++i)
    {
        // The first draw spreads over about the years 1906 to 3174, where dates look ordinary; the
        // second uses all 64 bits, so it also gives negative and extremely distant times.
        times.push_back(static_cast<std::int64_t>(rng() % 40000000000ULL) - 2000000000LL);
        times.push_back(static_cast<std::int64_t>(rng()));
    }
    for (const std::int64_t t : times)
    {
        ASSERT_EQ(FormatFull(CLocalTime(t)), PrintedFull(CLocalTime(t))) << t;
    }
}
