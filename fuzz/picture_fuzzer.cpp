// Picture bytes as skin files embed them: decoding must fail cleanly or give a picture within
// the size limits, never exhaust memory.

#include "fuzz_support.h"
#include "toolkit/shared_bitmap.h"
#include "toolkit/shared_rgn.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    SetUpQuietCore();
    // Image plugins are found through the application object.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CSharedBitmap picture;
    if (!picture.LoadFromMemory(data, size))
    {
        if (!picture.IsEmpty() || picture.GetWidth() != -1)
            FuzzCheckFailed("a failed load left a picture behind");
        return 0;
    }
    const int w = picture.GetWidth();
    const int h = picture.GetHeight();
    if (w <= 0 || h <= 0 || w > CSharedBitmap::kMaxPictureSide ||
        h > CSharedBitmap::kMaxPictureSide || picture.GetImage()->format() != QImage::Format_RGB32)
        FuzzCheckFailed("a decoded picture is outside the limits or not 32-bit");

    // Skins cut the outline from every picture they load, with its corner colour as the key.
    CSharedRgn outline;
    if (!CreateRegionFromPicture(picture, outline, picture.GetPixel(0, 0)))
        FuzzCheckFailed("a decoded picture gave no outline");
    return 0;
}
