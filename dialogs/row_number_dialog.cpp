/*
 * Asks for a row number and gives it back as an optional. AskRowNumber() keeps the dialog on its
 * stack and runs it through AskModally(), which reads the number only after the user has accepted,
 * while the line edit still exists.
 */
#include "dialogs/row_number_dialog.h"

#include "dialogs/dialog_look.h"
#include "dialogs/small_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {

// Up to 18 digits: every number typed fits a 64-bit row number, so none is
// cut or wrapped on its way to the caller.
constexpr int kMostDigits = 18;

// number() is both the test that enables OK and the answer given back, so the two cannot disagree.
class RowNumberDialog : public SmallDialog {
public:
    RowNumberDialog(QWidget* parent, const QString& title, const QString& label, std::int64_t initial)
        : SmallDialog(parent) {
        setObjectName(QStringLiteral("RowNumberDialog"));
        setWindowTitle(title);
        setFixedSize(264, 100);

        Label1 = new QLabel(label, this);
        Label1->setObjectName(QStringLiteral("Label1"));
        Label1->setGeometry(8, 8, 248, 28);
        Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        Label1->setWordWrap(true);

        RowNumber = new QLineEdit(this);
        RowNumber->setObjectName(QStringLiteral("RowNumber"));
        RowNumber->setGeometry(8, 40, 248, 21);
        // No digits at all is allowed too, so that the field can be cleared while editing. A sign
        // is refused, which keeps the answer from being negative. The largest entry, eighteen
        // nines, is below the 64-bit limit of 9223372036854775807.
        RowNumber->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kMostDigits)), RowNumber));
        RowNumber->setMaxLength(kMostDigits);
        // A negative `initial` means no suggestion: the field starts empty and OK disabled. 0 is
        // shown as a number like the others.
        if (initial >= 0)
            RowNumber->setText(QString::number(initial));
        RowNumber->selectAll();
        Label1->setBuddy(RowNumber);

        OKBtn = new QPushButton(QStringLiteral("OK"), this);
        OKBtn->setObjectName(QStringLiteral("OKBtn"));
        OKBtn->setGeometry(102, 70, 75, 25);
        OKBtn->setDefault(true);
        CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
        CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
        CancelBtn->setGeometry(183, 70, 75, 25);
        connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
        connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
        // Enter with no digits typed would accept nothing; it waits instead.
        waitForInput(*RowNumber, [this] { return number().has_value(); }, {OKBtn});

        setFont(DialogFont({}));
        setTabOrder(RowNumber, OKBtn);
        setTabOrder(OKBtn, CancelBtn);
        RowNumber->setFocus();
    }

    // An empty field fails to convert and gives nullopt. The text is read as decimal, so "007"
    // gives 7.
    std::optional<std::int64_t> number() const {
        bool ok = false;
        const qlonglong n = RowNumber->text().toLongLong(&ok);
        return ok ? std::optional<std::int64_t>(n) : std::nullopt;
    }

private:
    QLabel* Label1 = nullptr;
    QLineEdit* RowNumber = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

} // namespace

std::optional<std::int64_t> AskRowNumber(QWidget* parent, const QString& title, const QString& label,
                                         std::int64_t initial) {
    RowNumberDialog dialog(parent, title, label, initial);
    // As number() is already an optional, AskModally() returns it without wrapping it in a second
    // one.
    return AskModally(dialog, [&] { return dialog.number(); });
}
