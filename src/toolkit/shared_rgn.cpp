/*
 * Keeps a set of pixels as horizontal bands of half-open spans, shares such sets by reference
 * count, turns them into bytes and back, and derives them from a picture's pixels that differ from
 * a key colour. Code that builds a region row by row or slab by slab appends spans to the end of
 * one array and then calls CloseBand, which drops empty bands and merges equal touching ones, so a
 * given set has just one form. CSharedRgn wraps a region in a counted handle; a region shared with
 * others is copied before it is moved or given away.
 */
#include "toolkit/shared_rgn.h"

#include "toolkit/shared_bitmap.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---------------------------------------------------------------------------------------------
// CBandRegion

namespace
{

using Span = CBandRegion::Span;

// Wider than any coordinate, so even the largest 32-bit edge stays below this end mark.
constexpr std::int64_t kInfinity = std::numeric_limits<std::int64_t>::max();

// Spans must be non-empty, sorted and separated by a gap. {0,5},{5,9} is rejected because touching
// spans have to be written as {0,9}.
bool IsCanonicalSpanList(std::span<const Span> spans)
{
    for (std::size_t i = 0; i < spans.size(); ++i)
    {
        if (spans[i].left >= spans[i].right)
            return false;
        if (i > 0 && spans[i - 1].right >= spans[i].left)
            return false;
    }
    return true;
}

// Appends the boolean combination of two canonical span lists; the output is canonical too,
// since a span only ends where the combination turns false and the next starts later.
void CombineSpans(std::span<const Span> a, std::span<const Span> b, RgnOp op,
                  std::vector<Span>& out)
{
    // Boundaries of a canonical list rise strictly: left, right, left, right ...
    const auto boundary = [](std::span<const Span> s, std::size_t i) -> std::int64_t
    {
        // A list that has run out reports an edge that is never reached, so the other list can run
        // on alone.
        if (i >= 2 * s.size())
            return kInfinity;
        return i % 2 == 0 ? s[i / 2].left : s[i / 2].right;
    };
    std::size_t ia = 0;
    std::size_t ib = 0;
    bool bOpen = false;
    std::int32_t nStart = 0;
    for (;;)
    {
        const std::int64_t x = std::min(boundary(a, ia), boundary(b, ib));
        if (x == kInfinity)
            break;
        // Edges at the same x are passed together, before the operation is evaluated. Uniting
        // {0,5} with {5,9} therefore sees no gap at 5 and gives {0,9}.
        if (boundary(a, ia) == x)
            ++ia;
        if (boundary(b, ib) == x)
            ++ib;
        // An odd number of edges passed means a left edge without its right edge, so x lies inside
        // a span of that list.
        const bool bInA = ia % 2 == 1;
        const bool bInB = ib % 2 == 1;
        bool bIn = false;
        switch (op)
        {
        case RgnOp::And:
            bIn = bInA && bInB;
            break;
        case RgnOp::Or:
            bIn = bInA || bInB;
            break;
        case RgnOp::Xor:
            bIn = bInA != bInB;
            break;
        case RgnOp::Diff:
            bIn = bInA && !bInB;
            break;
        }
        // Output is written only where the result flips. For {0,10} Diff {3,5} it opens at 0,
        // closes at 3, opens at 5 and closes at 10, giving {0,3},{5,10}. Past the last edge both
        // lists are outside, so no span is left open.
        if (bIn && !bOpen)
        {
            nStart = static_cast<std::int32_t>(x);
            bOpen = true;
        }
        else if (!bIn && bOpen)
        {
            out.push_back({nStart, static_cast<std::int32_t>(x)});
            bOpen = false;
        }
    }
}

} // namespace

// An empty rectangle adds no band: an empty region is one without bands, and no band is ever
// without spans.
CBandRegion::CBandRegion(const RgnRect& rect)
{
    if (rect.IsEmpty())
        return;
    m_arrSpans.push_back({rect.left, rect.right});
    m_arrBands.push_back({rect.top, rect.bottom, 0, 1});
}

// This is a view into m_arrSpans; it must not be used after that array has grown.
std::span<const Span> CBandRegion::SpansOf(const Band& band) const
{
    return {m_arrSpans.data() + band.first, band.count};
}

