// The plot of the values written to a file as it is shown: a PNG picture
// of its pixels, or an SVG drawing of the same paint.
#pragma once

#include <QString>

class QWidget;

enum class PlotPictureKind { Png, Svg };

// Writes the widget as it is shown, as the table is saved: the picture is
// made whole in memory first, and replaces any old file of that name only
// once all of it is written and synced, so that a failure leaves the old
// picture as it was and nothing else behind. Throws the core's save errors
// (the file's name and the system's reason) when the file cannot be
// written; false when the picture itself could not be made.
bool WritePlotPicture(QWidget& plot, const QString& fileName, PlotPictureKind kind);
