// The value grid, driven through its real widgets under the offscreen
// platform: what it shows, its keys, mouse, wheel and scroll bar, its value
// editor, and what assistive technology sees, up to a table of 2^32 rows.
#include "document/table/value_table.h"
#include "tests/support/test_support.h"
#include "tests/views/grid/shown_grid.h"
#include "views/grid/value_editor.h"
#include "views/grid/value_grid.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using vendramo::test::fill;
using vendramo::test::k2To32;
using vendramo::test::linesOf;
using vendramo::test::loadZeros;
using Lines = std::vector<std::string>;

namespace {

// Typed text of any script, one key press per character (QTest's own
// keyClicks knows Latin-1 only).
void type(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class ValueGridTest : public ShownGrid {
protected:
    // The grid's current row, the table's, and the editor (open on the row's
    // value cell, holding the keyboard, showing the row's value) agree.
    void expectCurrentRow(std::int64_t row) const {
        EXPECT_EQ(grid->currentRow(), vendramo::RowIndex(row));
        EXPECT_EQ(table.CurrentRow(), vendramo::GridRow(row + 1));
        ASSERT_TRUE(editor()->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), editor());
        EXPECT_EQ(editor()->text(), grid->cellText(vendramo::RowIndex(row), ValueGrid::ValueColumn));
        const QRect cell = grid->cellRect(vendramo::RowIndex(row), ValueGrid::ValueColumn);
        ASSERT_FALSE(cell.isEmpty()) << "the current row is out of view";
        EXPECT_TRUE(cell.contains(editor()->geometry())) << "the editor is not on the row's value cell";
        EXPECT_EQ(editor()->accessibleName(), QStringLiteral("Value of № %1").arg(row + 1));
    }
};

// --- what it shows -------------------------------------------------------------------

TEST_F(ValueGridTest, ShowsTheRowsUnderTheTitleRowInEighteenPixelRows) {
    fill(table, {"1=5", "abc", "a=b=c", "\xC0\xE1=\xE2\x88", ""});
    show();
    EXPECT_EQ(grid->objectName(), "ValueList");
    QHeaderView* titles = grid->header();
    EXPECT_TRUE(titles->isVisible());
    EXPECT_EQ(titles->model()->rowCount(), 0);
    EXPECT_EQ(titles->model()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("№ of value"));
    EXPECT_EQ(titles->model()->headerData(1, Qt::Horizontal).toString(), "Value");
    // The title row sits right above the rows.
    EXPECT_EQ(titles->mapTo(grid.get(), QPoint(0, titles->height())),
              grid->viewport()->mapTo(grid.get(), QPoint(0, 0)));

    ASSERT_EQ(grid->rowCount(), 5);
    const QStringList keys{"1", "", "a", QString::fromUtf8("Аб"), ""};
    const QStringList values{"5", "abc", "b=c", QString::fromUtf8("в€"), ""};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(grid->cellText(vendramo::RowIndex(row), 0), keys[row]) << row;
        EXPECT_EQ(grid->cellText(vendramo::RowIndex(row), 1), values[row]) << row;
        EXPECT_EQ(grid->cellRect(vendramo::RowIndex(row), 0).top(), row * 18) << row;
        EXPECT_EQ(grid->cellRect(vendramo::RowIndex(row), 0).height(), 17) << row; // the grid line takes the 18th pixel
    }
    EXPECT_TRUE(grid->cellRect(vendramo::RowIndex(5), 0).isEmpty());

    // Text is drawn in the key cells of the rows there are, and nowhere below them.
    const QImage picture = grid->viewport()->grab().toImage();
    const QColor base = grid->viewport()->palette().color(QPalette::Base);
    const auto inked = [&](QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (picture.pixelColor(x, y) != base)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(grid->cellRect(vendramo::RowIndex(0), 0).adjusted(1, 1, -1, -1)));
    EXPECT_TRUE(inked(grid->cellRect(vendramo::RowIndex(3), 0).adjusted(1, 1, -1, -1)));
    EXPECT_FALSE(inked(grid->cellRect(vendramo::RowIndex(1), 0).adjusted(1, 1, -1, -1))); // an empty key
    EXPECT_FALSE(inked(QRect(0, 5 * 18, grid->viewport()->width(), grid->viewport()->height() - 5 * 18)));
}

