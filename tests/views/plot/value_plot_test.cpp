// The plot of the values on its own: what it works out per pixel column
// against a plain read of every row, its axes' ticks, and the widget driven
// by real keys, wheel and mouse under the offscreen platform.
#include "views/plot/value_plot.h"

#include "document/analysis/value_overview.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"
#include "views/plot/plot_columns.h"
#include "views/plot/plot_scale.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <limits>

using vendramo::RowIndex;
using vendramo::RowRange;
using vendramo::ValueSpan;
using vendramo::ValueSummaries;
using vendramo::ValueTable;

namespace {

// --- the axes ---------------------------------------------------------------------------

TEST(PlotScaleTest, TicksStepByOneTwoOrFiveTimesAPowerOfTen) {
    const struct {
        std::int64_t lo, hi;
        int most;
        std::vector<std::int64_t> ticks;
    } cases[] = {
        {0, 4, 10, {0, 1, 2, 3, 4}},
        {1, 100, 6, {20, 40, 60, 80, 100}},
        {-7, 7, 4, {-5, 0, 5}},
        {3, 3, 5, {3}},
        {1, 4294967299LL, 3, {2000000000, 4000000000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlotTicks(c.lo, c.hi, c.most), c.ticks) << c.lo << ".." << c.hi;
    // The whole 64-bit range neither overflows nor crowds.
    const auto wide = PlotTicks(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 8);
    EXPECT_FALSE(wide.empty());
    EXPECT_LE(wide.size(), 8u);
}

TEST(PlotScaleTest, NumbersAreGroupedByThousands) {
    const QChar gap(0x00A0);
    EXPECT_EQ(GroupedNumber(0), QStringLiteral("0"));
    EXPECT_EQ(GroupedNumber(999), QStringLiteral("999"));
    EXPECT_EQ(GroupedNumber(4294967296LL), QStringLiteral("4 294 967 296").replace(QLatin1Char(' '), gap));
    EXPECT_EQ(GroupedNumber(-1000), QStringLiteral("-1") + gap + QStringLiteral("000"));
    EXPECT_EQ(GroupedNumber(std::numeric_limits<std::int64_t>::min()).remove(gap),
              QStringLiteral("-9223372036854775808"));
}

// --- the columns -------------------------------------------------------------------------

// Every row's value read one by one: what each column must hold.
ValueSpan plainSpan(const ValueTable& table, RowIndex first, std::int64_t rows) {
    ValueSpan out;
    for (const auto& v : PlotRowValues(table.Rows(), RowRange::Counted(first, rows)))
        if (v)
            out.add(*v);
    return out;
}

std::string byteShape(std::size_t rows) {
    std::string bytes(rows, '\0');
    for (std::size_t i = 0; i < rows; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4099) % 97);
    bytes[rows / 3] = 120; // a lone spike, which every zoom must keep
    return bytes;
}

TEST(PlotColumnsTest, ColumnsTileTheSpanAndHoldExactlyTheirRowsValues) {
    constexpr std::size_t kRows = (std::size_t(1) << 21) + 77;
    ValueTable table;
    table.LoadRecords(vendramo::test::recordsOf(byteShape(kRows), 1));
    // Rows cut out and rows of the table's own, one of them no number: the
    // columns' edges meet pieces of several kinds.
    table.DeleteRows({vendramo::RowIndex(500000), vendramo::RowIndex(700000)});
    table.SetValue(vendramo::GridRow(1000000), "не число");
    table.SetValue(vendramo::GridRow(1300000), "-5");
    ValueSummaries summaries;
    summaries.Follow(table.Rows());
    while (summaries.BuildSome(1 << 20)) {
    }
    const struct {
        std::int64_t first, rows;
        int columns;
    } spans[] = {
        {0, table.Count(), 13},     // columns of many blocks: edges moved to blocks
        {0, table.Count(), 997},    // columns of a few hundred rows
        {123457, 40000, 301},       // read whole
        {table.Count() - 9, 9, 40}, // fewer rows than columns: rows repeat
    };
    for (const auto& s : spans) {
        const auto columns =
            ComputePlotColumns(table.Rows(), &summaries, RowRange::Counted(RowIndex(s.first), s.rows), s.columns);
        ASSERT_EQ(columns.size(), std::size_t(s.columns));
        ValueSpan all;
        RowIndex next(s.first);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const PlotColumn& column = columns[c];
            SCOPED_TRACE(testing::Message() << "span " << s.first << "+" << s.rows << " column " << c);
            EXPECT_FALSE(column.estimated);
            ASSERT_GE(column.rows, 1);
            // Each row in one column, in order; where rows are fewer, a column may repeat its neighbour's.
            EXPECT_TRUE(column.first == next || column.first == next - 1);
            next = column.first + column.rows;
            EXPECT_EQ(column.values, plainSpan(table, column.first, column.rows));
            all.add(column.values);
        }
        EXPECT_EQ(next, RowIndex(s.first + s.rows));
        EXPECT_EQ(all, plainSpan(table, RowIndex(s.first), s.rows));
    }
}

TEST(PlotColumnsTest, LongSpansAreEstimatedUntilSummarised) {
    ValueTable table;
    table.LoadRecords(vendramo::test::recordsOf(byteShape(std::size_t(1) << 20), 1));
    ValueSummaries summaries;
    summaries.Follow(table.Rows());
    const auto before = ComputePlotColumns(table.Rows(), &summaries, {RowIndex(0), RowIndex(table.Count())}, 50);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](const PlotColumn& c) { return c.estimated; }));
    // Without any summaries the columns stay empty rather than read every row.
    const auto none = ComputePlotColumns(table.Rows(), nullptr, {RowIndex(0), RowIndex(table.Count())}, 50);
    EXPECT_TRUE(none.front().values.empty());
    EXPECT_TRUE(none.front().estimated);
}

