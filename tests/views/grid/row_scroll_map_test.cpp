// The vertical scroll bar against the 64-bit top row, from no rows to 2^32.
#include "views/grid/row_scroll_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

constexpr std::int64_t kPage = 10; // a screenful
constexpr std::int64_t kExact = RowScrollMap::kLargestExact;

TEST(RowScrollMapTest, MapsTopRowsToScrollBarValuesAndBack) {
    const struct {
        const char* what;
        std::int64_t rows;
        bool scaled;
        std::int64_t maxTop;
    } cases[] = {
        {"no rows", 0, false, 0},
        {"one row", 1, false, 0},
        {"a screenful", kPage, false, 0},
        {"one row more than a screenful", kPage + 1, false, 1},
        {"2^30 + a screenful: the last exact size", kExact + kPage, false, kExact},
        {"one row more: scaled", kExact + kPage + 1, true, kExact + 1},
        {"2^32", std::int64_t(1) << 32, true, (std::int64_t(1) << 32) - kPage},
        {"2^62", std::int64_t(1) << 62, true, (std::int64_t(1) << 62) - kPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RowScrollMap map(c.rows, kPage);
        EXPECT_EQ(map.scaled(), c.scaled);
        EXPECT_EQ(map.maxTop(), c.maxTop);
        const int max = map.maximum();
        EXPECT_EQ(max, c.scaled ? kExact : c.maxTop);
        EXPECT_GE(map.pageStep(), 1);
        if (!c.scaled) {
            EXPECT_EQ(map.pageStep(), kPage);
        }

        // The ends meet the ends, also from beyond them.
        EXPECT_EQ(map.valueFor(0), 0);
        EXPECT_EQ(map.valueFor(-1), 0);
        EXPECT_EQ(map.valueFor(c.maxTop), max);
        EXPECT_EQ(map.valueFor(c.maxTop + 1000), max);
        EXPECT_EQ(map.topFor(0), 0);
        EXPECT_EQ(map.topFor(max), c.maxTop);
        EXPECT_EQ(map.clampTop(-5), 0);
        EXPECT_EQ(map.clampTop(c.maxTop + 5), c.maxTop);

        // Every value stands for a top row that maps back to it, and values
        // keep their order as top rows.
        const std::set<int> values{0, 1, 2, max / 3, max / 2, max - 2, max - 1, max};
        std::int64_t previousTop = -1;
        for (int v : values) {
            if (v < 0 || v > max)
                continue;
            const std::int64_t top = map.topFor(v);
            EXPECT_EQ(map.valueFor(top), v) << v;
            EXPECT_GT(top, previousTop) << v;
            if (!c.scaled) {
                EXPECT_EQ(top, v);
            }
            previousTop = top;
        }
        // Each top row lies in its value's band: from that value's row to the next value's.
        for (std::int64_t top :
             {std::int64_t(0), std::int64_t(1), c.maxTop / 3, c.maxTop / 2, c.maxTop - 1, c.maxTop}) {
            if (top < 0)
                continue;
            const int v = map.valueFor(top);
            EXPECT_LE(map.topFor(v), top) << top;
            if (v < max) {
                EXPECT_GT(map.topFor(v + 1), top) << top;
            }
            EXPECT_LE(map.valueFor(top), map.valueFor(top + 1)) << top;
        }
    }
}

} // namespace
