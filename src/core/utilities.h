#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

// Small file, folder, random and number helpers shared by the whole program.
// Paths are native ("/") inside the program; where a path is split at its last separator,
// "\\" counts as one as well, so stored paths from the old program still work.
// Every failure the user must see goes through ShowMessage.

// Creates the folder and any missing parents. An empty path, or an existing file or folder of
// that name, is success. A lookup error other than "does not exist" is shown and fails.
bool CreateFolderTree(const std::string& path);

// Removes the folder with everything inside. "." and ".." are refused silently with success;
// one trailing separator is ignored. The first failure is shown and stops the walk (false).
bool DeleteFolderTree(const std::string& path);

// The path with a "/" added unless it already ends in one (an empty path gives "/").
std::string WithTrailingSlash(std::string path);

// A folder set in place of the usual one, as it is kept: with a trailing "/", or none.
std::optional<std::string> FolderWithTrailingSlash(const std::optional<std::string>& folder);

// True when a file or folder exists at the path.
bool PathExists(const std::string& path);

// 1 for a folder, 0 for anything else that exists, -1 when nothing is there.
// One trailing separator is ignored.
int GetPathKind(const std::string& path);

// pattern is a folder plus a wildcard file pattern ("/x/task/*.task", "/x/*"). When something
// matches, files is emptied and receives the full paths of the matching entries that are not
// folders, in the order the system lists them; false (files untouched) when nothing matches.
bool ListFiles(std::vector<std::string>& files, const std::string& pattern);

// A number in 0..n that differs from previous (0 when n is 0). The generator is seeded from
// the time in whole seconds on every call, so two calls in the same second draw alike.
int RandomPick(int n, int previous);

// A number in 0..n that is not in the list; 0 when n is 0 or the list already holds n+1 entries.
int RandomPickExcluding(int n, const std::vector<int>& list);

// Replaces the time the two functions above seed from; std::nullopt goes back to std::time.
void SetRandomSeedTimeOverride(std::optional<std::time_t> seconds);

// Decimal text with an optional leading "-" or "+", nothing else (no blanks). An empty text
// gives 0. On failure, including a value outside the 32-bit range, value is left untouched.
bool ParseInteger(const std::string& text, int& value);

// The system's message text for an errno value.
std::string GetSystemErrorText(int error);

// The plain decimal text of the value ("%d").
std::string FormatInteger(int value);
