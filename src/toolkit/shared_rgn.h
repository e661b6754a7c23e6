#pragma once

#include "toolkit/color_ref.h"
#include "toolkit/handle_ref_table.h"

#include <QRect>
#include <QRegion>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CSharedBitmap;
class QImage;
class QPaintDevice;
class QPainter;

// A rectangle with right and bottom just outside, as in the stored region data.
struct RgnRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool IsEmpty() const { return left >= right || top >= bottom; }
    bool operator==(const RgnRect&) const = default;
};

// The most rectangles an outline may have, wherever it comes from (region data, a picture scan)
// and wherever it goes (a skin file, a window). Qt hands a window's mask to X in one SHAPE
// request of 12 + 8 bytes per rectangle, and an X connection that is sent a request over the
// server's maximum is closed, which ends the program. With BIG-REQUESTS (Xorg, Xvfb, Xwayland)
// that maximum is 16,777,212 bytes, about 2.1 million rectangles; a million stays at half of
// it. Servers without BIG-REQUESTS (262,140 bytes, about 32,000 rectangles) are not provided
// for: a limit that low would refuse detailed skins people already have, for servers that
// have been rare since the extension came with X11R6.
inline constexpr std::size_t kMaxOutlineRects = 1'000'000;

// The refusal shown for an outline of more than kMaxOutlineRects rectangles; what names the
// element or frame, nRects the count found (0 when the scan stopped before the end).
std::string OutlineTooLargeText(const std::string& strWhat, std::size_t nRects = 0);

// Coordinates beyond +-2^28 are cut to that range, so that widths fit in a QRect with room
// for Qt's own arithmetic.
QRect ToQRect(const RgnRect& rect);

enum class RgnOp
{
    And,  // intersection
    Or,   // union
    Xor,  // either but not both
    Diff, // the first minus the second
};

// A region as horizontal bands, top to bottom, each with its spans left to right. The form is
// canonical: no empty or overlapping spans, touching spans joined, and vertically adjacent bands
// with equal spans merged. Equal areas therefore have equal bands, and the rectangles listed
// (one per span of each band) are those of the platform's region data.
class CBandRegion
{
public:
    struct Span
    {
        std::int32_t left;
        std::int32_t right;
        bool operator==(const Span&) const = default;
    };

    CBandRegion() = default;
    explicit CBandRegion(const RgnRect& rect);

    // A region from data may not list more rectangles than this, given or once banded:
    // overlapping rectangles can multiply into far more than were given.
    static constexpr std::size_t kMaxRects = kMaxOutlineRects;

    // The union of rectangles in any order, overlapping or not; empty ones are skipped. Banded
    // input (as region data is written) is read in one pass. Nothing when the union would
    // need more than nMaxRects rectangles.
    static std::optional<CBandRegion> FromRects(std::span<const RgnRect> rects,
                                                std::size_t nMaxRects = kMaxRects);
    static CBandRegion FromQRegion(const QRegion& region);
    static CBandRegion Combine(const CBandRegion& a, const CBandRegion& b, RgnOp op);

    // Appends the rows top..bottom with the given spans (sorted, disjoint, non-touching,
    // non-empty) below everything so far; merges with the last band when it ends at top and
    // has equal spans. False, with nothing changed, when the call breaks those rules.
    bool AppendBand(std::int32_t top, std::int32_t bottom, std::span<const Span> spans);

    bool IsEmpty() const { return m_arrBands.empty(); }
    std::size_t GetRectCount() const { return m_arrSpans.size(); }
    // The smallest rectangle holding the region; 0, 0, 0, 0 when empty.
    RgnRect GetBounds() const;
    bool Contains(std::int32_t x, std::int32_t y) const;
    // False, with nothing changed, when a coordinate would leave the 32-bit range.
    bool Offset(std::int32_t dx, std::int32_t dy);
    // Bands top to bottom, left to right within a band.
    std::vector<RgnRect> GetRects() const;
    QRegion ToQRegion() const;

    bool operator==(const CBandRegion&) const = default;

private:
    friend std::optional<CBandRegion>
    ScanPictureRegion(const QImage& image, ColorRef transparentColor, std::size_t nMaxRects);

    struct Band
    {
        std::int32_t top;
        std::int32_t bottom;
        std::uint32_t first; // index of its first span in m_arrSpans
        std::uint32_t count;
        bool operator==(const Band&) const = default;
    };

    std::span<const Span> SpansOf(const Band& band) const;
    static std::optional<CBandRegion> FromBandedRects(std::span<const RgnRect> rects);
    // The spans from m_arrSpans[nFirst] on, already in place, become the rows top..bottom.
    void CloseBand(std::int32_t top, std::int32_t bottom, std::size_t nFirst);

    std::vector<Band> m_arrBands;
    std::vector<Span> m_arrSpans;
};

// A region handle; the region belongs to whoever holds it through the region table.
using RgnHandle = CBandRegion*;

