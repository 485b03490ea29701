/*
 * Pins the table of seven element types: the codes 1 to 7 give a name, a chooser text and a width,
 * and codes outside them are refused. The width is itself a code and no byte count: 3 stands for
 * 32 bits and 4 for 64.
 */
#include "document/formats/element_types.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vendramo;

TEST(ElementTypes, NamesTextsAndTheWidthsStoredFilesUse) {
    struct Row {
        std::string_view name, text;
        int width;
    };
    const Row expected[] = {
        {"ShortInt", "ShortInt (8 бит со знаком)", 1},  {"Byte", "Byte (8 бит без знака)", 1},
        {"SmallInt", "SmallInt (16 бит со знаком)", 2}, {"Word", "Word (16 бит без знака)", 2},
        {"Integer", "Integer (32 бита со знаком)", 3},  {"Cardinal", "Cardinal (32 битa без знака)", 3},
        {"Int64", "Int64 (64 бита со знаком)", 4},
    };
    ASSERT_EQ(ElementTypes().size(), 7u);
    for (int code = 1; code <= 7; ++code) {
        // Codes start at 1 and the array at 0, so code 5 is checked against expected[4].
        const auto& row = expected[code - 1];
        EXPECT_EQ(TypeFor(code).code, code);
        EXPECT_EQ(Name(code), row.name);
        EXPECT_EQ(TypeFor(code).chooserText, row.text);
        EXPECT_EQ(Width(code), row.width);
    }
    EXPECT_FALSE(IsTypeCode(0));
    EXPECT_THROW(TypeFor(8), std::out_of_range);
}
