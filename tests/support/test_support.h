// Small helpers shared by the document tests, beside the file helpers of
// test_files.h.
#pragma once

#include "document/analysis/value_summary.h"
#include "document/files/big_buffer.h"
#include "document/formats/typed_file.h"
#include "document/table/record_block.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace vendramo::test {

inline BigBuffer bufferOf(std::string_view bytes) {
    BigBuffer buffer(bytes.size());
    if (!bytes.empty())
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

inline std::shared_ptr<const TextLines> linesOf(std::string_view text) {
    return std::make_shared<const TextLines>(bufferOf(text));
}

// The bytes of lines first .. first + count - 1 with their breaks, as a
// table save takes them.
inline std::string spanOf(const TextLines& lines, std::uint64_t first, std::uint64_t count) {
    std::string bytes;
    lines.ForEachSpan(first, count, [&](const char* p, std::size_t size, std::uint64_t) {
        bytes.append(p, size);
        return true;
    });
    return bytes;
}

inline std::shared_ptr<const RecordBlock> recordsOf(std::string_view bytes, int width) {
    return std::make_shared<const RecordBlock>(bufferOf(bytes), width);
}

// A table of `rows` one-byte records, all 0, keyed 1 to rows. The records
// sit in an untouched anonymous mapping, so even 2^32 of them cost nothing.
inline void loadZeros(ValueTable& table, std::int64_t rows) {
    table.LoadRecords(std::make_shared<const RecordBlock>(BigBuffer(static_cast<std::size_t>(rows)), 1));
}
inline constexpr std::int64_t k2To32 = std::int64_t(1) << 32;

// The bytes of a typed file big enough to be held and read as its rows are
// wanted, not read whole at open; every byte differs from its neighbours.
inline std::string BigRecordBytes() {
    std::string bytes(static_cast<std::size_t>(kReadWholeBelow) + 3 * 4096 + 5, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The text of a table file big enough to be held and read as its lines are
// wanted ("1=123\r\n" ...), of at least `atLeast` bytes: keys from 1 up,
// values of one to five digits, so that lines of every length cross the
// edges of the blocks it is read in.
inline std::string BigTableText(std::uint64_t atLeast = kReadWholeBelow + 3 * 4096 + 5) {
    std::string text;
    text.reserve(static_cast<std::size_t>(atLeast) + 32);
    for (std::uint64_t key = 1; text.size() < atLeast; ++key)
        text += std::to_string(key) + "=" + std::to_string((key * 7919 + key / 251) % (key % 5 == 0 ? 10 : 100000)) +
                "\r\n";
    return text;
}

// The records of a small typed file, each byte below 100; another seed
// gives other bytes at every place, so that old and new contents differ
// wherever they are compared.
inline std::string patterned(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251 + static_cast<std::size_t>(seed) * 31) % 100);
    return bytes;
}

// The text of a small table file of `rows` lines ("1=14\r\n" ...); the
// seed changes every value.
inline std::string tableText(int rows, int seed) {
    std::string text;
    for (int i = 1; i <= rows; ++i)
        text += std::to_string(i) + "=" + std::to_string((i * 13 + seed) % 1000) + "\r\n";
    return text;
}

// A table holding the given lines (as a table file would give them).
inline void fill(ValueTable& table, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    table.LoadLines(linesOf(text));
}

// The obvious way to the numbers of a table: every row's value cell, read
// one by one as Find reads it; none for a cell that holds no number.
using CellValues = std::vector<std::optional<std::int64_t>>;
inline CellValues CellValuesOf(const ValueTable& table) {
    CellValues values;
    for (std::int64_t i = 0; i < table.Count(); ++i) {
        std::int64_t v;
        values.push_back(CellNumber(table.ValueAt(RowIndex(i)), v) ? std::optional(v) : std::nullopt);
    }
    return values;
}

inline std::vector<std::string> linesOf(const ValueTable& table) {
    std::vector<std::string> lines;
    for (std::int64_t i = 0; i < table.Count(); ++i)
        lines.push_back(table.Line(RowIndex(i)));
    return lines;
}

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() / ("vendramo-" + std::string(info->test_suite_name()) + "-" +
                                                         info->name() + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> folderEntries() const { return entriesOf(dir_); }

    std::filesystem::path dir_;
};

} // namespace vendramo::test
