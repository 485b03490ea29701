/*
 * Checks how text is cut into lines and how a table of key=value rows is saved to a file and
 * loaded back. The first tests stay in memory and cover line breaks, a NUL that ends the text, and
 * reading by index or cursor. The later ones use a temporary folder and compare raw bytes, so a
 * changed break or character shows up. The last two pin the exceptions for a file that cannot be
 * opened or created, down to the message text.
 */
#include "document/errors.h"
#include "document/table_file.h"
#include "document/text_lines.h"
#include "document/value_table.h"
#include "test_support.h"

using namespace vendramo;
using namespace vendramo::test;
using Lines = std::vector<std::string>;

namespace {
class TableFile : public TempDirTest {};

Lines split(std::string_view text) {
    const auto lines = linesOf(text);
    Lines out;
    for (std::uint64_t i = 0; i < lines->count(); ++i)
        out.emplace_back(lines->line(i));
    return out;
}
} // namespace

TEST(TextLinesTest, CutsAtCrLfAndCrLfTogether) {
    struct Case {
        std::string text;
        Lines lines;
    };
    // The case with a NUL gives std::string its length, because a plain literal would be cut at
    // the NUL before the code under test saw it.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}}, // a break at the end adds no line
        {"\r\n", {""}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\n\r", {"a", ""}},
        {"a\n\nb", {"a", "", "b"}},
        {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}}, // NUL ends the text
        {"1=5\r\n2=\r\n3=x\r\n", {"1=5", "2=", "3=x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.text), c.lines) << c.text;
}

TEST(TextLinesTest, SaysWhereANulEndedTheText) {
    struct Case {
        std::string text;
        // bytesAfter counts the NUL itself: in the 25-byte case the NUL is at offset 8, which
        // leaves 25 - 8 = 17.
        std::uint64_t nulOffset, bytesAfter; // 0, 0: no NUL
    };
    const Case cases[] = {
        {"1=1\r\n2=2\r\n", 0, 0},
        {std::string("1=1\r\n2=2\0junk\r\n3=3\r\n4=4\r\n", 25), 8, 17},
        {std::string("\0", 1), 0, 1},
        {std::string("a\0", 2), 1, 1},
    };
    for (const auto& c : cases) {
        const auto lines = linesOf(c.text);
        EXPECT_EQ(lines->endsAtNul(), c.bytesAfter > 0);
        if (lines->endsAtNul()) {
            EXPECT_EQ(lines->nulOffset(), c.nulOffset);
        }
        EXPECT_EQ(lines->bytesAfterText(), c.bytesAfter);
    }
}

TEST(TextLinesTest, FindsAnyLineOfALongText) {
    std::string text;
    // A digit follows each break but the last, so a lone CR never joins an LF and 1000 breaks give
    // 1000 lines.
    for (int i = 0; i < 1000; ++i)
        text += std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    const auto lines = linesOf(text);
    ASSERT_EQ(lines->count(), 1000u);
    for (std::uint64_t i : {0u, 63u, 64u, 65u, 500u, 999u})
        EXPECT_EQ(lines->line(i), std::to_string(i));
    TextLines::Cursor cursor(*lines, 130);
    EXPECT_EQ(cursor.next(), "130");
    EXPECT_EQ(cursor.next(), "131");
}

TEST_F(TableFile, WritesEachLineWithCrLfAndReadsItBackToTheSameBytes) {
    // The last line is not valid UTF-8, so any decoding on the way would change its bytes.
    const std::string bytes = "1=5\r\n2=\r\n3=x\r\nabc\r\n\r\n\xC0\xFF=\x98\r\n";
    writeBytes(path("t.nkw"), bytes);
    ValueTable table;
    table.LoadLines(ReadTableFile(path("t.nkw")));
    EXPECT_EQ(linesOf(table), (Lines{"1=5", "2=", "3=x", "abc", "", "\xC0\xFF=\x98"}));
    WriteTableFile(table, path("u.nkw"));
    EXPECT_EQ(readBytes(path("u.nkw")), bytes);
}

TEST_F(TableFile, WritesEveryBreakAsCrLf) {
    // The last line has no break here but gets one when written.
    writeBytes(path("mixed.nkw"), "a\nb\rc\r\nd");
    ValueTable table;
    table.LoadLines(ReadTableFile(path("mixed.nkw")));
    WriteTableFile(table, path("out.nkw"));
    EXPECT_EQ(readBytes(path("out.nkw")), "a\r\nb\r\nc\r\nd\r\n");
    writeBytes(path("crlf.nkw"), "1=a\r\n2=b\r\n3=c\r\n");
    table.LoadLines(ReadTableFile(path("crlf.nkw")));
    table.SetValue(GridRow(2), "B"); // a row of its own between two runs of the loaded text
    WriteTableFile(table, path("out.nkw"));
    EXPECT_EQ(readBytes(path("out.nkw")), "1=a\r\n2=B\r\n3=c\r\n");
}

TEST_F(TableFile, WritesRecordsAndEditedRowsAsLines) {
    ValueTable table;
    table.LoadRecords(recordsOf(std::string("\x05\xFF\x00", 3), 1));
    // The new row goes above row 1, so the three records become rows 2 to 4 and their keys 1, 2, 3
    // must move to 2, 3, 4.
    table.InsertRow("1", "", false);
    table.RenumberKeys(GridRow(2), GridRow(4), 1);
    table.SetValue(GridRow(3), "-7");
    WriteTableFile(table, path("r.nkw"));
    EXPECT_EQ(readBytes(path("r.nkw")), "1=\r\n2=5\r\n3=-7\r\n4=0\r\n");
}

TEST_F(TableFile, AnEmptyTableGivesAnEmptyFile) {
    ValueTable table;
    // A new table already holds the row "1=", so without this the file would not be empty.
    table.Clear();
    WriteTableFile(table, path("e.nkw"));
    EXPECT_EQ(readBytes(path("e.nkw")), "");
    table.LoadLines(ReadTableFile(path("e.nkw")));
    EXPECT_EQ(table.Count(), 0);
}

TEST_F(TableFile, AFileThatCannotBeOpenedLeavesTheRows) {
    ValueTable table;
    fill(table, {"1=a"});
    try {
        // The exception leaves ReadTableFile while the argument is being made, so LoadLines is not
        // entered.
        table.LoadLines(ReadTableFile(path("missing.nkw")));
        FAIL();
    } catch (const FileOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path("missing.nkw") + "\". No such file or directory");
    }
    EXPECT_EQ(linesOf(table), Lines{"1=a"});
}

TEST_F(TableFile, AFileThatCannotBeCreatedIsReported) {
    ValueTable table;
    try {
        WriteTableFile(table, path("none/t.nkw"));
        FAIL();
    } catch (const FileCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + path("none/t.nkw") + "\". No such file or directory");
    }
    // This path names an existing folder, which cannot be opened as a file for writing.
    EXPECT_THROW(WriteTableFile(table, dir_.string()), FileCreateError);
}
