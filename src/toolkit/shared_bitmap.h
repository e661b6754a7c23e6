#pragma once

#include "toolkit/color_ref.h"
#include "toolkit/handle_ref_table.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class QPaintDevice;

// The pixels behind a picture handle: always Format_RGB32 (0xFFRRGGBB per pixel), so drawing
// code and the region scan can read whole 32-bit pixels. Painting into it (QPainter on
// *GetImage()) changes the picture for every holder, as with a shared device bitmap.
using BitmapHandle = QImage*;

// A picture whose handle is shared by reference counting: copies cost nothing, and the last
// holder frees the pixels exactly once. Operations report failure by their result alone.
class CSharedBitmap
{
public:
    // Decoding limits: a picture claiming more than this is refused before any pixel is
    // allocated (skins use pictures of a few megabytes at most).
    static constexpr int kMaxPictureSide = 16384;
    static constexpr std::int64_t kMaxPictureBytes = 256LL * 1024 * 1024;
    static constexpr int kAllocationLimitMB = 256;

    CSharedBitmap();
    CSharedBitmap(const CSharedBitmap& other);
    CSharedBitmap& operator=(const CSharedBitmap& other);
    ~CSharedBitmap();

    // Releases, stores the path (kept even when the load fails), reads the whole file and
    // decodes it with LoadFromMemory.
    bool LoadFromFile(const std::string& strPath);
    // Decodes JPEG, BMP, GIF, PNG and whatever else Qt's image plugins know.
    bool LoadFromMemory(const void* pData, std::size_t nLength);
    // A bitmap of that form; nPlanes must be 1 and nBitsPerPixel 1, 24 or 32. pBits, when
    // given, holds the rows top to bottom, each padded to an even number of bytes; 32-bit
    // pixels are B, G, R, unused; 24-bit B, G, R; 1-bit: a set bit is white. Without pBits
    // the picture is black.
    bool CreateBlank(int nWidth, int nHeight, unsigned nPlanes, unsigned nBitsPerPixel,
                     const void* pBits = nullptr);
    // A black bitmap for drawing on pSurface (the screen when null); every surface of the
    // program is 32 bits deep, so this is CreateBlank(w, h, 1, 32).
    bool CreateCompatible(const QPaintDevice* pSurface, int nWidth, int nHeight);
    // Takes a copy of rendered pixels (texts, tool tips), converted to Format_RGB32. This
    // and the two above leave the picture without a file path.
    bool CreateFromImage(const QImage& image);

    // -1 while no handle is held.
    int GetWidth() const;
    int GetHeight() const;
    const std::string& GetFilePath() const { return m_strFilePath; }

    // Drops this object's hold; the last holder frees the picture. The path stays.
    void ReleaseHandle();

    BitmapHandle GetHandle() const { return m_hBitmap; }
    bool IsEmpty() const { return m_hBitmap == nullptr; }
    // Whether this object is the picture's only holder, so that changing its pixels in place
    // changes nobody else's.
    bool IsSoleHolder() const;
    // The shared pixels, or null when empty.
    QImage* GetImage() { return m_hBitmap; }
    const QImage* GetImage() const { return m_hBitmap; }
    // The Qt image format name of a decoded picture ("jpeg", "bmp", ...); empty otherwise.
    std::string GetDecodedFormat() const;
    // The pixel's colour as 0x00BBGGRR; -1 when empty or outside the picture.
    ColorRef GetPixel(int x, int y) const;

    // Called once for every picture the last holder frees (tests count them).
    using DestroyHook = std::function<void(BitmapHandle)>;
    static void SetDestroyHook(DestroyHook hook);

private:
    struct CDecodedPicture;

    bool Attach(BitmapHandle hBitmap, CDecodedPicture* pDecoded);

    BitmapHandle m_hBitmap = nullptr;
    std::string m_strFilePath;
    mutable int m_nWidth = -1;
    mutable int m_nHeight = -1;
    // What the decoder produced; it owns m_hBitmap and is shared together with the handle.
    CDecodedPicture* m_pDecoded = nullptr;
};
