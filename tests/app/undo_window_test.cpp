// Undo and Redo in the real window, and adding a row at a chosen position:
// every command undone and redone through the toolbar and the keys, as the
// user presses them, with the rows, the current row, the editor's text and
// the Modified mark checked.
#include "window_files.h"

#include "dialogs/exit_confirm.h"

#include <QDialog>

using namespace window_files;

namespace {

// Key and value are kept apart here; the table joins them with "=", so {"1", "a"} is compared as
// the line "1=a".
struct KeyedRow {
    std::string key, value;
};

// What Undo and Redo have to bring back, compared as a whole: the rows and the current row, which
// counts from 1. The Modified mark and the editor's text are not part of it and are checked
// separately.
struct State {
    Lines lines;
    std::int64_t current = 1;
    bool operator==(const State&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of State;
// a failed comparison then prints readable rows.
std::ostream& operator<<(std::ostream& out, const State& s) {
    out << "current " << s.current << ":";
    for (const auto& line : s.lines)
        out << " [" << line << "]";
    return out;
}

// The helpers are public, and click is made public too, because the case tables hold functions
// that call them through a plain UndoWindowTest&. A test body belongs to a derived class and could
// not reach protected members through such a reference.
class UndoWindowTest : public WindowTest {
public:
    using WindowTest::click;

    void SetUp() override {
        WindowTest::SetUp();
        form->activateWindow();
        // Without an active window QApplication::focusWidget() is null and no key press would find
        // a target. A failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // These rows, the selection on grid row `current`, nothing to undo, the
    // document unmodified, the keys going to the grid's editor.
    void setRows(const std::vector<KeyedRow>& rows, std::int64_t current) {
        table().Clear();
        for (const KeyedRow& row : rows)
            table().InsertRow(row.key, row.value, true);
        table().SetCurrentRow(vendramo::GridRow(current));
        // Comes after the edits above, which would otherwise remain as steps to undo.
        table().ClearHistory();
        form->setModified(false);
        focusGrid();
    }

    // The window manager gives the window back its focus when a modal
    // dialog has gone; the offscreen platform has none to do it.
    void backToWindow() {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void focusGrid() {
        form->findChild<QWidget*>(QStringLiteral("ValueList"))->setFocus();
        QCoreApplication::processEvents();
    }

    // A copy taken from the table alone, so it stays as it was while later commands change the
    // rows.
    State state() { return {lines(), table().CurrentRow().value()}; }

    QWidget* focused() { return QApplication::focusWidget(); }

    // What the editor with the focus shows.
    QString editorText() {
        auto* editor = qobject_cast<QLineEdit*>(focused());
        // The marker text keeps a lost focus from passing as an empty value.
        return editor ? editor->text() : QStringLiteral("<no editor has the focus>");
    }

    // The grid shows a blank row even for an empty table, so the expected text is then empty and
    // no value is read. Otherwise the current row, counted from 1, is turned into an index counted
    // from 0.
    QString currentValue() {
        return table().Count() == 0
                   ? QString()
                   : QString::fromStdString(table().ValueAt(vendramo::ToRowIndex(table().CurrentRow())));
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = focused();
        // Leaves only this helper: the calling test goes on, with the failure recorded.
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }

    bool gridHasFocus() {
        QWidget* grid = form->findChild<QWidget*>(QStringLiteral("ValueList"));
        // While a value is edited the focus is on the line editor inside the grid, not on the grid
        // itself, so descendants count as well.
        return focused() && (focused() == grid || grid->isAncestorOf(focused()));
    }

    bool canUndo() { return form->findChild<QToolButton*>(QStringLiteral("SpeedButton11"))->isEnabled(); }

    void trigger(const char* item) { form->findChild<QAction*>(QString::fromLatin1(item))->trigger(); }

    // Answers the row number dialog with `text`, or Cancel when it is null.
    static std::function<void(QDialog*)> answerRow(const QString& text, QString* shown = nullptr) {
        // The function runs later, when the dialog is up, so it copies its arguments. Only the
        // pointer `shown` is copied: the string it points to must outlive the dialog.
        return [=](QDialog* dialog) {
            EXPECT_EQ(dialog->objectName(), QStringLiteral("RowNumberDialog"));
            auto* number = dialog->findChild<QLineEdit*>();
            ASSERT_NE(number, nullptr);
            // Read before anything is typed, so the caller gets the number the dialog offered.
            if (shown)
                *shown = number->text();
            if (text.isNull()) {
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("CancelBtn")), Qt::LeftButton);
                return;
            }
            // The typing must replace the offered number; with "2" left in the field, typing "3"
            // would add a digit to it. Typing through key presses also keeps the field's own
            // limits in force.
            number->selectAll();
            QTest::keyClicks(number, text);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        };
    }
};

// The keys equal the row positions, so renumbering is easy to see: a row added at position 1 moves
// them to 2, 3 and 4.
const std::vector<KeyedRow> kAbc = {{"1", "a"}, {"2", "b"}, {"3", "c"}};

// Each case takes the state before and after its command, then expects one Undo to give back the
// first and one Redo the second.
TEST_F(UndoWindowTest, EveryCommandIsUndoneAndRedoneWithItsRowsAndCurrentRow) {
    struct Case {
        const char* name;
        std::vector<KeyedRow> rows;
        std::int64_t current;
        std::function<void(UndoWindowTest&)> command;
        const char* error = nullptr; // the error box the command shows, if any
    };
    // Several cases change more than one thing and must still be a single step: two typed
    // characters, or a row added on top with the keys below renumbered, even when the renumbering
    // stops at "x" with an error.
    const Case cases[] = {
        {"typing in the editor", kAbc, 2, [](UndoWindowTest& t) { QTest::keyClicks(t.focused(), "12"); }},
        {"typing into the blank row of an empty table",
         {},
         1,
         [](UndoWindowTest& t) { QTest::keyClicks(t.focused(), "5"); }},
        {"add at end", kAbc, 1, [](UndoWindowTest& t) { t.click("SpeedButton5"); }},
        {"add at top", kAbc, 3, [](UndoWindowTest& t) { t.trigger("AddTop"); }},
        {"add at top stopped by a key that is no integer",
         {{"1", "a"}, {"x", "b"}, {"3", "c"}},
         2,
         [](UndoWindowTest& t) { t.trigger("AddTop"); },
         "'x' is not a valid integer value."},
        {"add at a position", kAbc, 3,
         [](UndoWindowTest& t) {
             // Has to exist before the action is triggered, since the dialog is answered while the
             // action is still running.
             ModalAnswer<QDialog> row(answerRow(QStringLiteral("2")));
             t.trigger("AddPos");
         }},
        {"delete", kAbc, 2, [](UndoWindowTest& t) { t.trigger("DelString"); }},
        {"delete the only row", {{"1", "a"}}, 1, [](UndoWindowTest& t) { t.trigger("DelString"); }},
        {"leaving an empty row",
         {{"1", "a"}, {"", ""}, {"3", "c"}},
         2,
         [](UndoWindowTest& t) { t.press(Qt::Key_Down); }},
        {"Escape in an empty row",
         {{"1", "a"}, {"", ""}, {"3", "c"}},
         2,
         [](UndoWindowTest& t) { t.press(Qt::Key_Escape); }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows, c.current);
        ASSERT_FALSE(canUndo());
        const State before = state();
        {
            // Set up for the cases without an error too: a box that appears unexpectedly is
            // answered, and its text then fails the comparison with an empty string.
            Box box;
            ModalAnswer<QMessageBox> answer(box.answer());
            c.command(*this);
            EXPECT_EQ(box.shown ? box.text : QString(), c.error ? QString::fromUtf8(c.error) : QString());
        }
        backToWindow();
        const State after = state();
        // A command that changed nothing would let the Undo check below pass without proving
        // anything.
        ASSERT_NE(after, before);
        EXPECT_TRUE(canUndo());
        ASSERT_TRUE(gridHasFocus());

        // Half the cases by the button, half by the keys; both redo keys.
        form->setModified(false);
        if (round % 2 == 1)
            click("SpeedButton11");
        else
            press(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(state(), before) << "after Undo";
        EXPECT_TRUE(modified());
        EXPECT_FALSE(canUndo()); // one command, one step
        // The state comes from the table; this checks that the open editor was refreshed as well.
        EXPECT_EQ(editorText(), currentValue());

        // Cleared again so that the mark checked below comes from Redo and not from the Undo
        // before it.
        form->setModified(false);
        // Odd rounds redo with Ctrl+Shift+Z. Even rounds press Ctrl+Z once more, which must change
        // nothing and must not lose the redo step, and then redo with Ctrl+Y.
        press(Qt::Key_Z, round % 2 == 1 ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        if (round % 2 == 0) {
            EXPECT_EQ(state(), before) << "Ctrl+Z with nothing left to undo";
            press(Qt::Key_Y, Qt::ControlModifier);
        }
        EXPECT_EQ(state(), after) << "after Redo";
        EXPECT_TRUE(modified());
        EXPECT_TRUE(canUndo());
        EXPECT_EQ(editorText(), currentValue());
        ++round;
    }
}

TEST_F(UndoWindowTest, AddingARowAtAPositionAsksForItsNumber) {
    struct Case {
        const char* name;
        std::vector<KeyedRow> rows;
        QString answer; // null: Cancel
        Lines expected;
        std::int64_t current;
        const char* error = nullptr;
    };
    // Renumbering stops at "x": with a row added at position 1, "1=a" becomes "2=a", while "x=b"
    // and "3=c" below keep their keys. The new row stays in spite of the error.
    const std::vector<KeyedRow> withX = {{"1", "a"}, {"x", "b"}, {"3", "c"}};
    const Case cases[] = {
        {"the first row", kAbc, QStringLiteral("1"), {"1=", "2=a", "3=b", "4=c"}, 1},
        {"the middle", kAbc, QStringLiteral("3"), {"1=a", "2=b", "3=", "4=c"}, 3},
        {"after the last row", kAbc, QStringLiteral("4"), {"1=a", "2=b", "3=c", "4="}, 4},
        {"an empty table", {}, QStringLiteral("1"), {"1="}, 1},
        {"past the end",
         kAbc,
         QStringLiteral("5"),
         {"1=a", "2=b", "3=c"},
         2,
         "Нет такой позиции: 5. Номер строки должен быть от 1 до 4."},
        {"row 0",
         kAbc,
         QStringLiteral("0"),
         {"1=a", "2=b", "3=c"},
         2,
         "Нет такой позиции: 0. Номер строки должен быть от 1 до 4."},
        // The field takes no more digits than any 64-bit row number has.
        {"more digits than any row number",
         kAbc,
         QStringLiteral("99999999999999999999999"),
         {"1=a", "2=b", "3=c"},
         2,
         "Нет такой позиции: 999999999999999999. Номер строки должен быть от 1 до 4."},
        {"Cancel", kAbc, QString(), {"1=a", "2=b", "3=c"}, 2},
        {"a key that is no integer below",
         withX,
         QStringLiteral("1"),
         {"1=", "2=a", "x=b", "3=c"},
         1,
         "'x' is not a valid integer value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows, 2);
        QString offered;
        // Declared outside the block, like `offered`, because both are read after the dialogs have
        // gone.
        Box box;
        {
            ModalAnswer<QDialog> row(answerRow(c.answer, &offered));
            ModalAnswer<QMessageBox> answer(box.answer());
            trigger("AddPos");
            ASSERT_TRUE(row.answered());
        }
        backToWindow();
        // The dialog offers the current row, held within the table: for three rows min(2, max(3,
        // 1)) = 2, for an empty table min(2, max(0, 1)) = 1.
        EXPECT_EQ(offered, QString::number(std::min<std::int64_t>(2, std::max<std::int64_t>(c.rows.size(), 1))));
        EXPECT_EQ(box.shown ? box.text : QString(), c.error ? QString::fromUtf8(c.error) : QString());
        EXPECT_EQ(lines(), c.expected);
        EXPECT_EQ(table().CurrentRow(), vendramo::GridRow(c.current));
        Lines before;
        for (const KeyedRow& r : c.rows)
            before.push_back(r.key + "=" + r.value);
        // Refused and cancelled answers expect the starting rows, so they must leave neither a
        // Modified mark nor a step to undo.
        const bool changed = c.expected != before;
        EXPECT_EQ(modified(), changed);
        EXPECT_EQ(canUndo(), changed);
        if (changed) {
            // The new row's editor is open and takes the typing.
            ASSERT_TRUE(gridHasFocus());
            QTest::keyClicks(focused(), "7");
            // The key equals the position in each case that adds a row: for position 3, index 2
            // must read "3=7".
            EXPECT_EQ(table().Line(vendramo::RowIndex(c.current - 1)), std::to_string(c.current) + "=7");
        }
    }
}

// The steps build on each other: the Undo after the save leaves both a modified document and a
// step to redo, and the opening that follows needs both.
TEST_F(UndoWindowTest, NewAndOpenStartAnEmptyHistoryAndASaveKeepsIt) {
    setRows(kAbc, 1);
    click("SpeedButton5");
    ASSERT_TRUE(canUndo());
    {
        ModalAnswer<QFileDialog> file(chooseFile(q(dir / "kept.nkw"), 2));
        click("SpeedButton4");
    }
    ASSERT_FALSE(modified());
    EXPECT_TRUE(canUndo());
    click("SpeedButton11");
    EXPECT_EQ(lines(), (Lines{"1=a", "2=b", "3=c"}));
    // The undone row is in the saved file, so the document differs from it again.
    EXPECT_TRUE(modified());

    writeBytes(dir / "other.nkw", "1=x\r\n");
    {
        // The document is modified, so opening another one asks first; No lets the opening go on
        // without saving.
        ModalAnswer<TExitConfirmForm> no([](TExitConfirmForm* question) {
            QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("NoBtn")), Qt::LeftButton);
        });
        open(dir / "other.nkw", 2);
    }
    backToWindow();
    EXPECT_EQ(lines(), Lines{"1=x"});
    EXPECT_FALSE(canUndo());
    focusGrid();
    // The row added and undone in the first document would come back here if its history had
    // survived.
    press(Qt::Key_Y, Qt::ControlModifier); // nothing to redo either
    EXPECT_EQ(lines(), Lines{"1=x"});
    EXPECT_FALSE(modified());

    // Gives the opened document a change and a step to undo, so that New has a question to ask and
    // a history to drop.
    click("SpeedButton5");
    ASSERT_TRUE(canUndo());
    {
        ModalAnswer<TExitConfirmForm> no([](TExitConfirmForm* question) {
            QTest::mouseClick(question->findChild<QPushButton*>(QStringLiteral("NoBtn")), Qt::LeftButton);
        });
        click("SpeedButton1");
        EXPECT_TRUE(no.answered());
    }
    // A new document starts with one row that has a key and no value, not with an empty table.
    EXPECT_EQ(lines(), Lines{"1="});
    EXPECT_FALSE(canUndo());
}

} // namespace
