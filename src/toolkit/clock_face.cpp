/*
 * Draws the time as a row of symbol pictures and shapes the window from the symbols' outlines. A
 * tick, from the clock's own timer or from its owner, goes to OnClockTimer, which first tries to
 * draw just the second digits from pictures kept in the server, and otherwise composes the
 * picture, builds the shape and repaints. Hours and minutes are cached as a head, and BuildShape
 * must follow ComposeTime because it records which minute the cached head belongs to. Drawing from
 * the server leaves the picture and the backing store behind; two flags remember that until each
 * is brought up to date. The last class routes mouse input to the surrounding windows.
 */
#include "toolkit/clock_face.h"

#include "core/calendar.h"
#include "toolkit/layout_watch.h"
#include "toolkit/modern_static_text.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cstring>

namespace
{

constexpr ColorRef kDefaultSymbolText = 0x00FF00; // green
constexpr ColorRef kDefaultSymbolBack = 0xFFFFFF; // white
// Hours, colon, minutes, colon: the part that changes once a minute.
constexpr int kHeadSymbols = 6;

// The picture of a symbol that the skin did not provide: the character in green on white at
// exactly the size it needs.
CSharedBitmap MakeDefaultSymbol(int nIndex)
{
    const QString strText =
        nIndex == CModernClock::kColon ? QStringLiteral(":") : QString::number(nIndex);
    const QSize size = MeasureText(0, nullptr, strText, nullptr, kDefaultTextFormat);
    CSharedBitmap picture;
    // Text that measures 0 in either direction still gets a picture of one pixel there.
    if (!picture.CreateBlank(std::max(1, size.width()), std::max(1, size.height()), 1, 32))
        return picture;
    QPainter painter(picture.GetImage());
    painter.fillRect(picture.GetImage()->rect(), ColorRefToQColor(kDefaultSymbolBack));
    painter.setFont(QApplication::font());
    painter.setPen(ColorRefToQColor(kDefaultSymbolText));
    painter.drawText(picture.GetImage()->rect(), ToQtTextFlags(kDefaultTextFormat), strText);
    return picture;
}

// Copies an opaque picture into another at a point, clipped as drawing it would be. False,
// touching nothing, when a copy would not be what drawing gives.
bool CopyOpaque(QImage& to, const QImage& from, int x, int y)
{
    if (from.format() != QImage::Format_RGB32 || to.format() != QImage::Format_RGB32)
        return false;
    // Only the part inside the target is copied. At x = -3 the clipped left edge is 0, so each
    // source row is read from its pixel 0 - (-3) = 3 on. A picture wholly outside counts as
    // copied.
    const QRect rc = QRect(x, y, from.width(), from.height()) & to.rect();
    if (rc.isEmpty())
        return true;
    // RGB32 takes four bytes a pixel, which is why the formats are checked before any address is
    // worked out.
    const auto nBytes = static_cast<std::size_t>(rc.width()) * 4;
    for (int row = rc.top(); row <= rc.bottom(); ++row)
        std::memcpy(to.scanLine(row) + static_cast<std::ptrdiff_t>(rc.left()) * 4,
                    from.constScanLine(row - y) + static_cast<std::ptrdiff_t>(rc.left() - x) * 4,
                    nBytes);
    return true;
}

} // namespace

CModernClock::CModernClock() = default;

CModernClock::~CModernClock()
{
    // Done here because the base destructor runs when the symbols, the server pictures and this
    // class's OnDestroy are no longer available.
    DestroyWindow();
}

// Splits a time into indices into the symbol arrays, where a digit is its own index: 23:07:45
// gives 2, 3, kColon, 0, 7, kColon, 4, 5. Places 6 and 7 are the second digits, which the rest of
// the clock treats apart from the head.
std::array<int, 8> CModernClock::SymbolsOf(int nHour, int nMinute, int nSecond)
{
    return {nHour / 10 % 10, nHour % 10,        kColon,      nMinute / 10 % 10, nMinute % 10,
            kColon,          nSecond / 10 % 10, nSecond % 10};
}

QTime CModernClock::GetShownTime() const
{
    return QTime(m_nHour, m_nMinute, m_nSecond);
}

int CModernClock::SymbolWidth(int nIndex) const
{
    return std::max(0, m_arrSymbolPictures[static_cast<std::size_t>(nIndex)].GetWidth());
}

int CModernClock::SymbolHeight(int nIndex) const
{
    return std::max(0, m_arrSymbolPictures[static_cast<std::size_t>(nIndex)].GetHeight());
}

