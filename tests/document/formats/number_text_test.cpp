/*
 * Pins how text is read as numbers and how numbers are written as text. ParseInteger answers with
 * an optional, and StrToInt is held to the same syntax but throws ConvertError with the offending
 * text. IsFloatText only says whether a text is a float in range, for a separator the caller
 * gives. The last two tests go the other way, from 64-bit values to decimal digits.
 */
#include "document/formats/number_text.h"

#include "document/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace vendramo {
namespace {

TEST(ParseInteger, FollowsTheIntegerSyntax) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> expected;
    };
    // Left empty, this stands for a refused text in the table below.
    const std::optional<std::int32_t> no;
    // Decimals must fit the signed 32-bit range, but hexadecimal digits are taken as a 32-bit
    // pattern to which the sign is then applied. So "2147483648" is refused while "$80000000" is
    // the lowest integer, and "-$FFFFFFFF" is -(-1), which is 1. Leading zeros do not count
    // towards overflow: "0x00000000FFFFFFFF" is still -1. Spaces may lead, but not follow or stand
    // after the sign.
    const Case cases[] = {
        // decimal
        {"0", 0},
        {"-0", 0},
        {"+7", 7},
        {"010", 10},
        {" 12", 12},
        {"   -12", -12},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-0000000000002147483648", -2147483647 - 1},
        {"00000000000000000000000042", 42},
        {"2147483648", no},
        {"-2147483649", no},
        {"99999999999999999999", no},
        // hexadecimal, every prefix
        {"$FF", 255},
        {"x1F", 31},
        {"X1f", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$aBcD", 0xABCD},
        {"+$10", 16},
        {"-$10", -16},
        {" $7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"$80000000", -2147483647 - 1},
        {"-$FFFFFFFF", 1},
        {"-$80000000", -2147483647 - 1},
        {"$000000000FF", 255},
        {"0x00000000FFFFFFFF", -1},
        {"$100000000", no},
        {"$", no},
        {"x", no},
        {"0x", no},
        {"-$", no},
        {"$G", no},
        {"$-5", no},
        {"$ 5", no},
        {"0$5", no},
        {"00x5", no},
        {"0xx5", no},
        // surroundings
        {"", no},
        {" ", no},
        {"+", no},
        {"-", no},
        {"- 5", no},
        {"+-5", no},
        {"12 ", no},
        {"\t5", no},
        {"1.5", no},
        {"1e3", no},
        {"abc", no},
        {std::string("5\0", 2), no},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseInteger(c.text), c.expected) << '"' << c.text << '"';
}

TEST(StrToInt, ReturnsTheValueOrThrowsWithTheTextInTheMessage) {
    EXPECT_EQ(StrToInt(" -$FFFFFFFF"), 1);

    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"abc", "'abc' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"\xC0\xE1", "'Аб' is not a valid integer value"}, // the text comes in as code page 1251
    };
    for (const auto& c : cases) {
        try {
            StrToInt(c.text);
            // Reached only if StrToInt returned; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const ConvertError& e) {
            // The message is UTF-8 although the input is not: the bytes C0 E1 must appear in it as
            // the two Cyrillic letters.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

struct FloatCase {
    std::string text;
    bool expected;
};

// Takes a pointer range so that tables of different lengths can share one loop.
void expectFloatCases(const FloatCase* begin, const FloatCase* end, char separator) {
    for (const auto* c = begin; c != end; ++c)
        EXPECT_EQ(IsFloatText(c->text, separator), c->expected)
            << '"' << c->text << "\" with separator '" << separator << "'";
}

TEST(IsFloatText, FollowsTheFloatSyntax) {
    // A separator counts as a mantissa even without digits, so "." and ".e5" pass, while "E5" has
    // nothing before the exponent and fails. The exponent's own digits may be missing, as in
    // "1e-". Spaces may surround the number but not split it, and a tab is not accepted as a
    // space.
    const FloatCase cases[] = {
        {"0", true},          {"1.5", true},    {"-1.5", true},    {"+1.5", true},
        {"2147483648", true}, {" 1.5 ", true},  {"   7", true},    {".", true},
        {"-.", true},         {" . ", true},    {"5.", true},      {".5", true},
        {"1e", true},         {"1E+", true},    {"1e-", true},     {"5E-3", true},
        {"-.5e+10  ", true},  {".e5", true},    {"007.500", true}, {"", false},
        {"   ", false},       {"+", false},     {"-", false},      {"E5", false},
        {"e", false},         {"+e1", false},   {"1.5.2", false},  {"..", false},
        {"$FF", false},       {"0x1F", false},  {"abc", false},    {"1 5", false},
        {"- 5", false},       {"1 e5", false},  {"1e 5", false},   {"1e5.0", false},
        {"1ee5", false},      {"1e+-5", false}, {"\t1", false},    {"1\t", false},
        {"1,5", false},       {"inf", false},   {"nan", false},    {std::string("1\0", 2), false},
    };
    expectFloatCases(std::begin(cases), std::end(cases), '.');
}

TEST(IsFloatText, OnlyTheGivenSeparatorCounts) {
    // With a comma given, the point becomes an ordinary wrong character, so "1.5" fails here
    // although it passes above.
    const FloatCase cases[] = {
        {"1,5", true}, {"-,5e3", true}, {",", true}, {"1.5", false}, {".", false}, {"1,5,2", false},
    };
    expectFloatCases(std::begin(cases), std::end(cases), ',');
}

TEST(IsFloatText, RejectsValuesBeyondTheExtendedRange) {
    const std::string zeros4932(4932, '0');
    // The limit applies to the value, not to the written exponent: "10e4932" is 1e4933 and fails,
    // while "0.01e4934" is 1e4932 and passes. The long strings of zeros check the same shift
    // across thousands of digits: in "0." + zeros4932 + "1e9865" the 1 stands at decimal place
    // 4933, which gives 10^(9865-4933) = 1e4932, and one more in the exponent is too much.
    const FloatCase cases[] = {
        {"1.1e4932", true},
        {"-1.1e4932", true},
        {"9.99e4931", true},
        {"1.18973149535723176502e+4932", true},
        {"1.2e4932", false},
        {"-1.2e4932", false},
        {"1e4933", false},
        {"10e4932", false},
        {"0.01e4934", true},
        // The largest extended value is 1.1897314953572317650213e4932; anything
        // below 1.18973149535723176505351e4932 still rounds down to it.
        {"1.1897314953572317650535e4932", true},
        {"1.1897314953572317650536e4932", false},
        {"11897314953572317650535e4910", true},
        {"11897314953572317650536e4910", false},
        {"0.0011897314953572317650535e4935", true},
        {"0.0011897314953572317650536e4935", false},
        {"-001189731495357231765053.6e4911", false},
        {"1" + zeros4932, true},
        {"2" + zeros4932, false},
        {"1" + zeros4932 + "0", false},
        {"0." + zeros4932 + "1e9865", true},
        {"0." + zeros4932 + "1e9866", false},
        // Underflow reads as zero, and zero takes any exponent.
        {"1e-5000", true},
        {"-1e-99999999999999999999999", true},
        {"0e999999999999999999999", true},
        {".0e999999999999999999999", true},
        {"1e99999999999999999999", false},
        {"1e-99999999999999999999999999999999999999" + zeros4932, true},
        {"0.000001e4938", true},
        {"0.000001e4939", false},
    };
    expectFloatCases(std::begin(cases), std::end(cases), '.');

    // The range check must work with the other separator too, not just the syntax check.
    EXPECT_FALSE(IsFloatText("1,2e4932", ','));
    EXPECT_TRUE(IsFloatText("1,1e4932", ','));
}

TEST(IntToText, WritesSignedDecimals) {
    struct Case {
        std::int64_t value;
        std::string expected;
    };
    // The lowest int64 has no positive counterpart in its type, so code that simply negated the
    // value before writing its digits would overflow on it.
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {-2147483648LL, "-2147483648"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntToText(c.value), c.expected);
}

TEST(FormatUnsigned, WritesExactlyTheDigitsAtEveryLength) {
    // The loop below adds three values for each power from 10 to 10^19, so 2 + 3 * 19 = 59 of the
    // 64 places are used.
    std::uint64_t values[64];
    std::size_t count = 0;
    values[count++] = 0;
    values[count++] = std::numeric_limits<std::uint64_t>::max();
    for (std::uint64_t p = 10; p <= 10'000'000'000'000'000'000ULL; p *= 10) {
        values[count++] = p - 1;
        values[count++] = p;
        values[count++] = p + 1;
        // Leaves after 10^19, the last power that fits. The next multiplication would wrap to a
        // number still below the loop's bound, so the loop condition alone would not stop it.
        if (p > std::numeric_limits<std::uint64_t>::max() / 10)
            break;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // The longest value has 20 digits, so at least four filler bytes remain behind it for the
        // overrun check.
        char buffer[24];
        std::memset(buffer, '#', sizeof buffer);
        // The result points just past the last digit and no NUL is written, so the string is built
        // from the two pointers.
        char* end = FormatUnsigned(buffer, values[i]);
        const std::string expected = std::to_string(values[i]);
        EXPECT_EQ(std::string(buffer, end), expected);
        EXPECT_EQ(buffer[expected.size()], '#') << "wrote past the end for " << expected;
    }
}

} // namespace
} // namespace vendramo
