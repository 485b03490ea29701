#include "document/analysis/value_overview.h"

#include "document/formats/typed_file.h"
#include "document/table/record_block.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace vendramo {
namespace {

using test::CellValues;
using test::CellValuesOf;
using test::recordsOf;

ValueSpan PlainSpan(const CellValues& values, std::int64_t first, std::int64_t count) {
    ValueSpan span;
    for (std::int64_t i = first; i < first + count; ++i)
        if (values[static_cast<std::size_t>(i)])
            span.add(*values[static_cast<std::size_t>(i)]);
    return span;
}

// An estimate never shows a value the rows do not hold: its span lies
// within the exact one.
void ExpectWithin(const ValueSpan& estimate, const ValueSpan& exact) {
    if (estimate.empty())
        return;
    EXPECT_GE(estimate.least, exact.least);
    EXPECT_LE(estimate.greatest, exact.greatest);
}

std::string randomRecords(std::mt19937& rng, std::uint64_t count, int width) {
    std::string bytes(count * width, '\0');
    // Runs of a level with now and then a spike, so that blocks differ.
    unsigned char level = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (rng() % 5000 == 0)
            level = static_cast<unsigned char>(rng());
        bytes[i] = static_cast<char>(rng() % 300 == 0 ? rng() : level + rng() % 3);
    }
    return bytes;
}

std::string randomLines(std::mt19937& rng, std::uint64_t count) {
    static const char* const kNotNumbers[] = {"", "abc", "12x", " ", "$", "1.5"};
    std::string text;
    for (std::uint64_t i = 0; i < count; ++i) {
        text += std::to_string(i + 1) + "=";
        switch (rng() % 8) {
        case 0:
            text += kNotNumbers[rng() % 6];
            break;
        case 1:
            text += "$" + std::to_string(rng() % 9000);
            break; // hex
        case 2:
            text += "  -" + std::to_string(rng() % 100000);
            break; // leading spaces, sign
        case 3:
            text += std::to_string(std::int64_t(rng()) << 20);
            break; // past 32 bits
        default:
            text += std::to_string(rng() % 1000);
            break;
        }
        text += "\r\n";
    }
    return text;
}

// Random stretches of a source, summarised in random steps, against the
// plain loop: exact where summarised, within the truth where sampled.
TEST(SourceSummary, GivesWhatAPlainLoopGives) {
    std::mt19937 rng(20261216);
    for (int source = 0; source < 5; ++source) {
        const int width = source + 1; // 5: table file lines
        SCOPED_TRACE(source < 4 ? "width " + std::to_string(width) : std::string("lines"));
        ValueTable table;
        std::unique_ptr<SourceSummary> summary;
        if (source < 4) {
            const std::uint64_t count = SourceSummary::kRecordBlockRows * SourceSummary::kFanOut * 3 + 4321;
            auto records = recordsOf(randomRecords(rng, count, width), width);
            table.LoadRecords(records);
            summary = std::make_unique<SourceSummary>(records);
        } else {
            auto lines =
                test::linesOf(randomLines(rng, SourceSummary::kLineBlockRows * SourceSummary::kFanOut * 2 + 77));
            table.LoadLines(lines);
            summary = std::make_unique<SourceSummary>(lines);
        }
        const auto rows = static_cast<std::int64_t>(summary->rows());
        ASSERT_EQ(rows, table.Count());
        const CellValues values = CellValuesOf(table);
        auto pick = [&](std::int64_t lo, std::int64_t hi) {
            return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
        };
        while (true) {
            for (int query = 0; query < 40; ++query) {
                const std::int64_t first = pick(0, rows - 1);
                // Short and long stretches, ends on and off block edges.
                std::int64_t count = query % 3 == 0 ? pick(1, 50) : pick(1, rows - first);
                if (query % 7 == 0)
                    count = rows - first;
                bool estimated = false;
                const ValueSpan got = summary->Range(first, count, estimated);
                const ValueSpan want = PlainSpan(values, first, count);
                const bool summarised = std::uint64_t(first + count) <= summary->builtRows();
                if (summarised || !estimated) {
                    ASSERT_EQ(got, want) << "rows " << first << " + " << count << ", built " << summary->builtRows();
                } else {
                    ExpectWithin(got, want);
                }
                if (summarised) {
                    EXPECT_FALSE(estimated);
                }
            }
            if (summary->complete())
                break;
            summary->BuildSome(static_cast<std::uint64_t>(pick(1, rows / 3)));
        }
        EXPECT_EQ(summary->builtRows(), summary->rows());
    }
}

