/*
 * Paints the digits, buttons, window backgrounds and animation frames of the skins with QPainter.
 * Each Draw function opens a transparent Canvas, paints antialiased shapes on it, ends the painter
 * and passes the canvas to Flatten, which makes every pixel opaque. The functions share no
 * changing state, so a picture depends only on the arguments. Buttons and digits scale with their
 * given size, while the animated figures have fixed pixel sizes and only their place follows the
 * window and label.
 */
#include "skins/tools/skin_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <array>
#include <cmath>
#include <numbers>

namespace
{

// A transparent canvas to draw on smoothly; Flatten turns it into an opaque keyed picture.
QImage Canvas(int nWidth, int nHeight)
{
    // This format keeps colour apart from alpha, so a half-covered red edge pixel still reads as
    // full red in Flatten. A premultiplied format would give darkened edges there. The fill is
    // needed because a new QImage holds undefined pixels.
    QImage image(nWidth, nHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// Cuts the soft edges: alpha 127 becomes the background, alpha 128 becomes the shape's own opaque
// colour. Without a valid background the key colour is used. Translucent paint survives only where
// it lies on something already opaque.
QImage Flatten(const QImage& canvas, QColor background = QColor())
{
    QImage out(canvas.size(), QImage::Format_RGB32);
    const QRgb key = background.isValid() ? background.rgb() : ColorRefToQRgb(kArtKey);
    for (int y = 0; y < canvas.height(); ++y)
    {
        const auto* pIn = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        auto* pOut = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x)
        {
            const QRgb p = pIn[x];
            if (qAlpha(p) < 128)
            {
                pOut[x] = key;
                continue;
            }
            QRgb rgb = qRgb(qRed(p), qGreen(p), qBlue(p));
            // The key colour itself must never appear inside a shape.
            if ((rgb & 0xFFFFFFu) == (ColorRefToQRgb(kArtKey) & 0xFFFFFFu))
            {
                rgb = qRgb(254, 0, 254);
            }
            pOut[x] = rgb;
        }
    }
    return out;
}

// Clears the pen as well, since QPainter starts with a black one that would outline every filled
// shape.
void Smooth(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
}

// Seven segments a..g: top, top right, bottom right, bottom, bottom left, top left, middle.
constexpr std::array<unsigned, 10> kSegments = {
    0b0111111, 0b0000110, 0b1011011, 0b1001111, 0b1100110,
    0b1101101, 0b1111101, 0b0000111, 0b1111111, 0b1101111,
};

// Returns segment nIndex, numbered like the bits of kSegments, as a six-cornered bar with pointed
// ends for a picture of w by h and stroke t. For w = 22, h = 36, t = 4.4 the margin is 2.64 and g
// is 0.66, so the top bar runs from x = 3.3 to 18.7 around y = 4.84.
QPolygonF Segment(int nIndex, double w, double h, double t)
{
    const double m = t * 0.6;  // margin to the picture's edge
    const double g = t * 0.15; // gap between segments
    const double mid = h / 2;
    auto horizontal = [&](double y)
    {
        return QPolygonF({QPointF(m + g, y), QPointF(m + g + t / 2, y - t / 2),
                          QPointF(w - m - g - t / 2, y - t / 2), QPointF(w - m - g, y),
                          QPointF(w - m - g - t / 2, y + t / 2),
                          QPointF(m + g + t / 2, y + t / 2)});
    };
    auto vertical = [&](double x, double y0, double y1)
    {
        return QPolygonF({QPointF(x, y0 + g), QPointF(x + t / 2, y0 + g + t / 2),
                          QPointF(x + t / 2, y1 - g - t / 2), QPointF(x, y1 - g),
                          QPointF(x - t / 2, y1 - g - t / 2), QPointF(x - t / 2, y0 + g + t / 2)});
    };
    // These are the centre lines of the bars, half a stroke inside the margin, so the outer edge
    // of a bar lies exactly on the margin.
    const double top = m + t / 2;
    const double bottom = h - m - t / 2;
    const double left = m + t / 2;
    const double right = w - m - t / 2;
    switch (nIndex)
    {
    case 0:
        return horizontal(top);
    case 1:
        return vertical(right, top, mid);
    case 2:
        return vertical(right, mid, bottom);
    case 3:
        return horizontal(bottom);
    case 4:
        return vertical(left, mid, bottom);
    case 5:
        return vertical(left, top, mid);
    default:
        return horizontal(mid);
    }
}

// Paints a button's symbol into a square of side s. All measures are fractions of s, so the symbol
// keeps its proportions at any size.
void DrawGlyph(QPainter& painter, ButtonGlyph glyph, double s, QColor colour)
{
    painter.setBrush(colour);
    // DrawButton has set an outline pen for the button body; left in place, it would also outline
    // the symbol.
    painter.setPen(Qt::NoPen);
    const double c = s / 2;
    switch (glyph)
    {
    case ButtonGlyph::Skin:
    {
        const QColor dots[] = {QColor(230, 60, 60), QColor(60, 190, 80), QColor(70, 120, 240)};
        for (int i = 0; i < 3; ++i)
        {
            // Starts at -90 degrees, which is straight up because y grows downwards, and goes on
            // in steps of 120 degrees. With s = 20 the first dot is centred at (10, 6). These dots
            // keep their own colours and ignore the colour argument.
            const double angle = -std::numbers::pi / 2 + i * 2 * std::numbers::pi / 3;
            painter.setBrush(dots[i]);
            painter.drawEllipse(
                QPointF(c + s * 0.2 * std::cos(angle), c + s * 0.2 * std::sin(angle)), s * 0.13,
                s * 0.13);
        }
        break;
    }
    case ButtonGlyph::Minimize:
        painter.drawRect(QRectF(s * 0.28, s * 0.6, s * 0.44, s * 0.12));
        break;
    case ButtonGlyph::About:
        painter.drawEllipse(QPointF(c, s * 0.3), s * 0.08, s * 0.08);
        painter.drawRect(QRectF(c - s * 0.07, s * 0.44, s * 0.14, s * 0.3));
        break;
    case ButtonGlyph::Help:
    {
        QPainterPath hook;
        hook.arcMoveTo(QRectF(c - s * 0.17, s * 0.2, s * 0.34, s * 0.3), 180);
        // Qt counts arc angles counterclockwise, so -250 runs clockwise from the left end over the
        // top and down the right side, ending just right of the bottom. The line then leads to the
        // middle, above the dot.
        hook.arcTo(QRectF(c - s * 0.17, s * 0.2, s * 0.34, s * 0.3), 180, -250);
        hook.lineTo(c, s * 0.6);
        // strokePath takes its pen as an argument and leaves the painter's own pen off, so the dot
        // below is drawn without an outline.
        painter.strokePath(hook, QPen(colour, s * 0.11, Qt::SolidLine, Qt::RoundCap));
        painter.drawEllipse(QPointF(c, s * 0.75), s * 0.07, s * 0.07);
        break;
    }
    case ButtonGlyph::Remind:
    {
        const QPen pen(colour, s * 0.09, Qt::SolidLine, Qt::RoundCap);
        // The ring and the two hands are lines only, so the brush is turned off; otherwise the
        // ring would be a filled disc that hides the hands.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen);
        painter.drawEllipse(QPointF(c, c), s * 0.26, s * 0.26);
        painter.drawLine(QPointF(c, c), QPointF(c, c - s * 0.17));
        painter.drawLine(QPointF(c, c), QPointF(c + s * 0.13, c));
        break;
    }
    }
}

// Scales brightness by nFactor percent. QColor::darker divides, so the factor is inverted first:
// 75 becomes darker(133), about three quarters of the brightness. nFactor must be above zero.
QColor Shade(QColor colour, int nFactor)
{
    return nFactor >= 100 ? colour.lighter(nFactor) : colour.darker(100 * 100 / nFactor);
}

// The label under a remind window animation that carries the time display.
void DrawLabel(QPainter& painter, const QRect& label, QColor fill, QColor edge)
{
    painter.setPen(QPen(edge, 2));
    painter.setBrush(fill);
    // The pen is 2 wide and centred on the outline, so moving the outline in by 1 keeps the whole
    // border inside the label rectangle.
    painter.drawRoundedRect(QRectF(label).adjusted(1, 1, -1, -1), 8, 8);
    painter.setPen(Qt::NoPen);
}

} // namespace

// Any nSymbol other than 10 is used as an index into kSegments without a check, so it must be 0 to
// 9.
QImage DrawDigit(int nSymbol, const DigitStyle& style)
{
    const bool bColon = nSymbol == 10;
    const int w = style.nWidth;
    const int h = style.nHeight;
    QImage canvas = Canvas(w, h);
    QPainter painter(&canvas);
    Smooth(painter);
    const double t = w / 5.0;
    if (bColon)
    {
        painter.setBrush(style.lit);
        painter.drawEllipse(QPointF(w / 2.0, h * 0.32), t * 0.55, t * 0.55);
        painter.drawEllipse(QPointF(w / 2.0, h * 0.68), t * 0.55, t * 0.55);
    }
    else
    {
        const unsigned mask = kSegments[static_cast<std::size_t>(nSymbol)];
        for (int i = 0; i < 7; ++i)
        {
            // Bit i stands for segment i. Digit 1 has the mask 0000110, so only segments 1 and 2,
            // the two on the right, are lit.
            const bool bLit = (mask >> i) & 1u;
            // With a valid ghost colour the unlit segments are drawn too, in that colour, like the
            // dark bars of a real display.
            if (!bLit && !style.ghost.isValid())
            {
                continue;
            }
            painter.setBrush(bLit ? style.lit : style.ghost);
            painter.drawPolygon(Segment(i, w, h, t));
        }
    }
    painter.end();
    return Flatten(canvas, style.background);
}

QImage DrawButton(ButtonGlyph glyph, ButtonState state, const ButtonStyle& style)
{
    const int s = style.nSide;
    QImage canvas = Canvas(s, s);
    QPainter painter(&canvas);
    Smooth(painter);
    // Over brightens the face and Down darkens it; the gradient below is built on this result, so
    // the shades multiply.
    const QColor face = state == ButtonState::Over   ? Shade(style.face, 135)
                        : state == ButtonState::Down ? Shade(style.face, 75)
                                                     : style.face;
    QLinearGradient gradient(0, 0, 0, s);
    // A raised button is lighter at the top. For Down the gradient is turned round, dark at the
    // top, which makes the face look pushed in.
    gradient.setColorAt(0, state == ButtonState::Down ? Shade(face, 80) : Shade(face, 130));
    gradient.setColorAt(1, state == ButtonState::Down ? Shade(face, 120) : Shade(face, 80));
    painter.setBrush(gradient);
    painter.setPen(QPen(Shade(style.face, 55), 1));
    // The half pixel inset puts the centre of the 1 pixel outline in the middle of the border
    // pixels, so it is neither blurred nor cut off at the picture's edge.
    const QRectF body(0.5, 0.5, s - 1.0, s - 1.0);
    if (style.bRound)
    {
        painter.drawEllipse(body);
    }
    else
    {
        painter.drawRoundedRect(body, s * 0.25, s * 0.25);
    }
    if (state == ButtonState::Down)
    {
        // The body is already painted, so only the symbol moves right and down with the press.
        painter.translate(0.8, 0.8);
    }
    DrawGlyph(painter, glyph, s,
              state == ButtonState::Over ? Shade(style.glyph, 120) : style.glyph);
    painter.end();
    return Flatten(canvas);
}

// The corners outside the rounded body stay transparent on the canvas and so come out in the key
// colour, which gives the window its shape.
QImage DrawClassicBackground(int nWidth, int nHeight, const QRect& panel)
{
    QImage canvas = Canvas(nWidth, nHeight);
    QPainter painter(&canvas);
    Smooth(painter);
    QLinearGradient body(0, 0, 0, nHeight);
    body.setColorAt(0, QColor(70, 92, 140));
    body.setColorAt(0.5, QColor(38, 52, 92));
    body.setColorAt(1, QColor(22, 30, 60));
    painter.setBrush(body);
    painter.setPen(QPen(QColor(150, 170, 220), 2));
    painter.drawRoundedRect(QRectF(2, 2, nWidth - 4, nHeight - 4), 20, 20);
    // A gloss over the upper half.
    QLinearGradient gloss(0, 4, 0, nHeight / 2.0);
    // The gloss is translucent but lies wholly on the opaque body, so the blended pixels are
    // opaque and pass through Flatten unchanged.
    gloss.setColorAt(0, QColor(255, 255, 255, 70));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gloss);
    painter.drawRoundedRect(QRectF(8, 5, nWidth - 16, nHeight / 2.0 - 4), 14, 14);
    // The display panel the digits sit on.
    painter.setBrush(QColor(12, 24, 30));
    // The fill set above has to match the digit background in MakeClassic, since the digit
    // pictures cover parts of this panel.
    painter.setPen(QPen(QColor(110, 130, 170), 1.5));
    painter.drawRoundedRect(QRectF(panel), 6, 6);
    painter.end();
    return Flatten(canvas);
}

