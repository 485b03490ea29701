#include "dialogs/row_number_dialog.h"

#include "dialogs/dialog_look.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <limits>

namespace {

// The digits as a number; more than a row number can be stays the largest
// one, so that the caller reports it as out of range.
std::int64_t numberOf(const QString& digits) {
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (const QChar c : digits) {
        const int digit = c.digitValue();
        if (value > (kMost - digit) / 10)
            return kMost;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::optional<std::int64_t> AskRowNumber(QWidget* parent, const QString& title, const QString& label,
                                         std::int64_t initial) {
    QDialog dialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                               Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog.setObjectName(QStringLiteral("RowNumberDialog"));
    dialog.setWindowTitle(title);

    auto* caption = new QLabel(label, &dialog);
    caption->setObjectName(QStringLiteral("RowNumberLabel"));
    auto* number = new QLineEdit(QString::number(initial), &dialog);
    number->setObjectName(QStringLiteral("RowNumber"));
    number->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), number));
    number->selectAll();
    caption->setBuddy(number);

    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Nothing typed is no number: OK waits for a digit.
    QObject::connect(number, &QLineEdit::textChanged, ok, [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* column = new QVBoxLayout(&dialog);
    column->addWidget(caption);
    column->addWidget(number);
    column->addLayout(buttons);

    dialog.setFont(DialogFont({}));
    dialog.setFixedSize(dialog.sizeHint());
    if (parent)
        CentreOver(dialog, *parent);
    number->setFocus();
    if (dialog.exec() != QDialog::Accepted || number->text().isEmpty())
        return std::nullopt;
    return numberOf(number->text());
}