// Bands over a table of records, loaded lines, pasted lines and rows of its
// own, after edits that shift rows, against the plain loop.
TEST(OverviewBands, FollowTheRowsThroughEdits) {
    std::mt19937 rng(7);
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    ValueTable table;
    table.LoadRecords(recordsOf(randomRecords(rng, 150000, 2), 2));
    ValueSummaries summaries;
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        switch (step % 4) {
        case 0:
            table.SetValue(GridRow(pick(1, table.Count())), std::to_string(pick(-100000, 100000)));
            break;
        case 1:
            table.InsertRowShiftingKeys(GridRow(pick(1, table.Count())));
            break; // an empty row: no number
        case 2:
            table.DeleteRows(RowRange(RowIndex(pick(1, 1000) - 1), RowIndex(pick(1001, 90000))));
            break;
        case 3:
            table.ReplaceRows(RowIndex(pick(0, table.Count() - 1)), pick(0, 5000),
                              test::linesOf(randomLines(rng, 20000)));
            break;
        }
        const PieceList rows = table.Rows();
        ASSERT_EQ(rows.count(), table.Count());
        summaries.Follow(rows);
        if (step % 3 == 0) {
            while (summaries.BuildSome(1u << 20)) {
            }
        } else {
            summaries.BuildSome(40000);
        }
        const CellValues values = CellValuesOf(table);
        for (const int bands : {1, 7, 480}) {
            for (int band = 0; band < bands; band += std::max(1, bands / 37)) {
                const OverviewBand got = ComputeBand(rows, summaries, bands, band);
                ASSERT_EQ(vendramo::RowRange::Counted(got.first, got.rows), BandRows(rows.count(), bands, band));
                const ValueSpan want = PlainSpan(values, got.first.value(), got.rows);
                if (got.estimated) {
                    ExpectWithin(got.values, want);
                } else {
                    ASSERT_EQ(got.values, want) << bands << " bands, band " << band;
                }
            }
        }
        if (summaries.complete()) {
            for (int band = 0; band < 480; ++band)
                EXPECT_FALSE(ComputeBand(rows, summaries, 480, band).estimated);
        }
    }
}

// Edits make new pieces over the same sources: a summary once built stays
// built, and only a new source (a paste) has to be summarised.
TEST(ValueSummaries, EditsKeepWhatIsSummarised) {
    std::mt19937 rng(11);
    ValueTable table;
    table.LoadRecords(recordsOf(randomRecords(rng, 300000, 1), 1));
    ValueSummaries summaries;
    summaries.Follow(PieceList(table.Rows()));
    while (summaries.BuildSome(1u << 20)) {
    }
    const std::size_t bytes = summaries.bytes();
    table.SetValue(GridRow(150000), "-5");
    table.InsertRowShiftingKeys(GridRow(1));
    table.DeleteRows({RowIndex(999), RowIndex(2000)});
    table.Undo();
    summaries.Follow(PieceList(table.Rows()));
    EXPECT_TRUE(summaries.complete());
    EXPECT_EQ(summaries.bytes(), bytes);
    table.ReplaceRows(RowIndex(10), 5, test::linesOf(randomLines(rng, 5000)));
    summaries.Follow(PieceList(table.Rows()));
    EXPECT_FALSE(summaries.complete());
    EXPECT_TRUE(summaries.BuildSome(1u << 20));
    EXPECT_TRUE(summaries.complete());
    EXPECT_FALSE(ComputeBand(PieceList(table.Rows()), summaries, 1, 0).estimated);
}

TEST(OverviewBands, CoverEveryRowOnceAndEveryPixel) {
    struct Case {
        std::int64_t rows;
        int bands;
    };
    for (const Case c : {Case{1, 1}, Case{1, 500}, Case{7, 500}, Case{500, 500}, Case{501, 500},
                         Case{std::int64_t(1) << 32, 1000}, Case{(std::int64_t(1) << 32) + 3, 997}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.bands) + " bands");
        std::int64_t next = 0;
        for (int band = 0; band < c.bands; ++band) {
            const vendramo::RowRange covered = BandRows(c.rows, c.bands, band);
            const RowIndex first = covered.begin();
            const std::int64_t count = covered.size();
            ASSERT_GE(count, 1);
            // Each band starts where the last ended, or repeats its row when
            // there are fewer rows than pixels.
            ASSERT_TRUE(first == RowIndex(next) || (c.rows < c.bands && first == RowIndex(next - 1))) << band;
            next = (first + count).value();
        }
        EXPECT_EQ(next, c.rows);
    }
}

