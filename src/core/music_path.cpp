/*
 * Builds music paths by text work alone, from a given file name or else from the settings, without
 * checking that the file exists.
 */
#include "core/music_path.h"

#include "core/config_file.h"
#include "core/program_folder.h"

namespace
{
bool IsAbsolutePath(const std::string& path)
{
    return path.find(':') != std::string::npos || (!path.empty() && path.front() == '/');
}
} // namespace

std::string GetMusicFolder()
{
    return GetProgramFolder() + "music/";
}

std::string ResolveMusicPath(const std::optional<std::string>& file)
{
    if (file)
    {
        // Stored paths may come from Windows, so both separators count.
        const std::size_t last = file->find_last_of("\\/");
        // A separator at index 0 does not count: "/a.mp3" is appended whole, while "C:\x\a.mp3" is
        // cut to "a.mp3".
        if (last != std::string::npos && last > 0)
            return GetMusicFolder() + file->substr(last + 1);
        return GetMusicFolder() + *file;
    }

    std::string value;
    if (!GetConfig().GetString("DEFAULT_MUSIC", value) || value.empty())
        return {};
    if (IsAbsolutePath(value))
        return value;
    return GetMusicFolder() + value;
}
