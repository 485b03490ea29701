/*
 * Finds rows through the running ends in ends_ and changes the table by cutting and swapping
 * pieces, never by moving rows. Each change first makes piece boundaries with splitAt, then edits
 * pieces_, then has rebuildEnds bring ends_ and total_ back in step, since the next lookup relies
 * on all three agreeing.
 */
#include "document/table/piece_list.h"

#include <algorithm>
#include <cassert>

namespace vendramo {

PieceList::Location PieceList::locate(RowIndex index) const {
    // The first end greater than the index marks the piece: with ends 3 and 8, index 3 gives piece
    // 1, offset 0. Pieces without rows are passed over, as their end equals the one before.
    const auto it = std::upper_bound(ends_.begin(), ends_.end(), index.value());
    const auto piece = static_cast<std::size_t>(it - ends_.begin());
    return {piece, static_cast<std::uint64_t>(index - startOf(piece))};
}

std::string PieceList::lineAt(RowIndex index) const {
    const Location at = locate(index);
    return pieces_[at.piece].lineAt(at.offset);
}

bool PieceList::ForEachStretch(RowRange rows, bool backward, const std::function<bool(const Stretch&)>& fn) const {
    // Clamping lets callers pass open ranges such as RowRange::From, and keeps both locate calls
    // below within the list.
    const RowIndex begin = std::max(rows.begin(), RowIndex(0));
    const RowIndex end = std::min(rows.end(), RowIndex(total_));
    if (begin >= end)
        return true;
    const std::size_t firstPiece = locate(begin).piece;
    const std::size_t lastPiece = locate(end - 1).piece;
    auto stretchOf = [&](std::size_t p) {
        const RowIndex start = startOf(p);
        const RowIndex from = std::max(begin, start), to = std::min(end, RowIndex(ends_[p]));
        // With ends 3 and 8, rows [2, 6) give offset 2, count 1 at index 2, then offset 0, count 3
        // at index 3. The stretch refers to the piece in place, so fn must not change this list.
        return Stretch{pieces_[p], static_cast<std::uint64_t>(from - start), static_cast<std::uint64_t>(to - from),
                       from};
    };
    if (backward) {
        // The test comes before the decrement, so the unsigned p cannot wrap below zero when
        // firstPiece is 0.
        for (std::size_t p = lastPiece + 1; p-- > firstPiece;)
            if (!fn(stretchOf(p)))
                return false;
    } else {
        for (std::size_t p = firstPiece; p <= lastPiece; ++p)
            if (!fn(stretchOf(p)))
                return false;
    }
    return true;
}

// Ends before fromPiece must still be right, as the sum starts from them. fromPiece may equal the
// number of pieces, which only sets the total.
void PieceList::rebuildEnds(std::size_t fromPiece) {
    ends_.resize(pieces_.size());
    std::int64_t end = startOf(fromPiece).value();
    for (std::size_t p = fromPiece; p < pieces_.size(); ++p) {
        end += static_cast<std::int64_t>(pieces_[p].count);
        ends_[p] = end;
    }
    total_ = end;
}

std::size_t PieceList::splitAt(RowIndex index) {
    if (index.value() >= total_)
        return pieces_.size();
    const Location at = locate(index);
    if (at.offset == 0)
        return at.piece;
    RowPiece right = pieces_[at.piece].splitOff(at.offset);
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(at.piece) + 1, std::move(right));
    rebuildEnds(at.piece);
    return at.piece + 1;
}

RowPieces PieceList::copyRows(RowRange rows) {
    // The start is cut first: the second cut inserts only behind it, so `from` stays valid. The
    // cuts remain in the list, but no row changes.
    const std::size_t from = splitAt(rows.begin());
    const std::size_t to = splitAt(rows.end());
    return RowPieces(pieces_.begin() + static_cast<std::ptrdiff_t>(from),
                     pieces_.begin() + static_cast<std::ptrdiff_t>(to));
}

void PieceList::splice(RowIndex first, std::int64_t removeRows, const RowPieces& insert) {
    const std::size_t from = splitAt(first);
    const std::size_t to = splitAt(first + removeRows);
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(from),
                  pieces_.begin() + static_cast<std::ptrdiff_t>(to));
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(from), insert.begin(), insert.end());
    rebuildEnds(from);
}

void PieceList::replacePiece(std::size_t piece, RowPieces replacement) {
    assert(RowsIn(replacement) == static_cast<std::int64_t>(pieces_[piece].count));
    if (replacement.size() == 1) {
        // The usual case: the rows' ends stand where they stood.
        pieces_[piece] = std::move(replacement.front());
        return;
    }
    const auto at = pieces_.begin() + static_cast<std::ptrdiff_t>(piece);
    pieces_.insert(pieces_.erase(at), std::make_move_iterator(replacement.begin()),
                   std::make_move_iterator(replacement.end()));
    rebuildEnds(piece);
}

RowPieces PieceList::Assign(RowPieces pieces) {
    RowPieces old = std::move(pieces_);
    pieces_ = std::move(pieces);
    rebuildEnds(0);
    return old;
}

} // namespace vendramo
