/*
 * Holds a skin's pictures, transparent colours, outlines, positions, frames and movement settings,
 * with the bytes of the picture files behind them. Setting a picture or frame embeds the file
 * first, then derives the outline from picture and colour. Lookups try the embedded bytes, then
 * the file, then a blank. An embedded file's name, size and data share one index across three
 * vectors, as do a frame's path, region and colour, so an insert or erase must touch all three.
 * Public methods call each other with the lock held, so it must be re-entrant.
 */
#include "skins/skin.h"

#include "core/archive.h"
#include "core/message_service.h"
#include "skins/skin_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <sys/stat.h>

namespace
{

constexpr int kMainWindowBlankWidth = 300;
constexpr int kMainWindowBlankHeight = 200;
constexpr int kElementBlankSide = 50;
constexpr int kFrameBlankSide = 100;
// White: the transparent colour of an element that gets a picture before any colour was stored for
// it.
constexpr ColorRef kFirstTransparentColor = 0x00FFFFFF;

CSharedBitmap Blank(int nWidth, int nHeight)
{
    CSharedBitmap picture;
    picture.CreateBlank(nWidth, nHeight, 1, 32);
    return picture;
}

CSharedRgn EmptyRegion()
{
    CSharedRgn region;
    region.CreateEmpty();
    return region;
}

// A region that is stored must have a shape: without one a write would lose the record.
CSharedRgn WithShape(const CSharedRgn& region)
{
    return region.HasHandle() ? region : EmptyRegion();
}

// Rejects negative indexes and nIndex == nCount alike, so an empty table has no valid index.
bool ValidIndex(int nIndex, std::size_t nCount)
{
    return nIndex >= 0 && static_cast<std::size_t>(nIndex) < nCount;
}

struct FileStatus
{
    std::int64_t nWriteTime = 0;
    std::uint64_t nSize = 0;
};

// Fails for an empty path, a path that stat cannot resolve and anything but a regular file, such
// as a directory. On failure status keeps its earlier values.
bool GetFileStatus(const std::string& strPath, FileStatus& status)
{
    struct stat st
    {
    };
    if (strPath.empty() || ::stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        return false;
    }
    status.nWriteTime = static_cast<std::int64_t>(st.st_mtime);
    status.nSize = static_cast<std::uint64_t>(st.st_size);
    return true;
}

} // namespace

CSkin::CSkin(CSkinManager* pManager) : m_pManager(pManager) {}

CSkin::~CSkin() = default;

std::recursive_mutex& CSkin::Lock() const
{
    // Skins of one library share its lock, which lets SetName change the library's name map and
    // m_strName under the same lock. Callers may hold it already: SetElementPicture, for one,
    // calls ImportFile and SetElementRegion, which lock again.
    return m_pManager ? m_pManager->GetLock() : m_ownLock;
}

// ---- identity -------------------------------------------------------------------------------

std::string CSkin::GetName() const
{
    std::lock_guard lock(Lock());
    return m_strName;
}

void CSkin::SetName(const std::string& strName)
{
    std::lock_guard lock(Lock());
    m_strName = strName;
    m_bModified = true;
    if (m_pManager)
    {
        auto it = m_pManager->m_mapSkinName.find(m_nID);
        // The library's list is marked only when it has this id under a different name, so setting
        // the same name again marks the skin but not the list.
        if (it != m_pManager->m_mapSkinName.end() && it->second != strName)
        {
            it->second = strName;
            m_pManager->SetListModified(true);
        }
    }
}

bool CSkin::IsModified() const
{
    std::lock_guard lock(Lock());
    return m_bModified;
}

int CSkin::GetID() const
{
    std::lock_guard lock(Lock());
    return m_nID;
}

int CSkin::GetKind() const
{
    std::lock_guard lock(Lock());
    return m_nKind;
}

// ---- elements -------------------------------------------------------------------------------

bool CSkin::IsElementName(std::string_view name)
{
    return std::find(g_szSkinElementNames.begin(), g_szSkinElementNames.end(), name) !=
           g_szSkinElementNames.end();
}