TEST_F(ValueGridTest, ColumnsKeepTheKeyWidthAndFitTheValueColumnToTheViewport) {
    show();
    QHeaderView* columns = grid->header();
    const int frame = grid->width() - grid->viewport()->width();
    for (const int viewportWidth : {265, 400, 150}) {
        grid->resize(viewportWidth + frame, grid->height());
        QApplication::processEvents();
        ASSERT_EQ(grid->viewport()->width(), viewportWidth);
        EXPECT_EQ(columns->sectionSize(0), 72);
        EXPECT_EQ(columns->sectionSize(1), viewportWidth - 72 - 2);
    }

    // Dragging the border between the titles resizes the key column; the
    // value column is fitted again.
    const int border = columns->sectionViewportPosition(1) - 1;
    const int y = columns->height() / 2;
    QTest::mousePress(columns->viewport(), Qt::LeftButton, {}, QPoint(border, y));
    QTest::mouseMove(columns->viewport(), QPoint(border + 28, y));
    QTest::mouseRelease(columns->viewport(), Qt::LeftButton, {}, QPoint(border + 28, y));
    EXPECT_EQ(columns->sectionSize(0), 100);
    EXPECT_EQ(columns->sectionSize(1), 150 - 100 - 2);

    // A vertical scroll bar narrows the viewport; the value column follows.
    // (A table loaded afresh gives the key column back the width its keys need.)
    fill(table, Lines(100, "1=x"));
    QApplication::processEvents();
    ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
    EXPECT_EQ(columns->sectionSize(0), 72);
    EXPECT_EQ(columns->sectionSize(1), grid->viewport()->width() - 72 - 2);
}

TEST_F(ValueGridTest, KeyCellsCannotBeChosenAndTheSelectionStartsInTheValueColumn) {
    fill(table, {"1=a", "2=b"});
    show();
    expectCurrentRow(0);
    click(1, ValueGrid::KeyColumn);
    expectCurrentRow(0);
    click(1);
    expectCurrentRow(1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      QPoint(5, grid->viewport()->height() - 2)); // below the rows
    expectCurrentRow(1);
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "2=b"}));
}

// --- the editor -------------------------------------------------------------------------

TEST_F(ValueGridTest, TypingWritesEachChangeThroughAtOnce) {
    show(); // the table's one row "1="
    ChangeEvents changed(table);
    QTest::keyClick(editor(), Qt::Key_5);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(linesOf(table), Lines{"1=5"});
    type(editor(), QString::fromUtf8("Ж="));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(linesOf(table), Lines{"1=5\xC6="});
    QTest::keyClick(editor(), Qt::Key_Backspace);
    EXPECT_EQ(linesOf(table), Lines{"1=5\xC6"});
    EXPECT_EQ(editor()->text(), QString::fromUtf8("5Ж")); // the table's echo leaves the typing alone
}

