// The progress dialog of long work (opening and saving big files): what is
// being done, how far it has got, and a Cancel button. The dialog only asks
// for the stop; the work decides when it has stopped and closes the dialog.
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressForm : public QDialog {
    Q_OBJECT

public:
    // `what` says what is being done, `fileName` to which file.
    TProgressForm(const QString& what, const QString& fileName, QWidget* parent);

    // done of total; a total of 0 shows that the end is not known.
    void setProgress(std::uint64_t done, std::uint64_t total);
    bool cancelAsked() const noexcept { return cancelAsked_; }

    // Escape and the title bar's close button ask for the stop, as Cancel
    // does; the dialog is closed by whoever runs the work.
    void reject() override;

signals:
    void cancelRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void askCancel();

    QLabel* WhatLabel = nullptr;
    QLabel* FileLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPushButton* CancelButton = nullptr;
    bool cancelAsked_ = false;
};
