// Reading table files: any bytes must load, every row must read back as the
// plain line splitter sees it, and writing the table and reading the file
// again must give the same lines, also after random edits.
#include "fuzz_support.h"

#include "document/files/big_buffer.h"
#include "document/files/held_file.h"
#include "document/formats/cp1251.h"
#include "document/formats/table_file.h"
#include "document/table/text_lines.h"

#include <cstring>
#include <fstream>
#include <memory>

using namespace vendramo;
using namespace vendramo::fuzz;

namespace {

std::string spanOf(const TextLines& lines, std::uint64_t first, std::uint64_t count) {
    std::string bytes;
    lines.ForEachSpan(first, count, [&](const char* p, std::size_t size, std::uint64_t) {
        bytes.append(p, size);
        return true;
    });
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The whole input is the file. The checks' and edits' choices are taken
    // from its last bytes too (FuzzedDataProvider reads numbers from the end),
    // so a plain table file is a useful seed as it stands.
    const std::string text(reinterpret_cast<const char*>(data), size);
    FuzzedDataProvider in(data, size);
    const std::vector<std::string> want = SplitLines(text);

    BigBuffer buffer(text.size());
    if (!text.empty())
        std::memcpy(buffer.data(), text.data(), text.size());
    auto lines = std::make_shared<const TextLines>(std::move(buffer));

    FUZZ_CHECK(lines->count() == want.size(), "line count");
    bool crlf = true;
    {
        const std::string_view kept = std::string_view(text).substr(0, text.find('\0'));
        std::size_t pos = 0;
        for (const auto& line : want) {
            pos += line.size();
            crlf = crlf && kept.compare(pos, 2, "\r\n") == 0;
            pos += kept.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
        }
    }
    FUZZ_CHECK(lines->crlfThroughout() == crlf, "crlfThroughout");
    TextLines::Cursor cursor(*lines, 0);
    for (std::uint64_t i = 0; i < want.size(); ++i) {
        FUZZ_CHECK(lines->line(i) == want[i], "line " + std::to_string(i));
        FUZZ_CHECK(cursor.next() == want[i], "cursor at line " + std::to_string(i));
    }
    if (!want.empty()) {
        // A range that claims integer keys throughout must have them.
        const std::uint64_t first = in.ConsumeIntegralInRange<std::uint64_t>(0, want.size() - 1);
        const std::uint64_t count = in.ConsumeIntegralInRange<std::uint64_t>(0, want.size() - first);
        if (lines->keysAreIntegers(first, count))
            for (std::uint64_t i = first; i < first + count; ++i)
                FUZZ_CHECK(ParseInteger(KeyOf(want[i])).has_value(), "keysAreIntegers at " + std::to_string(i));
        std::string joined;
        for (std::uint64_t i = first; i < first + count; ++i) {
            joined += want[i];
            const std::string one = spanOf(*lines, i, 1);
            const std::string_view rest = std::string_view(one).substr(want[i].size());
            FUZZ_CHECK(rest == "\r\n" || rest == "\r" || rest == "\n" || (rest.empty() && i + 1 == want.size()),
                       "span break at " + std::to_string(i));
            joined += rest;
        }
        FUZZ_CHECK(spanOf(*lines, first, count) == joined, "span");
    }

    // The same text read from a file as its lines are wanted, indexed in
    // steps of a few bytes or of megabytes.
    {
        const auto textPath = ScratchDir() / "text.txt";
        {
            std::ofstream out(textPath, std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        TextLines::UseSmallStepsForTesting(in.ConsumeBool());
        const auto held = std::make_shared<const TextLines>(HeldFile::Open(textPath.string()));
        TextLines::UseSmallStepsForTesting(false);
        FUZZ_CHECK(held->count() == want.size(), "line count from the file");
        FUZZ_CHECK(held->crlfThroughout() == crlf, "crlfThroughout from the file");
        FUZZ_CHECK(held->longestKey() == lines->longestKey(), "longestKey from the file");
        TextLines::Cursor fromFile(*held, 0);
        for (std::uint64_t i = 0; i < want.size(); ++i) {
            FUZZ_CHECK(held->line(i) == want[i], "line from the file " + std::to_string(i));
            FUZZ_CHECK(fromFile.next() == want[i], "cursor from the file at line " + std::to_string(i));
        }
        FUZZ_CHECK(spanOf(*held, 0, want.size()) == spanOf(*lines, 0, want.size()), "span from the file");
    }

    ValueTable table;
    table.LoadLines(lines);
    TableModel model;
    model.lines = want;
    StartFrom(table, model);
    for (std::int64_t i = 0; i < table.Count(); ++i) {
        const std::string& line = want[static_cast<std::size_t>(i)];
        FUZZ_CHECK(table.KeyAt(RowIndex(i)) == KeyOf(line), "KeyAt");
        FUZZ_CHECK(table.Key(GridRow(i + 1)) == KeyOf(line), "Key");
        FUZZ_CHECK(table.ValueAt(RowIndex(i)) == CellOf(line), "ValueAt");
        FUZZ_CHECK(table.ValueFromIndex(RowIndex(i)) == ValueOf(line), "ValueFromIndex");
        FUZZ_CHECK(table.IsEmptyRow(GridRow(i + 1)) == model.isEmptyRow(i + 1), "IsEmptyRow");
        // Every byte survives the trip through the grid's Unicode text.
        FUZZ_CHECK(Utf8ToCp1251(Cp1251ToUtf8(line)) == line, "code page round trip");
    }
    try {
        (void)table.Line(RowIndex(table.Count()));
        Fail("Line past the end did not throw");
    } catch (const ListIndexError&) {
    }

    ApplyEdits(in, table, model);

    const auto path = ScratchDir() / "t.txt";
    WriteTableFile(table, path.string());
    FUZZ_CHECK(ReadBytes(path) == JoinCrLf(model.lines), "written bytes");
    const auto again = ReadTableFile(path.string());
    FUZZ_CHECK(again->count() == model.lines.size(), "line count read back");
    for (std::uint64_t i = 0; i < again->count(); ++i)
        FUZZ_CHECK(again->line(i) == model.lines[i], "line read back " + std::to_string(i));
    return 0;
}
