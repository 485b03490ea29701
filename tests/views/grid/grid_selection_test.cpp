// The value grid's selection of rows, the key column's width and where the
// value editor's text sits, driven through the real widgets under the
// offscreen platform, up to a table of 2^32 rows.
#include "document/table/value_table.h"
#include "tests/support/test_support.h"
#include "tests/views/grid/shown_grid.h"
#include "views/grid/grid_accessible.h"
#include "views/grid/value_editor.h"
#include "views/grid/value_grid.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using vendramo::test::fill;
using vendramo::test::k2To32;
using vendramo::test::linesOf;
using vendramo::test::loadZeros;
using Lines = std::vector<std::string>;
using vendramo::RowIndex;
using Rows = std::optional<vendramo::RowRange>;

namespace {

constexpr auto V = ValueGrid::ValueColumn;
constexpr auto K = ValueGrid::KeyColumn;

// Rows first to last, both included.
Rows rows(std::int64_t first, std::int64_t last) {
    return vendramo::RowRange::Through(RowIndex(first), RowIndex(last));
}

// Lines "1=v1" to "n=vn".
Lines numbered(int n) {
    Lines lines;
    for (int i = 1; i <= n; ++i)
        lines.push_back(std::to_string(i) + "=v" + std::to_string(i));
    return lines;
}

class GridSelectionTest : public ShownGrid {
protected:
    // A window command with a standard shortcut, counting its triggers.
    QAction* windowCommand(QKeySequence::StandardKey key) {
        auto* action = new QAction(grid.get());
        action->setShortcut(key);
        grid->window()->addAction(action);
        return action;
    }
};

// --- selecting rows -----------------------------------------------------------------------

TEST_F(GridSelectionTest, ShiftWithTheMovingKeysSelectsFromWhereItStartedToTheCurrentRow) {
    fill(table, numbered(40));
    show();
    const std::int64_t page = grid->pageRows();
    ASSERT_GT(page, 3);
    QSignalSpy told(grid.get(), &ValueGrid::selectionChanged);
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Rows selected;
        std::int64_t current;
        bool tells;
    } steps[] = {
        {"Down", Qt::Key_Down, Qt::NoModifier, std::nullopt, 1, false},
        {"Shift+Down", Qt::Key_Down, shift, rows(1, 2), 2, true},
        {"Shift+Down again", Qt::Key_Down, shift, rows(1, 3), 3, true},
        {"Shift+Up", Qt::Key_Up, shift, rows(1, 2), 2, true},
        {"Shift+Up to the anchor", Qt::Key_Up, shift, rows(1, 1), 1, true},
        {"Shift+Up past it", Qt::Key_Up, shift, rows(0, 1), 0, true},
        {"Shift+Up at the first row", Qt::Key_Up, shift, rows(0, 1), 0, false},
        {"Shift+PageDown", Qt::Key_PageDown, shift, rows(1, page), page, true},
        {"Shift+Ctrl+End", Qt::Key_End, shiftCtrl, rows(1, 39), 39, true},
        {"Shift+PageUp", Qt::Key_PageUp, shift, rows(1, 39 - page), 39 - page, true},
        {"Shift+Ctrl+Home", Qt::Key_Home, shiftCtrl, rows(0, 1), 0, true},
        {"Down ends it", Qt::Key_Down, Qt::NoModifier, std::nullopt, 1, true},
        {"Shift+Down at once", Qt::Key_Down, shift, rows(1, 2), 2, true},
        {"Ctrl+End ends it", Qt::Key_End, Qt::ControlModifier, std::nullopt, 39, true},
        {"Shift+Down at the last row selects it", Qt::Key_Down, shift, rows(39, 39), 39, true},
        {"PageUp ends it", Qt::Key_PageUp, Qt::NoModifier, std::nullopt, 39 - page, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        told.clear();
        press(s.key, s.modifiers);
        EXPECT_EQ(grid->selectedRows(), s.selected);
        EXPECT_EQ(grid->hasSelection(), s.selected.has_value());
        EXPECT_EQ(grid->currentRow(), vendramo::RowIndex(s.current));
        EXPECT_EQ(told.count(), s.tells ? 1 : 0);
        EXPECT_EQ(QApplication::focusWidget(), editor());
    }
    EXPECT_EQ(linesOf(table), numbered(40)); // selecting changes nothing
}

TEST_F(GridSelectionTest, ShiftClickSelectsAndAPlainClickEndsTheSelection) {
    fill(table, numbered(8));
    show();
    click(1);
    click(4, V, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), rows(1, 4));
    EXPECT_EQ(grid->currentRow(), vendramo::RowIndex(4));
    click(0, V, Qt::ShiftModifier); // round the anchor
    EXPECT_EQ(grid->selectedRows(), rows(0, 1));
    // A key cell cannot be chosen, with Shift or not; a plain click on it
    // still ends the selection.
    click(6, K, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), rows(0, 1));
    click(6, K);
    EXPECT_EQ(grid->selectedRows(), std::nullopt);
    EXPECT_EQ(grid->currentRow(), vendramo::RowIndex(0));
    // The keys and the mouse stretch the same selection.
    click(2, V, Qt::ShiftModifier);
    press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), rows(0, 3));
    click(5);
    EXPECT_EQ(grid->selectedRows(), std::nullopt);
    EXPECT_EQ(grid->currentRow(), vendramo::RowIndex(5));
    EXPECT_EQ(QApplication::focusWidget(), editor());
}

