/*
 * Checks ComputeFigures, which counts rows and sums their numbers over a stretch of a table,
 * against a plain loop over the cell values. A table is loaded and perhaps edited, its rows are
 * taken as a PieceList, ValueSummaries follows that list and is built in steps, and stretches are
 * then asked for with no summaries, partly built ones or whole ones. The figures have to be the
 * same in each state; summaries may only lower the number of rows read. Other tests cover sums
 * past 64 bits, a second thread that builds and clears the summaries, cancelling, more than 2^32
 * rows and the rounding of means.
 */
#include "document/analysis/selection_figures.h"

#include "document/analysis/value_overview.h"
#include "document/analysis/value_search.h"
#include "document/edits_by_rule/value_changes.h"
#include "document/files/big_buffer.h"
#include "document/table/record_block.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <random>
#include <thread>

namespace vendramo {
namespace {

using test::CellValues;
using test::CellValuesOf;
using test::linesOf;
using test::recordsOf;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The reference answer for the rows from `first` up to but not including `end`. A cell without a
// number still counts as a row. Nothing is cut to the table here, so the stretch has to lie within
// `values`.
RowFigures PlainFigures(const CellValues& values, std::int64_t first, std::int64_t end) {
    RowFigures out;
    out.rows = end - first;
    for (std::int64_t i = first; i < end; ++i)
        if (const auto v = values[static_cast<std::size_t>(i)])
            out.numbers.add(*v);
    return out;
}

// The sum is compared inside EXPECT_TRUE and spelt out with Int128Text, so a mismatch shows both
// 128-bit values in decimal.
void ExpectSame(const RowFigures& got, const RowFigures& want, const std::string& where) {
    EXPECT_EQ(got.rows, want.rows) << where;
    EXPECT_EQ(got.numbers.count, want.numbers.count) << where;
    EXPECT_EQ(got.withoutNumber(), want.withoutNumber()) << where;
    EXPECT_EQ(got.numbers.span, want.numbers.span) << where;
    EXPECT_TRUE(got.numbers.sum() == want.numbers.sum())
        << where << ": sum " << Int128Text(got.numbers.sum()) << ", not " << Int128Text(want.numbers.sum());
}

std::string figureBytes(std::mt19937& rng, std::size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng());
    return bytes;
}

// Makes "key=value" lines with keys from 1. About a third of the rows take a cell from the fixed
// list, the others a random integer.
std::string figureLines(std::mt19937& rng, std::uint64_t count) {
    // Empty and plain text, digits with a letter after them, hexadecimal, leading blanks, both
    // ends of the 64-bit range and a fraction.
    static const char* const kCells[] = {
        "", "abc", "12x", "$1F", "  -42", "9223372036854775807", "-9223372036854775808", "1.5"};
    std::string text;
    for (std::uint64_t i = 0; i < count; ++i) {
        text += std::to_string(i + 1) + "=";
        // In the other branch the product is formed before the shift. A 32-bit draw shifted by at
        // most 30 stays below 2^62 in size, so it fits the signed 64-bit type.
        if (rng() % 3 == 0)
            text += kCells[rng() % 8];
        else
            text += std::to_string(static_cast<std::int64_t>(rng()) * (rng() % 2 ? 1 : -1) << (rng() % 31));
        text += "\n";
    }
    return text;
}

// Tables of every kind of source, edited into pieces of every kind (rows of
// their own, pastes, rules that keep numbers numbers and rules that make
// text), against the plain loop: without summaries, half built, and whole.
TEST(RowFigures, MatchAPlainLoopOverEveryKindOfRow) {
    std::mt19937 rng(20261218);
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    for (int source = 0; source < 5; ++source) {
        const int width = source + 1; // 5: a table file's lines
        SCOPED_TRACE(source < 4 ? "width " + std::to_string(width) : std::string("lines"));
        ValueTable table;
        // Widths 2 and 4 get a length that is no whole number of records: 2 * 200000 + 3 is 400003
        // bytes, one more than 200001 records need.
        if (source < 4)
            table.LoadRecords(recordsOf(figureBytes(rng, 200000 * width + 3 * (width - 1)), width));
        else
            table.LoadLines(linesOf(figureLines(rng, 150000)));
        const std::int64_t all = table.Count();
        // The edits add up: each step works on the pieces the earlier ones left, not on a fresh
        // table.
        for (int step = 0; step < 6; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            switch (step) {
            case 0:
                break; // the source as it is
            case 1:
                table.SetValue(GridRow(pick(1, table.Count())), "-77");
                table.InsertRowShiftingKeys(GridRow(pick(1, table.Count()))); // an empty row: no number
                break;
            case 2:
                // With at least 150000 rows the start, 5000 at most, stays below the end, which is
                // at most 5000 short of `all`.
                ApplyChange(table, {RowIndex(pick(0, 5000)), RowIndex(all - pick(1, 5000))},
                            {ChangeOperation::Add, -1000});
                break;
            case 3:
                ApplyReplacement(table, {RowIndex(10), RowIndex(table.Count() / 2)},
                                 {*SearchQuery::Parse("5"), "пять"});
                break;
            case 4:
                // May remove no rows at all, which makes it a pure insertion.
                table.ReplaceRows(RowIndex(pick(0, table.Count() - 1)), pick(0, 50), linesOf(figureLines(rng, 40000)));
                break;
            case 5:
                table.Undo();
                break;
            }
            const PieceList rows = table.Rows();
            const CellValues values = CellValuesOf(table);
            // New summaries for each step, so the three build states start from nothing again.
            ValueSummaries summaries;
            summaries.Follow(rows);
            // State 0 passes a null pointer to ComputeFigures, state 1 allows one limited build
            // step, and state 2 builds until BuildSome returns false.
            for (int built = 0; built < 3; ++built) {
                if (built == 1)
                    summaries.BuildSome(60000);
                if (built == 2)
                    while (summaries.BuildSome(1u << 20)) {
                    }
                // Query 0 is the whole table; 3, 6 and 9 are stretches of at most 40 rows; the
                // others may have any length from one row up.
                for (int query = 0; query < 12; ++query) {
                    std::int64_t first = pick(0, rows.count() - 1);
                    std::int64_t end =
                        query % 3 == 0 ? std::min(rows.count(), first + pick(1, 40)) : pick(first + 1, rows.count());
                    if (query == 0)
                        first = 0, end = rows.count();
                    const std::string where = "rows " + std::to_string(first) + ".." + std::to_string(end) +
                                              ", built " + std::to_string(built);
                    // The start values differ on purpose: if progress were never reported, the
                    // comparison of `done` with `total` below would fail.
                    std::uint64_t done = 0, total = 1;
                    const Progress progress([&](std::uint64_t d, std::uint64_t t) {
                        done = d, total = t;
                        return true;
                    });
                    const RowFigures got =
                        ComputeFigures(rows, {RowIndex(first), RowIndex(end)}, built ? &summaries : nullptr, progress);
                    ExpectSame(got, PlainFigures(values, first, end), where);
                    EXPECT_EQ(done, total) << where;
                    // Without summaries each row of the stretch has to be read, so the announced
                    // total is its length.
                    if (built == 0) {
                        EXPECT_EQ(total, std::uint64_t(end - first)) << where;
                    }
                }
                if (built == 2) {
                    // Whole: only the rows at the edges of each piece are read.
                    const std::uint64_t edges = rows.pieces().size() * 2 * SourceSummary::kRecordBlockRows;
                    // Leaves out the first and the last row, so the stretch does not begin or end
                    // with the table. The limit allows one block of rows at each of the two ends
                    // of each piece.
                    EXPECT_LE(FiguresRowsToRead(rows, {RowIndex(1), RowIndex(rows.count() - 1)}, &summaries), edges);
                }
            }
        }
    }
}

// Sums past 64 bits, both ways, through the summaries' blocks and the rows
// read; a stretch past the table's end is cut to it.
TEST(RowFigures, SumIn128Bits) {
    // Twice the rows of kFanOut line blocks, plus five that fill no block, so whole groups and a
    // remainder both go into the sum.
    const std::uint64_t n = SourceSummary::kLineBlockRows * SourceSummary::kFanOut * 2 + 5;
    for (const std::int64_t v : {kMax, kMin}) {
        std::string text;
        for (std::uint64_t i = 0; i < n; ++i)
            text += std::to_string(v) + "\n";
        ValueTable table;
        table.LoadLines(linesOf(text));
        const PieceList rows = table.Rows();
        ValueSummaries summaries;
        summaries.Follow(rows);
        // Builds to the end, so the second pass below asks finished summaries.
        while (summaries.BuildSome(1u << 20)) {
        }
        // The casts give both entries the same type, which the braced list needs. The first pass
        // reads the rows, the second uses the summaries.
        for (const ValueSummaries* s :
             {static_cast<const ValueSummaries*>(nullptr), static_cast<const ValueSummaries*>(&summaries)}) {
            // Starts five rows before the table and ends nine after it; the row count below must
            // still be n.
            const RowFigures got = ComputeFigures(rows, {RowIndex(-5), RowIndex(rows.count() + 9)}, s);
            EXPECT_EQ(got.rows, std::int64_t(n));
            EXPECT_TRUE(got.numbers.sum() == Int128(v) * Int128(n)) << Int128Text(got.numbers.sum());
            // The mean of equal values is that value to the last digit. A double could not give
            // this: it would round 2^63 - 1 up to 2^63.
            EXPECT_EQ(MeanText(got.numbers.sum(), got.numbers.count, 6), std::to_string(v));
        }
    }
}

// One thread builds the summaries, as the overview's does, and then lets
// them go, while another reads figures from them: every answer is exact,
// however far the build got.
TEST(RowFigures, ExactWhileAnotherThreadBuildsTheSummaries) {
    std::mt19937 rng(99);
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    ValueTable table;
    table.LoadRecords(recordsOf(figureBytes(rng, 3 * 2000000), 3));
    table.ReplaceRows(RowIndex(1000), 10, linesOf(figureLines(rng, 100000)));
    // Rows and expected values are taken before the thread starts and the table is not changed
    // afterwards, so the two threads share just the summaries and the flag.
    const PieceList rows = table.Rows();
    const CellValues values = CellValuesOf(table);
    const auto summaries = std::make_shared<ValueSummaries>();
    summaries->Follow(rows);
    std::atomic<bool> done{false};
    std::thread builder([&] {
        // Small steps with pauses, so that the reader meets the build at many points.
        while (summaries->BuildSome(4096))
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        // Then lets them go, as a hidden overview does, under the reader's feet.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // May run in the middle of a query; the figures of that query have to stay exact.
        summaries->Clear();
        done = true;
    });
    int queries = 0;
    // Goes on until the builder has finished and at least 20 queries were made, so a very quick
    // build cannot leave the loop without work.
    while (!done || queries < 20) {
        const std::int64_t first = pick(0, rows.count() - 2);
        const std::int64_t end = pick(first + 1, rows.count());
        ExpectSame(ComputeFigures(rows, {RowIndex(first), RowIndex(end)}, summaries.get()),
                   PlainFigures(values, first, end), "rows " + std::to_string(first) + ".." + std::to_string(end));
        ++queries;
    }
    // Joined before the last check, which expects that nothing is found for the first piece once
    // the summaries were cleared.
    builder.join();
    EXPECT_EQ(summaries->Find(rows.pieces().front()), nullptr);
}

TEST(RowFigures, StopWhenCancelled) {
    ValueTable table;
    table.LoadLines(linesOf(figureLines(*std::make_unique<std::mt19937>(5), 600000)));
    // Lets reports of zero rows pass and refuses the first one that shows work done, so the call
    // is stopped on its way and not before it starts.
    const Progress stop([](std::uint64_t done, std::uint64_t) { return done == 0; });
    EXPECT_THROW(ComputeFigures(table.Rows(), {RowIndex(0), RowIndex(table.Count())}, nullptr, stop), Cancelled);
}

// 2^32 + 3 one-byte records of untouched memory, with a few bytes set, once
// summarised: any stretch is exact and reads only the rows at its edges.
TEST(RowFigures, FourBillionRowsFromTheSummaries) {
    BigBuffer bytes(static_cast<std::size_t>(test::k2To32 + 3));
    // The first row, one further in, the middle one and the last: 2^32 + 2 is the highest index,
    // and it does not fit in 32 bits.
    const std::int64_t spikes[] = {0, 12345, test::k2To32 / 2, test::k2To32 + 2};
    for (const std::int64_t at : spikes)
        bytes.data()[at] = 200;
    ValueTable table;
    // The buffer is moved into the block, so the bytes have to be set before this line.
    table.LoadRecords(std::make_shared<const RecordBlock>(std::move(bytes), 1));
    const PieceList rows = table.Rows();
    ValueSummaries summaries;
    summaries.Follow(rows);
    while (summaries.BuildSome(std::uint64_t(1) << 28)) {
    }
    const std::int64_t end = rows.count();
    // `spikes` is the number of set bytes from `first` up to but not including `end`.
    struct Case {
        std::int64_t first, end, spikes;
    };
    // Leaving out the first and the last row drops two of the four. In the last case end / 2 is
    // 2^31 + 1, so the spike at 2^31 is just inside and is counted along with the one at 12345.
    for (const Case c : {Case{0, end, 4}, Case{1, end - 1, 2}, Case{12345, 12346, 1}, Case{5000, end / 2, 2}}) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.end));
        // The table is one piece here, so two blocks are the limit, however many rows lie between
        // them.
        EXPECT_LE(FiguresRowsToRead(rows, {RowIndex(c.first), RowIndex(c.end)}, &summaries),
                  2 * SourceSummary::kRecordBlockRows);
        const RowFigures got = ComputeFigures(rows, {RowIndex(c.first), RowIndex(c.end)}, &summaries);
        EXPECT_EQ(got.rows, c.end - c.first);
        EXPECT_EQ(got.withoutNumber(), 0);
        // A byte of 200 counts as 200 and not as a negative number, so one-byte records are read
        // as unsigned.
        EXPECT_TRUE(got.numbers.sum() == 200 * c.spikes);
        // The one-row stretch holds only the 200, so its smallest value is 200 too; the longer
        // ones also contain zeros.
        EXPECT_EQ(got.numbers.span, (ValueSpan{c.end - c.first > 1 ? 0 : 200, 200}));
    }
}

