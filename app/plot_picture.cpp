/*
 * Paints a widget through its own render() into an in-memory image saved as PNG or into an SVG
 * generator, and answers whether a file came of it.
 */
#include "app/plot_picture.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

bool WritePlotPicture(QWidget& plot, const QString& fileName, PlotPictureKind kind) {
    // A side of 0 becomes 1, so a plot 0 by 300 is drawn as 1 by 300.
    const QSize size = plot.size().expandedTo(QSize(1, 1));
    if (kind == PlotPictureKind::Png) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(plot.palette().color(QPalette::Base));
        plot.render(&image);
        return image.save(fileName, "PNG");
    }
    QSvgGenerator svg;
    svg.setFileName(fileName);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(QStringLiteral("График значений"));
    {
        // The painter's end at the close of this block finishes the SVG, which has to come before
        // its file is measured.
        QPainter painter;
        if (!painter.begin(&svg))
            return false;
        plot.render(&painter);
    }
    // QSvgGenerator tells of no failure to write; the file is looked at.
    QFile written(fileName);
    return written.exists() && written.size() > 0;
}
