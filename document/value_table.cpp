/*
 * Holds a table of key=value lines as a list of pieces: single rows kept as text, or runs of rows
 * over shared records or lines, so that an edit cuts and swaps pieces and leaves the sources as
 * they are. ends_ holds the running row totals by which locate finds a row, and rebuildEnds must
 * follow a change in the pieces' counts. Edits copy the old pieces, change the list, call record
 * and tell the observer; Undo and Redo play the splices back through applySplice. Grid rows count
 * from 1, indexes from 0.
 */
#include "document/value_table.h"

#include "document/errors.h"
#include "document/number_text.h"
#include "document/record_block.h"
#include "document/text_lines.h"

#include <algorithm>
#include <limits>

namespace vendramo {

namespace {
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kWrap = std::int64_t(1) << 32;

// The key is not checked for '=', so the line splits again wherever KeyOfLine finds the key's end.
std::string joinLine(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append(1, '=').append(value);
    return line;
}
} // namespace

// Breaks a run of text lines into single Line calls. The first false stops the run and is passed
// up, which ends the whole visit.
bool RowVisitor::Lines(const TextLines& lines, std::uint64_t first, std::uint64_t count) {
    TextLines::Cursor cursor(lines, first);
    for (std::uint64_t i = 0; i < count; ++i)
        if (!Line(cursor.next()))
            return false;
    return true;
}

// A new table has the one row "1=". ends_ and total_ are set by hand here to match the single
// piece.
ValueTable::ValueTable() {
    pieces_.push_back(Piece::own("1="));
    ends_.push_back(1);
    total_ = 1;
}

ValueTable::~ValueTable() = default;

// Grid rows run from 1 to total_, hence one more than the rows held. An empty table still reports
// 2, which leaves grid row 1 for its blank row.
std::int64_t ValueTable::RowCount() const noexcept { return std::max<std::int64_t>(total_ + 1, 2); }

// --- reading -------------------------------------------------------------

ValueTable::Locator ValueTable::locate(std::int64_t index) const {
    // Finds the first piece whose end lies beyond index. With ends_ 3, 5, 9, index 4 is in piece 1
    // at offset 1, and index 3 is in piece 1 at offset 0. The index must lie in 0 .. total_ - 1;
    // callers check that beforehand.
    const auto it = std::upper_bound(ends_.begin(), ends_.end(), index);
    const auto piece = static_cast<std::size_t>(it - ends_.begin());
    const std::int64_t start = piece == 0 ? 0 : ends_[piece - 1];
    return {piece, static_cast<std::uint64_t>(index - start)};
}

void ValueTable::checkIndex(std::int64_t index) const {
    if (index < 0 || index >= total_)
        throw ListIndexError(index);
}

std::string ValueTable::Line(std::int64_t index) const {
    checkIndex(index);
    const auto at = locate(index);
    return pieces_[at.piece].lineAt(at.offset);
}

// Line returns a temporary that the key is a view into, so the copy has to be made within the same
// expression.
std::string ValueTable::KeyAt(std::int64_t index) const { return std::string(KeyOfLine(Line(index))); }

std::string ValueTable::ValueAt(std::int64_t index) const { return std::string(CellOfLine(Line(index))); }

std::string ValueTable::ValueFromIndex(std::int64_t index) const { return std::string(ValueOfLine(Line(index))); }

std::string ValueTable::Key(std::int64_t gridRow) const {
    // A row outside the table gives an empty key here, where KeyAt throws.
    if (gridRow < 1 || gridRow > total_)
        return {};
    return KeyAt(gridRow - 1);
}

// False for the blank row of an empty table, since no row is held there; SetCurrentRow and
// RemoveRowIfEmpty thus do not try to delete it.
bool ValueTable::IsEmptyRow(std::int64_t gridRow) const {
    if (gridRow < 1 || gridRow > total_)
        return false;
    const std::string line = Line(gridRow - 1);
    return KeyOfLine(line).empty() && CellOfLine(line).empty();
}

void ValueTable::VisitRows(RowVisitor& visitor) const { VisitRows(visitor, 0, total_); }

void ValueTable::VisitRows(RowVisitor& visitor, std::int64_t first, std::int64_t count) const {
    ForEachStretch(first, first + count, false, [&](const Stretch& s) {
        const Piece& piece = s.piece;
        switch (piece.kind) {
        case Piece::Kind::Own:
            return visitor.Line(piece.line);
        case Piece::Kind::Records:
            // The offset moves the record number and the implied key together: a piece with first
            // 100 and key 1, entered at offset 5, gives records from 105 and keys from 6.
            return visitor.Records(*piece.records, piece.first + s.offset, s.count,
                                   piece.key + static_cast<std::int64_t>(s.offset));
        case Piece::Kind::Text:
            if (!piece.renumbered)
                return visitor.Lines(*piece.text, piece.first + s.offset, s.count);
            // A renumbered piece shows other keys than its source lines have, so its lines are
            // made one by one and cannot be handed over as a run.
            for (std::uint64_t i = 0; i < s.count; ++i)
                if (!visitor.Line(piece.lineAt(s.offset + i)))
                    return false;
            return true;
        }
        return true;
    });
}

// Calls fn once per piece that the rows begin .. end - 1 touch, clipped to the table. Returns
// false when fn stopped it, true when all was visited or there was nothing to visit. Going
// backward turns round the order of the pieces alone: a stretch still describes its rows from the
// first up, and fn has to walk them from the end itself.
bool ValueTable::ForEachStretch(std::int64_t begin, std::int64_t end, bool backward,
                                const std::function<bool(const Stretch&)>& fn) const {
    begin = std::max<std::int64_t>(begin, 0);
    end = std::min(end, total_);
    if (begin >= end)
        return true;
    const std::size_t firstPiece = locate(begin).piece;
    const std::size_t lastPiece = locate(end - 1).piece;
    auto stretchOf = [&](std::size_t p) {
        const std::int64_t start = p == 0 ? 0 : ends_[p - 1];
        // With ends_ 3, 5, 9 and rows 4 .. 6 asked for, piece 1 gives offset 1 and one row, and
        // piece 2 gives offset 0 and two rows.
        const std::int64_t from = std::max(begin, start), to = std::min(end, ends_[p]);
        return Stretch{pieces_[p], static_cast<std::uint64_t>(from - start), static_cast<std::uint64_t>(to - from),
                       from};
    };
    if (backward) {
        // Tests before it decrements, so the unsigned p can reach piece 0 without wrapping round.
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

namespace {
std::size_t digitsOf(std::uint64_t value) {
    std::size_t n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}
std::size_t textLengthOf(std::int64_t value) {
    // Negated as an unsigned number, because the least 64-bit integer has no positive counterpart.
    // For -42 the length is 1 + 2.
    return value < 0 ? 1 + digitsOf(0 - static_cast<std::uint64_t>(value)) : digitsOf(static_cast<std::uint64_t>(value));
}
} // namespace

// A width that no key exceeds, found without visiting the rows. It may be larger than the longest
// key present, as a text piece answers for its whole source and a renumbered one with a bound.
std::size_t ValueTable::LongestKeyLength() const {
    std::size_t longest = 0;
    for (const Piece& piece : pieces_) {
        switch (piece.kind) {
        case Piece::Kind::Own:
            longest = std::max(longest, KeyOfLine(piece.line).size());
            break;
        case Piece::Kind::Records:
            // Keys ascend by one through a piece, so the longest text is at one of its ends: for
            // -100 .. 5 it is "-100", at the first.
            longest = std::max({longest, textLengthOf(piece.key),
                                textLengthOf(piece.key + static_cast<std::int64_t>(piece.count) - 1)});
            break;
        case Piece::Kind::Text: {
            const std::uint64_t raw = piece.text->longestKey();
            if (!piece.renumbered) {
                longest = std::max(longest, static_cast<std::size_t>(raw));
                break;
            }
            // A shifted key is a 32-bit integer no further from zero than the
            // largest integer of the raw key's length plus the shift.
            std::uint64_t bound = 9;
            // Raw keys of up to 3 characters shifted by 5 give 999 + 5 = 1004, so 4 digits and a
            // sign make 5. The cap of 11 is the length of "-2147483648".
            for (std::uint64_t d = 1; d < std::min<std::uint64_t>(raw, 10); ++d)
                bound = bound * 10 + 9;
            bound += static_cast<std::uint64_t>(piece.key < 0 ? -piece.key : piece.key);
            longest = std::max(longest, std::min<std::size_t>(11, 1 + digitsOf(bound)));
            break;
        }
        }
    }
    return longest;
}

// Gives the first and last grid row that read from the file, as one pair. Rows between them may
// come from elsewhere: 3 rows of the file, 1 typed row and 4 more of the file give 1 and 8. Empty
// when no piece reads from it.
std::optional<std::pair<std::int64_t, std::int64_t>> ValueTable::RowsReadFrom(const HeldFile* file) const {
    std::optional<std::pair<std::int64_t, std::int64_t>> rows;
    std::int64_t start = 0;
    for (const Piece& piece : pieces_) {
        const auto count = static_cast<std::int64_t>(piece.count);
        if (piece.kind == Piece::Kind::Records && piece.records->file() == file && count > 0) {
            if (!rows)
                rows.emplace(start + 1, start + count);
            rows->second = start + count;
        }
        start += count;
    }
    return rows;
}

// --- the piece list ------------------------------------------------------

void ValueTable::rebuildEnds(std::size_t fromPiece) {
    ends_.resize(pieces_.size());
    // Starts from the end of the piece before, so the entries below fromPiece must still be right.
    // With fromPiece equal to pieces_.size(), after the last piece was taken out, this also leaves
    // total_ correct.
    std::int64_t end = fromPiece == 0 ? 0 : ends_[fromPiece - 1];
    for (std::size_t p = fromPiece; p < pieces_.size(); ++p) {
        end += static_cast<std::int64_t>(pieces_[p].count);
        ends_[p] = end;
    }
    total_ = end;
}

// Makes a piece begin at index and returns its position, or pieces_.size() for the end of the
// table. Splitting one piece of 10 rows at 4 leaves pieces of 4 and 6 rows and returns 1. The rows
// stay the same, but references into pieces_ and positions behind the cut no longer hold.
std::size_t ValueTable::splitAt(std::int64_t index) {
    if (index >= total_)
        return pieces_.size();
    const auto at = locate(index);
    if (at.offset == 0)
        return at.piece;
    Piece right = pieces_[at.piece].splitOff(at.offset);
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(at.piece) + 1, std::move(right));
    rebuildEnds(at.piece);
    return at.piece + 1;
}

void ValueTable::replaceLine(std::int64_t index, std::string line) {
    const std::size_t piece = splitAt(index);
    // The second cut lies behind the piece, so its position stays valid; the other order would let
    // the first cut shift it. Changing row 4 of a 10-row piece leaves pieces of 4, 1 and 5 rows,
    // and as the new piece has one row too, ends_ needs no further update.
    splitAt(index + 1);
    pieces_[piece] = Piece::own(std::move(line));
}

void ValueTable::insertLine(std::int64_t index, std::string line) {
    // An index of total_ is allowed and appends the row.
    const std::size_t piece = splitAt(index);
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(piece), Piece::own(std::move(line)));
    rebuildEnds(piece);
}

void ValueTable::eraseRow(std::int64_t index) {
    const std::size_t piece = splitAt(index);
    splitAt(index + 1);
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(piece));
    rebuildEnds(piece);
}