TEST_F(GridSelectionTest, SelectAllKeepsTheCurrentRowAndTheView) {
    fill(table, numbered(40));
    show();
    grid->goToRow(vendramo::RowIndex(20), true);
    const RowIndex top = grid->topRow();
    QSignalSpy told(grid.get(), &ValueGrid::selectionChanged);
    grid->selectAll();
    EXPECT_EQ(grid->selectedRows(), rows(0, 39));
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(grid->currentRow(), vendramo::RowIndex(20));
    EXPECT_EQ(grid->topRow(), top);
    // Shift then stretches from the first row.
    press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), rows(0, 21));
    grid->clearSelection();
    EXPECT_EQ(grid->selectedRows(), std::nullopt);
    EXPECT_EQ(told.count(), 3);
    grid->clearSelection(); // nothing left to end: not told again
    EXPECT_EQ(told.count(), 3);

    // The blank row of an empty table is the one row there is to select.
    table.Clear();
    grid->selectAll();
    EXPECT_EQ(grid->selectedRows(), rows(0, 0));
}

TEST_F(GridSelectionTest, ChangesOfTheRowsTypingAndOtherMovesEndTheSelection) {
    enum How { Type, Escape, Insert, Delete, Load, Undo, MoveByCommand, GoToRow, KeyChanged, ValueChangedByCommand };
    const struct {
        const char* what;
        How how;
        bool ends;
    } cases[] = {
        {"typing", Type, true},
        {"Escape writing the value back", Escape, true},
        {"a row inserted", Insert, true},
        {"a row deleted below", Delete, true},
        {"a table loaded", Load, true},
        {"an undo", Undo, true},
        {"a command moving the current row", MoveByCommand, true},
        {"going to a row", GoToRow, true},
        {"a key changed", KeyChanged, false},
        {"a value changed by a command", ValueChangedByCommand, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        grid.reset();
        fill(table, numbered(10));
        table.SetValue(vendramo::GridRow(10), "changed"); // something to undo
        table.SetCurrentRow(vendramo::GridRow(1));
        show();
        press(Qt::Key_Down);
        press(Qt::Key_Down, Qt::ShiftModifier);
        press(Qt::Key_Down, Qt::ShiftModifier);
        ASSERT_EQ(grid->selectedRows(), rows(1, 3));
        QSignalSpy told(grid.get(), &ValueGrid::selectionChanged);
        switch (c.how) {
        case Type:
            QTest::keyClick(editor(), Qt::Key_X);
            break;
        case Escape: // writes back the text the row had before the typing
            QTest::keyClick(editor(), Qt::Key_X);
            grid->selectAll();
            told.clear();
            QTest::keyClick(editor(), Qt::Key_Escape);
            break;
        case Insert:
            table.InsertRow("k", "v", true);
            break;
        case Delete:
            table.DeleteRow(vendramo::GridRow(9));
            break;
        case Load:
            fill(table, numbered(10));
            break;
        case Undo:
            table.Undo();
            break;
        case MoveByCommand:
            table.SetCurrentRow(vendramo::GridRow(7));
            break;
        case GoToRow:
            grid->goToRow(vendramo::RowIndex(6));
            break;
        case KeyChanged:
            table.SetKey(vendramo::GridRow(2), "key");
            break;
        case ValueChangedByCommand:
            table.SetValue(vendramo::GridRow(3), "value");
            break;
        }
        EXPECT_EQ(grid->hasSelection(), !c.ends);
        EXPECT_EQ(told.count(), c.ends ? 1 : 0);
    }
}

TEST_F(GridSelectionTest, LeavingAnEmptyRowWithShiftRemovesItAndSelectsNothing) {
    fill(table, {"1=a", "", "3=c", "4=d"});
    table.SetCurrentRow(vendramo::GridRow(2));
    show();
    press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "3=c", "4=d"}));
    EXPECT_EQ(grid->currentRow(), vendramo::RowIndex(1)); // on "3=c", the row aimed at
    EXPECT_EQ(grid->selectedRows(), std::nullopt);
    // From there Shift selects as ever.
    press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), rows(1, 2));
}

