// The type chooser (module "Choose"). A typed file does not say how wide
// its records are, so before one is read the user names its element type.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

// Modal question with no way out but an answer: every way of closing it
// (the "OK" button, the title bar's close button, the system menu, Alt+F4)
// hands back the selected type, and exec() then gives QDialog::Accepted.
// Enter and Escape do not close it; reject() does nothing.
class TChooseType : public QDialog {
    Q_OBJECT

public:
    // The dialog centres itself over parent when shown.
    explicit TChooseType(QWidget* parent = nullptr);

    // The chosen type code, 1..7 in vendramo::ElementTypes() order; 0 until
    // the dialog has closed.
    int TypeCode() const { return typeCode_; }

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void Button1Click();
    void FormClose();

    QLabel* Label1 = nullptr;
    QComboBox* TypesList = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* Button1 = nullptr;

    int typeCode_ = 0;
};
