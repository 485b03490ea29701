/*
 * Paints the widget into a memory buffer, either through an image encoded as PNG or through a
 * painter on an SVG generator, and hands the bytes to the file writer only when the drawing
 * succeeded.
 */
#include "views/plot/plot_picture.h"

#include "document/files/file_io.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

#include <string_view>

namespace {

bool drawPicture(QWidget& plot, PlotPictureKind kind, QBuffer& out) {
    // An image without width or height would be null, so each side is at least one pixel.
    const QSize size = plot.size().expandedTo(QSize(1, 1));
    if (kind == PlotPictureKind::Png) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(plot.palette().color(QPalette::Base));
        plot.render(&image);
        return image.save(&out, "PNG");
    }
    QSvgGenerator svg;
    svg.setOutputDevice(&out);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(QStringLiteral("График значений"));
    QPainter painter;
    if (!painter.begin(&svg))
        return false;
    plot.render(&painter);
    // Ending the painter completes the SVG in the buffer, so it must come before the bytes are
    // used.
    return painter.end();
}

} // namespace

bool WritePlotPicture(QWidget& plot, const QString& fileName, PlotPictureKind kind) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!drawPicture(plot, kind, buffer) || bytes.isEmpty())
        return false;
    vendramo::SaveWholeFile(QFile::encodeName(fileName).toStdString(),
                            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return true;
}
