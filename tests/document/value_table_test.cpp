/*
 * Pins the behaviour of the table of key=value lines: splitting, inserting, editing, renumbering,
 * the current row and change events. Lines are counted from 0, while grid rows start at 1, so row
 * r shows line r - 1. The small tests each fix one rule with literal lines. The last test runs
 * random operations on the table and on a simple model side by side and stops at the first
 * difference, so a rule changed in the table must be changed in the model too.
 */
#include "document/errors.h"
#include "document/number_text.h"
#include "document/value_table.h"
#include "test_support.h"

#include <optional>
#include <random>

using namespace vendramo;
using vendramo::test::fill;
using vendramo::test::linesOf;
using vendramo::test::recordsOf;
using Lines = std::vector<std::string>;

namespace {

// Counts notifications, so a test can tell a call that changed nothing from one that reported a
// change.
struct CountingObserver : TableObserver {
    int changed = 0;
    void Changed() override { ++changed; }
};

} // namespace

TEST(ValueTable, StartsWithOneEmptyValueRow) {
    ValueTable table;
    EXPECT_EQ(linesOf(table), Lines{"1="});
    // RowCount is one more than the number of lines, since row numbers begin at 1.
    EXPECT_EQ(table.RowCount(), 2);
    EXPECT_EQ(table.CurrentRow(), 1);
}

TEST(ValueTable, SplitsLinesIntoKeyAndValue) {
    struct Case {
        std::string line, key, cell, fromIndex;
    };
    // Only the first "=" separates, so "a=b=c" has the key "a" and the value "b=c".
    const Case cases[] = {
        {"1=5", "1", "5", "5"},
        {"a=b=c", "a", "b=c", "b=c"},
        {"abc", "", "abc", "bc"}, // no "=": the cell shows the line, ValueFromIndex skips a character
        {"=x", "", "x", "x"},
        {"", "", "", ""},
        {"k=", "k", "", ""},
    };
    for (const auto& c : cases) {
        ValueTable table;
        fill(table, {c.line});
        EXPECT_EQ(table.KeyAt(0), c.key) << c.line;
        EXPECT_EQ(table.Key(1), c.key) << c.line;
        EXPECT_EQ(table.ValueAt(0), c.cell) << c.line;
        EXPECT_EQ(table.ValueFromIndex(0), c.fromIndex) << c.line;
    }
}

TEST(ValueTable, IndexPastTheEndFails) {
    ValueTable table;
    fill(table, {"1=a", "2=b"});
    try {
        // Two lines have the indexes 0 and 1, so 2 is the first bad one, and the message must
        // carry it.
        table.ValueFromIndex(2);
        FAIL();
    } catch (const ListIndexError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    EXPECT_THROW(table.Line(-1), ListIndexError);
}

TEST(ValueTable, RowCountIsAtLeastTwo) {
    ValueTable table;
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.RowCount(), 2);
    EXPECT_EQ(table.CurrentRow(), 1);
    EXPECT_EQ(table.Key(1), ""); // the blank row
    fill(table, {"1=a", "2=b", "3=c"});
    EXPECT_EQ(table.RowCount(), 4);
}

// The result is the row where the new text landed. An empty current row is filled even when append
// is true; otherwise append decides between the end and the place of the current row.
TEST(ValueTable, InsertRowFillsAnEmptyCurrentRowAppendsOrInsertsAbove) {
    ValueTable table;
    EXPECT_EQ(table.InsertRow("7", "x", false), 1); // "1=" has a key: not empty
    EXPECT_EQ(linesOf(table), (Lines{"7=x", "1="}));

    fill(table, {"=", "2=b"});
    EXPECT_EQ(table.InsertRow("7", "x", true), 1); // fills the empty current row
    EXPECT_EQ(linesOf(table), (Lines{"7=x", "2=b"}));

    EXPECT_EQ(table.InsertRow("8", "y", true), 3);
    EXPECT_EQ(linesOf(table), (Lines{"7=x", "2=b", "8=y"}));

    table.SetCurrentRow(2);
    EXPECT_EQ(table.InsertRow("9", "z", false), 2);
    EXPECT_EQ(linesOf(table), (Lines{"7=x", "9=z", "2=b", "8=y"}));
    EXPECT_EQ(table.CurrentRow(), 2); // now shows the new row

    table.Clear();
    EXPECT_EQ(table.InsertRow("1", "", false), 1);
    EXPECT_EQ(linesOf(table), Lines{"1="});
}