// --- what is drawn --------------------------------------------------------------------------

TEST_F(GridSelectionTest, SelectedRowsAreDrawnSelected) {
    fill(table, numbered(9));
    show();
    click(2);
    press(Qt::Key_Down, Qt::ShiftModifier);
    press(Qt::Key_Down, Qt::ShiftModifier); // rows 2 to 4, the current row 4
    const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = grid->palette().color(QPalette::Active, QPalette::Base);
    ASSERT_NE(highlight, base);
    // A pixel of a cell clear of its short text.
    const auto colourOf = [&](const QImage& picture, std::int64_t row, int column) {
        const QRect cell = grid->cellRect(vendramo::RowIndex(row), column);
        return picture.pixelColor(cell.right() - 2, cell.center().y());
    };

    QImage picture = grid->viewport()->grab().toImage();
    for (std::int64_t row = 0; row < 9; ++row) {
        SCOPED_TRACE(row);
        const bool selected = row >= 2 && row <= 4;
        EXPECT_EQ(colourOf(picture, row, K), selected ? highlight : base);
        if (row != 4) { // the current row's value cell is under the editor
            EXPECT_EQ(colourOf(picture, row, V), selected ? highlight : base);
        }
    }

    press(Qt::Key_Up);
    picture = grid->viewport()->grab().toImage();
    EXPECT_EQ(colourOf(picture, 2, K), base);
    EXPECT_EQ(colourOf(picture, 2, V), base);
}

// --- assistive technology --------------------------------------------------------------------

TEST_F(GridSelectionTest, AssistiveTechnologySeesTheSelectedRows) {
    fill(table, numbered(6));
    show();
    QAccessibleTableInterface* access = QAccessible::queryAccessibleInterface(grid.get())->tableInterface();
    ASSERT_NE(access, nullptr);
    press(Qt::Key_Down);
    EXPECT_EQ(access->selectedRowCount(), 0);
    EXPECT_TRUE(access->selectedRows().isEmpty());
    EXPECT_FALSE(access->isRowSelected(1));

    press(Qt::Key_Down, Qt::ShiftModifier);
    press(Qt::Key_Down, Qt::ShiftModifier); // rows 1 to 3, the current row 3
    EXPECT_EQ(access->selectedRowCount(), 3);
    EXPECT_EQ(access->selectedRows(), (QList<int>{1, 2, 3}));
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        const bool selected = row >= 1 && row <= 3;
        EXPECT_EQ(access->isRowSelected(row), selected);
        EXPECT_EQ(access->cellAt(row, K)->state().selected, selected);
        EXPECT_EQ(access->cellAt(row, V)->state().selected, selected);
        // The focus stays on the current row's value.
        EXPECT_EQ(access->cellAt(row, V)->state().focused, row == 3);
    }
    const auto cells = access->selectedCells();
    ASSERT_EQ(cells.size(), 1);
    EXPECT_EQ(cells.front()->tableCellInterface()->rowIndex(), 3);

    press(Qt::Key_Up);
    EXPECT_EQ(access->selectedRowCount(), 0);
    EXPECT_FALSE(access->cellAt(1, K)->state().selected);
    EXPECT_TRUE(access->cellAt(2, V)->state().selected); // the current cell, as ever
}

// --- 2^32 rows -------------------------------------------------------------------------------