TEST_F(ValueGridTest, EnterDoesNothingAndTabLeavesTheGrid) {
    fill(table, {"1=a", "2=b"});
    QWidget window;
    auto* before = new QLineEdit(&window);
    grid = std::make_unique<ValueGrid>(table, &window);
    auto* after = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(grid.get());
    layout->addWidget(after);
    window.resize(300, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    grid->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), editor());

    ChangeEvents changed(table);
    QTest::keyClick(editor(), Qt::Key_Return);
    QTest::keyClick(editor(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(changed.count(), 0);
    expectCurrentRow(0);
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "2=b"}));

    QTest::keyClick(editor(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), editor());
    QTest::keyClick(editor(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
    grid.release(); // the window owns it
}

TEST_F(ValueGridTest, ALongValueIsShownInPartAndEditedWhole) {
    const std::string editable(40000, 'z');
    const std::string tooLong(ValueEditor::kLongestEditable + 1, 'b');
    fill(table, {"1=" + editable, "2=" + tooLong});
    show();
    EXPECT_EQ(editor()->text().size(), 40000);
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClick(editor(), Qt::Key_A);
    EXPECT_EQ(table.ValueAt(vendramo::RowIndex(0)), editable + "a");
    // The cells draw only the start of a long text.
    EXPECT_LT(grid->cellText(vendramo::RowIndex(0), 1).size(), 40000);

    QTest::keyClick(editor(), Qt::Key_Down);
    EXPECT_TRUE(editor()->isReadOnly());
    QTest::keyClick(editor(), Qt::Key_A);
    EXPECT_EQ(table.ValueAt(vendramo::RowIndex(1)), tooLong);
}

TEST_F(ValueGridTest, RefusesWhatATableFileCannotCarry) {
    show();
    QTest::keyClicks(editor(), "ab");
    ChangeEvents changed(table);
    type(editor(), QString::fromUtf8("中"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(editor()->text(), "ab");
    EXPECT_EQ(linesOf(table), Lines{"1=ab"});

    Cp1251Validator validator;
    const struct {
        QString text;
        QValidator::State state;
    } cases[] = {
        {QString::fromUtf8("Ёё €№ \u0098"), QValidator::Acceptable}, // the code page's irregular part
        {QString::fromUtf8("中"), QValidator::Invalid},
        {QString::fromUtf8("a😀"), QValidator::Invalid}, // beyond the BMP: a surrogate pair
        {QString("a\rb"), QValidator::Invalid},
        {QString("a\nb"), QValidator::Invalid},
        {QString(QChar(0)), QValidator::Invalid},
    };
    for (const auto& c : cases) {
        QString text = c.text;
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.text.toStdString();
    }
}

TEST_F(ValueGridTest, EscapeUndoesTheTypingThenRemovesAnEmptyRow) {
    fill(table, {"1=a", "", "3=c"});
    table.SetCurrentRow(vendramo::GridRow(2));
    show();
    ChangeEvents changed(table);
    QTest::keyClicks(editor(), "xy");
    ASSERT_EQ(linesOf(table), (Lines{"1=a", "=xy", "3=c"}));

    // The first Escape writes the earlier text back: a change like any other.
    changed.clear();
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(editor()->text(), "");
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "=", "3=c"}));

    // The next one removes the row, which now reads empty; the row below takes its place.
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "3=c"}));
    expectCurrentRow(1);

    // A row that is not empty stays, also when it is the last.
    changed.clear();
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "3=c"}));
}

TEST_F(ValueGridTest, EscapeUndoesEvenTypingThatEndsAtTheEarlierText) {
    fill(table, {"1=a"});
    show();
    QTest::keyClick(editor(), Qt::Key_Backspace);
    QTest::keyClick(editor(), Qt::Key_A);
    ChangeEvents changed(table);
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(linesOf(table), Lines{"1=a"});
}

TEST_F(ValueGridTest, TypingInOneRowIsNotCarriedToTheNext) {
    // Rows with the same value: after typing in one and leaving it, Escape
    // in the next has nothing to undo.
    fill(table, {"1=x", "2=x"});
    show();
    QTest::keyClick(editor(), Qt::Key_Backspace);
    QTest::keyClick(editor(), Qt::Key_X);
    QTest::keyClick(editor(), Qt::Key_Down);
    expectCurrentRow(1);
    ChangeEvents changed(table);
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(linesOf(table), (Lines{"1=x", "2=x"}));
}

