// Rows to the clipboard's text and pasted text back into rows. The random
// operations of the table's reference model cover pasting and copying over
// every kind of row; these pin down the text itself.
#include "document/errors.h"
#include "document/table/row_clipboard.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vendramo;
using vendramo::test::fill;
using vendramo::test::linesOf;
using vendramo::test::recordsOf;
using Lines = std::vector<std::string>;

namespace {

std::string copied(const ValueTable& table, std::int64_t first, std::int64_t count) {
    const BigBuffer text = RowsAsClipboardText(table, RowRange::Counted(RowIndex(first), count));
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

} // namespace

TEST(RowClipboard, CopiesKeyTabValueLinesInUtf8) {
    ValueTable table;
    table.LoadRecords(recordsOf(std::string("\x05\x00\xFF\xFF\x10\x27", 6), 2));
    EXPECT_EQ(copied(table, 0, 3), "1\t5\n2\t65535\n3\t10000\n");
    EXPECT_EQ(copied(table, 1, 1), "2\t65535\n");

    // A table file's lines as the grid shows them: a line without "=" has
    // no key; code page 1251 letters come out as UTF-8.
    fill(table, {"7=a=b", "abc", "\xC0=\xFF"});
    EXPECT_EQ(copied(table, 0, 3), "7\ta=b\n\tabc\n\xD0\x90\t\xD1\x8F\n");
    EXPECT_EQ(copied(table, 0, 0), "");
}

TEST(RowClipboard, CopyingMillionsOfRecordsGrowsTheTextAsItGoes) {
    ValueTable table;
    const std::int64_t rows = 3'000'000;
    table.LoadRecords(recordsOf(std::string(static_cast<std::size_t>(rows), '\x07'), 1));
    const std::string text = copied(table, 0, rows);
    // Keys 1..3,000,000: 19,888,896 digits; then a tab, "7" and "\n" per row.
    EXPECT_EQ(text.size(), 19'888'896u + 3u * rows);
    EXPECT_TRUE(text.starts_with("1\t7\n2\t7\n"));
    EXPECT_TRUE(text.ends_with("\n3000000\t7\n"));

    // Long lines outgrow the first guess of the text's size many times over,
    // from the heap to mapped pages that move as they grow: every byte stays.
    std::vector<std::string> lines;
    std::string want;
    for (int i = 0; i < 100'000; ++i) {
        const std::string value(200, static_cast<char>('a' + i % 26));
        lines.push_back(std::to_string(i) + "=" + value);
        want += std::to_string(i) + "\t" + value + "\n";
    }
    fill(table, lines);
    EXPECT_TRUE(copied(table, 0, 100'000) == want);
}

TEST(RowClipboard, PastesTheLastFieldOfEachLineFromTheRowDown) {
    struct Case {
        const char* what;
        Lines table;
        std::int64_t row;
        std::string text;
        Lines after;
    };
    const Case cases[] = {
        {"a spreadsheet column", {"1=a", "2=b", "3=c"}, 2, "x\r\ny\r\n", {"1=a", "2=x", "3=y"}},
        {"copied rows keep the rows' own keys", {"1=a", "5=b"}, 1, "9\tx\n8\ty\n", {"1=x", "5=y"}},
        {"past the end, rows numbered on", {"1=a", "2=b"}, 2, "x\ny\rz", {"1=a", "2=x", "3=y", "4=z"}},
        {"an empty line is an empty value", {"1=a", "2=b", "3=c"}, 1, "x\n\nz\n", {"1=x", "2=", "3=z"}},
        {"only a break at the very end adds no line", {"1=a"}, 1, "\n", {"1="}},
        {"a NUL ends the text", {"1=a", "2=b"}, 1, std::string("x\ny\0z", 5), {"1=x", "2=y"}},
        {"a line without a key keeps having none", {"abc", "2=b"}, 1, "q", {"=q", "2=b"}},
    };
    for (const Case& c : cases) {
        ValueTable table;
        fill(table, c.table);
        table.ClearHistory();
        const std::int64_t pasted = PasteValues(table, GridRow(c.row), c.text);
        EXPECT_EQ(linesOf(table), c.after) << c.what;
        EXPECT_EQ(table.CurrentRow(), GridRow(1)) << c.what; // the current row stays
        if (pasted > 0) {
            // One step: undo gives back the table as it was.
            EXPECT_EQ(table.History().UndoCount(), 1u) << c.what;
            table.Undo();
            EXPECT_EQ(linesOf(table), c.table) << c.what;
        }
    }
}

TEST(RowClipboard, PastesIntoAnEmptyTableAndOverRecords) {
    ValueTable table;
    table.Clear();
    EXPECT_EQ(PasteValues(table, GridRow(1), "4\n5"), 2);
    EXPECT_EQ(linesOf(table), (Lines{"1=4", "2=5"}));
    EXPECT_EQ(PasteValues(table, GridRow(1), ""), 0);

    table.LoadRecords(recordsOf("\x01\x02\x03", 1));
    PasteValues(table, GridRow(3), "x\ny");
    EXPECT_EQ(linesOf(table), (Lines{"1=1", "2=2", "3=x", "4=y"}));
}

TEST(RowClipboard, DeletingABillionRowsOfFourBillionShiftsTheKeysAsFarAsTheyAreIntegers) {
    ValueTable table;
    const std::int64_t rows = std::int64_t(1) << 32, billion = 1'000'000'000;
    table.LoadRecords(std::make_shared<const RecordBlock>(BigBuffer(static_cast<std::size_t>(rows)), 1));
    table.ClearHistory();
    // Keys go down as for one row; a key past the 32-bit integers is no
    // integer and stops the renumbering there.
    EXPECT_THROW(table.DeleteRowsShiftingKeys(RowRange(RowIndex(billion), RowIndex(2 * billion))), ConvertError);
    EXPECT_EQ(table.Count(), rows - billion);
    EXPECT_EQ(table.KeyAt(RowIndex(billion - 1)), "1000000000");
    EXPECT_EQ(table.KeyAt(RowIndex(billion)), "1000000001");
    EXPECT_EQ(table.KeyAt(RowIndex(2147483647 - billion - 1)), "1147483647");
    EXPECT_EQ(table.KeyAt(RowIndex(2147483647 - billion)), "2147483648");
    EXPECT_EQ(table.CurrentRow(), GridRow(1));
    EXPECT_EQ(table.History().UndoCount(), 1u);
    table.Undo();
    EXPECT_EQ(table.Count(), rows);
    EXPECT_EQ(table.KeyAt(RowIndex(billion)), "1000000001");
    EXPECT_EQ(table.KeyAt(RowIndex(rows - 1)), "4294967296");
}
