// Skin records as they come from ".skin", ".skm" and ".skr" files: whatever the bytes, reading
// must fail with a file error or give a skin that writes back to a record reading the same.

#include "core/archive.h"
#include "fuzz_support.h"
#include "skins/skin.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace
{

std::string Write(CSkin& skin)
{
    CMemorySink sink;
    CArchiveWriter writer(sink);
    skin.Serialize(writer);
    return sink.GetBytes();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpQuietCore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CSkin skin(nullptr);
    try
    {
        CArchiveReader reader(input, "fuzz.skin");
        skin.Serialize(reader);
    }
    catch (const CFileError&)
    {
        return 0;
    }

    // What the windows ask of a loaded skin; pictures come from the embedded bytes (or blank).
    // Every outline must be one a window can take.
    for (int i = 0; i < skin.GetFrameCount(); ++i)
    {
        if (skin.GetFrameRegion(i).GetRectCount() > kMaxOutlineRects)
            FuzzCheckFailed("a skin was read with a frame outline no window can take");
        if (i < 4)
            (void)skin.GetFrameColor(i);
    }
    for (const std::string_view name : g_szSkinElementNames)
    {
        if (skin.GetElementRegion(std::string(name)).GetRectCount() > kMaxOutlineRects)
            FuzzCheckFailed("a skin was read with an element outline no window can take");
    }
    (void)skin.GetElementPos("Time symbol");

    // The record written back reads again and writes the very same bytes; a skin that was read
    // is one the writer takes.
    std::string first;
    try
    {
        first = Write(skin);
    }
    catch (const CFileError& error)
    {
        const std::string text =
            std::string("a skin that was read is refused by the writer: ") + error.what();
        FuzzCheckFailed(text.c_str());
    }
    CSkin again(nullptr);
    try
    {
        CArchiveReader reader(first, "fuzz.skin");
        again.Serialize(reader);
    }
    catch (const CFileError&)
    {
        FuzzCheckFailed("a written skin record does not read back");
    }
    if (Write(again) != first)
    {
        FuzzCheckFailed("a skin record read back writes different bytes");
    }
    return 0;
}
