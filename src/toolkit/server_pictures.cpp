/*
 * Keeps images as pixmaps in the X server, so that drawing them again sends only a copy request
 * and no pixels. Attach has to succeed first: it checks that the window takes the pixel layout of
 * a QImage and prepares a graphics context. Store then queues uploads without waiting, Commit
 * collects the server's answers and files the good pixmaps under their keys, and Draw copies from
 * those into the window. Everything runs on Qt's own connection, and the ids are valid only there.
 */
#include "toolkit/server_pictures.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>
#include <xcb/xcb.h>

namespace
{

// Gives null when Qt runs on a platform other than X11 and when there is no GUI application
// object, for instance late in shutdown.
xcb_connection_t* AppConnection()
{
    auto* pApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* pX11 =
        pApp != nullptr ? pApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return pX11 != nullptr ? pX11->connection() : nullptr;
}

// X11 copy positions are signed 16-bit numbers. Without this test a cast would wrap, turning 40000
// into -25536.
bool FitsCoordinate(int n)
{
    return n >= std::numeric_limits<std::int16_t>::min() &&
           n <= std::numeric_limits<std::int16_t>::max();
}

} // namespace

CServerPictures::~CServerPictures()
{
    // After the application's connection is gone the server has freed everything itself.
    if (m_pConnection != nullptr && AppConnection() == m_pConnection)
    {
        Clear();
        if (m_nContext != 0)
        {
            xcb_free_gc(static_cast<xcb_connection_t*>(m_pConnection), m_nContext);
            // xcb only buffers requests, so the release is pushed out here.
            xcb_flush(static_cast<xcb_connection_t*>(m_pConnection));
        }
    }
}

bool CServerPictures::Attach(QWindow* pWindow)
{
    // Once a second for the same window: nothing to ask.
    if (pWindow != nullptr && pWindow == m_pWindow && m_nWindow != 0 &&
        static_cast<std::uint32_t>(pWindow->winId()) == m_nWindow)
        return true;
    // Cleared up front, so that after a failed attach Store and Draw refuse to work.
    m_nWindow = 0;
    m_pWindow = pWindow;
    xcb_connection_t* pConnection = pWindow != nullptr ? AppConnection() : nullptr;
    if (pConnection == nullptr || pWindow->winId() == 0)
        return false;
    if (pConnection != m_pConnection)
    {
        // Ids of another connection mean nothing on this one.
        m_mapPixmaps.clear();
        m_pending.clear();
        m_nContext = 0;
        m_nCheckedWindow = 0;
        m_nDepth = 0;
        m_pConnection = pConnection;
    }
    const auto nWindow = static_cast<std::uint32_t>(pWindow->winId());
    // The check waits for the server, so its result is kept for as long as the window id stays the
    // same.
    if (nWindow != m_nCheckedWindow)
    {
        int nDepth = 0;
        m_bCheckedUsable = CheckWindow(nWindow, nDepth);
        m_nCheckedWindow = nWindow;
        // A copy needs source and target of equal depth, and a graphics context is bound to one
        // depth too. Another window of the same depth keeps the stored pictures; a change from 24
        // to 32 drops them.
        if (m_bCheckedUsable && nDepth != m_nDepth)
        {
            Clear();
            if (m_nContext != 0)
                xcb_free_gc(pConnection, m_nContext);
            m_nContext = 0;
            m_nDepth = nDepth;
        }
    }
    if (!m_bCheckedUsable)
        return false;
    if (!EnsureContext(nWindow))
    {
        // Not asked again for this window.
        m_bCheckedUsable = false;
        return false;
    }
    m_nWindow = nWindow;
    return true;
}

