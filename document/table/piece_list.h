// The rows of a table as a list of pieces over their sources, with each
// piece's running end, so that a row is found by a binary search over the
// pieces and not by a walk over the rows.
//
// The list knows rows and pieces only: it finds a row, cuts a piece where a
// change begins, puts pieces in place of rows, and walks the stretches that
// make up a run of rows. What the rows mean (keys, values, the current row)
// and the history of changes belong to the table that holds the list.
//
// A copy shares the sources and copies only the pieces, so a copy taken on
// the window's thread can be read on another while the table changes.
#pragma once

#include "document/table/row_numbers.h"
#include "document/table/row_piece.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vendramo {

class PieceList {
public:
    PieceList() = default;
    explicit PieceList(RowPieces pieces) { Assign(std::move(pieces)); }

    std::int64_t count() const noexcept { return total_; }
    const RowPieces& pieces() const noexcept { return pieces_; }

    // Where the row at `index` (0 <= index < count()) stands.
    struct Location {
        std::size_t piece;
        std::uint64_t offset; // row within the piece
    };
    Location locate(RowIndex index) const;
    // The text of row `index` (0 <= index < count()).
    std::string lineAt(RowIndex index) const;
    // The index of piece p's first row.
    RowIndex startOf(std::size_t piece) const noexcept { return RowIndex(piece == 0 ? 0 : ends_[piece - 1]); }

    // A stretch of consecutive rows over one source: rows offset ..
    // offset + count - 1 of the piece, standing from table index `index` on.
    struct Stretch {
        const RowPiece& piece;
        std::uint64_t offset;
        std::uint64_t count;
        RowIndex index;
    };
    // The stretches that make up the rows (those of them the list has), from
    // the first to the last, or from the last to the first when `backward`.
    // fn gives back false to stop; gives back false when fn stopped it.
    bool ForEachStretch(RowRange rows, bool backward, const std::function<bool(const Stretch&)>& fn) const;

    // --- changing ----------------------------------------------------------
    // Makes a piece boundary at `index` (0 <= index <= count()) and gives
    // back the piece that starts there (pieces().size() at the end).
    std::size_t splitAt(RowIndex index);
    // Copies of the pieces of the rows, cut to them.
    RowPieces copyRows(RowRange rows);
    // Puts `insert` in place of rows [first, first + removeRows).
    void splice(RowIndex first, std::int64_t removeRows, const RowPieces& insert);
    // Puts `replacement`, which holds as many rows, in place of piece p.
    void replacePiece(std::size_t piece, RowPieces replacement);
    // Replaces every piece; gives back the pieces that were.
    RowPieces Assign(RowPieces pieces);

private:
    void rebuildEnds(std::size_t fromPiece);

    RowPieces pieces_;
    std::vector<std::int64_t> ends_; // ends_[p]: rows in pieces 0..p
    std::int64_t total_ = 0;
};

} // namespace vendramo
