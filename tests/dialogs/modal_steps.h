// Drives a modal dialog from inside its own exec(), the way a user would:
// the steps run once the dialog is the active modal window.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace dialog_tests {

// The dialog's push button of that object name.
inline QPushButton* Button(QDialog* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

// Runs exec() with the steps queued to run inside it and gives back what
// exec() gave. The steps must end the dialog; one they leave open fails the
// test and is hidden, so that a dialog which refuses to close cannot hang
// the run.
inline int ExecWith(QDialog& dialog, const std::function<void(QDialog&)>& steps) {
    QTimer::singleShot(0, &dialog, [&] {
        if (QApplication::activeModalWidget() != &dialog) {
            ADD_FAILURE() << "the dialog is not the active modal window";
        } else {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            steps(dialog);
        }
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog is still open after the steps";
            dialog.hide();
        }
    });
    return dialog.exec();
}

// A key pressed and released on whatever has the keyboard focus.
inline void Press(QDialog& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    QTest::keyClick(target, key, modifiers);
}

// The title bar's close button (and Alt+F4): the window system asks the
// window to close.
inline void CloseWindow(QDialog& dialog) { dialog.windowHandle()->close(); }

inline QString FocusName(const QDialog& dialog) {
    return dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
}

// Opens the dialog over a main window standing at `place` and checks that it
// is centred over it, or, where that would leave part of it off the screen,
// that it stays on the screen.
template <class Dialog, class... Args>
void ExpectPlacedOverParent(QRect place, const std::function<void(QDialog&)>& close, Args&&... args) {
    QWidget mainWindow;
    mainWindow.setGeometry(place);
    mainWindow.show();
    Dialog dialog(std::forward<Args>(args)..., &mainWindow);
    ExecWith(dialog, [&](QDialog& open) {
        const QRect area = mainWindow.screen()->availableGeometry();
        if (area.contains(place)) {
            const QPoint offset = open.geometry().center() - mainWindow.geometry().center();
            EXPECT_LE(offset.manhattanLength(), 1) << offset.x() << "," << offset.y();
        } else {
            EXPECT_TRUE(area.contains(open.frameGeometry()));
        }
        close(open);
    });
}

} // namespace dialog_tests
