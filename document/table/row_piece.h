// A run of consecutive table rows over one source: records of an opened
// typed file (keys implied by position), lines of a loaded table file, or a
// single line of its own. Sources are immutable and shared, so copying a
// piece costs the same whatever the number of rows it stands for; the table
// and its change history both keep pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vendramo {

class HeldFile;
class RecordBlock;
class TextLines;
class ValueRule;

struct Renumbering;

struct RowPiece {
    enum class Kind : std::uint8_t { Records, Text, Own };
    Kind kind = Kind::Own;
    bool renumbered = false; // Text: each key is its integer plus `key`, wrapped to 32 bits
    std::uint64_t first = 0; // first record or line in the source
    std::uint64_t count = 1;
    std::int64_t key = 0; // Records: key of the first row. Text: the shift.
    std::shared_ptr<const RecordBlock> records;
    std::shared_ptr<const TextLines> text;
    std::string line; // Own
    // Records, Text: the values are the source's as this rule makes them
    // (edits by rule over the rows); none: as the source holds them.
    std::shared_ptr<const ValueRule> rule;

    static RowPiece own(std::string text) {
        RowPiece p;
        p.line = std::move(text);
        return p;
    }

    // The text of row `offset` of the piece.
    std::string lineAt(std::uint64_t offset) const;
    // Whether its rows' values are numbers worked out without text: records,
    // as they stand or under a rule that keeps numbers numbers.
    bool numericValues() const noexcept;
    // Hands the values of rows offset .. offset + count - 1 of a piece with
    // numericValues() to `run` in runs, in order: run(values, n) gives back
    // false to stop. Gives back false when a run stopped it. Throws
    // FileReadError.
    bool ForEachValueRun(std::uint64_t offset, std::uint64_t count,
                         const std::function<bool(const std::int64_t* values, std::uint64_t n)>& run) const;
    // A line of a table file's text as this piece shows it: its renumbered
    // key and its value under the rule. A value read cut (too long to be
    // read whole) stays as it is: a rule could only change the cut text.
    std::string shownLine(std::string_view raw, bool valueCut = false) const;
    // Cuts the piece before row `offset` (0 < offset < count): this piece
    // keeps the rows before, the piece given back holds the rest.
    RowPiece splitOff(std::uint64_t offset);
    // Adds delta to the integer key of each row, in order; keys wrap round
    // in 32 bits. A key that is no integer stops it: the rows before it
    // have their new keys, the rest keep theirs.
    Renumbering renumber(std::int32_t delta) const;
    // The length of its longest key's text, found without reading the rows:
    // exact but for a table file's lines whose keys were shifted, where it
    // is the longest a shifted key can be.
    std::size_t longestKeyLength() const;
    // Whether its rows are records or lines read from the file.
    bool readsFrom(const HeldFile* file) const noexcept;
    // Memory the piece holds of its own, beyond the sources it shares.
    std::size_t ownBytes() const noexcept { return sizeof(RowPiece) + (kind == Kind::Own ? line.capacity() : 0); }
};

using RowPieces = std::vector<RowPiece>;

// What adding a number to the integer keys of a piece's rows made of it.
struct Renumbering {
    RowPieces pieces;                  // stand in the piece's place, holding as many rows
    std::uint64_t rows = 0;            // rows renumbered, from the first on
    std::optional<std::string> badKey; // the key that stopped it: no integer
};

std::int64_t RowsIn(const RowPieces& pieces) noexcept;
// Keeps the first `rows` rows of the pieces.
void KeepRows(RowPieces& pieces, std::int64_t rows);

// The key and the value cell of a line: before the first "=" (empty without
// one), and after it (the whole line without one).
inline std::string_view KeyOfLine(std::string_view line) {
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}
inline std::string_view CellOfLine(std::string_view line) {
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? line : line.substr(eq + 1);
}
// The value a line gives a typed save and type detection: after the first
// "=", and without one the line less its first character.
inline std::string_view ValueOfLine(std::string_view line) {
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? line.substr(line.empty() ? 0 : 1) : line.substr(eq + 1);
}

} // namespace vendramo