void ValueTable::replaceAll(std::vector<Piece> pieces) {
    const bool hadRows = total_ > 0;
    // Emptying an empty table changes nothing, so it leaves no step in the history and tells
    // nobody.
    if (!hadRows && pieces.empty())
        return;
    const Group group(*this);
    const std::int64_t before = current_;
    if (observer_)
        observer_->BeginReset();
    RowPieces old = std::move(pieces_);
    pieces_ = std::move(pieces);
    // record and clampCurrent both use total_, so the ends come first; record then copies the new
    // rows out of the table by their count.
    rebuildEnds(0);
    clampCurrent();
    record(0, std::move(old), total_, before, false, true);
    if (observer_) {
        observer_->EndReset();
        observer_->CurrentRowChanged(current_);
    }
    notifyChanged();
}

// Keeps current_ within the table, and at 1 when the table is empty, where grid row 1 is the blank
// row.
void ValueTable::clampCurrent() { current_ = std::clamp<std::int64_t>(current_, 1, std::max<std::int64_t>(total_, 1)); }

void ValueTable::notifyChanged() {
    if (observer_)
        observer_->Changed();
}

// --- recording and replaying changes ----------------------------------------

RowPieces ValueTable::copyRows(std::int64_t begin, std::int64_t end) {
    // Cuts at both borders so that the copy holds exactly these rows; it may therefore lengthen
    // pieces_, though the table reads the same. Copied pieces share their records or lines, so the
    // cost goes by pieces, not by rows.
    const std::size_t from = splitAt(begin);
    const std::size_t to = splitAt(end);
    return RowPieces(pieces_.begin() + static_cast<std::ptrdiff_t>(from),
                     pieces_.begin() + static_cast<std::ptrdiff_t>(to));
}

