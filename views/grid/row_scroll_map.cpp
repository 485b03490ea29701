/*
 * Converts between a grid's 64-bit top row and the int value of its scroll bar. The constructor
 * fixes the last possible top row, and the other methods derive from it whether to count one to
 * one or to scale. When scaling, rows to values rounds down and values to rows rounds up, which
 * makes a value survive the trip to a row and back.
 */
#include "views/grid/row_scroll_map.h"

#include <algorithm>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace {

// a * b / c, rounded down or up, without overflow in between: a, b, c are
// below 2^63 and the callers' results fit 64 bits.
std::uint64_t mulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c, bool roundUp) noexcept {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;
    const Wide product = static_cast<Wide>(a) * b;
    const auto quotient = static_cast<std::uint64_t>(product / c);
    return quotient + (roundUp && product % c != 0 ? 1 : 0);
#else
    std::uint64_t high = 0;
    const std::uint64_t low = _umul128(a, b, &high);
    std::uint64_t remainder = 0;
    // The division faults if the quotient needs more than 64 bits, so the callers' limit on
    // results is a precondition here.
    const std::uint64_t quotient = _udiv128(high, low, c, &remainder);
    return quotient + (roundUp && remainder != 0 ? 1 : 0);
#endif
}

} // namespace

// maxTop_ reads the two clamped members, so it must stay declared after them. 100 rows with pages
// of 20 give 80; 10 rows give 0.
RowScrollMap::RowScrollMap(std::int64_t rows, std::int64_t pageRows) noexcept
    : rows_(std::max<std::int64_t>(rows, 0)), pageRows_(std::max<std::int64_t>(pageRows, 1)),
      maxTop_(std::max<std::int64_t>(rows_ - pageRows_, 0)) {}

std::int64_t RowScrollMap::clampTop(std::int64_t top) const noexcept {
    return std::clamp<std::int64_t>(top, 0, maxTop_);
}

int RowScrollMap::maximum() const noexcept { return static_cast<int>(std::min(maxTop_, kLargestExact)); }

int RowScrollMap::pageStep() const noexcept {
    if (!scaled())
        return static_cast<int>(std::min(pageRows_, kLargestExact));
    const auto step = mulDiv(static_cast<std::uint64_t>(pageRows_), static_cast<std::uint64_t>(kLargestExact),
                             static_cast<std::uint64_t>(maxTop_), false);
    // A page of 50 rows with maxTop_ at 2^40 scales to 0, which would leave the bar without a page
    // step.
    return static_cast<int>(std::max<std::uint64_t>(step, 1));
}

int RowScrollMap::valueFor(std::int64_t top) const noexcept {
    top = clampTop(top);
    if (!scaled())
        return static_cast<int>(top);
    // With maxTop_ at 2^32, four rows share each value: rows 12 to 15 give 3, and topFor(3) gives
    // 12.
    return static_cast<int>(mulDiv(static_cast<std::uint64_t>(top), static_cast<std::uint64_t>(kLargestExact),
                                   static_cast<std::uint64_t>(maxTop_), false));
}

std::int64_t RowScrollMap::topFor(int value) const noexcept {
    const std::int64_t v = std::clamp<std::int64_t>(value, 0, maximum());
    if (!scaled())
        return v;
    // The first top row whose value is v: ceil(v * maxTop / kLargestExact).
    // v <= kLargestExact, so the result is at most maxTop.
    return static_cast<std::int64_t>(mulDiv(static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(maxTop_),
                                            static_cast<std::uint64_t>(kLargestExact), true));
}