TEST(ValueTable, LeavingAnEmptyRowRemovesIt) {
    ValueTable table;
    fill(table, {"1=a", "", "=", "4=d"});
    // The current row is 1, which holds "1=a", so this move removes nothing.
    table.SetCurrentRow(2);
    table.SetCurrentRow(4); // leaves "" behind; the chosen row moves up
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "=", "4=d"}));
    EXPECT_EQ(table.CurrentRow(), 3);
    EXPECT_EQ(table.Key(table.CurrentRow()), "4");
    table.SetCurrentRow(2);
    table.SetCurrentRow(1); // "=" reads empty too
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "4=d"}));
    EXPECT_EQ(table.CurrentRow(), 1);
}

TEST(ValueTable, ClearAndLoadingMoveTheCurrentRowUp) {
    ValueTable table;
    fill(table, {"1=a", "2=b", "3=c"});
    table.SetCurrentRow(3);
    // Row 3 no longer exists after this load, so the current row drops to the last one, 2.
    fill(table, {"1=a", "2=b"});
    EXPECT_EQ(table.CurrentRow(), 2);
    table.Clear();
    EXPECT_EQ(table.CurrentRow(), 1);
}

TEST(ValueTable, RaisesTheChangeEventOncePerChangingCall) {
    ValueTable table;
    CountingObserver seen;
    table.SetObserver(&seen);
    fill(table, {"1=a", "2=b"});
    EXPECT_EQ(seen.changed, 1);
    table.SetKey(1, "5");
    EXPECT_EQ(seen.changed, 2);
    table.SetValue(1, "a"); // the same text again still counts
    EXPECT_EQ(seen.changed, 3);
    table.InsertRow("3", "", true);
    EXPECT_EQ(seen.changed, 4);
    table.SetCurrentRow(2); // nothing empty is left behind
    EXPECT_EQ(seen.changed, 4);
    table.Clear();
    EXPECT_EQ(seen.changed, 5);
    table.Clear(); // already empty
    EXPECT_EQ(seen.changed, 5);
}

TEST(ValueTable, TypingIntoTheBlankRowOfAnEmptyTableAddsARowWithoutKey) {
    ValueTable table;
    table.Clear();
    CountingObserver seen;
    table.SetObserver(&seen);
    // Empty text typed into the blank row must neither create a line nor notify.
    table.SetValue(1, "");
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(seen.changed, 0);
    table.SetValue(1, "5");
    EXPECT_EQ(linesOf(table), Lines{"=5"});
    // One SetValue call notifies twice here, unlike an edit of a row that already exists.
    EXPECT_EQ(seen.changed, 2);
}

TEST(ValueTable, EditingReplacesTheLineByKeyAndText) {
    ValueTable table;
    fill(table, {"abc", "2=b"});
    // A line without "=" is all value, so the new text replaces "abc" entirely and the key stays
    // empty.
    table.SetValue(1, "new");
    table.SetKey(2, "9");
    EXPECT_EQ(linesOf(table), (Lines{"=new", "9=b"}));
    fill(table, {"abc"});
    table.SetKey(1, "5"); // keeps what the value cell showed
    EXPECT_EQ(linesOf(table), Lines{"5=abc"});
}

// There is no rollback: rows before the bad key keep their new keys, rows from it on stay as they
// were, and the one notification still comes. Equal keys are each shifted, so both 5s become 6.
TEST(ValueTable, RenumberingStopsAtAKeyThatIsNoInteger) {
    ValueTable table;
    fill(table, {"1=a", "5=b", "5=c", "x=d", "7=e"});
    CountingObserver seen;
    table.SetObserver(&seen);
    try {
        table.RenumberKeys(1, 5, 1);
        FAIL();
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
    }
    EXPECT_EQ(linesOf(table), (Lines{"2=a", "6=b", "6=c", "x=d", "7=e"}));
    EXPECT_EQ(seen.changed, 1);
}