// Rows [first, first + insertedRows) now stand where `removed` stood.
void ValueTable::record(std::int64_t first, RowPieces removed, std::int64_t insertedRows,
                        std::int64_t currentBefore, bool typing, bool wholeTable) {
    // Call it after the change and after current_ has its new value: the inserted rows are copied
    // out of the table as it stands now. The removed rows must have been copied before the change.
    Splice splice;
    splice.first = first;
    splice.removed = std::move(removed);
    splice.inserted = copyRows(first, first + insertedRows);
    splice.currentBefore = currentBefore;
    splice.currentAfter = current_;
    splice.typing = typing;
    splice.wholeTable = wholeTable;
    history_.Record(std::move(splice));
}

void ValueTable::splicePieces(std::int64_t first, std::int64_t removeRows, const RowPieces& insert) {
    // from is found first because the cut at the end cannot move it. Removing 0 rows makes both
    // positions equal, which leaves a plain insertion.
    const std::size_t from = splitAt(first);
    const std::size_t to = splitAt(first + removeRows);
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(from),
                  pieces_.begin() + static_cast<std::ptrdiff_t>(to));
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(from), insert.begin(), insert.end());
    rebuildEnds(from);
}

// Puts `insert` in place of rows [first, first + removeRows), telling the
// observer as the change was told when it was made.
void ValueTable::applySplice(std::int64_t first, std::int64_t removeRows, const RowPieces& insert, bool wholeTable) {
    const std::int64_t insertRows = RowsIn(insert);
    if (wholeTable) {
        if (observer_)
            observer_->BeginReset();
        splicePieces(first, removeRows, insert);
        clampCurrent();
        if (observer_)
            observer_->EndReset();
        return;
    }
    // Equal counts mean the rows keep their places, so one RowsChanged is enough. Otherwise the
    // rows go out and come in as two steps, with the observer called before and after the change
    // in both.
    if (removeRows == insertRows) {
        splicePieces(first, removeRows, insert);
        if (observer_ && insertRows > 0)
            observer_->RowsChanged(first, first + insertRows - 1);
        return;
    }
    if (removeRows > 0) {
        if (observer_)
            observer_->BeginRemoveRows(first, first + removeRows - 1);
        splicePieces(first, removeRows, {});
        // The current row has to lie within the shortened table before the observer hears that the
        // rows are gone.
        clampCurrent();
        if (observer_)
            observer_->EndRemoveRows();
    }
    if (insertRows > 0) {
        if (observer_)
            observer_->BeginInsertRows(first, first + insertRows - 1);
        splicePieces(first, 0, insert);
        if (observer_)
            observer_->EndInsertRows();
    }
}

