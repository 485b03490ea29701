// The value table as the obvious program would keep it: a list of lines, a
// current row, and a history of whole snapshots. The unit tests and the
// fuzz targets run random operations on it and on a real ValueTable side by
// side, and every answer the table gives must be the model's.
//
// Only the text is shared between the two; the model is written from the
// rules of the table (its header and the comments of its operations), not
// from its code.
#pragma once

#include "document/edits_by_rule/value_changes.h"
#include "document/errors.h"
#include "document/files/big_buffer.h"
#include "document/formats/cp1251.h"
#include "document/formats/number_text.h"
#include "document/table/row_clipboard.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vendramo::model {

using Lines = std::vector<std::string>;

// The key is the text before the first '='. A line without one has an empty key and is all value:
// "abc" gives key "" and value "abc", while "a=b=c" gives "a" and "b=c". The result is a view into
// the line, so it must be copied before the line is assigned anew.
inline std::string_view KeyOf(std::string_view line) {
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}

// Splits at the same first '=' as KeyOf. Putting key, "=" and value together again does not give
// back a line that had no '=': "abc" would become "=abc".
inline std::string_view CellOf(std::string_view line) {
    const auto eq = line.find('=');
    return eq == std::string_view::npos ? line : line.substr(eq + 1);
}

// An operation opens a Group, changes the lines and reports the change through spliced(). When the
// outermost Group ends, endGroup() turns what was reported into at most one step of the history.
// Operations built from others nest their groups, so the whole of them is undone at once.
class TableModel {
public:
    struct State {
        Lines lines;
        std::int64_t current = 1;
        bool operator==(const State&) const = default;
    };

    // A fresh table has one row, with key 1 and no value. This must stay equal to the start of
    // origin_, or undoing everything on a table never reloaded would seem to end in the wrong
    // place.
    Lines lines{"1="};
    // Counted from 1, and kept within 1 to the row count; it stays 1 when there are no rows.
    std::int64_t current = 1;

    std::int64_t count() const { return static_cast<std::int64_t>(lines.size()); }
    std::size_t undoCount() const { return undo_.size(); }
    std::size_t redoCount() const { return redo_.size(); }
    int groupDepth() const { return depth_; }
    // The table as it was when the history last started afresh.
    const State& origin() const { return origin_; }
    State state() const { return {lines, current}; }

    // A row outside the table is not empty rather than an error, because callers ask about the
    // current row, which is 1 even in a table without rows. Both "" and "=" are empty; "1=" is
    // not, since it has a key.
    bool isEmptyRow(std::int64_t gridRow) const {
        if (gridRow < 1 || gridRow > count())
            return false;
        const std::string& line = at(gridRow);
        return KeyOf(line).empty() && CellOf(line).empty();
    }

    // --- the operations, as ValueTable's header gives them -------------------

    void setCurrentRow(std::int64_t gridRow) {
        // The upper bound is at least 1, since std::clamp needs its bounds in order and a table
        // without rows still has current row 1.
        std::int64_t target = std::clamp<std::int64_t>(gridRow, 1, std::max<std::int64_t>(count(), 1));
        if (target == current)
            return;
        // Moving away ends the run of typing, so later typing in the same row makes a step of its
        // own. Asking for the row that is current already has returned above and leaves the run
        // open.
        typingOpen_ = false;
        Group group(*this);
        const std::int64_t left = current;
        // An empty row is deleted when it is left, and a target below it moves up with its row:
        // leaving empty row 2 for row 4 ends on row 3. Without such a deletion nothing is spliced,
        // so a mere move makes no step to undo.
        if (isEmptyRow(left)) {
            deleteRow(left);
            if (target > left)
                --target;
        }
        current = std::clamp<std::int64_t>(target, 1, std::max<std::int64_t>(count(), 1));
    }

    // An empty current row is filled in place, whatever `append` says. Otherwise the row goes to
    // the end or before the current row. The number of the current row does not change, so with
    // row 3 current a row inserted before it becomes row 3 and is current itself. Gives back the
    // new row's grid number.
    std::int64_t insertRow(const std::string& key, const std::string& value, bool append) {
        Group group(*this);
        std::int64_t index;
        if (isEmptyRow(current)) {
            index = current - 1;
            at(current) = key + "=" + value;
        } else {
            index = append ? count() : current - 1;
            lines.insert(lines.begin() + index, key + "=" + value);
        }
        spliced();
        return index + 1;
    }

    void setValue(std::int64_t gridRow, const std::string& text) {
        Group group(*this);
        // Typing into row 1 of a table without rows creates that row with an empty key. Typing
        // nothing there changes nothing, and as nothing is spliced no step is made.
        if (count() == 0 && gridRow == 1) {
            if (text.empty())
                return;
            lines.push_back("=" + text);
        } else {
            check(gridRow);
            at(gridRow) = std::string(KeyOf(at(gridRow))) + "=" + text;
        }
        // Naming the row marks the change as typing, which lets endGroup() join it to the typing
        // before it in the same row.
        spliced(gridRow);
    }

    void setKey(std::int64_t gridRow, const std::string& key) {
        check(gridRow);
        Group group(*this);
        // The line is split anew the next time it is read, so a key with '=' in it moves the
        // border: key "a=b" on value "5" gives "a=b=5", which reads as key "a" and value "b=5".
        at(gridRow) = key + "=" + std::string(CellOf(at(gridRow)));
        spliced();
    }