TEST_F(GridSelectionTest, SelectingTwoToTheThirtyTwoRowsCostsNothing) {
    loadZeros(table, k2To32);
    show();
    QAction* selectAll = windowCommand(QKeySequence::SelectAll);
    QObject::connect(selectAll, &QAction::triggered, grid.get(), &ValueGrid::selectAll);
    QAccessibleTableInterface* access = QAccessible::queryAccessibleInterface(grid.get())->tableInterface();
    const auto expectListed = [&](int first) {
        const QList<int> listed = access->selectedRows();
        ASSERT_EQ(listed.size(), kMostListedRows);
        EXPECT_EQ(listed.front(), first);
        EXPECT_EQ(listed.back(), first + kMostListedRows - 1);
    };

    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid->selectedRows(), rows(0, k2To32 - 1));
    EXPECT_EQ(grid->currentRow(), vendramo::RowIndex(0));
    EXPECT_EQ(access->selectedRowCount(), INT_MAX);
    expectListed(0);
    EXPECT_TRUE(access->isRowSelected(INT_MAX - 1));
    grid->viewport()->grab(); // draws the rows in view only

    press(Qt::Key_Down);
    press(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), rows(1, k2To32 - 1));
    EXPECT_EQ(grid->currentRow(), vendramo::RowIndex(k2To32 - 1));
    EXPECT_EQ(grid->topRow(), vendramo::RowIndex(k2To32 - grid->pageRows()));
    EXPECT_EQ(access->selectedRowCount(), INT_MAX);
    expectListed(1);
    EXPECT_FALSE(access->isRowSelected(0));
    grid->viewport()->grab();

    // Rows past what an int counts are counted, not listed.
    press(Qt::Key_Home, Qt::ControlModifier);
    press(Qt::Key_End, Qt::ControlModifier);
    press(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), rows(k2To32 - 2, k2To32 - 1));
    EXPECT_EQ(access->selectedRowCount(), 2);
    EXPECT_TRUE(access->selectedRows().isEmpty());
    EXPECT_FALSE(access->isRowSelected(INT_MAX - 1));

    press(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(grid->selectedRows(), rows(0, k2To32 - 1));
    EXPECT_EQ(grid->topRow(), vendramo::RowIndex(0));
}

// --- shortcuts the window takes from the editor ---------------------------------------------

