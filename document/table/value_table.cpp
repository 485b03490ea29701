/*
 * Holds the table's rows as pieces in a PieceList and turns reads, edits, undo and redo into work
 * on those pieces. Reads locate a row's piece or walk stretches of pieces, so a bulk reader can
 * take long runs without a line being built for each row. A recorded change goes in a fixed order:
 * copy the old pieces, change the list, set the current row, then record, because recording reads
 * the new rows and current row back from the table. Undo and redo replay the recorded splices
 * through the same observer calls. Groups join nested operations into one history step, so a
 * command can be built from smaller ones.
 */
#include "document/table/value_table.h"

#include "document/analysis/value_summary.h"
#include "document/edits_by_rule/value_rule.h"
#include "document/errors.h"
#include "document/formats/number_text.h"
#include "document/table/record_block.h"
#include "document/table/text_lines.h"

#include <algorithm>
#include <tuple>

namespace vendramo {

namespace {
// Adds the "=" even after an empty key: ("3", "7") gives "3=7" and ("", "7") gives "=7".
std::string joinLine(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append(1, '=').append(value);
    return line;
}
} // namespace

// A long line goes to Long() with no separate key or tail, its byte range covering the whole line
// as loaded; the visit stops at the first false.
bool RowVisitor::Lines(const TextLines& lines, std::uint64_t first, std::uint64_t count) {
    TextLines::Cursor cursor(lines, first);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string_view line = cursor.next();
        // Asked after next(), since it tells about the line just read.
        if (const TextLines::LongLine* long_ = cursor.lastLong()) {
            if (!Long({lines, *long_, line, {}, long_->start, long_->start + long_->length}))
                return false;
        } else if (!Line(line)) {
            return false;
        }
    }
    return true;
}

// Keys count up from keyBase: keyBase 5 with the values 10 and -3 gives the lines "5=10" and
// "6=-3".
bool RowVisitor::Values(const std::int64_t* values, std::uint64_t count, std::int64_t keyBase) {
    // A signed 64-bit number takes at most 20 characters with its sign, so two of them and the "="
    // fill exactly 41. No terminator is needed, as the line is passed with its length.
    char buffer[41];
    for (std::uint64_t i = 0; i < count; ++i) {
        char* end = FormatSigned(buffer, keyBase + static_cast<std::int64_t>(i));
        *end++ = '=';
        end = FormatSigned(end, values[i]);
        // The view lies in the buffer that the next row overwrites, so a visitor must copy what it
        // wants to keep.
        if (!Line(std::string_view(buffer, static_cast<std::size_t>(end - buffer))))
            return false;
    }
    return true;
}

ValueTable::ValueTable() : rows_({Piece::own("1=")}) {}

ValueTable::~ValueTable() = default;

// One more than the table's rows for the title row. With 0 rows and with 1 row the answer is 2
// alike, because an empty table still shows a blank row.
std::int64_t ValueTable::RowCount() const noexcept { return std::max<std::int64_t>(Count() + 1, 2); }

// --- observers -----------------------------------------------------------

void ValueTable::Subscribe(TableObserver& observer) const {
    // Observers are known by address, so subscribing twice still means being told once.
    if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end())
        observers_.push_back(&observer);
}

// An observer that is not subscribed is passed over quietly.
void ValueTable::Unsubscribe(TableObserver& observer) const {
    const auto it = std::find(observers_.begin(), observers_.end(), &observer);
    if (it == observers_.end())
        return;
    // Erasing here would move the later observers down under the running loop's index, and the
    // next one would miss its call.
    if (telling_ > 0)
        *it = nullptr; // the loop telling them goes on over the gap
    else
        observers_.erase(it);
}

// The argument types are deduced from the member function alone; type_identity_t keeps the passed
// values out of it, so they convert as in a plain call.
template <typename... Args>
void ValueTable::tell(void (TableObserver::*fn)(Args...), std::type_identity_t<Args>... args) const {
    // Counts tellings in progress, because an observer may change the table and so start another
    // one inside this one. As a destructor does the counting down, an exception from an observer
    // still lowers the count.
    struct Telling {
        const ValueTable& table;
        explicit Telling(const ValueTable& t) : table(t) { ++table.telling_; }
        ~Telling() {
            // Gaps are closed only when the outermost telling ends; an outer loop still depends on
            // the positions until then.
            if (--table.telling_ == 0)
                std::erase(table.observers_, nullptr);
        }
    } telling(*this);
    // By index: an observer may subscribe or unsubscribe others while told.
    for (std::size_t i = 0; i < observers_.size(); ++i)
        if (TableObserver* observer = observers_[i])
            (observer->*fn)(args...);
}

