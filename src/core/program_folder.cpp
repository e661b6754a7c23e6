/*
 * Finds the folder the program works in: an override wins, then the environment, then the folder
 * of the executable's own path. Nothing is cached here, so a changed override or variable counts
 * from the next call. A path that cannot be read is shown as a message by both lookups, but
 * GetProgramFolder also throws, having no folder to return.
 */
#include "core/program_folder.h"

#include "core/message_service.h"
#include "core/utilities.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
std::optional<std::string>& Override()
{
    static std::optional<std::string> folder;
    return folder;
}

std::optional<std::string>& PathOverride()
{
    static std::optional<std::string> path;
    return path;
}

// The executable's path, or the errno of the failure.
int ReadProgramPath(std::string& path)
{
    if (PathOverride())
    {
        path = *PathOverride();
        return 0;
    }
    // readlink does not say whether it cut the path short; grow until it fits.
    for (std::size_t size = 256; size <= 65536; size *= 2)
    {
        std::vector<char> buffer(size);
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        // A count equal to the buffer size may mean a cut path, so a path of exactly 256 bytes is
        // read again with 512.
        if (static_cast<std::size_t>(n) < buffer.size())
        {
            path.assign(buffer.data(), static_cast<std::size_t>(n));
            return 0;
        }
    }
    return ENAMETOOLONG;
}
} // namespace

void SetProgramFolderOverride(std::optional<std::string> folder)
{
    Override() = FolderWithTrailingSlash(folder);
}

void SetProgramPathOverride(std::optional<std::string> path)
{
    PathOverride() = std::move(path);
}

bool GetProgramPath(std::string& path)
{
    const int error = ReadProgramPath(path);
    if (error != 0)
        ShowMessage(GetSystemErrorText(error));
    return error == 0;
}

std::string GetProgramFolder()
{
    if (Override())
        return *Override();
    if (const char* home = std::getenv("BREVIO_HOME"); home && *home)
        return WithTrailingSlash(home);

    std::string path;
    if (const int error = ReadProgramPath(path); error != 0)
    {
        const std::string text = GetSystemErrorText(error);
        ShowMessage(text);
        throw ProgramFolderError(text);
    }
    return GetProgramFolderOf(path);
}

std::string GetProgramFolderOf(const std::string& executablePath)
{
    // The slash is kept: "/opt/app/brevio" gives "/opt/app/". Without a slash, npos + 1 wraps to 0
    // and the result is empty.
    return executablePath.substr(0, executablePath.rfind('/') + 1);
}