// Turns the spans from nFirst to the end of the array into a band. The caller must have appended
// them in canonical form, and top must not lie above the bottom of the last band.
void CBandRegion::CloseBand(std::int32_t top, std::int32_t bottom, std::size_t nFirst)
{
    const std::size_t nCount = m_arrSpans.size() - nFirst;
    if (nCount == 0)
        return;
    if (!m_arrBands.empty())
    {
        Band& last = m_arrBands.back();
        // The last band's spans lie directly before nFirst, so the two runs can be compared in
        // place. If rows 0 and 1 both hold {2,6}, the band 0 to 1 grows to 0 to 2 and the second
        // copy of the span is dropped.
        if (last.bottom == top && last.count == nCount &&
            std::equal(m_arrSpans.begin() + last.first,
                       m_arrSpans.begin() + static_cast<std::ptrdiff_t>(nFirst),
                       m_arrSpans.begin() + static_cast<std::ptrdiff_t>(nFirst)))
        {
            last.bottom = bottom;
            m_arrSpans.resize(nFirst);
            return;
        }
    }
    m_arrBands.push_back(
        {top, bottom, static_cast<std::uint32_t>(nFirst), static_cast<std::uint32_t>(nCount)});
}

// Everything is checked before the first change, so false leaves the region as it was. An empty
// span list is accepted and adds nothing.
bool CBandRegion::AppendBand(std::int32_t top, std::int32_t bottom, std::span<const Span> spans)
{
    if (top >= bottom || !IsCanonicalSpanList(spans))
        return false;
    if (!m_arrBands.empty() && top < m_arrBands.back().bottom)
        return false;
    const std::size_t nFirst = m_arrSpans.size();
    m_arrSpans.insert(m_arrSpans.end(), spans.begin(), spans.end());
    CloseBand(top, bottom, nFirst);
    return true;
}

// Rectangles listed in bands, as region data is written: sorted by top, each band one top and
// bottom with its rectangles left to right, bands not overlapping. Touching rectangles are
// joined and equal touching bands merged. Nothing when the input is not in that order.
std::optional<CBandRegion> CBandRegion::FromBandedRects(std::span<const RgnRect> rects)
{
    CBandRegion region;
    region.m_arrSpans.reserve(rects.size());
    std::size_t i = 0;
    // Leading empty rectangles are skipped so that the band below takes its top and bottom from a
    // real one. The inner loop skips the later ones, so it stops at a non-empty rectangle or at
    // the end.
    while (i < rects.size() && rects[i].IsEmpty())
        ++i;
    while (i < rects.size())
    {
        const std::int32_t top = rects[i].top;
        const std::int32_t bottom = rects[i].bottom;
        // A band may start at the bottom of the previous one but not above it. Rectangles with the
        // same top and another bottom also end up here.
        if (!region.m_arrBands.empty() && top < region.m_arrBands.back().bottom)
            return std::nullopt;
        const std::size_t nFirst = region.m_arrSpans.size();
        for (; i < rects.size(); ++i)
        {
            const RgnRect& r = rects[i];
            if (r.IsEmpty())
                continue;
            if (r.top != top || r.bottom != bottom)
                break;
            if (region.m_arrSpans.size() > nFirst)
            {
                Span& last = region.m_arrSpans.back();
                // Within a band a rectangle that overlaps its left neighbour or lies before it
                // breaks the order, and the whole input is turned down.
                if (r.left < last.right)
                    return std::nullopt;
                // Joining here keeps the list canonical: 0 to 5 followed by 5 to 9 becomes one
                // span 0 to 9.
                if (r.left == last.right)
                {
                    last.right = r.right;
                    continue;
                }
            }
            region.m_arrSpans.push_back({r.left, r.right});
        }
        region.CloseBand(top, bottom, nFirst);
    }
    return region;
}

std::optional<CBandRegion> CBandRegion::FromRects(std::span<const RgnRect> rects,
                                                  std::size_t nMaxRects)
{
    if (auto banded = FromBandedRects(rects))
    {
        // The limit applies to the rectangles left after joining and merging, not to the number
        // passed in.
        if (banded->GetRectCount() > nMaxRects)
            return std::nullopt;
        return banded;
    }
    // Any other order: unite halves, so that each step costs what its result holds, and stop
    // as soon as a partial union grows past the limit.
    const auto unite = [nMaxRects](const auto& self,
                                   std::span<const RgnRect> part) -> std::optional<CBandRegion>
    {
        if (part.size() <= 1)
            return part.empty() ? CBandRegion() : CBandRegion(part.front());
        // Halving keeps the recursion shallow: 1000 rectangles need about ten levels, where adding
        // them one at a time would walk the growing region 1000 times.
        const std::size_t nHalf = part.size() / 2;
        std::optional<CBandRegion> left = self(self, part.first(nHalf));
        if (!left)
            return std::nullopt;
        std::optional<CBandRegion> right = self(self, part.subspan(nHalf));
        if (!right)
            return std::nullopt;
        CBandRegion both = Combine(*left, *right, RgnOp::Or);
        if (both.GetRectCount() > nMaxRects)
            return std::nullopt;
        return both;
    };
    // A lambda has no name by which to call itself, so it is handed to itself as an argument.
    return unite(unite, rects);
}