// Takes the tallest of all symbols, shown or not, so the height stays the same whatever the time
// is.
int CModernClock::GetDisplayHeight() const
{
    int nHeight = 0;
    for (int i = 0; i < kSymbolCount; ++i)
        nHeight = std::max(nHeight, SymbolHeight(i));
    return nHeight;
}

// The file name is ignored, since the picture comes from the symbols and the current time.
bool CModernClock::RenderPicture(const std::string& /*strFile*/)
{
    return RenderTime();
}

bool CModernClock::RenderTime()
{
    const CLocalTime now = GetNow();
    return ComposeTime(now.GetHour(), now.GetMinute(), now.GetSecond());
}

// Catches m_bmpPicture up after the second digits were drawn from the server. It composes the time
// already shown and not the present one, so the picture agrees with the screen even if a new
// second has begun.
void CModernClock::RefreshPicture()
{
    if (!m_bPictureBehind)
        return;
    m_bPictureBehind = false;
    ComposeTime(m_nHour, m_nMinute, m_nSecond);
}

bool CModernClock::ComposeTime(int nHour, int nMinute, int nSecond)
{
    m_nHour = nHour;
    m_nMinute = nMinute;
    m_nSecond = nSecond;
    m_bPictureBehind = false;

    for (int i = 0; i < kSymbolCount; ++i)
    {
        CSharedBitmap& symbol = m_arrSymbolPictures[static_cast<std::size_t>(i)];
        if (symbol.IsEmpty())
            symbol = MakeDefaultSymbol(i);
    }

    const auto symbols = SymbolsOf(m_nHour, m_nMinute, m_nSecond);
    const int nHeight = std::max(1, GetDisplayHeight());
    auto drawSymbol = [&](QPainter& painter, int nIndex, int x)
    {
        const QImage* pImage = m_arrSymbolPictures[static_cast<std::size_t>(nIndex)].GetImage();
        // A symbol whose picture could not be created has no image; it is skipped and takes no
        // width.
        if (pImage != nullptr)
            painter.drawImage(x, (nHeight - pImage->height()) / 2, *pImage);
        return x + SymbolWidth(nIndex);
    };

    // The cached hour and minute are written by BuildShape, not here. Until it has run for a new
    // minute, every call composes the head again, which costs time but gives the same picture.
    if (m_bmpCachedHead.IsEmpty() || m_nCachedHour != m_nHour || m_nCachedMinute != m_nMinute)
    {
        int nHeadWidth = 0;
        for (int i = 0; i < kHeadSymbols; ++i)
            nHeadWidth += SymbolWidth(symbols[static_cast<std::size_t>(i)]);
        // A fresh picture: whoever still holds the old one keeps it unchanged.
        CSharedBitmap head;
        if (!head.CreateBlank(std::max(1, nHeadWidth), nHeight, 1, 32))
            return false;
        QPainter painter(head.GetImage());
        painter.fillRect(head.GetImage()->rect(), Qt::white);
        int x = 0;
        for (int i = 0; i < kHeadSymbols; ++i)
            x = drawSymbol(painter, symbols[static_cast<std::size_t>(i)], x);
        m_bmpCachedHead = head;
    }

    const int nHeadWidth = m_bmpCachedHead.GetWidth();
    // With digits 15 wide and a colon 6 wide, the head takes 4 * 15 + 2 * 6 = 72, the tens start
    // at 72, the units at 87, and the total is 102.
    const int nTotal = nHeadWidth + SymbolWidth(symbols[6]) + SymbolWidth(symbols[7]);
    const auto* pSecondTens = m_arrSymbolPictures[static_cast<std::size_t>(symbols[6])].GetImage();
    const auto* pSecondUnits = m_arrSymbolPictures[static_cast<std::size_t>(symbols[7])].GetImage();
    const int xTens = nHeadWidth;
    const int xUnits = nHeadWidth + SymbolWidth(symbols[6]);

    // Once a second: the last second's picture is drawn over when nobody else holds it, and
    // with plain row copies, which is what drawing opaque pictures gives; a new picture and a
    // painter every second cost more than the drawing.
    CSharedBitmap picture;
    // This must be asked before the picture is shared with the local variable below, as that adds
    // a second holder. Drawing over a picture that someone else holds would change it under them.
    const bool bReuse = m_bmpPicture.IsSoleHolder() && m_bmpPicture.GetWidth() == nTotal &&
                        m_bmpPicture.GetHeight() == nHeight;
    if (bReuse)
        picture = m_bmpPicture;
    else if (!picture.CreateBlank(std::max(1, nTotal), nHeight, 1, 32))
        return false;
    QImage& image = *picture.GetImage();
    // The same handle means the head's pixels are already in the reused picture, so only the
    // second digits need writing.
    const bool bHeadInPlace =
        bReuse && m_bmpComposedHead.GetHandle() == m_bmpCachedHead.GetHandle();
    // White shows above and below second digits shorter than the tallest symbol; a new
    // picture starts black.
    if (!bReuse || (pSecondTens != nullptr && pSecondTens->height() < nHeight) ||
        (pSecondUnits != nullptr && pSecondUnits->height() < nHeight))
    {
        // This image owns no pixels: it is a view into the picture from column xTens on, with the
        // picture's own row length, so filling it whitens just the seconds area.
        QImage seconds(image.scanLine(0) + static_cast<std::ptrdiff_t>(xTens) * 4, nTotal - xTens,
                       nHeight, image.bytesPerLine(), image.format());
        seconds.fill(Qt::white);
    }
    // The chain ends at the first copy that is refused. What was copied by then does no harm,
    // because the painter below starts by whitening the whole picture.
    const bool bCopied =
        (bHeadInPlace || CopyOpaque(image, *m_bmpCachedHead.GetImage(), 0, 0)) &&
        (pSecondTens == nullptr ||
         CopyOpaque(image, *pSecondTens, xTens, (nHeight - pSecondTens->height()) / 2)) &&
        (pSecondUnits == nullptr ||
         CopyOpaque(image, *pSecondUnits, xUnits, (nHeight - pSecondUnits->height()) / 2));
    if (!bCopied)
    {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        painter.drawImage(0, 0, *m_bmpCachedHead.GetImage());
        drawSymbol(painter, symbols[6], xTens);
        drawSymbol(painter, symbols[7], xUnits);
    }
    // Remembers which head the picture now contains, for the handle comparison in the next call.
    m_bmpComposedHead = m_bmpCachedHead;
    m_bmpPicture = picture;
    return !m_bmpPicture.IsEmpty();
}

