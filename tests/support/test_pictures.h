#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <string>

namespace testsupport
{

// Writes a w x h BMP of fill with a white square in its middle quarter; returns the path.
inline std::string WritePicture(const std::string& path, int w, int h, QColor fill)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    QPainter painter(&image);
    painter.fillRect(w / 4, h / 4, w / 2, h / 2, QColor(Qt::white));
    painter.end();
    image.save(QString::fromStdString(path), "BMP");
    return path;
}

} // namespace testsupport
