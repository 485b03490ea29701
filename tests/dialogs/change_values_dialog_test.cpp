// The Change values question, answered as a user would.
#include "dialogs/change_values_dialog.h"

#include "modal_steps.h"
#include "tests/app/modal_answer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using dialog_tests::Button;
using vendramo::ChangeOperation;

namespace {

// Shows a parent window, arms the answer and then asks the question, handing back what
// AskValueChange gives. The answer has to be armed before the call, since the call returns only
// after the dialog has closed. The steps run while the dialog is open and must close it
// themselves. A null result means the question was cancelled.
std::optional<ValueChangeChoice> Ask(ChangeOperation last, const QString& operand, std::int64_t selected,
                                     const std::function<void(QDialog*)>& steps) {
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    mainWindow.show();
    bool seen = false;
    ModalAnswer<QDialog> answer([&](QDialog* dialog) {
        seen = true;
        // Keys and focus are dependable only in an active window, so the steps wait for that.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        steps(dialog);
        // Steps that leave the dialog open would keep the call waiting for good; rejecting it
        // turns that into a plain failure.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open after the steps";
            dialog->reject();
        }
    });
    auto choice = AskValueChange(&mainWindow, last, operand, selected);
    EXPECT_TRUE(seen);
    return choice;
}

// The controls are found by object name, so renaming one in the dialog means renaming it here too:
// findChild gives null for a name it does not find.
QComboBox* Operation(QDialog* d) { return d->findChild<QComboBox*>(QStringLiteral("ChangeOperation")); }
QLineEdit* Operand(QDialog* d) { return d->findChild<QLineEdit*>(QStringLiteral("ChangeOperand")); }
QCheckBox* InSelection(QDialog* d) { return d->findChild<QCheckBox*>(QStringLiteral("ChangeInSelection")); }

TEST(ChangeValuesDialog, OffersTheOperationsInTheCoresOrderStartingFromTheLastChoice) {
    // The ASSERT inside these steps leaves only the lambda, not the test. The dialog is then still
    // open, and Ask rejects it.
    Ask(ChangeOperation::Xor, QStringLiteral("$FF"), 0, [](QDialog* d) {
        EXPECT_EQ(d->objectName(), QStringLiteral("ChangeValuesDialog"));
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Изменить значения"));
        EXPECT_TRUE(d->isModal());
        EXPECT_EQ(d->focusWidget(), Operand(d));
        // The remembered operand comes up selected, so typing replaces it.
        EXPECT_EQ(Operand(d)->selectedText(), QStringLiteral("$FF"));
        // The list rows are the enumerator values, counted from 0 with ShiftRight last, so the
        // count is its value plus one.
        ASSERT_EQ(Operation(d)->count(), static_cast<int>(ChangeOperation::ShiftRight) + 1);
        EXPECT_EQ(Operation(d)->currentIndex(), static_cast<int>(ChangeOperation::Xor));
        // Spot checks that the texts follow the operations.
        EXPECT_EQ(Operation(d)->itemText(static_cast<int>(ChangeOperation::Set)), QStringLiteral("Установить равным"));
        EXPECT_EQ(Operation(d)->itemText(static_cast<int>(ChangeOperation::Divide)), QStringLiteral("Разделить на"));
        EXPECT_EQ(Operation(d)->itemText(static_cast<int>(ChangeOperation::ShiftRight)),
                  QStringLiteral("Сдвиг вправо на"));
        EXPECT_EQ(Button(d, "ChangeApplyBtn")->text(), QStringLiteral("OK"));
        EXPECT_TRUE(Button(d, "ChangeApplyBtn")->isDefault());
        EXPECT_EQ(Button(d, "CancelBtn")->text(), QStringLiteral("Отмена"));
        QTest::mouseClick(Button(d, "CancelBtn"), Qt::LeftButton);
    });
}

