#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// brevio-cli: a command table over the program's own core. Each command names the words that
// select it, the options that take a value and how many plain arguments it accepts.

// One line for standard error and exit status 1.
class CliError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct CliArgs
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options; // "--out" -> value
    std::set<std::string> flags;                // "--json"

    const std::string* Option(const std::string& name) const
    {
        auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    }
    bool Flag(const std::string& name) const { return flags.count(name) != 0; }
};

struct CliCommand
{
    std::vector<std::string> words; // {"task", "dump"}
    std::string usage;              // the arguments after the words, for the help text
    std::vector<std::string> valueOptions;
    std::size_t nMinArgs = 0;
    std::size_t nMaxArgs = 0;
    std::function<int(const CliArgs&)> run;
    std::vector<std::string> flagOptions = {}; // options without a value
};

// Registers a command; skin commands and others add theirs the same way.
void RegisterCliCommand(CliCommand command);

// The task, next, agenda and list commands (task_commands.cpp).
void RegisterTaskCommands();
// The skin info, pack and import commands (skin_commands.cpp).
void RegisterSkinCommands();

// Parses the global options (--data, --now), picks the command and runs it. Every error is
// one line on standard error and status 1; core messages are written to standard error.
int RunCli(int argc, char** argv);

// "YYYY-MM-DD HH:MM:SS" or a plain count of seconds, from 1970 to the end of 2900; nullopt
// otherwise.
std::optional<std::int64_t> ParseCliTime(const std::string& text);

// The core messages of a command that succeeded: one warning line each on standard error.
// The quick list (main.cpp) prints its own the same way.
void PrintCoreWarnings(const std::vector<std::string>& messages);

// How many core messages have been shown so far.
std::size_t CoreMessageMark();
// Core messages shown since the mark, joined with "; " (empty when none) and forgotten.
std::string TakeCoreMessages(std::size_t mark);
