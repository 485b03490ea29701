// Shared by the fuzz targets: failing loudly, a scratch folder for file round
// trips, and a plain model of a table (a list of lines) that random edits are
// applied to alongside a real ValueTable, so that every answer the table
// gives can be checked against the obvious one.
#pragma once

#include "document/errors.h"
#include "document/number_text.h"
#include "document/value_table.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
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

#define FUZZ_CHECK(cond, detail)                                                                   \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::vendramo::fuzz::Fail(#cond, (detail));                                               \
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

inline std::string_view KeyOf(std::string_view line) {
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}

inline std::string_view CellOf(std::string_view line) {
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? line : line.substr(eq + 1);
}

// The value a typed save and type detection take from a line.
inline std::string_view ValueOf(std::string_view line) {
    const auto eq = line.find('=');
    if (eq != std::string_view::npos)
        return line.substr(eq + 1);
    return line.size() > 1 ? line.substr(1) : std::string_view();
}

// Short texts from an alphabet that reaches the number parsers' corners;
// never a line break or NUL, so that the lines survive a table file.
inline std::string SomeText(FuzzedDataProvider& in) {
    static constexpr std::string_view kAlphabet = "0123456789-+ $xX.,eE=aF\xC0\xFF";
    std::string text;
    const int length = in.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < length; ++i)
        text += kAlphabet[in.ConsumeIntegralInRange<std::size_t>(0, kAlphabet.size() - 1)];
    return text;
}

// The table as a list of lines, changed the way the grid commands change it.
struct TableModel {
    std::vector<std::string> lines;
    std::int64_t current = 1;

    std::int64_t count() const { return static_cast<std::int64_t>(lines.size()); }
    bool isEmptyRow(std::int64_t gridRow) const {
        if (gridRow < 1 || gridRow > count())
            return false;
        const std::string& line = lines[static_cast<std::size_t>(gridRow - 1)];
        return KeyOf(line).empty() && CellOf(line).empty();
    }
    void clampCurrent() { current = std::clamp<std::int64_t>(current, 1, std::max<std::int64_t>(count(), 1)); }
    std::string& at(std::int64_t gridRow) { return lines[static_cast<std::size_t>(gridRow - 1)]; }
};

// Each row of the table must read as the model's line; reports the first that does not.
inline void CheckSame(const ValueTable& table, const TableModel& model) {
    FUZZ_CHECK(table.Count() == model.count(), "row count");
    FUZZ_CHECK(table.CurrentRow() == model.current, "current row");
    for (std::int64_t i = 0; i < model.count(); ++i) {
        const std::string& want = model.lines[static_cast<std::size_t>(i)];
        const std::string got = table.Line(i);
        FUZZ_CHECK(got == want, "row " + std::to_string(i) + ": '" + got + "' instead of '" + want + "'");
    }
}

// Applies up to a dozen random grid commands to the table and the model
// alike, checking after each that the two still agree: the piece list under
// the table is cut, shifted and renumbered here in ways no single test spells out.
inline void ApplyEdits(FuzzedDataProvider& in, ValueTable& table, TableModel& model) {
    const int edits = in.ConsumeIntegralInRange(0, 12);
    for (int e = 0; e < edits && in.remaining_bytes() > 0; ++e) {
        const std::int64_t n = model.count();
        const std::int64_t row = in.ConsumeIntegralInRange<std::int64_t>(0, n + 1);
        switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0: { // typing a value
            const std::string text = SomeText(in);
            if (n == 0 && row == 1) {
                table.SetValue(row, text);
                if (!text.empty())
                    model.lines.push_back("=" + text);
            } else if (row < 1 || row > n) {
                try {
                    table.SetValue(row, text);
                    Fail("SetValue outside the table did not throw");
                } catch (const ListIndexError&) {
                }
            } else {
                table.SetValue(row, text);
                model.at(row) = std::string(KeyOf(model.at(row))) + "=" + text;
            }
            break;
        }
        case 1: { // typing a key
            const std::string key = SomeText(in);
            if (row < 1 || row > n) {
                try {
                    table.SetKey(row, key);
                    Fail("SetKey outside the table did not throw");
                } catch (const ListIndexError&) {
                }
            } else {
                table.SetKey(row, key);
                model.at(row) = key + "=" + std::string(CellOf(model.at(row)));
            }
            break;
        }
        case 2: { // a new row
            const std::string key = SomeText(in);
            const std::string value = SomeText(in);
            const bool append = in.ConsumeBool();
            const std::int64_t went = table.InsertRow(key, value, append);
            std::int64_t index;
            if (model.isEmptyRow(model.current)) {
                index = model.current - 1;
                model.at(model.current) = key + "=" + value;
            } else {
                index = append ? n : model.current - 1;
                model.lines.insert(model.lines.begin() + index, key + "=" + value);
            }
            FUZZ_CHECK(went == index + 1, "InsertRow's grid row");
            break;
        }
        case 3: // deleting a row
            if (row < 1 || row > n) {
                try {
                    table.DeleteRow(row);
                    Fail("DeleteRow outside the table did not throw");
                } catch (const ListIndexError&) {
                }
            } else {
                table.DeleteRow(row);
                model.lines.erase(model.lines.begin() + (row - 1));
                model.clampCurrent();
            }
            break;
        case 4: { // moving to another row
            table.SetCurrentRow(row);
            std::int64_t target = std::clamp<std::int64_t>(row, 1, std::max<std::int64_t>(n, 1));
            if (target != model.current) {
                const std::int64_t left = model.current;
                if (model.isEmptyRow(left)) {
                    model.lines.erase(model.lines.begin() + (left - 1));
                    if (target > left)
                        --target;
                }
                model.current = std::clamp<std::int64_t>(target, 1, std::max<std::int64_t>(model.count(), 1));
            }
            break;
        }
        case 5: { // renumbering keys
            const std::int64_t last = in.ConsumeIntegralInRange<std::int64_t>(row, n + 1);
            std::int32_t delta;
            switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0: delta = in.ConsumeIntegralInRange(-3, 3); break;
            case 1: delta = std::numeric_limits<std::int32_t>::max() - in.ConsumeIntegralInRange(0, 3); break;
            case 2: delta = std::numeric_limits<std::int32_t>::min() + in.ConsumeIntegralInRange(0, 3); break;
            default: delta = in.ConsumeIntegral<std::int32_t>(); break;
            }
            bool wantFailure = false;
            for (std::int64_t r = std::max<std::int64_t>(row, 1); r <= std::min(last, n); ++r) {
                std::string& line = model.at(r);
                const std::string_view key = KeyOf(line);
                const auto k = ParseInteger(key);
                if (!k) {
                    wantFailure = true;
                    break;
                }
                const auto moved = static_cast<std::int32_t>(static_cast<std::uint32_t>(*k) +
                                                             static_cast<std::uint32_t>(delta));
                line = IntToText(moved) + line.substr(key.size());
            }
            try {
                table.RenumberKeys(row, last, delta);
                FUZZ_CHECK(!wantFailure, "RenumberKeys passed a key that is no integer");
            } catch (const ConvertError&) {
                FUZZ_CHECK(wantFailure, "RenumberKeys refused integer keys");
            }
            break;
        }
        default:
            if (in.ConsumeIntegralInRange(0, 7) == 0) {
                table.Clear();
                model.lines.clear();
                model.clampCurrent();
            }
            break;
        }
        CheckSame(table, model);
    }
}

} // namespace vendramo::fuzz
