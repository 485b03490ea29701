#include "document/errors.h"
#include "document/formats/number_text.h"
#include "document/table/value_table.h"
#include "tests/support/table_model.h"
#include "tests/support/test_support.h"

#include "document/files/big_buffer.h"

#include <functional>
#include <memory>
#include <optional>
#include <random>

using namespace vendramo;
using vendramo::test::fill;
using vendramo::test::linesOf;
using vendramo::test::recordsOf;
using Lines = std::vector<std::string>;

namespace {

struct CountingObserver : TableObserver {
    int changed = 0;
    void Changed() override { ++changed; }
};

} // namespace

TEST(ValueTable, StartsWithOneEmptyValueRow) {
    ValueTable table;
    EXPECT_EQ(linesOf(table), Lines{"1="});
    EXPECT_EQ(table.RowCount(), 2);
    EXPECT_EQ(table.CurrentRow(), GridRow(1));
}

TEST(ValueTable, SplitsLinesIntoKeyAndValue) {
    struct Case {
        std::string line, key, cell, fromIndex;
    };
    const Case cases[] = {
        {"1=5", "1", "5", "5"},   {"a=b=c", "a", "b=c", "b=c"},
        {"abc", "", "abc", "bc"}, // no "=": the cell shows the line, ValueFromIndex skips a character
        {"=x", "", "x", "x"},     {"", "", "", ""},
        {"k=", "k", "", ""},
    };
    for (const auto& c : cases) {
        ValueTable table;
        fill(table, {c.line});
        EXPECT_EQ(table.KeyAt(RowIndex(0)), c.key) << c.line;
        EXPECT_EQ(table.Key(GridRow(1)), c.key) << c.line;
        EXPECT_EQ(table.ValueAt(RowIndex(0)), c.cell) << c.line;
        EXPECT_EQ(table.ValueFromIndex(RowIndex(0)), c.fromIndex) << c.line;
    }
}

TEST(ValueTable, IndexPastTheEndFails) {
    ValueTable table;
    fill(table, {"1=a", "2=b"});
    try {
        table.ValueFromIndex(RowIndex(2));
        FAIL();
    } catch (const ListIndexError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    }
    EXPECT_THROW(table.Line(RowIndex(-1)), ListIndexError);
}

TEST(ValueTable, RowCountIsAtLeastTwo) {
    ValueTable table;
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.RowCount(), 2);
    EXPECT_EQ(table.CurrentRow(), GridRow(1));
    EXPECT_EQ(table.Key(GridRow(1)), ""); // the blank row
    fill(table, {"1=a", "2=b", "3=c"});
    EXPECT_EQ(table.RowCount(), 4);
}

TEST(ValueTable, InsertRowFillsAnEmptyCurrentRowAppendsOrInsertsAbove) {
    ValueTable table;
    EXPECT_EQ(table.InsertRow("7", "x", false), GridRow(1)); // "1=" has a key: not empty
    EXPECT_EQ(linesOf(table), (Lines{"7=x", "1="}));

    fill(table, {"=", "2=b"});
    EXPECT_EQ(table.InsertRow("7", "x", true), GridRow(1)); // fills the empty current row
    EXPECT_EQ(linesOf(table), (Lines{"7=x", "2=b"}));

    EXPECT_EQ(table.InsertRow("8", "y", true), GridRow(3));
    EXPECT_EQ(linesOf(table), (Lines{"7=x", "2=b", "8=y"}));

    table.SetCurrentRow(GridRow(2));
    EXPECT_EQ(table.InsertRow("9", "z", false), GridRow(2));
    EXPECT_EQ(linesOf(table), (Lines{"7=x", "9=z", "2=b", "8=y"}));
    EXPECT_EQ(table.CurrentRow(), GridRow(2)); // now shows the new row

    table.Clear();
    EXPECT_EQ(table.InsertRow("1", "", false), GridRow(1));
    EXPECT_EQ(linesOf(table), Lines{"1="});
}

TEST(ValueTable, LeavingAnEmptyRowRemovesIt) {
    ValueTable table;
    fill(table, {"1=a", "", "=", "4=d"});
    table.SetCurrentRow(GridRow(2));
    table.SetCurrentRow(GridRow(4)); // leaves "" behind; the chosen row moves up
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "=", "4=d"}));
    EXPECT_EQ(table.CurrentRow(), GridRow(3));
    EXPECT_EQ(table.Key(table.CurrentRow()), "4");
    table.SetCurrentRow(GridRow(2));
    table.SetCurrentRow(GridRow(1)); // "=" reads empty too
    EXPECT_EQ(linesOf(table), (Lines{"1=a", "4=d"}));
    EXPECT_EQ(table.CurrentRow(), GridRow(1));
}