// Tells whether one symbol can take another's place without changing the window's outline. The
// sizes must match as well as the regions, because the width places the next symbol and the height
// sets the vertical centring.
bool CModernClock::SameOutline(int a, int b) const
{
    return a == b || (SymbolWidth(a) == SymbolWidth(b) && SymbolHeight(a) == SymbolHeight(b) &&
                      m_arrSymbolRegions[static_cast<std::size_t>(a)].EqualRgn(
                          m_arrSymbolRegions[static_cast<std::size_t>(b)]));
}

// Joins the outlines of the shown symbols, placed exactly as ComposeTime places their pictures.
// Without bForce an existing shape is kept and the result is false, meaning nothing was built.
bool CModernClock::BuildShape(bool bForce)
{
    if (!bForce && m_rgnShape.HasHandle())
        return false;
    // Holds on to the old outline, which may be taken back below after m_rgnShape has let go of
    // it.
    const CSharedRgn previous = m_rgnShape;
    m_rgnShape.ReleaseHandle();

    bool bFilled = false;
    for (int i = 0; i < kSymbolCount; ++i)
    {
        CSharedRgn& region = m_arrSymbolRegions[static_cast<std::size_t>(i)];
        if (!region.HasHandle())
        {
            // A symbol without an outline gets its full rectangle. A head built before that may
            // lack it, so bFilled forces the head to be built again.
            region.CreateRect(0, 0, SymbolWidth(i), SymbolHeight(i));
            bFilled = true;
        }
    }

    const auto symbols = SymbolsOf(m_nHour, m_nMinute, m_nSecond);
    const int nHeight = GetDisplayHeight();
    auto uniteSymbol = [&](CSharedRgn& target, int nIndex, int x)
    {
        CSharedRgn placed;
        if (placed.CopyRgn(m_arrSymbolRegions[static_cast<std::size_t>(nIndex)]))
        {
            // The copy is moved and not the stored outline, which has to stay at the origin for
            // its next use. A symbol 10 high in a row 20 high goes down by (20 - 10) / 2 = 5.
            placed.OffsetRgn(x, (nHeight - SymbolHeight(nIndex)) / 2);
            target.Union(placed);
        }
        return x + SymbolWidth(nIndex);
    };

    bool bHeadKept = true;
    if (bFilled || m_nCachedHour != m_nHour || m_nCachedMinute != m_nMinute ||
        !m_rgnCachedHead.HasHandle())
    {
        bHeadKept = false;
        CSharedRgn head;
        head.CreateEmpty();
        int x = 0;
        for (int i = 0; i < kHeadSymbols; ++i)
            x = uniteSymbol(head, symbols[static_cast<std::size_t>(i)], x);
        m_rgnCachedHead = head;
        // ComposeTime and DrawSecondsFromServer also read these two to tell whether the head is
        // current, so they may only change together with the head.
        m_nCachedHour = m_nHour;
        m_nCachedMinute = m_nMinute;
        m_nCachedHeadWidth = x;
    }

    // Most seconds keep the head, and the new second digits have the outlines of the last
    // ones: the outline is the last one then.
    if (bHeadKept && previous.HasHandle() && m_nShapeTens >= 0 &&
        SameOutline(m_nShapeTens, symbols[6]) && SameOutline(m_nShapeUnits, symbols[7]))
    {
        m_rgnShape = previous;
    }
    else
    {
        CSharedRgn shape;
        // On failure m_rgnShape stays without a handle, so the next call finds no previous outline
        // to take back and builds afresh.
        if (!shape.CopyRgn(m_rgnCachedHead))
            return false;
        int x = m_nCachedHeadWidth;
        x = uniteSymbol(shape, symbols[6], x);
        uniteSymbol(shape, symbols[7], x);
        m_rgnShape = shape;
    }
    // The digits this outline was built for. Later seconds are compared with them to decide
    // whether the outline still fits.
    m_nShapeTens = symbols[6];
    m_nShapeUnits = symbols[7];
    return true;
}