TEST_F(GridSelectionTest, TheWindowGetsSelectAllAlwaysAndCopyAndPasteForRows) {
    fill(table, {"1=abc", "2=def"});
    show();
    QSignalSpy selectAll(windowCommand(QKeySequence::SelectAll), &QAction::triggered);
    QSignalSpy copy(windowCommand(QKeySequence::Copy), &QAction::triggered);
    QSignalSpy paste(windowCommand(QKeySequence::Paste), &QAction::triggered);
    QClipboard* clipboard = QApplication::clipboard();

    // Select all is the window's, even with nothing selected.
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selectAll.count(), 1);
    EXPECT_TRUE(editor()->selectedText().isEmpty());

    // With no rows selected, the editor copies and pastes its own text.
    press(Qt::Key_Home, Qt::ShiftModifier); // selects the editor's text
    ASSERT_EQ(editor()->selectedText(), "abc");
    clipboard->setText("before");
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copy.count(), 0);
    EXPECT_EQ(clipboard->text(), "abc");
    press(Qt::Key_End);
    clipboard->setText("xy");
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(paste.count(), 0);
    EXPECT_EQ(table.ValueAt(vendramo::RowIndex(0)), "abcxy");

    // Rows on the clipboard (a line break or a tab) are pasted by the window.
    for (const char* rowsText : {"1\ta\n2\tb\n", "a\tb", "a\nb", "a\r\nb"}) {
        SCOPED_TRACE(rowsText);
        clipboard->setText(rowsText);
        paste.clear();
        press(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(paste.count(), 1);
        EXPECT_EQ(table.ValueAt(vendramo::RowIndex(0)), "abcxy");
    }

    // With rows selected, copy and paste are the window's too.
    press(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_TRUE(grid->hasSelection());
    clipboard->setText("plain");
    copy.clear();
    paste.clear();
    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(copy.count(), 1);
    EXPECT_EQ(paste.count(), 1);
    EXPECT_EQ(clipboard->text(), "plain");
    EXPECT_EQ(linesOf(table), (Lines{"1=abcxy", "2=def"}));
}

// --- the key column's width ------------------------------------------------------------------

// The x of the first and the last column of dark pixels in the area, or -1.
std::pair<int, int> inkSpan(const QImage& picture, QRect area) {
    int first = -1;
    int last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (qGray(picture.pixel(x, y)) < 128) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

// How many pixels wide the text's ink is, drawn whole.
int inkWidth(const QString& text, const QFont& font) {
    QImage picture(QFontMetrics(font).horizontalAdvance(text) + 40, 40, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(20, 30, text);
    painter.end();
    const auto [first, last] = inkSpan(picture, picture.rect());
    return last - first;
}

TEST_F(GridSelectionTest, TheKeyColumnShowsTheLongestKeyWhole) {
    QHeaderView* columns = nullptr;
    const auto expectValueColumnFitted = [&] {
        EXPECT_EQ(columns->sectionSize(V), grid->viewport()->width() - columns->sectionSize(K) - 2);
    };
    fill(table, numbered(3));
    show(400, 200);
    columns = grid->header();
    EXPECT_EQ(columns->sectionSize(K), 72);

    // 2^32 rows: the last row's ten-digit key is drawn whole.
    loadZeros(table, k2To32);
    grid->goToRow(vendramo::RowIndex(k2To32 - 1));
    const int wide = columns->sectionSize(K);
    EXPECT_GT(wide, 72);
    expectValueColumnFitted();
    const QImage picture = grid->viewport()->grab().toImage();
    const auto [first, last] = inkSpan(picture, grid->cellRect(vendramo::RowIndex(k2To32 - 1), K));
    EXPECT_EQ(last - first, inkWidth("4294967296", grid->font()));
    EXPECT_LT(last, grid->cellRect(vendramo::RowIndex(k2To32 - 1), K).right());

    // Back to short keys: back to 72, never below.
    fill(table, numbered(3));
    EXPECT_EQ(columns->sectionSize(K), 72);
    // Keys changed or rows added or removed, without loading anything.
    table.SetKey(vendramo::GridRow(2), "4294967296");
    EXPECT_EQ(columns->sectionSize(K), wide);
    table.DeleteRow(vendramo::GridRow(2));
    EXPECT_EQ(columns->sectionSize(K), 72);
    table.InsertRow("4294967296", "v", true);
    EXPECT_EQ(columns->sectionSize(K), wide);
    expectValueColumnFitted();
}

TEST_F(GridSelectionTest, TheUsersWidthOfTheKeyColumnStaysUntilATableIsLoaded) {
    fill(table, numbered(3));
    show(400, 200);
    QHeaderView* columns = grid->header();
    const auto dragBorderBy = [&](int dx) {
        const int border = columns->sectionViewportPosition(V) - 1;
        const int y = columns->height() / 2;
        QTest::mousePress(columns->viewport(), Qt::LeftButton, {}, QPoint(border, y));
        QTest::mouseMove(columns->viewport(), QPoint(border + dx, y));
        QTest::mouseRelease(columns->viewport(), Qt::LeftButton, {}, QPoint(border + dx, y));
    };
    dragBorderBy(-20); // narrower than a key column's least width, as the user wants
    EXPECT_EQ(columns->sectionSize(K), 52);
    table.InsertRow("4294967296", "v", true);
    table.SetKey(vendramo::GridRow(1), "12345678901234");
    EXPECT_EQ(columns->sectionSize(K), 52);
    EXPECT_EQ(columns->sectionSize(V), grid->viewport()->width() - 52 - 2);

    // A table loaded afresh: the column takes its keys' width again.
    loadZeros(table, k2To32);
    const int wide = columns->sectionSize(K);
    EXPECT_GT(wide, 72);

    // A double click on the border gives it back its own width too.
    dragBorderBy(40);
    EXPECT_EQ(columns->sectionSize(K), wide + 40);
    const QPoint border(columns->sectionViewportPosition(V) - 1, columns->height() / 2);
    QTest::mouseDClick(columns->viewport(), Qt::LeftButton, {}, border);
    EXPECT_EQ(columns->sectionSize(K), wide);
}

// --- the editor's text ------------------------------------------------------------------------

// The top row of dark pixels in the columns from x on of the area, or -1.
int inkTop(const QImage& picture, QRect area, int x, int columns) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int c = x; c < x + columns; ++c)
            if (qGray(picture.pixel(c, y)) < 128)
                return y - area.top();
    return -1;
}

TEST_F(GridSelectionTest, TheEditorsTextSitsWhereACellsTextIsDrawn) {
    // The current row's text in the editor, the next row's drawn, in fonts
    // that leave an odd and an even number of pixels round the text.
    fill(table, {"1=8888", "2=8888"});
    show();
    QFont odd = grid->font();
    odd.setPixelSize(11);
    QFont even = grid->font();
    even.setPixelSize(12);
    for (const QFont& font : {grid->font(), odd, even}) {
        SCOPED_TRACE(font.toString().toStdString());
        grid->setFont(font);
        const QImage picture = grid->viewport()->grab().toImage();
        const QRect editedCell = grid->cellRect(vendramo::RowIndex(0), V);
        const QRect paintedCell = grid->cellRect(vendramo::RowIndex(1), V);
        const int painted = inkSpan(picture, paintedCell).first;
        ASSERT_GE(painted, 0);
        EXPECT_EQ(inkSpan(picture, editedCell).first, painted);
        // The first glyph only: the editor's caret stands after the text.
        EXPECT_EQ(inkTop(picture, editedCell, painted, 4), inkTop(picture, paintedCell, painted, 4));
    }
}

} // namespace
