/*
 * Lays out the Replace dialog and passes on what the user asks, without searching or changing
 * anything itself. A click on an action button reads the fields through request() and emits the
 * matching signal with the result, so each click carries the fields as they are at that moment.
 * SmallDialog's waitForInput() holds all three actions back while there is nothing to look for.
 */
#include "dialogs/replace_dialog.h"

#include "dialogs/dialog_look.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

ReplaceDialog::ReplaceDialog(QWidget* parent, const QString& lastWhat, const QString& lastWith,
                             std::int64_t selectedRows)
    : SmallDialog(parent) {
    setObjectName(QStringLiteral("ReplaceDialog"));
    setWindowTitle(QStringLiteral("Заменить"));
    setModal(true);
    // The size and the positions below belong together: the buttons start at 300 and are 92 wide,
    // which leaves the same margin of 8 on the right as the labels have on the left.
    setFixedSize(400, 140);

    WhatLabel = new QLabel(QStringLiteral("&Найти:"), this);
    WhatLabel->setObjectName(QStringLiteral("WhatLabel"));
    WhatLabel->setGeometry(8, 12, 80, 13);
    ReplaceWhat = new QLineEdit(this);
    ReplaceWhat->setObjectName(QStringLiteral("ReplaceWhat"));
    ReplaceWhat->setGeometry(88, 8, 200, 21);
    ReplaceWhat->setToolTip(QStringLiteral("Число, диапазон вида 10..20 или текст"));
    ReplaceWhat->setText(lastWhat);
    ReplaceWhat->selectAll();
    // The access key in a label's text works only through its buddy, to which it gives the focus.
    WhatLabel->setBuddy(ReplaceWhat);

    WithLabel = new QLabel(QStringLiteral("&Заменить на:"), this);
    WithLabel->setObjectName(QStringLiteral("WithLabel"));
    WithLabel->setGeometry(8, 42, 80, 13);
    ReplaceWith = new QLineEdit(this);
    ReplaceWith->setObjectName(QStringLiteral("ReplaceWith"));
    ReplaceWith->setGeometry(88, 38, 200, 21);
    ReplaceWith->setText(lastWith);
    WithLabel->setBuddy(ReplaceWith);

    ReplaceInSelection = new QCheckBox(QStringLiteral("Только &выделенные строки"), this);
    ReplaceInSelection->setObjectName(QStringLiteral("ReplaceInSelection"));
    ReplaceInSelection->setGeometry(88, 70, 200, 17);
    // With 0 rows the box is off and disabled, with 1 it is off but can be checked, with 5 it
    // starts checked.
    ReplaceInSelection->setChecked(selectedRows >= 2);
    ReplaceInSelection->setEnabled(selectedRows > 0);

    // Each button has an access key of its own, as the fields do, so that
    // the dialog is used from the keyboard alone.
    ReplaceNextBtn = new QPushButton(QStringLiteral("Найти &далее"), this);
    ReplaceNextBtn->setObjectName(QStringLiteral("ReplaceNextBtn"));
    ReplaceNextBtn->setGeometry(300, 7, 92, 25);
    // Enter in a text field clicks the default button, so it finds and does not replace.
    ReplaceNextBtn->setDefault(true);
    ReplaceOneBtn = new QPushButton(QStringLiteral("За&менить"), this);
    ReplaceOneBtn->setObjectName(QStringLiteral("ReplaceOneBtn"));
    ReplaceOneBtn->setGeometry(300, 37, 92, 25);
    ReplaceAllBtn = new QPushButton(QStringLiteral("Заменить в&се"), this);
    ReplaceAllBtn->setObjectName(QStringLiteral("ReplaceAllBtn"));
    ReplaceAllBtn->setGeometry(300, 67, 92, 25);
    CloseBtn = new QPushButton(QStringLiteral("Закрыть"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setGeometry(300, 107, 92, 25);

    // The dialog stays open through each action: the window does it and the
    // user goes on from there.
    connect(ReplaceNextBtn, &QPushButton::clicked, this, [this] { emit findNextAsked(request()); });
    connect(ReplaceOneBtn, &QPushButton::clicked, this, [this] { emit replaceOneAsked(request()); });
    connect(ReplaceAllBtn, &QPushButton::clicked, this, [this] { emit replaceAllAsked(request()); });
    // This goes to reject() because accept() is refused while the search field is empty, and
    // closing must work then too.
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Only emptiness is tested, so a single space counts as something to find. An empty
    // ReplaceWith holds nothing back.
    waitForInput(*ReplaceWhat, [this] { return !ReplaceWhat->text().isEmpty(); },
                 {ReplaceNextBtn, ReplaceOneBtn, ReplaceAllBtn});

    setFont(DialogFont({WhatLabel, WithLabel}));
    // Each call puts its second widget right after its first, so the calls form one chain; a new
    // control has to be linked in at its place.
    setTabOrder(ReplaceWhat, ReplaceWith);
    setTabOrder(ReplaceWith, ReplaceInSelection);
    setTabOrder(ReplaceInSelection, ReplaceNextBtn);
    setTabOrder(ReplaceNextBtn, ReplaceOneBtn);
    setTabOrder(ReplaceOneBtn, ReplaceAllBtn);
    setTabOrder(ReplaceAllBtn, CloseBtn);
    ReplaceWhat->setFocus();
}

// The values follow the order of the struct's members. Two of them are strings, so swapping them
// would still compile.
ReplaceRequest ReplaceDialog::request() const {
    return {ReplaceWhat->text(), ReplaceWith->text(), ReplaceInSelection->isChecked()};
}
