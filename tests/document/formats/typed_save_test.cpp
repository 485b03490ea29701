/*
 * Checks saving a table when the caller names no width: SaveTypedFile detects what the values are,
 * picks the record type from that, writes the records and returns the type. Values that are not
 * integers end in NoRecordTypeError, a row with no number in SaveRefusedError, and both must leave
 * the existing file alone. SavedTypeOf, the step from detection code to type, is tested by itself.
 */
#include "document/errors.h"
#include "document/formats/typed_save.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"

using namespace vendramo;
using namespace vendramo::test;

namespace {

class TypedSave : public TempDirTest {
protected:
    // Gives the values keys counting from 1. The table is reused between cases, and the expected
    // bytes hold only if fill drops the earlier rows.
    void load(const std::vector<std::string>& values) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < values.size(); ++i)
            lines.push_back(std::to_string(i + 1) + "=" + values[i]);
        fill(table_, lines);
    }
    ValueTable table_;
};

} // namespace

TEST(SavedTypeOf, OnlyIntegerCodesHaveATypeToBeSavedAs) {
    // Codes are kept as int so that a failure prints a number; a std::uint8_t would be streamed as
    // a character. 10 and 16 are the neighbours just outside the accepted run.
    const std::pair<int, std::optional<int>> cases[] = {
        {11, 1},
        {12, 2},
        {13, 3},
        {14, 4},
        {15, 5},
        {0, std::nullopt},
        {10, std::nullopt},
        {16, std::nullopt},
        {21, std::nullopt},
        {25, std::nullopt},
        {31, std::nullopt},
        {43, std::nullopt},
        {255, std::nullopt},
    };
    for (const auto& [code, type] : cases)
        EXPECT_EQ(SavedTypeOf(static_cast<std::uint8_t>(code)), type) << code;
}

TEST_F(TypedSave, WritesTheRecordsOfTheTypeTheValuesReach) {
    struct Case {
        std::vector<std::string> values;
        int type;
        std::string bytes;
    };
    // Sign and size together choose the type: 200 without negatives still takes one byte, -129
    // needs two. 40000 alone fits two unsigned bytes, but beside -1 it exceeds the signed 32767,
    // so both rows go to three bytes.
    const Case cases[] = {
        {{"1", "-2"}, 1, "\x01\xFE"},
        {{"200"}, 2, "\xC8"},
        {{"-129"}, 3, "\x7F\xFF"},
        {{"40000", "1"}, 4, std::string("\x40\x9C\x01\x00", 4)},
        {{"40000", "-1"}, 5, std::string("\x40\x9C\x00\xFF\xFF\xFF", 6)},
    };
    for (const auto& c : cases) {
        load(c.values);
        EXPECT_EQ(SaveTypedFile(table_, path("out.nkf"), '.'), c.type) << c.values.front();
        EXPECT_EQ(readBytes(path("out.nkf")), c.bytes) << c.values.front();
    }
}

TEST_F(TypedSave, ValuesOfNoSavedTypeAreRefusedBeforeTheFileIsTouched) {
    struct Case {
        std::vector<std::string> values;
        char separator;
        int detected;
    };
    // The separator decides what counts as a decimal number: "1,5" with a comma gets the same code
    // as "1.5" with a point. One such value among integers is enough to refuse the save.
    const Case cases[] = {
        {{"1.5", "2"}, '.', 21},
        {{"1,5"}, ',', 21},
        {{"5", "x"}, '.', 31},
        {{"5", "xy"}, '.', 41},
    };
    for (const auto& c : cases) {
        writeBytes(path("keep.nkf"), "old bytes");
        load(c.values);
        try {
            SaveTypedFile(table_, path("keep.nkf"), c.separator);
            ADD_FAILURE() << c.values.front() << " was saved";
        } catch (const NoRecordTypeError& e) {
            EXPECT_EQ(e.detected(), c.detected);
            EXPECT_EQ(std::string(e.what()), "The values cannot be saved as a typed file: not every value is an "
                                             "integer (detection code " +
                                                 std::to_string(c.detected) + ")");
        }
        EXPECT_EQ(readBytes(path("keep.nkf")), "old bytes") << c.values.front();
    }
}

TEST_F(TypedSave, ARowWithoutANumberIsRefusedBeforeTheFileIsTouched) {
    // Detection passes over the empty value; the check does not.
    writeBytes(path("keep.nkf"), "old bytes");
    // The 7 alone is an integer, so a type is found and the save gets as far as the row check,
    // where row 1 stops it.
    load({"", "7"});
    EXPECT_THROW(SaveTypedFile(table_, path("keep.nkf"), '.'), SaveRefusedError);
    EXPECT_EQ(readBytes(path("keep.nkf")), "old bytes");
}