    // The current row keeps its number, not its row: with row 3 current, deleting row 1 leaves 3
    // current, which was row 4 before. It is pulled back just when it would lie past the end.
    // deleteRows() differs in this.
    void deleteRow(std::int64_t gridRow) {
        check(gridRow);
        Group group(*this);
        lines.erase(lines.begin() + (gridRow - 1));
        clampCurrent();
        spliced();
    }

    bool removeRowIfEmpty(std::int64_t gridRow) {
        if (!isEmptyRow(gridRow))
            return false;
        deleteRow(gridRow);
        return true;
    }

    // Stops at a key that is no integer; the rows before it keep their new keys.
    void renumberKeys(std::int64_t first, std::int64_t last, std::int32_t delta) {
        Group group(*this);
        bool changed = false;
        for (std::int64_t r = std::max<std::int64_t>(first, 1); r <= std::min(last, count()); ++r) {
            std::string& line = at(r);
            const std::string_view key = KeyOf(line);
            const auto value = ParseInteger(key);
            if (!value) {
                const std::string bad(key);
                // The rows already renumbered must be reported before the throw. The Group ends as
                // the exception leaves, and without a splice the new keys would stay in the table
                // with no step to undo them.
                if (changed)
                    spliced();
                throw ConvertError(bad);
            }
            // Added as unsigned numbers so that a key past the 32-bit edge wraps round, where
            // signed overflow would be undefined: 2147483647 plus 1 becomes -2147483648.
            const auto moved =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(*value) + static_cast<std::uint32_t>(delta));
            // The rest of the line is taken by the length of the old key, so it still starts with
            // '='. `key` looks into this line and must not be used after the assignment.
            line = IntToText(moved) + line.substr(key.size());
            // A row counts as changed once its key is rewritten, even when delta is 0, so that
            // still makes a step.
            changed = true;
        }
        if (changed)
            spliced();
    }

    void clear() { load({}); }

    void load(Lines newLines) {
        // Emptying an empty table makes no step. Loading the very rows the table already has does
        // make one.
        if (lines.empty() && newLines.empty())
            return;
        Group group(*this);
        lines = std::move(newLines);
        clampCurrent();
        spliced();
    }

    // Clearing and inserting make steps of their own, which clearHistory() then drops, leaving the
    // single row "1=" as the new origin. It is meant for when no group is open, as clearHistory()
    // does not close one.
    void newDocument() {
        clear();
        insertRow("1", "", false);
        clearHistory();
    }

    std::int64_t insertRowShiftingKeys(std::int64_t gridRow) {
        Group group(*this);
        const std::int64_t atRow = std::clamp<std::int64_t>(gridRow, 1, count() + 1);
        // Takes in a table without rows, where row 1 is the only place to insert. The row is read
        // back from `current` because the move may have deleted an empty row above the target.
        // With keys 1, 2, 3, inserting at row 2 gives 1, 2, 3, 4, the new row having key 2. A
        // later key that is no integer throws, but the new row stays.
        if (atRow <= std::max<std::int64_t>(count(), 1)) {
            setCurrentRow(atRow);
            const std::int64_t row = current;
            insertRow(IntToText(row), "", false);
            renumberKeys(row + 1, count(), 1);
            return row;
        }
        // The row wanted lies just past the end. An empty last row is filled instead of adding
        // another after it. The row count is read again for the new key because the move here may
        // have deleted the empty row that was left.
        setCurrentRow(count());
        if (isEmptyRow(current)) {
            const std::int64_t row = current;
            insertRow(IntToText(row), "", true);
            return row;
        }
        const std::int64_t row = insertRow(IntToText(count() + 1), "", true);
        setCurrentRow(row);
        return row;
    }

    // The row below the deleted one now has its number, so renumbering starts at gridRow: keys 1,
    // 2, 3, 4 without row 2 become 1, 2, 3. A table without rows is left alone, but in any other a
    // row out of range throws.
    void deleteRowShiftingKeys(std::int64_t gridRow) {
        if (count() == 0)
            return;
        Group group(*this);
        deleteRow(gridRow);
        renumberKeys(gridRow, count(), -1);
    }

    // Rows first to last go; the current row keeps its row, or takes the
    // place of the rows deleted when it was one of them.
    void deleteRows(std::int64_t first, std::int64_t last) {
        // Both ends are checked before anything is erased, so a bad row leaves the table
        // untouched. The caller must give first no greater than last.
        check(first);
        check(last);
        Group group(*this);
        lines.erase(lines.begin() + (first - 1), lines.begin() + last);
        // With rows 3 to 5 deleted, current row 7 becomes 4 and current row 4 becomes 3. If the
        // deleted rows were the last ones, the clamp below then moves the current row up to the
        // new end.
        if (current > last)
            current -= last - first + 1;
        else if (current >= first)
            current = first;
        clampCurrent();
        spliced();
    }

    // Edits by rule over grid rows first to last: each value cell that is a
    // number in the values' syntax (Change), or that the query matches
    // (Replace), gets its new value after the key and "=".
    struct Failures {
        // firstRow is a grid row and, like firstValue, means something just when `rows` is not 0.
        std::int64_t rows = 0, firstRow = 0, firstValue = 0;
    };
    // What a change would do: how many cells are numbers and how many not,
    // and the rows whose result fails.
    std::pair<ChangeCheck, Failures> checkChange(std::int64_t first, std::int64_t last,
                                                 const ValueChange& change) const {
        ChangeCheck check;
        Failures failures;
        for (std::int64_t r = std::max<std::int64_t>(first, 1); r <= std::min(last, count()); ++r) {
            const auto v = ParseWholeNumber(CellOf(at(r)));
            if (!v) {
                ++check.notNumbers;
                continue;
            }
            ++check.numbers;
            // The count goes up for each failing row, but its old value is 0 at the first alone,
            // so that row and value are the ones kept. A failing cell is also counted among the
            // numbers.
            if (!Changed(change, *v) && failures.rows++ == 0) {
                failures.firstRow = r;
                failures.firstValue = *v;
            }
        }
        return {check, failures};
    }
    // A cell that is no number, or whose result fails, gives nothing and keeps its line as it is.
    // Refusing a change with failures is left to the caller, which asks checkChange() first.
    void changeValues(std::int64_t first, std::int64_t last, const ValueChange& change) {
        editCells(first, last, [&](std::string_view cell) -> std::optional<std::string> {
            const auto v = ParseWholeNumber(cell);
            const auto result = v ? Changed(change, *v) : std::nullopt;
            return result ? std::optional<std::string>(std::to_string(*result)) : std::nullopt;
        });
    }
    static std::optional<std::string> replaced(const SearchQuery& what, const std::string& with,
                                               std::string_view cell) {
        // A query for a number or a range compares the cell's value, both ends included, and a
        // match replaces the whole cell. A text query replaces just the parts that match.
        if (what.kind != SearchQuery::Kind::Text) {
            const auto v = ParseWholeNumber(cell);
            const std::int64_t high = what.kind == SearchQuery::Kind::Number ? what.low : what.high;
            return v && *v >= what.low && *v <= high ? std::optional<std::string>(with) : std::nullopt;
        }
        if (cell.find(what.text) == std::string_view::npos)
            return std::nullopt;
        std::string out(cell);
        // The search goes on behind the text put in, so a replacement that contains the text
        // sought is not replaced again: "1" by "11" turns "101" into "11011".
        for (std::size_t at = out.find(what.text); at != std::string::npos; at = out.find(what.text, at + with.size()))
            out.replace(at, what.text.size(), with);
        return out;
    }
    std::int64_t countMatches(std::int64_t first, std::int64_t last, const SearchQuery& what) const {
        std::int64_t n = 0;
        for (std::int64_t r = std::max<std::int64_t>(first, 1); r <= std::min(last, count()); ++r)
            n += replaced(what, "", CellOf(at(r))).has_value();
        // Counts cells and not occurrences: "101" is one match for the text "1". The empty
        // replacement does not matter, as just the presence of a result is looked at.
        return n;
    }
    void replaceAll(std::int64_t first, std::int64_t last, const SearchQuery& what, const std::string& with) {
        editCells(first, last, [&](std::string_view cell) { return replaced(what, with, cell); });
    }
    template <class Edit>
    void editCells(std::int64_t first, std::int64_t last, Edit edit) {
        const std::int64_t from = std::max<std::int64_t>(first, 1), to = std::min(last, count());
        // Rows outside the table are cut off first; a range with none left makes no step.
        if (from > to)
            return;
        Group group(*this);
        for (std::int64_t r = from; r <= to; ++r) {
            std::string& line = at(r);
            if (const std::optional<std::string> cell = edit(CellOf(line)))
                line = std::string(KeyOf(line)) + "=" + *cell;
        }
        // Reported once for the whole range, whether or not a cell was changed, so a replacement
        // that matches nothing in existing rows is still a step.
        spliced();
    }

    void deleteRowsShiftingKeys(std::int64_t first, std::int64_t last) {
        if (count() == 0)
            return;
        // Unlike deleteRows(), a range reaching outside the table is pulled into it instead of
        // throwing. `first` is settled before `last`, whose lower bound it is.
        first = std::clamp<std::int64_t>(first, 1, count());
        last = std::clamp<std::int64_t>(last, first, count());
        Group group(*this);
        deleteRows(first, last);
        // The keys below go down by the number of rows deleted. For rows 2 to 4 that is 0 - 3 in
        // unsigned arithmetic, which wraps and converts to -3.
        renumberKeys(first, count(), static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(last - first + 1)));
    }

    // Each value goes to a row from gridRow down, which keeps its key; rows
    // past the end are added, keyed with their row numbers.
    std::int64_t pasteValues(std::int64_t gridRow, const Lines& values) {
        if (values.empty())
            return 0;
        Group group(*this);
        // Row 0 pastes from the first row, and a row past the end pastes just behind the last.
        const std::int64_t index = std::clamp<std::int64_t>(gridRow - 1, 0, count());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::int64_t row = index + static_cast<std::int64_t>(i) + 1;
            // count() grows with each row added, so `row` is at most one past the end here. Three
            // values pasted at row 3 of 3 replace the value of row 3 and add rows with keys 4 and
            // 5.
            if (row <= count())
                at(row) = std::string(KeyOf(at(row))) + "=" + values[i];
            else
                lines.push_back(IntToText(row) + "=" + values[i]);
        }
        spliced();
        return static_cast<std::int64_t>(values.size());
    }

    // --- the history -----------------------------------------------------------

    void beginGroup() {
        // Just the outermost group takes the snapshot and resets the counters; an inner one would
        // otherwise forget what the outer one had changed before it.
        if (depth_++ == 0) {
            groupBefore_ = state();
            splices_ = 0;
            typingRow_ = 0;
        }
    }

    void endGroup() {
        // The order of the tests matters, as the second one also closes a level. An end without a
        // begin is ignored, and so is a group that spliced nothing, which leaves the redo steps in
        // place.
        if (depth_ == 0 || --depth_ > 0 || splices_ == 0)
            return;
        // A group is typing when its one change came from setValue(). With more changes the row
        // noted is that of the last one alone and says nothing of the others.
        const bool typing = splices_ == 1 && typingRow_ > 0;
        // Typing on in the same row extends the last step: "1", "12", "123" typed into an empty
        // value are undone together. There is a last step, and nothing to redo, because an open
        // run means that a step was just pushed and neither undo nor redo has come since.
        if (typing && typingOpen_ && openRow_ == typingRow_) {
            undo_.back().after = state();
            if (undo_.back().before.lines == lines) { // typed back to where it began
                undo_.pop_back();
                typingOpen_ = false;
            }
            return;
        }
        // Typing the text a cell already has makes no step and keeps the redo steps, but it ends
        // the run of typing. Other operations that leave the same rows do make a step.
        if (typing && groupBefore_.lines == lines) {
            typingOpen_ = false;
            return;
        }
        redo_.clear();
        undo_.push_back({groupBefore_, state()});
        typingOpen_ = typing;
        openRow_ = typingRow_;
    }

    // Refused while a group is open, as the group's changes are not yet a step. The step is copied
    // to the other list before it is removed, and the rows are restored from that copy.
    bool undo() {
        if (depth_ > 0 || undo_.empty())
            return false;
        redo_.push_back(undo_.back());
        undo_.pop_back();
        restore(redo_.back().before);
        return true;
    }

    bool redo() {
        if (depth_ > 0 || redo_.empty())
            return false;
        undo_.push_back(redo_.back());
        redo_.pop_back();
        restore(undo_.back().after);
        return true;
    }

    // Changes already made in an open group are forgotten too, and the present rows become the
    // origin that undoing everything must lead back to.
    void clearHistory() {
        undo_.clear();
        redo_.clear();
        typingOpen_ = false;
        splices_ = 0;
        origin_ = state();
    }

