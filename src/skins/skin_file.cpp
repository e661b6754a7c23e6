// The skin record: one layout for ".skin" in a skin's folder and for ".skm"/".skr" exports.

#include "core/archive.h"
#include "skins/skin.h"

#include <limits>

namespace
{

// A block of n rectangles needs 32 + 16 * n bytes, so 3 rectangles take 80. ReadRegion tests this
// sum against the block size before a rectangle is used.
constexpr std::size_t kRegionHeaderSize = 32;
constexpr std::size_t kRectBytes = 16;

// Each byte goes through unsigned char, because a plain char of 0x80 or more can be negative and
// its sign bits would then spill over the higher bytes. The hex bytes 20 00 00 00 give 32. The
// caller must make sure that offset + 4 does not pass the end of the string.
std::uint32_t ReadLE32(const std::string& bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + 1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + 2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + 3])) << 24);
}

[[noreturn]] void BadData(const CArchiveReader& ar)
{
    throw CFileError(FileErrorBadDataText(ar.GetName()));
}

[[noreturn]] void UnexpectedEnd(const CArchiveReader& ar)
{
    throw CFileError(FileErrorEndText(ar.GetName()));
}

// A plain i32 count of records, each at least nMinBytes long.
std::size_t ReadPlainCount(CArchiveReader& ar, std::size_t nMinBytes)
{
    // The count is signed in the file, so a negative one has to be refused before the cast, which
    // would turn it into a huge size.
    const std::int32_t nCount = ar.ReadInt32();
    if (nCount < 0)
    {
        BadData(ar);
    }
    // Dividing what is left keeps the test free of overflow, which multiplying the count could
    // cause. With 12 bytes left and records of at least 5, 12 / 5 is 2, so a count of 3 is refused
    // before the caller's loop starts. nMinBytes must not be 0.
    if (static_cast<std::size_t>(nCount) > ar.GetRemaining() / nMinBytes)
    {
        UnexpectedEnd(ar);
    }
    return static_cast<std::size_t>(nCount);
}

// Nothing is written around the stored bytes, so they have to begin with the block size that
// ReadRegion takes first.
void WriteRegion(CArchiveWriter& ar, const CSharedRgn& region)
{
    std::vector<std::uint8_t> bytes;
    if (region.HasHandle())
    {
        region.WriteStored(bytes);
    }
    else
    {
        // Without a shape the record would vanish and every later field would shift.
        CSharedRgn empty;
        empty.CreateEmpty();
        empty.WriteStored(bytes);
    }
    ar.WriteBytes(bytes.data(), bytes.size());
}

[[noreturn]] void OutlineTooLarge(const CArchiveReader& ar, const std::string& strWhat,
                                  std::size_t nRects)
{
    throw CFileError("The file \"" + ar.GetName() + "\" is not a usable skin. " +
                     OutlineTooLargeText(strWhat, nRects));
}

// Block size, then the region data: header size 32, type 1, and room for every rectangle.
// strWhat names the outline in the refusal of one too large for a window.
CSharedRgn ReadRegion(CArchiveReader& ar, const std::string& strWhat)
{
    // A negative block size is also below 32, so this one test makes the cast below valid and
    // guarantees that the header fields at offsets 0, 4 and 8 lie inside the block.
    const std::int32_t nBlock = ar.ReadInt32();
    if (nBlock < static_cast<std::int32_t>(kRegionHeaderSize))
    {
        BadData(ar);
    }
    const auto nSize = static_cast<std::size_t>(nBlock);
    if (nSize > ar.GetRemaining())
    {
        UnexpectedEnd(ar);
    }
    const std::string data = ar.ReadBytes(nSize);
    const std::uint32_t nHeader = ReadLE32(data, 0);
    const std::uint32_t nType = ReadLE32(data, 4);
    // The count is widened to 64 bits so that the size sum below cannot wrap. In 32 bits,
    // 0x10000000 rectangles times 16 would come out as 0 and pass for a block that holds only a
    // header.
    const std::uint64_t nRects = ReadLE32(data, 8);
    if (nHeader != kRegionHeaderSize || nType != CSharedRgn::kKindRectangles ||
        kRegionHeaderSize + kRectBytes * nRects > nSize)
    {
        BadData(ar);
    }
    // This comes after the size test, so a count that the block cannot hold is reported as bad
    // data, and only one whose rectangles are really there is reported as too large.
    if (nRects > kMaxOutlineRects)
    {
        OutlineTooLarge(ar, strWhat, static_cast<std::size_t>(nRects));
    }
    CSharedRgn region;
    // The header is sound, so only rectangles that unite into too many are left to refuse.
    if (!region.CreateFromData(static_cast<std::uint32_t>(nSize), data.data()))
    {
        // The count is given as 0 because the number of rectangles after uniting is not known
        // here.
        OutlineTooLarge(ar, strWhat, 0);
    }
    return region;
}

std::string ElementWhat(const std::string& strElement)
{
    return "\"" + strElement + "\"";
}