TEST(ValueTable, ClearAndLoadingMoveTheCurrentRowUp) {
    ValueTable table;
    fill(table, {"1=a", "2=b", "3=c"});
    table.SetCurrentRow(GridRow(3));
    fill(table, {"1=a", "2=b"});
    EXPECT_EQ(table.CurrentRow(), GridRow(2));
    table.Clear();
    EXPECT_EQ(table.CurrentRow(), GridRow(1));
}

// The window, the grid and the overview each listen for themselves.
TEST(ValueTable, TellsEveryObserverThatSubscribed) {
    struct Seen : TableObserver {
        int changed = 0, history = 0;
        std::function<void()> onChanged;
        void Changed() override {
            ++changed;
            if (onChanged)
                onChanged();
        }
        void HistoryChanged() override { ++history; }
    };
    Seen first, second, third;
    ValueTable table;
    table.Subscribe(first);
    table.Subscribe(second);
    table.Subscribe(second); // once is enough
    table.SetValue(GridRow(1), "5");
    EXPECT_EQ(first.changed, 1);
    EXPECT_EQ(second.changed, 1);
    EXPECT_EQ(first.history, 1); // a step to undo now
    table.Undo();
    EXPECT_EQ(second.changed, 2);
    EXPECT_EQ(second.history, 2);

    // One that lets go while the others are told is told no more, and the
    // others still are, also one that subscribes meanwhile, from then on.
    first.onChanged = [&] {
        table.Unsubscribe(second);
        table.Subscribe(third);
    };
    table.SetValue(GridRow(1), "6");
    EXPECT_EQ(first.changed, 3);
    EXPECT_EQ(second.changed, 2);
    EXPECT_EQ(third.changed, 1);
    first.onChanged = nullptr;
    table.Unsubscribe(first);
    table.SetValue(GridRow(1), "7");
    EXPECT_EQ(first.changed, 3);
    EXPECT_EQ(third.changed, 2);
}

TEST(ValueTable, RaisesTheChangeEventOncePerChangingCall) {
    ValueTable table;
    CountingObserver seen;
    table.Subscribe(seen);
    fill(table, {"1=a", "2=b"});
    EXPECT_EQ(seen.changed, 1);
    table.SetKey(GridRow(1), "5");
    EXPECT_EQ(seen.changed, 2);
    table.SetValue(GridRow(1), "a"); // the same text again still counts
    EXPECT_EQ(seen.changed, 3);
    table.InsertRow("3", "", true);
    EXPECT_EQ(seen.changed, 4);
    table.SetCurrentRow(GridRow(2)); // nothing empty is left behind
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
    table.Subscribe(seen);
    table.SetValue(GridRow(1), "");
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(seen.changed, 0);
    table.SetValue(GridRow(1), "5");
    EXPECT_EQ(linesOf(table), Lines{"=5"});
    EXPECT_EQ(seen.changed, 2);
}

TEST(ValueTable, EditingReplacesTheLineByKeyAndText) {
    ValueTable table;
    fill(table, {"abc", "2=b"});
    table.SetValue(GridRow(1), "new");
    table.SetKey(GridRow(2), "9");
    EXPECT_EQ(linesOf(table), (Lines{"=new", "9=b"}));
    fill(table, {"abc"});
    table.SetKey(GridRow(1), "5"); // keeps what the value cell showed
    EXPECT_EQ(linesOf(table), Lines{"5=abc"});
}

