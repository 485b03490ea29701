// The find question, answered as a user would.
#include "dialogs/find_dialog.h"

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

// Sets up `answer` before calling AskFindText, because the dialog exists only during that call and
// the steps have to run inside it. Gives back what the call returned: the text, or nullopt after a
// cancel.
std::optional<QString> Ask(const QString& last, const std::function<void(QDialog*)>& steps) {
    QWidget mainWindow;
    mainWindow.resize(400, 300);
    mainWindow.show();
    // Without this flag a call that never opened the dialog would skip the checks in `steps` and
    // could pass.
    bool seen = false;
    ModalAnswer<QDialog> answer([&](QDialog* dialog) {
        seen = true;
        steps(dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog is still open after the steps";
            // Ends the dialog so that AskFindText can return and the test run goes on.
            dialog->reject();
        }
    });
    const auto text = AskFindText(&mainWindow, last);
    EXPECT_TRUE(seen);
    return text;
}

QLineEdit* TextField(QDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("FindText")); }

TEST(FindDialog, OpensOnTheLastSearchSelectedWithFindNextAsTheDefault) {
    Ask(QStringLiteral("10..20"), [](QDialog* dialog) {
        EXPECT_EQ(dialog->objectName(), "FindDialog");
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->focusWidget(), TextField(dialog));
        EXPECT_EQ(TextField(dialog)->selectedText(), "10..20");
        EXPECT_EQ(Button(dialog, "FindNextBtn")->text(), QStringLiteral("Найти далее"));
        EXPECT_TRUE(Button(dialog, "FindNextBtn")->isDefault());
        // Centres are whole pixels, so an odd difference in size may shift them; one pixel in x
        // and y together is allowed.
        const QPoint offset = dialog->geometry().center() - dialog->parentWidget()->geometry().center();
        EXPECT_LE(offset.manhattanLength(), 1);
        dialog->reject();
    });
}

// Each case starts from the last text "5".
TEST(FindDialog, GivesBackTheTextOrNothingOnCancel) {
    const struct {
        const char* what;
        std::function<void(QDialog*)> steps;
        std::optional<QString> text;
    } cases[] = {
        {"typing replaces the last text; Enter finds",
         [](QDialog* d) {
             // The old text starts selected, so typing gives "007" and not "5007". The zeros stay,
             // since the answer is text and not a number.
             QTest::keyClicks(TextField(d), "007");
             QTest::keyClick(TextField(d), Qt::Key_Return);
         },
         QStringLiteral("007")},
        {"the button finds the last text as it stands",
         [](QDialog* d) { QTest::mouseClick(Button(d, "FindNextBtn"), Qt::LeftButton); }, QStringLiteral("5")},
        {"nothing typed finds nothing: Enter waits",
         [](QDialog* d) {
             // Delete removes the selected "5" and empties the field. The button goes off, Return
             // must leave the dialog open, and typing "x" makes Return work again.
             QTest::keyClick(TextField(d), Qt::Key_Delete);
             EXPECT_FALSE(Button(d, "FindNextBtn")->isEnabled());
             QTest::keyClick(TextField(d), Qt::Key_Return);
             EXPECT_TRUE(d->isVisible());
             QTest::keyClicks(TextField(d), "x");
             QTest::keyClick(TextField(d), Qt::Key_Return);
         },
         QStringLiteral("x")},
        {"Escape cancels", [](QDialog* d) { QTest::keyClick(TextField(d), Qt::Key_Escape); }, std::nullopt},
        {"Cancel cancels", [](QDialog* d) { QTest::mouseClick(Button(d, "CancelBtn"), Qt::LeftButton); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ask(QStringLiteral("5"), c.steps), c.text);
    }
}

} // namespace