std::string CSkin::GetBaseName(std::string_view name)
{
    // "Time symbol 7" and "Time symbol :" both give "Time symbol", so the whole time display
    // shares one position. "Skin button(over)" gives "Skin button". "Main window" has no
    // parenthesis: find returns npos and substr takes the full name.
    if (name.find(kTimeSymbolBase) != std::string_view::npos)
    {
        return std::string(kTimeSymbolBase);
    }
    return std::string(name.substr(0, name.find('(')));
}

std::string CSkin::GetElementPicturePath(const std::string& strElement) const
{
    std::lock_guard lock(Lock());
    auto it = m_mapElementPicture.find(strElement);
    return it == m_mapElementPicture.end() ? std::string() : it->second;
}

void CSkin::SetElementPicture(const std::string& strPath, const std::string& strElement)
{
    std::lock_guard lock(Lock());
    // Embedding comes first so that the outline below is made from the current bytes. The result
    // also reveals a file that changed under an unchanged path, which must not take the early
    // return.
    const bool bNewBytes = ImportFile(strPath);
    auto it = m_mapElementPicture.find(strElement);
    if (it != m_mapElementPicture.end() && it->second == strPath && !bNewBytes)
    {
        return;
    }
    m_mapElementPicture[strElement] = strPath;

    // A colour chosen earlier survives a change of picture. The path had to be stored before this
    // step, because SetElementRegion refuses an element without a picture entry.
    auto itColor = m_mapElementColor.find(strElement);
    const ColorRef color =
        itColor == m_mapElementColor.end() ? kFirstTransparentColor : itColor->second;
    m_mapElementColor[strElement] = color;
    SetElementRegion(strElement, RegionOf(GetElementPicture(strElement), color));

    // The replaced path may have been the last use of its file. Purging any earlier, before the
    // new path was stored, would throw away the bytes just imported as unused.
    PurgeUnusedFiles();
    m_bModified = true;
}

CSharedBitmap CSkin::GetElementPicture(const std::string& strElement)
{
    std::lock_guard lock(Lock());
    const bool bMain = strElement == g_szSkinElementNames[kElementMainWindow];
    const int nWidth = bMain ? kMainWindowBlankWidth : kElementBlankSide;
    const int nHeight = bMain ? kMainWindowBlankHeight : kElementBlankSide;
    auto it = m_mapElementPicture.find(strElement);
    if (it == m_mapElementPicture.end())
    {
        return Blank(nWidth, nHeight);
    }
    return LookupPicture(it->second, nWidth, nHeight);
}

CSharedRgn CSkin::GetElementRegion(const std::string& strElement) const
{
    std::lock_guard lock(Lock());
    auto it = m_mapElementRegion.find(strElement);
    if (it == m_mapElementRegion.end())
    {
        return CSharedRgn(RgnRect{0, 0, kElementBlankSide, kElementBlankSide});
    }
    return it->second;
}

bool CSkin::SetElementRegion(const std::string& strElement, const CSharedRgn& region)
{
    std::lock_guard lock(Lock());
    // Only an element with a picture can have a region. False means nothing was stored; true is
    // also the answer when an equal region was already there.
    if (m_mapElementPicture.find(strElement) == m_mapElementPicture.end())
    {
        return false;
    }
    const CSharedRgn newRegion = WithShape(region);
    auto it = m_mapElementRegion.find(strElement);
    const CSharedRgn old = it == m_mapElementRegion.end() ? EmptyRegion() : it->second;
    if (!old.EqualRgn(newRegion))
    {
        m_mapElementRegion[strElement] = newRegion;
        m_bModified = true;
    }
    return true;
}

ColorRef CSkin::GetElementColor(const std::string& strElement) const
{
    std::lock_guard lock(Lock());
    auto it = m_mapElementColor.find(strElement);
    return it == m_mapElementColor.end() ? kNoColor : it->second;
}

