// Files that no one would write on purpose: a line of 50 MB, NUL bytes, the
// byte code page 1251 leaves undefined, a folder, nothing at all, a typed
// file cut off in the middle of a record. Each opens as the formats say or
// fails with its message, and opening never changes the file.
#include "document/errors.h"
#include "document/formats/cp1251.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"

#include <functional>

using namespace vendramo;
using namespace vendramo::test;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

class HostileInput : public TempDirTest {};

} // namespace

TEST_F(HostileInput, TableFilesOpenAsTheFormatSaysAndSaveBackWhatWasRead) {
    struct Case {
        const char* what;
        std::string bytes;
        Lines rows;
        std::string saved; // the table saved again, unchanged
    };
    std::string everyByte = "1="; // but NUL and the line breaks
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            everyByte += static_cast<char>(b);
    const Case cases[] = {
        {"NUL ends the text", std::string("1=a\0b\r\n2=c\r\n", 11), {"1=a"}, "1=a\r\n"},
        {"NUL first",
         std::string("\0"
                     "1=a\r\n",
                     6),
         {},
         ""},
        {"0x98, undefined in code page 1251",
         "\x98=\x98\r\n1=a\x98z\r\n",
         {"\x98=\x98", "1=a\x98z"},
         "\x98=\x98\r\n1=a\x98z\r\n"},
        {"every other byte", everyByte, {everyByte}, everyByte + "\r\n"},
        {"0 bytes", "", {}, ""},
        {"breaks only", "\r\r\n\n", {"", "", ""}, "\r\n\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path("in.nkw"), c.bytes);
        ValueTable table;
        fill(table, {"9=old"});
        table.LoadLines(ReadTableFile(path("in.nkw")));
        EXPECT_EQ(linesOf(table), c.rows);
        EXPECT_EQ(readBytes(path("in.nkw")), c.bytes); // opening changes nothing
        WriteTableFile(table, path("out.nkw"));
        EXPECT_EQ(readBytes(path("out.nkw")), c.saved);
        EXPECT_EQ(folderEntries(), (Lines{"in.nkw", "out.nkw"}));
    }
}

TEST_F(HostileInput, TheUndefinedByteIsShownAsItsOwnCharacterAndSurvivesAnEditElsewhere) {
    writeBytes(path("t.nkw"), "1=\x98\r\n2=b\r\n");
    ValueTable table;
    table.LoadLines(ReadTableFile(path("t.nkw")));
    EXPECT_EQ(Cp1251ToUtf8(table.ValueAt(RowIndex(0))), "\xC2\x98"); // U+0098
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(table.ValueAt(RowIndex(0)))), std::optional<std::string>("\x98"));
    table.SetValue(GridRow(2), "c");
    WriteTableFile(table, path("t.nkw"));
    EXPECT_EQ(readBytes(path("t.nkw")), "1=\x98\r\n2=c\r\n");
}

TEST_F(HostileInput, AFiftyMegabyteLineWithoutABreakIsOneRow) {
    std::string line = "7=";
    line.reserve(50'000'002);
    for (int i = 0; i < 50'000'000; ++i)
        line += static_cast<char>('a' + i % 26);
    writeBytes(path("huge.nkw"), line);

    ValueTable table;
    table.LoadLines(ReadTableFile(path("huge.nkw")));
    ASSERT_EQ(table.Count(), 1);
    EXPECT_EQ(table.KeyAt(RowIndex(0)), "7");
    // Too long to read whole: it reads as its start and its length.
    EXPECT_EQ(table.ValueAt(RowIndex(0)), line.substr(2, TextLines::kCutHead) + TextLines::CutMark(50'000'000));
    ASSERT_TRUE(table.LongLineOf(RowIndex(0)));
    EXPECT_EQ(table.LongLineOf(RowIndex(0))->valueLength(), 50'000'000u);
    EXPECT_EQ(readBytes(path("huge.nkw")), line);

    WriteTableFile(table, path("again.nkw"));
    EXPECT_EQ(readBytes(path("again.nkw")), line + "\r\n");
    // It is no number: a typed save refuses it before any file is made.
    EXPECT_THROW(CheckRecordValues(table, 4), ConvertError);
    EXPECT_EQ(folderEntries(), (Lines{"again.nkw", "huge.nkw"}));
}

TEST_F(HostileInput, TypedFilesGiveTheirWholeRecordsOnlyAndSaveWholeRecords) {
    struct Case {
        std::string bytes;
        int width;
        std::vector<std::uint64_t> values;
    };
    const Case cases[] = {
        {"", 1, {}},
        {"", 4, {}},
        {std::string("\x01\x00\x02\x00\x03", 5), 2, {1, 2}},      // the odd byte is not read
        {std::string("\x01\x00\x00\x00\x02\x00\x00", 7), 4, {1}}, // nor are three
        {std::string("\x01\x02", 2), 3, {}},                      // shorter than one record
        {std::string("\x00\x00\x00\x00\x00\x00", 6), 3, {0, 0}},  // NUL bytes are zeros like any other
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bytes.size() << " bytes, width " << c.width);
        writeBytes(path("in.nkf"), c.bytes);
        const auto records = ReadRecords(path("in.nkf"), c.width);
        EXPECT_EQ(valuesOf(*records), c.values);
        EXPECT_EQ(readBytes(path("in.nkf")), c.bytes);

        ValueTable table;
        table.LoadRecords(records);
        WriteRecords(table, path("out.nkf"), c.width);
        EXPECT_EQ(readBytes(path("out.nkf")), c.bytes.substr(0, c.values.size() * c.width));
        EXPECT_EQ(folderEntries(), (Lines{"in.nkf", "out.nkf"}));
    }
}

TEST_F(HostileInput, AFolderIsNoFileToOpen) {
    fs::create_directories(dir_ / "folder.nkf");
    EXPECT_EQ(failureOf([&] { ReadRecords(path("folder.nkf"), 2); }), "File access denied");
    ValueTable table;
    fill(table, {"1=a"});
    EXPECT_EQ(failureOf([&] { table.LoadLines(ReadTableFile(path("folder.nkf"))); }),
              "Cannot open file \"" + path("folder.nkf") + "\". Is a directory");
    EXPECT_EQ(linesOf(table), Lines{"1=a"});
    EXPECT_TRUE(fs::is_empty(dir_ / "folder.nkf"));
}