// Refuses any colour: BuildShape takes the window's shape from regions alone.
bool CModernClock::SetTransparentColor(ColorRef /*clr*/)
{
    return false;
}

ColorRef CModernClock::GetTransparentColor() const
{
    return kNoColor;
}

// Enlarges the window when a single symbol would not fit inside its border, in either direction; a
// smaller symbol leaves the size alone.
void CModernClock::GrowToPicture(const CSharedBitmap& picture)
{
    const int b = m_nBorderWidth;
    if (IsWindow() && (width() - b < picture.GetWidth() || height() - b < picture.GetHeight()))
        SetWindowPos(this, 0, 0, picture.GetWidth() + b, picture.GetHeight() + b, true, false);
}

void CModernClock::SetSymbolPicture(int nIndex, const CSharedBitmap& picture)
{
    if (nIndex < 0 || nIndex >= kSymbolCount)
        return;
    const auto i = static_cast<std::size_t>(nIndex);
    m_arrSymbolPictures[i] = picture;
    m_arrSymbolRegions[i].ReleaseHandle();
    m_arrSymbolRegions[i].CreateRect(0, 0, std::max(0, picture.GetWidth()),
                                     std::max(0, picture.GetHeight()));
    // A single new symbol can alter the height, the centring and all positions, so the cached
    // head, its outline, the server's pictures and the known seconds area are all dropped
    // together.
    m_bmpCachedHead = CSharedBitmap();
    m_rgnCachedHead.ReleaseHandle();
    m_serverPictures.Clear();
    m_bSecondsAreaKnown = false;
    m_bServerRefused = false;
    GrowToPicture(picture);
    // Id 0 asks for an update outside the timer; it does nothing while the clock is stopped or
    // dragged.
    OnClockTimer(0);
}

void CModernClock::SetSymbolRegion(int nIndex, const CSharedRgn& region)
{
    if (nIndex < 0 || nIndex >= kSymbolCount)
        return;
    m_arrSymbolRegions[static_cast<std::size_t>(nIndex)] = region;
    // Only the outline is dropped, as the pixels don't depend on it. With no cached head outline,
    // BuildShape also won't take the previous shape back.
    m_rgnCachedHead.ReleaseHandle();
    OnClockTimer(0);
}

CSharedBitmap CModernClock::GetSymbolPicture(int nIndex) const
{
    if (nIndex < 0 || nIndex >= kSymbolCount)
        return CSharedBitmap();
    return m_arrSymbolPictures[static_cast<std::size_t>(nIndex)];
}

CSharedRgn CModernClock::GetSymbolRegion(int nIndex) const
{
    if (nIndex < 0 || nIndex >= kSymbolCount)
        return CSharedRgn();
    return m_arrSymbolRegions[static_cast<std::size_t>(nIndex)];
}