// --- the widget --------------------------------------------------------------------------

class ValuePlotTest : public ::testing::Test {
protected:
    void show(const std::string& bytes, QSize size = {600, 200}) {
        table.LoadRecords(vendramo::test::recordsOf(bytes, 1));
        summaries->Follow(table.Rows());
        while (summaries->BuildSome(1 << 20)) {
        }
        plot = std::make_unique<ValuePlot>(table, summaries);
        plot->resize(size);
        plot->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(plot.get()));
        plot->setFocus();
    }
    void key(int k) { QTest::keyClick(plot.get(), static_cast<Qt::Key>(k)); }
    QPoint at(RowIndex row) {
        // The middle of a row's pixels.
        const QRect area = plot->plotArea();
        const double x = area.left() + (static_cast<double>(row - plot->firstRow()) + 0.5) * area.width() /
                                           static_cast<double>(plot->spanRows());
        return {static_cast<int>(x), area.center().y()};
    }
    void wheel(QPoint pos, int delta) {
        QWheelEvent e(pos, plot->mapToGlobal(pos), {}, QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot.get(), &e);
    }

    ValueTable table;
    std::shared_ptr<ValueSummaries> summaries = std::make_shared<ValueSummaries>();
    std::unique_ptr<ValuePlot> plot;
};

TEST_F(ValuePlotTest, KeysZoomPanAndShowTheWholeTable) {
    show(std::string(1000, '\1'));
    EXPECT_EQ(plot->firstRow(), RowIndex(0));
    EXPECT_EQ(plot->spanRows(), 1000);
    key(Qt::Key_Plus);
    EXPECT_EQ(plot->spanRows(), 500);
    EXPECT_EQ(plot->firstRow(), RowIndex(250)); // around the middle
    key(Qt::Key_Right);
    EXPECT_EQ(plot->firstRow(), RowIndex(250 + 500 / 8));
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(plot->firstRow(), RowIndex(250 - 500 / 8));
    key(Qt::Key_Minus);
    EXPECT_EQ(plot->spanRows(), 1000);
    EXPECT_EQ(plot->firstRow(), RowIndex(0)); // kept within the table
    for (int i = 0; i < 20; ++i)
        key(Qt::Key_Plus);
    EXPECT_EQ(plot->spanRows(), 3); // down to single rows, no further
    key(Qt::Key_Left);
    key(Qt::Key_Home);
    EXPECT_EQ(plot->spanRows(), 1000);
}