void ValueTable::finishStep(const HistoryStep& step, std::int64_t current) {
    current_ = current;
    clampCurrent();
    if (observer_) {
        observer_->CurrentRowChanged(current_);
        // Brings the place of the step's first splice into view; first is an index, hence + 1. It
        // is clamped because undoing an insertion may have shortened the table past it.
        const std::int64_t changed = step.splices.empty() ? current_ : step.splices.front().first + 1;
        observer_->ShowRow(std::clamp<std::int64_t>(changed, 1, std::max<std::int64_t>(total_, 1)));
    }
    notifyChanged();
    historyChanged();
}

void ValueTable::historyChanged() {
    if (historyListener_)
        historyListener_();
}

bool ValueTable::Undo() {
    const HistoryStep* step = history_.TakeUndo();
    if (!step)
        return false;
    // Goes backward, since a splice counts its rows in the table as the splices before it left it.
    // The inserted rows are taken out by number and the removed ones put back; neither applySplice
    // nor finishStep calls record, so replaying adds no step.
    for (auto it = step->splices.rbegin(); it != step->splices.rend(); ++it) {
        current_ = it->currentAfter;
        applySplice(it->first, RowsIn(it->inserted), it->removed, it->wholeTable);
    }
    finishStep(*step, step->currentBefore);
    return true;
}

bool ValueTable::Redo() {
    const HistoryStep* step = history_.TakeRedo();
    if (!step)
        return false;
    for (const Splice& splice : step->splices) {
        // Set before the splice, so that the clamping inside starts from the row that was current
        // when the change was first made.
        current_ = splice.currentBefore;
        applySplice(splice.first, RowsIn(splice.removed), splice.inserted, splice.wholeTable);
    }
    finishStep(*step, step->currentAfter);
    return true;
}

void ValueTable::BeginGroup() { history_.BeginGroup(current_); }

