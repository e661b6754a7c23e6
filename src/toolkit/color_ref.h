#pragma once

#include <QColor>
#include <QRgb>
#include <cstdint>

// Colours are kept the way skins store them: 0x00BBGGRR, red in the low byte.
// As a transparent colour, -1 means none: the picture is opaque.
using ColorRef = std::int32_t;
inline constexpr ColorRef kNoColor = -1;

constexpr ColorRef MakeColorRef(int nRed, int nGreen, int nBlue)
{
    return static_cast<ColorRef>((static_cast<std::uint32_t>(nRed) & 0xFFu) |
                                 ((static_cast<std::uint32_t>(nGreen) & 0xFFu) << 8) |
                                 ((static_cast<std::uint32_t>(nBlue) & 0xFFu) << 16));
}

// 0x00BBGGRR -> 0xFFRRGGBB (an opaque QRgb). -1 gives opaque white.
constexpr QRgb ColorRefToQRgb(ColorRef color)
{
    const auto c = static_cast<std::uint32_t>(color);
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// The alpha byte of the pixel is dropped.
constexpr ColorRef QRgbToColorRef(QRgb rgb)
{
    return static_cast<ColorRef>(((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16));
}

inline QColor ColorRefToQColor(ColorRef color)
{
    return QColor::fromRgb(ColorRefToQRgb(color));
}

inline ColorRef QColorToColorRef(const QColor& color)
{
    return QRgbToColorRef(color.rgb());
}