CBandRegion CBandRegion::FromQRegion(const QRegion& qregion)
{
    std::vector<RgnRect> arrRects;
    arrRects.reserve(static_cast<std::size_t>(qregion.rectCount()));
    // QRect::right() names the last pixel inside, while spans end one past it, so the edge is
    // computed from the width: x 2 with width 3 gives 5, not 4.
    for (const QRect& r : qregion)
        arrRects.push_back({r.x(), r.y(), r.x() + r.width(), r.y() + r.height()});
    // Qt keeps its rectangles in bands, so this takes the one-pass route and has no limit.
    return FromRects(arrRects, std::numeric_limits<std::size_t>::max()).value_or(CBandRegion());
}

// Sweeps both regions from top to bottom in slabs within which neither changes its spans. For a on
// rows 0 to 10 and b on rows 5 to 15 the slabs are 0 to 5, 5 to 10 and 10 to 15. CloseBand joins
// neighbouring slabs again where the result has the same spans, and drops those where it has none.
CBandRegion CBandRegion::Combine(const CBandRegion& a, const CBandRegion& b, RgnOp op)
{
    CBandRegion result;
    const std::size_t nA = a.m_arrBands.size();
    const std::size_t nB = b.m_arrBands.size();
    std::size_t ia = 0;
    std::size_t ib = 0;
    // Starts below every 32-bit coordinate, so no band counts as finished at first.
    std::int64_t y = std::numeric_limits<std::int64_t>::min();
    for (;;)
    {
        // Bands that end at or above y are used up; a band reaching further down stays for the
        // next slab.
        while (ia < nA && a.m_arrBands[ia].bottom <= y)
            ++ia;
        while (ib < nB && b.m_arrBands[ib].bottom <= y)
            ++ib;
        if (ia == nA && ib == nB)
            break;
        // A band that an earlier slab has partly covered goes on from y, not from its own top.
        const std::int64_t topA =
            ia < nA ? std::max<std::int64_t>(a.m_arrBands[ia].top, y) : kInfinity;
        const std::int64_t topB =
            ib < nB ? std::max<std::int64_t>(b.m_arrBands[ib].top, y) : kInfinity;
        // Taking the nearer top also jumps over rows that neither region covers.
        const std::int64_t y0 = std::min(topA, topB);
        const bool bInA = topA == y0;
        const bool bInB = topB == y0;
        // The slab ends where a band in use ends or a band not yet in use starts.
        std::int64_t y1 = kInfinity;
        // Either choice lies below y0, since a band in use has rows left and one not in use starts
        // later. So each round moves y down and the loop ends.
        if (ia < nA)
            y1 = std::min<std::int64_t>(y1, bInA ? a.m_arrBands[ia].bottom : a.m_arrBands[ia].top);
        if (ib < nB)
            y1 = std::min<std::int64_t>(y1, bInB ? b.m_arrBands[ib].bottom : b.m_arrBands[ib].top);

        const std::span<const Span> spansA =
            bInA ? a.SpansOf(a.m_arrBands[ia]) : std::span<const Span>();
        const std::span<const Span> spansB =
            bInB ? b.SpansOf(b.m_arrBands[ib]) : std::span<const Span>();
        const std::size_t nFirst = result.m_arrSpans.size();
        CombineSpans(spansA, spansB, op, result.m_arrSpans);
        // Both ends are edges of input bands, so they fit 32 bits again.
        result.CloseBand(static_cast<std::int32_t>(y0), static_cast<std::int32_t>(y1), nFirst);
        y = y1;
    }
    return result;
}