void ValueTable::EndGroup() {
    // Groups nest, and the listener is told once, when the outermost one closes. InGroup is read
    // before and after to see that.
    const bool outermost = history_.InGroup();
    history_.EndGroup(current_);
    if (outermost && !history_.InGroup())
        historyChanged();
}

void ValueTable::ClearHistory() {
    history_.Clear();
    historyChanged();
}

// --- the current row -----------------------------------------------------

void ValueTable::SetCurrentRow(std::int64_t gridRow) {
    std::int64_t target = std::clamp<std::int64_t>(gridRow, 1, std::max<std::int64_t>(total_, 1));
    // Choosing the current row again does nothing: an empty row stays, and typing goes on in the
    // same step.
    if (target == current_)
        return;
    // Typing goes on as one step only while the editor stays on its row.
    history_.EndTyping();
    const Group group(*this);
    const std::int64_t left = current_;
    if (IsEmptyRow(left)) {
        // An empty row goes when the selection leaves it. With row 3 empty and row 5 chosen,
        // deleting row 3 moves the wanted row up to 4, which is why target is lowered.
        DeleteRow(left);
        if (target > left)
            --target;
    }
    current_ = std::clamp<std::int64_t>(target, 1, std::max<std::int64_t>(total_, 1));
    if (observer_)
        observer_->CurrentRowChanged(current_);
}

// --- changing ------------------------------------------------------------

void ValueTable::Clear() {
    if (total_ == 0)
        return;
    replaceAll({});
}

// Fills the current row when it is empty, whatever append says; otherwise the row goes to the end
// or above the current one. In an empty table current_ is 1, so both ways give index 0. Returns
// the new row's grid number.
std::int64_t ValueTable::InsertRow(std::string_view key, std::string_view value, bool append) {
    const Group group(*this);
    const std::int64_t r = current_;
    std::int64_t index;
    if (IsEmptyRow(r)) {
        index = r - 1;
        // Copied before the line is replaced, because record can copy just the new state from the
        // table.
        RowPieces old = copyRows(index, index + 1);
        replaceLine(index, joinLine(key, value));
        record(index, std::move(old), 1, r);
        if (observer_)
            observer_->RowsChanged(index, index);
    } else {
        index = append ? total_ : r - 1;
        if (observer_)
            observer_->BeginInsertRows(index, index);
        insertLine(index, joinLine(key, value));
        record(index, {}, 1, r);
        if (observer_) {
            observer_->EndInsertRows();
            // Sent although the number has not changed: after an insertion above, the new row
            // stands at current_, while an appended row leaves the selection where it was.
            observer_->CurrentRowChanged(current_);
        }
    }
    notifyChanged();
    return index + 1;
}

void ValueTable::SetKey(std::int64_t gridRow, std::string_view key) {
    const std::int64_t index = gridRow - 1;
    checkIndex(index);
    const Group group(*this);
    RowPieces old = copyRows(index, index + 1);
    // The new line is built from the old value before replaceLine runs. The row becomes a piece of
    // its own, even when it came from a file.
    replaceLine(index, joinLine(key, ValueAt(index)));
    record(index, std::move(old), 1, current_);
    if (observer_)
        observer_->RowsChanged(index, index);
    notifyChanged();
}

void ValueTable::SetValue(std::int64_t gridRow, std::string_view text) {
    const std::int64_t index = gridRow - 1;
    const Group group(*this);
    RowPieces old;
    if (total_ == 0 && index == 0) {
        // The blank row of an empty table becomes a row of its own, with no key.
        if (text.empty())
            return;
        // The observer hears of an insertion first and of a changed row further down, in the order
        // it happens: an empty line goes in, then gets its text. old stays empty, so undoing this
        // takes the row out again.
        if (observer_)
            observer_->BeginInsertRows(0, 0);
        insertLine(0, std::string());
        if (observer_)
            observer_->EndInsertRows();
        notifyChanged();
        replaceLine(0, joinLine({}, text));
    } else {
        checkIndex(index);
        old = copyRows(index, index + 1);
        replaceLine(index, joinLine(KeyAt(index), text));
    }
    // The last argument marks the change as typing, which lets the history join it with its
    // neighbours until SetCurrentRow calls EndTyping.
    record(index, std::move(old), 1, current_, true);
    if (observer_)
        observer_->RowsChanged(index, index);
    notifyChanged();
}

