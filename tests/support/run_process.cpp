/*
 * Runs a program through the shell, passing its input and both its outputs through files of fixed
 * names in one folder, so a later run there overwrites them.
 */
#include "support/run_process.h"

#include "support/temp_dir.h"

#include <cstdlib>
#include <sys/wait.h>

std::string ShellQuote(const std::string& arg)
{
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: a'b becomes 'a'\''b'.
    for (const char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& ioFolder, const std::string& input,
                         const std::string& envPrefix)
{
    const std::string in = ioFolder + "in", out = ioFolder + "out", err = ioFolder + "err";
    WriteFileBytes(in, input);
    std::string command = envPrefix + ShellQuote(program);
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    command += " <" + ShellQuote(in) + " >" + ShellQuote(out) + " 2>" + ShellQuote(err);
    ProcessResult result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadFileBytes(out);
    result.err = ReadFileBytes(err);
    return result;
}
