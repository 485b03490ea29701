// The plot of the values written to a file as it is shown: a PNG picture
// of its pixels, or an SVG drawing of the same paint.
#pragma once

#include <QString>

class QWidget;

enum class PlotPictureKind { Png, Svg };

// Writes the widget as it is shown; false when the file could not be written.
bool WritePlotPicture(QWidget& plot, const QString& fileName, PlotPictureKind kind);
