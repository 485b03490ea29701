#include "document/analysis/detect_value_type.h"
#include "document/errors.h"
#include "document/formats/number_text.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"

#include <random>

using namespace vendramo;
using namespace vendramo::test;

namespace {

std::uint8_t detect(const std::vector<std::string>& values, char separator = '.') {
    ValueTable table;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < values.size(); ++i)
        lines.push_back(std::to_string(i + 1) + "=" + values[i]);
    fill(table, lines);
    return DetectValueType(table, separator);
}

} // namespace

TEST(DetectValueType, ClimbsTheLadderInTheOrderOfTheValues) {
    struct Case {
        std::vector<std::string> values;
        int code;
    };
    const Case cases[] = {
        {{"1", "2", "3"}, 11}, {{"127", "-128"}, 11},
        {{"128"}, 12},         {{"-129"}, 13},      // fails both the first and the second step
        {{"-1", "200"}, 12},   {{"200", "-1"}, 13}, // the ladder never looks back
        {{"40000"}, 14},       {{"40000", "-1"}, 15},
        {{"65536"}, 15},       {{"", "7"}, 11},
        {{" 12", "$FF"}, 12},  {{"2147483648"}, 21},          // no integer, but a floating-point number
        {{"1.5", "2"}, 21},    {{"300", "1.5", "70000"}, 23}, // the level stays where the first non-integer left it
        {{"5", "x"}, 31},      {{"10", "x"}, 41},
        {{"1.5", "$FF"}, 41}, // from a non-integer on, values are tested as floating-point numbers only
        {{"12 "}, 21},         {{"x", "1.5"}, 41},
        {{"a", "b", ""}, 31},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& v : c.values)
            shown += "[" + v + "]";
        EXPECT_EQ(detect(c.values), c.code) << shown;
    }
}

TEST(DetectValueType, ReadsTheDecimalSeparatorItIsGiven) {
    EXPECT_EQ(detect({"1,5"}, ','), 21);
    EXPECT_EQ(detect({"1,5"}, '.'), 41);
    EXPECT_EQ(detect({"1.5"}, ','), 41);
}

TEST(DetectValueType, AnEmptyTableHasNoRowZero) {
    ValueTable table;
    table.Clear();
    try {
        DetectValueType(table, '.');
        FAIL();
    } catch (const ListIndexError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (0)");
    }
}

// Opened records are read by a shortcut that must agree with reading every
// value as text.
TEST(DetectValueType, RecordsGiveTheSameCodeAsTheirText) {
    std::mt19937 rng(99);
    for (int round = 0; round < 400; ++round) {
        const int width = 1 + round % 4;
        const int count = 1 + static_cast<int>(rng() % 9000);
        std::string bytes(static_cast<std::size_t>(count * width), '\0');
        const unsigned limit = 1u << (rng() % 32); // values of very different sizes
        for (int i = 0; i < count; ++i) {
            std::uint32_t v = rng() % limit;
            if (rng() % 2000 == 0)
                v = rng(); // a rare large one, perhaps above the signed range
            for (int b = 0; b < width; ++b)
                bytes[static_cast<std::size_t>(i * width + b)] = static_cast<char>(v >> (8 * b));
        }
        ValueTable records;
        records.LoadRecords(recordsOf(bytes, width));
        if (round % 3 == 0) // a row of text among the records
            records.SetValue(GridRow(1 + static_cast<int>(rng() % count)), round % 2 ? "x" : "1.5");
        ValueTable text;
        fill(text, linesOf(records));
        ASSERT_EQ(DetectValueType(records, '.'), DetectValueType(text, '.')) << "round " << round;
    }
}
