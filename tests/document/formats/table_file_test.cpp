/*
 * Follows table files from bytes to rows and back. The TextLines tests check how a text is cut at
 * its breaks and its first NUL, and compare the result with PlainText, a simple splitter, over
 * random texts held in memory and read from a file. The TableFile tests then load such lines into
 * a ValueTable, edit some rows and compare the bytes WriteTableFile produces. The rest covers
 * progress and stopping on a big file, and files that cannot be opened or created.
 */
#include "document/errors.h"
#include "document/files/held_file.h"
#include "document/formats/number_text.h"
#include "document/formats/table_file.h"
#include "document/table/row_piece.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"

#include <random>

using namespace vendramo;
using namespace vendramo::test;
using Lines = std::vector<std::string>;

namespace {
class TableFile : public TempDirTest {};

// Copies each line into a string of its own, so the result does not depend on the TextLines
// object, which is gone on return.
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
    // CR LF is one break but LF CR is two, which is why "a\n\r" has an empty second line. An empty
    // text has no lines, while a lone break makes one empty line.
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
        std::uint64_t nulOffset, bytesAfter; // 0, 0: no NUL
    };
    // The bytes after the text include the NUL itself: in the second case the NUL is at 5 + 3 = 8,
    // and 25 - 8 = 17.
    const Case cases[] = {
        {"1=1\r\n2=2\r\n", 0, 0},
        {std::string("1=1\r\n2=2\0junk\r\n3=3\r\n4=4\r\n", 25), 8, 17},
        {std::string("\0", 1), 0, 1},
        {std::string("a\0", 2), 1, 1},
    };
    for (const auto& c : cases) {
        const auto lines = linesOf(c.text);
        // The count decides whether there is a NUL, since an offset of 0 is also right for a NUL
        // that comes first.
        EXPECT_EQ(lines->endsAtNul(), c.bytesAfter > 0);
        if (lines->endsAtNul()) {
            EXPECT_EQ(lines->nulOffset(), c.nulOffset);
        }
        EXPECT_EQ(lines->bytesAfterText(), c.bytesAfter);
    }
}

TEST(TextLinesTest, FindsAnyLineOfALongText) {
    std::string text;
    // The breaks cycle through CR LF, LF and CR, so a line's start cannot be worked out from a
    // fixed break length.
    for (int i = 0; i < 1000; ++i)
        text += std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    const auto lines = linesOf(text);
    ASSERT_EQ(lines->count(), 1000u);
    for (std::uint64_t i : {0u, 63u, 64u, 65u, 500u, 999u})
        EXPECT_EQ(lines->line(i), std::to_string(i));
    // A cursor may start at any line and moves on by one with each next().
    TextLines::Cursor cursor(*lines, 130);
    EXPECT_EQ(cursor.next(), "130");
    EXPECT_EQ(cursor.next(), "131");
}

namespace {

// A text as the plain splitter cuts it: the lines, where each starts, and
// what the text says of itself.
struct PlainText {
    Lines lines;
    // Holds one entry more than lines, so the bytes of count lines from first run from
    // starts[first] to starts[first + count], breaks included, even for an empty range at the end.
    std::vector<std::uint64_t> starts; // and the text's end after the last
    bool crlfThroughout = true;
    std::uint64_t longestKey = 0;
    // Stays true for a text without lines, so an empty file must also report integer keys.
    bool allKeysIntegers = true;
    std::uint64_t textEnd = 0;

    explicit PlainText(const std::string& text) {
        // Without a NUL, find returns npos, the largest size, and min falls back to the text's
        // length. The search for a break below relies on the same.
        textEnd = std::min(text.size(), text.find('\0'));
        for (std::uint64_t pos = 0; pos < textEnd;) {
            const std::uint64_t stop = std::min<std::uint64_t>(text.find_first_of("\r\n", pos), textEnd);
            lines.push_back(text.substr(pos, stop - pos));
            starts.push_back(pos);
            // Both bytes must lie before the text's end, so a CR directly followed by the NUL is
            // not a CR LF. A last line without a break also makes crlfThroughout false.
            const bool crlf = stop + 1 < textEnd && text[stop] == '\r' && text[stop + 1] == '\n';
            crlfThroughout = crlfThroughout && crlf;
            // Skips one byte for the break and one more for CR LF: in "a\r\nb" stop is 1 and pos
            // becomes 3. After a line without a break pos lands past textEnd, which ends the loop.
            pos = stop + 1 + crlf;
            const std::string& line = lines.back();
            // A line without '=' adds nothing to the longest key, yet below it does clear
            // allKeysIntegers.
            if (line.find('=') != std::string::npos)
                longestKey = std::max<std::uint64_t>(longestKey, line.find('='));
            allKeysIntegers = allKeysIntegers && line.find('=') != std::string::npos && ParseInteger(KeyOfLine(line));
        }
        starts.push_back(textEnd);
    }
};

// Random texts of the kinds a table file may hold: keys of digits, signed,
// spaced, too long or none; every kind of break; lines short and long; a
// NUL somewhere.
std::string randomText(std::mt19937& rng) {
    // Gives 0 to n - 1; n must be above zero, or the remainder divides by zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* const keys[] = {"1",   "42", "123456789", "1234567890",  "-7", " 5",      "+3",
                                "$1F", "x",  "",          "99999999999", "k7", "12ab5678"};
    // CR LF is listed three times so that it is the likeliest break, yet texts that mix all three
    // kinds still turn up.
    const char* const breaks[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
    std::string text;
    const int count = pick(40);
    for (int i = 0; i < count; ++i) {
        // One line in ten is a long run of a single character, one in ten has no '=', and the
        // others are a key from the list with a numeric value.
        const int shape = pick(10);
        if (shape == 0) {
            // long, maybe a long key
            text += std::string(static_cast<std::size_t>(pick(300)), "0 =a"[pick(4)]) + (pick(2) ? "=v" : "");
        } else if (shape == 1) {
            text += "no equals sign here";
        } else {
            text += keys[pick(std::size(keys))];
            text += '=';
            text += std::to_string(rng()) + std::string(static_cast<std::size_t>(pick(3) == 0 ? pick(40) : 0), 'v');
        }
        // The last line gets its break only about half the time, so both endings are tried.
        if (i + 1 < count || pick(2))
            text += breaks[pick(std::size(breaks))];
    }
    // About one text in eight gets a NUL. The + 1 allows it at the very end too, and keeps pick's
    // argument above zero for an empty text.
    if (pick(8) == 0)
        text.insert(static_cast<std::size_t>(pick(static_cast<int>(text.size()) + 1)), 1, '\0');
    return text;
}

} // namespace

