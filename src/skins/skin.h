#pragma once

#include "toolkit/color_ref.h"
#include "toolkit/shared_bitmap.h"
#include "toolkit/shared_rgn.h"

#include <QPoint>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CArchiveReader;
class CArchiveWriter;
class CSkinManager;

inline constexpr int kSkinKindMain = 1;
inline constexpr int kSkinKindRemind = 2;

inline constexpr int kSkinDirectionHorizontal = 1;
inline constexpr int kSkinDirectionVertical = 2;

inline constexpr int kSkinElementCount = 27;

// The element index is the position in this table; the clock window and the editor's list rows
// number elements by it.
inline constexpr std::array<std::string_view, kSkinElementCount> g_szSkinElementNames = {
    "Main window",
    "Skin button(up)",
    "Skin button(over)",
    "Skin button(down)",
    "Minimize button(up)",
    "Minimize button(over)",
    "Minimize button(down)",
    "About button(up)",
    "About button(over)",
    "About button(down)",
    "Help button(up)",
    "Help button(over)",
    "Help button(down)",
    "Remind setting button(up)",
    "Remind setting button(over)",
    "Remind setting button(down)",
    "Time symbol 0",
    "Time symbol 1",
    "Time symbol 2",
    "Time symbol 3",
    "Time symbol 4",
    "Time symbol 5",
    "Time symbol 6",
    "Time symbol 7",
    "Time symbol 8",
    "Time symbol 9",
    "Time symbol :",
};

enum SkinElement : int
{
    kElementMainWindow = 0,
    kElementSkinButton = 1,       // up, over, down follow
    kElementMinimizeButton = 4,   // up, over, down follow
    kElementAboutButton = 7,      // up, over, down follow
    kElementHelpButton = 10,      // up, over, down follow
    kElementRemindButton = 13,    // up, over, down follow
    kElementTimeSymbol0 = 16,     // "Time symbol 0" .. "Time symbol 9" are 16 .. 25
    kElementTimeSymbolColon = 26, // "Time symbol :"
};

// The name of element nIndex (0 .. 26); empty outside the table.
inline std::string SkinElementName(int nIndex)
{
    if (nIndex < 0 || nIndex >= kSkinElementCount)
    {
        return std::string();
    }
    return std::string(g_szSkinElementNames[static_cast<std::size_t>(nIndex)]);
}

// The key under which the whole time display keeps its position.
inline constexpr std::string_view kTimeSymbolBase = "Time symbol";

// The looks of the clock window (kind 1) or of a remind window (kind 2): pictures with their
// transparent colours and outlines, positions, animation frames and movement, and a copy of
// every picture file it uses, so that the skin stays whole when the files move.
//
// Every operation holds the owning library's re-entrant lock (a lock of its own when the skin
// has no library, as in tools and tests).
class CSkin
{
public:
    explicit CSkin(CSkinManager* pManager);
    ~CSkin();
    CSkin(const CSkin&) = delete;
    CSkin& operator=(const CSkin&) = delete;

    // Identity. m_nID and m_nKind are the library's to set.
    std::string GetName() const;
    // Marks the skin changed even when the name is the same, and carries the new name into
    // the library's list.
    void SetName(const std::string& strName);
    bool IsModified() const;
    int GetID() const;
    int GetKind() const;

    // Elements.
    static bool IsElementName(std::string_view name);
    // "Time symbol" for the digits, else the text before the first "(", else the name.
    static std::string GetBaseName(std::string_view name);
    std::string GetElementPicturePath(const std::string& strElement) const;
    void SetElementPicture(const std::string& strPath, const std::string& strElement);
    // The embedded copy, else the file, else a blank picture (300 x 200 for "Main window",
    // 50 x 50 otherwise).
    CSharedBitmap GetElementPicture(const std::string& strElement);
    // A 50 x 50 rectangle when none is stored.
    CSharedRgn GetElementRegion(const std::string& strElement) const;
    bool SetElementRegion(const std::string& strElement, const CSharedRgn& region);
    ColorRef GetElementColor(const std::string& strElement) const;
    bool SetElementColor(const std::string& strElement, ColorRef color);
    // Positions live per base name; (0, 0) when missing or when the name is unknown.
    QPoint GetElementPos(const std::string& strName) const;
    void SetElementPos(const std::string& strName, int x, int y);

