/*
 * Checks edits that change the values of a whole range of rows by one rule, first as plain 64-bit
 * arithmetic, then on tables. Small tables pin down exact results, refusals and undo. Larger ones
 * are edited and then read back by expectReadersAgree, which loads the same lines into a second
 * table and compares what each reader returns. Ranges are half-open and count rows from 0, while
 * lines and messages number rows from 1. The order is to check a change with CheckChange, which
 * alters nothing, and then to apply it.
 */
#include "document/analysis/detect_value_type.h"
#include "document/analysis/value_overview.h"
#include "document/analysis/value_search.h"
#include "document/edits_by_rule/value_changes.h"
#include "document/errors.h"
#include "document/formats/number_text.h"
#include "document/formats/typed_file.h"
#include "document/table/row_clipboard.h"
#include "document/table/value_table.h"
#include "tests/support/table_model.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace vendramo {
namespace {

using test::fill;
using test::linesOf;
using test::recordsOf;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Changed works on one number and returns no value when the operation is refused, so an empty
// result in a case means a refusal rather than a zero.
TEST(ChangeValues, EachOperationIn64Bits) {
    using Op = ChangeOperation;
    // The operand stands before the value it acts on: {Op::Divide, 2, -7} is -7 / 2, and
    // {Op::Subtract, 1, kMin} is kMin - 1, one below the range.
    struct Case {
        Op op;
        std::int64_t operand, value;
        std::optional<std::int64_t> result;
    };
    // Most rows sit on an edge of the range. kMax / 2 + 1 is 2^62, so doubling it gives 2^63, one
    // past kMax. Shifting -1 left by 63 gives exactly kMin and fits, while 1 shifted by 63 does
    // not. A shift by 64 is refused even on 0, since shift counts run from 0 to 63. The remainder
    // of kMin by -1 must be 0, although the built-in % is undefined there because the quotient
    // overflows.
    const Case cases[] = {
        {Op::Set, 7, -5, 7},
        {Op::Add, 300, 255, 555},
        {Op::Add, 1, kMax, std::nullopt},
        {Op::Subtract, 1, kMin, std::nullopt},
        {Op::Subtract, -1, kMax - 1, kMax},
        {Op::Multiply, -3, 5, -15},
        {Op::Multiply, 2, kMax / 2 + 1, std::nullopt},
        {Op::Divide, 2, -7, -3}, // toward zero
        {Op::Divide, 0, 5, std::nullopt},
        {Op::Divide, -1, kMin, std::nullopt},
        {Op::Remainder, 3, -7, -1},
        {Op::Remainder, -1, kMin, 0},
        {Op::Remainder, 0, 5, std::nullopt},
        {Op::And, 0xF0, 0x1FF, 0xF0},
        {Op::Or, 1, 254, 255},
        {Op::Xor, -1, 0, -1},
        {Op::ShiftLeft, 62, 1, std::int64_t(1) << 62},
        {Op::ShiftLeft, 63, -1, kMin},
        {Op::ShiftLeft, 63, 1, std::nullopt},
        {Op::ShiftLeft, 1, kMin / 2 - 1, std::nullopt},
        {Op::ShiftLeft, 64, 0, std::nullopt},
        {Op::ShiftRight, 1, -3, -2}, // the sign stays
        {Op::ShiftRight, 63, kMin, -1},
        {Op::ShiftRight, -1, 4, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Changed({c.op, c.operand}, c.value), c.result)
            << "operation " << int(c.op) << " by " << c.operand << " on " << c.value;
}

TEST(ChangeValues, RefusesWholeAndNamesTheFailingRows) {
    ValueTable table;
    fill(table, {"1=5", "2=x", "3=0", "4=9223372036854775807", "5=-1", "6=9223372036854775806"});
    // Filling the table may leave steps to undo. Dropping them here lets the CanUndo check at the
    // end show that neither refused nor passed checks record anything.
    table.ClearHistory();
    const auto before = linesOf(table);
    try {
        // Adding 2 overflows in two rows: the fourth, which holds the maximum, and the sixth, one
        // below it. The message must count both and name the first by its row number, 4, not its
        // index, 3.
        CheckChange(table, {RowIndex(0), RowIndex(6)}, {ChangeOperation::Add, 2});
        FAIL() << "an overflow was let through";
    } catch (const ChangeRefusedError& e) {
        EXPECT_STREQ(e.what(), "Значения не изменены: результат не помещается в 64 бита. Строк с такой ошибкой: 2; "
                               "первая из них — строка 4 со значением 9223372036854775807.");
    }
    try {
        // Indexes 1 and 2 are the rows "2=x" and "3=0". The text row is not counted as a failure,
        // so the message speaks of one row.
        CheckChange(table, {RowIndex(1), RowIndex(3)}, {ChangeOperation::Divide, 0});
        FAIL() << "a division by zero was let through";
    } catch (const ChangeRefusedError& e) {
        EXPECT_STREQ(e.what(), "Значения не изменены: деление на ноль. Строк с такой ошибкой: 1; "
                               "первая из них — строка 3 со значением 0.");
    }
    // The single row in this range is "2=x", which holds no number. The refusal therefore comes
    // from the shift count itself, whatever the rows hold.
    EXPECT_THROW(CheckChange(table, {RowIndex(1), RowIndex(2)}, {ChangeOperation::ShiftLeft, 64}), ChangeRefusedError);
    // Rows without a number fail nothing: they are counted and left alone.
    const ChangeCheck check = CheckChange(table, {RowIndex(0), RowIndex(3)}, {ChangeOperation::Divide, 0 + 2});
    // The three rows hold 5, x and 0: two numbers and one text.
    EXPECT_EQ(check.numbers, 2);
    EXPECT_EQ(check.notNumbers, 1);
    EXPECT_EQ(linesOf(table), before);
    EXPECT_FALSE(table.CanUndo());
}

// A hexadecimal value means to a change what it means to a save: 32 bits,
// two's complement. "$FFFFFFFF" plus 0 is -1, which a typed save takes.
TEST(ChangeValues, ReadHexadecimalAsASaveDoes) {
    ValueTable table;
    // The second row negates after the 32 bits are read: $FFFFFFFF is -1, so -$FFFFFFFF is 1.
    // 0x80000000 has the sign bit set and becomes -2147483648, and x7FFFFFFF is the greatest
    // value, 2147483647.
    fill(table, {"1=$FFFFFFFF", "2=-$FFFFFFFF", "3=0x80000000", "4=x7FFFFFFF", "5=$100000000"});
    const ChangeCheck check = CheckChange(table, {RowIndex(0), RowIndex(5)}, {ChangeOperation::Add, 0});
    EXPECT_EQ(check.numbers, 4);
    EXPECT_EQ(check.notNumbers, 1); // 33 bits are no integer
    // GridRow counts from 1, unlike RowIndex, so this removes the row with the 33-bit value and
    // leaves the four numbers at indexes 0 to 3.
    table.DeleteRow(GridRow(5));
    // Adding 0 is not without effect: each hexadecimal text is rewritten as its decimal number.
    ApplyChange(table, {RowIndex(0), RowIndex(4)}, {ChangeOperation::Add, 0});
    EXPECT_EQ(linesOf(table), (std::vector<std::string>{"1=-1", "2=1", "3=-2147483648", "4=2147483647"}));
    EXPECT_NO_THROW(CheckRecordValues(table, 4));
}

TEST(ReplaceValues, NumbersWholeTextsInPlace) {
    ValueTable table;
    fill(table, {"1=255", "2=25", "3=abc255", "4=$FF", "5=a5a5", "6", "7=300"});
    const auto find = [](const char* text) { return *SearchQuery::Parse(text); };
    struct Case {
        const char* what;
        const char* with;
        std::int64_t matches;
        std::vector<std::string> after;
    };
    // A number or a range is compared with the value as a whole, so 255 does not match inside
    // "abc255". A text is found inside values: "a5" occurs twice in "a5a5", both are replaced, and
    // the row still counts as one match.
    const Case cases[] = {
        // 255 and $FF are the same number; "abc255" is no number.
        {"255", "0", 2, {"1=0", "2=25", "3=abc255", "4=0", "5=a5a5", "6", "7=300"}},
        {"20..299", "x", 3, {"1=x", "2=x", "3=abc255", "4=x", "5=a5a5", "6", "7=300"}},
        {"a5", "b", 1, {"1=255", "2=25", "3=abc255", "4=$FF", "5=bb", "6", "7=300"}},
        // A line without "=" gains one, as a value typed into it does.
        {"6", "six", 1, {"1=255", "2=25", "3=abc255", "4=$FF", "5=a5a5", "=six", "7=300"}},
    };
    for (const Case& c : cases) {
        const auto before = linesOf(table);
        const Replacement replacement{find(c.what), c.with};
        EXPECT_EQ(CountMatches(table, {RowIndex(0), RowIndex(table.Count())}, replacement.what), c.matches) << c.what;
        ApplyReplacement(table, {RowIndex(0), RowIndex(table.Count())}, replacement);
        EXPECT_EQ(linesOf(table), c.after) << c.what;
        // One undo must take back the whole replacement, however many rows it changed. The next
        // case starts from the same lines, so a failure here ends the test.
        ASSERT_TRUE(table.Undo());
        EXPECT_EQ(linesOf(table), before) << c.what;
    }
    // The length is given because a string built from the literal alone would end at the zero byte
    // and test just "a".
    EXPECT_FALSE(CanHoldInValue(std::string("a\0b", 3)));
    EXPECT_FALSE(CanHoldInValue("a\r\nb"));
    // These bytes are not valid UTF-8, yet a value may hold them.
    EXPECT_TRUE(CanHoldInValue("\xC0\xFF"));
}

// Everything that reads a table reads a table under rules as it reads the
// same lines loaded plainly: type detection, the typed save, the overview,
// Find and Copy.
void expectReadersAgree(const ValueTable& ruled, const std::vector<std::string>& lines, const std::string& where) {
    if (lines.empty())
        return;
    ValueTable plain;
    fill(plain, lines);
    EXPECT_EQ(DetectValueType(ruled, ','), DetectValueType(plain, ',')) << where;
    for (const int width : {1, 2, 4}) {
        // The failure texts are kept instead of being thrown on, so that both tables must either
        // pass or fail with the same message, which also covers the row and value it names.
        std::optional<std::string> ruledFailure, plainFailure;
        try {
            CheckRecordValues(ruled, width);
        } catch (const std::exception& e) {
            ruledFailure = e.what();
        }
        try {
            CheckRecordValues(plain, width);
        } catch (const std::exception& e) {
            plainFailure = e.what();
        }
        EXPECT_EQ(ruledFailure, plainFailure) << where << ", width " << width;
    }
    const BigBuffer a = RowsAsClipboardText(ruled, RowRange::Counted(RowIndex(0), ruled.Count()));
    const BigBuffer b = RowsAsClipboardText(plain, RowRange::Counted(RowIndex(0), plain.Count()));
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(a.data()), a.size()),
              std::string_view(reinterpret_cast<const char*>(b.data()), b.size()))
        << where;
    ValueSummaries ruledSummaries, plainSummaries;
    ruledSummaries.Follow(ruled.Rows());
    plainSummaries.Follow(plain.Rows());
    // The || works through the ruled table's summaries first and turns to the plain ones once
    // those report nothing left. The bands below are computed from summaries built to the end on
    // both sides.
    while (ruledSummaries.BuildSome(1 << 20) || plainSummaries.BuildSome(1 << 20)) {
    }
    for (int band = 0; band < 7; ++band) {
        const OverviewBand x = ComputeBand(ruled.Rows(), ruledSummaries, 7, band);
        const OverviewBand y = ComputeBand(plain.Rows(), plainSummaries, 7, band);
        EXPECT_EQ(x.values, y.values) << where << ", band " << band;
    }
    for (const char* text : {"0", "5", "1..300", "-5..5", "2", "t1", "=", "9"}) {
        const SearchQuery query = *SearchQuery::Parse(text);
        for (const bool backward : {false, true}) {
            // Starting inside the table leaves rows on both sides of the start: with 300 rows, an
            // upward search begins at index 100 and a downward one at 150.
            const RowIndex from(backward ? ruled.Count() / 3 : ruled.Count() / 2);
            const auto x = FindRow(ruled, query, from, backward);
            const auto y = FindRow(plain, query, from, backward);
            EXPECT_EQ(x.has_value(), y.has_value()) << where << ", find " << text;
            // The expectation above does not stop the test, so the indexes are read only when both
            // searches found a row.
            if (x && y) {
                EXPECT_EQ(x->index, y->index) << where << ", find " << text << (backward ? " upwards" : "");
            }
        }
    }
}

