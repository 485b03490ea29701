// The value grid, driven through its real widgets under the offscreen
// platform, with Qt's model tester watching the model throughout.
#include "app/value_editor.h"
#include "app/value_grid.h"
#include "document/value_table.h"
#include "tests/document/test_support.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using vendramo::test::fill;
using vendramo::test::linesOf;
using Lines = std::vector<std::string>;

namespace {

// What the model tester reported; it reports through Qt's warnings.
QStringList modelFailures;
QtMessageHandler previousHandler = nullptr;

void recordModelFailures(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (QByteArrayView(context.category) == "qt.modeltest")
        modelFailures << message;
    else if (previousHandler)
        previousHandler(type, context, message);
}

// Typed text of any script, one key press per character (QTest's own
// keyClicks knows Latin-1 only).
void type(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class ValueGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        modelFailures.clear();
        previousHandler = qInstallMessageHandler(recordModelFailures);
    }

    void TearDown() override {
        tester.reset();
        grid.reset();
        qInstallMessageHandler(previousHandler);
        EXPECT_TRUE(modelFailures.isEmpty()) << modelFailures.join('\n').toStdString();
    }

    // Builds the grid over the table as it stands and shows it.
    void show(int width = 300, int height = 200) {
        grid = std::make_unique<ValueGrid>(table);
        tester = std::make_unique<QAbstractItemModelTester>(
            grid->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
        grid->resize(width, height);
        grid->show();
        grid->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(grid.get()));
    }

    QLineEdit* editor() const { return qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex())); }

    QModelIndex cell(int row, int column = 1) const { return grid->model()->index(row, column); }

    void click(const QModelIndex& index) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }

    // The view's current cell, its selection, its editor (which has the
    // keyboard) and the table's current row all name the same row.
    void expectCurrentRow(int row) const {
        EXPECT_EQ(grid->currentIndex(), cell(row));
        EXPECT_EQ(grid->selectionModel()->selectedIndexes(), QModelIndexList{cell(row)});
        EXPECT_EQ(table.CurrentRow(), row + 1);
        ASSERT_NE(editor(), nullptr);
        EXPECT_TRUE(editor()->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), editor());
        EXPECT_EQ(editor()->text(), grid->model()->data(cell(row)).toString());
    }

    vendramo::ValueTable table; // outlives the grid
    std::unique_ptr<ValueGrid> grid;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ValueGridTest, ShowsTheTableThroughTheModel) {
    fill(table, {"1=5", "abc", "a=b=c", "\xC0\xE1=\xE2\x88", ""});
    show();
    const QAbstractItemModel& model = *grid->model();
    EXPECT_EQ(grid->objectName(), "ValueList");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("№ of value"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Value");
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
    ASSERT_EQ(model.rowCount(), 5);
    const QStringList keys{"1", "", "a", QString::fromUtf8("Аб"), ""};
    const QStringList values{"5", "abc", "b=c", QString::fromUtf8("в€"), ""};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(model.data(cell(row, 0)).toString(), keys[row]) << row;
        EXPECT_EQ(model.data(cell(row, 1)).toString(), values[row]) << row;
    }
}

TEST_F(ValueGridTest, KeyCellsCanNeitherBeChosenNorEdited) {
    fill(table, {"1=a", "2=b"});
    show();
    const QAbstractItemModel& model = *grid->model();
    EXPECT_FALSE(model.flags(cell(0, 0)) & (Qt::ItemIsSelectable | Qt::ItemIsEditable));
    EXPECT_TRUE(model.flags(cell(0, 1)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.flags(cell(0, 1)) & Qt::ItemIsEditable);

    // The selection starts in the value column, and a click on a key cell leaves it there.
    expectCurrentRow(0);
    click(cell(1, 0));
    expectCurrentRow(0);
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "2=b"}));
}

