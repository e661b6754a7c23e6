#pragma once

#include "toolkit/color_ref.h"
#include "toolkit/shared_bitmap.h"
#include "toolkit/shared_rgn.h"

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <functional>

// Pictures and mouse input for the skinned-window tests. The mouse goes through the window
// system's path (the top-level window's QWindow), so grabs route it as they would on a desktop.
namespace wndtest
{

inline constexpr ColorRef kMagenta = MakeColorRef(255, 0, 255);
inline constexpr ColorRef kRed = MakeColorRef(255, 0, 0);
inline constexpr ColorRef kBlue = MakeColorRef(0, 0, 255);

// A picture of one colour; draw paints more into it.
inline CSharedBitmap MakePicture(int w, int h, ColorRef fill,
                                 const std::function<void(QPainter&)>& draw = {})
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(ColorRefToQColor(fill));
    if (draw)
    {
        QPainter painter(&image);
        draw(painter);
    }
    CSharedBitmap picture;
    picture.CreateFromImage(image);
    return picture;
}

inline QWindow* WindowOf(QWidget* w)
{
    return w->window()->windowHandle();
}

// pt in the coordinates of w.
inline void MouseMove(QWidget* w, QPoint pt)
{
    QWidget* top = w->window();
    QTest::mouseMove(WindowOf(top), top->mapFromGlobal(w->mapToGlobal(pt)));
}
// A pointer arriving at pt: when another window holds the mouse, the first move only hands
// it over, and the window under the pointer sees the next one.
inline void Hover(QWidget* w, QPoint pt)
{
    MouseMove(w, pt + QPoint(1, 0));
    MouseMove(w, pt);
}
inline void MousePress(QWidget* w, QPoint pt)
{
    QWidget* top = w->window();
    QTest::mousePress(WindowOf(top), Qt::LeftButton, Qt::NoModifier,
                      top->mapFromGlobal(w->mapToGlobal(pt)));
}
inline void MouseRelease(QWidget* w, QPoint pt)
{
    QWidget* top = w->window();
    QTest::mouseRelease(WindowOf(top), Qt::LeftButton, Qt::NoModifier,
                        top->mapFromGlobal(w->mapToGlobal(pt)));
}

inline QRegion ToQRegion(const CSharedRgn& rgn)
{
    return rgn.ToQRegion();
}

} // namespace wndtest