// A table file's text that is no number leaves the band empty: a gap.
TEST(OverviewBands, RowsWithoutNumbersAreAGap) {
    ValueTable table;
    test::fill(table, {"1=5", "2=abc", "3=", "4", "5=$10", "6=-7"});
    const PieceList rows = table.Rows();
    ValueSummaries summaries;
    summaries.Follow(rows);
    const auto band = [&](int b) { return ComputeBand(rows, summaries, 6, b).values; };
    EXPECT_EQ(band(0), (ValueSpan{5, 5}));
    EXPECT_TRUE(band(1).empty());
    EXPECT_TRUE(band(2).empty());
    EXPECT_EQ(band(3), (ValueSpan{4, 4})); // a line without "=" is its own value cell
    EXPECT_EQ(band(4), (ValueSpan{16, 16}));
    EXPECT_EQ(band(5), (ValueSpan{-7, -7}));
    EXPECT_EQ(ComputeBand(rows, summaries, 1, 0).values, (ValueSpan{-7, 16}));
}

// 2^32 one-byte records (untouched memory): the summary is bounded, and
// before it is built the bands come from samples at once.
TEST(ValueSummaries, StayBoundedForFourBillionRows) {
    constexpr std::int64_t kRows = std::int64_t(1) << 32;
    BigBuffer bytes(static_cast<std::size_t>(kRows));
    bytes.data()[kRows / 2] = 200;
    ValueTable table;
    table.LoadRecords(std::make_shared<const RecordBlock>(std::move(bytes), 1));
    const PieceList rows = table.Rows();
    ValueSummaries summaries;
    summaries.Follow(rows);
    EXPECT_LE(summaries.bytes(), std::size_t(64) << 20);
    EXPECT_GE(summaries.bytes(), std::size_t(16) << 20); // one span per block, reserved at once
    const OverviewBand first = ComputeBand(rows, summaries, 1000, 0);
    EXPECT_TRUE(first.estimated);
    EXPECT_EQ(first.values, (ValueSpan{0, 0}));
    // The first 64 Mi rows summarised: their bands are exact.
    summaries.BuildSome(std::uint64_t(64) << 20);
    const OverviewBand exact = ComputeBand(rows, summaries, 1000, 10);
    EXPECT_FALSE(exact.estimated);
    EXPECT_EQ(exact.values, (ValueSpan{0, 0}));
}

class HeldFileSummary : public test::TempDirTest {};

// A big file read as it is wanted: blocks that straddle the reads, and the
// bytes after the last whole record, which are no record.
TEST_F(HeldFileSummary, ReadsTheFileAsTheRecordsAreInMemory) {
    std::mt19937 rng(3);
    for (const int width : {1, 3}) {
        const std::uint64_t count = (9u << 20) / width + 5;
        std::string bytes = randomRecords(rng, count, width) + "\x7F"; // a tail byte
        test::writeBytes(path("big.nkf"), bytes);
        const auto held = ReadRecords(path("big.nkf"), width);
        ASSERT_NE(held->file(), nullptr);
        bytes.pop_back();
        SourceSummary fromFile(held);
        SourceSummary inMemory(recordsOf(bytes, width));
        while (!fromFile.complete())
            fromFile.BuildSome(3u << 20);
        while (!inMemory.complete())
            inMemory.BuildSome(1u << 30);
        for (const auto& [first, n] : {std::pair<std::uint64_t, std::uint64_t>{0, count},
                                       {4095, count - 4095},
                                       {(4u << 20) / width - 3, 70000},
                                       {count - 9000, 9000}}) {
            bool estimated = false;
            EXPECT_EQ(fromFile.Range(first, n, estimated), inMemory.Range(first, n, estimated));
            EXPECT_FALSE(estimated);
        }
    }
}

} // namespace
} // namespace vendramo