// Bands are sorted, so the first and the last give top and bottom. Left and right can come from
// any band, but only from its first and last span.
RgnRect CBandRegion::GetBounds() const
{
    if (m_arrBands.empty())
        return {};
    RgnRect box{std::numeric_limits<std::int32_t>::max(), m_arrBands.front().top,
                std::numeric_limits<std::int32_t>::min(), m_arrBands.back().bottom};
    for (const Band& band : m_arrBands)
    {
        box.left = std::min(box.left, m_arrSpans[band.first].left);
        box.right = std::max(box.right, m_arrSpans[band.first + band.count - 1].right);
    }
    return box;
}

// Two binary searches, for the band and then for the span. Each finds the first entry that ends
// after the coordinate, which may still start beyond it: with bands 0 to 10 and 20 to 30, y = 10
// finds the second band and fails the test against its top.
bool CBandRegion::Contains(std::int32_t x, std::int32_t y) const
{
    const auto band = std::upper_bound(m_arrBands.begin(), m_arrBands.end(), y,
                                       [](std::int32_t v, const Band& b) { return v < b.bottom; });
    if (band == m_arrBands.end() || y < band->top)
        return false;
    const std::span<const Span> spans = SpansOf(*band);
    const auto span = std::upper_bound(spans.begin(), spans.end(), x,
                                       [](std::int32_t v, const Span& s) { return v < s.right; });
    return span != spans.end() && x >= span->left;
}

bool CBandRegion::Offset(std::int32_t dx, std::int32_t dy)
{
    if (m_arrBands.empty())
        return true;
    const RgnRect box = GetBounds();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // The outer box is tested in 64 bits before anything moves. If it fits, every edge inside it
    // fits, and a refused move leaves the region unchanged.
    if (std::int64_t{box.left} + dx < kMin || std::int64_t{box.right} + dx > kMax ||
        std::int64_t{box.top} + dy < kMin || std::int64_t{box.bottom} + dy > kMax)
        return false;
    for (Band& band : m_arrBands)
    {
        band.top += dy;
        band.bottom += dy;
    }
    for (Span& span : m_arrSpans)
    {
        span.left += dx;
        span.right += dx;
    }
    return true;
}

// Gives one rectangle per span, in the banded order that FromBandedRects takes in one pass.
std::vector<RgnRect> CBandRegion::GetRects() const
{
    std::vector<RgnRect> arrRects;
    arrRects.reserve(m_arrSpans.size());
    for (const Band& band : m_arrBands)
    {
        for (const Span& span : SpansOf(band))
            arrRects.push_back({span.left, band.top, span.right, band.bottom});
    }
    return arrRects;
}

QRect ToQRect(const RgnRect& r)
{
    // A QRect holds its width in an int; no window comes near these coordinates, but region
    // data may name any.
    constexpr std::int32_t kLimit = 1 << 28;
    // With each edge held within 2^28 of zero, a width is at most 2^29 and fits an int. A
    // rectangle wholly beyond the limit shrinks to an empty one.
    const std::int32_t left = std::clamp(r.left, -kLimit, kLimit);
    const std::int32_t top = std::clamp(r.top, -kLimit, kLimit);
    const std::int32_t right = std::clamp(r.right, -kLimit, kLimit);
    const std::int32_t bottom = std::clamp(r.bottom, -kLimit, kLimit);
    return {left, top, right - left, bottom - top};
}

QRegion CBandRegion::ToQRegion() const
{
    std::vector<QRect> arrRects;
    arrRects.reserve(m_arrSpans.size());
    for (const Band& band : m_arrBands)
    {
        for (const Span& span : SpansOf(band))
        {
            const QRect rect = ToQRect({span.left, band.top, span.right, band.bottom});
            // Rectangles emptied by the clamping are left out, as setRects must not be given empty
            // ones.
            if (!rect.isEmpty())
                arrRects.push_back(rect);
        }
    }
    QRegion region;
    // Banded, sorted and disjoint, as setRects asks.
    region.setRects(arrRects.data(), static_cast<int>(arrRects.size()));
    return region;
}

// ---------------------------------------------------------------------------------------------
// CSharedRgn

namespace
{

CSharedRgn::DestroyHook& DestroyHookSlot()
{
    static CSharedRgn::DestroyHook hook;
    return hook;
}

// Reads low byte first, whatever the machine's own byte order, and needs no alignment: 34 12 00 00
// (hex) gives 0x1234.
std::uint32_t ReadUInt32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t ReadInt32(const unsigned char* p)
{
    // The bit pattern is kept, so four bytes of FF read as -1.
    return static_cast<std::int32_t>(ReadUInt32(p));
}

void WriteUInt32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFFu));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFFu));
    out.push_back(static_cast<std::uint8_t>((v >> 16) & 0xFFu));
    out.push_back(static_cast<std::uint8_t>((v >> 24) & 0xFFu));
}

