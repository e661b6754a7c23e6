#include "core/program_folder.h"

#include "core/message_service.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{
std::optional<std::string>& Override()
{
    static std::optional<std::string> folder;
    return folder;
}

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}
} // namespace

void SetProgramFolderOverride(std::optional<std::string> folder)
{
    Override() = folder ? std::optional<std::string>(WithSlash(*folder)) : std::nullopt;
}

std::string GetProgramFolder()
{
    if (Override())
        return *Override();
    if (const char* home = std::getenv("BREVIO_HOME"); home && *home)
        return WithSlash(home);

    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
    {
        const std::string text = std::strerror(errno);
        ShowMessage(text);
        throw ProgramFolderError(text);
    }
    std::string path(buffer.data(), static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}