private:
    // Ends the group on every way out of an operation, exceptions included, which keeps the depth
    // balanced and records the rows changed before a failure.
    struct Group {
        explicit Group(TableModel& m) : model(m) { model.beginGroup(); }
        ~Group() { model.endGroup(); }
        TableModel& model;
    };
    struct Step {
        State before, after;
    };

    std::string& at(std::int64_t gridRow) { return lines[static_cast<std::size_t>(gridRow - 1)]; }
    const std::string& at(std::int64_t gridRow) const { return lines[static_cast<std::size_t>(gridRow - 1)]; }
    void check(std::int64_t gridRow) const {
        // The error carries the index counted from 0, so grid row 0 reports -1. Its text is
        // compared with that of the table's own failure, so the number matters.
        if (gridRow < 1 || gridRow > count())
            throw ListIndexError(gridRow - 1);
    }
    void clampCurrent() { current = std::clamp<std::int64_t>(current, 1, std::max<std::int64_t>(count(), 1)); }
    void restore(const State& s) {
        // Typing after an undo or redo must start a step of its own and not extend one that was
        // made earlier.
        typingOpen_ = false;
        lines = s.lines;
        current = s.current;
    }
    // A change of the rows was made; typing names the row typed into.
    void spliced(std::int64_t typingRow = 0) {
        // Counts reports and not rows. A change that is no typing sets the row back to 0.
        ++splices_;
        typingRow_ = typingRow;
    }

    std::vector<Step> undo_, redo_;
    State origin_{{"1="}, 1};
    int depth_ = 0;
    State groupBefore_;
    int splices_ = 0;
    std::int64_t typingRow_ = 0; // the group's one change was typing into this row
    bool typingOpen_ = false;    // the last step is typing into openRow_ that may go on
    std::int64_t openRow_ = 0;
};

