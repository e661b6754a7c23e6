#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // With a trailing "/".
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Points GetProgramFolder at a fresh temporary folder for one test.
class ScopedProgramFolder
{
public:
    ScopedProgramFolder();
    ~ScopedProgramFolder();
    const std::string& path() const { return m_dir.path(); }

private:
    TempDir m_dir;
};

// Pins the present moment for one test and restores the previous setting.
class ScopedNow
{
public:
    explicit ScopedNow(long long seconds);
    ~ScopedNow();
    void Set(long long seconds);
};

// Writes bytes to a file, creating it.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The whole file, or an empty string when it cannot be read.
std::string ReadFileBytes(const std::string& path);