void ValueTable::DeleteRow(std::int64_t gridRow) {
    const std::int64_t index = gridRow - 1;
    checkIndex(index);
    const Group group(*this);
    const std::int64_t before = current_;
    RowPieces old = copyRows(index, index + 1);
    if (observer_)
        observer_->BeginRemoveRows(index, index);
    eraseRow(index);
    // Matters when the last row goes: deleting row 3 of 3 while it is current makes row 2 current.
    // record needs the clamped value for redo.
    clampCurrent();
    record(index, std::move(old), 0, before);
    if (observer_) {
        observer_->EndRemoveRows();
        if (current_ != before)
            observer_->CurrentRowChanged(current_);
    }
    notifyChanged();
}

void ValueTable::DeleteRows(std::int64_t firstGridRow, std::int64_t lastGridRow) {
    // Grid rows first .. last, both included, become the indexes begin .. end - 1, so last needs
    // no - 1. firstGridRow must not be greater than lastGridRow.
    const std::int64_t begin = firstGridRow - 1, end = lastGridRow;
    checkIndex(begin);
    checkIndex(end - 1);
    const std::int64_t count = end - begin;
    const Group group(*this);
    const std::int64_t before = current_;
    RowPieces old = copyRows(begin, end);
    if (observer_)
        observer_->BeginRemoveRows(begin, end - 1);
    splicePieces(begin, count, {});
    // The current row keeps its row when it lay below the rows deleted, and
    // goes to the row that took their place when it was one of them.
    if (current_ > end)
        current_ -= count;
    else if (current_ > begin)
        current_ = begin + 1;
    clampCurrent();
    record(begin, std::move(old), 0, before);
    if (observer_) {
        observer_->EndRemoveRows();
        if (current_ != before)
            observer_->CurrentRowChanged(current_);
    }
    notifyChanged();
}

// Puts the lines in place of removeCount rows at index, as one piece over the shared text. An
// index of total_ appends, and null or empty lines make it a plain deletion.
void ValueTable::ReplaceRows(std::int64_t index, std::int64_t removeCount, std::shared_ptr<const TextLines> lines) {
    if (index < 0 || index > total_ || removeCount < 0 || index + removeCount > total_)
        throw ListIndexError(index < 0 || index > total_ ? index : index + removeCount);
    RowPieces insert;
    if (lines && lines->count() > 0) {
        Piece piece;
        piece.kind = Piece::Kind::Text;
        // The count is read before lines is moved into the piece on the next line.
        piece.count = lines->count();
        piece.text = std::move(lines);
        insert.push_back(std::move(piece));
    }
    const std::int64_t insertRows = RowsIn(insert);
    if (removeCount == 0 && insertRows == 0)
        return;
    const Group group(*this);
    const std::int64_t before = current_;
    RowPieces old = copyRows(index, index + removeCount);
    applySplice(index, removeCount, insert, false);
    // Rows taken out on the way may have pulled the current row up.
    current_ = before;
    clampCurrent();
    record(index, std::move(old), insertRows, before);
    if (observer_ && current_ != before)
        observer_->CurrentRowChanged(current_);
    notifyChanged();
}

bool ValueTable::RemoveRowIfEmpty(std::int64_t gridRow) {
    if (!IsEmptyRow(gridRow))
        return false;
    DeleteRow(gridRow);
    return true;
}