bool CServerPictures::CheckWindow(std::uint32_t nWindow, int& nDepth)
{
    // Store sends image memory unchanged, so program and server both have to use little-endian
    // pixels.
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return false;
    auto* c = static_cast<xcb_connection_t*>(m_pConnection);
    const xcb_setup_t* pSetup = xcb_get_setup(c);
    if (pSetup == nullptr || pSetup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;

    xcb_get_window_attributes_reply_t* pAttributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, nWindow), nullptr);
    xcb_get_geometry_reply_t* pGeometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, nWindow), nullptr);
    const bool bAnswered = pAttributes != nullptr && pGeometry != nullptr;
    // Both values are read out before the replies, which xcb hands over as malloc memory, are
    // freed.
    const xcb_visualid_t nVisual = bAnswered ? pAttributes->visual : 0;
    nDepth = bAnswered ? pGeometry->depth : 0;
    std::free(pAttributes);
    std::free(pGeometry);
    if (!bAnswered || (nDepth != 24 && nDepth != 32))
        return false;

    // A QImage's RGB32 pixel as it lies in memory: 32 bits, blue in the lowest byte.
    bool bFormat = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(pSetup); it.rem > 0; xcb_format_next(&it))
        if (it.data->depth == nDepth)
            bFormat = it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    if (!bFormat)
        return false;
    // The window reports only a visual id, so its masks are looked up by walking the screens and
    // depths. They must match RGB32, with red in bits 16 to 23; an unknown visual counts as
    // unusable.
    for (auto screen = xcb_setup_roots_iterator(pSetup); screen.rem > 0; xcb_screen_next(&screen))
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem > 0;
             xcb_depth_next(&depth))
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem > 0;
                 xcb_visualtype_next(&visual))
                if (visual.data->visual_id == nVisual)
                    return depth.data->depth == nDepth &&
                           (visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                            visual.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
                           visual.data->red_mask == 0xFF0000 &&
                           visual.data->green_mask == 0x00FF00 &&
                           visual.data->blue_mask == 0x0000FF;
    return false;
}

// One context serves both uploads and copies. It is created against the window but also works for
// the pixmaps, which have the same depth.
bool CServerPictures::EnsureContext(std::uint32_t nDrawable)
{
    if (m_nContext != 0)
        return true;
    auto* c = static_cast<xcb_connection_t*>(m_pConnection);
    const xcb_gcontext_t nContext = xcb_generate_id(c);
    // No exposure events: a copy from a whole picture never needs them, and each one would
    // wake the program.
    const std::uint32_t nNoExposures = 0;
    // The checked form waits for the answer, so a refusal shows up here and the id is never
    // stored.
    xcb_generic_error_t* pError = xcb_request_check(
        c, xcb_create_gc_checked(c, nContext, nDrawable, XCB_GC_GRAPHICS_EXPOSURES, &nNoExposures));
    if (pError != nullptr)
    {
        std::free(pError);
        return false;
    }
    m_nContext = nContext;
    return true;
}

// Success means only that the upload is queued; Draw finds the picture after Commit has accepted
// it. Needs a successful Attach.
bool CServerPictures::Store(int nKey, const QImage& image, const QRect& rcSource)
{
    auto* c = static_cast<xcb_connection_t*>(m_pConnection);
    // The rectangle must lie inside the image, or the row copies would read past its memory. The
    // size limit also keeps band offsets within the signed 16-bit range.
    if (m_nWindow == 0 || image.format() != QImage::Format_RGB32 || rcSource.isEmpty() ||
        !image.rect().contains(rcSource) || rcSource.width() > 0x7FFF || rcSource.height() > 0x7FFF)
        return false;

    const auto nRowBytes = static_cast<std::size_t>(rcSource.width()) * 4;
    // Requests are limited in length; a tall picture goes in bands of rows.
    const std::size_t nMaxBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
    const std::size_t nHeader = 64;
    // A band holds at least one whole row, so a row that does not fit is refused.
    if (nMaxBytes < nHeader + nRowBytes)
        return false;
    // With a limit of 262140 bytes and a width of 1000, a row takes 4000 bytes and 65 rows fit, so
    // a height of 200 goes out as bands of 65, 65, 65 and 5 rows.
    const int nBandRows = static_cast<int>(std::min<std::size_t>(
        (nMaxBytes - nHeader) / nRowBytes, static_cast<std::size_t>(rcSource.height())));

    CPending pending;
    pending.nKey = nKey;
    pending.pixmap = CPixmap{xcb_generate_id(c), rcSource.size()};
    // The creation must be the first sequence, because Commit tells by index 0 whether a pixmap
    // exists. Errors of checked requests wait in xcb until they are asked for.
    pending.sequences.push_back(
        xcb_create_pixmap_checked(c, static_cast<std::uint8_t>(m_nDepth), pending.pixmap.nId,
                                  m_nWindow, static_cast<std::uint16_t>(rcSource.width()),
                                  static_cast<std::uint16_t>(rcSource.height()))
            .sequence);
    std::vector<std::uint8_t> band;
    for (int y = 0; y < rcSource.height(); y += nBandRows)
    {
        const int nRows = std::min(nBandRows, rcSource.height() - y);
        band.resize(nRowBytes * static_cast<std::size_t>(nRows));
        // Rows are copied one by one because the image's lines can be longer than the chosen
        // rectangle, while the request expects them packed. Four bytes per pixel already meet the
        // 32-bit row padding.
        for (int row = 0; row < nRows; ++row)
            std::memcpy(band.data() + nRowBytes * static_cast<std::size_t>(row),
                        image.constScanLine(rcSource.top() + y + row) +
                            static_cast<std::ptrdiff_t>(rcSource.left()) * 4,
                        nRowBytes);
        pending.sequences.push_back(
            xcb_put_image_checked(
                c, XCB_IMAGE_FORMAT_Z_PIXMAP, pending.pixmap.nId, m_nContext,
                static_cast<std::uint16_t>(rcSource.width()), static_cast<std::uint16_t>(nRows), 0,
                static_cast<std::int16_t>(y), 0, static_cast<std::uint8_t>(m_nDepth),
                static_cast<std::uint32_t>(band.size()), band.data())
                .sequence);
    }
    m_pending.push_back(std::move(pending));
    return true;
}