void WriteInt32(std::vector<std::uint8_t>& out, std::int32_t v)
{
    WriteUInt32(out, static_cast<std::uint32_t>(v));
}

} // namespace

CSharedRgn::CSharedRgn(const RgnRect& rect)
{
    CreateRect(rect.left, rect.top, rect.right, rect.bottom);
}

CSharedRgn::CSharedRgn(const CSharedRgn& other)
{
    *this = other;
}

CSharedRgn& CSharedRgn::operator=(const CSharedRgn& other)
{
    if (this == &other)
        return *this;
    // If both objects share one region, other's count keeps it alive through this release.
    ReleaseHandle();
    if (other.m_hRgn != nullptr)
    {
        GetRegionRefTable().AddRef(other.m_hRgn);
        m_hRgn = other.m_hRgn;
    }
    return *this;
}

CSharedRgn::~CSharedRgn()
{
    ReleaseHandle();
}

void CSharedRgn::SetDestroyHook(DestroyHook hook)
{
    DestroyHookSlot() = std::move(hook);
}

// Takes ownership and makes this object the first holder. The old region may be freed here, so
// whatever is derived from it must be computed before the call.
void CSharedRgn::Attach(std::unique_ptr<CBandRegion> region)
{
    ReleaseHandle();
    m_hRgn = region.release();
    GetRegionRefTable().AddRef(m_hRgn);
}

void CSharedRgn::ReleaseHandle()
{
    if (m_hRgn == nullptr)
        return;
    if (GetRegionRefTable().Release(m_hRgn) == 0)
    {
        // The hook gets the region while it still exists.
        if (const auto& hook = DestroyHookSlot())
            hook(m_hRgn);
        delete m_hRgn;
    }
    m_hRgn = nullptr;
}

// Hands the region to the caller and leaves this object without a handle. A region with one holder
// moves out without a copy, a shared one is copied.
std::unique_ptr<CBandRegion> CSharedRgn::DetachHandle()
{
    if (m_hRgn == nullptr)
        return nullptr;
    if (GetRegionRefTable().GetCount(m_hRgn) > 1)
    {
        // The others keep theirs; whoever takes this one gets a region nobody else deletes.
        auto copy = std::make_unique<CBandRegion>(*m_hRgn);
        ReleaseHandle();
        return copy;
    }
    // The region leaves the count table without being destroyed, so the destroy hook is not called
    // for it.
    GetRegionRefTable().Remove(m_hRgn);
    std::unique_ptr<CBandRegion> region(m_hRgn);
    m_hRgn = nullptr;
    return region;
}

// Gives the region to change in place, splitting it off first if others hold it too. The copy is
// finished before Attach drops the shared one. Returns null when no region is held.
CBandRegion* CSharedRgn::MakeOwn()
{
    if (m_hRgn != nullptr && GetRegionRefTable().GetCount(m_hRgn) > 1)
        Attach(std::make_unique<CBandRegion>(*m_hRgn));
    return m_hRgn;
}

bool CSharedRgn::CreateRect(std::int32_t left, std::int32_t top, std::int32_t right,
                            std::int32_t bottom)
{
    // Reversed corners are put in order, as the window system does.
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // Equal edges give a region that is held but empty; IsEmpty is then true although there is a
    // handle.
    Attach(std::make_unique<CBandRegion>(RgnRect{left, top, right, bottom}));
    return true;
}

