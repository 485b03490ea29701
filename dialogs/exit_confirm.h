// The save-changes question (module "ExitConfirm"), asked when the main
// window is about to close with unsaved changes.
#pragma once

#include <QDialog>
#include <QString>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;

// The dialog runs the save itself, while it closes on "Да", so that a
// failed save can keep it open for a second answer instead of losing the
// user's changes.
class TExitConfirmForm : public QDialog {
    Q_OBJECT

public:
    // What exec() gives back, and what the main window does with it.
    enum ModalResult {
        // "Cancel", Escape, the title bar's close button, Alt+F4, reject():
        // the main window stays open, the document untouched.
        Cancel = QDialog::Rejected,
        // "Да", and the save ran to its end: the main window closes.
        Ok = QDialog::Accepted,
        // "Нет": the main window closes without saving.
        No = 2,
        // "Да", but the save reported that nothing was written (its file
        // dialog was cancelled, say): the main window stays open and the
        // document stays modified.
        NotSaved = 3,
    };

    // The main window's Save command: true when the document was written.
    // It may throw; the failure then goes to showFailure, the answer is
    // dropped and the dialog stays open ("Да" tries the save again). With
    // no save command, "Да" closes with Ok.
    using SaveCommand = std::function<bool()>;
    // The main window's error box, for a failed save.
    using FailureBox = std::function<void(const std::exception&)>;

    // currentFileName is the document name shown in the question, followed
    // by "?". The dialog centres itself over parent when shown.
    TExitConfirmForm(const QString& currentFileName, SaveCommand save, FailureBox showFailure,
                     QWidget* parent = nullptr);

    // Any code that is not one of ModalResult closes with Cancel; Ok runs the
    // save first and may leave the dialog open (see SaveCommand).
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate(const QString& currentFileName);
    bool FormClose(int& result); // false: stay open

    QLabel* Label1 = nullptr;
    QLabel* FileNameToConfirm = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* NoBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    SaveCommand save_;
    FailureBox showFailure_;
};