TEST_F(ValueGridTest, LeavingAnEmptyRowRemovesIt) {
    // Each way of leaving row 2 (empty) of a, b, "", d, e, and where the
    // current row ends up: on the row that was aimed at.
    enum How { Down, Up, ClickBelow, ClickAbove, GoToRow };
    const struct {
        How how;
        int row;
    } cases[] = {{Down, 2}, {Up, 1}, {ClickBelow, 2}, {ClickAbove, 0}, {GoToRow, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fill(table, {"1=a", "2=b", "", "4=d", "5=e"});
        table.SetCurrentRow(vendramo::GridRow(3));
        show();
        ChangeEvents changed(table);
        switch (c.how) {
        case Down:
            press(Qt::Key_Down);
            break;
        case Up:
            press(Qt::Key_Up);
            break;
        case ClickBelow:
            click(3);
            break; // the row under the mouse moves up as the empty row goes
        case ClickAbove:
            click(0);
            break;
        case GoToRow:
            grid->goToRow(vendramo::RowIndex(4));
            break; // "5=e"
        }
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(linesOf(table), (Lines{"1=a", "2=b", "4=d", "5=e"}));
        expectCurrentRow(c.row);
        grid.reset();
    }
}

TEST_F(ValueGridTest, LeavingARowThatIsNotEmptyKeepsIt) {
    // An empty value, an empty key, and a line without "=" (empty key, the
    // whole line as value) do not make a row empty.
    const Lines rows{"1=a", "2=", "=b", "c"};
    fill(table, rows);
    show();
    ChangeEvents changed(table);
    press(Qt::Key_Down);
    expectCurrentRow(1);
    press(Qt::Key_Down);
    expectCurrentRow(2);
    click(3);
    expectCurrentRow(3);
    click(0);
    expectCurrentRow(0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(linesOf(table), rows);
}

TEST_F(ValueGridTest, TypingIntoTheBlankRowOfAnEmptyTableAddsARowWithoutKey) {
    table.Clear();
    show();
    EXPECT_EQ(grid->rowCount(), 1);
    expectCurrentRow(0);
    ChangeEvents changed(table);
    QTest::keyClick(editor(), Qt::Key_5);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(linesOf(table), Lines{"=5"});
    EXPECT_EQ(editor()->text(), "5");
    EXPECT_EQ(grid->rowCount(), 1);
    expectCurrentRow(0);

    // Escape takes the typing back, then the row: the table is empty again
    // and the grid still shows its blank row, with the editor open on it.
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(linesOf(table), Lines{"="});
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(grid->rowCount(), 1);
    expectCurrentRow(0);
    QTest::keyClick(editor(), Qt::Key_7);
    EXPECT_EQ(linesOf(table), Lines{"=7"});
}

// --- in step with the table --------------------------------------------------------------

TEST_F(ValueGridTest, CurrentRowAndEditorFollowTheTable) {
    fill(table, {"1=a", "2=b", "3=c"});
    show();

    table.SetCurrentRow(vendramo::GridRow(3));
    expectCurrentRow(2);

    // Inserting above the current row: the current row shows the new row.
    table.InsertRow("9", "new", false);
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "2=b", "9=new", "3=c"}));
    expectCurrentRow(2);
    EXPECT_EQ(editor()->text(), "new");

    table.InsertRow("5", "end", true);
    expectCurrentRow(2);

    // Deleting the current row: the row below moves into its place.
    table.DeleteRow(vendramo::GridRow(3));
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "2=b", "3=c", "5=end"}));
    expectCurrentRow(2);
    table.DeleteRow(vendramo::GridRow(4));
    table.SetCurrentRow(vendramo::GridRow(3));
    table.DeleteRow(vendramo::GridRow(3)); // the last row: the one above becomes current
    expectCurrentRow(1);

    // A command that rewrites the current value shows in the editor, even
    // over typing, and Escape then has no typing to undo.
    QTest::keyClick(editor(), Qt::Key_Z);
    table.SetValue(vendramo::GridRow(2), "set");
    EXPECT_EQ(editor()->text(), "set");
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(table.ValueAt(vendramo::RowIndex(1)), "set");
    // So does a row removed above it.
    table.DeleteRow(vendramo::GridRow(1));
    expectCurrentRow(0);
    EXPECT_EQ(editor()->text(), "set");

    fill(table, {"1=x"});
    expectCurrentRow(0);
    table.Clear();
    EXPECT_EQ(grid->rowCount(), 1);
    expectCurrentRow(0);
}

