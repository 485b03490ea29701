// The two numberings of rows must not mix: a row counted from 0 handed where
// a grid row is meant (or a bare number where either is) is a row off, and
// the compiler is what catches it. These checks keep it so: an implicit
// conversion added to either type later fails the build here.
#include "document/analysis/value_search.h"
#include "document/table/row_clipboard.h"
#include "document/table/row_numbers.h"
#include "document/table/value_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string_view>
#include <type_traits>

namespace {

using vendramo::GridRow;
using vendramo::RowIndex;
using vendramo::RowRange;
using vendramo::ValueTable;

// Neither kind is made from, nor turns into, a plain number or the other kind unasked.
static_assert(!std::is_convertible_v<std::int64_t, RowIndex>);
static_assert(!std::is_convertible_v<int, GridRow>);
static_assert(!std::is_convertible_v<RowIndex, std::int64_t>);
static_assert(!std::is_convertible_v<GridRow, std::int64_t>);
static_assert(!std::is_convertible_v<RowIndex, GridRow>);
static_assert(!std::is_convertible_v<GridRow, RowIndex>);
static_assert(!std::is_constructible_v<GridRow, RowIndex>);
static_assert(!std::is_constructible_v<RowIndex, GridRow>);

// Rows step by numbers of rows; two rows of one kind differ by one; rows of
// the two kinds neither add nor compare.
template <typename A, typename B>
concept RowsAdd = requires(A a, B b) {
    a + b;
};
template <typename A, typename B>
concept RowsCompare = requires(A a, B b) {
    a < b;
    a == b;
};
static_assert(std::is_same_v<decltype(RowIndex() + std::int64_t(1)), RowIndex>);
static_assert(std::is_same_v<decltype(GridRow() - GridRow()), std::int64_t>);
static_assert(RowsAdd<RowIndex, std::int64_t> && !RowsAdd<RowIndex, RowIndex> && !RowsAdd<RowIndex, GridRow>);
static_assert(RowsCompare<GridRow, GridRow> && !RowsCompare<RowIndex, GridRow> && !RowsCompare<GridRow, std::int64_t>);
static_assert(vendramo::ToGridRow(RowIndex(0)) == GridRow(1));
static_assert(vendramo::ToRowIndex(GridRow(1)) == RowIndex(0));

// The mix-ups the table's and the commands' interfaces once let through:
// each takes its own kind of row and nothing else.
template <typename Row>
concept SetsValueOf = requires(ValueTable& t, Row row) {
    t.SetValue(row, std::string_view());
};
template <typename Row>
concept ReadsValueOf = requires(const ValueTable& t, Row row) {
    t.ValueAt(row);
};
template <typename Row>
concept MovesCurrentRowTo = requires(ValueTable& t, Row row) {
    t.SetCurrentRow(row);
};
template <typename Row>
concept PastesAt = requires(ValueTable& t, Row row) {
    vendramo::PasteValues(t, row, std::string_view());
};
template <typename Row>
concept FindsFrom = requires(const ValueTable& t, const vendramo::SearchQuery& q, Row row) {
    vendramo::FindRow(t, q, row, false);
};
static_assert(SetsValueOf<GridRow> && !SetsValueOf<RowIndex> && !SetsValueOf<std::int64_t>);
static_assert(ReadsValueOf<RowIndex> && !ReadsValueOf<GridRow> && !ReadsValueOf<std::int64_t>);
static_assert(MovesCurrentRowTo<GridRow> && !MovesCurrentRowTo<RowIndex> && !MovesCurrentRowTo<int>);
static_assert(PastesAt<GridRow> && !PastesAt<RowIndex> && !PastesAt<std::int64_t>);
static_assert(FindsFrom<RowIndex> && !FindsFrom<GridRow> && !FindsFrom<std::int64_t>);

// A range of rows is made from indices only, never from bare numbers.
static_assert(!std::is_constructible_v<RowRange, std::int64_t, std::int64_t>);
static_assert(!std::is_constructible_v<RowRange, GridRow, GridRow>);

// begin is in the range, end is not: a range that ends where the next
// begins shares no row with it, and their sizes add up.
TEST(RowRange, HoldsItsBeginButNotItsEnd) {
    const RowRange rows(RowIndex(4), RowIndex(9));
    EXPECT_EQ(rows.size(), 5);
    EXPECT_FALSE(rows.empty());
    EXPECT_FALSE(rows.contains(RowIndex(3)));
    EXPECT_TRUE(rows.contains(RowIndex(4)));
    EXPECT_TRUE(rows.contains(RowIndex(8)));
    EXPECT_FALSE(rows.contains(RowIndex(9)));
    EXPECT_EQ(rows.last(), RowIndex(8));

    const RowRange next(rows.end(), RowIndex(12));
    EXPECT_FALSE(next.contains(rows.last()));
    EXPECT_TRUE(next.contains(rows.end()));
    EXPECT_EQ(rows.size() + next.size(), RowRange(rows.begin(), next.end()).size());
}

// The three ways to name a run of rows name the same run.
TEST(RowRange, ByEndsByCountAndByFirstAndLastAgree) {
    const RowRange byEnds(RowIndex(2), RowIndex(6));
    EXPECT_EQ(RowRange::Counted(RowIndex(2), 4), byEnds);
    EXPECT_EQ(RowRange::Through(RowIndex(2), RowIndex(5)), byEnds);
    EXPECT_NE(RowRange::Through(RowIndex(2), RowIndex(6)), byEnds);
    // One row: first and last are the same row.
    EXPECT_EQ(RowRange::Through(RowIndex(7), RowIndex(7)).size(), 1);
    EXPECT_TRUE(RowRange::Through(RowIndex(7), RowIndex(7)).contains(RowIndex(7)));
}

// No rows: begin == end, or an end before begin; nothing is in it, not even
// its begin.
TEST(RowRange, EmptyRangesHoldNoRows) {
    const struct {
        const char* what;
        RowRange rows;
    } cases[] = {
        {"made empty", RowRange()},
        {"begin == end", RowRange(RowIndex(5), RowIndex(5))},
        {"end before begin", RowRange(RowIndex(5), RowIndex(2))},
        {"no rows counted", RowRange::Counted(RowIndex(5), 0)},
        {"last before first", RowRange::Through(RowIndex(5), RowIndex(3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.rows.empty());
        EXPECT_EQ(c.rows.size(), 0);
        EXPECT_FALSE(c.rows.contains(c.rows.begin()));
        EXPECT_FALSE(c.rows.contains(c.rows.begin() - 1));
    }
}

TEST(RowRange, PrintsAsHalfOpen) {
    std::ostringstream out;
    out << RowRange(RowIndex(4), RowIndex(9));
    EXPECT_EQ(out.str(), "rows [4, 9)");
}

} // namespace