namespace
{
// Past the second by a little, so that a timer a hair early or a wall clock being slewed
// still finds the new second.
constexpr int kSecondLead = 4;
// How late into its second a timer may fire and still be in step: arming a timer again every
// second would cost more than the drawing.
constexpr int kInStep = 25;

int IntoSecond()
{
    return static_cast<int>(QDateTime::currentMSecsSinceEpoch() % 1000);
}
} // namespace

bool CModernClock::NextSecondInterval(int& nInterval)
{
    return NextSecondInterval(nInterval, IntoSecond());
}

// Works out the next timer period from how far into the second the timer fired, and returns false
// when the running timer can stay. Firing at 4 ms with a period of 754 changes it to 1000; at 4 ms
// with 1000 nothing changes; at 300 ms the period becomes 1000 - 300 + 4 = 704.
bool CModernClock::NextSecondInterval(int& nInterval, int nIntoSecond)
{
    const int nNext = nIntoSecond < kInStep ? 1000 : 1000 - nIntoSecond + kSecondLead;
    if (nNext == 1000 && nInterval == 1000)
        return false;
    nInterval = nNext;
    return true;
}

int CModernClock::DelayToNextSecond()
{
    // At 250 ms into the second this is 754, which lands 4 ms into the next one.
    return 1000 - IntoSecond() + kSecondLead;
}

// Switches the clock on or off and returns the former state. Switching on only posts a restart, so
// the timer is armed once that message is handled; switching off kills the timer at once.
bool CModernClock::SetRunning(bool bOn)
{
    const bool bPrevious = m_bRunning;
    m_bRunning = bOn;
    if (bOn)
        PostMessage(kMsgClockRestart);
    else if (m_nTimer != 0)
    {
        KillTimer(m_nTimer);
        m_nTimer = 0;
    }
    return bPrevious;
}

void CModernClock::StartClock()
{
    // Any earlier timer goes first, so a clock that turns out to be driven by its owner doesn't
    // tick twice.
    KillTimer(kClockTimerID);
    m_nTimer = 0;
    if (m_bDriven)
    {
        // Must be set before OnClockTimer, which returns at once for a clock that is not running.
        m_bRunning = true;
        OnClockTimer(kClockTimerID);
        return;
    }
    m_nTimerInterval = DelayToNextSecond();
    if (SetTimer(kClockTimerID, m_nTimerInterval, Qt::PreciseTimer))
    {
        m_nTimer = kClockTimerID;
        m_bRunning = true;
        OnClockTimer(kClockTimerID);
    }
}

void CModernClock::SetDrivenByOwner(bool bDriven)
{
    if (bDriven == m_bDriven)
        return;
    m_bDriven = bDriven;
    // StartClock drops or arms the timer to suit the new mode and brings the time up to date. A
    // stopped clock takes on the mode when it is next started.
    if (m_bRunning)
        StartClock();
}

void CModernClock::Tick()
{
    // Ignored unless the owner drives the clock, so a stray call can't add to the clock's own
    // timer.
    if (m_bDriven && m_bRunning)
        OnClockTimer(kClockTimerID);
}

void CModernClock::StopClock()
{
    m_bRunning = false;
    KillTimer(kClockTimerID);
    m_nTimer = 0;
}