TEST_F(ValuePlotTest, WheelZoomsAroundTheRowUnderThePointerAndADragPans) {
    show(std::string(10000, '\1'));
    const QPoint pointer = at(RowIndex(2000));
    wheel(pointer, 120);
    EXPECT_EQ(plot->spanRows(), 5000);
    EXPECT_NEAR(static_cast<double>(plot->rowAt(pointer.x()).value()), 2000, 10);
    wheel(pointer, 120);
    EXPECT_NEAR(static_cast<double>(plot->rowAt(pointer.x()).value()), 2000, 10);
    wheel(pointer, -120);
    EXPECT_EQ(plot->spanRows(), 5000);
    // Dragging left by a tenth of the plot shows rows a tenth of the span further on.
    const RowIndex before = plot->firstRow();
    const int tenth = plot->plotArea().width() / 10;
    QTest::mousePress(plot.get(), Qt::LeftButton, {}, pointer);
    QTest::mouseMove(plot.get(), pointer - QPoint(tenth / 2, 0));
    QTest::mouseMove(plot.get(), pointer - QPoint(tenth, 0));
    QSignalSpy chosen(plot.get(), &ValuePlot::rowChosen);
    QTest::mouseRelease(plot.get(), Qt::LeftButton, {}, pointer - QPoint(tenth, 0));
    EXPECT_NEAR(static_cast<double>(plot->firstRow() - before), 500, 15);
    EXPECT_EQ(chosen.count(), 0); // a drag is no click
    QTest::mouseDClick(plot.get(), Qt::LeftButton, {}, pointer);
    EXPECT_EQ(plot->spanRows(), 10000);
}

TEST_F(ValuePlotTest, ClickChoosesARowAndShiftDragSelectsRows) {
    show(std::string(100, '\1'));
    QSignalSpy chosen(plot.get(), &ValuePlot::rowChosen);
    QTest::mouseClick(plot.get(), Qt::LeftButton, {}, at(RowIndex(42)));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).value<RowIndex>(), RowIndex(42));

    QSignalSpy selected(plot.get(), &ValuePlot::rowsSelected);
    QTest::mousePress(plot.get(), Qt::LeftButton, Qt::ShiftModifier, at(RowIndex(10)));
    QTest::mouseMove(plot.get(), at(RowIndex(30)));
    QTest::mouseRelease(plot.get(), Qt::LeftButton, Qt::ShiftModifier, at(RowIndex(30)));
    ASSERT_GE(selected.count(), 2);
    EXPECT_EQ(selected.last().at(0).value<RowIndex>(), RowIndex(10));
    EXPECT_EQ(selected.last().at(1).value<RowIndex>(), RowIndex(30));
    EXPECT_EQ(chosen.count(), 1);
}

TEST_F(ValuePlotTest, SpanFollowsTheCurrentRowKeepingItsZoom) {
    show(std::string(10000, '\1'));
    key(Qt::Key_Plus);
    key(Qt::Key_Plus);                   // 2500 rows, from 3750
    plot->setCurrentRow(RowIndex(4000)); // inside: nothing moves
    EXPECT_EQ(plot->firstRow(), RowIndex(3750));
    plot->setCurrentRow(RowIndex(9990));
    EXPECT_EQ(plot->spanRows(), 2500);
    EXPECT_LE(plot->firstRow(), RowIndex(9990));
    EXPECT_EQ(plot->firstRow() + plot->spanRows(), RowIndex(10000));
    plot->setCurrentRow(RowIndex(10));
    EXPECT_EQ(plot->firstRow(), RowIndex(0));
    EXPECT_EQ(plot->spanRows(), 2500);
}

