/*
 * Gives the program its helpers for folders, paths, file lists, random numbers and whole-number
 * text. The recursive delete shows the first failing call and passes false up through the levels
 * above it. Both random functions reseed the C generator from a clock value that can be
 * overridden, then draw until a value is allowed, so each first makes sure that such a value
 * exists. Results given through reference parameters are written only on success.
 */
#include "core/utilities.h"

#include "core/message_service.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace
{
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// One trailing separator goes; the root "/" stays as it is.
std::string WithoutTrailingSeparator(const std::string& path)
{
    if (path.size() > 1 && IsSeparator(path.back()))
        return path.substr(0, path.size() - 1);
    return path;
}

std::size_t LastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

void ShowSystemError(int error)
{
    ShowMessage(GetSystemErrorText(error));
}

bool IsFolder(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::optional<std::time_t>& SeedTimeOverride()
{
    static std::optional<std::time_t> seconds;
    return seconds;
}

// srand resets the generator shared by the whole process, so other users of rand() are affected
// too.
void SeedFromTime()
{
    const std::time_t now = SeedTimeOverride() ? *SeedTimeOverride() : std::time(nullptr);
    std::srand(static_cast<unsigned>(now));
}

// rand() mod (n+1) without overflow for n = INT_MAX.
int Draw(int n)
{
    const long long range = static_cast<long long>(n) + 1;
    return static_cast<int>(static_cast<long long>(std::rand()) % range);
}

// Empties the folder depth first, because rmdir takes only an empty one. The directory handle
// stays open during the recursion, so each level of nesting holds one. When the folder cannot be
// opened, the loop is skipped and rmdir settles the result and supplies the error to show.
bool DeleteTree(const std::string& folder)
{
    DirHandle dir(::opendir(folder.c_str()));
    if (dir)
    {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It must be 0 before each call, hence the second reset at the end of the loop, after
        // calls that may have changed it.
        errno = 0;
        while (const dirent* entry = ::readdir(dir.get()))
        {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string child = folder + "/" + name;
            // lstat: a link to a folder is removed as a link, never followed into.
            struct stat info
            {
            };
            if (::lstat(child.c_str(), &info) != 0)
            {
                ShowSystemError(errno);
                return false;
            }
            if (S_ISDIR(info.st_mode))
            {
                if (!DeleteTree(child))
                    return false;
            }
            else if (::unlink(child.c_str()) != 0)
            {
                ShowSystemError(errno);
                return false;
            }
            errno = 0;
        }
        if (errno != 0)
        {
            ShowSystemError(errno);
            return false;
        }
    }
    if (::rmdir(folder.c_str()) != 0)
    {
        ShowSystemError(errno);
        return false;
    }
    return true;
}
} // namespace

bool CreateFolderTree(const std::string& path)
{
    // A trailing separator would otherwise make the final mkdir meet its own parent's result.
    std::string folder = path;
    while (folder.size() > 1 && IsSeparator(folder.back()))
        folder.pop_back();
    if (folder.empty())
        return true;

    struct stat info
    {
    };
    if (::stat(folder.c_str(), &info) == 0)
        return true;
    if (errno != ENOENT && errno != ENOTDIR)
    {
        ShowSystemError(errno);
        return false;
    }

    // When only the last folder is missing, the work ends here. For /a/b/c with only /a present
    // this call fails, the recursion makes /a/b, and the second mkdir makes c.
    if (::mkdir(folder.c_str(), 0777) == 0)
        return true;
    const std::size_t pos = LastSeparator(folder);
    // The recursive result is left unchecked because the mkdir after it fails anyway if the parent
    // is still missing. A position of 0 is the root, which needs no making.
    if (pos != std::string::npos && pos > 0)
        CreateFolderTree(folder.substr(0, pos));
    if (::mkdir(folder.c_str(), 0777) == 0)
        return true;
    // Made meanwhile by someone else: that is what the caller wanted.
    return errno == EEXIST && IsFolder(folder);
}

bool DeleteFolderTree(const std::string& path)
{
    if (path == "." || path == "..")
        return true;
    return DeleteTree(WithoutTrailingSeparator(path));
}

std::string WithTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

std::optional<std::string> FolderWithTrailingSlash(const std::optional<std::string>& folder)
{
    if (!folder)
        return std::nullopt;
    return WithTrailingSlash(*folder);
}

bool PathExists(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0;
}

int GetPathKind(const std::string& path)
{
    struct stat info
    {
    };
    // stat would fail on a plain file written with a slash at its end, so the separator goes first
    // and such a path still gives 0.
    if (::stat(WithoutTrailingSeparator(path).c_str(), &info) != 0)
        return -1;
    return S_ISDIR(info.st_mode) ? 1 : 0;
}

bool ListFiles(std::vector<std::string>& files, const std::string& pattern)
{
    const std::size_t pos = LastSeparator(pattern);
    const std::string prefix =
        pos == std::string::npos ? std::string() : pattern.substr(0, pos + 1);
    std::string mask = pos == std::string::npos ? pattern : pattern.substr(pos + 1);
    // The old program's "all files" pattern; fnmatch would want a dot in the name.
    if (mask == "*.*")
        mask = "*";
    if (mask.empty())
        return false;

    DirHandle dir(::opendir(prefix.empty() ? "." : prefix.c_str()));
    if (!dir)
        return false;

    // As with the system's own search, "." and ".." and folders count as matches even though
    // only files are listed.
    bool matched = false;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir.get()))
    {
        const std::string name = entry->d_name;
        // With no flags set, a leading dot is nothing special to fnmatch, so "*" also takes hidden
        // names.
        if (::fnmatch(mask.c_str(), name.c_str(), 0) != 0)
            continue;
        matched = true;
        if (name == "." || name == "..")
            continue;
        const std::string full = prefix + name;
        if (!IsFolder(full))
            found.push_back(full);
    }
    if (!matched)
        return false;
    files = std::move(found);
    return true;
}

