// Find, select, copy, paste and delete in the real window, through the
// Table menu's keys as a user presses them: the rows, the current row, the
// clipboard, the messages and the undo steps.
#include "grid_window.h"

#include "document/files/big_buffer.h"
#include "document/table/record_block.h"
#include "tests/support/test_support.h"
#include "views/grid/value_grid.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>

using namespace window_files;

namespace {

class RowCommandsTest : public GridWindowTest {
protected:
    void SetUp() override {
        GridWindowTest::SetUp();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Ctrl+F, then `text` typed over the last search and Enter. Gives back
    // the message box's text when one came.
    QString find(const QString& text) {
        ModalAnswer<QDialog> dialog([&](QDialog* d) {
            EXPECT_EQ(d->objectName(), QStringLiteral("FindDialog"));
            auto* field = d->findChild<QLineEdit*>(QStringLiteral("FindText"));
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            EXPECT_EQ(d->focusWidget(), field)
                << (d->focusWidget() ? d->focusWidget()->objectName().toStdString() : "none");
            field->selectAll();
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
        });
        Box message;
        ModalAnswer<QMessageBox> box(message.answer());
        press(Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(dialog.answered());
        EXPECT_EQ(form->LastSearch, text);
        focusGrid(); // the window manager's part: the window has the keyboard back
        return message.text;
    }

    // F3 or Shift+F3; the message box's text when one came.
    QString again(Qt::KeyboardModifiers modifiers) {
        Box message;
        ModalAnswer<QMessageBox> box(message.answer());
        press(Qt::Key_F3, modifiers);
        focusGrid();
        return message.text;
    }

    QString statusMessage() { return form->findChild<QStatusBar*>(QStringLiteral("StatusBar"))->currentMessage(); }
    QString clipboardText() { return QApplication::clipboard()->text(); }
};

TEST_F(RowCommandsTest, TheTableMenuHasTheCommandsOnTheirKeys) {
    const struct {
        const char* name;
        QString text;
        QKeySequence keys;
    } items[] = {
        {"FindItem", QStringLiteral("&Найти..."), QKeySequence(QStringLiteral("Ctrl+F"))},
        {"FindNextItem", QStringLiteral("Найти да&лее"), QKeySequence(QStringLiteral("F3"))},
        {"FindPrevItem", QStringLiteral("Найти р&анее"), QKeySequence(QStringLiteral("Shift+F3"))},
        {"SelectAllItem", QStringLiteral("Выделить &всё"), QKeySequence(QStringLiteral("Ctrl+A"))},
        {"CopyItem", QStringLiteral("&Копировать"), QKeySequence(QStringLiteral("Ctrl+C"))},
        {"PasteItem", QStringLiteral("В&ставить"), QKeySequence(QStringLiteral("Ctrl+V"))},
    };
    auto* menu = form->findChild<QMenu*>(QStringLiteral("TableMenu"));
    for (const auto& item : items) {
        auto* action = form->findChild<QAction*>(QString::fromLatin1(item.name));
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), item.text);
        EXPECT_EQ(action->shortcut(), item.keys) << item.name;
        EXPECT_TRUE(menu->actions().contains(action)) << item.name;
    }
}

TEST_F(RowCommandsTest, FindGoesDownFromTheRowAfterTheCurrentOneAndRoundPastTheEnd) {
    setRows({"1=7", "2=x7y", "3=007", "4=12", "5=$7", "6=15"}, 1);
    // A whole number finds rows by value: 007 and $7 are 7, x7y is no number.
    // (x7 would be one: hexadecimal, as in the values.)
    EXPECT_EQ(find(QStringLiteral("7")), QString());
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(3));
    EXPECT_EQ(statusMessage(), QString());
    EXPECT_EQ(again(Qt::NoModifier), QString());
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(5));
    EXPECT_EQ(again(Qt::NoModifier), QString()); // past the last row: from the first
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(1));
    EXPECT_EQ(statusMessage(), QStringLiteral("Поиск дошёл до конца таблицы и продолжен с начала"));
    EXPECT_EQ(again(Qt::ShiftModifier), QString()); // upwards, past the first: from the last
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(5));
    EXPECT_EQ(statusMessage(), QStringLiteral("Поиск дошёл до начала таблицы и продолжен с конца"));

    // A range, both ends included; other text is looked for inside the values.
    EXPECT_EQ(find(QStringLiteral("12..15")), QString());
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(6));
    EXPECT_EQ(find(QStringLiteral("7y")), QString());
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(2));

    // Nothing found: a message, and the current row stays.
    EXPECT_EQ(find(QStringLiteral("99")), QStringLiteral("Значение «99» не найдено."));
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(2));
    EXPECT_FALSE(modified());
    EXPECT_FALSE(table().CanUndo()); // finding changes nothing and is no step
}