TEST_F(ValueGridTest, ShowsEachChangeOfTheRows) {
    show();
    ChangeEvents changed(table);
    const auto expectRows = [&] {
        ASSERT_EQ(grid->rowCount(), std::max<std::int64_t>(table.Count(), 1));
        for (std::int64_t row = 0; row < table.Count(); ++row) {
            EXPECT_EQ(grid->cellText(vendramo::RowIndex(row), 0),
                      QString::fromStdString(table.KeyAt(vendramo::RowIndex(row))))
                << row;
            EXPECT_EQ(grid->cellText(vendramo::RowIndex(row), 1),
                      QString::fromStdString(table.ValueAt(vendramo::RowIndex(row))))
                << row;
        }
        EXPECT_EQ(editor()->text(), grid->cellText(grid->currentRow(), 1));
    };

    table.InsertRow("2", "b", true);
    expectRows();
    table.InsertRow("0", "z", false);
    expectRows();
    table.SetKey(vendramo::GridRow(1), "k");
    expectRows();
    table.RenumberKeys({vendramo::RowIndex(1), vendramo::RowIndex(3)}, 10);
    EXPECT_EQ(grid->cellText(vendramo::RowIndex(2), 0), "12");
    table.DeleteRow(vendramo::GridRow(1));
    expectRows();
    fill(table, {"", "=x", ""});
    expectRows();
    table.RemoveRowIfEmpty(vendramo::GridRow(3));
    table.RemoveRowIfEmpty(vendramo::GridRow(1));
    expectRows();
    table.DeleteRow(vendramo::GridRow(1)); // the last row: the blank row stays
    expectRows();
    table.SetValue(vendramo::GridRow(1), "q"); // the blank row becomes a row
    expectRows();
    table.Clear();
    expectRows();
    expectCurrentRow(0);
    changed.clear();
    table.Clear(); // nothing to clear: no change event
    EXPECT_EQ(changed.count(), 0);
}

// --- moving over 2^32 rows -------------------------------------------------------------------

TEST_F(ValueGridTest, KeysMoveTheCurrentRowAndScrollOverTwoToTheThirtyTwoRows) {
    loadZeros(table, k2To32);
    show();
    const std::int64_t page = grid->pageRows();
    const std::int64_t last = k2To32 - 1;
    const std::int64_t lastTop = k2To32 - page;
    ASSERT_GT(page, 2);
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::int64_t row, top;
    } steps[] = {
        {"Up at the first row", Qt::Key_Up, Qt::NoModifier, 0, 0},
        {"Down", Qt::Key_Down, Qt::NoModifier, 1, 0},
        {"PageDown", Qt::Key_PageDown, Qt::NoModifier, 1 + page, page},
        {"PageUp", Qt::Key_PageUp, Qt::NoModifier, 1, 0},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, last, lastTop},
        {"Down at the last row", Qt::Key_Down, Qt::NoModifier, last, lastTop},
        {"PageDown at the end", Qt::Key_PageDown, Qt::NoModifier, last, lastTop},
        {"Up", Qt::Key_Up, Qt::NoModifier, last - 1, lastTop},
        {"PageUp", Qt::Key_PageUp, Qt::NoModifier, last - 1 - page, lastTop - page},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0, 0},
        {"PageUp at the start", Qt::Key_PageUp, Qt::NoModifier, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        press(s.key, s.modifiers);
        EXPECT_EQ(grid->topRow(), vendramo::RowIndex(s.top));
        expectCurrentRow(s.row);
    }
    // Up from the top row of the view scrolls by one row.
    press(Qt::Key_PageDown);
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    EXPECT_EQ(grid->topRow(), vendramo::RowIndex(page - 2));
    expectCurrentRow(page - 2);

    // The last row is drawn with its key.
    press(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->cellText(vendramo::RowIndex(last), ValueGrid::KeyColumn), "4294967296");
    EXPECT_EQ(grid->cellText(vendramo::RowIndex(last), ValueGrid::ValueColumn), "0");
}

