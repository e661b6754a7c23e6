// Shows a skinned window with an irregular picture, a child over its transparent corner and one
// on its ring, on a real X server. Checks that the window's X11 SHAPE is exactly its outline;
// that hovering takes no pointer grab (another client can grab the pointer meanwhile) while the
// mouse still passes between the window and its child and is given up when the pointer leaves
// into the hole; and that only a held button (a drag) keeps the pointer from other clients.
// Run on a private server (tests/support/xsession.sh); exits 0 when all holds.
#include "toolkit/modern_wnd.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

namespace
{

constexpr ColorRef kMagenta = MakeColorRef(255, 0, 255);
constexpr ColorRef kRed = MakeColorRef(255, 0, 0);

// Counts how often the window gave up the mouse, and the left button's presses and releases.
class CCountingWnd : public CModernWnd
{
public:
    void OnMouseLeft(std::uintptr_t nFlags, QPoint pt) override
    {
        ++m_nLeft;
        CModernWnd::OnMouseLeft(nFlags, pt);
    }
    void OnLButtonDown(std::uintptr_t nFlags, QPoint pt) override
    {
        ++m_nDown;
        CModernWnd::OnLButtonDown(nFlags, pt);
    }
    void OnLButtonUp(std::uintptr_t nFlags, QPoint pt) override
    {
        ++m_nUp;
        CModernWnd::OnLButtonUp(nFlags, pt);
    }
    int m_nLeft = 0;
    int m_nDown = 0;
    int m_nUp = 0;
};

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

bool RunHelper(const QStringList& args)
{
    QByteArray output;
    return RunHelper(args, output);
}

// Moves the pointer; the server has done it when this returns, the program may not have seen it.
bool MovePointer(QPoint pt)
{
    return RunHelper({QStringLiteral("move"), QString::number(pt.x()), QString::number(pt.y())});
}

// Waits, however long a busy machine takes, until the program has seen what the server did
// (the condition holds; the check after it tells when it never does), then until the server has
// done whatever the program asked of it meanwhile, such as a grab another client would meet.
template <typename Condition> void Settle(Condition condition)
{
    if (!QTest::qWaitFor(condition, 20000))
        std::fprintf(stderr, "the program had not seen it after 20 s\n");
    QCoreApplication::processEvents();
    auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = pX11->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// What another client's pointer grab comes to: "success" when nobody holds the pointer.
QByteArray OtherClientGrab()
{
    QByteArray output;
    if (!RunHelper({QStringLiteral("grab")}, output))
        return "helper failed";
    return output.trimmed();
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

    CCountingWnd wnd;
    if (!wnd.CreateWithPicture(200, 150, picture, nullptr, 0, kStylePopup, kExStyleToolWindow) ||
        !wnd.SetTransparentColor(kMagenta))
        return 3;
    // A child over the transparent corner: the outline, and so the X shape, takes it in.
    CModernWnd child;
    CSharedBitmap square;
    square.CreateBlank(8, 8, 1, 32);
    if (!child.CreateWithPicture(0, 0, square, &wnd, 1, kStyleChild | kStyleVisible, 0))
        return 3;
    // A child on the right of the ring (picture x 50..57, y 22..29): the mouse passes between
    // it and the window.
    CCountingWnd onRing;
    if (!onRing.CreateWithPicture(48, 20, square, &wnd, 2, kStyleChild | kStyleVisible, 0))
        return 3;
    wnd.show();
    if (!QTest::qWaitForWindowExposed(&wnd))
        return 4;

    // The outline as the pixels say: every non-magenta pixel at the picture offset (2, 2), and
    // each child's picture at its own offset.
    QRegion expected;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QRgbToColorRef(image.pixel(x, y)) != kMagenta)
                expected |= QRect(x + 2, y + 2, 1, 1);
    expected |= QRect(2, 2, 8, 8);
    expected |= QRect(50, 22, 8, 8);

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

    // On the ring the window takes the mouse, but as the program's own record: the pointer
    // stays free for other programs.
    const QPoint ptOnRing = wnd.mapToGlobal(QPoint(14, 26));
    if (!MovePointer(ptOnRing + QPoint(1, 0)) || !MovePointer(ptOnRing))
        return 7;
    Settle([&] { return CModernWnd::GetCapture() == &wnd; });
    QByteArray grab = OtherClientGrab();
    if (CModernWnd::GetCapture() != &wnd || grab != "success")
    {
        std::fprintf(stderr, "hovering the ring: capture %s, another client's grab: %s\n",
                     CModernWnd::GetCapture() == &wnd ? "the window's" : "elsewhere",
                     grab.constData());
        return 7;
    }

    // Onto the child on the ring and back: the mouse is handed over both ways, and each one
    // that gives it up is told so.
    if (!MovePointer(wnd.mapToGlobal(QPoint(54, 27))))
        return 8;
    Settle([&] { return CModernWnd::GetCapture() == &onRing && wnd.m_nLeft == 1; });
    grab = OtherClientGrab();
    if (CModernWnd::GetCapture() != &onRing || wnd.m_nLeft != 1 || grab != "success")
    {
        std::fprintf(stderr, "onto the child: capture %s, window told %d times, grab: %s\n",
                     CModernWnd::GetCapture() == &onRing ? "the child's" : "elsewhere", wnd.m_nLeft,
                     grab.constData());
        return 8;
    }
    if (!MovePointer(ptOnRing))
        return 8;
    Settle([&] { return CModernWnd::GetCapture() == &wnd && onRing.m_nLeft == 1; });
    if (CModernWnd::GetCapture() != &wnd || onRing.m_nLeft != 1)
    {
        std::fprintf(stderr, "back from the child: capture %s, child told %d times\n",
                     CModernWnd::GetCapture() == &wnd ? "the window's" : "elsewhere",
                     onRing.m_nLeft);
        return 8;
    }

    // Into the hole of the ring (inside the window's rectangle, outside its outline): X
    // reports the leave, and the window gives the mouse up.
    if (!MovePointer(wnd.mapToGlobal(QPoint(34, 26))))
        return 9;
    Settle([&] { return CModernWnd::GetCapture() == nullptr && wnd.m_nLeft == 2; });
    grab = OtherClientGrab();
    if (CModernWnd::GetCapture() != nullptr || wnd.m_nLeft != 2 || grab != "success")
    {
        std::fprintf(stderr, "into the hole: capture %s, window told %d times, grab: %s\n",
                     CModernWnd::GetCapture() == nullptr ? "none" : "still held", wnd.m_nLeft,
                     grab.constData());
        return 9;
    }
    std::printf("hovering takes no pointer grab, and the mouse follows the outline\n");

    // A drag: while the button is held the window keeps the pointer (the press's own grab),
    // follows it, and lets go at the release.
    wnd.SetDraggable(true);
    const QPoint ptStart = wnd.pos();
    if (!MovePointer(ptOnRing))
        return 10;
    if (!RunHelper({QStringLiteral("button"), QStringLiteral("down")}))
        return 10;
    Settle([&] { return wnd.m_nDown == 1; });
    if (!MovePointer(ptOnRing + QPoint(30, 20)))
        return 10;
    Settle([&] { return wnd.pos() == ptStart + QPoint(30, 20); });
    const QByteArray grabPressed = OtherClientGrab();
    const QPoint ptDragged = wnd.pos();
    if (!RunHelper({QStringLiteral("button"), QStringLiteral("up")}))
        return 10;
    Settle([&] { return wnd.m_nUp == 1; });
    grab = OtherClientGrab();
    if (grabPressed != "already-grabbed" || ptDragged != ptStart + QPoint(30, 20) ||
        grab != "success")
    {
        std::fprintf(stderr,
                     "drag: grab while pressed %s, moved by %d,%d, grab after the release %s\n",
                     grabPressed.constData(), ptDragged.x() - ptStart.x(),
                     ptDragged.y() - ptStart.y(), grab.constData());
        return 10;
    }
    std::printf("only a held button keeps the pointer\n");
    return 0;
}