TEST(ValueTable, RenumberingRecordKeysWrapsRoundIn32Bits) {
    ValueTable table;
    table.LoadRecords(recordsOf(std::string("\x0a\x0b\x0c\x0d", 4), 1));
    // Key 3 gives 2147483648, one above the largest 32-bit integer, and so becomes -2147483648.
    table.RenumberKeys(1, 4, 2147483645); // keys 1..4 climb past the top
    EXPECT_EQ(linesOf(table), (Lines{"2147483646=10", "2147483647=11", "-2147483648=12", "-2147483647=13"}));
    table.RenumberKeys(1, 4, -1);
    EXPECT_EQ(linesOf(table), (Lines{"2147483645=10", "2147483646=11", "2147483647=12", "-2147483648=13"}));
}

TEST(ValueTable, RenumberingTextKeysRewritesThemAsIntegers) {
    ValueTable table;
    // Leading blanks and zeros are accepted and "$" marks hexadecimal, so "$10" is 16 and becomes
    // 17. The original spelling is lost, as shifting back shows.
    fill(table, {" 007=a", "$10=b", "2147483647=c"});
    table.RenumberKeys(1, 3, 1);
    EXPECT_EQ(linesOf(table), (Lines{"8=a", "17=b", "-2147483648=c"}));
    table.RenumberKeys(1, 3, -1); // back, but as integers
    EXPECT_EQ(linesOf(table), (Lines{"7=a", "16=b", "2147483647=c"}));
}

// The piece list must behave exactly like a plain list of lines. Random
// operations on both, over tables opened from records and from text.
namespace {

// The model does each operation in the most direct way on a vector, so its result is easy to check
// by eye. current is a row number starting at 1 and stays 1 when there are no lines.
struct PlainTable {
    Lines lines;
    std::int64_t current = 1;

