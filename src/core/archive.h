#pragma once

// The byte encoding of every data file (reminder lists and records, skin files). Numbers are
// little-endian, there is no header. Strings are UTF-8 inside the program and Windows-1252 in
// the file; a string that does not fit in Windows-1252 is written in the two-byte (UTF-16)
// form that every reader accepts, so nothing a user typed is lost.

#include "core/calendar.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Every error of the file layer: damaged data, an early end, a failing device. what() is a
// short English text naming the file, ready to be shown to the user.
class CFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Texts of the file layer, each naming the file.
std::string FileErrorEndText(const std::string& name);
std::string FileErrorBadDataText(const std::string& name);
std::string FileErrorReadText(const std::string& name, int error);
std::string FileErrorWriteText(const std::string& name, int error);
std::string FileErrorOpenText(const std::string& name, int error);

// Windows-1252 <-> UTF-8. All 256 bytes map: the five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of the same value, as on
// Windows. EncodeWindows1252 gives nullopt when a character has no byte; invalid UTF-8 counts
// as U+FFFD.
std::string DecodeWindows1252(std::string_view bytes);
std::optional<std::string> EncodeWindows1252(std::string_view utf8);
// UTF-16 code units <-> UTF-8; unpaired surrogates read as U+FFFD.
std::string DecodeUtf16(const std::vector<std::uint16_t>& units);
std::vector<std::uint16_t> EncodeUtf16(std::string_view utf8);

// Where written bytes go. Write throws CFileError when the device fails.
class CByteSink
{
public:
    virtual ~CByteSink() = default;
    virtual void Write(const void* data, std::size_t size) = 0;
};

// Collects the bytes in memory (tests, building a file before it is written).
class CMemorySink : public CByteSink
{
public:
    void Write(const void* data, std::size_t size) override;
    const std::string& GetBytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// A store-mode archive.
class CArchiveWriter
{
public:
    explicit CArchiveWriter(CByteSink& sink) : m_sink(sink) {}

    void WriteByte(std::uint8_t value);
    void WriteUInt16(std::uint16_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteUInt64(std::uint64_t value);
    void WriteInt32(std::int32_t value);
    void WriteInt64(std::int64_t value);
    // 1 or 0.
    void WriteBool(bool value);
    // The seconds count as a signed 8-byte integer.
    void WriteTime(const CLocalTime& time);
    // Below 65535: 2 bytes; otherwise FF FF and 4 bytes.
    void WriteCount(std::size_t count);
    // Windows-1252 with a length prefix of 1, 3, 7 or 15 bytes; the two-byte form when needed.
    void WriteString(std::string_view utf8);
    void WriteInt32List(const std::vector<std::int32_t>& values);
    void WriteStringList(const std::vector<std::string>& values);
    void WriteBytes(const void* data, std::size_t size);

private:
    void WriteStringLength(std::uint64_t length);

    CByteSink& m_sink;
};

// A load-mode archive over bytes in memory. Every read is checked against what is left:
// a length or count larger than the rest of the data is an error before anything is allocated.
// Errors are CFileError with the texts above, naming name.
class CArchiveReader
{
public:
    CArchiveReader(std::string_view data, std::string name)
        : m_data(data), m_strName(std::move(name))
    {
    }

    std::uint8_t ReadByte();
    std::uint16_t ReadUInt16();
    std::uint32_t ReadUInt32();
    std::uint64_t ReadUInt64();
    std::int32_t ReadInt32();
    std::int64_t ReadInt64();
    // Any non-zero byte is true.
    bool ReadBool();
    CLocalTime ReadTime();
    // Bounded by the remaining bytes (every element takes at least one).
    std::size_t ReadCount();
    std::string ReadString();
    std::vector<std::int32_t> ReadInt32List();
    std::vector<std::string> ReadStringList();
    // size bytes as they stand.
    std::string ReadBytes(std::size_t size);

    std::size_t GetRemaining() const { return m_data.size() - m_nPos; }
    bool IsAtEnd() const { return m_nPos == m_data.size(); }
    const std::string& GetName() const { return m_strName; }

private:
    const unsigned char* Take(std::size_t size);
    std::uint64_t ReadStringLength(bool& wide);

    std::string_view m_data;
    std::size_t m_nPos = 0;
    std::string m_strName;
};
