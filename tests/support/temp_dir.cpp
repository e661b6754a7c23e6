/*
 * Gives a test its own surroundings: a folder deleted with its object, overrides of the program
 * folder and the present moment that end with the object that set them, and helpers for whole
 * files, where a failed write throws but a failed read yields an empty string.
 */
#include "support/temp_dir.h"

#include "core/clock_source.h"
#include "core/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brevio-test-XXXXXX";
    // mkdtemp writes the name it chose over the six X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = std::string(buffer.data()) + "/";
}

TempDir::~TempDir()
{
    // Errors go to ec so that the destructor does not throw. Each folder gets its permissions
    // before increment steps into it.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable again before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

ScopedProgramFolder::ScopedProgramFolder()
{
    SetProgramFolderOverride(m_dir.path());
}

ScopedProgramFolder::~ScopedProgramFolder()
{
    // m_dir is destroyed after this body runs, so the override ends before the folder is removed.
    SetProgramFolderOverride(std::nullopt);
}

ScopedNow::ScopedNow(long long seconds)
{
    Set(seconds);
}

ScopedNow::~ScopedNow()
{
    SetNowOverride(std::nullopt);
}

void ScopedNow::Set(long long seconds)
{
    SetNowOverride(static_cast<std::int64_t>(seconds));
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