bool CSkin::SetElementColor(const std::string& strElement, ColorRef color)
{
    std::lock_guard lock(Lock());
    if (m_mapElementPicture.find(strElement) == m_mapElementPicture.end())
    {
        return false;
    }
    auto it = m_mapElementColor.find(strElement);
    // An equal colour returns before the outline is rebuilt, so a region set separately through
    // SetElementRegion is kept.
    if (it != m_mapElementColor.end() && it->second == color)
    {
        return true;
    }
    m_mapElementColor[strElement] = color;
    m_bModified = true;
    // The outline depends on which colour counts as transparent, so a new colour needs a new
    // region made from the same picture.
    SetElementRegion(strElement, RegionOf(GetElementPicture(strElement), color));
    return true;
}

QPoint CSkin::GetElementPos(const std::string& strName) const
{
    std::lock_guard lock(Lock());
    // The bare "Time symbol" is not in the name table but is accepted as the key of the whole time
    // display. "Time symbol 3" passes as a table name and reads the same position.
    if (strName != kTimeSymbolBase && !IsElementName(strName))
    {
        return QPoint(0, 0);
    }
    auto it = m_mapElementPos.find(GetBaseName(strName));
    return it == m_mapElementPos.end() ? QPoint(0, 0) : it->second;
}

void CSkin::SetElementPos(const std::string& strName, int x, int y)
{
    std::lock_guard lock(Lock());
    if (strName != kTimeSymbolBase && !IsElementName(strName))
    {
        return;
    }
    const std::string strBase = GetBaseName(strName);
    auto it = m_mapElementPos.find(strBase);
    // A position that was missing counts as a change even when it is set to (0, 0), the value
    // GetElementPos already reported.
    if (it == m_mapElementPos.end() || it->second != QPoint(x, y))
    {
        m_mapElementPos[strBase] = QPoint(x, y);
        m_bModified = true;
    }
}

// ---- frames ---------------------------------------------------------------------------------

const std::vector<std::string>& CSkin::GetFramePictures() const
{
    std::lock_guard lock(Lock());
    return m_arrFramePicture;
}

int CSkin::GetFrameCount() const
{
    std::lock_guard lock(Lock());
    return static_cast<int>(m_arrFramePicture.size());
}

std::string CSkin::GetFrameName(int nIndex) const
{
    std::lock_guard lock(Lock());
    if (!ValidIndex(nIndex, m_arrFramePicture.size()))
    {
        return std::string();
    }
    return m_arrFramePicture[static_cast<std::size_t>(nIndex)];
}

CSharedBitmap CSkin::GetFramePicture(int nIndex)
{
    std::lock_guard lock(Lock());
    // The 100 x 100 blank is only for a skin without frames. A frame whose picture cannot be
    // loaded gets the 50 x 50 blank of GetPictureByPath.
    if (m_arrFramePicture.empty())
    {
        return Blank(kFrameBlankSide, kFrameBlankSide);
    }
    return GetPictureByPath(GetFrameName(nIndex));
}

CSharedRgn CSkin::GetFrameRegion(int nIndex) const
{
    std::lock_guard lock(Lock());
    if (!ValidIndex(nIndex, m_arrFrameRegion.size()))
    {
        return CSharedRgn(RgnRect{0, 0, kFrameBlankSide, kFrameBlankSide});
    }
    return m_arrFrameRegion[static_cast<std::size_t>(nIndex)];
}

void CSkin::SetFrameRegion(int nIndex, const CSharedRgn& region)
{
    std::lock_guard lock(Lock());
    if (!ValidIndex(nIndex, m_arrFrameRegion.size()))
    {
        return;
    }
    CSharedRgn& stored = m_arrFrameRegion[static_cast<std::size_t>(nIndex)];
    const CSharedRgn newRegion = WithShape(region);
    if (!stored.EqualRgn(newRegion))
    {
        stored = newRegion;
        m_bModified = true;
    }
}

ColorRef CSkin::GetFrameColor(int nIndex) const
{
    std::lock_guard lock(Lock());
    if (!ValidIndex(nIndex, m_arrFrameColor.size()))
    {
        return kNoColor;
    }
    return m_arrFrameColor[static_cast<std::size_t>(nIndex)];
}