TEST_F(TableFile, LinesInMemoryOrReadFromTheFileAreTheLinesAPlainSplitterCuts) {
    // A file's text is indexed in chunks, by two threads, read in windows;
    // with steps of a few bytes every line runs across their ends.
    struct SmallSteps {
        // The setting belongs to the class, not to one object, so it would outlast this test. The
        // destructor resets it even when a failed ASSERT leaves the test early.
        explicit SmallSteps(bool on) { TextLines::UseSmallStepsForTesting(on); }
        ~SmallSteps() { TextLines::UseSmallStepsForTesting(false); }
    };
    // Texts that broke it once, then random ones.
    const std::string found[] = {
        // a line longer than a window, whose CR is the window's last byte
        std::string("}=b\012c\276\276\276\276\276\276\276\276\276\276\276\276\276\276\276\276\276\276\276\276\305,"
                    "\276\276\276\276\276\276\276\276\276\276\276\276\276\276\276\276\015ey=#",
                    48),
    };
    // The fixed seed gives the same engine output on each run, so a failing round can be run
    // again.
    std::mt19937 rng(2026);
    for (int round = 0; round < 300; ++round) {
        const std::string text = round < int(std::size(found)) ? found[round] : randomText(rng);
        const PlainText plain(text);
        writeBytes(path("t.nkw"), text);
        for (const bool small : {false, true}) {
            SmallSteps steps(small);
            for (const bool fromFile : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "round " << round << (small ? ", small steps" : "")
                                                  << (fromFile ? ", from the file" : ", in memory"));
                // Both ways must give the same lines: one reads through a HeldFile, the other has
                // the bytes at hand.
                const auto lines =
                    fromFile ? std::make_shared<const TextLines>(HeldFile::Open(path("t.nkw"))) : linesOf(text);
                const std::uint64_t n = plain.lines.size();
                ASSERT_EQ(lines->count(), n) << text;
                EXPECT_EQ(lines->crlfThroughout(), plain.crlfThroughout);
                EXPECT_EQ(lines->longestKey(), plain.longestKey);
                EXPECT_EQ(lines->endsAtNul(), plain.textEnd < text.size());
                EXPECT_EQ(lines->bytesAfterText(), text.size() - plain.textEnd);
                TextLines::Cursor all(*lines, 0);
                for (std::uint64_t i = 0; i < n; ++i) {
                    ASSERT_EQ(lines->line(i), plain.lines[i]) << "line " << i;
                    ASSERT_EQ(all.next(), plain.lines[i]) << "cursor at line " << i;
                }
                // first may equal n and count may be 0, so empty ranges are tried as well, and n +
                // 1 avoids a remainder by zero for a text without lines.
                const std::uint64_t first = rng() % (n + 1);
                const std::uint64_t count = rng() % (n - first + 1);
                TextLines::Cursor some(*lines, first);
                for (std::uint64_t i = first; i < first + count; ++i)
                    ASSERT_EQ(some.next(), plain.lines[i]) << "cursor from line " << first;
                // A span is the raw bytes with their original breaks, unlike line(), which leaves
                // them out.
                EXPECT_EQ(spanOf(*lines, first, count),
                          text.substr(plain.starts[first], plain.starts[first + count] - plain.starts[first]));
                // Keys said to be integers are; where all are, and none is
                // so long that a step ends inside it, that is said.
                if (lines->keysAreIntegers(first, count)) {
                    for (std::uint64_t i = first; i < first + count; ++i)
                        EXPECT_TRUE(ParseInteger(KeyOfLine(plain.lines[i]))) << "line " << i;
                }
                if (plain.allKeysIntegers && plain.longestKey < 30) {
                    EXPECT_TRUE(lines->keysAreIntegers(0, n));
                }
            }
        }
    }
}

