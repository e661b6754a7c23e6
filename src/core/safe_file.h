#pragma once

// Files written through path + ".tmp": the new content is written, flushed and fsynced there
// and then renamed over the path in one step, so there is never a moment without a readable
// file; a write that fails leaves the previous file as it was and removes the ".tmp".
// A reader that finds only the ".tmp" (a first write interrupted before the rename) takes it.

#include "core/archive.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Makes every file opened for writing afterwards fail with "no space left" once it has taken
// the given number of bytes, like a device that is full; nullopt turns it off.
void SetWriteFaultForTesting(std::optional<std::size_t> failAfterBytes);

class ScopedWriteFault
{
public:
    explicit ScopedWriteFault(std::size_t failAfterBytes)
    {
        SetWriteFaultForTesting(failAfterBytes);
    }
    ~ScopedWriteFault() { SetWriteFaultForTesting(std::nullopt); }
    ScopedWriteFault(const ScopedWriteFault&) = delete;
    ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
};

class CTmpFileSink;

// The line of content starting at pos, without its "\n" and one "\r" before it; pos moves past
// the line end. False when pos is at the end.
bool NextTextLine(std::string_view content, std::size_t& pos, std::string& line);

// The common part of both safe files: reading a whole file, or writing one through ".tmp".
class CSafeFileBase
{
public:
    CSafeFileBase();
    virtual ~CSafeFileBase();
    CSafeFileBase(const CSafeFileBase&) = delete;
    CSafeFileBase& operator=(const CSafeFileBase&) = delete;

    // Set by the caller when writing did not complete: Close then discards the ".tmp".
    // A failed device write sets it by itself.
    void SetFailed() { m_bFailed = true; }
    bool IsFailed() const;
    bool IsOpen() const { return m_mode != Mode::Closed; }
    const std::string& GetPath() const { return m_strPath; }
    // The system's text for the last Open failure, or the file-error text of a failed Close.
    const std::string& GetErrorText() const { return m_strError; }
    // The errno behind the last Open failure (0 when there was none).
    int GetErrorNumber() const { return m_nError; }

    // Reading: drops the content. Writing: flushes and fsyncs the ".tmp" and renames it over
    // the path, or with the failure flag deletes it. False when the new file did not replace
    // the old one (GetErrorText says why).
    bool Close();

protected:
    enum class Mode
    {
        Closed,
        Read,
        Write,
    };
    bool OpenRead(const std::string& path);
    bool OpenWrite(const std::string& path);
    CByteSink& GetSink();
    const std::string& GetContent() const { return m_strContent; }

private:
    Mode m_mode = Mode::Closed;
    bool m_bFailed = false;
    int m_nError = 0;
    std::string m_strPath;
    std::string m_strError;
    std::string m_strContent;
    std::unique_ptr<CTmpFileSink> m_sink;
};

// Binary files in the archive encoding ("tasklist.cfg", ".task", skin files).
class CSafeArchiveFile : public CSafeFileBase
{
public:
    CSafeArchiveFile();
    ~CSafeArchiveFile() override;

    // Load mode over the whole file. False with the system's text in GetErrorText when the file
    // cannot be opened or read.
    bool OpenForReading(const std::string& path);
    // Store mode on path + ".tmp" (an existing ".tmp" is overwritten).
    bool OpenForWriting(const std::string& path);

    // Only while open in the matching mode.
    CArchiveReader& GetReader();
    CArchiveWriter& GetWriter();

    bool Close();

private:
    std::unique_ptr<CArchiveReader> m_reader;
    std::unique_ptr<CArchiveWriter> m_writer;
};

// Line-oriented text ("config.cfg"). Lines are read without their line end (a "\r" before the
// "\n" is dropped, as text mode on Windows does) and written with "\n".
class CSafeStdioFile : public CSafeFileBase
{
public:
    CSafeStdioFile();
    ~CSafeStdioFile() override;

    bool OpenForReading(const std::string& path);
    bool OpenForWriting(const std::string& path);

    // The next line; false at the end of the file.
    bool ReadString(std::string& line);
    // Writes text as it stands; throws CFileError when the device fails.
    void WriteString(const std::string& text);

    bool Close();

private:
    std::size_t m_nReadPos = 0;
};
