// Finding rows by value: how a query is read, what a row's value is
// compared with, and that the search through the table's sources (records
// compared as numbers, a table file's lines, rows of the table's own) finds
// what a plain loop over the rows' lines finds, in both directions and
// round the ends.
#include "document/analysis/value_search.h"

#include "document/errors.h"
#include "document/files/big_buffer.h"
#include "document/files/held_file.h"
#include "document/formats/typed_file.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace vendramo;
using namespace vendramo::test;
using Kind = SearchQuery::Kind;

namespace {

constexpr std::int64_t kInt64Max = INT64_MAX;
constexpr std::int64_t kInt64Min = INT64_MIN;

SearchQuery textQuery(std::string text) {
    SearchQuery query;
    query.kind = Kind::Text;
    query.text = std::move(text);
    return query;
}

// The search as the obvious program does it: row after row in the order the
// search goes, each row's line cut at its first "=".
std::optional<SearchHit> plainFind(const std::vector<std::string>& lines, const SearchQuery& query, std::int64_t from,
                                   bool backward) {
    const auto n = static_cast<std::int64_t>(lines.size());
    std::vector<std::int64_t> order;
    if (backward) {
        for (std::int64_t i = from - 1; i >= 0; --i)
            order.push_back(i);
        for (std::int64_t i = n - 1; i >= std::max<std::int64_t>(from, 0); --i)
            order.push_back(i);
    } else {
        for (std::int64_t i = from + 1; i < n; ++i)
            order.push_back(i);
        for (std::int64_t i = 0; i <= std::min(from, n - 1); ++i)
            order.push_back(i);
    }
    for (std::size_t k = 0; k < order.size(); ++k)
        if (query.Matches(CellOfLine(lines[static_cast<std::size_t>(order[k])])))
            return SearchHit{RowIndex(order[k]), backward ? order[k] >= from : order[k] <= from};
    return std::nullopt;
}

std::string describe(const std::optional<SearchHit>& hit) {
    if (!hit)
        return "nothing";
    return std::to_string(hit->index.value()) + (hit->wrapped ? " (wrapped)" : "");
}

bool same(const std::optional<SearchHit>& a, const std::optional<SearchHit>& b) {
    return a.has_value() == b.has_value() && (!a || (a->index == b->index && a->wrapped == b->wrapped));
}

} // namespace