TEST_F(ValueGridTest, ColumnsKeepTheKeyWidthAndFitTheValueColumnToTheViewport) {
    show();
    QHeaderView* columns = grid->horizontalHeader();
    const int frame = grid->width() - grid->viewport()->width();
    for (const int viewportWidth : {265, 400, 150}) {
        grid->resize(viewportWidth + frame, grid->height());
        QApplication::processEvents();
        ASSERT_EQ(grid->viewport()->width(), viewportWidth);
        EXPECT_EQ(columns->sectionSize(0), 72);
        EXPECT_EQ(columns->sectionSize(1), viewportWidth - 72 - 2);
    }
    EXPECT_EQ(columns->sectionSize(1), 150 - 74);
    EXPECT_EQ(grid->rowHeight(0), 18);

    // Dragging the border between the columns resizes the key column; the
    // value column is fitted again.
    columns->resizeSection(0, 100);
    EXPECT_EQ(columns->sectionSize(1), 150 - 100 - 2);
    // A vertical scroll bar narrows the viewport; the value column follows.
    fill(table, Lines(100, "1=x"));
    QApplication::processEvents();
    ASSERT_TRUE(grid->verticalScrollBar()->isVisible());
    EXPECT_EQ(columns->sectionSize(1), grid->viewport()->width() - 100 - 2);
    EXPECT_EQ(grid->rowHeight(99), 18);
}

TEST_F(ValueGridTest, TypingWritesEachChangeThroughAtOnce) {
    show(); // the table's one row "1="
    QSignalSpy changed(grid.get(), &ValueGrid::tableChanged);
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

TEST_F(ValueGridTest, TheEditorHoldsAValueOfAnyLength) {
    const std::string longValue(40000, 'z');
    fill(table, {"1=" + longValue});
    show();
    EXPECT_EQ(editor()->text().size(), 40000);
    QTest::keyClick(editor(), Qt::Key_End);
    QTest::keyClick(editor(), Qt::Key_A);
    EXPECT_EQ(table.ValueAt(0), longValue + "a");
}

TEST_F(ValueGridTest, RefusesWhatATableFileCannotCarry) {
    show();
    QTest::keyClicks(editor(), "ab");
    QSignalSpy changed(grid.get(), &ValueGrid::tableChanged);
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
    table.SetCurrentRow(2);
    show();
    QSignalSpy changed(grid.get(), &ValueGrid::tableChanged);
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
    QSignalSpy changed(grid.get(), &ValueGrid::tableChanged);
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(linesOf(table), Lines{"1=a"});
}

TEST_F(ValueGridTest, LeavingAnEmptyRowRemovesIt) {
    // Each way of leaving grid row 3 (model row 2, empty) of a, b, "", d, e,
    // and where the selection ends up: on the row that was aimed at.
    enum How { Down, Up, ClickBelow, ClickAbove };
    const struct {
        How how;
        Lines rows;
        int row;
    } cases[] = {
        {Down, {"1=a", "2=b", "4=d", "5=e"}, 2},
        {Up, {"1=a", "2=b", "4=d", "5=e"}, 1},
        {ClickBelow, {"1=a", "2=b", "4=d", "5=e"}, 2},
        {ClickAbove, {"1=a", "2=b", "4=d", "5=e"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fill(table, {"1=a", "2=b", "", "4=d", "5=e"});
        table.SetCurrentRow(3);
        show();
        QSignalSpy changed(grid.get(), &ValueGrid::tableChanged);
        switch (c.how) {
        case Down: QTest::keyClick(editor(), Qt::Key_Down); break;
        case Up: QTest::keyClick(editor(), Qt::Key_Up); break;
        case ClickBelow: click(cell(3)); break; // the row under the mouse moves up as the empty row goes
        case ClickAbove: click(cell(0)); break;
        }
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(linesOf(table), c.rows);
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
    QSignalSpy changed(grid.get(), &ValueGrid::tableChanged);
    QTest::keyClick(editor(), Qt::Key_Down);
    expectCurrentRow(1);
    QTest::keyClick(editor(), Qt::Key_Down);
    expectCurrentRow(2);
    click(cell(3));
    expectCurrentRow(3);
    click(cell(0));
    expectCurrentRow(0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(linesOf(table), rows);
}

TEST_F(ValueGridTest, TypingIntoTheBlankRowOfAnEmptyTableAddsARowWithoutKey) {
    table.Clear();
    show();
    EXPECT_EQ(grid->model()->rowCount(), 1);
    QSignalSpy changed(grid.get(), &ValueGrid::tableChanged);
    QTest::keyClick(editor(), Qt::Key_5);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(linesOf(table), Lines{"=5"});
    EXPECT_EQ(table.Key(1), "");
    EXPECT_EQ(grid->model()->rowCount(), 1);
    expectCurrentRow(0);

    // Escape takes the typing back, then the row: the table is empty again
    // and the grid still shows its blank row, with the editor open on it.
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(linesOf(table), Lines{"="});
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(grid->model()->rowCount(), 1);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClick(editor(), Qt::Key_7);
    EXPECT_EQ(linesOf(table), Lines{"=7"});
}

TEST_F(ValueGridTest, CurrentRowFollowsTheTableCommands) {
    fill(table, {"1=a", "2=b", "3=c"});
    show();

    table.SetCurrentRow(3);
    expectCurrentRow(2);

    // Inserting above the current row: the current row shows the new row.
    table.InsertRow("9", "new", false);
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "2=b", "9=new", "3=c"}));
    expectCurrentRow(2);
    EXPECT_EQ(editor()->text(), "new");

    table.InsertRow("5", "end", true);
    expectCurrentRow(2);

    // Deleting the current row: the row below moves into its place.
    table.DeleteRow(3);
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "2=b", "3=c", "5=end"}));
    expectCurrentRow(2);
    table.DeleteRow(4);
    table.SetCurrentRow(3);
    table.DeleteRow(3); // the last row: the one above becomes current
    expectCurrentRow(1);

    // A command that rewrites the current value shows in the editor, and
    // Escape then has no typing to undo.
    table.SetValue(2, "set");
    EXPECT_EQ(editor()->text(), "set");
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_EQ(table.ValueAt(1), "set");

    fill(table, {"1=x"});
    expectCurrentRow(0);
    table.Clear();
    EXPECT_EQ(grid->model()->rowCount(), 1);
    expectCurrentRow(0);
}

