// The two ways rows are numbered, as types of their own, so that a number of
// one kind cannot be handed where the other is meant.
//
// RowIndex: a row's place counted from 0. The table's indices and the
// views' rows (the grid's and the overview's) count this way.
// GridRow: a row as the grid's numbering shows it, counted from 1; grid row
// 0 is the title row. Grid row r shows the row at index r - 1. The current
// row and the commands named after the grid count this way.
//
// Neither converts to or from a plain number, nor to the other, without
// saying so: RowIndex(n) and GridRow(n) make one, value() reads it, and
// ToGridRow / ToRowIndex turn one into the other. Stepping by a plain
// number of rows keeps the kind; two of one kind differ by a plain number of
// rows. How many rows there are (counts) stays a plain number.
//
// RowRange: a run of rows by index, half-open: from begin() up to, not
// including, end(). Every range of rows is handed about this way, so a
// range means the same wherever it goes; one with begin() == end() holds
// no rows.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>

namespace vendramo {

template <typename Kind>
class RowNumber {
public:
    constexpr RowNumber() noexcept = default; // the number 0
    constexpr explicit RowNumber(std::int64_t value) noexcept : value_(value) {}

    constexpr std::int64_t value() const noexcept { return value_; }

    // Spelled out rather than defaulted with <=>: Qt's moc reads this header
    // through the views' headers and cannot parse <compare>.
    friend constexpr bool operator==(RowNumber a, RowNumber b) noexcept { return a.value_ == b.value_; }
    friend constexpr bool operator!=(RowNumber a, RowNumber b) noexcept { return a.value_ != b.value_; }
    friend constexpr bool operator<(RowNumber a, RowNumber b) noexcept { return a.value_ < b.value_; }
    friend constexpr bool operator<=(RowNumber a, RowNumber b) noexcept { return a.value_ <= b.value_; }
    friend constexpr bool operator>(RowNumber a, RowNumber b) noexcept { return a.value_ > b.value_; }
    friend constexpr bool operator>=(RowNumber a, RowNumber b) noexcept { return a.value_ >= b.value_; }

    // Stepping by a number of rows.
    friend constexpr RowNumber operator+(RowNumber row, std::int64_t rows) noexcept {
        return RowNumber(row.value_ + rows);
    }
    friend constexpr RowNumber operator-(RowNumber row, std::int64_t rows) noexcept {
        return RowNumber(row.value_ - rows);
    }
    // How many rows apart two rows stand.
    friend constexpr std::int64_t operator-(RowNumber a, RowNumber b) noexcept { return a.value_ - b.value_; }

    constexpr RowNumber& operator+=(std::int64_t rows) noexcept {
        value_ += rows;
        return *this;
    }
    constexpr RowNumber& operator-=(std::int64_t rows) noexcept {
        value_ -= rows;
        return *this;
    }
    constexpr RowNumber& operator++() noexcept {
        ++value_;
        return *this;
    }
    constexpr RowNumber& operator--() noexcept {
        --value_;
        return *this;
    }
    constexpr RowNumber operator++(int) noexcept { return RowNumber(value_++); }
    constexpr RowNumber operator--(int) noexcept { return RowNumber(value_--); }

private:
    std::int64_t value_ = 0;
};

struct RowIndexKind;
struct GridRowKind;
using RowIndex = RowNumber<RowIndexKind>;
using GridRow = RowNumber<GridRowKind>;

constexpr GridRow ToGridRow(RowIndex index) noexcept { return GridRow(index.value() + 1); }
constexpr RowIndex ToRowIndex(GridRow row) noexcept { return RowIndex(row.value() - 1); }

class RowRange {
public:
    constexpr RowRange() noexcept = default; // no rows, at index 0
    // Rows begin up to, not including, end. An end before begin is taken as
    // begin: the range is then empty.
    constexpr RowRange(RowIndex begin, RowIndex end) noexcept : begin_(begin), end_(end < begin ? begin : end) {}

    // `count` rows from `first` on.
    static constexpr RowRange Counted(RowIndex first, std::int64_t count) noexcept {
        return RowRange(first, first + count);
    }
    // Rows first to last, both included, as a selection names them.
    static constexpr RowRange Through(RowIndex first, RowIndex last) noexcept { return RowRange(first, last + 1); }
    // Every row from `first` on, however many there are or come to be.
    static constexpr RowRange From(RowIndex first) noexcept {
        return RowRange(first, RowIndex(std::numeric_limits<std::int64_t>::max()));
    }

    constexpr RowIndex begin() const noexcept { return begin_; }
    constexpr RowIndex end() const noexcept { return end_; }
    // The last row in the range; for an empty range, the one before begin().
    constexpr RowIndex last() const noexcept { return end_ - 1; }
    constexpr std::int64_t size() const noexcept { return end_ - begin_; }
    constexpr bool empty() const noexcept { return end_ == begin_; }
    constexpr bool contains(RowIndex row) const noexcept { return begin_ <= row && row < end_; }

    friend constexpr bool operator==(RowRange a, RowRange b) noexcept {
        return a.begin_ == b.begin_ && a.end_ == b.end_;
    }
    friend constexpr bool operator!=(RowRange a, RowRange b) noexcept { return !(a == b); }

private:
    RowIndex begin_;
    RowIndex end_;
};

// For test failures and logs: "index 4", "grid row 5", "rows [4, 9)".
std::ostream& operator<<(std::ostream& out, RowIndex index);
std::ostream& operator<<(std::ostream& out, GridRow row);
std::ostream& operator<<(std::ostream& out, RowRange rows);

} // namespace vendramo