TEST(SearchQuery, ReadsNumbersRangesAndText) {
    struct Case {
        std::string text;
        Kind kind;
        std::int64_t low = 0, high = 0;
    };
    const Case cases[] = {
        {"7", Kind::Number, 7, 7},
        {"007", Kind::Number, 7, 7},
        {"   -12", Kind::Number, -12, -12},
        {"+5", Kind::Number, 5, 5},
        {"-0", Kind::Number, 0, 0},
        {"$FF", Kind::Number, 255, 255},
        {"x10", Kind::Number, 16, 16},
        {"X1f", Kind::Number, 31, 31},
        {"0x1F", Kind::Number, 31, 31},
        {"0X10", Kind::Number, 16, 16},
        {"-$1", Kind::Number, -1, -1},
        // Hexadecimal is read as a save reads it: 32 bits, two's complement.
        {"$FFFFFFFF", Kind::Number, -1, -1},
        {"-$FFFFFFFF", Kind::Number, 1, 1},
        {"$80000000", Kind::Number, INT32_MIN, INT32_MIN},
        {"$7FFFFFFF", Kind::Number, INT32_MAX, INT32_MAX},
        {"$00000000000000000000001", Kind::Number, 1, 1}, // leading zeros are not significant
        {"$100000000", Kind::Text},                       // 33 bits
        {"$FFFFFFFFFFFFFFFF", Kind::Text},
        {"9223372036854775807", Kind::Number, kInt64Max, kInt64Max},
        {"-9223372036854775808", Kind::Number, kInt64Min, kInt64Min},
        {"0000000000000000000000000042", Kind::Number, 42, 42},
        {"9223372036854775808", Kind::Text},
        {"-9223372036854775809", Kind::Text},
        {"7 ", Kind::Text}, // nothing may follow the digits
        {"7a", Kind::Text},
        {"- 5", Kind::Text},
        {"+-1", Kind::Text},
        {"-", Kind::Text},
        {"$", Kind::Text},
        {"0x", Kind::Text},
        {"$G", Kind::Text},
        {"1e3", Kind::Text},
        {" ", Kind::Text},
        {"abc", Kind::Text},
        {"1..5", Kind::Range, 1, 5},
        {"5..1", Kind::Range, 1, 5}, // the right way round
        {" -3.. $10", Kind::Range, -3, 16},
        {"007..7", Kind::Range, 7, 7},
        {"-9223372036854775808..9223372036854775807", Kind::Range, kInt64Min, kInt64Max},
        {"1 .. 5", Kind::Range, 1, 5}, // spaces on either side of the dots
        {"1. .5", Kind::Text},
        {"1..2..3", Kind::Text},
        {"..5", Kind::Text},
        {"1..", Kind::Text},
        {"1...5", Kind::Text},
        {"..", Kind::Text},
        {"a..b", Kind::Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        const auto query = SearchQuery::Parse(c.text);
        ASSERT_TRUE(query);
        EXPECT_EQ(query->kind, c.kind);
        EXPECT_EQ(query->text, c.text); // kept as typed, whatever it is read as
        if (c.kind != Kind::Text) {
            EXPECT_EQ(query->low, c.low);
            EXPECT_EQ(query->high, c.high);
        }
    }
    EXPECT_FALSE(SearchQuery::Parse(""));
}

TEST(SearchQuery, MatchesAValueAsANumberOrByTheTextItContains) {
    struct Case {
        std::string query, value;
        bool matches;
    };
    const Case cases[] = {
        {"7", "7", true},
        {"7", "007", true},
        {"7", "  7", true},
        {"7", "+7", true},
        {"7", "$7", true},
        {"7", "0x07", true},
        {"255", "$FF", true},
        {"-1", "$FFFFFFFF", true},
        {"4294967295", "$FFFFFFFF", false}, // what a save writes as -1
        {"$FFFFFFFF", "4294967295", false},
        {"$FF", "255", true},
        {"7", "7 ", false}, // no number
        {"7", "77", false},
        {"7", "17", false},
        {"7", "", false},
        {"7", "seven", false},
        {"0", "", false}, // an empty value is no zero
        {"0", "-0", true},
        {"1..10", "1", true},
        {"1..10", "10", true},
        {"1..10", "$A", true},
        {"1..10", "0", false},
        {"1..10", "11", false},
        {"1..10", "5x", false},
        {"-5..-1", "-3", true},
        {"-5..-1", "3", false},
        {"ab", "xaby", true},
        {"ab", "xAby", false}, // case counts
        {"7 ", "17 8", true},  // text: contained anywhere
        {"=", "a=b", true},
        {"\xC0\xFF", "a\xC0\xFF", true},
        {"\xC0", "\xE0", false}, // a code page letter and its other case
        {"abc", "ab", false},
    };
    for (const Case& c : cases) {
        const auto query = SearchQuery::Parse(c.query);
        ASSERT_TRUE(query) << c.query;
        EXPECT_EQ(query->Matches(c.value), c.matches) << "'" << c.query << "' in '" << c.value << "'";
    }
}

// A row's value is what its value cell shows: after the first "=", or the
// whole line without one. Keys never match.
TEST(FindRow, LooksAtTheValueCellNotTheKey) {
    ValueTable table;
    fill(table, {"7=x", "a=b=7", "7", "k= 007", "=$7"});
    struct Case {
        std::string query;
        std::vector<std::int64_t> hits; // every row found, going down from the top
    };
    const Case cases[] = {
        {"7", {2, 3, 4}}, {"=7", {1}}, {"b=", {1}}, {"x", {0}}, {"0..10", {2, 3, 4}}, {"8", {}},
    };
    for (const Case& c : cases) {
        const auto query = SearchQuery::Parse(c.query);
        ASSERT_TRUE(query);
        std::vector<std::int64_t> found;
        for (std::int64_t from = -1;;) {
            const auto hit = FindRow(table, *query, RowIndex(from), false);
            if (!hit || hit->wrapped)
                break;
            found.push_back(hit->index.value());
            from = hit->index.value();
        }
        EXPECT_EQ(found, c.hits) << c.query;
    }
}

TEST(FindRow, GoesRoundPastTheEndsAndComesToItsOwnRowLast) {
    ValueTable table;
    fill(table, {"1=5", "2=0", "3=5", "4=0"});
    const SearchQuery five = *SearchQuery::Parse("5");
    struct Case {
        std::int64_t from;
        bool backward;
        std::int64_t index;
        bool wrapped;
    };
    const Case cases[] = {
        {-1, false, 0, false}, {0, false, 2, false}, {2, false, 0, true},  {3, false, 0, true},
        {4, false, 0, true},   {4, true, 2, false},  {3, true, 2, false},  {2, true, 0, false},
        {0, true, 2, true},    {-1, true, 2, true},  {99, false, 0, true}, {-99, true, 2, true},
    };
    for (const Case& c : cases) {
        const auto hit = FindRow(table, five, RowIndex(c.from), c.backward);
        ASSERT_TRUE(hit) << c.from << (c.backward ? " up" : " down");
        EXPECT_EQ(hit->index, RowIndex(c.index)) << c.from << (c.backward ? " up" : " down");
        EXPECT_EQ(hit->wrapped, c.wrapped) << c.from << (c.backward ? " up" : " down");
    }
    // The only match is the row searched from: found last, having gone round.
    fill(table, {"1=0", "2=5", "3=0"});
    for (const bool backward : {false, true}) {
        const auto hit = FindRow(table, five, RowIndex(1), backward);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->index, RowIndex(1));
        EXPECT_TRUE(hit->wrapped);
    }
    EXPECT_FALSE(FindRow(table, *SearchQuery::Parse("6"), RowIndex(1), false));
    table.Clear();
    ASSERT_EQ(table.Count(), 0);
    EXPECT_FALSE(FindRow(table, five, RowIndex(-1), false));
    EXPECT_FALSE(FindRow(table, five, RowIndex(0), true));
}