bool CServerPictures::Commit()
{
    auto* c = static_cast<xcb_connection_t*>(m_pConnection);
    bool bAll = true;
    for (CPending& pending : m_pending)
    {
        bool bCreated = true;
        bool bFailed = false;
        // The loop goes on after an error, so that the answers to the remaining requests are
        // collected too.
        for (std::size_t i = 0; i < pending.sequences.size(); ++i)
            if (xcb_generic_error_t* pError =
                    xcb_request_check(c, xcb_void_cookie_t{pending.sequences[i]}))
            {
                std::free(pError);
                // If creation itself failed there is nothing to free; if only a band failed, the
                // pixmap exists and is released below.
                bCreated = bCreated && i != 0;
                bFailed = true;
            }
        if (bFailed)
        {
            if (bCreated)
                Release(pending.pixmap.nId);
            bAll = false;
            continue;
        }
        // The old picture goes only once its replacement is complete, so a failed upload leaves
        // the key as it was. If a key was queued twice, the later upload wins.
        if (auto it = m_mapPixmaps.find(pending.nKey); it != m_mapPixmaps.end())
            Release(it->second.nId);
        m_mapPixmaps[pending.nKey] = pending.pixmap;
    }
    m_pending.clear();
    return bAll;
}

bool CServerPictures::Draw(int nKey, QPoint ptAt, const QRegion& area)
{
    const auto it = m_mapPixmaps.find(nKey);
    if (m_nWindow == 0 || it == m_mapPixmaps.end())
        return false;
    auto* c = static_cast<xcb_connection_t*>(m_pConnection);
    const QRect rcPicture(QPoint(0, 0), it->second.size);
    for (const QRect& rc : area)
    {
        // The area is moved into picture coordinates and clipped. For a 100 x 50 picture at 20, 10
        // and an area of 60 x 40 at 0, 0 this leaves 40 x 30 at 0, 0, which is copied to 20, 10.
        const QRect rcFrom = rc.translated(-ptAt) & rcPicture;
        if (rcFrom.isEmpty())
            continue;
        const QPoint ptTo = rcFrom.topLeft() + ptAt;
        // Rectangles before this one may already have been queued when false is returned.
        if (!FitsCoordinate(ptTo.x()) || !FitsCoordinate(ptTo.y()))
            return false;
        // Not checked, so drawing never waits for an answer; the request can stay in xcb's buffer
        // until Flush.
        xcb_copy_area(c, it->second.nId, m_nWindow, m_nContext,
                      static_cast<std::int16_t>(rcFrom.x()), static_cast<std::int16_t>(rcFrom.y()),
                      static_cast<std::int16_t>(ptTo.x()), static_cast<std::int16_t>(ptTo.y()),
                      static_cast<std::uint16_t>(rcFrom.width()),
                      static_cast<std::uint16_t>(rcFrom.height()));
    }
    return true;
}

void CServerPictures::Flush()
{
    if (m_pConnection != nullptr)
        xcb_flush(static_cast<xcb_connection_t*>(m_pConnection));
}

void CServerPictures::Clear()
{
    // Pictures still on their way are taken or refused first, so that none is left behind.
    if (!m_pending.empty())
        Commit();
    for (const auto& [nKey, pixmap] : m_mapPixmaps)
        Release(pixmap.nId);
    if (!m_mapPixmaps.empty())
        Flush();
    m_mapPixmaps.clear();
}

// The server handles requests in order, so copies issued earlier still complete. The callers drop
// or overwrite the id afterwards.
void CServerPictures::Release(std::uint32_t nPixmap)
{
    xcb_free_pixmap(static_cast<xcb_connection_t*>(m_pConnection), nPixmap);
}
