// The time argument of brevio-cli, apart from the command table so that the quick list in
// main.cpp can use it without the rest.

#include "cli/cli.h"
#include "core/calendar.h"

#include <charconv>

namespace
{
bool ParseDigits(const std::string& text, std::size_t pos, std::size_t count, int& value)
{
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::optional<std::int64_t> ParseCliSeconds(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    if (text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == ' ' &&
        text[13] == ':' && text[16] == ':')
    {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        if (!ParseDigits(text, 0, 4, year) || !ParseDigits(text, 5, 2, month) ||
            !ParseDigits(text, 8, 2, day) || !ParseDigits(text, 11, 2, hour) ||
            !ParseDigits(text, 14, 2, minute) || !ParseDigits(text, 17, 2, second))
            return std::nullopt;
        if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
            hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        return Compose(day, hour, year, month, minute, second);
    }
    std::int64_t seconds = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, seconds);
    if (error != std::errc() || end != last)
        return std::nullopt;
    return seconds;
}
} // namespace

std::optional<std::int64_t> ParseCliTime(const std::string& text)
{
    // The range of the program's date pickers, whole days: beyond it the calendar is not
    // exact, and yearly series would be stepped for ever.
    const std::optional<std::int64_t> seconds = ParseCliSeconds(text);
    if (!seconds || *seconds < Compose(1, 0, 1970, 1, 0, 0) ||
        *seconds > Compose(31, 23, 2900, 12, 59, 59))
        return std::nullopt;
    return seconds;
}
