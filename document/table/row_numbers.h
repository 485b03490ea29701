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
#pragma once

#include <cstdint>
#include <iosfwd>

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

// For test failures and logs: "index 4", "grid row 5".
std::ostream& operator<<(std::ostream& out, RowIndex index);
std::ostream& operator<<(std::ostream& out, GridRow row);

} // namespace vendramo
