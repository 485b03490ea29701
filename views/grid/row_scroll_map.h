// How the grid's vertical scroll bar stands for its top row. The top row is
// a 64-bit row number and the truth; the scroll bar only shows it.
//
// While the last possible top row fits kLargestExact, the bar counts rows one
// to one. Past that the bar's range stays at kLargestExact and its value is
// scaled: value v stands for the first top row that scales to v. Single-row
// and single-page moves are made on the top row, never on the bar's value, so
// they stay exact at any size (the grid turns the bar's step and page actions
// into such moves).
//
// Plain C++: no Qt here, so that it is tested by itself.
#pragma once

#include <cstdint>

class RowScrollMap {
public:
    // The bar's largest exact range, well below INT_MAX: QAbstractSlider adds
    // a step or a page to the value before clamping it.
    static constexpr std::int64_t kLargestExact = std::int64_t(1) << 30;

    // rows: the rows the grid shows; pageRows: the rows a page holds (at least 1).
    RowScrollMap(std::int64_t rows, std::int64_t pageRows) noexcept;

    std::int64_t rows() const noexcept { return rows_; }
    std::int64_t pageRows() const noexcept { return pageRows_; }
    // The last top row that still fills a page: the table's end at the bottom.
    std::int64_t maxTop() const noexcept { return maxTop_; }
    std::int64_t clampTop(std::int64_t top) const noexcept;

    bool scaled() const noexcept { return maxTop_ > kLargestExact; }
    // The bar's range is 0 to maximum().
    int maximum() const noexcept;
    int pageStep() const noexcept;

    // The bar's value for a top row; monotonic, 0 for 0, maximum() for maxTop().
    int valueFor(std::int64_t top) const noexcept;
    // The top row a bar value stands for: the first that valueFor() maps to
    // it, so valueFor(topFor(v)) == v; 0 for 0, maxTop() for maximum().
    std::int64_t topFor(int value) const noexcept;

private:
    std::int64_t rows_;
    std::int64_t pageRows_;
    std::int64_t maxTop_;
};
