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
// Empty texts mean "not given": the target is then the running executable and the name its
// file name without extension. The entry runs the target with the given arguments and carries
// the description as its comment. Removing succeeds whether or not the entry was there.
bool SetAutostart(bool enable, const std::string& target, const std::string& name,
                  const std::string& arguments, const std::string& description,
                  const std::string& icon);

// One argument of an Exec line, quoted where the desktop-entry rules ask for it ("%" doubled).
// The line still needs EscapeDesktopValue before it is written.
std::string QuoteExecArgument(const std::string& argument);

// A string value of a desktop entry: backslash, line feed, tab, carriage return and a
// leading blank written as escapes.
std::string EscapeDesktopValue(const std::string& value);