bool CSharedRgn::CreateFromData(std::uint32_t nBytes, const void* pData)
{
    // Released before any check, so each failure below leaves the object without a region.
    ReleaseHandle();
    if (pData == nullptr || (nBytes != 0 && nBytes < kHeaderSize))
        return false;
    const auto* p = static_cast<const unsigned char*>(pData);
    if (ReadUInt32(p) != kHeaderSize || ReadUInt32(p + 4) != kKindRectangles)
        return false;
    const std::uint32_t nCount = ReadUInt32(p + 8);
    // Rectangle bytes and bounds are not needed to rebuild the region (the picture scan
    // leaves rectangle bytes 0), so they are not checked.
    const std::uint64_t nNeeded = kHeaderSize + 16ull * nCount;
    // A length of 0 means that the count in the header decides. The caller then vouches that the
    // header and 16 bytes for each counted rectangle are really there.
    if (nBytes == 0)
    {
        if (nNeeded > std::numeric_limits<std::uint32_t>::max())
            return false;
        nBytes = static_cast<std::uint32_t>(nNeeded);
    }
    // Comes before the array is allocated, so a huge count costs no memory. nNeeded is a 64-bit
    // number because 16 times a 32-bit count can exceed 32 bits. Bytes beyond the last rectangle
    // are allowed.
    if (nNeeded > nBytes || nCount > kMaxOutlineRects)
        return false;

    std::vector<RgnRect> arrRects(nCount);
    const unsigned char* pRect = p + kHeaderSize;
    for (RgnRect& r : arrRects)
    {
        r = {ReadInt32(pRect), ReadInt32(pRect + 4), ReadInt32(pRect + 8), ReadInt32(pRect + 12)};
        pRect += 16;
    }
    std::optional<CBandRegion> region = CBandRegion::FromRects(arrRects);
    if (!region)
        return false;
    Attach(std::make_unique<CBandRegion>(std::move(*region)));
    return true;
}

bool CSharedRgn::CreateFromData(std::span<const std::uint8_t> data)
{
    // The size is known here, so an empty span must not reach the other overload, where a length
    // of 0 has its special meaning. A size above 32 bits would be cut short by the cast.
    if (data.size() < kHeaderSize || data.size() > std::numeric_limits<std::uint32_t>::max())
    {
        ReleaseHandle();
        return false;
    }
    return CreateFromData(static_cast<std::uint32_t>(data.size()), data.data());
}

bool CSharedRgn::CreateFromRegion(CBandRegion region)
{
    Attach(std::make_unique<CBandRegion>(std::move(region)));
    return true;
}

bool CSharedRgn::CreateFromQRegion(const QRegion& region)
{
    Attach(std::make_unique<CBandRegion>(CBandRegion::FromQRegion(region)));
    return true;
}

// Writes header size, kind, rectangle count, rectangle bytes and the bounding box, then left, top,
// right and bottom of each rectangle. No region gives no bytes at all, while an empty region gives
// a header with count 0.
std::vector<std::uint8_t> CSharedRgn::GetRegionData() const
{
    std::vector<std::uint8_t> out;
    if (m_hRgn == nullptr)
        return out;
    const std::vector<RgnRect> arrRects = m_hRgn->GetRects();
    const RgnRect box = m_hRgn->GetBounds();
    const auto nCount = static_cast<std::uint32_t>(arrRects.size());
    out.reserve(kHeaderSize + 16 * arrRects.size());
    WriteUInt32(out, kHeaderSize);
    WriteUInt32(out, kKindRectangles);
    WriteUInt32(out, nCount);
    WriteUInt32(out, 16 * nCount);
    for (const std::int32_t v : {box.left, box.top, box.right, box.bottom})
        WriteInt32(out, v);
    for (const RgnRect& r : arrRects)
    {
        for (const std::int32_t v : {r.left, r.top, r.right, r.bottom})
            WriteInt32(out, v);
    }
    return out;
}

