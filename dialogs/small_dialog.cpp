/*
 * Gives the small dialogs their frame, their place and one shared test of the input: the test
 * stored by waitForInput() rules both the buttons and accept().
 */
#include "dialogs/small_dialog.h"

#include "dialogs/window_placement.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <utility>
#include <vector>

SmallDialog::SmallDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {}

void SmallDialog::accept() {
    if (!usable_ || usable_())
        QDialog::accept();
}

void SmallDialog::waitForInput(QLineEdit& field, std::function<bool()> usable,
                               std::initializer_list<QPushButton*> buttons) {
    usable_ = std::move(usable);
    // The buttons are copied into a vector because the initializer list's array ends with the
    // call, while this lambda runs at each later change of the text.
    const auto update = [this, waiting = std::vector<QPushButton*>(buttons)] {
        const bool enabled = usable_();
        for (QPushButton* button : waiting)
            button->setEnabled(enabled);
    };
    connect(&field, &QLineEdit::textChanged, this, update);
    update();
}

void SmallDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreWhenShown(*this, *event);
}