// Records are compared as numbers without being turned into text; what they
// find must be what their lines show. Random tables of records of every
// width, with rows edited, deleted, renumbered and put in from table files
// among them, searched for numbers at the ends of each width, ranges across
// them and texts, from random rows both ways.
TEST(FindRow, FindsWhatAPlainLoopOverTheLinesFinds) {
    std::mt19937 rng(20260412);
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    const std::vector<std::uint32_t> values = {0,   1,     7,     12,       112,       255,
                                               256, 65535, 65536, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    const std::vector<std::string> cells = {"7",   "007", " 7", "$FF",   "0x07", "-1",       "255", "256",  "abc",
                                            "a=7", "",    "7 ", "65535", "x",    "\xC0\xFF", "12",  "1..2", "-$1"};
    const std::vector<std::string> queryTexts = {"0",
                                                 "1",
                                                 "7",
                                                 "255",
                                                 "256",
                                                 "-1",
                                                 "65535",
                                                 "$FFFF",
                                                 "65536",
                                                 "$FFFFFF",
                                                 "4294967295",
                                                 "$FFFFFFFF",
                                                 "4294967296",
                                                 "007",
                                                 "0..3",
                                                 "250..260",
                                                 "-5..0",
                                                 "65530..70000",
                                                 "$FFFFF0..$1000000",
                                                 "5..1",
                                                 "4294967290..9223372036854775807",
                                                 "-9223372036854775808..-1",
                                                 "=",
                                                 "x",
                                                 "a",
                                                 "\xC0",
                                                 "7 ",
                                                 "=7",
                                                 "1..2"};
    int compared = 0;
    for (int round = 0; round < 80; ++round) {
        ValueTable table;
        const int width = 1 + round % 4;
        if (round % 5 != 4) {
            // Mostly one value over long stretches, so that the block tests
            // and the ends of runs both matter.
            const std::int64_t count = pick(0, 700);
            std::string bytes;
            std::uint32_t value = 0;
            for (std::int64_t i = 0; i < count; ++i) {
                if (pick(0, 40) == 0)
                    value = values[static_cast<std::size_t>(pick(0, values.size() - 1))];
                const std::uint32_t v = pick(0, 30) == 0 ? static_cast<std::uint32_t>(rng()) : value;
                for (int b = 0; b < width; ++b)
                    bytes += static_cast<char>(v >> (8 * b));
            }
            table.LoadRecords(recordsOf(bytes, width));
        } else {
            std::vector<std::string> lines;
            for (std::int64_t i = pick(0, 200); i > 0; --i)
                lines.push_back(pick(0, 5) == 0 ? cells[static_cast<std::size_t>(pick(0, cells.size() - 1))]
                                                : std::to_string(i) + "=" +
                                                      cells[static_cast<std::size_t>(pick(0, cells.size() - 1))]);
            fill(table, lines);
        }
        for (int edit = pick(0, 12); edit > 0; --edit) {
            const std::int64_t n = table.Count();
            const std::int64_t row = pick(1, std::max<std::int64_t>(n, 1));
            const std::string& cell = cells[static_cast<std::size_t>(pick(0, cells.size() - 1))];
            try {
                // An empty table has a place only for SetValue and ReplaceRows.
                switch (n == 0 ? pick(0, 1) * 2 : pick(0, 4)) {
                case 0:
                    table.SetValue(GridRow(row), cell);
                    break;
                case 1:
                    table.DeleteRows(RowRange(RowIndex(row - 1), RowIndex(std::min(n, row + pick(0, 30)))));
                    break;
                case 2: {
                    std::string text;
                    for (std::int64_t i = pick(1, 40); i > 0; --i)
                        text += (pick(0, 3) == 0 ? "" : std::to_string(pick(-3, 300)) + "=") +
                                cells[static_cast<std::size_t>(pick(0, cells.size() - 1))] + "\r\n";
                    table.ReplaceRows(RowIndex(pick(0, n)), 0, linesOf(text));
                    break;
                }
                case 3:
                    table.RenumberKeys(RowRange(RowIndex(row - 1), RowIndex(std::min(n, row + pick(0, 100)))),
                                       static_cast<std::int32_t>(pick(-5, 5)));
                    break;
                default:
                    table.SetKey(GridRow(row), std::to_string(pick(0, 9)));
                    break;
                }
            } catch (const ConvertError&) {
                // a key that is no integer stops a renumbering part way: fine here
            }
        }
        const std::vector<std::string> lines = linesOf(table);
        const auto n = static_cast<std::int64_t>(lines.size());
        for (int q = 0; q < 12; ++q) {
            SearchQuery query;
            switch (pick(0, 3)) {
            case 0: // a value the table holds
                if (n > 0) {
                    const std::string cell(CellOfLine(lines[static_cast<std::size_t>(pick(0, n - 1))]));
                    if (!cell.empty()) {
                        query = *SearchQuery::Parse(cell);
                        break;
                    }
                }
                [[fallthrough]];
            case 1: { // a part of a value as text, which for records is digits
                std::string cell = std::to_string(values[static_cast<std::size_t>(pick(0, values.size() - 1))]);
                if (n > 0 && pick(0, 2) > 0)
                    cell = CellOfLine(lines[static_cast<std::size_t>(pick(0, n - 1))]);
                if (pick(0, 1) == 0) { // else the whole of it
                    const auto at = static_cast<std::size_t>(pick(0, std::max<std::int64_t>(cell.size(), 1) - 1));
                    cell = cell.substr(at, static_cast<std::size_t>(pick(1, 10)));
                }
                query = textQuery(cell);
                if (query.text.empty())
                    query.text = "5";
                break;
            }
            default:
                query = *SearchQuery::Parse(queryTexts[static_cast<std::size_t>(pick(0, queryTexts.size() - 1))]);
                break;
            }
            for (int s = 0; s < 6; ++s) {
                const std::int64_t from = s == 0 ? -1 : s == 1 ? n : pick(-1, n);
                for (const bool backward : {false, true}) {
                    const auto want = plainFind(lines, query, from, backward);
                    const auto got = FindRow(table, query, RowIndex(from), backward);
                    ASSERT_TRUE(same(got, want))
                        << "round " << round << ", '" << query.text << "' from " << from << (backward ? " up" : " down")
                        << ": " << describe(got) << " instead of " << describe(want);
                    compared += want.has_value();
                }
            }
        }
    }
    EXPECT_GT(compared, 1000); // the queries found something often enough to tell
}

// A big typed file is read from the file in runs as the search goes; hits
// where runs and reads meet are found from either side.
class FindRowInHeldFile : public TempDirTest {};

TEST_F(FindRowInHeldFile, FindsHitsWhereTheReadsMeet) {
    for (int width = 1; width <= 4; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        const std::uint64_t count = (9u << 20) / width + 1;
        std::vector<std::uint64_t> at = {0, 1, count - 1};
        for (const std::uint64_t edge : {64u << 10, 256u << 10, 512u << 10, 1u << 20, 4u << 20}) {
            const std::uint64_t per = edge / width; // records per run of that many bytes
            for (const std::uint64_t i : {per - 1, per, 2 * per - 1, 2 * per})
                if (i < count)
                    at.push_back(i);
        }
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
        std::string bytes(count * width, '\0');
        for (const std::uint64_t i : at)
            bytes[i * width + width - 1] = 1; // the highest byte: 2^(8 * (width - 1))
        writeBytes(path("big.nkf"), bytes);
        const auto records = ReadRecords(path("big.nkf"), width);
        ASSERT_NE(records->file(), nullptr);
        ValueTable table;
        table.LoadRecords(records);
        const std::uint64_t value = std::uint64_t(1) << (8 * (width - 1));
        const auto query = *SearchQuery::Parse(std::to_string(value));
        const auto range = *SearchQuery::Parse(std::to_string(value) + "..4294967295");
        const auto digits = textQuery(std::to_string(value)); // 0 holds none of them
        for (const std::uint64_t i : at) {
            const auto index = static_cast<std::int64_t>(i);
            for (const SearchQuery* q : {&query, &range, &digits}) {
                // The hit before and after each one, going each way.
                const auto down = FindRow(table, *q, RowIndex(index), false);
                const auto up = FindRow(table, *q, RowIndex(index), true);
                ASSERT_TRUE(down && up);
                const auto it = std::find(at.begin(), at.end(), i);
                EXPECT_EQ(down->index,
                          RowIndex(static_cast<std::int64_t>(it + 1 == at.end() ? at.front() : *(it + 1))));
                EXPECT_EQ(down->wrapped, it + 1 == at.end());
                EXPECT_EQ(up->index, RowIndex(static_cast<std::int64_t>(it == at.begin() ? at.back() : *(it - 1))));
                EXPECT_EQ(up->wrapped, it == at.begin());
            }
        }
    }
}

TEST_F(FindRowInHeldFile, IsReadFromTheFile) {
    const std::string bytes(static_cast<std::size_t>(kReadWholeBelow) * 2, '\x05');
    writeBytes(path("big.nkf"), bytes);
    const auto records = ReadRecords(path("big.nkf"), 2);
    ASSERT_NE(records->file(), nullptr);
    ValueTable table;
    table.LoadRecords(records);
    const std::uint64_t readsBefore = records->file()->readsForTesting();
    EXPECT_FALSE(FindRow(table, *SearchQuery::Parse("5"), RowIndex(-1), false)); // 0x0505 is 1285
    EXPECT_GT(records->file()->readsForTesting(), readsBefore);
    const auto hit = FindRow(table, *SearchQuery::Parse("1285"), RowIndex(1000), true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, RowIndex(999));
}

// A table of 2^32 one-byte records over untouched memory: a search through
// it hears from the progress callback between runs of records, not only
// between rows of different sources, and stops when told to.
TEST(FindRow, ReportsAsItGoesAndStopsWhenTold) {
    constexpr std::int64_t kRows = std::int64_t(1) << 32;
    BigBuffer bytes(static_cast<std::size_t>(kRows));
    bytes.data()[kRows - 1] = 1;
    ValueTable table;
    table.LoadRecords(std::make_shared<const RecordBlock>(std::move(bytes), 1));
    const SearchQuery one = *SearchQuery::Parse("1");

    std::vector<std::uint64_t> reports;
    const Progress stopAt16M([&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, std::uint64_t(kRows));
        reports.push_back(done);
        return done < (16u << 20);
    });
    EXPECT_THROW(FindRow(table, one, RowIndex(-1), false, stopAt16M), Cancelled);
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), 0u);
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i] - reports[i - 1], 1u << 20) << "between reports " << i - 1 << " and " << i;
    EXPECT_GE(reports.back(), 16u << 20); // nothing after the answer to stop
    EXPECT_LT(reports.back(), 18u << 20);

    // Found at once where the search starts beside it.
    const Progress never([](std::uint64_t, std::uint64_t) { return false; });
    EXPECT_THROW(FindRow(table, one, RowIndex(-1), true, never), Cancelled); // the start is reported too
    auto hit = FindRow(table, one, RowIndex(-1), true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, RowIndex(kRows - 1));
    EXPECT_TRUE(hit->wrapped);
    hit = FindRow(table, one, RowIndex(kRows - 2), false);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, RowIndex(kRows - 1));
    EXPECT_FALSE(hit->wrapped);
    // A number no one-byte record holds is not looked for at all.
    EXPECT_FALSE(FindRow(table, *SearchQuery::Parse("256"), RowIndex(-1), false));
    EXPECT_FALSE(FindRow(table, *SearchQuery::Parse("-1..-5"), RowIndex(-1), true));
}