// A window outline whose handle is shared by reference counting, as pictures are. Operations
// that change a region (combine, offset) give this object a region of its own first when others
// hold the same one, so holders never see each other's changes.
class CSharedRgn
{
public:
    // Region data: header size 32, kind 1 (rectangles), then the rectangles.
    static constexpr std::uint32_t kHeaderSize = 32;
    static constexpr std::uint32_t kKindRectangles = 1;

    CSharedRgn() = default;
    explicit CSharedRgn(const RgnRect& rect);
    CSharedRgn(const CSharedRgn& other);
    CSharedRgn& operator=(const CSharedRgn& other);
    ~CSharedRgn();

    bool CreateRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    bool CreateEmpty() { return CreateRect(0, 0, 0, 0); }
    // Builds the region from region data of nBytes bytes. nBytes 0 takes 32 + 16 x count from
    // the header (the caller vouches that pData holds that much). Fails on a header size other
    // than 32, a kind other than 1, rectangles beyond nBytes, or more than kMaxOutlineRects
    // rectangles given or in the result.
    bool CreateFromData(std::uint32_t nBytes, const void* pData);
    bool CreateFromData(std::span<const std::uint8_t> data);
    bool CreateFromRegion(CBandRegion region);
    bool CreateFromQRegion(const QRegion& region);

    // Drops the hold; the last holder deletes the region.
    void ReleaseHandle();
    // Takes the region out of this object and out of the region table, for a caller that
    // owns it from now on. When others still hold it they keep it and the caller gets a copy.
    // Null without a handle.
    std::unique_ptr<CBandRegion> DetachHandle();

    RgnHandle GetHandle() const { return m_hRgn; }
    bool HasHandle() const { return m_hRgn != nullptr; }

    // The region data: bands top to bottom, left to right, merged; rectangle bytes 16 x n and
    // the bounding box in bounds. Empty without a handle.
    std::vector<std::uint8_t> GetRegionData() const;
    // The stored form: a 32-bit little-endian byte count, then the region data. A region
    // without a handle writes nothing.
    void WriteStored(std::vector<std::uint8_t>& out) const;
    // Reads one stored record from the start of data; nConsumed is the bytes it took.
    bool ReadStored(std::span<const std::uint8_t> data, std::size_t& nConsumed);

    // The result of a op b goes into this object; false when a or b has no handle.
    bool CombineRgn(const CSharedRgn& a, const CSharedRgn& b, RgnOp op);
    bool Union(const CSharedRgn& other) { return CombineRgn(*this, other, RgnOp::Or); }
    bool Intersect(const CSharedRgn& other) { return CombineRgn(*this, other, RgnOp::And); }
    bool Subtract(const CSharedRgn& other) { return CombineRgn(*this, other, RgnOp::Diff); }
    // A region of its own equal to src (not shared); false when src has no handle.
    bool CopyRgn(const CSharedRgn& src);
    bool OffsetRgn(std::int32_t dx, std::int32_t dy);
    bool PtInRegion(std::int32_t x, std::int32_t y) const;
    // 0, 0, 0, 0 for an empty region or none.
    RgnRect GetRgnBox() const;
    // Same area; two objects without handles are equal, one without is not.
    bool EqualRgn(const CSharedRgn& other) const;
    // True also without a handle.
    bool IsEmpty() const;
    std::size_t GetRectCount() const;
    std::vector<RgnRect> GetRects() const;
    // For QWidget::setMask and painter clipping; empty without a handle.
    QRegion ToQRegion() const;
    void FillRgn(QPainter& painter, ColorRef color) const;

    // Called once for every region the last holder deletes (tests count them).
    using DestroyHook = std::function<void(RgnHandle)>;
    static void SetDestroyHook(DestroyHook hook);

private:
    void Attach(std::unique_ptr<CBandRegion> region);
    CBandRegion* MakeOwn();

    RgnHandle m_hRgn = nullptr;
};

// The outline of the picture: every pixel of the transparent colour cut away (-1: the whole
// picture rectangle). Rows are scanned into one-pixel runs and equal consecutive rows merged.
// pSurface is accepted for the drawing code's sake; the pixels are read directly. False, with
// the target unchanged, for a picture without pixels and for an outline of more than
// kMaxOutlineRects rectangles; pError, when given, then gets the reason.
bool CreateRegionFromPicture(const CSharedBitmap& picture, CSharedRgn& target,
                             ColorRef transparentColor, const QPaintDevice* pSurface = nullptr,
                             std::string* pError = nullptr);
// The same scan over any image (pixels compared without their alpha byte). Nothing once the
// outline passes nMaxRects rectangles: the scan stops there, so a hostile picture costs no
// more memory than an outline at the limit.
std::optional<CBandRegion> ScanPictureRegion(const QImage& image, ColorRef transparentColor,
                                             std::size_t nMaxRects = kMaxOutlineRects);
