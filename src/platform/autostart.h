#pragma once

#include <optional>
#include <string>

// The system folders the program asks for. Only the user's autostart folder is used.
enum class SpecialFolder
{
    Autostart,
};

// The folder with a trailing "/": for Autostart $XDG_CONFIG_HOME/autostart/, by default
// ~/.config/autostart/. With bCreate the folder is made when missing. False when there is no
// such folder for this user (no home) or it cannot be made.
bool GetSpecialFolder(bool bCreate, std::string& path,
                      SpecialFolder kind = SpecialFolder::Autostart);

// Puts the autostart folder somewhere else in this process (tests); std::nullopt goes back
// to the environment.
void SetAutostartFolderOverride(std::optional<std::string> folder);

// Creates (enable) or removes the autostart entry "<name>.desktop" in the autostart folder.
// Empty texts mean "not given": the name is then the running executable's file name without
// extension, and the entry starts what ChooseAutostartCommand picks, on the program folder this
// process runs on. When it picks nothing the entry is left as it is, stderr says why and the
// result is false. The entry runs the target with the given arguments and carries the
// description as its comment. Removing succeeds whether or not the entry was there.
bool SetAutostart(bool enable, const std::string& target, const std::string& name,
                  const std::string& arguments, const std::string& description,
                  const std::string& icon);

// What an autostart entry starts when no target is given.
struct AutostartCommand
{
    std::string strExecutable;
    // Passed as BREVIO_HOME; empty when the executable runs on the folder by its own rule.
    std::string strProgramFolder;
};

// The installed program when there is one: the first executable file named like the running
// one (runningPath as /proc/self/exe reads) in an absolute folder of searchPath (PATH), since
// that survives a rebuild or a removed build tree. Else the running executable itself, unless
// the system marks it " (deleted)" (replaced while it runs): then std::nullopt. The program
// folder goes along unless the chosen executable's own rule gives the same folder.
std::optional<AutostartCommand> ChooseAutostartCommand(const std::string& runningPath,
                                                       const std::string& programFolder,
                                                       const std::string& searchPath);

// The Exec value of an entry that runs the command with one argument (none when empty), before
// EscapeDesktopValue.
std::string MakeExecLine(const AutostartCommand& command, const std::string& arguments);

// One argument of an Exec line, quoted where the desktop-entry rules ask for it ("%" doubled).
// The line still needs EscapeDesktopValue before it is written.
std::string QuoteExecArgument(const std::string& argument);

// A string value of a desktop entry: backslash, line feed, tab, carriage return and a
// leading blank written as escapes.
std::string EscapeDesktopValue(const std::string& value);