// Shifts the keys of piece p by delta, moves p past what it shifted and adds those rows to done.
// At a key that is no integer it throws, with done counting the rows before that key, which keep
// their new keys. The whole piece is shifted, so the caller first cuts the pieces to the rows it
// wants.
void ValueTable::renumberPiece(std::size_t& p, std::int32_t delta, std::int64_t& done) {
    Piece& piece = pieces_[p];
    switch (piece.kind) {
    case Piece::Kind::Own: {
        const std::string_view key = KeyOfLine(piece.line);
        const auto value = ParseInteger(key);
        if (!value)
            throw ConvertError(key);
        // Only the key is replaced; the rest of the line, from '=' on, is kept as it was.
        piece.line = IntToText(WrapAdd32(*value, delta)) + piece.line.substr(key.size());
        ++done;
        ++p;
        return;
    }
    case Piece::Kind::Text: {
        // The source may already know that these keys are integers, which saves reading the lines.
        // A piece renumbered earlier has passed this test and needs no other.
        if (!piece.renumbered && !piece.text->keysAreIntegers(piece.first, piece.count)) {
            // Keys become integers from here on; find where one is not.
            TextLines::Cursor cursor(*piece.text, piece.first);
            std::uint64_t valid = 0;
            std::string_view failed;
            for (; valid < piece.count; ++valid) {
                const std::string_view key = KeyOfLine(cursor.next());
                if (!ParseInteger(key)) {
                    failed = key;
                    break;
                }
            }
            if (valid < piece.count) {
                const std::string badKey(failed);
                if (valid > 0) {
                    // Cuts the piece just before the bad key. If it ends at row 20 with 10 rows
                    // and 3 are valid, the cut is at 20 - 7 = 13. The split may move the pieces in
                    // memory, so piece is not used after it and head is looked up anew.
                    splitAt(ends_[p] - static_cast<std::int64_t>(piece.count - valid));
                    Piece& head = pieces_[p];
                    head.renumbered = true;
                    head.key = delta;
                    done += static_cast<std::int64_t>(head.count);
                }
                throw ConvertError(badKey);
            }
            piece.renumbered = true;
            piece.key = delta;
        } else if (!piece.renumbered) {
            piece.renumbered = true;
            piece.key = delta;
        } else {
            // For text, key holds the total shift and the lines stay unchanged, so a second
            // renumbering just adds to it: +1 and then -1 leaves 0.
            piece.key = WrapAdd32(piece.key, delta);
        }
        done += static_cast<std::int64_t>(piece.count);
        ++p;
        return;
    }
    case Piece::Kind::Records: {
        const std::int64_t start = ends_[p] - static_cast<std::int64_t>(piece.count);
        const std::int64_t firstKey = piece.key;
        const auto n = static_cast<std::int64_t>(piece.count);
        // Rows whose implied key is a valid integer come first (keys ascend).
        const std::int64_t valid =
            (firstKey < kIntMin || firstKey > kIntMax) ? 0 : std::min(n, kIntMax - firstKey + 1);
        if (valid == 0)
            throw ConvertError(IntToText(firstKey));
        // Keys that leave the 32-bit range wrap round: they form one run at
        // the end (adding) or the start (subtracting) of the valid rows.
        std::int64_t wrapFrom = valid, wrapTo = valid;
        if (delta > 0) {
            // The first offset whose shifted key would pass the maximum. From key 2147483640 with
            // delta 3 it is 5: offsets 0 .. 4 reach 2147483647 at most, and offset 5 becomes
            // -2147483648.
            wrapFrom = std::clamp<std::int64_t>(kIntMax - delta - firstKey + 1, 0, valid);
        } else if (delta < 0) {
            wrapFrom = 0;
            // The number of keys that would fall below the minimum. From -2147483648 with delta -2
            // it is 2, and those two become 2147483646 and 2147483647. With delta 0 no run wraps.
            wrapTo = std::clamp<std::int64_t>(kIntMin - delta - firstKey, 0, valid);
        }
        // Cuts are given as rows from the saved start, so earlier cuts do not disturb later ones;
        // 0 and n are piece borders already. Splitting is needed because a piece holds one first
        // key and its keys must ascend by one.
        for (std::int64_t cut : {wrapFrom, wrapTo, valid})
            if (cut > 0 && cut < n)
                splitAt(start + cut);
        // The piece is now cut into runs; shift each.
        std::int64_t offset = 0;
        while (offset < valid) {
            // Looked up anew in each round, since the cuts above may have moved the pieces in
            // memory.
            Piece& run = pieces_[p];
            const bool wraps = offset >= wrapFrom && offset < wrapTo;
            run.key += delta + (wraps ? (delta > 0 ? -kWrap : kWrap) : 0);
            offset += static_cast<std::int64_t>(run.count);
            done += static_cast<std::int64_t>(run.count);
            ++p;
        }
        // Thrown after the valid rows are shifted and counted, so that RenumberKeys can record
        // them.
        if (valid < n)
            throw ConvertError(IntToText(firstKey + valid));
        return;
    }
    }
}

void ValueTable::RenumberKeys(std::int64_t firstGridRow, std::int64_t lastGridRow, std::int32_t delta) {
    const std::int64_t begin = std::max<std::int64_t>(firstGridRow - 1, 0);
    const std::int64_t end = std::min<std::int64_t>(lastGridRow, total_);
    if (begin >= end)
        return;
    const Group group(*this);
    // Apart from keeping the old keys, this cuts the table at begin and end, so the pieces the
    // loop meets lie wholly within the range.
    RowPieces old = copyRows(begin, end);
    std::size_t p = splitAt(begin);
    std::int64_t done = 0;
    // What happened is recorded, also when a key that is no integer stopped
    // it part-way: the rows before that key have their new keys.
    auto report = [&] {
        if (done == 0)
            return;
        // old is cut down to the rows that were shifted, so that the splice takes out as many rows
        // as it puts in.
        KeepRows(old, done);
        record(begin, std::move(old), done, current_);
        if (observer_)
            observer_->RowsChanged(begin, begin + done - 1);
        notifyChanged();
    };
    try {
        // renumberPiece moves p and done on together, also when it cuts a piece into several, so p
        // stays at the first piece not shifted yet.
        while (begin + done < end)
            renumberPiece(p, delta, done);
    } catch (...) {
        report();
        throw;
    }
    report();
}