// Each operation, and each replacement of numbers, over records of each
// width: what every reader finds is what it finds in the same lines loaded
// plainly. Records read as their least and greatest go through here as
// well as records read one by one.
TEST(EditsByRule, EveryOperationReadsAsItsLines) {
    for (const int width : {1, 2, 4}) {
        // The first byte steps by 7 modulo 256 and so takes every byte value within the first 256
        // records. The last byte cycles through 0, 1 and 2, and those between are zero. At width 1
        // the rule for the first byte wins.
        std::string bytes;
        for (int i = 0; i < 300; ++i)
            for (int b = 0; b < width; ++b)
                bytes += static_cast<char>(b == 0 ? (i * 7) % 256 : (b == width - 1 ? i % 3 : 0));
        // The loop counts through the operations as integers and ends at ShiftRight. An operation
        // with a greater number would be left out until this bound is moved.
        for (int op = 0; op <= static_cast<int>(ChangeOperation::ShiftRight); ++op) {
            for (const std::int64_t operand : {-300, -3, -1, 1, 2, 9, 300, 40}) {
                ValueTable table;
                table.LoadRecords(recordsOf(bytes, width));
                const ValueChange change{static_cast<ChangeOperation>(op), operand};
                const RowIndex all(table.Count());
                try {
                    // The check covers all the rows, more than the change below touches, so a
                    // combination that passes cannot be refused for a row inside the smaller
                    // range.
                    CheckChange(table, {RowIndex(0), all}, change);
                } catch (const ChangeRefusedError&) {
                    continue;
                }
                // Of the 300 rows, the first 10 and the last 5 keep their values, so the readers
                // have to cross from unchanged rows to changed ones and back.
                ApplyChange(table, {RowIndex(10), all - 5}, change);
                expectReadersAgree(table, linesOf(table),
                                   "width " + std::to_string(width) + ", operation " + std::to_string(op) + " by " +
                                       std::to_string(operand));
            }
        }
        for (const char* what : {"0..100", "7", "-5..5", "0..4294967295"}) {
            for (const char* with : {"-1", "70000", "5"}) {
                ValueTable table;
                table.LoadRecords(recordsOf(bytes, width));
                ApplyReplacement(table, {RowIndex(3), RowIndex(table.Count())}, {*SearchQuery::Parse(what), with});
                expectReadersAgree(table, linesOf(table),
                                   "width " + std::to_string(width) + ", " + what + " replaced by " + with);
            }
        }
    }
}

