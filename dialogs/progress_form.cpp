/*
 * Shows how far a job has got and turns every way of dismissing the dialog into one request to
 * stop. Cancel, Escape and the close button all end in askCancel(), which sets a flag the job can
 * poll and emits a signal it can connect to. As reject() and closeEvent() no longer close
 * anything, whoever runs the job ends the dialog with accept(), done() or hide().
 */
#include "dialogs/progress_form.h"

#include "dialogs/window_placement.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The bar's steps: a percentage with one decimal, whatever the total's size.
constexpr int kSteps = 1000;
// The room for the file name in pixels; the dialog is made 24 wider.
constexpr int kWidth = 320;
} // namespace

TProgressForm::TProgressForm(const QString& what, const QString& fileName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("Vendramo"));
    setModal(true);

    WhatLabel = new QLabel(what, this);
    WhatLabel->setObjectName(QStringLiteral("WhatLabel"));
    FileLabel = new QLabel(this);
    FileLabel->setObjectName(QStringLiteral("FileLabel"));
    FileLabel->setTextFormat(Qt::PlainText);
    FileLabel->setToolTip(fileName);
    // The name alone, shortened in the middle when it does not fit; the
    // whole path is the label's tooltip.
    FileLabel->setText(FileLabel->fontMetrics().elidedText(QFileInfo(fileName).fileName(), Qt::ElideMiddle, kWidth));
    FileLabel->setAccessibleDescription(fileName);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, kSteps);
    ProgressBar->setValue(0);
    ProgressBar->setAccessibleName(what);

    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, &TProgressForm::askCancel);

    auto* column = new QVBoxLayout(this);
    column->addWidget(WhatLabel);
    column->addWidget(FileLabel);
    column->addWidget(ProgressBar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CancelButton);
    column->addLayout(buttons);
    setFixedWidth(kWidth + 24);
    CancelButton->setFocus();
}

void TProgressForm::setProgress(std::uint64_t done, std::uint64_t total) {
    if (total == 0) {
        ProgressBar->setRange(0, 0); // moving to and fro: the end is not known
        return;
    }
    // After an unknown total the range is 0 to 0, and the bar would keep moving to and fro unless
    // it were set back.
    if (ProgressBar->maximum() != kSteps)
        ProgressBar->setRange(0, kSteps);
    // Dividing as doubles avoids the overflow that done * kSteps could cause in integers. 1 of 3
    // gives step 333, or 33.3%; a `done` beyond the total is held at 1000.
    const double share = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    ProgressBar->setValue(static_cast<int>(share * kSteps));
}

// Disabling the button does not stop Escape or the close button from coming here again, so the
// flag keeps the signal to one. It is set before the signal, so a slot that calls cancelAsked()
// already gets true.
void TProgressForm::askCancel() {
    if (cancelAsked_)
        return;
    cancelAsked_ = true;
    CancelButton->setEnabled(false);
    WhatLabel->setText(QStringLiteral("Отмена..."));
    emit cancelRequested();
}

void TProgressForm::reject() { askCancel(); }

void TProgressForm::closeEvent(QCloseEvent* event) {
    event->ignore(); // the dialog goes when the work has stopped
    askCancel();
}

// The base class places the dialog itself, so centring has to come after it.
void TProgressForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (parentWidget())
        CentreOver(*this, *parentWidget());
}
