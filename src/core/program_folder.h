#pragma once

#include <optional>
#include <stdexcept>
#include <string>

// The folder every data file lives in, always with a trailing "/": the executable's folder,
// or the value of BREVIO_HOME when that is set (tests, packaged installs).
// When the program's own path cannot be found, the system's text is shown and
// ProgramFolderError is thrown; callers do not catch it.
std::string GetProgramFolder();

class ProgramFolderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Replaces the answer of GetProgramFolder in this process (a trailing "/" is added);
// std::nullopt goes back to the environment and the executable.
void SetProgramFolderOverride(std::optional<std::string> folder);

// The full path of the running executable (BREVIO_HOME does not change it), as the system
// gives it: " (deleted)" is appended once the file was replaced or removed while it runs.
// When it cannot be found, the system's text is shown and the result is false.
bool GetProgramPath(std::string& path);

// Replaces the running executable's path in this process (tests); std::nullopt goes back to
// the system's answer.
void SetProgramPathOverride(std::optional<std::string> path);

// The folder an executable at this (resolved) path runs on when BREVIO_HOME is not set: the
// rule GetProgramFolder follows, for callers that start the program elsewhere.
std::string GetProgramFolderOf(const std::string& executablePath);