// --- reading -------------------------------------------------------------

void ValueTable::checkIndex(RowIndex index) const {
    // Valid indices are 0 to Count() - 1, so on an empty table every index throws, and so does the
    // title row once turned into an index.
    if (index.value() < 0 || index.value() >= Count())
        throw ListIndexError(index.value());
}

std::string ValueTable::Line(RowIndex index) const {
    checkIndex(index);
    return rows_.lineAt(index);
}

// Finds the piece that holds the row, then asks its text about the line there. Records and the
// table's own lines give nullopt.
std::optional<TextLines::LongLine> ValueTable::LongLineOf(RowIndex index) const {
    checkIndex(index);
    // The range must have been checked before this, as the piece found is used at once as an index
    // into the list.
    const PieceList::Location at = rows_.locate(index);
    const Piece& piece = rows_.pieces()[at.piece];
    if (piece.kind != Piece::Kind::Text || !piece.text->hasLongLines())
        return std::nullopt;
    const TextLines::LongLine* line = piece.text->longLine(piece.first + at.offset);
    if (!line)
        return std::nullopt;
    return *line;
}

std::string ValueTable::KeyAt(RowIndex index) const { return std::string(KeyOfLine(Line(index))); }

std::string ValueTable::ValueAt(RowIndex index) const { return std::string(CellOfLine(Line(index))); }

std::string ValueTable::ValueFromIndex(RowIndex index) const { return std::string(ValueOfLine(Line(index))); }

std::string ValueTable::Key(GridRow row) const {
    // Rows outside the table, among them the title row and the blank row of an empty table, answer
    // with an empty key where KeyAt would throw.
    if (row.value() < 1 || row.value() > Count())
        return {};
    return KeyAt(ToRowIndex(row));
}

bool ValueTable::IsEmptyRow(GridRow row) const {
    // The blank row of an empty table counts as not empty, since there is no row behind it.
    // InsertRow and SetCurrentRow rely on this: they would otherwise fill or delete a row that
    // does not exist.
    if (row.value() < 1 || row.value() > Count())
        return false;
    const std::string line = Line(ToRowIndex(row));
    return KeyOfLine(line).empty() && CellOfLine(line).empty();
}

void ValueTable::VisitRows(RowVisitor& visitor) const { VisitRows(visitor, RowRange::Counted(RowIndex(0), Count())); }

void ValueTable::VisitRows(RowVisitor& visitor, RowRange rows) const {
    // Each stretch is handed over in the largest form its piece allows, and a false from the
    // visitor is passed back to end the walk.
    rows_.ForEachStretch(rows, false, [&](const PieceList::Stretch& s) {
        const Piece& piece = s.piece;
        switch (piece.kind) {
        case Piece::Kind::Own:
            return visitor.Line(piece.line);
        case Piece::Kind::Records: {
            // Keys of records follow from position: a piece whose first key is 1 gives key 5 at
            // offset 4.
            std::int64_t key = piece.key + static_cast<std::int64_t>(s.offset);
            if (!piece.rule)
                return visitor.Records(*piece.records, piece.first + s.offset, s.count, key);
            if (piece.numericValues())
                return visitRuledRecords(visitor, piece, s.offset, s.count, key);
            // Under a rule whose results need not be numbers, each row has to be worked out as
            // text.
            for (std::uint64_t i = 0; i < s.count; ++i)
                if (!visitor.Line(piece.lineAt(s.offset + i)))
                    return false;
            return true;
        }
        case Piece::Kind::Text: {
            // Only lines whose keys and values both stand as loaded can go out in bulk; a shifted
            // key or a rule means building each line anew.
            if (!piece.renumbered && !piece.rule)
                return visitor.Lines(*piece.text, piece.first + s.offset, s.count);
            TextLines::Cursor cursor(*piece.text, piece.first + s.offset);
            for (std::uint64_t i = 0; i < s.count; ++i) {
                const std::string_view raw = cursor.next();
                if (const TextLines::LongLine* long_ = cursor.lastLong()) {
                    // A shifted key is an integer, never cut, so the value
                    // is; a rule leaves a cut value as it is, and changes
                    // only a value after a cut key.
                    const std::string shown = piece.shownLine(raw, long_->valueCut());
                    // The long row is described as key, byte range and tail, starting from the
                    // whole line. The views for key and tail point into `shown`, so they last only
                    // for the call to Long().
                    std::string_view key, tail;
                    std::uint64_t from = long_->start, to = long_->start + long_->length;
                    if (piece.renumbered) {
                        key = KeyOfLine(shown);
                        // The new key replaces the old one, so the range skips the old key and
                        // begins right after it: for a line at byte 1000 with a two-byte key, at
                        // 1002.
                        from += long_->keyLength;
                    } else if (!long_->valueCut() && shown != raw) {
                        // Here the rule changed the value, so the bytes of the text serve for the
                        // key alone, and the "=" with the new value comes from the shown line as
                        // the tail.
                        to = long_->start + long_->keyLength;
                        tail = std::string_view(shown).substr(KeyOfLine(shown).size());
                    }
                    if (!visitor.Long({*piece.text, *long_, shown, key, from, to, tail}))
                        return false;
                } else if (!visitor.Line(piece.shownLine(raw))) {
                    return false;
                }
            }
            return true;
        }
        }
        return true;
    });
}

