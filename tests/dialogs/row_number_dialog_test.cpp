// The row number question, answered as a user would.
#include "dialogs/row_number_dialog.h"

#include "modal_steps.h"
#include "tests/app/modal_answer.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using dialog_tests::Button;

namespace {

// Asks over a main window and answers with `steps` from inside the dialog.
std::optional<std::int64_t> Ask(std::int64_t initial, const std::function<void(QDialog*)>& steps) {
    QWidget mainWindow;
    mainWindow.resize(300, 300);
    mainWindow.show();
    // Shows that the steps really ran; if no dialog came up, the checks inside them would be
    // skipped without a word.
    bool seen = false;
    // Has to exist before AskRowNumber is called, because the dialog lives only inside that call.
    ModalAnswer<QDialog> answer([&](QDialog* dialog) {
        seen = true;
        steps(dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open after the steps";
            dialog->reject();
        }
    });
    // The range in the prompt is plain text here. The cases below get back 7 and 3000000000, so
    // the dialog does not hold the number to it.
    const auto number = AskRowNumber(&mainWindow, QStringLiteral("Переход к строке"),
                                     QStringLiteral("Номер строки (от 1 до 5):"), initial);
    EXPECT_TRUE(seen);
    return number;
}

QLineEdit* NumberField(QDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("RowNumber")); }

TEST(RowNumberDialog, ShowsItsTextsAndStartsWithTheGivenNumberSelected) {
    Ask(42, [](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "RowNumberDialog");
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Переход к строке"));
        // Looked up without a name, so this relies on the prompt being the label that findChild
        // meets first.
        EXPECT_EQ(dialog->findChild<QLabel*>()->text(), QStringLiteral("Номер строки (от 1 до 5):"));
        EXPECT_EQ(Button(dialog, "OKBtn")->text(), "OK");
        EXPECT_EQ(Button(dialog, "CancelBtn")->text(), "Cancel");
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "the border does not resize";
        // Centres are whole pixels, so rounding may move them apart by one.
        const QPoint offset = dialog->geometry().center() - dialog->parentWidget()->geometry().center();
        EXPECT_LE(offset.manhattanLength(), 1);
        EXPECT_EQ(dialog->focusWidget(), NumberField(dialog));
        EXPECT_EQ(NumberField(dialog)->text(), "42");
        EXPECT_EQ(NumberField(dialog)->selectedText(), "42");
        dialog->reject();
    });
}

// Each case starts with 7 in the field, selected.
TEST(RowNumberDialog, GivesBackTheDigitsTypedOrNothingOnCancel) {
    const struct {
        const char* what;
        std::function<void(QDialog*)> steps;
        std::optional<std::int64_t> number;
    } cases[] = {
        {"Enter takes the number as it stands", [](QDialog* d) { QTest::keyClick(NumberField(d), Qt::Key_Return); }, 7},
        {"typing replaces it; letters and signs are refused",
         [](QDialog* d) {
             // The minus sign and the "a" are refused key by key and the digits around them stay,
             // which leaves 3000000000. That is more than a signed 32-bit integer holds, so the
             // answer has to be carried in 64 bits.
             QTest::keyClicks(NumberField(d), "-3a000000000");
             QTest::mouseClick(Button(d, "OKBtn"), Qt::LeftButton);
         },
         3'000'000'000},
        {"at most 18 digits",
         [](QDialog* d) {
             // Twenty digits are typed and the last two, "90", are dropped. Eighteen digits always
             // fit a signed 64-bit integer, whose largest value has nineteen, so the conversion
             // cannot overflow.
             QTest::keyClicks(NumberField(d), "12345678901234567890");
             QTest::keyClick(NumberField(d), Qt::Key_Return);
         },
         123'456'789'012'345'678},
        {"OK waits for a digit",
         [](QDialog* d) {
             // Delete removes the selected 7. With the field empty OK is off and Return must not
             // close the dialog; after "2" the same key ends it.
             QTest::keyClick(NumberField(d), Qt::Key_Delete);
             EXPECT_FALSE(Button(d, "OKBtn")->isEnabled());
             QTest::keyClick(NumberField(d), Qt::Key_Return);
             EXPECT_TRUE(d->isVisible());
             QTest::keyClicks(NumberField(d), "2");
             QTest::keyClick(NumberField(d), Qt::Key_Return);
         },
         2},
        {"Escape cancels", [](QDialog* d) { QTest::keyClick(NumberField(d), Qt::Key_Escape); }, std::nullopt},
        {"Cancel cancels", [](QDialog* d) { QTest::mouseClick(Button(d, "CancelBtn"), Qt::LeftButton); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ask(7, c.steps), c.number);
    }
}

} // namespace
