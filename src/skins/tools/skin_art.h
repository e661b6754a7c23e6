#pragma once

// The pictures of the skins that ship with Brevio, drawn here so that every pixel is our own.
// Every picture is opaque RGB with kArtKey where it is see-through; shapes are drawn smooth and
// then cut at half coverage, so no edge bleeds the key colour.

#include "toolkit/color_ref.h"

#include <QColor>
#include <QImage>

inline constexpr ColorRef kArtKey = MakeColorRef(255, 0, 255);

enum class ButtonGlyph
{
    Skin,
    Minimize,
    About,
    Help,
    Remind,
};

enum class ButtonState
{
    Up,
    Over,
    Down,
};

struct DigitStyle
{
    int nWidth;
    int nHeight;
    QColor lit;
    QColor ghost;      // unlit segments; invalid: not drawn
    QColor background; // invalid: the key colour
};

// nSymbol 0..9 for the digits, 10 for ":".
QImage DrawDigit(int nSymbol, const DigitStyle& style);

struct ButtonStyle
{
    int nSide;
    bool bRound;
    QColor face;
    QColor glyph;
};

QImage DrawButton(ButtonGlyph glyph, ButtonState state, const ButtonStyle& style);

// Main window backgrounds.
QImage DrawClassicBackground(int nWidth, int nHeight, const QRect& panel);
QImage DrawSunriseBackground(int nWidth, int nHeight);

// Remind window frames; each has an opaque label at the bottom for the time display.
QImage DrawPlaneFrame(int nFrame, int nFrames, int nWidth, int nHeight, const QRect& label);
QImage DrawBallFrame(int nFrame, int nFrames, int nWidth, int nHeight, const QRect& label);
QImage DrawButterflyFrame(int nFrame, int nFrames, int nWidth, int nHeight, const QRect& label);