// Records under a rule that keeps numbers numbers, a chunk at a time: a
// chunk whose least and greatest record give the least and greatest number
// under the rule goes to a reader that needs no more as just those; every
// other, as its numbers.
bool ValueTable::visitRuledRecords(RowVisitor& visitor, const Piece& piece, std::uint64_t offset, std::uint64_t count,
                                   std::int64_t key) {
    // Hands the numbers over run by run. `key` is captured by reference and moves on with each
    // run, so the next run starts with the right key.
    auto values = [&](std::uint64_t from, std::uint64_t n) {
        return piece.ForEachValueRun(from, n, [&](const std::int64_t* numbers, std::uint64_t m) {
            const bool goOn = visitor.Values(numbers, m, key);
            key += static_cast<std::int64_t>(m);
            return goOn;
        });
    };
    if (!visitor.TakesSpans())
        return values(offset, count);
    // 1,048,576 rows: 2,500,000 records go as two full chunks and one of 402,848. A chunk that has
    // to be worked out after all costs only its own rows.
    constexpr std::uint64_t kChunk = 1u << 20;
    const RecordBlock& records = *piece.records;
    const int width = records.width();
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min(kChunk, count - done);
        // Gathers the least and greatest stored number of this chunk alone, before the rule is
        // applied.
        ValueSpan raw;
        records.ForEachRun(piece.first + offset + done, n, [&](const unsigned char* bytes, std::uint64_t m) {
            AddRecordsToSpan(width, bytes, m, raw);
            return true;
        });
        // Working copies, which MapSpan turns into the ends under the rule.
        std::int64_t least = raw.least, greatest = raw.greatest;
        std::optional<bool> more;
        if (piece.rule->MapSpan(least, greatest))
            more = visitor.Span(least, greatest, n);
        // Empty either because the rule could not map the span or because the visitor wants the
        // numbers themselves. values() moves the key on by itself, so only a chunk settled as a
        // span adds n here; adding it in both cases would count the rows twice.
        if (!more)
            more = values(offset + done, n);
        else
            key += static_cast<std::int64_t>(n);
        if (!*more)
            return false;
        done += n;
    }
    return true;
}

// Asks each piece for its longest key, so the work here grows with the number of pieces and not of
// rows.
std::size_t ValueTable::LongestKeyLength() const {
    std::size_t longest = 0;
    for (const Piece& piece : rows_.pieces())
        longest = std::max(longest, piece.longestKeyLength());
    return longest;
}

std::optional<RowRange> ValueTable::RowsReadFrom(const HeldFile* file) const {
    std::optional<RowRange> rows;
    const RowPieces& pieces = rows_.pieces();
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (!pieces[p].readsFrom(file))
            continue;
        const RowRange piece = RowRange::Counted(rows_.startOf(p), static_cast<std::int64_t>(pieces[p].count));
        // The first match fixes the beginning and later ones only move the end: with rows 0 to 9
        // and 11 to 19 read from the file, the answer is rows 0 to 19.
        rows = RowRange(rows ? rows->begin() : piece.begin(), piece.end());
    }
    return rows;
}

// --- changing the pieces -------------------------------------------------

void ValueTable::replaceLine(RowIndex index, std::string line) {
    // Cut round the row, then put the line in its piece's place: typing
    // into a row costs the same however many pieces the table has.
    const std::size_t piece = rows_.splitAt(index);
    // The second cut falls after the row, so the position found by the first one still names the
    // row's piece, now one row long.
    rows_.splitAt(index + 1);
    rows_.replacePiece(piece, {Piece::own(std::move(line))});
}