TEST(RowFigures, MeanIsRoundedFromTheExactSum) {
    struct Case {
        Int128 sum;
        std::uint64_t count;
        const char* mean;
    };
    const Int128 huge = Int128(kMax) * 1000;
    // At most six decimals, with trailing zeros dropped: 205 / 4 gives "51.25" and 6 / 3 gives
    // "2". 19999999 / 20000000 is 0.99999995 and rounds up to "1"; -1 / 3000000 rounds to "0"
    // without a minus sign. The two huge sums keep all their digits, down to the .001 that one
    // unit in 1000 adds. A count of zero gives an empty text instead of a division.
    const Case cases[] = {
        {205, 4, "51.25"},
        {5, 2, "2.5"},
        {-5, 2, "-2.5"},
        {1, 3, "0.333333"},
        {2, 3, "0.666667"},
        {-2, 3, "-0.666667"},
        {6, 3, "2"},
        {19999999, 20000000, "1"},
        {-1, 3000000, "0"},
        {0, 7, "0"},
        {huge, 1000, "9223372036854775807"},
        {-huge - 1, 1000, "-9223372036854775807.001"},
        {7, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeanText(c.sum, c.count, 6), c.mean) << Int128Text(c.sum) << " / " << c.count;
    // Four times 2^63 - 1, plus 4, is 2^65, so the text has to come from more than the low 64
    // bits.
    EXPECT_EQ(Int128Text(-(Int128(kMax) * 4 + 4)), "-36893488147419103232");
}

} // namespace
} // namespace vendramo