    // Frames (remind window skins).
    const std::vector<std::string>& GetFramePictures() const;
    int GetFrameCount() const;
    std::string GetFrameName(int nIndex) const;
    // A blank 100 x 100 picture when the skin has no frames.
    CSharedBitmap GetFramePicture(int nIndex);
    // A 100 x 100 rectangle for an index past the frames.
    CSharedRgn GetFrameRegion(int nIndex) const;
    void SetFrameRegion(int nIndex, const CSharedRgn& region);
    ColorRef GetFrameColor(int nIndex) const;
    // Returns the previous colour; -1 (and nothing changes) for an index outside the frames.
    ColorRef SetFrameColor(int nIndex, ColorRef color);
    // A negative index, or one at or past the frame count, appends. Returns the frame's index.
    int SetFrame(const std::string& strPath, int nIndex, ColorRef color);
    // False, with nothing changed, for an index outside the frames.
    bool RemoveFrame(int nIndex);

    // Movement and animation. Each setter returns the previous value (SetElapse returns 0).
    int GetDirection() const;
    int SetDirection(int nDirection);
    int GetSpeed() const;
    int SetSpeed(int nSpeed);
    int GetElapse() const;
    int SetElapse(int nElapse);
    bool GetReciprocate() const;
    bool SetReciprocate(bool bReciprocate);

    // Embedded files.
    // Embeds the picture file at the path; true when new bytes were stored.
    bool ImportFile(const std::string& strPath);
    // The embedded copy, else the file, else a blank 50 x 50 picture.
    CSharedBitmap GetPictureByPath(const std::string& strPath);
    // The last-write time the file had when it was embedded, or NeverImported().
    std::int64_t GetImportTime(const std::string& strPath) const;
    // 1971-01-01 00:00:00 local time.
    static std::int64_t NeverImported();
    void PurgeUnusedFiles();
    void Clear();
    std::size_t GetFileCount() const;
    std::string GetFileName(std::size_t nIndex) const;
    // Valid until the table changes.
    std::span<const std::uint8_t> GetFileData(std::size_t nIndex) const;

    // Writes the whole skin record (unused files are purged first). Errors are thrown as
    // CFileError; the caller reports them. A skin that the reader would refuse (see
    // CheckWritable) throws before the first byte is written.
    void Serialize(CArchiveWriter& ar);
    // Throws CFileError when the skin's record would not read back: an outline of more than
    // kMaxOutlineRects rectangles, a picture or count too large for the record's 32-bit
    // fields, frame tables of different lengths, or an unknown kind.
    void CheckWritable() const;
    // Reads a whole record into the cleared skin. A damaged record throws CFileError and
    // leaves a skin that the caller discards.
    void Serialize(CArchiveReader& ar);

private:
    friend class CSkinManager;

    std::recursive_mutex& Lock() const;
    int FindFile(const std::string& strPath) const;
    bool IsPathUsed(const std::string& strPath) const;
    CSharedBitmap LookupPicture(const std::string& strPath, int nBlankWidth, int nBlankHeight);
    CSharedRgn RegionOf(const CSharedBitmap& picture, ColorRef color) const;

    bool m_bModified = false;
    int m_nID = -1;
    std::string m_strName;
    std::map<std::string, std::string> m_mapElementPicture;
    CSkinManager* m_pManager = nullptr;
    std::map<std::string, CSharedRgn> m_mapElementRegion;
    std::map<std::string, ColorRef> m_mapElementColor;
    std::map<std::string, QPoint> m_mapElementPos;
    std::vector<std::vector<std::uint8_t>> m_arrFileData;
    std::vector<std::string> m_arrFileName;
    std::vector<std::uint32_t> m_arrFileSize;
    std::vector<std::string> m_arrFramePicture;
    std::vector<CSharedRgn> m_arrFrameRegion;
    std::vector<ColorRef> m_arrFrameColor;
    std::map<std::string, std::int64_t> m_mapFileTime;
    int m_nDirection = kSkinDirectionHorizontal;
    int m_nSpeed = 0;
    int m_nElapse = 0;
    int m_nKind = kSkinKindMain;
    bool m_bReciprocate = false;

    // Used only while the skin has no library.
    mutable std::recursive_mutex m_ownLock;
};