// Frames are numbered from 0 in messages, as in the tables: the third outline is "frame 2".
std::string FrameWhat(std::size_t nIndex)
{
    return "frame " + std::to_string(nIndex);
}

[[noreturn]] void NotWritable(const std::string& strSkin, const std::string& strWhy)
{
    throw CFileError("The skin \"" + strSkin + "\" is not written, since it would not read " +
                     "back: " + strWhy);
}

} // namespace

// Applies the reader's own limits to the skin in memory and throws CFileError at the first one
// broken. A limit added to the reading Serialize needs its counterpart here, or a skin could be
// saved that never loads again.
void CSkin::CheckWritable() const
{
    std::lock_guard lock(Lock());
    const auto refuse = [this](const std::string& strWhy) { NotWritable(m_strName, strWhy); };
    if (m_nKind != kSkinKindMain && m_nKind != kSkinKindRemind)
    {
        refuse("it is no main window or remind window skin (kind " + std::to_string(m_nKind) +
               ").");
    }
    // The counts of these tables are written as signed 32-bit values, so 2147483647 is the highest
    // that fits; one more would read back as negative and be refused.
    constexpr auto kMaxCount = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (m_arrFileName.size() > kMaxCount || m_mapElementRegion.size() > kMaxCount ||
        m_arrFrameRegion.size() > kMaxCount)
    {
        refuse("it has more entries than a skin file can count.");
    }
    for (std::size_t i = 0; i < m_arrFileData.size(); ++i)
    {
        if (m_arrFileData[i].size() > kMaxCount)
        {
            refuse("the picture \"" + m_arrFileName[i] + "\" is too large for a skin file.");
        }
    }
    // The reader ends with the same comparison. Index i in the three tables describes one frame,
    // so a missing entry would leave a frame incomplete.
    if (m_arrFrameRegion.size() != m_arrFramePicture.size() ||
        m_arrFrameColor.size() != m_arrFramePicture.size())
    {
        refuse("its frames do not each have a picture, an outline and a colour.");
    }
    for (const auto& [strElement, region] : m_mapElementRegion)
    {
        if (region.GetRectCount() > kMaxOutlineRects)
        {
            refuse(OutlineTooLargeText(ElementWhat(strElement), region.GetRectCount()));
        }
    }
    for (std::size_t i = 0; i < m_arrFrameRegion.size(); ++i)
    {
        if (m_arrFrameRegion[i].GetRectCount() > kMaxOutlineRects)
        {
            refuse(OutlineTooLargeText(FrameWhat(i), m_arrFrameRegion[i].GetRectCount()));
        }
    }
}

// The order of the writes is the file format: there are no field tags, so the reading Serialize
// must take the same fields in the same order and with the same kind of count. Unused files are
// purged first, so that the check and the counts see what is really stored. The check throws
// before the first field is written.
void CSkin::Serialize(CArchiveWriter& ar)
{
    std::lock_guard lock(Lock());
    PurgeUnusedFiles();
    // Nothing is written that the reader would refuse: a skin file always reads back.
    CheckWritable();

    ar.WriteInt32(m_nKind);
    ar.WriteInt32(m_nElapse);
    ar.WriteInt32(m_nSpeed);
    ar.WriteInt32(static_cast<std::int32_t>(m_arrFileName.size()));
    for (std::size_t i = 0; i < m_arrFileName.size(); ++i)
    {
        ar.WriteString(m_arrFileName[i]);
        // The reader takes exactly this many bytes as the picture, so the stored size has to equal
        // the length of the data that follows; otherwise every later field shifts.
        ar.WriteInt32(static_cast<std::int32_t>(m_arrFileSize[i]));
        ar.WriteBytes(m_arrFileData[i].data(), m_arrFileData[i].size());
    }
    ar.WriteInt32(m_nDirection);
    ar.WriteBool(m_bReciprocate);

    ar.WriteCount(m_mapElementPicture.size());
    for (const auto& [strElement, strPath] : m_mapElementPicture)
    {
        ar.WriteString(strElement);
        ar.WriteString(strPath);
    }
    // This count is a plain 32-bit value and not a WriteCount, matching ReadPlainCount on the
    // reading side. The file table and the frame outlines do the same.
    ar.WriteInt32(static_cast<std::int32_t>(m_mapElementRegion.size()));
    for (const auto& [strElement, region] : m_mapElementRegion)
    {
        ar.WriteString(strElement);
        WriteRegion(ar, region);
    }
    ar.WriteCount(m_mapElementPos.size());
    for (const auto& [strBase, pos] : m_mapElementPos)
    {
        ar.WriteString(strBase);
        ar.WriteInt32(pos.x());
        ar.WriteInt32(pos.y());
    }
    ar.WriteCount(m_arrFramePicture.size());
    for (const auto& strPath : m_arrFramePicture)
    {
        ar.WriteString(strPath);
    }
    ar.WriteInt32(static_cast<std::int32_t>(m_arrFrameRegion.size()));
    for (const auto& region : m_arrFrameRegion)
    {
        WriteRegion(ar, region);
    }
    ar.WriteCount(m_mapFileTime.size());
    for (const auto& [strPath, nTime] : m_mapFileTime)
    {
        ar.WriteString(strPath);
        ar.WriteInt64(nTime);
    }
    ar.WriteCount(m_mapElementColor.size());
    for (const auto& [strElement, color] : m_mapElementColor)
    {
        ar.WriteString(strElement);
        ar.WriteInt32(color);
    }
    ar.WriteCount(m_arrFrameColor.size());
    for (const ColorRef color : m_arrFrameColor)
    {
        ar.WriteInt32(color);
    }
    ar.WriteString(m_strName);
}

