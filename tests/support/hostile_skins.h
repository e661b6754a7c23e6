#pragma once

// Skins made to hurt: small files whose outlines no window can take.

#include <QImage>
#include <cstdint>
#include <string>

namespace testsupport
{

// A skin record (kind 1: main window, kind 2: remind window) whose outline, the "Main window"
// element's or frame 0's, is n bars across and n bars down: 2 n rectangles in the file that
// unite into n + n x n.
inline std::string GridOutlineRecord(int nKind, int n, const std::string& strName)
{
    std::string s;
    const auto i32 = [&s](std::int64_t v)
    {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    };
    const auto count = [&s](int v)
    {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8));
    };
    const auto str = [&s](const std::string& text)
    {
        s.push_back(static_cast<char>(text.size()));
        s += text;
    };
    const auto region = [&]
    {
        i32(32 + 16 * 2 * n);
        for (const std::int64_t v : {32, 1, 2 * n, 16 * 2 * n, 0, 0, 4 * n, 4 * n})
            i32(v);
        for (int i = 0; i < n; ++i)
            for (const std::int64_t v : {0, 2 * i, 4 * n, 2 * i + 1})
                i32(v);
        for (int i = 0; i < n; ++i)
            for (const std::int64_t v : {2 * i, 0, 2 * i + 1, 4 * n})
                i32(v);
    };
    const bool bRemind = nKind == 2;
    for (const std::int64_t v : {nKind, bRemind ? 100 : 0, 0, 0, 1})
        i32(v);
    s.push_back(0); // reciprocate
    count(0);       // element pictures
    i32(bRemind ? 0 : 1);
    if (!bRemind)
    {
        str("Main window");
        region();
    }
    count(0); // positions
    count(bRemind ? 1 : 0);
    if (bRemind)
        str("frame.png");
    i32(bRemind ? 1 : 0);
    if (bRemind)
        region();
    count(0); // embedding times
    count(0); // element colours
    count(bRemind ? 1 : 0);
    if (bRemind)
        i32(0xFF00FF);
    str(strName);
    return s;
}

// Single pixels of black and magenta in turn: an outline of w / 2 rectangles per row (for an
// even w), no two rows alike.
inline QImage Checkerboard(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
    {
        auto* pRow = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            pRow[x] = (x + y) % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 0, 255);
    }
    return image;
}

} // namespace testsupport