TEST_F(TableFile, WritesEachLineWithCrLfAndReadsItBackToTheSameBytes) {
    // Each break is already CR LF, so the output must equal the input byte for byte, also for rows
    // without '=', an empty row and bytes above 0x7F.
    const std::string bytes = "1=5\r\n2=\r\n3=x\r\nabc\r\n\r\n\xC0\xFF=\x98\r\n";
    writeBytes(path("t.nkw"), bytes);
    ValueTable table;
    table.LoadLines(ReadTableFile(path("t.nkw")));
    EXPECT_EQ(linesOf(table), (Lines{"1=5", "2=", "3=x", "abc", "", "\xC0\xFF=\x98"}));
    WriteTableFile(table, path("u.nkw"));
    EXPECT_EQ(readBytes(path("u.nkw")), bytes);
}

TEST_F(TableFile, WritesEveryBreakAsCrLf) {
    // The last line has no break here and gains one when written.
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
    table.InsertRow("1", "", false);
    // Adds 1 to the keys of rows 1 to 3, the end being excluded. The records had keys 1 to 3, and
    // the inserted row at index 0 keeps its own key "1", so the keys run from 1 to 4 without a
    // gap.
    table.RenumberKeys({RowIndex(1), RowIndex(4)}, 1);
    // Grid rows count from 1, so this is row index 2, the record that held 0xFF.
    table.SetValue(GridRow(3), "-7");
    WriteTableFile(table, path("r.nkw"));
    EXPECT_EQ(readBytes(path("r.nkw")), "1=\r\n2=5\r\n3=-7\r\n4=0\r\n");
}

TEST_F(TableFile, AnEmptyTableGivesAnEmptyFile) {
    ValueTable table;
    table.Clear();
    WriteTableFile(table, path("e.nkw"));
    EXPECT_EQ(readBytes(path("e.nkw")), "");
    // The file of 0 bytes must load as no rows, not as one empty row.
    table.LoadLines(ReadTableFile(path("e.nkw")));
    EXPECT_EQ(table.Count(), 0);
}

TEST_F(TableFile, ABigFileIsIndexedWithProgressAndAStopEndsItAtOnce) {
    // 40 MiB of lines: several chunks, so both threads are at work when
    // the stop comes.
    std::string text;
    for (int i = 1; text.size() < (40u << 20); ++i)
        text += std::to_string(i) + "=" + std::to_string(i % 977) + "\r\n";
    writeBytes(path("big.nkw"), text);
    std::uint64_t reports = 0, last = 0, total = 0;
    // Returning true lets the reading go on; false asks it to stop.
    const auto lines = ReadTableFile(path("big.nkw"), Progress([&](std::uint64_t done, std::uint64_t all) {
                                         ++reports;
                                         last = done;
                                         total = all;
                                         return true;
                                     }));
    ASSERT_NE(lines->file(), nullptr) << "a big file is read as its lines are wanted";
    EXPECT_GT(reports, 5u);
    // The final report must reach the full size, or a progress display would end short of it.
    EXPECT_EQ(last, text.size());
    EXPECT_EQ(total, text.size());
    // Line i holds key i + 1, so the last key equals the line count. A line lost or doubled where
    // two chunks meet would break this.
    EXPECT_EQ(lines->line(lines->count() - 1),
              std::to_string(lines->count()) + "=" + std::to_string(lines->count() % 977));

    // 0 stops at the first report, 1 at the first report of any bytes done, and half the size in
    // the middle of the work.
    for (const std::uint64_t stopAt : {std::uint64_t(0), std::uint64_t(1), text.size() / 2}) {
        SCOPED_TRACE(stopAt);
        std::uint64_t after = 0; // reports after the stop was asked for
        bool stopped = false;
        EXPECT_THROW(ReadTableFile(path("big.nkw"), Progress([&](std::uint64_t done, std::uint64_t) {
                                       // Adds before stopped is updated, so the report that asks
                                       // for the stop is not counted, only those that come after
                                       // it.
                                       after += stopped;
                                       stopped = stopped || done >= stopAt;
                                       return !stopped;
                                   })),
                     Cancelled);
        EXPECT_EQ(after, 0u);
    }
}

TEST_F(TableFile, AFileThatCannotBeOpenedLeavesTheRows) {
    ValueTable table;
    fill(table, {"1=a"});
    try {
        // The file is read before LoadLines is entered, so a failed open throws while the table is
        // still untouched.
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
        // The folder "none" does not exist, and writing must report that instead of creating it.
        WriteTableFile(table, path("none/t.nkw"));
        FAIL();
    } catch (const FileCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + path("none/t.nkw") + "\". No such file or directory");
    }
    // A path that names an existing folder must fail with the same exception type.
    EXPECT_THROW(WriteTableFile(table, dir_.string()), FileCreateError);
}