// Like replaceLine and eraseRow, this changes only the pieces; telling the observers and recording
// are left to the caller.
void ValueTable::insertLine(RowIndex index, std::string line) { rows_.splice(index, 0, {Piece::own(std::move(line))}); }

void ValueTable::eraseRow(RowIndex index) { rows_.splice(index, 1, {}); }

void ValueTable::replaceAll(RowPieces pieces) {
    // Replacing nothing by nothing would leave a step in the history that undoes nothing.
    if (Count() == 0 && pieces.empty())
        return;
    const Group group(*this);
    const GridRow before = current_;
    tell(&TableObserver::BeginReset);
    RowPieces old = rows_.Assign(std::move(pieces));
    clampCurrent();
    // Comes after the clamping, because the current row as it now stands is stored as the one to
    // return to on redo.
    record(RowIndex(0), std::move(old), Count(), before, false, true);
    tell(&TableObserver::EndReset);
    // Told even when the number is the same, since another row may now stand there.
    tell(&TableObserver::CurrentRowChanged, current_);
    notifyChanged();
}

GridRow ValueTable::clampRow(GridRow row) const noexcept {
    // With 5 rows, 0 becomes 1 and 9 becomes 5. The upper bound is kept at 1 for an empty table,
    // as std::clamp needs bounds in order.
    return std::clamp(row, GridRow(1), GridRow(std::max<std::int64_t>(Count(), 1)));
}

void ValueTable::clampCurrent() { current_ = clampRow(current_); }

void ValueTable::notifyChanged() { tell(&TableObserver::Changed); }

// --- recording and replaying changes ----------------------------------------

// Rows [first, first + insertedRows) now stand where `removed` stood.
void ValueTable::record(RowIndex first, RowPieces removed, std::int64_t insertedRows, GridRow currentBefore,
                        bool typing, bool wholeTable) {
    Splice splice;
    splice.first = first;
    splice.removed = std::move(removed);
    // Read back from the table, so the rows must already be in place when record() is called. For
    // a pure deletion insertedRows is 0.
    splice.inserted = rows_.copyRows(RowRange::Counted(first, insertedRows));
    splice.currentBefore = currentBefore;
    // Taken from the table as well: a caller that moves the current row has to do so before
    // recording.
    splice.currentAfter = current_;
    splice.typing = typing;
    splice.wholeTable = wholeTable;
    history_.Record(std::move(splice));
}

// Puts `insert` in place of rows [first, first + removeRows), telling the
// observer as the change was told when it was made.
void ValueTable::applySplice(RowIndex first, std::int64_t removeRows, const RowPieces& insert, bool wholeTable) {
    const std::int64_t insertRows = RowsIn(insert);
    // Undoing or redoing a load is told as a reset, as the load itself was.
    if (wholeTable) {
        tell(&TableObserver::BeginReset);
        rows_.splice(first, removeRows, insert);
        clampCurrent();
        tell(&TableObserver::EndReset);
        return;
    }
    // Equal counts are told as changed content: 3 rows for 3 is one RowsChanged, while 3 rows for
    // 5 is a removal of 3 followed by an insertion of 5.
    if (removeRows == insertRows) {
        rows_.splice(first, removeRows, insert);
        if (insertRows > 0)
            tell(&TableObserver::RowsChanged, RowRange::Counted(first, insertRows));
        return;
    }
    if (removeRows > 0) {
        tell(&TableObserver::BeginRemoveRows, RowRange::Counted(first, removeRows));
        rows_.splice(first, removeRows, {});
        // Done before the removal is told as finished, so observers that ask then find a current
        // row within the table.
        clampCurrent();
        tell(&TableObserver::EndRemoveRows);
    }
    if (insertRows > 0) {
        tell(&TableObserver::BeginInsertRows, RowRange::Counted(first, insertRows));
        rows_.splice(first, 0, insert);
        tell(&TableObserver::EndInsertRows);
    }
}

void ValueTable::finishStep(const HistoryStep& step, GridRow current) {
    // Set only now, because the splices may have clamped the current row on the way.
    current_ = current;
    clampCurrent();
    tell(&TableObserver::CurrentRowChanged, current_);
    // The place shown is that of the step's first splice, for undo and redo alike.
    const GridRow changed = step.splices.empty() ? current_ : ToGridRow(step.splices.front().first);
    // Undoing an appended tenth row leaves 9 rows, so the recorded place, grid row 10, is shown as
    // row 9.
    tell(&TableObserver::ShowRow, clampRow(changed));
    notifyChanged();
    historyChanged();
}

void ValueTable::historyChanged() { tell(&TableObserver::HistoryChanged); }