void CSharedRgn::WriteStored(std::vector<std::uint8_t>& out) const
{
    // Not even a length is written for an absent region, so nothing in the output marks its place.
    if (m_hRgn == nullptr)
        return;
    const std::vector<std::uint8_t> data = GetRegionData();
    WriteUInt32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// Reads a 4-byte length and the block after it. nConsumed tells the caller where the next item
// starts; it stays 0 on failure, and the old region is gone then.
bool CSharedRgn::ReadStored(std::span<const std::uint8_t> data, std::size_t& nConsumed)
{
    nConsumed = 0;
    if (data.size() < 4)
    {
        ReleaseHandle();
        return false;
    }
    const std::uint32_t nBytes = ReadUInt32(data.data());
    // A stored block always holds at least the header: 0 here must not mean "trust the count".
    if (nBytes < kHeaderSize || nBytes > data.size() - 4)
    {
        ReleaseHandle();
        return false;
    }
    if (!CreateFromData(nBytes, data.data() + 4))
        return false;
    // Counts the whole stated block, including bytes after the last rectangle that CreateFromData
    // did not use.
    nConsumed = 4 + std::size_t{nBytes};
    return true;
}

bool CSharedRgn::CombineRgn(const CSharedRgn& a, const CSharedRgn& b, RgnOp op)
{
    // A missing operand leaves this object's region as it was.
    if (a.m_hRgn == nullptr || b.m_hRgn == nullptr)
        return false;
    // Computed before Attach, since a or b may be this object.
    auto result = std::make_unique<CBandRegion>(CBandRegion::Combine(*a.m_hRgn, *b.m_hRgn, op));
    Attach(std::move(result));
    return true;
}

// Makes a separate region, unlike the assignment operator, which shares the handle. src may be
// this object, because the copy exists before Attach releases.
bool CSharedRgn::CopyRgn(const CSharedRgn& src)
{
    if (src.m_hRgn == nullptr)
        return false;
    Attach(std::make_unique<CBandRegion>(*src.m_hRgn));
    return true;
}

bool CSharedRgn::OffsetRgn(std::int32_t dx, std::int32_t dy)
{
    if (m_hRgn == nullptr)
        return false;
    // Returns before MakeOwn, so a move by nothing does not split a shared region.
    if (dx == 0 && dy == 0)
        return true;
    // If others hold the region, the copy is made before Offset checks the range. After a refused
    // move this object may thus have a new handle with the same pixels.
    return MakeOwn()->Offset(dx, dy);
}

bool CSharedRgn::PtInRegion(std::int32_t x, std::int32_t y) const
{
    return m_hRgn != nullptr && m_hRgn->Contains(x, y);
}

RgnRect CSharedRgn::GetRgnBox() const
{
    return m_hRgn != nullptr ? m_hRgn->GetBounds() : RgnRect{};
}

bool CSharedRgn::EqualRgn(const CSharedRgn& other) const
{
    // No region equals only no region, so it differs from one that is held but empty. Two holders
    // of one handle are equal without comparing contents.
    if (m_hRgn == nullptr || other.m_hRgn == nullptr || m_hRgn == other.m_hRgn)
        return m_hRgn == other.m_hRgn;
    return *m_hRgn == *other.m_hRgn;
}

bool CSharedRgn::IsEmpty() const
{
    return m_hRgn == nullptr || m_hRgn->IsEmpty();
}

std::size_t CSharedRgn::GetRectCount() const
{
    return m_hRgn != nullptr ? m_hRgn->GetRectCount() : 0;
}

std::vector<RgnRect> CSharedRgn::GetRects() const
{
    return m_hRgn != nullptr ? m_hRgn->GetRects() : std::vector<RgnRect>();
}

QRegion CSharedRgn::ToQRegion() const
{
    return m_hRgn != nullptr ? m_hRgn->ToQRegion() : QRegion();
}

void CSharedRgn::FillRgn(QPainter& painter, ColorRef color) const
{
    if (m_hRgn == nullptr)
        return;
    const QColor qcolor = ColorRefToQColor(color);
    // The rectangles do not overlap, so no part is painted twice.
    for (const RgnRect& r : m_hRgn->GetRects())
        painter.fillRect(ToQRect(r), qcolor);
}

// ---------------------------------------------------------------------------------------------
// The picture scan

namespace
{

// Leaves out the top byte, which is 0xFF in an RGB32 pixel and 0 in the key.
constexpr std::uint32_t kColourMask = 0x00FFFFFFu;

// The first x in [x, w) whose pixel is (bTransparent) or is not (!bTransparent) the key colour;
// w when there is none.
template <bool bTransparent>
int FindPixel(const std::uint32_t* pRow, int x, int w, std::uint32_t key)
{
#if defined(__SSE2__)
    const __m128i vMask = _mm_set1_epi32(static_cast<int>(kColourMask));
    const __m128i vKey = _mm_set1_epi32(static_cast<int>(key));
    const auto equalLanes = [&](int at)
    {
        // An unaligned load, since a run can start at any x.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRow + at));
        const __m128i eq = _mm_cmpeq_epi32(_mm_and_si128(v, vMask), vKey);
        // Packs the four comparisons into bits 0 to 3, with the leftmost pixel in bit 0.
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(eq)));
    };
    for (; x + 16 <= w; x += 16)
    {
        // Sixteen results form one number whose bit n stands for pixel x + n. If pixel x + 5 is
        // the first hit, the lowest set bit is 5 and x + 5 is returned.
        unsigned bits = equalLanes(x) | (equalLanes(x + 4) << 4) | (equalLanes(x + 8) << 8) |
                        (equalLanes(x + 12) << 12);
        // When a pixel other than the key is sought, the bits are flipped so that a set bit still
        // means a hit.
        if (!bTransparent)
            bits ^= 0xFFFFu;
        // The zero test is needed as well for __builtin_ctz, whose result is undefined for 0.
        if (bits != 0)
            return x + __builtin_ctz(bits);
    }
    for (; x + 4 <= w; x += 4)
    {
        unsigned bits = equalLanes(x);
        if (!bTransparent)
            bits ^= 0xFu;
        if (bits != 0)
            return x + __builtin_ctz(bits);
    }
#endif
    // Takes the last pixels, fewer than four, after the vector loops, or the whole row where SSE2
    // is not available.
    for (; x < w; ++x)
    {
        if (((pRow[x] & kColourMask) == key) == bTransparent)
            return x;
    }
    return w;
}

} // namespace