// What a view of the table knows of it: the rows and the current row as its
// observer's notifications tell them, each row read once the table says it
// changed. It must always agree with the table itself.
class ViewOfTable : public TableObserver {
public:
    // Reads the table as it stands but does not sign itself up as an observer; whoever makes the
    // view has to do that.
    explicit ViewOfTable(const ValueTable& table) : table_(table) { readAll(); }

    Lines lines;
    std::int64_t current = 1;
    // Later faults are often the result of the first, so they do not replace it.
    std::optional<std::string> fault; // the first notification that made no sense

    void BeginInsertRows(RowRange rows) override { begin(rows.begin().value(), rows.last().value(), Pending::Insert); }
    void EndInsertRows() override {
        if (end(Pending::Insert))
            for (std::int64_t i = first_; i <= last_; ++i)
                lines.insert(lines.begin() + i, table_.Line(RowIndex(i)));
    }
    void BeginRemoveRows(RowRange rows) override {
        const std::int64_t first = rows.begin().value(), last = rows.last().value();
        begin(first, last, Pending::Remove);
        if (last >= static_cast<std::int64_t>(lines.size()))
            note("removing rows the view does not have");
    }
    void EndRemoveRows() override {
        // Tests the range again, because BeginRemoveRows merely notes a bad one, and erasing past
        // the end would be undefined.
        if (end(Pending::Remove) && last_ < static_cast<std::int64_t>(lines.size()))
            lines.erase(lines.begin() + first_, lines.begin() + last_ + 1);
    }
    void RowsChanged(RowRange rows) override {
        const std::int64_t first = rows.begin().value(), last = rows.last().value();
        // A change in place comes as a single notification after the fact, so it must not fall
        // between the begin and end of another change, nor name rows the view lacks.
        if (pending_ != Pending::None || first < 0 || last >= static_cast<std::int64_t>(lines.size()))
            return note("RowsChanged outside the rows");
        for (std::int64_t i = first; i <= last; ++i)
            lines[static_cast<std::size_t>(i)] = table_.Line(RowIndex(i));
    }
    void BeginReset() override { begin(0, -1, Pending::Reset); }
    void EndReset() override {
        if (end(Pending::Reset))
            readAll();
    }
    // Takes the row from the notification and does not ask the table, so that a notification left
    // out shows up as a difference.
    void CurrentRowChanged(GridRow row) override { current = row.value(); }

private:
    enum class Pending { None, Insert, Remove, Reset };
    void note(const char* what) {
        if (!fault)
            fault = what;
    }
    void begin(std::int64_t first, std::int64_t last, Pending kind) {
        if (pending_ != Pending::None)
            note("a change began inside another");
        // The begin must come while the table still has its old rows. As the view has yet to
        // follow, both must have the same number of rows at this point.
        if (table_.Count() != static_cast<std::int64_t>(lines.size()))
            note("the table changed before it said so");
        pending_ = kind;
        first_ = first;
        last_ = last;
    }
    bool end(Pending kind) {
        const bool matches = pending_ == kind;
        if (!matches)
            note("a change ended that had not begun");
        // Cleared even when the kinds do not match, so that the next change is judged by itself.
        pending_ = Pending::None;
        return matches;
    }
    void readAll() {
        lines.clear();
        for (std::int64_t i = 0; i < table_.Count(); ++i)
            lines.push_back(table_.Line(RowIndex(i)));
        current = table_.CurrentRow().value();
    }

