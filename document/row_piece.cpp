/*
 * Makes a row's text only when it is asked for, from the piece's own line, its records or its text
 * lines. Cutting and counting change or read just the pieces' numbers, so the rows in the sources
 * are never touched.
 */
#include "document/row_piece.h"

#include "document/number_text.h"
#include "document/record_block.h"
#include "document/text_lines.h"

#include <algorithm>
#include <cassert>

namespace vendramo {

std::string RowPiece::lineAt(std::uint64_t offset) const {
    switch (kind) {
    case Kind::Own:
        return line;
    case Kind::Records: {
        char buffer[41];
        char* end = FormatRecordRow(buffer, key + static_cast<std::int64_t>(offset), '=', records->at(first + offset));
        return std::string(buffer, end);
    }
    case Kind::Text: {
        const std::string_view raw = text->line(first + offset);
        if (!renumbered)
            return std::string(raw);
        const std::string_view rawKey = KeyOfLine(raw);
        const auto original = ParseInteger(rawKey);
        assert(original && "a renumbered line always has an integer key");
        // Here key is a shift added to the line's own key, and the rest is kept from the separator
        // on: "7=abc" with key 3 gives "10=abc".
        return IntToText(WrapAdd32(original.value_or(0), key)) + std::string(raw.substr(rawKey.size()));
    }
    }
    return {};
}

RowPiece RowPiece::splitOff(std::uint64_t offset) {
    RowPiece right = *this;
    count = offset;
    right.first += offset;
    right.count -= offset;
    // A record's key is counted from the piece's first row, so it moves with the cut; a renumbered
    // text piece's shift holds for every line and stays.
    if (right.kind == Kind::Records)
        right.key += static_cast<std::int64_t>(offset);
    return right;
}

std::int64_t RowsIn(const RowPieces& pieces) noexcept {
    std::int64_t rows = 0;
    for (const RowPiece& piece : pieces)
        rows += static_cast<std::int64_t>(piece.count);
    return rows;
}

void KeepRows(RowPieces& pieces, std::int64_t rows) {
    std::size_t p = 0;
    for (; p < pieces.size() && rows > 0; ++p) {
        const auto count = static_cast<std::int64_t>(pieces[p].count);
        // Keeping 6 rows of pieces of 4, 5 and 3 leaves 4 and 2, and the third is erased.
        if (count > rows)
            pieces[p].count = static_cast<std::uint64_t>(rows);
        rows -= std::min(count, rows);
    }
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(p), pieces.end());
}

} // namespace vendramo