void ValueTable::LoadRecords(std::shared_ptr<const RecordBlock> records) {
    std::vector<Piece> pieces;
    if (records && records->count() > 0) {
        Piece piece;
        piece.kind = Piece::Kind::Records;
        piece.count = records->count();
        // Records hold no keys; the rows get the implied keys 1, 2, 3 and so on from this one
        // number. Null or empty records leave an empty table.
        piece.key = 1;
        piece.records = std::move(records);
        pieces.push_back(std::move(piece));
    }
    replaceAll(std::move(pieces));
}

void ValueTable::LoadLines(std::shared_ptr<const TextLines> lines) {
    std::vector<Piece> pieces;
    if (lines && lines->count() > 0) {
        Piece piece;
        piece.kind = Piece::Kind::Text;
        piece.count = lines->count();
        piece.text = std::move(lines);
        pieces.push_back(std::move(piece));
    }
    replaceAll(std::move(pieces));
}

// --- whole commands ----------------------------------------------------------

void ValueTable::NewDocument() {
    // The order matters: in a cleared table InsertRow makes the only row, and clearing the history
    // last means that neither step can be undone.
    Clear();
    InsertRow("1", "", false);
    ClearHistory();
}

// Makes a row keyed by its own position and raises the keys below by one. With keys 1, 2, 3 and
// gridRow 2, a row "2=" goes in above the old second row, whose key becomes 3, and the last
// becomes 4. Returns the new row's grid number.
std::int64_t ValueTable::InsertRowShiftingKeys(std::int64_t gridRow) {
    const Group group(*this);
    const std::int64_t at = std::clamp<std::int64_t>(gridRow, 1, total_ + 1);
    if (at <= std::max<std::int64_t>(total_, 1)) {
        // As adding at the top does it: the selection goes to the row first
        // (leaving an empty row behind removes it), then the new row fills
        // that row when it is empty or goes above it.
        SetCurrentRow(at);
        // Read back from current_, because leaving an empty row higher up deletes it and moves the
        // wanted row up by one.
        const std::int64_t row = current_;
        InsertRow(IntToText(row), "", false);
        if (row < total_)
            RenumberKeys(row + 1, total_, 1);
        return row;
    }
    // After the last row: nothing below to renumber.
    SetCurrentRow(total_);
    if (IsEmptyRow(current_)) {
        const std::int64_t row = current_;
        InsertRow(IntToText(row), "", true);
        return row;
    }
    // total_ is read after SetCurrentRow, which may have deleted an empty row. Appending does not
    // move the selection, so the next line does.
    const std::int64_t row = InsertRow(IntToText(total_ + 1), "", true);
    SetCurrentRow(row);
    return row;
}

void ValueTable::DeleteRowShiftingKeys(std::int64_t gridRow) {
    if (total_ == 0)
        return; // only the blank row is showing
    const Group group(*this);
    DeleteRow(gridRow);
    // The row that was below now stands at gridRow, so the shift starts there; after the last row
    // was deleted the range is empty and nothing happens. A key that is no integer makes this
    // throw with the deletion already done and recorded.
    RenumberKeys(gridRow, total_, -1);
}

void ValueTable::DeleteRowsShiftingKeys(std::int64_t firstGridRow, std::int64_t lastGridRow) {
    if (total_ == 0)
        return; // only the blank row is showing
    const std::int64_t first = std::clamp<std::int64_t>(firstGridRow, 1, total_);
    // Clamped from first upward, so the range holds at least one row, as DeleteRows needs.
    const std::int64_t last = std::clamp<std::int64_t>(lastGridRow, first, total_);
    const Group group(*this);
    DeleteRows(first, last);
    // Keys are 32-bit integers that wrap round, so going down by the count
    // is going down by the count modulo 2^32.
    const auto delta = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(last - first + 1));
    RenumberKeys(first, total_, delta);
}

} // namespace vendramo
