/*
 * Turns numbers, strings and lists into the bytes of a data file and back. The writer sends each
 * value through WriteBytes to a sink it only refers to; the reader gets its bytes from Take, which
 * checks the bound and moves the single read position. No type tags are stored, so reads must
 * follow the same order and types as the writes. Strings pass through the code page, UTF-8 and
 * UTF-16 helpers at the top, and the escape values in the count and length prefixes must stay in
 * step on both sides.
 */
#include "core/archive.h"

#include "core/utilities.h"

#include <array>
#include <limits>

namespace
{
// Windows-1252 0x80..0x9F; the undefined bytes stand for the C1 control of the same value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Has no Windows-1252 byte, so a text with malformed UTF-8 fails EncodeWindows1252 and WriteString
// stores it in the two-byte form.
constexpr char32_t kReplacement = 0xFFFD;

// Outside 0x80..0x9F byte and code point are equal: 0xE9 stays U+00E9, while 0x80 becomes U+20AC
// through the table.
char32_t FromWindows1252(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return kHighControls[byte - 0x80u];
    return byte;
}

// Exact inverse of FromWindows1252. U+20AC is found at index 0 and gives 0x80; U+0081 gives 0x81,
// but U+0080 is not in the table and has no byte.
std::optional<unsigned char> ToWindows1252(char32_t cp)
{
    // 0x80..0x9F must stay out of this shortcut, because most of those bytes stand for other
    // characters.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<unsigned char>(cp);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

// Does not check cp: surrogates and values above 0x10FFFF must be replaced by the caller. U+20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
    {
        out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The next code point of a UTF-8 text; malformed, overlong and surrogate sequences give
// U+FFFD and consume one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& pos)
{
    // The cast keeps bytes from 0x80 up positive where char is signed. pos must be below
    // text.size(), since the lead byte is read without a check.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
    {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t cp = 0;
    // Smallest code point that needs this length; a smaller result is an overlong form. C0 80
    // decodes to 0, below 0x80, and is rejected.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        cp = lead & 0x1Fu;
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        cp = lead & 0x0Fu;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        cp = lead & 0x07u;
        minimum = 0x10000;
    }
    else
    {
        // Reached by a continuation byte without a lead (80..BF) and by F8..FF.
        ++pos;
        return kReplacement;
    }
    // A sequence cut off by the end of the text gives one U+FFFD for each byte left: a final E2 82
    // gives two.
    if (pos + length > text.size())
    {
        ++pos;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i)
    {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
        {
            // Only the lead is skipped, so the byte that broke the sequence is read again by
            // itself: E2 41 42 gives U+FFFD, A, B.
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3Fu);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    {
        ++pos;
        return kReplacement;
    }
    pos += length;
    return cp;
}

std::string ErrorText(int error)
{
    return GetSystemErrorText(error);
}
} // namespace

std::string FileErrorEndText(const std::string& name)
{
    return "The file \"" + name + "\" ends too early; it is damaged or incomplete.";
}

std::string FileErrorBadDataText(const std::string& name)
{
    return "The file \"" + name + "\" contains invalid data.";
}

// The error number is passed in, so it must be saved before other calls can change it.
std::string FileErrorReadText(const std::string& name, int error)
{
    return "Could not read the file \"" + name + "\": " + ErrorText(error) + ".";
}

std::string FileErrorWriteText(const std::string& name, int error)
{
    return "Could not write the file \"" + name + "\": " + ErrorText(error) + ".";
}

std::string FileErrorOpenText(const std::string& name, int error)
{
    return "Could not open the file \"" + name + "\": " + ErrorText(error) + ".";
}

std::string DecodeWindows1252(std::string_view bytes)
{
    std::string out;
    // Only a first guess: one byte can grow to three in UTF-8, and the string then reallocates.
    out.reserve(bytes.size());
    for (const char c : bytes)
        AppendUtf8(out, FromWindows1252(static_cast<unsigned char>(c)));
    return out;
}

// All or nothing: one character without a byte discards the result. Empty text gives an empty
// string, not nullopt.
std::optional<std::string> EncodeWindows1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    // NextCodePoint moves pos by at least one byte even on bad input, which is what ends this
    // loop.
    for (std::size_t pos = 0; pos < utf8.size();)
    {
        const std::optional<unsigned char> byte = ToWindows1252(NextCodePoint(utf8, pos));
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
    }
    return out;
}

std::string DecodeUtf16(const std::vector<std::uint16_t>& units)
{
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i)
    {
        const char32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
        {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        }
        else if (unit >= 0xD800 && unit <= 0xDFFF)
        {
            // A lone half uses up only itself, so the unit after it is still judged separately.
            AppendUtf8(out, kReplacement);
        }
        else
        {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::vector<std::uint16_t> EncodeUtf16(std::string_view utf8)
{
    std::vector<std::uint16_t> out;
    // Enough for any input: no code point yields more units than the bytes it consumed.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();)
    {
        const char32_t cp = NextCodePoint(utf8, pos);
        if (cp >= 0x10000)
        {
            // U+1F600 less 0x10000 is 0xF600; its upper bits give D83D and its lower ten give
            // DE00.
            out.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
        else
        {
            // Cannot produce a stray surrogate, because NextCodePoint has already replaced those.
            out.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

void CMemorySink::Write(const void* data, std::size_t size)
{
    m_bytes.append(static_cast<const char*>(data), size);
}

// --- writer -------------------------------------------------------------------------------

void CArchiveWriter::WriteBytes(const void* data, std::size_t size)
{
    // Empty writes stop here, so a sink is not called with a size of 0 and a pointer that may be
    // null.
    if (size > 0)
        m_sink.Write(data, size);
}

void CArchiveWriter::WriteByte(std::uint8_t value)
{
    WriteBytes(&value, 1);
}

void CArchiveWriter::WriteUInt16(std::uint16_t value)
{
    // Shifting sets the order whatever the machine's own byte order: 0x1234 is stored as 34 12.
    const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8)};
    WriteBytes(bytes, sizeof bytes);
}

void CArchiveWriter::WriteUInt32(std::uint32_t value)
{
    unsigned char bytes[4];
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    WriteBytes(bytes, sizeof bytes);
}

void CArchiveWriter::WriteUInt64(std::uint64_t value)
{
    unsigned char bytes[8];
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    WriteBytes(bytes, sizeof bytes);
}

void CArchiveWriter::WriteInt32(std::int32_t value)
{
    // The bit pattern is kept, so -1 is stored as FF FF FF FF and ReadInt32 restores it.
    WriteUInt32(static_cast<std::uint32_t>(value));
}

void CArchiveWriter::WriteInt64(std::int64_t value)
{
    WriteUInt64(static_cast<std::uint64_t>(value));
}

void CArchiveWriter::WriteBool(bool value)
{
    WriteByte(value ? 1 : 0);
}

void CArchiveWriter::WriteTime(const CLocalTime& time)
{
    WriteInt64(time.GetSeconds());
}

// 0xFFFF is the escape, so a count of exactly 65535 already takes the long form: FF FF FF FF 00
// 00.
void CArchiveWriter::WriteCount(std::size_t count)
{
    if (count < 0xFFFF)
    {
        WriteUInt16(static_cast<std::uint16_t>(count));
        return;
    }
    // Checked before the escape is written, so a refused count leaves no partial prefix in the
    // sink.
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw CFileError("Too many elements to store.");
    WriteUInt16(0xFFFF);
    WriteUInt32(static_cast<std::uint32_t>(count));
}

// The highest value of each width announces the next width: 254 is FE, 255 is FF FF 00, and 65534
// is FF FF FF FE FF 00 00.
void CArchiveWriter::WriteStringLength(std::uint64_t length)
{
    if (length < 0xFF)
    {
        WriteByte(static_cast<std::uint8_t>(length));
        return;
    }
    WriteByte(0xFF);
    // 0xFFFE is the two-byte-character marker, so 65534 already needs the next form.
    if (length < 0xFFFE)
    {
        WriteUInt16(static_cast<std::uint16_t>(length));
        return;
    }
    WriteUInt16(0xFFFF);
    if (length < 0xFFFFFFFF)
    {
        WriteUInt32(static_cast<std::uint32_t>(length));
        return;
    }
    WriteUInt32(0xFFFFFFFF);
    WriteUInt64(length);
}

void CArchiveWriter::WriteString(std::string_view utf8)
{
    // The compact form is tried first; the two-byte form is for texts it cannot hold.
    if (const std::optional<std::string> ansi = EncodeWindows1252(utf8))
    {
        WriteStringLength(ansi->size());
        WriteBytes(ansi->data(), ansi->size());
        return;
    }
    const std::vector<std::uint16_t> units = EncodeUtf16(utf8);
    WriteByte(0xFF);
    WriteUInt16(0xFFFE);
    // Counts units, not bytes, and follows the marker in the ordinary form. U+4E2D alone is stored
    // as FF FE FF 01 2D 4E.
    WriteStringLength(units.size());
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const std::uint16_t unit : units)
    {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    WriteBytes(bytes.data(), bytes.size());
}

void CArchiveWriter::WriteInt32List(const std::vector<std::int32_t>& values)
{
    WriteCount(values.size());
    for (const std::int32_t value : values)
        WriteInt32(value);
}

void CArchiveWriter::WriteStringList(const std::vector<std::string>& values)
{
    WriteCount(values.size());
    for (const std::string& value : values)
        WriteString(value);
}

// --- reader -------------------------------------------------------------------------------

const unsigned char* CArchiveReader::Take(std::size_t size)
{
    // Comparing with what is left avoids the wrap that m_nPos + size could suffer with a huge
    // size. On failure the position stays where it was.
    if (size > GetRemaining())
        throw CFileError(FileErrorEndText(m_strName));
    // Points into the memory handed to the constructor, which the reader does not own and which
    // must outlive it.
    const auto* start = reinterpret_cast<const unsigned char*>(m_data.data()) + m_nPos;
    m_nPos += size;
    return start;
}

std::uint8_t CArchiveReader::ReadByte()
{
    return *Take(1);
}

std::uint16_t CArchiveReader::ReadUInt16()
{
    const unsigned char* p = Take(2);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t CArchiveReader::ReadUInt32()
{
    const unsigned char* p = Take(4);
    std::uint32_t value = 0;
    // Widened before the shift, since a byte of 0x80 or more moved up by 24 would not fit a signed
    // int.
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return value;
}

std::uint64_t CArchiveReader::ReadUInt64()
{
    const unsigned char* p = Take(8);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return value;
}

std::int32_t CArchiveReader::ReadInt32()
{
    return static_cast<std::int32_t>(ReadUInt32());
}

std::int64_t CArchiveReader::ReadInt64()
{
    return static_cast<std::int64_t>(ReadUInt64());
}

bool CArchiveReader::ReadBool()
{
    return ReadByte() != 0;
}

CLocalTime CArchiveReader::ReadTime()
{
    return CLocalTime(ReadInt64());
}

std::size_t CArchiveReader::ReadCount()
{
    std::size_t count = ReadUInt16();
    if (count == 0xFFFF)
        count = ReadUInt32();
    // Limits what callers reserve: a damaged count of 1000 with 10 bytes left is refused here.
    if (count > GetRemaining())
        throw CFileError(FileErrorEndText(m_strName));
    return count;
}

// Mirrors WriteStringLength but also accepts a longer form than needed: FF 05 00 reads as 5. The
// result is not yet compared with the remaining data; ReadString does that.
std::uint64_t CArchiveReader::ReadStringLength(bool& wide)
{
    wide = false;
    std::uint64_t length = ReadByte();
    if (length < 0xFF)
        return length;
    length = ReadUInt16();
    if (length == 0xFFFE)
    {
        // Two-byte characters; the real length follows in the same form. A second 0xFFFE is a
        // plain length there.
        wide = true;
        length = ReadByte();
        if (length < 0xFF)
            return length;
        length = ReadUInt16();
    }
    if (length < 0xFFFF)
        return length;
    length = ReadUInt32();
    if (length < 0xFFFFFFFF)
        return length;
    return ReadUInt64();
}

std::string CArchiveReader::ReadString()
{
    bool wide = false;
    const std::uint64_t length = ReadStringLength(wide);
    const std::uint64_t remaining = GetRemaining();
    // Halving the remainder avoids overflow from doubling length. The test is made in 64 bits,
    // before length is narrowed to size_t.
    if (length > (wide ? remaining / 2 : remaining))
        throw CFileError(FileErrorEndText(m_strName));
    const auto size = static_cast<std::size_t>(length);
    if (!wide)
    {
        const unsigned char* p = Take(size);
        return DecodeWindows1252(std::string_view(reinterpret_cast<const char*>(p), size));
    }
    const unsigned char* p = Take(size * 2);
    std::vector<std::uint16_t> units(size);
    for (std::size_t i = 0; i < size; ++i)
        units[i] = static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    return DecodeUtf16(units);
}

std::vector<std::int32_t> CArchiveReader::ReadInt32List()
{
    const std::size_t count = ReadCount();
    // ReadCount allows one byte per element, but these take four: with 12 bytes left a count of 4
    // passes there and fails here.
    if (count > GetRemaining() / 4)
        throw CFileError(FileErrorEndText(m_strName));
    std::vector<std::int32_t> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(ReadInt32());
    return values;
}

std::vector<std::string> CArchiveReader::ReadStringList()
{
    const std::size_t count = ReadCount();
    std::vector<std::string> values;
    // No tighter bound is possible up front, because an empty string takes just its one length
    // byte.
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(ReadString());
    return values;
}

// Returns a copy that does not depend on the reader's data; zero bytes inside are kept because the
// size is given.
std::string CArchiveReader::ReadBytes(std::size_t size)
{
    const unsigned char* p = Take(size);
    return std::string(reinterpret_cast<const char*>(p), size);
}
