/*
 * Picks the dialogs' font and narrows it step by step until the given labels' texts fit their
 * boxes.
 */
#include "dialogs/dialog_look.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

QFont DialogFont(std::initializer_list<const QLabel*> fixedBoxes) {
    const QString designed = QStringLiteral("MS Sans Serif");
    QFont font = QFontDatabase::families().contains(designed, Qt::CaseInsensitive) ? QFont(designed)
                                                                                   : QApplication::font("QDialog");
    font.setPixelSize(11);
    const auto fits = [&] {
        const QFontMetrics metrics(font);
        return std::all_of(fixedBoxes.begin(), fixedBoxes.end(),
                           [&](const QLabel* box) { return metrics.horizontalAdvance(box->text()) <= box->width(); });
    };
    // Each failed fit takes one off the stretch, from 100 down to 60; that floor is set without
    // being measured, so it stands whether or not the texts fit.
    for (int stretch = 100; stretch > 60 && !fits(); --stretch)
        font.setStretch(stretch - 1);
    return font;
}