void CModernClock::OnClockTimer(std::uintptr_t nID)
{
    // Ticks during a drag are dropped without loss: the full time is compared below, so the first
    // tick afterwards shows the right one.
    if ((nID != kClockTimerID && nID != 0) || IsDragging() || !m_bRunning)
        return;
    const CLocalTime now = GetNow();
    // The tip is set again only when the date differs from the one it was made for, not every
    // second.
    if (m_bDateTip &&
        (now.GetYear() != m_nTipYear || now.GetMonth() != m_nTipMonth || now.GetDay() != m_nTipDay))
    {
        m_nTipYear = now.GetYear();
        m_nTipMonth = now.GetMonth();
        m_nTipDay = now.GetDay();
        SetToolTip(QString::fromStdString(FormatDate(now)), 0xC73526, 0xE2BB84, 1, 0xF79036, false,
                   0, 4000);
    }
    if (now.GetHour() != m_nHour || now.GetMinute() != m_nMinute || now.GetSecond() != m_nSecond)
    {
        // The cheap way for a new second in the same minute. When it declines, everything below
        // composes and repaints in full.
        if (DrawSecondsFromServer(now))
            return;
        m_bLastRepaintServer = false;
        m_bSecondsAreaKnown = false;
        const QRect rcOld = geometry();
        // Only the size is noted. Holding the picture itself would stop ComposeTime from drawing
        // over it.
        const QSize sizeOld(m_bmpPicture.GetWidth(), m_bmpPicture.GetHeight());
        const bool bHadHead = !m_bmpCachedHead.IsEmpty();
        // Taken now because BuildShape overwrites the cached hour and minute with the new ones.
        const int nOldHour = m_nCachedHour;
        const int nOldMinute = m_nCachedMinute;
        const CSharedRgn rgnOld = m_rgnShape;
        RenderTime();
        const bool bHeadKept = bHadHead && nOldHour == m_nHour && nOldMinute == m_nMinute;
        BuildShape(true);
        const bool bSameSize = sizeOld == QSize(m_bmpPicture.GetWidth(), m_bmpPicture.GetHeight());
        // Most seconds keep the outline: the union of every window's outline is not worth
        // building again then.
        const bool bSameShape =
            bSameSize && HasSystemRegion() && rgnOld.HasHandle() && m_rgnShape.EqualRgn(rgnOld);
        if (!bSameShape)
        {
            ApplyRegion();
            ++m_nShapesApplied;
        }
        // The old and the new place together, in the parent's coordinates, so that what the clock
        // no longer covers is repainted too.
        QRect rcDirty = rcOld | geometry();
        if (bSameShape && bHeadKept && rcOld == geometry())
        {
            // Only the second digits' pixels differ.
            const int nHeadWidth = m_bmpCachedHead.GetWidth();
            // For a clock at (30, 10) with no picture offset, a head 72 wide and a picture of
            // 102x20, this is (72, 0) sized 30x20 in the clock and (102, 10) in the parent.
            rcDirty = QRect(m_ptPictureOffset.x() + nHeadWidth, m_ptPictureOffset.y(),
                            m_bmpPicture.GetWidth() - nHeadWidth, m_bmpPicture.GetHeight())
                          .translated(rcOld.topLeft());
        }
        m_rcLastRepaint = rcDirty.translated(-rcOld.topLeft());
        m_bLastRepaintDirect = false;
        // Either way the second digits' area is written afresh.
        m_bStoreBehind = false;
        // A new minute in the same outline is only new pixels of the face as well.
        if (bSameShape && rcOld == geometry() && WritePictureDirect(m_rcLastRepaint))
        {
            m_bLastRepaintDirect = true;
            // Reached only after a direct write has worked; from then on later seconds can be
            // drawn from the server.
            KeepSecondsInServer();
        }
        else if (QWidget* pParent = GetParentWnd())
            pParent->repaint(rcDirty);
        else if (IsWindow())
            repaint(rcDirty.translated(-rcOld.topLeft()));
    }
}

// Draws the two second digits from the server's pictures, or returns false to have the time
// composed instead. It needs the same minute as the cached head, both digits stored, and digits
// with the outlines of those shown, since neither the head nor the window's shape is touched here.
bool CModernClock::DrawSecondsFromServer(const CLocalTime& now)
{
    if (m_serverPictures.GetCount() == 0 || now.GetHour() != m_nHour ||
        now.GetMinute() != m_nMinute || m_nCachedHour != m_nHour || m_nCachedMinute != m_nMinute ||
        m_bmpCachedHead.IsEmpty() || m_nShapeTens < 0 || !HasSystemRegion() ||
        !m_rgnShape.HasHandle())
        return false;
    const auto symbols = SymbolsOf(m_nHour, m_nMinute, now.GetSecond());
    const int nTens = symbols[6];
    const int nUnits = symbols[7];
    if (!m_serverPictures.Has(nTens) || !m_serverPictures.Has(nUnits))
        return false;
    // Digits of the same outlines as the shown ones: the window keeps its size and shape.
    if (!SameOutline(m_nShapeTens, nTens) || !SameOutline(m_nShapeUnits, nUnits))
        return false;
    const int xTens = m_bmpCachedHead.GetWidth();
    const QRect rcSeconds(m_ptPictureOffset.x() + xTens, m_ptPictureOffset.y(),
                          m_bmpPicture.GetWidth() - xTens, m_bmpPicture.GetHeight());
    // Where the digits go is worked out again only after something moved, showed or hid:
    // working it out every second costs more than the drawing.
    const std::uint64_t nGeneration = GetLayoutGeneration();
    // The rectangle is compared as well as the generation, because other symbols or another
    // picture offset move the digits too.
    if (!m_bSecondsAreaKnown || m_nSecondsAreaGeneration != nGeneration ||
        m_rcSecondsArea != rcSeconds)
    {
        // Stays false if either step below fails, so the next second works the area out again and
        // doesn't use a half-filled one.
        m_bSecondsAreaKnown = false;
        if (!GetDirectArea(rcSeconds, m_secondsArea, m_ptSecondsPicture) ||
            !m_serverPictures.Attach(window()->windowHandle()))
            return false;
        WatchTopLevel();
        m_bSecondsAreaKnown = true;
        // Read again and not taken from nGeneration, so that a change counted during the calls
        // above doesn't by itself force the work to be repeated next second.
        m_nSecondsAreaGeneration = GetLayoutGeneration();
        m_rcSecondsArea = rcSeconds;
    }
    const QPoint ptPicture = m_ptSecondsPicture;
    const QRegion& area = m_secondsArea;
    m_serverPictures.Draw(nTens, ptPicture + QPoint(xTens, 0), area);
    m_serverPictures.Draw(nUnits, ptPicture + QPoint(xTens + SymbolWidth(nTens), 0), area);
    m_serverPictures.Flush();
    // The shown second moves on although m_bmpPicture still has the old digits. m_bPictureBehind
    // makes RefreshPicture compose it when needed, and m_bStoreBehind does the same for the
    // backing store.
    m_nSecond = now.GetSecond();
    m_nShapeTens = nTens;
    m_nShapeUnits = nUnits;
    m_rcLastRepaint = rcSeconds;
    m_bPictureBehind = true;
    m_bStoreBehind = true;
    m_bLastRepaintDirect = true;
    m_bLastRepaintServer = true;
    return true;
}

