// Shared by the fuzz targets: failing loudly, a scratch folder for file round
// trips, and random operations applied to a real ValueTable and to the plain
// model of the unit tests (tests/support/table_model.h) alike, so that every
// answer the table gives can be checked against the obvious one.
#pragma once

#include "document/errors.h"
#include "document/files/big_buffer.h"
#include "document/formats/number_text.h"
#include "document/formats/typed_file.h"
#include "document/table/record_block.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"
#include "tests/support/table_model.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace vendramo::fuzz {

// Prints what went wrong (non-printing bytes escaped) and aborts, which
// libFuzzer records as a crash together with the input.
[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "\n*** check failed: %s\n", what);
    if (!detail.empty()) {
        std::fprintf(stderr, "    ");
        for (const char c : detail.substr(0, 400)) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0x20 && b < 0x7F)
                std::fputc(b, stderr);
            else
                std::fprintf(stderr, "\\x%02X", b);
        }
        std::fprintf(stderr, "\n");
    }
    std::abort();
}

#define FUZZ_CHECK(cond, detail)                                                                                       \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::vendramo::fuzz::Fail(#cond, (detail));                                                                   \
    } while (0)

// A folder of this process for the files the targets write, in
// $VENDRAMO_FUZZ_SCRATCH when set, else on a memory file system when there is
// one (every save ends with an fsync), else in the temporary folder.
inline const std::filesystem::path& ScratchDir() {
    struct Dir {
        std::filesystem::path path;
        Dir() {
            std::error_code ec;
            std::filesystem::path base = "/dev/shm";
            if (const char* chosen = std::getenv("VENDRAMO_FUZZ_SCRATCH"); chosen && *chosen)
                base = chosen;
            else if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
                base = std::filesystem::temp_directory_path();
            path = base / ("vendramo-fuzz-" + std::to_string(::getpid()));
            std::filesystem::remove_all(path, ec);
            std::filesystem::create_directories(path);
        }
        ~Dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Dir dir;
    return dir.path;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in the scratch folder, to see that no save left a temporary file.
inline std::vector<std::string> ScratchEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ScratchDir()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of a table file, cut the simple way: the text ends at the first
// NUL; CR LF, CR and LF each end a line; a break at the very end adds none.
inline std::vector<std::string> SplitLines(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t brk = text.find_first_of("\r\n", pos);
        if (brk == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, brk - pos));
        pos = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

inline std::string JoinCrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text.append(line).append("\r\n");
    return text;
}

using model::CellOf;
using model::KeyOf;
using model::TableModel;

// The value a typed save and type detection take from a line.
inline std::string_view ValueOf(std::string_view line) {
    const auto eq = line.find('=');
    if (eq != std::string_view::npos)
        return line.substr(eq + 1);
    return line.size() > 1 ? line.substr(1) : std::string_view();
}

// Numbers for the random operations, taken from the input (its end first);
// once the input runs out, always the lowest.
struct PickFrom {
    FuzzedDataProvider& in;
    std::int64_t operator()(std::int64_t lo, std::int64_t hi) { return in.ConsumeIntegralInRange(lo, hi); }
};

// The table must read as the model: every row, the current row, the history.
inline void CheckSame(const ValueTable& table, const TableModel& model) {
    if (const auto difference = model::Difference(table, model))
        Fail("table and model differ", *difference);
}

// Opened tables start with no history, as the Open command leaves them.
inline void StartFrom(ValueTable& table, TableModel& model) {
    table.ClearHistory();
    model.clearHistory();
    CheckSame(table, model);
}

inline BigBuffer BufferOf(const std::uint8_t* data, std::size_t size) {
    BigBuffer buffer(size);
    if (size > 0)
        std::memcpy(buffer.data(), data, size);
    return buffer;
}

// Opens the bytes as the table's file, read as records of `width` bytes or
// as text, and the model with the rows it must then show; both start with
// no history.
inline void OpenFromBytes(const std::uint8_t* data, std::size_t size, bool fromRecords, int width, ValueTable& table,
                          TableModel& model) {
    model.lines.clear();
    if (fromRecords) {
        auto records = std::make_shared<const RecordBlock>(BufferOf(data, size / width * width), width);
        for (std::uint64_t i = 0; i < records->count(); ++i)
            model.lines.push_back(std::to_string(i + 1) + "=" + std::to_string(records->at(i)));
        table.LoadRecords(std::move(records));
    } else {
        model.lines = SplitLines({reinterpret_cast<const char*>(data), size});
        table.LoadLines(std::make_shared<const TextLines>(BufferOf(data, size)));
    }
    StartFrom(table, model);
}

// Applies up to a dozen random operations, undo and redo among them, to the
// table and the model alike, checking after each that the two still agree,
// then undoes and redoes everything: the piece list under the table is cut,
// shifted, renumbered and put back here in ways no single test spells out.
inline void ApplyEdits(FuzzedDataProvider& in, ValueTable& table, TableModel& model) {
    PickFrom pick{in};
    const int edits = in.ConsumeIntegralInRange(0, 12);
    for (int e = 0; e < edits && in.remaining_bytes() > 0; ++e)
        if (const auto difference = model::ApplyRandomOperation(pick, table, model))
            Fail("table and model differ", *difference);
    if (const auto difference = model::UndoAndRedoEverything(table, model))
        Fail("undo and redo", *difference);
}

} // namespace vendramo::fuzz
