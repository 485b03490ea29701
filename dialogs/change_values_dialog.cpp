/*
 * Asks how to change values: an operation from a fixed list, a whole-number operand and whether
 * only the selected rows are meant. The constructor builds the widgets and fills them from the
 * caller's last operation and operand, and choice() reads them back into one ValueChangeChoice.
 * The same parser decides whether the typed text will do and what operand is returned, so the two
 * cannot disagree.
 */
#include "dialogs/change_values_dialog.h"

#include "dialogs/dialog_look.h"
#include "dialogs/small_dialog.h"
#include "document/formats/number_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <iterator>

namespace {

// In the order of vendramo::ChangeOperation: the combo box's index is the
// operation.
const char* const kOperations[] = {
    "Установить равным",     "Прибавить", "Вычесть",  "Умножить на",           "Разделить на",
    "Остаток от деления на", "И (AND)",   "ИЛИ (OR)", "Исключающее ИЛИ (XOR)", "Сдвиг влево на",
    "Сдвиг вправо на",
};
// Only the count is checked: the 11 texts must match ShiftRight's value, 10, plus one. Two swapped
// texts would still compile and make the dialog return the wrong operation, and an operation added
// after ShiftRight would pass unnoticed.
static_assert(std::size(kOperations) == static_cast<std::size_t>(vendramo::ChangeOperation::ShiftRight) + 1);

// The operand as the values read numbers. Only ASCII characters can make
// one, so any other makes the text no number.
std::optional<std::int64_t> operandOf(const QString& text) {
    // toLatin1 has no code for most characters and would put something else in their place; after
    // this check each character becomes exactly one byte, unchanged.
    for (const QChar c : text)
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return std::nullopt;
    return vendramo::ParseWholeNumber(text.toLatin1().toStdString());
}

class ChangeValuesDialog : public SmallDialog {
public:
    ChangeValuesDialog(QWidget* parent, vendramo::ChangeOperation lastOperation, const QString& lastOperand,
                       std::int64_t selectedRows)
        : SmallDialog(parent) {
        setObjectName(QStringLiteral("ChangeValuesDialog"));
        setWindowTitle(QStringLiteral("Изменить значения"));
        setFixedSize(320, 136);

        OperationLabel = new QLabel(QStringLiteral("&Действие:"), this);
        OperationLabel->setObjectName(QStringLiteral("OperationLabel"));
        OperationLabel->setGeometry(8, 12, 72, 13);
        ChangeOperation = new QComboBox(this);
        ChangeOperation->setObjectName(QStringLiteral("ChangeOperation"));
        ChangeOperation->setGeometry(80, 8, 232, 21);
        for (const char* text : kOperations)
            ChangeOperation->addItem(QString::fromUtf8(text));
        ChangeOperation->setCurrentIndex(static_cast<int>(lastOperation));
        OperationLabel->setBuddy(ChangeOperation);

        OperandLabel = new QLabel(QStringLiteral("&Число:"), this);
        OperandLabel->setObjectName(QStringLiteral("OperandLabel"));
        OperandLabel->setGeometry(8, 42, 72, 13);
        ChangeOperand = new QLineEdit(this);
        ChangeOperand->setObjectName(QStringLiteral("ChangeOperand"));
        ChangeOperand->setGeometry(80, 38, 232, 21);
        ChangeOperand->setToolTip(QStringLiteral("Целое число: десятичное или шестнадцатеричное ($FF, 0xFF)"));
        ChangeOperand->setText(lastOperand);
        ChangeOperand->selectAll();
        OperandLabel->setBuddy(ChangeOperand);

        ChangeInSelection = new QCheckBox(QStringLiteral("Только &выделенные строки"), this);
        ChangeInSelection->setObjectName(QStringLiteral("ChangeInSelection"));
        ChangeInSelection->setGeometry(80, 70, 232, 17);
        // With no row selected the box is off and greyed; with one it is off but can be ticked;
        // from two on it starts ticked.
        ChangeInSelection->setChecked(selectedRows >= 2);
        ChangeInSelection->setEnabled(selectedRows > 0);

        ChangeApplyBtn = new QPushButton(QStringLiteral("OK"), this);
        ChangeApplyBtn->setObjectName(QStringLiteral("ChangeApplyBtn"));
        ChangeApplyBtn->setGeometry(156, 104, 75, 25);
        ChangeApplyBtn->setDefault(true);
        CancelBtn = new QPushButton(QStringLiteral("Отмена"), this);
        CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
        CancelBtn->setGeometry(237, 104, 75, 25);
        connect(ChangeApplyBtn, &QPushButton::clicked, this, &QDialog::accept);
        connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
        // Enter with no number typed would change by nothing known; it waits.
        waitForInput(*ChangeOperand, [this] { return operandOf(ChangeOperand->text()).has_value(); }, {ChangeApplyBtn});

        // Comes after the labels have their text and geometry, since DialogFont measures the one
        // against the other; the & of the shortcuts is counted too, though it is not drawn.
        setFont(DialogFont({OperationLabel, OperandLabel}));
        setTabOrder(ChangeOperation, ChangeOperand);
        setTabOrder(ChangeOperand, ChangeInSelection);
        setTabOrder(ChangeInSelection, ChangeApplyBtn);
        setTabOrder(ChangeApplyBtn, CancelBtn);
        ChangeOperand->setFocus();
    }

    ValueChangeChoice choice() const {
        ValueChangeChoice chosen;
        chosen.change.operation = static_cast<vendramo::ChangeOperation>(ChangeOperation->currentIndex());
        // The text is parsed again here, so $FF gives 255; the 0 only fills in for text that reads
        // as no number, which OK does not accept.
        chosen.change.operand = operandOf(ChangeOperand->text()).value_or(0);
        chosen.operandText = ChangeOperand->text();
        chosen.inSelection = ChangeInSelection->isChecked();
        return chosen;
    }

private:
    QLabel* OperationLabel = nullptr;
    QComboBox* ChangeOperation = nullptr;
    QLabel* OperandLabel = nullptr;
    QLineEdit* ChangeOperand = nullptr;
    QCheckBox* ChangeInSelection = nullptr;
    QPushButton* ChangeApplyBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

} // namespace

// The dialog lives on the stack for one question, so the lambda can hold it by reference during
// the call; nothing is remembered here between calls, and the caller passes in the last answer.
std::optional<ValueChangeChoice> AskValueChange(QWidget* parent, vendramo::ChangeOperation lastOperation,
                                                const QString& lastOperand, std::int64_t selectedRows) {
    ChangeValuesDialog dialog(parent, lastOperation, lastOperand, selectedRows);
    return AskModally(dialog, [&] { return dialog.choice(); });
}