// Stores the digits 0 to 9 for DrawSecondsFromServer. Each is kept as a column of the picture's
// full height, so drawing one also covers whatever a taller digit left above or below.
void CModernClock::KeepSecondsInServer()
{
    constexpr int kDigits = 10;
    if (m_serverPictures.GetCount() == kDigits || m_bServerRefused ||
        !m_serverPictures.Attach(window()->windowHandle()))
        return;
    // Every digit at once, so that the server is waited for only once.
    const int nHeight = m_bmpPicture.GetHeight();
    for (int nDigit = 0; nDigit < kDigits; ++nDigit)
    {
        if (m_serverPictures.Has(nDigit))
            continue;
        const QImage column = MakeSymbolColumn(nDigit, nHeight);
        if (!column.isNull())
            m_serverPictures.Store(nDigit, column, column.rect());
    }
    // A server short of memory is not asked again every second; new symbols ask again.
    m_bServerRefused = !m_serverPictures.Commit();
}

QImage CModernClock::MakeSymbolColumn(int nSymbol, int nHeight) const
{
    // What composing the time puts in a second digit's place: the symbol, centred, on white.
    const QImage* pSymbol = m_arrSymbolPictures[static_cast<std::size_t>(nSymbol)].GetImage();
    const int nWidth = SymbolWidth(nSymbol);
    if (pSymbol == nullptr || nWidth <= 0 || nHeight <= 0)
        return QImage();
    QImage column(nWidth, nHeight, QImage::Format_RGB32);
    if (column.isNull())
        return column;
    column.fill(Qt::white);
    const int y = (nHeight - pSymbol->height()) / 2;
    // Symbols that are not plain RGB32 can't be copied row by row and are painted over the white.
    if (!CopyOpaque(column, *pSymbol, 0, y))
    {
        QPainter painter(&column);
        painter.drawImage(0, y, *pSymbol);
    }
    return column;
}

// Follows the clock to whichever top-level widget and native window it now belongs to. The filter
// is taken off the old ones first, so their events no longer reach this clock.
void CModernClock::WatchTopLevel()
{
    QWidget* pTop = window();
    if (m_pWatchedTop != pTop)
    {
        if (m_pWatchedTop)
            m_pWatchedTop->removeEventFilter(this);
        m_pWatchedTop = pTop;
        pTop->installEventFilter(this);
    }
    QWindow* pWindow = pTop->windowHandle();
    if (m_pWatchedWindow != pWindow)
    {
        if (m_pWatchedWindow)
            m_pWatchedWindow->removeEventFilter(this);
        m_pWatchedWindow = pWindow;
        if (pWindow != nullptr)
            pWindow->installEventFilter(this);
    }
}