ColorRef CSkin::SetFrameColor(int nIndex, ColorRef color)
{
    std::lock_guard lock(Lock());
    if (!ValidIndex(nIndex, m_arrFrameColor.size()))
    {
        return kNoColor;
    }
    const auto i = static_cast<std::size_t>(nIndex);
    const ColorRef old = m_arrFrameColor[i];
    // Only a different colour rebuilds the outline; the same colour leaves a region from
    // SetFrameRegion alone.
    if (old != color)
    {
        m_arrFrameColor[i] = color;
        m_bModified = true;
        m_arrFrameRegion[i] = RegionOf(GetFramePicture(nIndex), color);
    }
    return old;
}

int CSkin::SetFrame(const std::string& strPath, int nIndex, ColorRef color)
{
    std::lock_guard lock(Lock());
    // The result is not needed: new bytes set m_bModified inside ImportFile, and when nothing was
    // imported the picture lookup below still finds an embedded copy or falls back to a blank.
    ImportFile(strPath);
    const std::size_t nCount = m_arrFramePicture.size();
    // An index at or past the end appends; a new frame is a change like any other, or a save
    // would drop it.
    if (!ValidIndex(nIndex, nCount))
    {
        m_arrFramePicture.push_back(strPath);
        m_arrFrameColor.push_back(color);
        // The path is already in the vector because GetFramePicture finds the new frame by its
        // index. With 3 frames, an nIndex of 3, 9 or -1 appends and returns 3.
        const int nNew = static_cast<int>(nCount);
        m_arrFrameRegion.push_back(RegionOf(GetFramePicture(nNew), color));
        m_bModified = true;
        return nNew;
    }
    const auto i = static_cast<std::size_t>(nIndex);
    if (m_arrFramePicture[i] != strPath || m_arrFrameColor[i] != color)
    {
        m_bModified = true;
    }
    m_arrFramePicture[i] = strPath;
    m_arrFrameColor[i] = color;
    // Rebuilt even when path and colour are unchanged, since ImportFile may have stored newer
    // bytes for the same path. The bytes of a replaced path stay embedded until the next purge.
    m_arrFrameRegion[i] = RegionOf(GetFramePicture(nIndex), color);
    return nIndex;
}

bool CSkin::RemoveFrame(int nIndex)
{
    std::lock_guard lock(Lock());
    if (!ValidIndex(nIndex, m_arrFramePicture.size()))
    {
        return false;
    }
    const auto offset = static_cast<std::ptrdiff_t>(nIndex);
    // The three vectors shrink together and later frames move down: removing frame 1 of 4 turns
    // frames 2 and 3 into 1 and 2. The purge has to follow, because until the path is erased it
    // still counts as used.
    m_arrFramePicture.erase(m_arrFramePicture.begin() + offset);
    m_arrFrameRegion.erase(m_arrFrameRegion.begin() + offset);
    m_arrFrameColor.erase(m_arrFrameColor.begin() + offset);
    PurgeUnusedFiles();
    m_bModified = true;
    return true;
}

// ---- movement and animation -----------------------------------------------------------------

int CSkin::GetDirection() const
{
    std::lock_guard lock(Lock());
    return m_nDirection;
}

int CSkin::SetDirection(int nDirection)
{
    std::lock_guard lock(Lock());
    const int nOld = m_nDirection;
    if (nOld != nDirection)
    {
        m_nDirection = nDirection;
        m_bModified = true;
    }
    return nOld;
}

int CSkin::GetSpeed() const
{
    std::lock_guard lock(Lock());
    return m_nSpeed;
}

int CSkin::SetSpeed(int nSpeed)
{
    std::lock_guard lock(Lock());
    const int nOld = m_nSpeed;
    if (nOld != nSpeed)
    {
        m_nSpeed = nSpeed;
        m_bModified = true;
    }
    return nOld;
}

int CSkin::GetElapse() const
{
    std::lock_guard lock(Lock());
    return m_nElapse;
}

int CSkin::SetElapse(int nElapse)
{
    std::lock_guard lock(Lock());
    if (m_nElapse != nElapse)
    {
        m_nElapse = nElapse;
        m_bModified = true;
    }
    return 0;
}