// Where a click on a part of the vertical scroll bar lands.
QPoint scrollBarPart(QScrollBar* bar, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
}

TEST_F(ValueGridTest, MouseWheelAndScrollBarMoveExactlyOverTwoToTheThirtyTwoRows) {
    loadZeros(table, k2To32);
    show();
    const std::int64_t page = grid->pageRows();
    const std::int64_t lastTop = k2To32 - page;
    const int lines = QApplication::wheelScrollLines();
    QScrollBar* bar = grid->verticalScrollBar();
    ASSERT_EQ(bar->maximum(), RowScrollMap::kLargestExact);

    enum What { Wheel, Arrow, PageArea, Thumb, Click };
    const struct {
        const char* what;
        What how;
        int amount; // wheel notches (negative: towards the user), thumb value, click row in view
        std::int64_t top, row;
    } steps[] = {
        {"wheel down a notch", Wheel, -1, lines, 0},
        {"wheel down two notches", Wheel, -2, 3 * lines, 0},
        {"wheel up three", Wheel, 3, 0, 0},
        {"wheel up at the top", Wheel, 1, 0, 0},
        {"arrow below", Arrow, 0, 1, 0},
        {"page area below", PageArea, 0, 1 + page, 0},
        {"a click on a row", Click, 2, 1 + page, 3 + page},
        {"thumb to the end", Thumb, RowScrollMap::kLargestExact, lastTop, 3 + page},
        {"wheel down at the end", Wheel, -1, lastTop, 3 + page},
        {"a click on the last row", Click, int(page - 1), lastTop, k2To32 - 1},
        {"thumb to the middle", Thumb, RowScrollMap::kLargestExact / 2,
         grid->scrollMap().topFor(RowScrollMap::kLargestExact / 2), k2To32 - 1},
        {"wheel up a notch", Wheel, 1, grid->scrollMap().topFor(RowScrollMap::kLargestExact / 2) - lines, k2To32 - 1},
        {"thumb to the start", Thumb, 0, 0, k2To32 - 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        switch (s.how) {
        case Wheel: {
            const QPoint at = grid->viewport()->rect().center();
            QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), {}, QPoint(0, 120 * s.amount), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid->viewport(), &wheel);
            break;
        }
        case Arrow:
            QTest::mouseClick(bar, Qt::LeftButton, {}, scrollBarPart(bar, QStyle::SC_ScrollBarAddLine));
            break;
        case PageArea:
            QTest::mouseClick(bar, Qt::LeftButton, {}, scrollBarPart(bar, QStyle::SC_ScrollBarAddPage));
            break;
        case Thumb:
            bar->setSliderPosition(s.amount);
            break; // what dragging the thumb does
        case Click:
            click((grid->topRow() + s.amount).value());
            break;
        }
        EXPECT_EQ(grid->topRow(), vendramo::RowIndex(s.top));
        EXPECT_EQ(grid->currentRow(), vendramo::RowIndex(s.row));
        EXPECT_EQ(bar->value(), grid->scrollMap().valueFor(grid->topRow().value()));
        // Scrolling leaves the keyboard with the editor, wherever its row is.
        EXPECT_EQ(QApplication::focusWidget(), editor());
    }
    // Typing into a row scrolled out of view brings it back.
    grid->setTopRow(vendramo::RowIndex(k2To32 / 2));
    QTest::keyClick(editor(), Qt::Key_7);
    EXPECT_EQ(table.ValueAt(vendramo::RowIndex(k2To32 - 1)), "07");
    expectCurrentRow(k2To32 - 1);
}