// Random edits, by rule among them, over an opened file's records and a
// table file's lines, each checked against a plain list of lines; and at
// the end of each round, every reader of the rows against the same lines
// loaded plainly.
TEST(EditsByRule, BehaveLikeEditsOfEachLine) {
    // The seed is fixed, so a failing round and step can be reached again by running the test
    // again.
    std::mt19937 rng(20261217);
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 18; ++round) {
        ValueTable table;
        model::TableModel plain;
        std::vector<std::string> opened;
        // Two rounds of three open records and the third loads lines of text.
        if (round % 3 != 2) {
            // Widths run from 1 to 4, so 3 is tried here too. The width and the byte range below
            // both follow the round: even rounds have widths 1 or 3 with bytes under 12, odd
            // rounds widths 2 or 4 with any byte.
            const int width = 1 + round % 4;
            std::string bytes;
            for (int i = 0; i < 700 * width; ++i)
                bytes += static_cast<char>(rng() % (round % 2 ? 256 : 12));
            table.LoadRecords(recordsOf(bytes, width));
        } else {
            std::vector<std::string> lines;
            for (int i = 0; i < 500; ++i)
                lines.push_back(i % 5 == 0 ? "k" + std::to_string(i)
                                           : std::to_string(i) + "=" + std::to_string(i % 41 - 20));
            fill(table, lines);
        }
        // Both histories are emptied at the same lines, so undoing everything later brings the
        // table and the model back to one common start.
        table.ClearHistory();
        plain.lines = linesOf(table);
        plain.clearHistory();
        model::ViewOfTable view(table);
        table.Subscribe(view);
        const std::string where = "round " + std::to_string(round);
        for (int step = 0; step < 250; ++step) {
            const auto difference = model::ApplyRandomOperation(pick, table, plain, &view, false);
            // The round cannot go on after a difference, since later steps would compare two
            // tables that already diverged.
            ASSERT_FALSE(difference) << where << ", step " << step << ": " << *difference;
            // Edits of single rows soon cut the pieces small: the readers
            // are checked while pieces of many rows still take rules.
            if (step % 10 == 0)
                expectReadersAgree(table, plain.lines, where + ", step " + std::to_string(step));
        }
        const auto difference = model::UndoAndRedoEverything(table, plain, &view);
        ASSERT_FALSE(difference) << where << ": " << *difference;
        // The view was declared after the table and is destroyed before it, so it is taken off the
        // table while both still exist.
        table.Unsubscribe(view);
    }
}