TEST(ChangeValuesDialog, GivesBackTheOperationTheNumberAndTheRowsOrNothingOnCancel) {
    // Builds the steps for one answer: pick the row, type the number, press Return in the field.
    // Ask is given an empty operand below, so the typed text is the whole number.
    const auto choose = [](int operation, const char* operand) {
        return [=](QDialog* d) {
            Operation(d)->setCurrentIndex(operation);
            QTest::keyClicks(Operand(d), QString::fromLatin1(operand));
            QTest::keyClick(Operand(d), Qt::Key_Return);
        };
    };
    // An empty operation marks a cancelled question, whose last two fields are not compared. The
    // selected count drives inSelection with the box left untouched: 5 rows give true, 1 or 0 give
    // false. The operand "$0F" is read as hexadecimal, 15.
    const struct {
        const char* what;
        std::int64_t selected;
        std::function<void(QDialog*)> steps;
        std::optional<ChangeOperation> operation;
        std::int64_t operand;
        bool inSelection;
    } cases[] = {
        {"add, decimal, over the selection", 5, choose(1, "300"), ChangeOperation::Add, 300, true},
        {"and, hexadecimal, the whole table", 0, choose(6, "$0F"), ChangeOperation::And, 15, false},
        {"set, negative and 64 bits wide", 1, choose(0, "-9223372036854775808"), ChangeOperation::Set, INT64_MIN,
         false},
        {"Escape cancels", 2, [](QDialog* d) { QTest::keyClick(Operand(d), Qt::Key_Escape); }, std::nullopt, 0, false},
        {"Отмена cancels", 2, [](QDialog* d) { QTest::mouseClick(Button(d, "CancelBtn"), Qt::LeftButton); },
         std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto choice = Ask(ChangeOperation::Set, QString(), c.selected, c.steps);
        // Comparing presence first, and stopping on a mismatch, keeps the lines below from reading
        // an empty choice or an empty expectation.
        ASSERT_EQ(choice.has_value(), c.operation.has_value());
        if (!choice)
            continue;
        EXPECT_EQ(choice->change.operation, *c.operation);
        EXPECT_EQ(choice->change.operand, c.operand);
        EXPECT_EQ(choice->inSelection, c.inSelection);
    }
}

// The refused texts sit just past the limits: 9223372036854775808 is one more than the largest
// signed 64-bit value, and 0x1FFFFFFFF needs 33 bits where 0xFFFFFFFF fills exactly 32.
TEST(ChangeValuesDialog, OkWaitsForANumberAsTheValuesWriteThem) {
    Ask(ChangeOperation::Add, QString(), 0, [](QDialog* d) {
        const struct {
            const char* text;
            bool number;
        } cases[] = {
            {"", false},
            {"abc", false},
            {"1.5", false},
            {"9223372036854775808", false},
            {"1 2", false},
            {"\u0661", false},      // a digit, but no ASCII one
            {"0x1FFFFFFFF", false}, // hexadecimal holds 32 bits
            {"0", true},
            {"-7", true},
            {"x1F", true},
            {"0xFFFFFFFF", true},
        };
        // The rows share one dialog, so their order matters: the last must be a number, or OK
        // would be disabled for the closing click.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            Operand(d)->setText(QString::fromUtf8(c.text));
            EXPECT_EQ(Button(d, "ChangeApplyBtn")->isEnabled(), c.number);
            // Return is tried only on refused texts, where it must do nothing. On an accepted one
            // it would close the dialog before the remaining rows were checked.
            if (!c.number) {
                QTest::keyClick(Operand(d), Qt::Key_Return);
                EXPECT_TRUE(d->isVisible());
            }
        }
        QTest::mouseClick(Button(d, "ChangeApplyBtn"), Qt::LeftButton);
    });
}

// With no rows selected the box is off and cannot be ticked. One row makes it available but
// unticked, and from two rows on it starts ticked.
TEST(ChangeValuesDialog, InSelectionStartsCheckedFromTwoSelectedRowsAndIsOffWithoutASelection) {
    const struct {
        std::int64_t selected;
        bool checked;
        bool enabled;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        Ask(ChangeOperation::Add, QStringLiteral("1"), c.selected, [&](QDialog* d) {
            EXPECT_EQ(InSelection(d)->isChecked(), c.checked);
            EXPECT_EQ(InSelection(d)->isEnabled(), c.enabled);
            QTest::keyClick(Operand(d), Qt::Key_Escape);
        });
    }
}

} // namespace