// The window is an ellipse; everything outside it becomes the key colour. The gradient is centred
// low in the picture, at (140, 135) for 280 by 150, so the brightest part lies near the bottom.
QImage DrawSunriseBackground(int nWidth, int nHeight)
{
    QImage canvas = Canvas(nWidth, nHeight);
    QPainter painter(&canvas);
    Smooth(painter);
    QRadialGradient sun(nWidth / 2.0, nHeight * 0.9, nWidth * 0.7);
    sun.setColorAt(0, QColor(255, 236, 150));
    sun.setColorAt(0.55, QColor(252, 176, 70));
    sun.setColorAt(1, QColor(214, 92, 44));
    painter.setBrush(sun);
    painter.setPen(QPen(QColor(150, 60, 30), 2));
    painter.drawEllipse(QRectF(2, 2, nWidth - 4, nHeight - 4));
    // Rays along the rim.
    painter.setPen(QPen(QColor(255, 246, 200, 120), 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 12; ++i)
    {
        const double angle = i * std::numbers::pi / 6;
        const QPointF c(nWidth / 2.0, nHeight / 2.0);
        // The rays run from 0.40 to 0.46 of the width and height, while the rim is near 0.5. They
        // therefore stay on the opaque sun, which their translucent colour needs to survive
        // Flatten.
        const QPointF inner(c.x() + std::cos(angle) * nWidth * 0.40,
                            c.y() + std::sin(angle) * nHeight * 0.40);
        const QPointF outer(c.x() + std::cos(angle) * nWidth * 0.46,
                            c.y() + std::sin(angle) * nHeight * 0.46);
        painter.drawLine(inner, outer);
    }
    painter.end();
    return Flatten(canvas);
}

QImage DrawPlaneFrame(int nFrame, int nFrames, int nWidth, int nHeight, const QRect& label)
{
    QImage canvas = Canvas(nWidth, nHeight);
    QPainter painter(&canvas);
    Smooth(painter);
    // One full turn is spread over nFrames, so the step from the last frame back to frame 0 is as
    // large as any other. nFrames must not be zero.
    const double phase = 2 * std::numbers::pi * nFrame / nFrames;
    const double lift = 6 * std::sin(phase);
    // The tilt runs a quarter turn ahead of the lift, so the nose points the way the plane moves.
    // Of 8 frames, frame 0 has lift 0 and tilt 6, nose down and sinking; frame 2 is at the lowest
    // point with the tilt at 0.
    const double tilt = 6 * std::cos(phase);
    // The move comes before the rotation so that the plane turns about its own middle rather than
    // about the picture's corner.
    painter.translate(nWidth / 2.0, (label.top() - 4) / 2.0 + lift);
    painter.rotate(tilt);
    const QPolygonF upper({QPointF(60, 0), QPointF(-55, -32), QPointF(-30, 2)});
    const QPolygonF lower({QPointF(60, 0), QPointF(-30, 2), QPointF(-45, 24)});
    const QPolygonF keel({QPointF(60, 0), QPointF(-30, 2), QPointF(-22, 12)});
    painter.setPen(QPen(QColor(60, 80, 120), 1.5));
    painter.setBrush(QColor(250, 250, 246));
    painter.drawPolygon(upper);
    painter.setBrush(QColor(214, 222, 236));
    painter.drawPolygon(lower);
    painter.setBrush(QColor(170, 184, 210));
    painter.drawPolygon(keel);
    // The streaks and the label are given in picture coordinates; without the reset they would
    // move and tilt with the plane.
    painter.resetTransform();
    // Air streaks behind it, moving back frame by frame.
    painter.setPen(QPen(QColor(120, 170, 230), 2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i)
    {
        const double x = 8 + std::fmod(nFrame * 5.0 + i * 9.0, 24.0);
        const double y = label.top() / 2.0 - 10 + i * 10 + lift;
        painter.drawLine(QPointF(x, y), QPointF(x + 14, y));
    }
    painter.setPen(Qt::NoPen);
    DrawLabel(painter, label, QColor(236, 244, 255), QColor(70, 110, 170));
    painter.end();
    return Flatten(canvas);
}

QImage DrawBallFrame(int nFrame, int nFrames, int nWidth, int nHeight, const QRect& label)
{
    QImage canvas = Canvas(nWidth, nHeight);
    QPainter painter(&canvas);
    Smooth(painter);
    // One bounce per cycle: high in the middle of it, squashed on the floor at its ends.
    const double t = static_cast<double>(nFrame) / nFrames;
    const double height = std::sin(std::numbers::pi * t);
    const double floor = label.top() - 6.0;
    const double radius = 26;
    // Near the floor the ball is flattened: height 0 gives 0.7, and from 0.25 upwards it stays
    // round. Dividing the width by the same factor keeps the area constant, with radii of about
    // 37.1 by 18.2 at the lowest point.
    const double squash = height < 0.25 ? 1 - (0.25 - height) * 1.2 : 1.0;
    const double ry = radius * squash;
    const double rx = radius / squash;
    // At height 0 the bottom of the ball touches the floor line. At height 1 the centre is at
    // radius + 6, so the top stays 6 pixels below the picture's edge whatever the label position.
    // For label.top() = 116 the centre moves from 91.8 to 32.
    const double cy = floor - ry - height * (floor - 2 * radius - 6);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawEllipse(QPointF(nWidth / 2.0, floor - 2), rx * (0.6 + 0.4 * (1 - height)), 4);
    QRadialGradient shine(nWidth / 2.0 - rx / 3, cy - ry / 3, radius * 1.4);
    shine.setColorAt(0, QColor(255, 190, 190));
    shine.setColorAt(0.4, QColor(230, 50, 60));
    shine.setColorAt(1, QColor(130, 10, 30));
    painter.setBrush(shine);
    painter.drawEllipse(QPointF(nWidth / 2.0, cy), rx, ry);
    painter.setPen(QPen(QColor(255, 240, 240), 3));
    painter.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, hence the factor 16. The stripe spans 120 degrees
    // and its start makes one full turn per cycle, so the ball seems to roll.
    painter.drawArc(QRectF(nWidth / 2.0 - rx, cy - ry, 2 * rx, 2 * ry),
                    static_cast<int>(16 * (20 + 360 * t)), 16 * 120);
    painter.setPen(Qt::NoPen);
    DrawLabel(painter, label, QColor(255, 242, 214), QColor(180, 80, 40));
    painter.end();
    return Flatten(canvas);
}

QImage DrawButterflyFrame(int nFrame, int nFrames, int nWidth, int nHeight, const QRect& label)
{
    QImage canvas = Canvas(nWidth, nHeight);
    QPainter painter(&canvas);
    Smooth(painter);
    // Wings open and close: their width follows the cosine of the frame's phase.
    const double phase = 2 * std::numbers::pi * nFrame / nFrames;
    // Ranges from 1 at phase 0 to 0.25 at half a turn, so the wings never vanish. With 6 frames,
    // frame 3 is the narrowest: w is 14 instead of 56.
    const double open = 0.25 + 0.75 * (0.5 + 0.5 * std::cos(phase));
    const double cx = nWidth / 2.0;
    // It rises while the wings beat down, so no two frames of a beat are alike.
    const double cy = (label.top() - 4) / 2.0 + 4 * std::sin(phase);
    const QColor wing(120, 60, 200);
    const QColor spot(250, 200, 60);
    for (int side : {-1, 1})
    {
        // The sign of w mirrors the wing to the left or right of cx. A radius must be positive, so
        // the ellipses take its absolute value.
        const double w = 56 * open * side;
        painter.setBrush(wing);
        // Centre offset and radius are both 0.55 of w, so the inner edge of the wing stays at cx
        // however far it is open.
        painter.drawEllipse(QPointF(cx + w * 0.55, cy - 14), std::abs(w) * 0.55, 24);
        painter.setBrush(wing.darker(130));
        painter.drawEllipse(QPointF(cx + w * 0.42, cy + 16), std::abs(w) * 0.42, 16);
        painter.setBrush(spot);
        painter.drawEllipse(QPointF(cx + w * 0.62, cy - 16), std::abs(w) * 0.16 + 1, 6);
    }
    painter.setBrush(QColor(50, 30, 20));
    // Painted after the wings so that the body covers the line where they meet.
    painter.drawEllipse(QPointF(cx, cy), 5, 30);
    painter.setPen(QPen(QColor(50, 30, 20), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(cx - 2, cy - 28), QPointF(cx - 12, cy - 44));
    painter.drawLine(QPointF(cx + 2, cy - 28), QPointF(cx + 12, cy - 44));
    painter.setPen(Qt::NoPen);
    DrawLabel(painter, label, QColor(240, 232, 255), QColor(110, 70, 170));
    painter.end();
    return Flatten(canvas);
}