int RandomPick(int n, int previous)
{
    // Below 1 there is nothing to choose from (and n = -1 would divide by zero).
    if (n <= 0)
        return 0;
    SeedFromTime();
    int value = Draw(n);
    // n is at least 1 here, so two or more values exist and one of them differs from previous.
    while (value == previous)
        value = Draw(n);
    return value;
}

int RandomPickExcluding(int n, const std::vector<int>& list)
{
    if (n <= 0)
        return 0;
    const std::size_t count = static_cast<std::size_t>(n) + 1;
    if (list.size() == count)
        return 0;
    if (list.size() > count)
    {
        // Only a longer list can hold every value; drawing would then never end.
        bool allTaken = true;
        for (int value = 0; value <= n && allTaken; ++value)
            allTaken = std::find(list.begin(), list.end(), value) != list.end();
        if (allTaken)
            return 0;
    }
    // Here at least one value in 0..n is free: a list shorter than n + 1 cannot cover them all,
    // and a longer one was searched above. With n = 2 and {0, 2} the loop ends on 1.
    SeedFromTime();
    int value = Draw(n);
    while (std::find(list.begin(), list.end(), value) != list.end())
        value = Draw(n);
    return value;
}

void SetRandomSeedTimeOverride(std::optional<std::time_t> seconds)
{
    SeedTimeOverride() = seconds;
}

bool ParseInteger(const std::string& text, int& value)
{
    bool negative = false;
    std::size_t start = 0;
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
    {
        negative = text[0] == '-';
        start = 1;
    }
    // Magnitude up to 2^31, the size of INT_MIN; anything larger cannot be an int.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    std::uint64_t magnitude = 0;
    for (std::size_t i = start; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the magnitude at 2^31 or less before the next
        // multiplication, so the 64-bit sum cannot overflow however long the text is.
        if (magnitude > kLimit)
            return false;
    }
    // 2147483648 fits only with a minus sign: "-2147483648" passes and the same digits without the
    // sign fail.
    if (!negative && magnitude == kLimit)
        return false;
    const auto signedValue = static_cast<std::int64_t>(magnitude);
    value = static_cast<int>(negative ? -signedValue : signedValue);
    return true;
}

std::string GetSystemErrorText(int error)
{
    return std::system_category().message(error);
}

std::string FormatInteger(int value)
{
    return std::to_string(value);
}