    const ValueTable& table_;
    Pending pending_ = Pending::None;
    std::int64_t first_ = 0, last_ = -1;
};

// Where the table and the model part, or nothing when they agree in every
// row, the current row and what can be undone and redone.
inline std::optional<std::string> Difference(const ValueTable& table, const TableModel& model,
                                             const ViewOfTable* view = nullptr) {
    // A fault in the notifications is told first, since it usually explains why the view's rows
    // are wrong as well.
    if (view && view->fault)
        return "notifications: " + *view->fault;
    if (view && view->lines != model.lines)
        return std::string("the view's rows differ from the table's");
    if (view && view->current != model.current)
        return "the view's current row " + std::to_string(view->current) + " instead of " +
               std::to_string(model.current);
    // The counts must agree before the rows are compared, as the loop below reads the table by the
    // model's indexes.
    if (table.Count() != model.count())
        return "row count " + std::to_string(table.Count()) + " instead of " + std::to_string(model.count());
    if (table.CurrentRow() != GridRow(model.current))
        return "current row " + std::to_string(table.CurrentRow().value()) + " instead of " +
               std::to_string(model.current);
    for (std::int64_t i = 0; i < model.count(); ++i) {
        const std::string& want = model.lines[static_cast<std::size_t>(i)];
        const std::string got = table.Line(RowIndex(i));
        if (got != want)
            return "row " + std::to_string(i) + ": '" + got + "' instead of '" + want + "'";
    }
    // Catches steps that were joined, split or dropped differently even though the rows agree.
    if (table.History().UndoCount() != model.undoCount() || table.History().RedoCount() != model.redoCount())
        return "history " + std::to_string(table.History().UndoCount()) + "/" +
               std::to_string(table.History().RedoCount()) + " instead of " + std::to_string(model.undoCount()) + "/" +
               std::to_string(model.redoCount());
    return std::nullopt;
}

// Operands that reach the corners of 64-bit arithmetic and of shifts.
template <class Pick>
std::int64_t SomeOperand(Pick& pick) {
    static const std::int64_t kNamed[] = {0,
                                          1,
                                          -1,
                                          2,
                                          3,
                                          7,
                                          255,
                                          300,
                                          -300,
                                          63,
                                          64,
                                          1LL << 40,
                                          std::numeric_limits<std::int64_t>::max(),
                                          std::numeric_limits<std::int64_t>::min()};
    constexpr std::int64_t kNamedCount = sizeof(kNamed) / sizeof(kNamed[0]);
    // The draw runs one past the named values, and that last choice gives a small random number.
    // Of the named ones, 63 and 64 lie on either side of the longest shift allowed.
    const std::int64_t choice = pick(0, kNamedCount);
    return choice < kNamedCount ? kNamed[choice] : pick(-1000, 1000);
}