std::optional<CBandRegion> ScanPictureRegion(const QImage& image, ColorRef transparentColor,
                                             std::size_t nMaxRects)
{
    CBandRegion region;
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return region;
    // Pixels are 0x00BBGGRR: -1 and any other colour with a top byte match none of them.
    // Marked unlikely only to keep the scan loop's code layout, which the benchmark notices.
    if (static_cast<std::uint32_t>(transparentColor) > kColourMask) [[unlikely]]
        return CBandRegion(RgnRect{0, 0, w, h});

    const QImage* pImage = &image;
    // Declared outside the branch because pImage may point to it for the whole scan.
    QImage converted;
    const QImage::Format format = image.format();
    // These three formats keep a pixel in one 32-bit word with the colour in the low three bytes,
    // so they are scanned without conversion.
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
    {
        converted = image.convertToFormat(QImage::Format_RGB32);
        pImage = &converted;
    }
    // Brings the key into the pixels' byte order: red is 0x000000FF as a ColorRef and 0x00FF0000
    // here.
    const std::uint32_t key = ColorRefToQRgb(transparentColor) & kColourMask;

    // Each row's runs are written in place and dropped again when they repeat the row above,
    // so a picture's outline costs one band per change of shape, not one per row.
    region.m_arrSpans.reserve(std::min(2 * static_cast<std::size_t>(h) + 200, nMaxRects + 1));
    for (int y = 0; y < h; ++y)
    {
        const auto* pRow = reinterpret_cast<const std::uint32_t*>(pImage->constScanLine(y));
        const std::size_t nFirst = region.m_arrSpans.size();
        int x = FindPixel<false>(pRow, 0, w, key);
        // Alternates between the next pixel to keep and the next key pixel. With K for the key, a
        // row K K a b K c gives the spans {2,4} and {5,6}. At least one key pixel separates two
        // runs, so the list is canonical as CloseBand needs it.
        while (x < w)
        {
            const int nEnd = FindPixel<true>(pRow, x, w, key);
            region.m_arrSpans.push_back({x, nEnd});
            x = FindPixel<false>(pRow, nEnd, w, key);
        }
        region.CloseBand(y, y + 1, nFirst);
        // Per row, since a row may still merge into the band above; one row holds at most
        // w / 2 + 1 runs, so the overshoot stays small.
        if (region.m_arrSpans.size() > nMaxRects)
            return std::nullopt;
    }
    return region;
}

std::string OutlineTooLargeText(const std::string& strWhat, std::size_t nRects)
{
    // A count of 0 stands for unknown: a scan that gives up at the limit never learns the full
    // number.
    const std::string strCount =
        nRects > 0 ? std::to_string(nRects) : "more than " + std::to_string(kMaxOutlineRects);
    return "The outline of " + strWhat + " has " + strCount +
           " rectangles; a window can take at most " + std::to_string(kMaxOutlineRects) + ".";
}

// The target is replaced only at the end, so on failure it keeps its old region. A picture made up
// wholly of the key colour is no failure; it gives an empty region.
bool CreateRegionFromPicture(const CSharedBitmap& picture, CSharedRgn& target,
                             ColorRef transparentColor, const QPaintDevice* pSurface,
                             std::string* pError)
{
    // Pixels are read straight from the picture; no drawing surface is needed for that.
    (void)pSurface;
    const QImage* pImage = picture.GetImage();
    if (pImage == nullptr || picture.GetWidth() <= 0 || picture.GetHeight() <= 0)
    {
        if (pError != nullptr)
            *pError = "The picture has no pixels to take an outline from.";
        return false;
    }
    std::optional<CBandRegion> region = ScanPictureRegion(*pImage, transparentColor);
    if (!region)
    {
        if (pError != nullptr)
            *pError = OutlineTooLargeText("the picture");
        return false;
    }
    return target.CreateFromRegion(std::move(*region));
}