bool CSkin::GetReciprocate() const
{
    std::lock_guard lock(Lock());
    return m_bReciprocate;
}

bool CSkin::SetReciprocate(bool bReciprocate)
{
    std::lock_guard lock(Lock());
    const bool bOld = m_bReciprocate;
    if (bOld != bReciprocate)
    {
        m_bReciprocate = bReciprocate;
        m_bModified = true;
    }
    return bOld;
}

// ---- embedded files -------------------------------------------------------------------------

int CSkin::FindFile(const std::string& strPath) const
{
    // Paths are compared as plain text, so two spellings of the same file are two entries.
    auto it = std::find(m_arrFileName.begin(), m_arrFileName.end(), strPath);
    return it == m_arrFileName.end() ? -1 : static_cast<int>(it - m_arrFileName.begin());
}

// Several elements and frames can share one embedded file; it is unused only when neither the
// element table nor the frame table names its path.
bool CSkin::IsPathUsed(const std::string& strPath) const
{
    for (const auto& [element, path] : m_mapElementPicture)
    {
        if (path == strPath)
        {
            return true;
        }
    }
    return std::find(m_arrFramePicture.begin(), m_arrFramePicture.end(), strPath) !=
           m_arrFramePicture.end();
}

// The tables, the remembered time and the modified flag change only after the whole file was read
// and decoded, so a failed import leaves an older embedded copy in place. False covers both a
// failure and a file that is already embedded unchanged.
bool CSkin::ImportFile(const std::string& strPath)
{
    std::lock_guard lock(Lock());
    FileStatus status;
    if (!GetFileStatus(strPath, status))
    {
        return false;
    }
    // The remembered time outlives a purge; without the bytes it proves nothing, and trusting
    // it would leave the skin depending on the file.
    const int nEntry = FindFile(strPath);
    // Any difference in time triggers a reload, an older time included, so putting back an earlier
    // version of the file is noticed.
    if (nEntry >= 0 && GetImportTime(strPath) == status.nWriteTime)
    {
        return false;
    }
    // Skin files carry the byte count as a signed 32-bit number: a larger file could be
    // written but never read back.
    if (status.nSize == 0 ||
        status.nSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    {
        return false;
    }

    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (!pFile)
    {
        ShowMessage(FileErrorOpenText(strPath, errno));
        return false;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(status.nSize));
    const std::size_t nRead = std::fread(data.data(), 1, data.size(), pFile);
    std::fclose(pFile);
    // Fewer bytes than announced mean a read error or a file that became shorter since its size
    // was taken; a partial picture is not stored.
    if (nRead < data.size())
    {
        return false;
    }

    // The bitmap is thrown away; decoding it only keeps files that are not readable pictures out
    // of the tables.
    CSharedBitmap probe;
    if (!probe.LoadFromMemory(data.data(), data.size()))
    {
        return false;
    }

    // Taken before data is moved into the table, since the vector's size cannot be relied on
    // afterwards. The limit of 2147483647 bytes checked above makes the cast lossless.
    const auto nSize = static_cast<std::uint32_t>(data.size());
    if (nEntry >= 0)
    {
        const auto i = static_cast<std::size_t>(nEntry);
        m_arrFileData[i] = std::move(data);
        m_arrFileSize[i] = nSize;
    }
    else
    {
        m_arrFileName.push_back(strPath);
        m_arrFileSize.push_back(nSize);
        m_arrFileData.push_back(std::move(data));
    }
    m_mapFileTime[strPath] = status.nWriteTime;
    m_bModified = true;
    return true;
}

// Callers hold the lock. A picture found only on disk is embedded on the way, so a mere lookup can
// add an entry and mark the skin modified; this is why the picture getters are not const.
CSharedBitmap CSkin::LookupPicture(const std::string& strPath, int nBlankWidth, int nBlankHeight)
{
    const int nEntry = FindFile(strPath);
    if (nEntry >= 0)
    {
        const auto& data = m_arrFileData[static_cast<std::size_t>(nEntry)];
        CSharedBitmap picture;
        if (picture.LoadFromMemory(data.data(), data.size()))
        {
            return picture;
        }
    }
    CSharedBitmap picture;
    if (picture.LoadFromFile(strPath))
    {
        ImportFile(strPath);
        return picture;
    }
    return Blank(nBlankWidth, nBlankHeight);
}

CSharedBitmap CSkin::GetPictureByPath(const std::string& strPath)
{
    std::lock_guard lock(Lock());
    return LookupPicture(strPath, kElementBlankSide, kElementBlankSide);
}

// Prefers the outline that leaves out the transparent colour. If that fails for a picture with an
// area, the full rectangle is used, (0, 0, 300, 200) for one of 300 x 200.
CSharedRgn CSkin::RegionOf(const CSharedBitmap& picture, ColorRef color) const
{
    CSharedRgn region;
    std::string strError;
    if (CreateRegionFromPicture(picture, region, color, nullptr, &strError) && region.HasHandle())
    {
        return region;
    }
    if (picture.GetImage() != nullptr && picture.GetWidth() > 0 && picture.GetHeight() > 0)
    {
        // Too fine an outline for any window: the picture shows whole rather than not at all,
        // and the skin stays one that can be saved.
        ShowMessage(strError + " The whole picture is used as the outline.");
        region.CreateRect(0, 0, picture.GetWidth(), picture.GetHeight());
        return region;
    }
    // Reached only when the picture has no image or no area, so there is nothing to outline.
    region.CreateEmpty();
    return region;
}

std::int64_t CSkin::GetImportTime(const std::string& strPath) const
{
    std::lock_guard lock(Lock());
    auto it = m_mapFileTime.find(strPath);
    return it == m_mapFileTime.end() ? NeverImported() : it->second;
}

std::int64_t CSkin::NeverImported()
{
    // tm_year counts from 1900, so 71 is 1971, and month 0 is January. tm_isdst of -1 lets mktime
    // work out daylight saving itself. The result depends on the machine's time zone.
    std::tm tm{};
    tm.tm_year = 71;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

void CSkin::PurgeUnusedFiles()
{
    std::lock_guard lock(Lock());
    std::size_t i = 0;
    while (i < m_arrFileName.size())
    {
        if (IsPathUsed(m_arrFileName[i]))
        {
            ++i;
            continue;
        }
        // i stays where it is after an erase, because the next entry has moved into its place and
        // an increment would skip it. With files A, B and C and only A in use, position 1 is
        // erased twice.
        const auto offset = static_cast<std::ptrdiff_t>(i);
        m_arrFileName.erase(m_arrFileName.begin() + offset);
        m_arrFileSize.erase(m_arrFileSize.begin() + offset);
        m_arrFileData.erase(m_arrFileData.begin() + offset);
    }
}

// Forgets the import times too, so a later ImportFile reads its file afresh. Name, id, kind,
// movement settings and m_bModified keep their values.
void CSkin::Clear()
{
    std::lock_guard lock(Lock());
    m_mapElementPicture.clear();
    m_mapElementRegion.clear();
    m_mapElementColor.clear();
    m_mapElementPos.clear();
    m_arrFileData.clear();
    m_arrFileName.clear();
    m_arrFileSize.clear();
    m_arrFramePicture.clear();
    m_arrFrameRegion.clear();
    m_arrFrameColor.clear();
    m_mapFileTime.clear();
}

std::size_t CSkin::GetFileCount() const
{
    std::lock_guard lock(Lock());
    return m_arrFileName.size();
}

std::string CSkin::GetFileName(std::size_t nIndex) const
{
    std::lock_guard lock(Lock());
    return nIndex < m_arrFileName.size() ? m_arrFileName[nIndex] : std::string();
}

std::span<const std::uint8_t> CSkin::GetFileData(std::size_t nIndex) const
{
    std::lock_guard lock(Lock());
    if (nIndex >= m_arrFileData.size())
    {
        return {};
    }
    // The span points into the stored vector and copies nothing. An import, a purge or Clear can
    // invalidate it, and so can a picture lookup that embeds a file.
    return m_arrFileData[nIndex];
}