bool CModernClock::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // Everything Qt shows of the window comes from its backing store, after one of these.
    if (m_bStoreBehind &&
        (pEvent->type() == QEvent::UpdateRequest || pEvent->type() == QEvent::Expose) &&
        (pWatched == m_pWatchedTop || pWatched == m_pWatchedWindow))
        SyncBackingStore();
    return CModernWnd::eventFilter(pWatched, pEvent);
}

void CModernClock::SyncBackingStore()
{
    if (!m_bStoreBehind)
        return;
    // Lowered before writing, so an event that arrives meanwhile doesn't start a second round.
    m_bStoreBehind = false;
    if (!WritePictureDirect(m_rcLastRepaint, false))
        update(m_rcLastRepaint);
}

std::intptr_t CModernClock::WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                                       std::intptr_t lParam)
{
    switch (nMsg)
    {
    case kMsgTimer:
        DefWindowProc(nMsg, wParam, lParam);
        // A tick that comes after the timer was stopped finds m_nTimer at 0 and doesn't arm it
        // again. Arming comes before drawing, so the time spent drawing doesn't delay the next
        // tick.
        if (wParam == kClockTimerID && m_nTimer == kClockTimerID &&
            NextSecondInterval(m_nTimerInterval))
            SetTimer(kClockTimerID, m_nTimerInterval, Qt::PreciseTimer);
        OnClockTimer(wParam);
        return 0;
    case kMsgClockRestart:
        KillTimer(kClockTimerID);
        m_nTimer = 0;
        // A clock stopped meanwhile stays stopped; a driven one needs no timer.
        m_nTimerInterval = DelayToNextSecond();
        if (m_bRunning && !m_bDriven && IsWindow() &&
            SetTimer(kClockTimerID, m_nTimerInterval, Qt::PreciseTimer))
            m_nTimer = kClockTimerID;
        return 1;
    default:
        return CModernWnd::WindowProc(nMsg, wParam, lParam);
    }
}

void CModernClock::OnDestroy()
{
    KillTimer(kClockTimerID);
    m_nTimer = 0;
    // The server's pictures and the known area belong to the window being destroyed, so they go
    // before the base class takes it down. m_bRunning keeps its value.
    m_serverPictures.Clear();
    m_bSecondsAreaKnown = false;
    CModernWnd::OnDestroy();
}

// --- CClockFace ------------------------------------------------------------------------------

void CClockFace::OnMouseMove(std::uintptr_t nFlags, QPoint pt)
{
    if (m_pRemindWnd != nullptr)
        m_pRemindWnd->OnClockFaceMouseMove(this);
    CModernClock::OnMouseMove(nFlags, pt);
}

void CClockFace::OnLButtonDown(std::uintptr_t nFlags, QPoint pt)
{
    if (m_bEditMode)
    {
        CModernClock::OnLButtonDown(nFlags, pt);
        return;
    }
    // Pressing on the time drags the window it sits in.
    if (QWidget* pParent = GetParentWnd())
        SendMessageTo(pParent, kMsgLButtonDown, kMouseLButton, MakePointParam(mapToParent(pt)));
}

void CClockFace::OnLButtonUp(std::uintptr_t nFlags, QPoint pt)
{
    // The parent is told of the release only while editing and only for a clock without a border;
    // the base class gets it in every case.
    if (m_bEditMode && m_nBorderWidth == 0)
        NotifyParent(0);
    CModernClock::OnLButtonUp(nFlags, pt);
}

std::intptr_t CClockFace::WindowProc(std::uint32_t nMsg, std::uintptr_t wParam,
                                     std::intptr_t lParam)
{
    switch (nMsg)
    {
    case kMsgLButtonDblClk:
        // While editing, a double click stays with the clock and isn't passed to the parent.
        if (m_bEditMode)
            return DefWindowProc(nMsg, wParam, lParam);
        if (QWidget* pParent = GetParentWnd())
            SendMessageTo(pParent, kMsgLButtonDblClk, kMouseLButton,
                          MakePointParam(mapToParent(PointOf(lParam))));
        return 0;
    case kMsgRButtonDown:
        if (!m_bEditMode)
        {
            // Unlike the double click above, the point stays in the clock's own coordinates, and
            // the clock is passed along with it.
            const QPoint pt = PointOf(lParam);
            if (m_pRemindWnd != nullptr)
                m_pRemindWnd->OnClockFaceContextMenu(this, pt);
            if (m_pClockWnd != nullptr)
                m_pClockWnd->OnClockFaceContextMenu(this, pt);
        }
        return DefWindowProc(nMsg, wParam, lParam);
    default:
        return CModernClock::WindowProc(nMsg, wParam, lParam);
    }
}
