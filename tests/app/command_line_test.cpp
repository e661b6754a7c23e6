/*
 * Checks how an argument list becomes one text plus a stay flag, and whether that text asks for a
 * hidden clock. Each case goes through ParseCommandLine, and the resulting text then goes to
 * IsMinisizeCommandLine. The program name and "--stay" do not appear in the text.
 */
#include "app/clock_app.h"

#include <gtest/gtest.h>

namespace
{
TEST(CommandLineTest, OnlyTheExactWordMinisizeHidesTheClock)
{
    struct Case
    {
        QStringList args;
        std::string text;
        bool minisize;
        bool stay;
    };
    // The remaining arguments are joined with single spaces. An empty argument still brings its
    // space, so "" and "MINISIZE" give " MINISIZE", which no longer matches.
    const Case cases[] = {
        {{"brevio"}, "", false, false},
        {{"brevio", "MINISIZE"}, "MINISIZE", true, false},
        {{"brevio", " MINISIZE"}, " MINISIZE", false, false},
        {{"brevio", "MINISIZE "}, "MINISIZE ", false, false},
        {{"brevio", "", "MINISIZE"}, " MINISIZE", false, false},
        {{"brevio", "minisize"}, "minisize", false, false},
        {{"brevio", "Minisize"}, "Minisize", false, false},
        {{"brevio", "MINISIZE", "x"}, "MINISIZE x", false, false},
        {{"brevio", "MINI SIZE"}, "MINI SIZE", false, false},
        {{"brevio", "--stay", "MINISIZE"}, "MINISIZE", true, true},
        {{"brevio", "MINISIZE", "--stay"}, "MINISIZE", true, true},
        {{"brevio", "--stay"}, "", false, true},
        {{"brevio", "-stay", "MINISIZE"}, "-stay MINISIZE", false, false},
    };
    for (const Case& c : cases)
    {
        const CCommandLine commandLine = ParseCommandLine(c.args);
        const std::string what = c.args.join('|').toStdString();
        EXPECT_EQ(commandLine.strText, c.text) << what;
        EXPECT_EQ(commandLine.bStay, c.stay) << what;
        EXPECT_EQ(IsMinisizeCommandLine(commandLine.strText), c.minisize) << what;
    }
}
} // namespace
