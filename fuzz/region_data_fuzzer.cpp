// Region data as skin files carry it: whatever the bytes, reading must fail cleanly or give
// a canonical region, small enough for a window, that writes back to data reading to the same
// bytes.

#include "fuzz_support.h"
#include "toolkit/shared_rgn.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpQuietCore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    CSharedRgn region;
    if (region.CreateFromData(input))
    {
        if (region.GetRectCount() > kMaxOutlineRects)
            FuzzCheckFailed("region data gave an outline no window can take");
        const std::vector<std::uint8_t> written = region.GetRegionData();
        CSharedRgn reread;
        if (!reread.CreateFromData(written) || reread.GetRegionData() != written ||
            !reread.EqualRgn(region))
            FuzzCheckFailed("written region data reads back differently");

        // The arithmetic the windows run on such regions.
        CSharedRgn moved(region);
        if (moved.OffsetRgn(1, 1))
        {
            CSharedRgn both;
            both.CombineRgn(region, moved, RgnOp::Xor);
            both.Subtract(region);
            both.Union(region);
            (void)both.PtInRegion(0, 0);
            (void)both.ToQRegion();
        }
    }

    // The stored form: a byte count, then the data.
    CSharedRgn stored;
    std::size_t nConsumed = 0;
    if (stored.ReadStored(input, nConsumed) && nConsumed > size)
        FuzzCheckFailed("a stored region took more bytes than there were");
    if (stored.GetRectCount() > kMaxOutlineRects)
        FuzzCheckFailed("a stored region gave an outline no window can take");
    return 0;
}