// Texts that reach the corners: integer keys at the 32-bit edges, keys that
// are no integer, empty texts, "=" inside a value, code page bytes. Never a
// line break or NUL, so the lines survive a table file.
template <class Pick>
std::string SomeText(Pick& pick) {
    static const char* const kNamed[] = {"1", "7", "", "x", "2147483647", "-2147483648", "-5", "0x1F", "a=b"};
    constexpr std::int64_t kNamedCount = sizeof(kNamed) / sizeof(kNamed[0]);
    // Three of the twelve choices make a random text of up to 12 characters, which may be empty.
    // The alphabet has no tab, which the pasted rows rely on.
    const std::int64_t choice = pick(0, kNamedCount + 2);
    if (choice < kNamedCount)
        return kNamed[choice];
    static constexpr std::string_view kAlphabet = "0123456789-+ $xX.,eE=aF\xC0\xFF";
    std::string text;
    for (std::int64_t i = pick(0, 12); i > 0; --i)
        text += kAlphabet[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(kAlphabet.size()) - 1))];
    return text;
}

// One random operation, chosen by `pick(lo, hi)` (a number from lo to hi),
// on the table and on the model alike. Gives back where they part: a
// different failure, result, or state afterwards (of the view too, when
// one watches the table).
// Without `reloads`, the table keeps its sources: no Clear, New or load, so
// that long runs of edits reach the rows of an opened file.
template <class Pick>
std::optional<std::string> ApplyRandomOperation(Pick& pick, ValueTable& table, TableModel& model,
                                                const ViewOfTable* view = nullptr, bool reloads = true) {
    const std::int64_t n = model.count();
    const std::int64_t row = pick(0, n + 1); // one past either end now and then
    std::optional<std::string> tableFailure, modelFailure;
    std::int64_t tableResult = 0, modelResult = 0;
    // Runs the model even when the table has thrown, so that both go through the same operation
    // and a failure expected of both is no difference. The texts of the failures are compared at
    // the end.
    auto both = [&](auto&& onTable, auto&& onModel) {
        try {
            tableResult = onTable();
        } catch (const std::exception& e) {
            tableFailure = e.what();
        }
        try {
            modelResult = onModel();
        } catch (const std::exception& e) {
            modelFailure = e.what();
        }
    };
    const char* name = "?";
    std::int64_t operation = pick(0, 23);
    // The two operations that replace all the rows become a change of values and a replacement, so
    // no draw is wasted.
    if (!reloads && (operation == 16 || operation == 23))
        operation = operation == 16 ? 20 : 22;
    switch (operation) {
    case 0:
    case 1:
        name = "SetCurrentRow";
        both(
            [&] {
                table.SetCurrentRow(GridRow(row));
                return 0;
            },
            [&] {
                model.setCurrentRow(row);
                return 0;
            });
        break;
    case 2: {
        name = "InsertRow";
        // Drawn outside the two lambdas, so that both sides get the same texts.
        const std::string key = SomeText(pick), value = SomeText(pick);
        const bool append = pick(0, 1) == 1;
        both([&] { return table.InsertRow(key, value, append).value(); },
             [&] { return model.insertRow(key, value, append); });
        break;
    }
    case 3:
    case 4:
    case 5: {
        // Typing: mostly into the current row, a character more or less each time.
        name = "SetValue";
        // Three times in four the typing goes to the current row, so that runs of typing in one
        // row come about and the joining of steps is tried.
        const std::int64_t at = pick(0, 3) == 0 ? row : model.current;
        std::string text;
        if (at >= 1 && at <= n) {
            text = std::string(CellOf(model.lines[static_cast<std::size_t>(at - 1)]));
            switch (pick(0, 3)) {
            case 0:
                text += static_cast<char>('0' + pick(0, 9));
                break;
            case 1:
                if (!text.empty())
                    text.pop_back();
                break;
            case 2:
                break; // the same text again
            default:
                text = SomeText(pick);
                break;
            }
        } else {
            text = SomeText(pick);
        }
        both(
            [&] {
                table.SetValue(GridRow(at), text);
                return 0;
            },
            [&] {
                model.setValue(at, text);
                return 0;
            });
        break;
    }
    case 6: {
        name = "SetKey";
        const std::string key = SomeText(pick);
        both(
            [&] {
                table.SetKey(GridRow(row), key);
                return 0;
            },
            [&] {
                model.setKey(row, key);
                return 0;
            });
        break;
    }
    case 7:
        name = "DeleteRow";
        both(
            [&] {
                table.DeleteRow(GridRow(row));
                return 0;
            },
            [&] {
                model.deleteRow(row);
                return 0;
            });
        break;
    case 8:
        name = "RemoveRowIfEmpty";
        both([&] { return std::int64_t(table.RemoveRowIfEmpty(GridRow(row))); },
             [&] { return std::int64_t(model.removeRowIfEmpty(row)); });
        break;
    case 9: {
        name = "RenumberKeys";
        // The table takes indexes counted from 0 with the end left out: grid rows 2 to 4 are given
        // as 1 and 4. Row 0 gives index -1 and n + 1 an end past the table, so the cutting off is
        // tried too.
        const std::int64_t last = pick(row, n + 1);
        std::int32_t delta;
        switch (pick(0, 3)) {
        case 0:
            delta = static_cast<std::int32_t>(pick(-3, 3));
            break;
        case 1:
            delta = static_cast<std::int32_t>(2147483647 - pick(0, 3));
            break;
        case 2:
            // Written as -2147483647 - 1 because 2147483648 does not fit an int. Deltas this near
            // to either edge make ordinary keys wrap.
            delta = static_cast<std::int32_t>(-2147483647 - 1 + pick(0, 3));
            break;
        default:
            delta = static_cast<std::int32_t>(pick(-2147483647 - 1, 2147483647));
            break;
        }
        both(
            [&] {
                table.RenumberKeys(RowRange(RowIndex(row - 1), RowIndex(last)), delta);
                return 0;
            },
            [&] {
                model.renumberKeys(row, last, delta);
                return 0;
            });
        break;
    }
    case 10:
        name = "InsertRowShiftingKeys";
        both([&] { return table.InsertRowShiftingKeys(GridRow(row)).value(); },
             [&] { return model.insertRowShiftingKeys(row); });
        break;
    case 11:
        name = "DeleteRowShiftingKeys";
        both(
            [&] {
                table.DeleteRowShiftingKeys(GridRow(model.current));
                return 0;
            },
            [&] {
                model.deleteRowShiftingKeys(model.current);
                return 0;
            });
        break;
    case 12:
    case 13:
        name = "Undo";
        both([&] { return std::int64_t(table.Undo()); }, [&] { return std::int64_t(model.undo()); });
        break;
    case 14:
        name = "Redo";
        both([&] { return std::int64_t(table.Redo()); }, [&] { return std::int64_t(model.redo()); });
        break;
    case 15:
        // Up to three groups are nested. EndGroup is also called when none is open, which must
        // change nothing.
        if (model.groupDepth() < 3 && pick(0, 1) == 0) {
            name = "BeginGroup";
            table.BeginGroup();
            model.beginGroup();
        } else {
            name = "EndGroup";
            table.EndGroup();
            model.endGroup();
        }
        break;
    case 16:
        if (pick(0, 3) == 0 && model.groupDepth() == 0) {
            name = "NewDocument";
            table.NewDocument();
            model.newDocument();
        } else {
            name = "Clear";
            table.Clear();
            model.clear();
        }
        break;
    case 17: {
        name = "DeleteRowsShiftingKeys";
        const std::int64_t last = pick(row, n + 1);
        both(
            [&] {
                table.DeleteRowsShiftingKeys(RowRange(RowIndex(row - 1), RowIndex(last)));
                return 0;
            },
            [&] {
                model.deleteRowsShiftingKeys(row, last);
                return 0;
            });
        break;
    }
    case 18: {
        // Pasted text as the clipboard brings it: copied rows (key, tab,
        // value) or a single column, any line breaks.
        name = "PasteValues";
        Lines values;
        std::string text;
        // One kind of break throughout: a CR then an LF would read as one.
        static const char* const kBreaks[] = {"\r\n", "\n", "\r"};
        const char* const lineBreak = kBreaks[pick(0, 2)];
        for (std::int64_t i = pick(0, 4); i > 0; --i) {
            values.push_back(SomeText(pick));
            if (values.size() > 1)
                text += lineBreak;
            // A copied row brings its own key, which pasting must ignore; the model is therefore
            // given the values alone.
            if (pick(0, 1) == 1)
                text += SomeText(pick) + "\t";
            text += values.back();
        }
        // A break at the very end adds no line, so an empty last value needs one.
        if (!values.empty() && (values.back().empty() || pick(0, 1) == 1))
            text += lineBreak;
        both([&] { return PasteValues(table, GridRow(row), text); }, [&] { return model.pasteValues(row, values); });
        break;
    }
    case 19: {
        // Copying changes nothing; its text is each row's key, a tab and its value.
        name = "RowsAsClipboardText";
        const std::int64_t first = pick(0, n), count = pick(0, n - first);
        const BigBuffer text = RowsAsClipboardText(table, RowRange::Counted(RowIndex(first), count));
        const std::string got(reinterpret_cast<const char*>(text.data()), text.size());
        std::string want;
        for (std::int64_t i = first; i < first + count; ++i) {
            const std::string& line = model.lines[static_cast<std::size_t>(i)];
            // The rows are in code page 1251 and the clipboard text is UTF-8, so the expected text
            // is converted row by row.
            want += Cp1251ToUtf8(std::string(KeyOf(line)) + "\t" + std::string(CellOf(line)) + "\n");
        }
        if (got != want)
            return std::string("copied text '") + got + "' instead of '" + want + "'";
        break;
    }
    case 20:
    case 21: {
        // Change values over some rows: the check first, and the change only
        // when nothing fails, as the command does.
        name = "ChangeValues";
        const std::int64_t last = pick(row, n + 1);
        // The braces fix the order of the two draws from left to right, so the same picks give the
        // same operation with every compiler.
        const ValueChange change{static_cast<ChangeOperation>(pick(0, 10)), SomeOperand(pick)};
        const auto [want, failures] = model.checkChange(row, last, change);
        const bool badShift =
            (change.operation == ChangeOperation::ShiftLeft || change.operation == ChangeOperation::ShiftRight) &&
            (change.operand < 0 || change.operand > 63);
        const std::string what = std::string(name) + " " + std::to_string(int(change.operation)) + " by " +
                                 std::to_string(change.operand) + " on rows " + std::to_string(row) + ".." +
                                 std::to_string(last);
        try {
            const ChangeCheck got = CheckChange(table, {RowIndex(row - 1), RowIndex(last)}, change);
            // Getting here means that the check did not refuse, which is wrong if the shift is out
            // of range or the model found a failing row.
            if (badShift || failures.rows > 0)
                return what + ": the check let it through";
            if (got.numbers != want.numbers || got.notNumbers != want.notNumbers)
                return what + ": the check found " + std::to_string(got.numbers) + " numbers and " +
                       std::to_string(got.notNumbers) + " others instead of " + std::to_string(want.numbers) + " and " +
                       std::to_string(want.notNumbers);
            ApplyChange(table, {RowIndex(row - 1), RowIndex(last)}, change);
            model.changeValues(row, last, change);
        } catch (const ChangeRefusedError& refused) {
            const std::string says = refused.what();
            const std::string named = "Строк с такой ошибкой: " + std::to_string(failures.rows) +
                                      "; первая из них — строка " + std::to_string(failures.firstRow) +
                                      " со значением " + std::to_string(failures.firstValue) + ".";
            // For a shift out of range any refusal will do, as the operand and not a row is at
            // fault. Otherwise the message must give the number of failing rows, the first of them
            // and its value. Neither side has been changed by then, which the comparison below
            // confirms.
            if (!badShift && (failures.rows == 0 || says.find(named) == std::string::npos))
                return what + ": refused with '" + says + "', expected to name '" + named + "'";
        }
        if (auto difference = Difference(table, model, view))
            return what + ": " + *difference;
        return std::nullopt;
    }
    case 22: {
        name = "ReplaceAll";
        const std::int64_t last = pick(row, n + 1);
        const std::optional<SearchQuery> query = SearchQuery::Parse(SomeText(pick));
        // A text that makes no query leaves both sides alone; they are still compared below.
        if (!query)
            break;
        const Replacement replacement{*query, SomeText(pick)};
        const std::int64_t want = model.countMatches(row, last, *query);
        const std::int64_t got = CountMatches(table, {RowIndex(row - 1), RowIndex(last)}, *query);
        if (got != want)
            return "ReplaceAll of '" + query->text + "': counted " + std::to_string(got) + " matches instead of " +
                   std::to_string(want);
        both(
            [&] {
                ApplyReplacement(table, {RowIndex(row - 1), RowIndex(last)}, replacement);
                return 0;
            },
            [&] {
                model.replaceAll(row, last, *query, replacement.with);
                return 0;
            });
        break;
    }
    default: {
        name = "LoadLines";
        Lines loaded;
        // Some lines get no '=' of their own, to try rows that are all value. No lines at all load
        // an empty text, which must give a table without rows.
        for (std::int64_t i = pick(0, 5); i > 0; --i)
            loaded.push_back(SomeText(pick) + (pick(0, 1) ? "=" + SomeText(pick) : ""));
        std::string text;
        for (const auto& line : loaded)
            text += line + "\r\n";
        BigBuffer buffer(text.size());
        std::copy(text.begin(), text.end(), buffer.data());
        table.LoadLines(std::make_shared<const TextLines>(std::move(buffer)));
        model.load(loaded);
        break;
    }
    }
    const std::string what = std::string(name) + " at row " + std::to_string(row);
    // Both must fail with the same text or not at all. After a failure on both sides the results
    // are still 0 and agree.
    if (tableFailure != modelFailure)
        return what + ": failed with '" + tableFailure.value_or("nothing") + "' instead of '" +
               modelFailure.value_or("nothing") + "'";
    if (tableResult != modelResult)
        return what + ": gave " + std::to_string(tableResult) + " instead of " + std::to_string(modelResult);
    if (auto difference = Difference(table, model, view))
        return what + ": " + *difference;
    return std::nullopt;
}

