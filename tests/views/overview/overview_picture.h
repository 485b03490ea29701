// Reading the value overview as a user sees it: the band's dark pixels on
// each pixel line of a picture of the strip.
#pragma once

#include "views/overview/overview_strip.h"

#include <QImage>
#include <QWidget>

#include <vector>

namespace overview_picture {

// The band on one pixel line: its leftmost and rightmost dark pixel, or
// none (left > right) where the line shows no band.
struct Line {
    int left = 1;
    int right = 0;
    bool empty() const { return left > right; }
};

// The columns the band reaches for the table's least value and for its
// greatest: inside the frame and the margins that show the rows in view.
inline int leastColumn() { return 1 + OverviewStrip::MarkMargin; }
inline int greatestColumn(const QWidget* strip) { return strip->width() - 2 - OverviewStrip::MarkMargin; }

// The lines inside the strip's one-pixel frame, from the top.
inline std::vector<Line> bandLines(QWidget* strip) {
    const QImage image = strip->grab().toImage();
    std::vector<Line> lines;
    for (int y = 1; y < image.height() - 1; ++y) {
        Line line{image.width(), -1};
        for (int x = 1; x < image.width() - 1; ++x) {
            if (qGray(image.pixel(x, y)) < 80) {
                line.left = std::min(line.left, x);
                line.right = std::max(line.right, x);
            }
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace overview_picture
