// A big file of either format, opened as the window opens it and loaded
// into a table, for the tests that hold typed and table files alike to what
// the file held when it was opened: the file the rows are read from, the
// rows as the text of a table file, and the text they ought to show.
#pragma once

#include "document/files/held_file.h"
#include "document/files/opened_file.h"
#include "document/table/record_block.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vendramo::test {

inline constexpr FileFormat kBothFormats[] = {FileFormat::Typed, FileFormat::Table};

inline const char* nameOf(FileFormat format) { return format == FileFormat::Table ? "table file" : "typed file"; }

// A file name of the format's own extension.
inline std::string fileNameOf(FileFormat format, const std::string& stem) {
    return stem + (format == FileFormat::Table ? ".nkw" : ".nkf");
}

// The bytes of a file of the format big enough to be held.
inline std::string BigFileBytes(FileFormat format) {
    return format == FileFormat::Table ? BigTableText() : BigRecordBytes();
}

struct OpenedBigFile {
    FileRead read;                        // keeps the rows' source
    std::unique_ptr<ValueTable> table;    // the document
    std::shared_ptr<const HeldFile> held; // what the rows are read from; null when read whole
};

// Opens the file as the window does, a typed file as unsigned records of
// `width` (1 or 2) bytes, and loads it into a table of its own.
inline OpenedBigFile OpenBigFile(const std::string& path, FileFormat format, int width = 1) {
    ReadOnlyFile file;
    EXPECT_EQ(file.Open(path), 0) << path;
    OpenedBigFile opened;
    opened.read = ReadOpenedFile(file, format, format == FileFormat::Table ? 0 : width == 1 ? 2 : 4);
    opened.table = std::make_unique<ValueTable>();
    if (opened.read.lines)
        opened.table->LoadLines(opened.read.lines);
    else
        opened.table->LoadRecords(opened.read.records);
    opened.held = opened.read.file.held.lock();
    // The record names the very file the rows are read from.
    EXPECT_EQ(opened.held.get(), opened.read.lines ? opened.read.lines->file() : opened.read.records->file());
    return opened;
}

// What a file of these bytes shows, as the text of a table file: a table
// file's own text (CR LF throughout, no NUL), or a line per whole record.
inline std::string ShownText(FileFormat format, const std::string& bytes, int width = 1) {
    if (format == FileFormat::Table)
        return bytes;
    std::string text;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t row = 0; row < bytes.size() / width; ++row)
        text += std::to_string(row + 1) + "=" + std::to_string(RecordBlock::Decode(p + row * width, width)) + "\r\n";
    return text;
}

// Where line `row` of a table file's text starts (the text's end past the last).
inline std::size_t LineStart(std::string_view text, std::uint64_t row) {
    std::size_t at = 0;
    for (; row > 0 && at < text.size(); --row) {
        const void* end = std::memchr(text.data() + at, '\n', text.size() - at);
        at = end ? static_cast<const char*>(end) - text.data() + 1 : text.size();
    }
    return at;
}

// Line `row` of a table file's text, without its break.
inline std::string LineOf(std::string_view text, std::uint64_t row) {
    const std::size_t start = LineStart(text, row);
    const std::size_t end = text.find("\r\n", start);
    return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
}

// The text with line `row` made `line`.
inline std::string WithLine(std::string text, std::uint64_t row, const std::string& line) {
    const std::size_t start = LineStart(text, row);
    return text.replace(start, text.find("\r\n", start) - start, line);
}

// Every row as the text of a table file, read the way the saves read them.
inline std::string RowsText(const ValueTable& table) {
    class Writer final : public RowVisitor {
    public:
        std::string text;
        bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count, std::int64_t key) override {
            return block.ForEachRun(first, count, [&](const unsigned char* bytes, std::uint64_t records) {
                const std::size_t at = text.size();
                text.resize(at + records * RecordBlock::kRowTextRoom);
                char* end = block.FormatRows(text.data() + at, bytes, records, key, '=', "\r\n");
                text.resize(static_cast<std::size_t>(end - text.data()));
                key += static_cast<std::int64_t>(records);
                return true;
            });
        }
        bool Line(std::string_view line) override {
            text.append(line).append("\r\n");
            return true;
        }
    } writer;
    table.VisitRows(writer);
    return std::move(writer.text);
}

// Whether the table shows `expected` (a table file's text): every row as the
// saves read them, and the first, a middle and the last row as the grid
// reads them. Tells the first row that differs, never the whole text.
inline ::testing::AssertionResult Shows(const ValueTable& table, const std::string& expected) {
    const std::string text = RowsText(table);
    if (text != expected) {
        const std::size_t at = static_cast<std::size_t>(
            std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first - text.begin());
        const auto row = static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + at, '\n'));
        return ::testing::AssertionFailure()
               << "rows read " << text.size() << " bytes where " << expected.size() << " were wanted; row " << row
               << " reads \"" << LineOf(text, row) << "\", not \"" << LineOf(expected, row) << "\"";
    }
    const std::int64_t count = table.Count();
    for (const std::int64_t row : {std::int64_t(0), count / 2, count - 1})
        if (row >= 0 && table.Line(RowIndex(row)) != LineOf(expected, static_cast<std::uint64_t>(row)))
            return ::testing::AssertionFailure()
                   << "the grid's row " << row << " reads \"" << table.Line(RowIndex(row)) << "\"";
    return ::testing::AssertionSuccess();
}

} // namespace vendramo::test