    static std::string key(const std::string& line) {
        auto eq = line.find('=');
        return eq == std::string::npos ? "" : line.substr(0, eq);
    }
    static std::string cell(const std::string& line) {
        auto eq = line.find('=');
        return eq == std::string::npos ? line : line.substr(eq + 1);
    }
    std::int64_t size() const { return static_cast<std::int64_t>(lines.size()); }
    // Both "" and "=" count as empty. A row outside the lines does not, so the blank row of an
    // empty table is never erased or filled.
    bool empty(std::int64_t r) const {
        return r >= 1 && r <= size() && key(lines[r - 1]).empty() && cell(lines[r - 1]).empty();
    }
    void clamp() { current = std::clamp<std::int64_t>(current, 1, std::max<std::int64_t>(size(), 1)); }
    void setCurrent(std::int64_t r) {
        r = std::clamp<std::int64_t>(r, 1, std::max<std::int64_t>(size(), 1));
        if (r == current)
            return;
        // Erasing the row left behind shifts the rows below it up by one. Going from an empty row
        // 2 to row 4 therefore ends at row 3, with the same line chosen.
        if (empty(current)) {
            lines.erase(lines.begin() + current - 1);
            if (r > current)
                --r;
        }
        current = r;
        clamp();
    }
    // current keeps its number, so after an insert above it the current row shows the new line.
    void insert(const std::string& k, const std::string& v, bool append) {
        if (empty(current))
            lines[current - 1] = k + "=" + v;
        else if (append)
            lines.push_back(k + "=" + v);
        else
            lines.insert(lines.begin() + current - 1, k + "=" + v);
    }
    void renumber(std::int64_t first, std::int64_t last, std::int32_t delta) {
        for (std::int64_t r = first; r <= std::min(last, size()); ++r) {
            auto& line = lines[r - 1];
            auto value = ParseInteger(key(line));
            if (!value)
                throw ConvertError(key(line));
            // The sum is made in unsigned arithmetic, where wrapping is defined; a signed overflow
            // would be undefined behaviour.
            auto shifted = static_cast<std::int32_t>(static_cast<std::uint32_t>(*value) + static_cast<std::uint32_t>(delta));
            line = IntToText(shifted) + "=" + cell(line);
        }
    }
};

// Draws each operation once and applies it to both sides. It returns void because the ASSERT
// macros need that, and they leave only this function, so the caller must check for failure
// itself.
void randomOperations(std::mt19937& rng, ValueTable& table, PlainTable& plain, int steps) {
    auto pick = [&](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); };
    const char* keys[] = {"1", "7", "", "x", "2147483647", "-5"};
    for (int step = 0; step < steps; ++step) {
        // At least 1, because pick needs a range whose low end is not above its high end, even
        // with no lines left.
        const std::int64_t rows = std::max<std::int64_t>(plain.size(), 1);
        const std::string key = keys[pick(0, 5)];
        std::optional<std::string> tableError, plainError;
        switch (pick(0, 6)) {
        case 0: {
            const std::int64_t r = pick(1, rows);
            table.SetCurrentRow(r);
            plain.setCurrent(r);
            break;
        }
        case 1: {
            const bool append = pick(0, 1) == 1;
            table.InsertRow(key, "v" + std::to_string(step), append);
            plain.insert(key, "v" + std::to_string(step), append);
            break;
        }
        case 2:
            // The model has no blank row to type into, so edits are skipped while there are no
            // lines.
            if (plain.size() > 0) {
                const std::int64_t r = pick(1, plain.size());
                // One draw in four clears the value. Together with an empty key this makes rows
                // that a later move of the current row must remove.
                const std::string text = pick(0, 3) == 0 ? "" : "e" + std::to_string(step);
                table.SetValue(r, text);
                plain.lines[r - 1] = PlainTable::key(plain.lines[r - 1]) + "=" + text;
            }
            break;
        case 3:
            if (plain.size() > 0) {
                const std::int64_t r = pick(1, plain.size());
                table.SetKey(r, key);
                plain.lines[r - 1] = key + "=" + PlainTable::cell(plain.lines[r - 1]);
            }
            break;
        case 4:
            if (plain.size() > 0) {
                const std::int64_t r = pick(1, plain.size());
                table.DeleteRow(r);
                plain.lines.erase(plain.lines.begin() + r - 1);
                // Deleting a row leaves the current row number alone unless it is now past the
                // end: row 5 of 5 becomes row 4.
                plain.clamp();
            }
            break;
        case 5: {
            const std::int64_t first = pick(1, rows), last = pick(first, rows);
            const auto delta = static_cast<std::int32_t>(pick(-2, 2));
            try { table.RenumberKeys(first, last, delta); } catch (const ConvertError& e) { tableError = e.what(); }
            try { plain.renumber(first, last, delta); } catch (const ConvertError& e) { plainError = e.what(); }
            // Either both sides fail with the same message or neither does. Rows changed before a
            // failure remain changed on both sides and are compared later.
            ASSERT_EQ(tableError, plainError) << "step " << step;
            break;
        }
        case 6:
            if (plain.size() > 0) {
                const std::int64_t r = pick(1, plain.size());
                ASSERT_EQ(table.Line(r - 1), plain.lines[r - 1]);
                ASSERT_EQ(table.IsEmptyRow(r), plain.empty(r));
            }
            break;
        }
        ASSERT_EQ(table.Count(), plain.size()) << "step " << step;
        ASSERT_EQ(table.CurrentRow(), plain.current) << "step " << step;
    }
    // Steps check only the count and the current row, plus a single line now and then; the full
    // contents are compared once, here.
    ASSERT_EQ(linesOf(table), plain.lines);
}

} // namespace

TEST(ValueTable, BehavesLikeAPlainListOfLines) {
    // The fixed seed repeats the same operations on each run, so a failing step can be reproduced.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 60; ++round) {
        ValueTable table;
        PlainTable plain;
        if (round % 2 == 0) {
            // Only even rounds come here, so round % 4 is 0 or 2 and the width is 1 or 3 bytes.
            const int width = 1 + round % 4;
            std::string bytes;
            for (int i = 0; i < 40 * width; ++i)
                bytes += static_cast<char>(rng());
            table.LoadRecords(recordsOf(bytes, width));
            // Records have no keys of their own: the expected key is the position counted from 1,
            // and the value is what Decode gives for those bytes.
            for (std::int64_t i = 0; i < 40; ++i)
                plain.lines.push_back(std::to_string(i + 1) + "=" +
                                      std::to_string(RecordBlock::Decode(reinterpret_cast<const unsigned char*>(bytes.data()) + i * width, width)));
        } else {
            for (int i = 0; i < 150; ++i)
                plain.lines.push_back(i % 37 == 5 ? "" : std::to_string(i % 11) + "=t" + std::to_string(i));
            fill(table, plain.lines);
        }
        randomOperations(rng, table, plain, 300);
        // Without this, the remaining rounds would run on after a mismatch and bury the first
        // failure.
        if (HasFatalFailure())
            return;
    }
}