TEST_F(RowCommandsTest, FindSearchesATypedFilesRecordsAndItsEditedRowsAlike) {
    std::string bytes(100000, '\0');
    bytes[70000] = '\x05';
    writeBytes(dir / "rows.nkf", bytes);
    open(dir / "rows.nkf", 1, 2);
    table().SetValue(vendramo::GridRow(50001), "5");
    focusGrid();
    EXPECT_EQ(find(QStringLiteral("5")), QString());
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(50001));
    EXPECT_EQ(again(Qt::NoModifier), QString());
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(70001));
    // The row found is shown, the editor on it.
    EXPECT_FALSE(grid()->cellRect(vendramo::RowIndex(70000), ValueGrid::ValueColumn).isEmpty());
    EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text(), QStringLiteral("5"));
}

TEST_F(RowCommandsTest, SelectedRowsAreCopiedAsKeyTabValueLines) {
    setRows({"1=5", "2=a\xC0", "3=7", "4=8"}, 2);
    press(Qt::Key_Down, Qt::ShiftModifier);
    press(Qt::Key_Down, Qt::ShiftModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboardText(), QStringLiteral("2\ta\u0410\n3\t7\n4\t8\n"));

    // Without a selection the menu item copies the current row.
    press(Qt::Key_Up);
    form->findChild<QAction*>(QStringLiteral("CopyItem"))->trigger();
    EXPECT_EQ(clipboardText(), QStringLiteral("3\t7\n"));
    EXPECT_FALSE(modified());
    EXPECT_FALSE(table().CanUndo());
}

TEST_F(RowCommandsTest, PasteWritesValuesFromTheCurrentRowDownAndAddsRowsPastTheEnd) {
    setRows({"1=a", "2=b", "3=c"}, 2);
    QApplication::clipboard()->setText(QStringLiteral("9\tx\n8\tя\n7\tz\n"));
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(lines(), (Lines{"1=a", "2=x", "3=\xFF", "4=z"}));
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(2));
    EXPECT_TRUE(modified());
    // One step: undo gives the rows back.
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lines(), (Lines{"1=a", "2=b", "3=c"}));

    // A character the table cannot hold: a message, nothing pasted.
    // (The euro sign is one of the code page's; ü and 漢 are not. The message
    // names the first as it is.)
    QApplication::clipboard()->setText(QStringLiteral("1\n€2\nü\n漢\n"));
    Box message;
    ModalAnswer<QMessageBox> box(message.answer());
    form->findChild<QAction*>(QStringLiteral("PasteItem"))->trigger();
    EXPECT_TRUE(message.shown);
    EXPECT_TRUE(message.text.contains(QStringLiteral("«ü» (U+00FC)"))) << message.text.toStdString();
    EXPECT_EQ(lines(), (Lines{"1=a", "2=b", "3=c"}));
}

TEST_F(RowCommandsTest, DeleteTakesTheSelectedRowsAndUndoBringsThemBackWithTheirKeys) {
    setRows({"1=a", "2=b", "3=c", "4=d", "5=e"}, 4);
    press(Qt::Key_Up, Qt::ShiftModifier);
    press(Qt::Key_Up, Qt::ShiftModifier);
    form->findChild<QAction*>(QStringLiteral("DelString"))->trigger();
    EXPECT_EQ(lines(), (Lines{"1=a", "2=e"}));
    EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(2));
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lines(), (Lines{"1=a", "2=b", "3=c", "4=d", "5=e"}));

    press(Qt::Key_A, Qt::ControlModifier);
    form->findChild<QAction*>(QStringLiteral("DelString"))->trigger();
    EXPECT_EQ(table().Count(), 0);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(table().Count(), 5);
}

TEST_F(RowCommandsTest, ASelectionTooLargeForTheClipboardIsToldAndNothingIsCopied) {
    const std::int64_t rows = std::int64_t(1) << 32;
    table().LoadRecords(
        std::make_shared<const vendramo::RecordBlock>(vendramo::BigBuffer(static_cast<std::size_t>(rows)), 1));
    focusGrid();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    press(Qt::Key_A, Qt::ControlModifier);
    Box message;
    ModalAnswer<QMessageBox> box(message.answer());
    press(Qt::Key_C, Qt::ControlModifier);
    // Numbers are grouped as Russian writes them, with no-break spaces.
    EXPECT_EQ(message.text.replace(QChar(0xA0), QLatin1Char(' ')),
              QStringLiteral("Выделено строк: 4 294 967 296. За один раз можно скопировать не больше "
                             "10 000 000 строк: выделите меньше строк. Ничего не скопировано."));
    EXPECT_EQ(clipboardText(), QStringLiteral("before"));
}

} // namespace