TEST_F(ValuePlotTest, DescriptionTellsTheRowsShownAndTheirValues) {
    std::string bytes(3000, '\x05');
    bytes[10] = 2;
    bytes[2500] = 90;
    show(bytes);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(plot.get());
    ASSERT_NE(access, nullptr);
    const QChar gap(0x00A0);
    EXPECT_EQ(access->text(QAccessible::Description),
              QStringLiteral("Строки 1–3") + gap + QStringLiteral("000: наименьшее значение 2, наибольшее 90"));
    plot->showRows(RowIndex(1000), 1000);
    EXPECT_EQ(access->text(QAccessible::Description), QStringLiteral("Строки 1") + gap + QStringLiteral("001–2") + gap +
                                                          QStringLiteral("000: наименьшее значение 5, наибольшее 5"));
}

// Ink of the plot in the pixel column x, within its area.
bool inkIn(const QImage& image, const QRect& area, int x, QRgb base) {
    for (int y = area.top() + 2; y < area.bottom() - 1; ++y)
        if (image.pixel(x, y) != base && qGray(image.pixel(x, y)) < 128)
            return true;
    return false;
}

TEST_F(ValuePlotTest, RowsWithNoNumberLeaveAGap) {
    show(std::string(8, '\x07'));
    table.SetValue(vendramo::GridRow(4), "нет"); // row index 3
    table.SetValue(vendramo::GridRow(6), "9");
    const QImage image = plot->grab().toImage();
    const QRect area = plot->plotArea();
    const QRgb base = plot->palette().color(QPalette::Base).rgb();
    // A quarter into each row, off the current row's line and the dots.
    auto quarter = [&](int row) { return at(RowIndex(row)).x() - area.width() / 8 / 4; };
    EXPECT_TRUE(inkIn(image, area, quarter(2), base));
    EXPECT_FALSE(inkIn(image, area, quarter(3), base));
    EXPECT_TRUE(inkIn(image, area, quarter(5), base));
    // The value axis now fits 7 and 9; the accessible text agrees.
    EXPECT_TRUE(plot->description().endsWith(QStringLiteral("наименьшее значение 7, наибольшее 9")));
}

// Values past 32 bits (a change of values makes them) widen the value axis,
// so that their labels stay clear of the rows; smaller ones narrow it again.
TEST_F(ValuePlotTest, TheValueAxisIsAsWideAsItsLabels) {
    show(std::string(8, '\x07'));
    plot->grab();
    const int narrow = plot->plotArea().left();
    table.SetValue(vendramo::GridRow(2), "-9223372036854775808");
    plot->grab();
    const int label = plot->fontMetrics().horizontalAdvance(GroupedNumber(std::numeric_limits<std::int64_t>::min()));
    EXPECT_GT(plot->plotArea().left(), label);
    EXPECT_GT(plot->plotArea().left(), narrow);
    table.Undo();
    plot->grab();
    EXPECT_EQ(plot->plotArea().left(), narrow);
}

TEST_F(ValuePlotTest, FollowsRowsComingAndGoingDownToAnEmptyTable) {
    show(std::string(100, '\x04'));
    table.InsertRow("101", "-8", true);
    EXPECT_EQ(plot->spanRows(), 101); // the whole table stays shown
    EXPECT_TRUE(plot->description().endsWith(QStringLiteral("наименьшее значение -8, наибольшее 4")));
    table.Clear();
    EXPECT_EQ(plot->firstRow(), RowIndex(0));
    EXPECT_FALSE(plot->description().isEmpty());
    plot->grab(); // paints without rows
    key(Qt::Key_Plus);
    key(Qt::Key_Right);
    EXPECT_EQ(plot->firstRow(), RowIndex(0));
}

} // namespace
