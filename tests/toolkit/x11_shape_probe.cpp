// Shows a skinned window with an irregular picture and a child over its transparent corner on a
// real X server, and checks that the window's X11 SHAPE is exactly its outline, and that the
// pointer grab the window takes while the pointer is on it goes when the pointer leaves. Run on
// a private server (tests/support/xsession.sh); exits 0 when all holds.
#include "toolkit/modern_wnd.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <cstdio>

namespace
{

constexpr ColorRef kMagenta = MakeColorRef(255, 0, 255);
constexpr ColorRef kRed = MakeColorRef(255, 0, 0);

QRegion RegionFromRectLines(const QString& text)
{
    QRegion region;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() == 4)
            region |= QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
    }
    return region;
}

// Same area, whatever the rectangles they are made of.
bool SameArea(const QRegion& a, const QRegion& b)
{
    return a.xored(b).isEmpty();
}

// Runs the helper script; its standard output, or nothing (and a message) when it failed.
bool RunHelper(const QStringList& args, QByteArray& output)
{
    QProcess helper;
    helper.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QString::fromLocal8Bit(qgetenv("BREVIO_X11_HELPER"))} + args);
    if (!helper.waitForFinished(20000))
    {
        helper.kill();
        helper.waitForFinished(2000);
        std::fprintf(stderr, "the X helper did not finish\n");
        return false;
    }
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
    {
        std::fprintf(stderr, "X helper failed: %s\n", helper.readAllStandardError().constData());
        return false;
    }
    output = helper.readAllStandardOutput();
    return true;
}

// Moves the pointer and lets the window see the motion.
bool MovePointer(QPoint pt)
{
    QByteArray output;
    if (!RunHelper({QStringLiteral("move"), QString::number(pt.x()), QString::number(pt.y())},
                   output))
        return false;
    QTest::qWait(300);
    return true;
}

void PrintRegion(const char* name, const QRegion& region)
{
    std::fprintf(stderr, "%s:", name);
    for (const QRect& r : region)
        std::fprintf(stderr, " (%d,%d %dx%d)", r.x(), r.y(), r.width(), r.height());
    std::fprintf(stderr, "\n");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
    {
        std::fprintf(stderr, "needs the xcb platform, got %s\n",
                     qPrintable(QGuiApplication::platformName()));
        return 2;
    }

    // A red ring on magenta, drawn without smoothing so that its pixels are exact.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(ColorRefToQColor(kMagenta));
    {
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorRefToQColor(kRed));
        painter.drawEllipse(4, 4, 56, 40);
        painter.setBrush(ColorRefToQColor(kMagenta));
        painter.drawEllipse(20, 16, 24, 16);
    }
    CSharedBitmap picture;
    picture.CreateFromImage(image);

    CModernWnd wnd;
    if (!wnd.CreateWithPicture(200, 150, picture, nullptr, 0, kStylePopup, kExStyleToolWindow) ||
        !wnd.SetTransparentColor(kMagenta))
        return 3;
    // A child over the transparent corner: the outline, and so the X shape, takes it in.
    CModernWnd child;
    CSharedBitmap square;
    square.CreateBlank(8, 8, 1, 32);
    if (!child.CreateWithPicture(0, 0, square, &wnd, 1, kStyleChild | kStyleVisible, 0))
        return 3;
    wnd.show();
    if (!QTest::qWaitForWindowExposed(&wnd))
        return 4;

    // The outline as the pixels say: every non-magenta pixel at the picture offset (2, 2), and
    // the child's picture at its own offset.
    QRegion expected;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QRgbToColorRef(image.pixel(x, y)) != kMagenta)
                expected |= QRect(x + 2, y + 2, 1, 1);
    expected |= QRect(2, 2, 8, 8);

    CSharedRgn outline;
    if (!wnd.GetWindowRegion(outline) || !SameArea(outline.ToQRegion(), expected))
    {
        PrintRegion("outline", outline.ToQRegion());
        PrintRegion("expected", expected);
        return 5;
    }

    QByteArray rects;
    if (!RunHelper({QStringLiteral("shape"), QString::number(wnd.winId())}, rects))
        return 6;
    const QRegion shape = RegionFromRectLines(QString::fromLatin1(rects));
    if (!SameArea(shape, expected))
    {
        PrintRegion("X shape", shape);
        PrintRegion("expected", expected);
        return 1;
    }
    std::printf("X shape matches the outline: %d rectangles\n",
                static_cast<int>(shape.rectCount()));

    // On the ring the window takes the mouse (a pointer grab); off it, it lets go at once, so
    // that the rest of the desktop gets the pointer back.
    const QPoint ptOnRing = wnd.mapToGlobal(QPoint(12, 26));
    if (!MovePointer(ptOnRing + QPoint(1, 0)) || !MovePointer(ptOnRing))
        return 7;
    QByteArray grabbed;
    if (CModernWnd::GetCapture() != &wnd || !RunHelper({QStringLiteral("grabbed")}, grabbed) ||
        grabbed.trimmed() != "1")
    {
        std::fprintf(stderr, "the window did not take the pointer\n");
        return 7;
    }
    // Into the hole of the ring (inside the window's rectangle, outside its outline).
    if (!MovePointer(wnd.mapToGlobal(QPoint(34, 26))))
        return 8;
    if (CModernWnd::GetCapture() != nullptr || !RunHelper({QStringLiteral("grabbed")}, grabbed) ||
        grabbed.trimmed() != "0")
    {
        std::fprintf(stderr, "the window kept the pointer off its outline\n");
        return 8;
    }
    std::printf("the pointer grab follows the outline\n");
    return 0;
}
