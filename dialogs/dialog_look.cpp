#include "dialogs/dialog_look.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QWidget>

#include <algorithm>

QFont DialogFont(std::initializer_list<const QLabel*> fixedBoxes) {
    const QString designed = QStringLiteral("MS Sans Serif");
    QFont font = QFontDatabase::families().contains(designed, Qt::CaseInsensitive)
                     ? QFont(designed)
                     : QApplication::font("QDialog");
    font.setPixelSize(11);
    const auto fits = [&] {
        const QFontMetrics metrics(font);
        return std::all_of(fixedBoxes.begin(), fixedBoxes.end(), [&](const QLabel* box) {
            return metrics.horizontalAdvance(box->text()) <= box->width();
        });
    };
    for (int stretch = 100; stretch > 60 && !fits(); --stretch)
        font.setStretch(stretch - 1);
    return font;
}

void CentreWhenShown(QWidget& dialog, const QShowEvent& event) {
    if (!event.spontaneous() && !dialog.testAttribute(Qt::WA_Moved) && dialog.parentWidget()) {
        CentreOver(dialog, *dialog.parentWidget());
        dialog.setAttribute(Qt::WA_Moved, false);
    }
}

void CentreOver(QWidget& dialog, const QWidget& parent) {
    const QWidget& window = *parent.window();
    // The frame's margins are zero while the window manager has not drawn it.
    QRect frame = dialog.frameGeometry();
    frame.translate(window.geometry().center() - dialog.geometry().center());
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        frame.moveRight(std::min(frame.right(), area.right()));
        frame.moveBottom(std::min(frame.bottom(), area.bottom()));
        frame.moveLeft(std::max(frame.left(), area.left()));
        frame.moveTop(std::max(frame.top(), area.top()));
    }
    dialog.move(frame.topLeft());
}