bool ValueTable::Undo() {
    const HistoryStep* step = history_.TakeUndo();
    if (!step)
        return false;
    // Last splice first: each one's row numbers count the rows as the earlier splices left them.
    // Undoing swaps the two sides, so the inserted rows go out and the removed ones come back.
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
    // Redo goes in the order the changes were made, for the same reason that undo goes backwards.
    for (const Splice& splice : step->splices) {
        current_ = splice.currentBefore;
        applySplice(splice.first, RowsIn(splice.removed), splice.inserted, splice.wholeTable);
    }
    finishStep(*step, step->currentAfter);
    return true;
}

// The current row is handed over at both ends of a group, for the step to restore on undo and
// redo.
void ValueTable::BeginGroup() { history_.BeginGroup(current_); }

void ValueTable::EndGroup() {
    // Tells only whether a group was open. Together with the look after EndGroup it picks out the
    // closing of the outermost one, so nested groups send no HistoryChanged of their own.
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

void ValueTable::SetCurrentRow(GridRow row) {
    GridRow target = clampRow(row);
    // Returns before typing is ended, so selecting the same row again does not split a run of
    // typing into two steps.
    if (target == current_)
        return;
    // Typing goes on as one step only while the editor stays on its row.
    history_.EndTyping();
    const Group group(*this);
    const GridRow left = current_;
    // Removing the row left behind moves the rows below it up: going from an empty row 3 to row 7
    // ends on row 6, which holds what row 7 held.
    if (IsEmptyRow(left)) {
        DeleteRow(left);
        if (target > left)
            --target;
    }
    current_ = clampRow(target);
    tell(&TableObserver::CurrentRowChanged, current_);
}

// --- changing ------------------------------------------------------------

void ValueTable::Clear() {
    if (Count() == 0)
        return;
    replaceAll({});
}

GridRow ValueTable::InsertRow(std::string_view key, std::string_view value, bool append) {
    const Group group(*this);
    const GridRow r = current_;
    RowIndex index;
    // The empty row is overwritten in place, so the count stays and observers hear of changed
    // content, not of an insertion. `append` plays no part then.
    if (IsEmptyRow(r)) {
        index = ToRowIndex(r);
        RowPieces old = rows_.copyRows(RowRange::Counted(index, 1));
        replaceLine(index, joinLine(key, value));
        record(index, std::move(old), 1, r);
        tell(&TableObserver::RowsChanged, RowRange::Counted(index, 1));
    } else {
        // On an empty table both choices give index 0.
        index = append ? RowIndex(Count()) : ToRowIndex(r);
        tell(&TableObserver::BeginInsertRows, RowRange::Counted(index, 1));
        insertLine(index, joinLine(key, value));
        record(index, {}, 1, r);
        tell(&TableObserver::EndInsertRows);
        // The current row keeps its number, so after an insertion above it that number stands for
        // the new row.
        tell(&TableObserver::CurrentRowChanged, current_);
    }
    notifyChanged();
    return ToGridRow(index);
}

void ValueTable::SetKey(GridRow row, std::string_view key) {
    const RowIndex index = ToRowIndex(row);
    checkIndex(index);
    // Refused before the group is opened and anything is copied, so a failed call leaves the rows
    // and the history as they were.
    if (const auto line = LongLineOf(index))
        throw LongRowError(row.value(), line->length);
    const Group group(*this);
    RowPieces old = rows_.copyRows(RowRange::Counted(index, 1));
    // The value is read before the line is replaced. A line that had no "=" gets one by being
    // joined again.
    replaceLine(index, joinLine(key, ValueAt(index)));
    record(index, std::move(old), 1, current_);
    tell(&TableObserver::RowsChanged, RowRange::Counted(index, 1));
    notifyChanged();
}

void ValueTable::SetValue(GridRow row, std::string_view text) {
    const RowIndex index = ToRowIndex(row);
    // The range is tested here and not by checkIndex, because index 0 of an empty table is allowed
    // below, while LongLineOf would throw for it.
    if (index.value() >= 0 && index.value() < Count())
        if (const auto line = LongLineOf(index))
            throw LongRowError(row.value(), line->length);
    const Group group(*this);
    RowPieces old;
    if (Count() == 0 && index == RowIndex(0)) {
        // The blank row of an empty table becomes a row of its own, with no key.
        if (text.empty())
            return;
        tell(&TableObserver::BeginInsertRows, RowRange::Counted(index, 1));
        // The row first appears blank and is then filled, so observers hear of an insertion and
        // after it of a change to a row they already know. Typing 5 gives the line "=5".
        insertLine(index, std::string());
        tell(&TableObserver::EndInsertRows);
        notifyChanged();
        replaceLine(index, joinLine({}, text));
    } else {
        checkIndex(index);
        old = rows_.copyRows(RowRange::Counted(index, 1));
        replaceLine(index, joinLine(KeyAt(index), text));
    }
    // In the case of the empty table `old` is still empty, so undo takes the row away again. The
    // last argument marks the change as typing, which SetCurrentRow ends when the row is left.
    record(index, std::move(old), 1, current_, true);
    tell(&TableObserver::RowsChanged, RowRange::Counted(index, 1));
    notifyChanged();
}

void ValueTable::DeleteRow(GridRow row) {
    const RowIndex index = ToRowIndex(row);
    checkIndex(index);
    const Group group(*this);
    const GridRow before = current_;
    RowPieces old = rows_.copyRows(RowRange::Counted(index, 1));
    tell(&TableObserver::BeginRemoveRows, RowRange::Counted(index, 1));
    eraseRow(index);
    // The current row keeps its number unless that lies past the end now: with 5 rows and the
    // fifth current, it becomes 4.
    clampCurrent();
    record(index, std::move(old), 0, before);
    tell(&TableObserver::EndRemoveRows);
    if (current_ != before)
        tell(&TableObserver::CurrentRowChanged, current_);
    notifyChanged();
}

void ValueTable::DeleteRows(RowRange rows) {
    const RowIndex begin = rows.begin(), end = rows.end();
    checkIndex(begin);
    // Both ends are checked before anything is told or changed, so a range reaching past the table
    // deletes nothing.
    checkIndex(end - 1);
    const std::int64_t count = end - begin;
    const GridRow first = ToGridRow(begin), last = ToGridRow(end - 1);
    const Group group(*this);
    const GridRow before = current_;
    RowPieces old = rows_.copyRows({begin, end});
    tell(&TableObserver::BeginRemoveRows, RowRange(begin, end));
    // With grid rows 3 to 5 deleted, a current row 8 becomes 5 and a current row 4 becomes 3.
    rows_.splice(begin, count, {});
    // The current row keeps its row when it lay below the rows deleted, and
    // goes to the row that took their place when it was one of them.
    if (current_ > last)
        current_ -= count;
    else if (current_ >= first)
        current_ = first;
    // Needed when the last rows went: deleting rows 4 and 5 of 5 with row 5 current gives 4 first,
    // then 3.
    clampCurrent();
    record(begin, std::move(old), 0, before);
    tell(&TableObserver::EndRemoveRows);
    if (current_ != before)
        tell(&TableObserver::CurrentRowChanged, current_);
    notifyChanged();
}

void ValueTable::ReplaceRows(RowIndex index, std::int64_t removeCount, std::shared_ptr<const TextLines> lines) {
    const std::int64_t total = Count(), at = index.value();
    // An index equal to the count is allowed and adds at the end. The error names the index when
    // that is out of range, else the end of the rows to remove.
    if (at < 0 || at > total || removeCount < 0 || at + removeCount > total)
        throw ListIndexError(at < 0 || at > total ? at : at + removeCount);
    RowPieces insert;
    // No text, or one without lines, turns the call into a plain removal.
    if (lines && lines->count() > 0) {
        Piece piece;
        piece.kind = Piece::Kind::Text;
        // Read while `lines` still holds the text, which is moved into the piece on the next step.
        piece.count = lines->count();
        piece.text = std::move(lines);
        insert.push_back(std::move(piece));
    }
    const std::int64_t insertRows = RowsIn(insert);
    if (removeCount == 0 && insertRows == 0)
        return;
    const Group group(*this);
    const GridRow before = current_;
    RowPieces old = rows_.copyRows(RowRange::Counted(index, removeCount));
    applySplice(index, removeCount, insert, false);
    // Rows taken out on the way may have pulled the current row up.
    current_ = before;
    clampCurrent();
    record(index, std::move(old), insertRows, before);
    if (current_ != before)
        tell(&TableObserver::CurrentRowChanged, current_);
    notifyChanged();
}

bool ValueTable::RemoveRowIfEmpty(GridRow row) {
    if (!IsEmptyRow(row))
        return false;
    DeleteRow(row);
    return true;
}

void ValueTable::RenumberKeys(RowRange rows, std::int32_t delta) {
    const RowIndex begin = std::max(rows.begin(), RowIndex(0));
    const RowIndex end = std::min(rows.end(), RowIndex(Count()));
    if (begin >= end)
        return;
    const Group group(*this);
    RowPieces old = rows_.copyRows({begin, end});
    std::size_t p = rows_.splitAt(begin);
    std::int64_t done = 0;
    // What happened is recorded, also when a key that is no integer stopped
    // it part-way: the rows before that key have their new keys.
    auto report = [&] {
        // When the very first key is bad nothing has changed, so there is nothing to record or
        // tell.
        if (done == 0)
            return;
        // The copy was made for the whole range and has to be cut to the rows that did change:
        // with a bad key in the fourth row, three rows are recorded.
        KeepRows(old, done);
        record(begin, std::move(old), done, current_);
        tell(&TableObserver::RowsChanged, RowRange::Counted(begin, done));
        notifyChanged();
    };
    try {
        // Each piece renumbers its rows; those of an opened file may come
        // back cut into runs where their keys wrap round.
        while (begin + done < end) {
            Renumbering renumbered = rows_.pieces()[p].renumber(delta);
            // Counted before the pieces are moved away, as it is needed afterwards to step past
            // them.
            const std::size_t pieces = renumbered.pieces.size();
            // Put back before the bad key is looked at, so the rows ahead of it have their new
            // keys when the exception leaves.
            rows_.replacePiece(p, std::move(renumbered.pieces));
            done += static_cast<std::int64_t>(renumbered.rows);
            if (renumbered.badKey)
                throw ConvertError(*renumbered.badKey);
            p += pieces;
        }
    } catch (...) {
        // The rows done so far become a step of their own that can be undone, and the caller still
        // gets the error.
        report();
        throw;
    }
    report();
}

void ValueTable::ApplyRule(RowRange rows, const RuleMaker& ruleFor) {
    // A run this short costs less as rows of its own than as a rule, which
    // the overview summarises over the whole of its source.
    constexpr std::uint64_t kWorkedOutRows = 64;
    const RowIndex begin = std::max(rows.begin(), RowIndex(0));
    const RowIndex end = std::min(rows.end(), RowIndex(Count()));
    if (begin >= end)
        return;
    const Group group(*this);
    // Serves both as the source for the new pieces and as the rows that undo puts back. The new
    // rows go into the table in one splice at the end, so an exception from ruleFor leaves the
    // lines as they were.
    RowPieces old = rows_.copyRows({begin, end});
    RowPieces ruled;
    ruled.reserve(old.size());
    std::shared_ptr<const ValueRule> ownRule; // the rule of rows of the table's own, made once
    // Pieces over one source that followed one rule follow one new rule:
    // the overview then summarises each source under it once.
    std::vector<std::tuple<const ValueRule*, const void*, std::shared_ptr<const ValueRule>>> made;
    // Looks up the pair of earlier rule and source and calls ruleFor only for a pair not met
    // before. The bare pointers stay good because `old` keeps rules and sources alive.
    auto sourceRule = [&](const Piece& piece) {
        const void* source = piece.kind == Piece::Kind::Records ? static_cast<const void*>(piece.records.get())
                                                                : static_cast<const void*>(piece.text.get());
        for (const auto& [earlier, of, rule] : made)
            if (earlier == piece.rule.get() && of == source)
                return rule;
        made.emplace_back(piece.rule.get(), source, ruleFor(piece.rule));
        return std::get<2>(made.back());
    };
    auto ownLine = [&](std::string line) {
        // Rows of the table's own hold their values worked out already, so their rule starts from
        // no earlier one.
        if (!ownRule)
            ownRule = ruleFor(nullptr);
        // No result means the line stays exactly as it is. If the rule turns 5 into 6, "2=5"
        // becomes "2=6".
        if (std::optional<std::string> value = ownRule->ApplyToCell(CellOfLine(line)))
            line = joinLine(KeyOfLine(line), *value);
        ruled.push_back(Piece::own(std::move(line)));
    };
    for (const Piece& piece : old) {
        if (piece.kind == Piece::Kind::Own) {
            ownLine(piece.line);
        } else if (piece.count <= kWorkedOutRows) {
            // A copy under the new rule, from which the lines are read; 64 rows become 64 lines of
            // the table's own, while 65 keep their source.
            Piece under = piece;
            under.rule = ruleFor(piece.rule);
            for (std::uint64_t i = 0; i < under.count; ++i) {
                if (piece.kind == Piece::Kind::Text && piece.text->hasLongLines() &&
                    piece.text->longLine(piece.first + i)) {
                    // A row too long to read whole stays over its text,
                    // under the rule.
                    Piece row = under;
                    row.first += i;
                    row.count = 1;
                    ruled.push_back(std::move(row));
                } else {
                    ruled.push_back(Piece::own(under.lineAt(i)));
                }
            }
        } else {
            // Only the rule differs from the old piece, so the records or text are shared and no
            // row is worked out now.
            ruled.push_back(piece);
            ruled.back().rule = sourceRule(piece);
        }
    }
    rows_.splice(begin, end - begin, ruled);
    // As many rows stand here as before, so the same count is recorded and the current row need
    // not move.
    record(begin, std::move(old), end - begin, current_);
    tell(&TableObserver::RowsChanged, RowRange(begin, end));
    notifyChanged();
}

void ValueTable::LoadRecords(std::shared_ptr<const RecordBlock> records) {
    RowPieces pieces;
    if (records && records->count() > 0) {
        Piece piece;
        piece.kind = Piece::Kind::Records;
        piece.count = records->count();
        // The key of the first row; those below count up from it by position.
        piece.key = 1;
        piece.records = std::move(records);
        pieces.push_back(std::move(piece));
    }
    // Without records the list is empty, which clears the table.
    replaceAll(std::move(pieces));
}

void ValueTable::LoadLines(std::shared_ptr<const TextLines> lines) {
    RowPieces pieces;
    // As with records, a missing or empty text clears the table. The keys are those in the lines
    // themselves.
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
    // Emptying first makes InsertRow add a fresh row instead of filling one. The history goes
    // last, so that neither of these two steps can be undone.
    Clear();
    InsertRow("1", "", false);
    ClearHistory();
}

GridRow ValueTable::InsertRowShiftingKeys(GridRow row) {
    const Group group(*this);
    const GridRow lastRow(Count());
    // With 3 rows, 0 becomes 1 and 9 becomes 4, the place after the last row.
    const GridRow at = std::clamp(row, GridRow(1), lastRow + 1);
    // An empty table comes this way too, as both sides are 1 then.
    if (at <= clampRow(lastRow)) {
        // As adding at the top does it: the selection goes to the row first
        // (leaving an empty row behind removes it), then the new row fills
        // that row when it is empty or goes above it.
        SetCurrentRow(at);
        // Read only now: if an empty row above was left and removed, the place has moved up by
        // one, and the key has to follow it.
        const GridRow inserted = current_;
        InsertRow(IntToText(inserted.value()), "", false);
        // Skipped when the new row is the last. Inserting at row 2 of the keys 1, 2, 3 makes the
        // old 2 and 3 into 3 and 4.
        if (inserted.value() < Count())
            RenumberKeys({ToRowIndex(inserted + 1), RowIndex(Count())}, 1);
        return inserted;
    }
    // After the last row: nothing below to renumber.
    SetCurrentRow(lastRow);
    // An empty last row takes the new key itself, so the table does not grow.
    if (IsEmptyRow(current_)) {
        const GridRow inserted = current_;
        InsertRow(IntToText(inserted.value()), "", true);
        return inserted;
    }
    // Count() is read afresh, because moving the selection may have removed an empty row.
    const GridRow inserted = InsertRow(IntToText(Count() + 1), "", true);
    // Appending does not move the current row, so it is moved here.
    SetCurrentRow(inserted);
    return inserted;
}

void ValueTable::DeleteRowShiftingKeys(GridRow row) {
    if (Count() == 0)
        return; // only the blank row is showing
    const Group group(*this);
    DeleteRow(row);
    // After the deletion this index holds the row that followed: keys 1, 2, 3, 4 without row 2 are
    // 1, 3, 4 and become 1, 2, 3. When the last row went, the range is empty and nothing happens.
    RenumberKeys({ToRowIndex(row), RowIndex(Count())}, -1);
}

void ValueTable::DeleteRowsShiftingKeys(RowRange rows) {
    if (Count() == 0)
        return; // only the blank row is showing
    const RowIndex first = std::clamp(rows.begin(), RowIndex(0), RowIndex(Count() - 1));
    // Never before `first`, so at least one row is deleted. With 10 rows, indices 8 to 14 are cut
    // to 8 and 9.
    const RowIndex last = std::clamp(rows.last(), first, RowIndex(Count() - 1));
    const RowRange deleted = RowRange::Through(first, last);
    const Group group(*this);
    DeleteRows(deleted);
    // Keys are 32-bit integers that wrap round, so going down by the count
    // is going down by the count modulo 2^32.
    const auto delta = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(deleted.size()));
    // Starts where the deleted rows stood: with three rows gone, a key 6 below them becomes 3.
    RenumberKeys({first, RowIndex(Count())}, delta);
}

} // namespace vendramo
