// The Replace dialog, driven as a user would: what it starts with, what
// each button asks the window for, and that it stays open until closed.
#include "dialogs/replace_dialog.h"

#include "modal_steps.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using dialog_tests::Button;
using dialog_tests::ExecWith;

namespace {

QLineEdit* Field(QDialog& dialog, const char* name) { return dialog.findChild<QLineEdit*>(QLatin1String(name)); }
QCheckBox* InSelection(QDialog& dialog) { return dialog.findChild<QCheckBox*>(QStringLiteral("ReplaceInSelection")); }

class ReplaceDialogTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no dialog is opened over a
    // window that never appeared.
    void SetUp() override {
        mainWindow.resize(500, 400);
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    }
    // Belongs to the fixture and so outlives the dialogs, which are locals of the test bodies.
    // They are gone before their parent is destroyed, and it never deletes an object on the stack.
    QWidget mainWindow;
};

TEST_F(ReplaceDialogTest, OpensOnTheLastTextsWithWhatToFindFocusedAndSelected) {
    // The arguments after the parent are the text to find, the replacement and the number of
    // selected rows.
    ReplaceDialog dialog(&mainWindow, QStringLiteral("10..20"), QStringLiteral("0"), 0);
    ExecWith(dialog, [](QDialog& d) {
        EXPECT_EQ(d.objectName(), QStringLiteral("ReplaceDialog"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Заменить"));
        EXPECT_TRUE(d.isModal());
        EXPECT_EQ(d.focusWidget(), Field(d, "ReplaceWhat"));
        EXPECT_EQ(Field(d, "ReplaceWhat")->selectedText(), QStringLiteral("10..20"));
        EXPECT_EQ(Field(d, "ReplaceWith")->text(), QStringLiteral("0"));
        // text() keeps the ampersand that marks the shortcut letter, so the expected strings
        // contain it.
        const struct {
            const char* name;
            QString text;
        } buttons[] = {{"ReplaceNextBtn", QStringLiteral("Найти &далее")},
                       {"ReplaceOneBtn", QStringLiteral("За&менить")},
                       {"ReplaceAllBtn", QStringLiteral("Заменить в&се")},
                       {"CloseBtn", QStringLiteral("Закрыть")}};
        for (const auto& b : buttons) {
            // A fatal failure leaves only this lambda; ExecWith then finds the dialog open,
            // reports it and hides it.
            ASSERT_NE(Button(&d, b.name), nullptr) << b.name;
            EXPECT_EQ(Button(&d, b.name)->text(), b.text);
        }
        EXPECT_TRUE(Button(&d, "ReplaceNextBtn")->isDefault());
        const QPoint offset = d.geometry().center() - d.parentWidget()->geometry().center();
        EXPECT_LE(offset.manhattanLength(), 1);
        QTest::mouseClick(Button(&d, "CloseBtn"), Qt::LeftButton);
    });
}

// Checked from two selected rows on; a single selected row leaves it to the
// user; with none there is nothing to limit the work to.
TEST_F(ReplaceDialogTest, InSelectionStartsCheckedFromTwoSelectedRowsAndIsOffWithoutASelection) {
    // The last case is 2^32 selected rows. Cut to 32 bits that count would be 0, and the box would
    // come up unchecked and disabled.
    const struct {
        std::int64_t selected;
        bool checked;
        bool enabled;
    } cases[] = {{0, false, false}, {1, false, true}, {2, true, true}, {std::int64_t(1) << 32, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        ReplaceDialog dialog(&mainWindow, QStringLiteral("1"), QString(), c.selected);
        ExecWith(dialog, [&](QDialog& d) {
            EXPECT_EQ(InSelection(d)->text(), QStringLiteral("Только &выделенные строки"));
            EXPECT_EQ(InSelection(d)->isChecked(), c.checked);
            EXPECT_EQ(InSelection(d)->isEnabled(), c.enabled);
            QTest::keyClick(&d, Qt::Key_Escape);
        });
    }
}

TEST_F(ReplaceDialogTest, EachButtonAsksWithTheTextsAsTheyStandAndTheDialogStaysOpen) {
    // Three selected rows make the box start checked, so the click on it further down clears it.
    ReplaceDialog dialog(&mainWindow, QStringLiteral("7"), QString(), 3);
    // The spies are connected before exec(), as the signals are sent while it runs.
    QSignalSpy next(&dialog, &ReplaceDialog::findNextAsked);
    QSignalSpy one(&dialog, &ReplaceDialog::replaceOneAsked);
    QSignalSpy all(&dialog, &ReplaceDialog::replaceAllAsked);
    const int result = ExecWith(dialog, [&](QDialog& d) {
        QTest::keyClick(Field(d, "ReplaceWhat"), Qt::Key_Return); // Enter: find next
        QTest::keyClicks(Field(d, "ReplaceWith"), QStringLiteral("eight"));
        QTest::mouseClick(Button(&d, "ReplaceOneBtn"), Qt::LeftButton);
        // Clicks near the left edge, on the indicator. The widget can be wider than its text, and
        // a click in its middle might then miss the part that reacts.
        QTest::mouseClick(InSelection(d), Qt::LeftButton, {}, QPoint(6, InSelection(d)->height() / 2));
        QTest::mouseClick(Button(&d, "ReplaceAllBtn"), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        // Escape is what finally ends exec(), hence Rejected below; the three requests before it
        // left the dialog open.
        QTest::keyClick(Field(d, "ReplaceWhat"), Qt::Key_Escape);
    });
    EXPECT_EQ(result, QDialog::Rejected);
    // Fatal checks, since at(0) below needs a recorded signal.
    ASSERT_EQ(next.size(), 1);
    ASSERT_EQ(one.size(), 1);
    ASSERT_EQ(all.size(), 1);
    // Takes the request out of the first signal's only checked argument. It holds the texts as
    // they were at that click: the find request still has an empty replacement although "eight"
    // was typed later.
    const auto asked = [](const QSignalSpy& spy) { return spy.at(0).at(0).value<ReplaceRequest>(); };
    EXPECT_EQ(asked(next).what, QStringLiteral("7"));
    EXPECT_EQ(asked(next).with, QString());
    EXPECT_TRUE(asked(next).inSelection);
    EXPECT_EQ(asked(one).with, QStringLiteral("eight"));
    // The replacement was asked for before the box was cleared, so this request still has it set,
    // and the one for all the rows does not.
    EXPECT_TRUE(asked(one).inSelection);
    EXPECT_EQ(asked(all).with, QStringLiteral("eight"));
    EXPECT_FALSE(asked(all).inSelection);
}

// The text to find alone decides: a replacement of "0" is given from the start, and the three
// buttons are still disabled.
TEST_F(ReplaceDialogTest, TheButtonsWaitForSomethingToFind) {
    ReplaceDialog dialog(&mainWindow, QString(), QStringLiteral("0"), 0);
    QSignalSpy next(&dialog, &ReplaceDialog::findNextAsked);
    ExecWith(dialog, [&](QDialog& d) {
        for (const char* name : {"ReplaceNextBtn", "ReplaceOneBtn", "ReplaceAllBtn"})
            EXPECT_FALSE(Button(&d, name)->isEnabled()) << name;
        // Return goes to the default button, which is disabled here, so no request may be sent.
        QTest::keyClick(Field(d, "ReplaceWhat"), Qt::Key_Return);
        EXPECT_EQ(next.size(), 0);
        QTest::keyClicks(Field(d, "ReplaceWhat"), QStringLiteral("x"));
        for (const char* name : {"ReplaceNextBtn", "ReplaceOneBtn", "ReplaceAllBtn"})
            EXPECT_TRUE(Button(&d, name)->isEnabled()) << name;
        QTest::keyClick(Field(d, "ReplaceWhat"), Qt::Key_Return);
        // Exactly one in total: the Return pressed on the empty field was dropped, not kept for
        // later.
        EXPECT_EQ(next.size(), 1);
        QTest::mouseClick(Button(&d, "CloseBtn"), Qt::LeftButton);
    });
}

} // namespace
