#pragma once

#include <string>
#include <vector>

// A program of ours run as a whole process, the way a user's shell runs it.
struct ProcessResult
{
    int status = -1; // the exit status, -1 when it did not exit normally
    std::string out;
    std::string err;
};

// One argument quoted for the shell.
std::string ShellQuote(const std::string& arg);

// Runs program with args; input goes to its standard input, and its output is collected
// through files in ioFolder (which must exist). envPrefix is put before the command as
// written (e.g. "TMPDIR='/x' ").
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& ioFolder, const std::string& input = "",
                         const std::string& envPrefix = "");
