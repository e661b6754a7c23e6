#pragma once

#include <optional>
#include <string>

// The program folder + "music/": the default alarm music and the fallback for music files
// that cannot be played.
std::string GetMusicFolder();

// With a file: the same file name inside the music folder (the part after the last "\" or
// "/", or the whole text when there is no separator after the first character).
// Without one: the setting "DEFAULT_MUSIC": a bare name resolves into the music folder, an
// absolute path (containing ":" or starting with "/") is used as written, absent or empty
// gives "".
std::string ResolveMusicPath(const std::optional<std::string>& file);
