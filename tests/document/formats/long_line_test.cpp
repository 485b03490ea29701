// Table files with lines too long to read whole: the table reads such a
// row cut (its key and value each to their first bytes and a mark of their
// length), never whole, and every save and pass over the rows gets its
// bytes from the file a window at a time, so that they are written back
// whole and no reader takes the cut text for a number.
#include "document/analysis/detect_value_type.h"
#include "document/analysis/value_search.h"
#include "document/analysis/value_summary.h"
#include "document/edits_by_rule/value_changes.h"
#include "document/edits_by_rule/value_rule.h"
#include "document/errors.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <fstream>

using namespace vendramo;
using namespace vendramo::test;

namespace {

constexpr std::uint64_t kLongValue = 64u << 20; // a value of 64 MiB
constexpr std::uint64_t kLongKey = 5u << 20;    // a key of 5 MiB

// Digits throughout, so that a reader that took the value's start for the
// value would read a number.
char valueByte(std::uint64_t i) { return static_cast<char>('0' + i % 10); }

class LongLine : public TempDirTest {
protected:
    // "1=5", "2=" and a value of 64 MiB, a key of 5 MiB with "=7", "3=9",
    // with the breaks given; written a megabyte at a time.
    std::filesystem::path writeFile(const std::string& name, const char* lf) {
        const auto path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        std::string block(1u << 20, '\0');
        out << "1=5" << lf << "2=";
        for (std::uint64_t done = 0; done < kLongValue; done += block.size()) {
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = valueByte(done + i);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        out << lf;
        for (std::uint64_t done = 0; done < kLongKey; done += block.size()) {
            block.assign(block.size(), 'k');
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        out << "=7" << lf << "3=9" << lf;
        return path;
    }

    static std::string valueStart() {
        std::string start(TextLines::kCutHead, '\0');
        for (std::size_t i = 0; i < start.size(); ++i)
            start[i] = valueByte(i);
        return start;
    }

    // Whether the file holds the lines written, with CR LF after each, and
    // each of the three short values as given.
    static void expectSaved(const std::filesystem::path& path, const std::string& first, const std::string& key,
                            const std::string& last) {
        std::ifstream in(path, std::ios::binary);
        auto read = [&](std::uint64_t n) {
            std::string bytes(static_cast<std::size_t>(n), '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(n));
            bytes.resize(static_cast<std::size_t>(in.gcount()));
            return bytes;
        };
        EXPECT_EQ(read(first.size() + 4), first + "\r\n2=");
        std::string block;
        bool same = true;
        for (std::uint64_t done = 0; done < kLongValue && same; done += block.size()) {
            block = read(std::min<std::uint64_t>(1u << 20, kLongValue - done));
            for (std::size_t i = 0; i < block.size() && same; ++i)
                same = block[i] == valueByte(done + i);
            same = same && !block.empty();
        }
        EXPECT_TRUE(same) << "the long value is not written back whole";
        EXPECT_EQ(read(2), "\r\n");
        EXPECT_EQ(read(kLongKey), std::string(kLongKey, 'k'));
        EXPECT_EQ(read(1000), "=" + key + "\r\n" + last + "\r\n");
    }
};

} // namespace

TEST_F(LongLine, ReadsCutWithItsLengthAndIsNoNumber) {
    const auto lines = ReadTableFile(writeFile("t.nkw", "\n").string());
    ASSERT_EQ(lines->count(), 4u);
    ValueTable table;
    table.LoadLines(lines);

    EXPECT_EQ(table.KeyAt(RowIndex(1)), "2");
    EXPECT_EQ(table.ValueAt(RowIndex(1)), valueStart() + TextLines::CutMark(kLongValue));
    EXPECT_EQ(table.KeyAt(RowIndex(2)), std::string(TextLines::kCutHead, 'k') + TextLines::CutMark(kLongKey));
    EXPECT_EQ(table.ValueAt(RowIndex(2)), "7");
    EXPECT_EQ(table.Line(RowIndex(3)), "3=9");
    EXPECT_EQ(TextLines::CutMark(kLongValue), "\x85 (67108864 bytes)");
    const auto long1 = table.LongLineOf(RowIndex(1));
    ASSERT_TRUE(long1);
    EXPECT_EQ(long1->length, 2 + kLongValue);
    EXPECT_EQ(long1->valueLength(), kLongValue);
    EXPECT_FALSE(table.LongLineOf(RowIndex(0)));
    // The key column is as wide as the cut key, not as the key.
    EXPECT_EQ(table.LongestKeyLength(), TextLines::kCutHead + TextLines::CutMark(kLongKey).size());

    // A cursor gives the same, from any line on.
    for (std::uint64_t first : {0u, 1u, 2u}) {
        TextLines::Cursor cursor(*lines, first);
        for (std::uint64_t i = first; i < 4; ++i)
            EXPECT_EQ(cursor.next(), table.Line(RowIndex(static_cast<std::int64_t>(i)))) << first << " " << i;
    }

    // Digits throughout, but cut: no number, for detection as for the figures.
    EXPECT_EQ(DetectValueType(table, ',') / 10, 4);
    ValueTotals totals;
    AddPieceRows(table.Rows().pieces().front(), 0, 4, totals);
    EXPECT_EQ(totals.count, 3u);
    EXPECT_EQ(totals.span.greatest, 9);

    // Neither cell of a row cut can be set from its cut text.
    EXPECT_THROW(table.SetValue(GridRow(2), "1"), LongRowError);
    EXPECT_THROW(table.SetKey(GridRow(3), "1"), LongRowError);
    EXPECT_EQ(failureOf([&] { table.SetValue(GridRow(2), "1"); }),
              "Row 2 is too long to edit in the grid: its text is 67108866 bytes, and the grid shows only its start. "
              "Saving writes it back whole");
}

TEST_F(LongLine, SavesWriteItBackWholeAfterEditsByRule) {
    // Lines that end in LF are written one by one; CR LF throughout goes
    // to the file as it stands.
    for (const char* lf : {"\n", "\r\n"}) {
        SCOPED_TRACE(lf[0] == '\r' ? "CR LF" : "LF");
        const auto path = writeFile("t.nkw", lf);
        ValueTable table;
        table.LoadLines(ReadTableFile(path.string()));
        WriteTableFile(table, (dir_ / "same.nkw").string());
        expectSaved(dir_ / "same.nkw", "1=5", "7", "3=9");

        // A change of every value: the numbers change, a cut value stays,
        // and so does the value after a cut key, which is a number.
        table.ApplyRule({RowIndex(0), RowIndex(4)}, [](std::shared_ptr<const ValueRule> earlier) {
            return ValueRule::Change(std::move(earlier), {ChangeOperation::Add, 1});
        });
        EXPECT_EQ(table.ValueAt(RowIndex(2)), "8");
        WriteTableFile(table, (dir_ / "changed.nkw").string());
        expectSaved(dir_ / "changed.nkw", "1=6", "8", "3=10");
        table.Undo();

        // Rows added at the top shift the keys of the rows below: a cut row
        // keeps its value's bytes under its new key. A cut key is no integer
        // and stops the shift, reported cut.
        try {
            table.RenumberKeys({RowIndex(0), RowIndex(4)}, 10);
            ADD_FAILURE() << "the cut key was taken for an integer";
        } catch (const ConvertError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("\u2026 (5242880 bytes)' is not"), std::string::npos);
            EXPECT_LT(message.size(), TextLines::kCutHead + 100);
        }
        EXPECT_EQ(table.KeyAt(RowIndex(1)), "12");
        WriteTableFile(table, (dir_ / "renumbered.nkw").string());
        std::ifstream in(dir_ / "renumbered.nkw", std::ios::binary);
        std::string start(8, '\0');
        in.read(start.data(), 8);
        EXPECT_EQ(start, "11=5\r\n12");
        EXPECT_EQ(std::filesystem::file_size(dir_ / "renumbered.nkw"),
                  std::filesystem::file_size(dir_ / "same.nkw") + 2);
    }
}

TEST_F(LongLine, FindReplaceAndTheTypedSaveTakeACutValueForNoNumber) {
    const auto path = writeFile("t.nkw", "\r\n");
    ValueTable table;
    table.LoadLines(ReadTableFile(path.string()));
    // "012" is in the value's start: the value is still left as it is, and not counted.
    const auto what = SearchQuery::Parse("012");
    ASSERT_TRUE(what);
    EXPECT_EQ(CountMatches(table, {RowIndex(0), RowIndex(4)}, *what), 0);
    EXPECT_FALSE(ReplaceInRow(table, GridRow(2), Replacement{*what, "x"}));
    EXPECT_THROW(CheckRecordValues(table, 4), ConvertError);

    // Find, both ways, finds the number 7 only where it is a value of its
    // own, never in the cut value's digits.
    for (const bool backward : {false, true}) {
        const auto seven = FindRow(table, *SearchQuery::Parse("7"), RowIndex(0), backward);
        ASSERT_TRUE(seven);
        EXPECT_EQ(seven->index, RowIndex(2));
        EXPECT_FALSE(FindRow(table, *SearchQuery::Parse("123"), RowIndex(0), backward));
    }
}