TEST(ValueTable, RenumberingStopsAtAKeyThatIsNoInteger) {
    ValueTable table;
    fill(table, {"1=a", "5=b", "5=c", "x=d", "7=e"});
    CountingObserver seen;
    table.Subscribe(seen);
    try {
        table.RenumberKeys({RowIndex(0), RowIndex(5)}, 1);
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
    table.RenumberKeys({RowIndex(0), RowIndex(4)}, 2147483645); // keys 1..4 climb past the top
    EXPECT_EQ(linesOf(table), (Lines{"2147483646=10", "2147483647=11", "-2147483648=12", "-2147483647=13"}));
    table.RenumberKeys({RowIndex(0), RowIndex(4)}, -1);
    EXPECT_EQ(linesOf(table), (Lines{"2147483645=10", "2147483646=11", "2147483647=12", "-2147483648=13"}));
}

TEST(ValueTable, RenumberingTextKeysRewritesThemAsIntegers) {
    ValueTable table;
    fill(table, {" 007=a", "$10=b", "2147483647=c"});
    table.RenumberKeys({RowIndex(0), RowIndex(3)}, 1);
    EXPECT_EQ(linesOf(table), (Lines{"8=a", "17=b", "-2147483648=c"}));
    table.RenumberKeys({RowIndex(0), RowIndex(3)}, -1); // back, but as integers
    EXPECT_EQ(linesOf(table), (Lines{"7=a", "16=b", "2147483647=c"}));
}

TEST(ValueTable, UndoPutsBackWhatRenumberingActuallyDid) {
    ValueTable table;
    fill(table, {"0x1F=5", "2=b", "x=c", "4=d"});
    table.ClearHistory();
    table.RenumberKeys({RowIndex(0), RowIndex(1)}, 1);
    table.RenumberKeys({RowIndex(0), RowIndex(1)}, -1);
    EXPECT_EQ(linesOf(table)[0], "31=5"); // -1 is no inverse of +1
    EXPECT_THROW(table.RenumberKeys({RowIndex(0), RowIndex(4)}, 1), ConvertError);
    EXPECT_EQ(linesOf(table), (Lines{"32=5", "3=b", "x=c", "4=d"}));

    ASSERT_TRUE(table.Undo()); // the renumbering that stopped at "x" changed two rows
    EXPECT_EQ(linesOf(table), (Lines{"31=5", "2=b", "x=c", "4=d"}));
    ASSERT_TRUE(table.Undo());
    ASSERT_TRUE(table.Undo());
    EXPECT_EQ(linesOf(table), (Lines{"0x1F=5", "2=b", "x=c", "4=d"}));
    EXPECT_FALSE(table.Undo());
    ASSERT_TRUE(table.Redo());
    EXPECT_EQ(linesOf(table)[0], "32=5");
}

TEST(ValueTable, TypingIntoOneRowIsOneStepUntilTheSelectionMoves) {
    ValueTable table;
    fill(table, {"1=a", "2=b"});
    table.ClearHistory();
    CountingObserver seen;
    table.Subscribe(seen);
    for (const char* text : {"a1", "a12", "a1"})
        table.SetValue(GridRow(1), text);
    EXPECT_EQ(table.History().UndoCount(), 1u);
    table.SetValue(GridRow(1), "a"); // back where the visit began: nothing to undo
    EXPECT_FALSE(table.CanUndo());
    EXPECT_EQ(seen.changed, 4); // yet each keystroke was a change

    table.SetValue(GridRow(1), "x");
    table.SetCurrentRow(GridRow(2));
    table.SetCurrentRow(GridRow(1));
    table.SetValue(GridRow(1), "xy"); // a new visit
    EXPECT_EQ(table.History().UndoCount(), 2u);
    table.SetCurrentRow(GridRow(2));
    ASSERT_TRUE(table.Undo());
    EXPECT_EQ(linesOf(table), (Lines{"1=x", "2=b"}));
    EXPECT_EQ(table.CurrentRow(), GridRow(1)); // where the typing was
    EXPECT_EQ(seen.changed, 7);
}

TEST(ValueTable, UndoAndRedoShowTheRowTheyChanged) {
    struct ShownRows : TableObserver {
        std::vector<std::int64_t> shown;
        void ShowRow(GridRow row) override { shown.push_back(row.value()); }
    } seen;
    ValueTable table;
    fill(table, {"1=a", "2=b", "3=c"});
    table.ClearHistory();
    table.Subscribe(seen);
    table.InsertRow("4", "", true); // at the end; the current row stays on row 1
    table.SetKey(GridRow(2), "7");
    table.Undo();
    table.Undo();
    table.Redo();
    EXPECT_EQ(seen.shown, (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(table.CurrentRow(), GridRow(1));
}

TEST(ValueTable, TheHistoryLetsItsOldestStepsGoPastItsLimit) {
    ValueTable table;
    fill(table, {"1=a", "2=b"});
    table.ClearHistory();
    table.SetHistoryLimit(4096);
    for (int i = 0; i < 100; ++i)
        table.SetKey(GridRow(1), std::to_string(i));
    const std::size_t kept = table.History().UndoCount();
    EXPECT_LE(table.History().Bytes(), 4096u);
    EXPECT_GT(kept, 1u);
    EXPECT_LT(kept, 100u);
    while (table.Undo()) {
    }
    EXPECT_EQ(linesOf(table), (Lines{std::to_string(99 - kept) + "=a", "2=b"}));
    while (table.Redo()) {
    }
    EXPECT_EQ(linesOf(table), (Lines{"99=a", "2=b"}));
    EXPECT_LE(table.History().Bytes(), 4096u);
}

// A table of 2^32 one-byte records over untouched memory: steps must cost
// what they touched, whatever the size of the table.
TEST(ValueTable, AStepHoldsOnlyWhatItTouched) {
    constexpr std::int64_t kRows = std::int64_t(1) << 32;
    ValueTable table;
    table.LoadRecords(std::make_shared<const RecordBlock>(BigBuffer(kRows), 1));
    table.ClearHistory();
    const std::string firstLine = table.Line(RowIndex(0));
    // Adding at the top renumbers until the keys leave the 32-bit range.
    EXPECT_THROW(table.InsertRowShiftingKeys(GridRow(1)), ConvertError);
    EXPECT_EQ(table.Count(), kRows + 1);
    EXPECT_EQ(table.KeyAt(RowIndex(kRows / 2 - 1)), "-2147483648"); // was 2147483647, wrapped round
    EXPECT_EQ(table.History().UndoCount(), 1u);
    EXPECT_LT(table.History().UndoStepBytes(), 2048u);
    table.SetCurrentRow(GridRow(kRows));
    EXPECT_THROW(table.DeleteRowShiftingKeys(GridRow(kRows / 4)), ConvertError);
    EXPECT_LT(table.History().UndoStepBytes(), 2048u);

    ASSERT_TRUE(table.Undo());
    ASSERT_TRUE(table.Undo());
    EXPECT_EQ(table.Count(), kRows);
    EXPECT_EQ(table.Line(RowIndex(0)), firstLine);
    EXPECT_EQ(table.KeyAt(RowIndex(kRows / 2 - 2)), "2147483647");
    EXPECT_EQ(table.KeyAt(RowIndex(kRows - 1)), "4294967296"); // beyond the range again, as loaded
    EXPECT_EQ(table.CurrentRow(), GridRow(1));
}

// The piece list and its history must behave exactly like a plain list of
// lines with a list of snapshots. Random operations on both, undo and redo
// among them, over tables opened from records and from text; at the end,
// undoing everything must give back the opened table, and redoing
// everything the last one.
TEST(ValueTable, BehavesLikeAPlainListOfLines) {
    std::mt19937 rng(20261215);
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 60; ++round) {
        ValueTable table;
        model::TableModel plain;
        Lines opened;
        if (round % 2 == 0) {
            const int width = 1 + round % 4;
            std::string bytes;
            // More rows than an edit by rule works out at once, so that
            // pieces of records take rules.
            for (int i = 0; i < 150 * width; ++i)
                bytes += static_cast<char>(rng());
            table.LoadRecords(recordsOf(bytes, width));
            for (std::int64_t i = 0; i < 150; ++i)
                opened.push_back(std::to_string(i + 1) + "=" +
                                 std::to_string(RecordBlock::Decode(
                                     reinterpret_cast<const unsigned char*>(bytes.data()) + i * width, width)));
        } else {
            for (int i = 0; i < 150; ++i)
                opened.push_back(i % 37 == 5  ? ""
                                 : i % 3 == 0 ? std::to_string(i % 11) + "=" + std::to_string(i * 37 - 2000)
                                              : std::to_string(i % 11) + "=t" + std::to_string(i));
            fill(table, opened);
        }
        table.ClearHistory(); // as Open does
        plain.lines = opened;
        plain.clearHistory();
        model::ViewOfTable view(table);
        table.Subscribe(view);
        for (int step = 0; step < 300; ++step) {
            const auto difference = model::ApplyRandomOperation(pick, table, plain, &view);
            ASSERT_FALSE(difference) << "round " << round << ", step " << step << ": " << *difference;
        }
        const auto difference = model::UndoAndRedoEverything(table, plain, &view);
        ASSERT_FALSE(difference) << "round " << round << ": " << *difference;
    }
}