// Fills the skin field by field and throws CFileError on bad data. The old content is cleared
// first, so after a throw the skin holds only part of the record and the caller has to discard or
// clear it.
void CSkin::Serialize(CArchiveReader& ar)
{
    std::lock_guard lock(Lock());
    Clear();

    m_nKind = ar.ReadInt32();
    if (m_nKind != kSkinKindMain && m_nKind != kSkinKindRemind)
    {
        // Any other kind would sit in the library where no list shows it and nothing can
        // use or delete it.
        throw CFileError("The file \"" + ar.GetName() +
                         "\" holds no main window or remind window skin (kind " +
                         std::to_string(m_nKind) + ").");
    }
    m_nElapse = ar.ReadInt32();
    m_nSpeed = ar.ReadInt32();

    // Path (at least its 1-byte prefix), byte count, bytes.
    const std::size_t nFiles = ReadPlainCount(ar, 5);
    for (std::size_t i = 0; i < nFiles; ++i)
    {
        std::string strPath = ar.ReadString();
        const std::int32_t nSize = ar.ReadInt32();
        if (nSize < 0)
        {
            BadData(ar);
        }
        // Nothing is allocated for more than the file still holds.
        if (static_cast<std::size_t>(nSize) > ar.GetRemaining())
        {
            UnexpectedEnd(ar);
        }
        // The size was tested against the remaining bytes above, so name, size and data are added
        // together and the three file tables keep the same length.
        const std::string bytes = ar.ReadBytes(static_cast<std::size_t>(nSize));
        m_arrFileName.push_back(std::move(strPath));
        m_arrFileSize.push_back(static_cast<std::uint32_t>(nSize));
        m_arrFileData.emplace_back(bytes.begin(), bytes.end());
    }

    m_nDirection = ar.ReadInt32();
    m_bReciprocate = ar.ReadBool();

    for (std::size_t n = ar.ReadCount(); n > 0; --n)
    {
        std::string strElement = ar.ReadString();
        std::string strPath = ar.ReadString();
        // A name that occurs twice keeps the last value, here and in the other tables keyed by
        // name or path.
        m_mapElementPicture[strElement] = std::move(strPath);
    }
    // Name prefix and block size at least.
    for (std::size_t n = ReadPlainCount(ar, 5); n > 0; --n)
    {
        std::string strElement = ar.ReadString();
        CSharedRgn region = ReadRegion(ar, ElementWhat(strElement));
        m_mapElementRegion[strElement] = region;
    }
    for (std::size_t n = ar.ReadCount(); n > 0; --n)
    {
        std::string strBase = ar.ReadString();
        const std::int32_t x = ar.ReadInt32();
        const std::int32_t y = ar.ReadInt32();
        m_mapElementPos[strBase] = QPoint(x, y);
    }
    for (std::size_t n = ar.ReadCount(); n > 0; --n)
    {
        m_arrFramePicture.push_back(ar.ReadString());
    }
    // Frame outlines carry no name, so the smallest record is the 4-byte block size alone.
    for (std::size_t n = ReadPlainCount(ar, 4); n > 0; --n)
    {
        // The table's length before the push is the index of the frame being read, so a refusal
        // names the right frame.
        m_arrFrameRegion.push_back(ReadRegion(ar, FrameWhat(m_arrFrameRegion.size())));
    }
    for (std::size_t n = ar.ReadCount(); n > 0; --n)
    {
        std::string strPath = ar.ReadString();
        const std::int64_t nTime = ar.ReadInt64();
        m_mapFileTime[strPath] = nTime;
    }
    for (std::size_t n = ar.ReadCount(); n > 0; --n)
    {
        std::string strElement = ar.ReadString();
        const ColorRef color = ar.ReadInt32();
        m_mapElementColor[strElement] = color;
    }
    for (std::size_t n = ar.ReadCount(); n > 0; --n)
    {
        m_arrFrameColor.push_back(ar.ReadInt32());
    }
    m_strName = ar.ReadString();

    // Frame i is a picture, a region and a colour; tables of different lengths cannot be
    // played or edited.
    if (m_arrFrameRegion.size() != m_arrFramePicture.size() ||
        m_arrFrameColor.size() != m_arrFramePicture.size())
    {
        BadData(ar);
    }
    // The skin now equals its file. AddNewSkin sets the flag again for a skin that still has to be
    // saved under its own id.
    m_bModified = false;
}
