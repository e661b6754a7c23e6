#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWindow>
#include <cstdint>
#include <map>
#include <vector>

// Pictures kept in the X server and copied into one window there: a small picture shown again
// and again (a clock's digits) then crosses the connection once instead of every time. Only on
// the xcb platform, for a window whose pixels have the layout of a 32-bit RGB QImage; anywhere
// else Attach says no and the caller paints as usual.
class CServerPictures
{
public:
    CServerPictures() = default;
    CServerPictures(const CServerPictures&) = delete;
    CServerPictures& operator=(const CServerPictures&) = delete;
    ~CServerPictures();

    // Targets the window; false when its pixels cannot take stored pictures. A window of
    // another depth than the one before drops the stored pictures. Asks the server only when
    // the window is new to it.
    bool Attach(QWindow* pWindow);
    bool IsAttached() const { return m_nWindow != 0; }

    // Sends the part rcSource of an RGB32 picture to be kept as nKey, in place of any picture
    // of that key, from Commit on; false when it cannot be sent.
    bool Store(int nKey, const QImage& image, const QRect& rcSource);
    // Waits once for the server's answer to every picture stored since the last Commit and
    // keeps those it took; false when it refused any.
    bool Commit();
    bool Has(int nKey) const { return m_mapPixmaps.count(nKey) != 0; }
    // Copies the picture of nKey with its top-left corner at ptAt (window coordinates), clipped
    // to the area; the request goes out at the next Flush.
    bool Draw(int nKey, QPoint ptAt, const QRegion& area);
    void Flush();
    // Frees every stored picture.
    void Clear();
    int GetCount() const { return static_cast<int>(m_mapPixmaps.size()); }

private:
    struct CPixmap
    {
        std::uint32_t nId = 0;
        QSize size;
    };

    struct CPending
    {
        int nKey = 0;
        CPixmap pixmap;
        std::vector<std::uint32_t> sequences; // the checked requests' cookies
    };

    bool CheckWindow(std::uint32_t nWindow, int& nDepth);
    bool EnsureContext(std::uint32_t nDrawable);
    void Release(std::uint32_t nPixmap);

    void* m_pConnection = nullptr; // xcb_connection_t, kept out of this header
    QPointer<QWindow> m_pWindow;
    std::uint32_t m_nWindow = 0;
    std::uint32_t m_nCheckedWindow = 0;
    bool m_bCheckedUsable = false;
    int m_nDepth = 0;
    std::uint32_t m_nContext = 0; // the graphics context, for m_nDepth
    std::map<int, CPixmap> m_mapPixmaps;
    std::vector<CPending> m_pending;
};