// An edit over all of four billion rows is one piece with a rule, undone at
// once; its values read as changed wherever they are read.
TEST(EditsByRule, CostNothingPerRow) {
    ValueTable table;
    // The count is 4294967299, past what 32 bits hold. A row number cut to 32 bits would show the
    // last row as 3.
    test::loadZeros(table, test::k2To32 + 3);
    table.ClearHistory();
    const RowIndex all(table.Count());
    ApplyChange(table, {RowIndex(0), all}, {ChangeOperation::Add, 300});
    EXPECT_EQ(table.Rows().pieces().size(), 1u);
    EXPECT_EQ(table.Line(all - 1), "4294967299=300");
    // The search text is the changed value 300, not the stored 0, so this edit has to build on the
    // result of the one before.
    ApplyReplacement(table, {RowIndex(0), all}, {*SearchQuery::Parse("300"), "-1"});
    EXPECT_EQ(table.Line(RowIndex(0)), "1=-1");
    const auto hit = FindRow(table, *SearchQuery::Parse("-1"), all - 1, true);
    ASSERT_TRUE(hit);
    // The last row holds -1 as well, but the search starts after leaving its starting row, so the
    // hit is the row above.
    EXPECT_EQ(hit->index, all - 2);
    // Two edits over all the rows are two steps. After both are undone the zeros are back and
    // nothing remains to undo, as the history was cleared after loading.
    ASSERT_TRUE(table.Undo());
    ASSERT_TRUE(table.Undo());
    EXPECT_EQ(table.Line(all - 1), "4294967299=0");
    EXPECT_FALSE(table.CanUndo());
}

} // namespace
} // namespace vendramo