TEST_F(ValueGridTest, ModelNotificationsMatchTheTableThroughStructuralChanges) {
    show();
    const QAbstractItemModel& model = *grid->model();
    QSignalSpy changed(grid.get(), &ValueGrid::tableChanged);
    const auto expectRows = [&] { EXPECT_EQ(model.rowCount(), std::max<std::int64_t>(table.Count(), 1)); };

    table.InsertRow("2", "b", true);
    expectRows();
    table.InsertRow("0", "z", false);
    expectRows();
    table.SetKey(1, "k");
    EXPECT_EQ(model.data(cell(0, 0)).toString(), "k");
    table.RenumberKeys(2, 3, 10);
    EXPECT_EQ(model.data(cell(2, 0)).toString(), "12");
    table.DeleteRow(1);
    expectRows();
    fill(table, {"", "=x", ""});
    expectRows();
    table.RemoveRowIfEmpty(3);
    table.RemoveRowIfEmpty(1);
    expectRows();
    table.DeleteRow(1); // the last row: the blank row stays
    expectRows();
    EXPECT_EQ(model.data(cell(0, 1)).toString(), "");
    table.SetValue(1, "q"); // the blank row becomes a row
    expectRows();
    table.InsertRow("", "", true);
    EXPECT_EQ(model.rowCount(), 2);
    table.Clear();
    expectRows();
    expectCurrentRow(0);
    changed.clear();
    table.Clear(); // nothing to clear: no change event
    EXPECT_EQ(changed.count(), 0);
}

} // namespace