// Ends the open groups, undoes everything and redoes everything, checking
// each step against the model; undoing everything must give back the rows
// as the history found them, redoing everything the rows as they were at the
// end. (The current row comes back as each step found or left it; moving
// about between steps is no step.)
inline std::optional<std::string> UndoAndRedoEverything(ValueTable& table, TableModel& model,
                                                        const ViewOfTable* view = nullptr) {
    // Undo and redo are refused while a group is open, so the groups have to end first.
    while (model.groupDepth() > 0) {
        table.EndGroup();
        model.endGroup();
    }
    if (auto difference = Difference(table, model, view))
        return "after the groups ended: " + *difference;
    while (model.redo()) { // what is left to redo first: the last table is the one at the end of it all
        if (!table.Redo())
            return std::string("Redo refused");
        if (auto difference = Difference(table, model, view))
            return "redoing: " + *difference;
    }
    const TableModel::State last = model.state();
    // The model moves first and decides how many steps there are; the table must follow each one,
    // and the call after the loop must find nothing left.
    while (model.undo()) {
        if (!table.Undo())
            return std::string("Undo refused");
        if (auto difference = Difference(table, model, view))
            return "undoing: " + *difference;
    }
    if (table.Undo())
        return std::string("Undo past the first step");
    // Just the rows are compared, since moving the current row makes no step and may have happened
    // before the first one.
    if (model.lines != model.origin().lines)
        return std::string("undoing everything did not give back the first table");
    while (model.redo()) {
        if (!table.Redo())
            return std::string("Redo refused");
        if (auto difference = Difference(table, model, view))
            return "redoing: " + *difference;
    }
    if (table.Redo())
        return std::string("Redo past the last step");
    if (model.lines != last.lines)
        return std::string("redoing everything did not give back the last table");
    return std::nullopt;
}

} // namespace vendramo::model