TEST_F(ValueGridTest, ControlGIsLeftToTheWindow) {
    fill(table, {"1=a", "2=b", "3=c"});
    show();
    grid->goToRow(vendramo::RowIndex(1));
    QSignalSpy asked(grid.get(), &ValueGrid::goToRowAsked);
    press(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "2=b", "3=c"}));
    expectCurrentRow(1);
}

// --- failures -----------------------------------------------------------------------

TEST_F(ValueGridTest, ItsOwnChangesFailIntoTheInstalledRunnerAndNoFurther) {
    fill(table, {"1=a", "", "3=c"});
    show();
    // Whoever hears of a change fails.
    const ChangeEvents failing(table, [] { throw std::runtime_error("no room"); });

    // Before a runner is installed the failure ends the change, unseen;
    // what changed before it stays.
    QTest::keyClick(editor(), Qt::Key_X);
    EXPECT_EQ(linesOf(table), (Lines{"1=ax", "", "3=c"}));

    std::vector<std::string> failures;
    grid->setCommandRunner([&](const std::function<void()>& command) {
        try {
            command();
            return true;
        } catch (const std::exception& failure) {
            failures.push_back(failure.what());
            return false;
        }
    });
    QTest::keyClick(editor(), Qt::Key_Y);      // typing
    press(Qt::Key_Down);                       // onto the empty row: no change, no failure
    QTest::keyClick(editor(), Qt::Key_Escape); // removing the empty row
    EXPECT_EQ(failures, (std::vector<std::string>{"no room", "no room"}));
    EXPECT_EQ(linesOf(table), (Lines{"1=axy", "3=c"}));
}

// --- assistive technology ---------------------------------------------------------------------

TEST_F(ValueGridTest, AssistiveTechnologySeesATable) {
    fill(table, {"1=a", "2=b", "3=c"});
    show();
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::Table);
    QAccessibleTableInterface* tableAccess = access->tableInterface();
    ASSERT_NE(tableAccess, nullptr);
    EXPECT_EQ(tableAccess->rowCount(), 3);
    EXPECT_EQ(tableAccess->columnCount(), 2);
    EXPECT_EQ(tableAccess->columnDescription(0), QString::fromUtf8("№ of value"));
    EXPECT_EQ(tableAccess->columnDescription(1), "Value");
    EXPECT_EQ(tableAccess->cellAt(1, 0)->text(QAccessible::Name), "2");
    EXPECT_EQ(tableAccess->cellAt(2, 1)->text(QAccessible::Name), "c");
    EXPECT_EQ(tableAccess->cellAt(3, 0), nullptr);
    const auto titles = tableAccess->cellAt(0, 1)->tableCellInterface()->columnHeaderCells();
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles.front()->text(QAccessible::Name), "Value");
    EXPECT_EQ(titles.front()->role(), QAccessible::ColumnHeader);

    press(Qt::Key_Down);
    const auto current = tableAccess->selectedCells();
    ASSERT_EQ(current.size(), 1);
    EXPECT_EQ(current.front()->tableCellInterface()->rowIndex(), 1);
    EXPECT_EQ(current.front()->tableCellInterface()->columnIndex(), 1);
    EXPECT_EQ(access->focusChild(), current.front());
    EXPECT_TRUE(current.front()->state().focused);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(editor())->text(QAccessible::Name), QStringLiteral("Value of № 2"));

    // 2^32 rows: the count stops at what an int holds; the current row past
    // it still names itself through the editor.
    loadZeros(table, k2To32);
    EXPECT_EQ(tableAccess->rowCount(), INT_MAX);
    EXPECT_EQ(tableAccess->cellAt(INT_MAX - 1, 0)->text(QAccessible::Name), "2147483647");
    press(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(editor())->text(QAccessible::Name),
              QStringLiteral("Value of № 4294967296"));
    EXPECT_EQ(tableAccess->selectedCells().front()->text(QAccessible::Name), "0");
}

} // namespace
