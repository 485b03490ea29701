#include "dialogs/exit_confirm.h"

#include "dialogs/dialog_look.h"
#include "dialogs/window_placement.h"
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

bool IsModalResult(int result) {
    using R = TExitConfirmForm;
    return result == R::Ok || result == R::No || result == R::Cancel || result == R::NotSaved;
}

} // namespace

TExitConfirmForm::TExitConfirmForm(const QString& currentFileName, SaveCommand save, FailureBox showFailure,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      save_(std::move(save)), showFailure_(std::move(showFailure)) {
    setObjectName(QStringLiteral("ExitConfirmForm"));
    setWindowTitle(QStringLiteral("Vendramo"));
    setFixedSize(304, 75);

    Label1 = new QLabel(QStringLiteral("Сохранить изменения в документе"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 8, 178, 13);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    FileNameToConfirm = new QLabel(this);
    FileNameToConfirm->setObjectName(QStringLiteral("FileNameToConfirm"));
    FileNameToConfirm->move(8, 24);
    FileNameToConfirm->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Every button keeps Qt's auto-default: the focused one takes Enter, and
    // "Да" takes it back when the focus leaves the buttons.
    OKBtn = MakeButton(this, "OKBtn", QStringLiteral("Да"), {31, 44, 75, 25});
    OKBtn->setDefault(true);
    NoBtn = MakeButton(this, "NoBtn", QStringLiteral("Нет"), {111, 44, 75, 25});
    CancelBtn = MakeButton(this, "CancelBtn", QStringLiteral("Cancel"), {192, 44, 74, 25});
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(Ok); });
    connect(NoBtn, &QPushButton::clicked, this, [this] { done(No); });
    // Escape and the title bar's close button reject the dialog, which is the
    // same answer as this button.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    setFont(DialogFont({Label1}));

    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, NoBtn);
    OKBtn->setFocus();

    FormCreate(currentFileName);
}

void TExitConfirmForm::FormCreate(const QString& currentFileName) {
    FileNameToConfirm->setText(currentFileName + QLatin1Char('?'));
    // Sized after the font is set, so that the whole name shows.
    FileNameToConfirm->adjustSize();
}

bool TExitConfirmForm::FormClose(int& result) {
    if (result != Ok || !save_)
        return true;
    // No exception may cross Qt's event loop, and a failed save must not
    // cost the user the changes: report it and let them answer again.
    try {
        if (!save_())
            result = NotSaved;
        return true;
    } catch (const std::exception& failure) {
        if (showFailure_)
            showFailure_(failure);
    } catch (...) {
        if (showFailure_)
            showFailure_(std::runtime_error("Unknown failure"));
    }
    return false;
}

void TExitConfirmForm::done(int result) {
    if (!IsModalResult(result))
        result = Cancel;
    if (FormClose(result))
        QDialog::done(result);
}

void TExitConfirmForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CentreWhenShown(*this, *event);
}
