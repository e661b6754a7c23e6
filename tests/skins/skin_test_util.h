#pragma once

#include "toolkit/color_ref.h"
#include "toolkit/shared_bitmap.h"
#include "toolkit/shared_rgn.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <string>
#include <utime.h>

// Writes a w x h BMP filled with fill and a rectangle of mark at (1, 1) .. (w-2, h-2), so that a
// transparent fill leaves a known outline.
inline bool WriteTestPicture(const std::string& path, int w, int h, QColor fill, QColor mark,
                             const char* format = "BMP")
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    if (w > 2 && h > 2)
    {
        QPainter painter(&image);
        painter.fillRect(1, 1, w - 2, h - 2, mark);
    }
    return image.save(QString::fromStdString(path), format);
}

inline void SetWriteTime(const std::string& path, std::int64_t seconds)
{
    struct utimbuf times
    {
    };
    times.actime = static_cast<time_t>(seconds);
    times.modtime = static_cast<time_t>(seconds);
    ::utime(path.c_str(), &times);
}

inline QColor PixelOf(const CSharedBitmap& picture, int x, int y)
{
    return ColorRefToQColor(picture.GetPixel(x, y));
}

// nRects one-pixel rectangles, one per row, alternately placed so that no two rows merge: an
// outline of exactly that many rectangles, which no picture of a test needs to be drawn for.
inline CSharedRgn RowsRegion(std::size_t nRects)
{
    CBandRegion region;
    const CBandRegion::Span spans[] = {{0, 1}, {2, 3}};
    for (std::size_t i = 0; i < nRects; ++i)
    {
        const auto y = static_cast<std::int32_t>(i);
        region.AppendBand(y, y + 1, {&spans[i % 2], 1});
    }
    CSharedRgn rgn;
    rgn.CreateFromRegion(std::move(region));
    return rgn;
}
