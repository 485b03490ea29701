// The value table: the document, an ordered list of rows, each row a line of
// key, "=" and value (a line read from a table file may lack the "=").
//
// Rows are kept as a list of pieces over their sources: the records of an
// opened typed file (keys implied by position), the lines of a loaded table
// file, and lines of their own for rows made or edited here. Opening a file
// therefore costs no text per row, and editing a row costs only that row.
// None of this shows through the interface: callers see rows, keys, values.
//
// Every change of the rows is recorded in the table's change history as
// splices of pieces (document/table/table_history.h), so each can be undone and
// redone; an operation called from outside is one step.
//
// Two ways of counting rows meet here, as in the window: table indices from
// 0 (RowIndex), and grid rows from 1 (GridRow: grid row r shows the row at
// index r - 1; grid row 0 is the title row). The operations named after the
// grid take grid rows. Counts of rows are plain numbers.
#pragma once

#include "document/table/piece_list.h"
#include "document/table/row_numbers.h"
#include "document/table/row_piece.h"
#include "document/table/table_history.h"
#include "document/table/text_lines.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vendramo {

class HeldFile;
class ValueRule;

// Told of every change. Any number of observers listen to one table, each
// subscribing for itself: the grid turns the structural calls into its
// view's updates, the overview redraws the rows touched, the window marks
// the document modified. Changed() is the document's change event, raised
// once per operation that changed the content.
class TableObserver {
public:
    virtual ~TableObserver() = default;
    // The rows that will stand where rows are inserted; never empty.
    virtual void BeginInsertRows(RowRange /*rows*/) {}
    virtual void EndInsertRows() {}
    // The rows about to go; never empty.
    virtual void BeginRemoveRows(RowRange /*rows*/) {}
    virtual void EndRemoveRows() {}
    // Rows whose content changed, in place; never empty.
    virtual void RowsChanged(RowRange /*rows*/) {}
    virtual void BeginReset() {}
    virtual void EndReset() {}
    virtual void CurrentRowChanged(GridRow /*row*/) {}
    virtual void Changed() {}
    // After an undo or a redo, the grid row where the step changed the
    // table, to be brought into view; it need not be the current row.
    virtual void ShowRow(GridRow /*row*/) {}
    // What can be undone or redone may have changed.
    virtual void HistoryChanged() {}
};

// A row whose line is too long to be read whole (TextLines::kLongLine
// bytes or more): how it reads, cut, and where its bytes are. Its line is
// `key` (a shifted key), the text's bytes from..to - 1, and `tail` ("="
// and a value that a rule changed, after a key too long to read whole).
struct LongRow {
    const TextLines& text;
    const TextLines::LongLine& line;
    std::string_view cut; // the line as the row reads it, cut
    std::string_view key;
    std::uint64_t from = 0, to = 0;
    std::string_view tail;
};

// How the bulk algorithms (type detection, saving) read a table quickly:
// runs of records come as their records, runs of records under a rule as
// their numbers, every other row as its line.
class RowVisitor {
public:
    virtual ~RowVisitor() = default;
    // Records first .. first + count - 1 of block; the first row's key is keyBase.
    // Return false to stop the visit.
    virtual bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count, std::int64_t keyBase) = 0;
    virtual bool Line(std::string_view line) = 0;
    // A row too long to be read whole. By default it is handed to Line()
    // as it reads, cut: its value is then no number, and a copy of it is
    // what the grid shows. A reader that needs its bytes reads them from
    // the text.
    virtual bool Long(const LongRow& row) { return Line(row.cut); }
    // Lines first .. first + count - 1 of a loaded text, as they stand.
    // By default each is handed to Line(), a long one to Long().
    virtual bool Lines(const TextLines& lines, std::uint64_t first, std::uint64_t count);
    // The numbers of records whose values a rule works out: `count` values,
    // the first row's key keyBase. By default each is handed to Line() as
    // its row's line, "key=value".
    virtual bool Values(const std::int64_t* values, std::uint64_t count, std::int64_t keyBase);
    // The same numbers known only by their least and greatest value, both
    // among them, when a rule lets that be known without working each out.
    // A reader that needs no more gives back whether to go on; one that
    // needs each number gives back nullopt and gets them through Values().
    virtual std::optional<bool> Span(std::int64_t /*least*/, std::int64_t /*greatest*/, std::uint64_t /*count*/) {
        return std::nullopt;
    }
    // Whether Span() may do: else the numbers come straight to Values().
    virtual bool TakesSpans() const noexcept { return false; }
};

class ValueTable {
public:
    ValueTable(); // the single row "1="
    ~ValueTable();
    ValueTable(const ValueTable&) = delete;
    ValueTable& operator=(const ValueTable&) = delete;

    // An observer hears every change from here on, until it unsubscribes
    // (at the latest when it is destroyed: the table must outlive it).
    // Listening changes nothing of the table, so a reader may listen too.
    void Subscribe(TableObserver& observer) const;
    void Unsubscribe(TableObserver& observer) const;

    // --- reading ---------------------------------------------------------
    std::int64_t Count() const noexcept { return rows_.count(); } // table rows
    std::int64_t RowCount() const noexcept;                       // grid rows: Count() + 1, at least 2

    // A row's line, key and value. A row too long to be read whole (a
    // line of a table file of TextLines::kLongLine bytes or more) reads
    // cut: its key and value each to their first bytes and a mark of their
    // length (TextLines::CutMark).
    std::string Line(RowIndex index) const;    // throws ListIndexError
    std::string KeyAt(RowIndex index) const;   // before the first "="; empty without one
    std::string ValueAt(RowIndex index) const; // as the value cell shows it
    // After the first "=", or the line from its second character without one.
    std::string ValueFromIndex(RowIndex index) const;

    // Where the line of a row too long to be read whole lies in its text;
    // nullopt for every other row. Such a row's key and value cannot be set
    // (LongRowError): they would be set from the cut text.
    std::optional<TextLines::LongLine> LongLineOf(RowIndex index) const;

    // The key of a grid row; empty for the blank row of an empty table.
    std::string Key(GridRow row) const;
    bool IsEmptyRow(GridRow row) const; // a row whose key and value read empty

    void VisitRows(RowVisitor& visitor) const;
    // The rows of the range that the table has, in order.
    void VisitRows(RowVisitor& visitor, RowRange rows) const;

    // The rows as pieces over their sources, for readers that go their own
    // way through them (a search that runs backwards, a summary), and for a
    // copy that another thread reads.
    const PieceList& Rows() const noexcept { return rows_; }

    // The length of the longest key's text, found without reading the rows:
    // exact for the rows of a typed file and the table's own rows, and for a
    // table file's lines as loaded; for lines whose keys were shifted since,
    // the longest a shifted key can be.
    std::size_t LongestKeyLength() const;

    // From the first to the last row whose value is read from the file
    // (rows between them may be of the table's own); none when no row is.
    std::optional<RowRange> RowsReadFrom(const HeldFile* file) const;

    // --- the current row (a grid row, never the title row) ---------------
    GridRow CurrentRow() const noexcept { return current_; }
    // Moves the current row; the row it leaves is removed when it is empty.
    // Keeps pointing at the same row content when that removal shifts it.
    void SetCurrentRow(GridRow row);

    // --- changing --------------------------------------------------------
    void Clear();
    // Fills the current row when it is empty; else appends the row, or
    // inserts it above the current row. Gives back the grid row it went to.
    GridRow InsertRow(std::string_view key, std::string_view value, bool append);
    void SetKey(GridRow row, std::string_view key);
    // What editing a value cell does: the line becomes key "=" text. On an
    // empty table, a non-empty text typed into the blank row adds the row.
    void SetValue(GridRow row, std::string_view text);
    void DeleteRow(GridRow row);
    // Deletes the rows, as one change. ListIndexError when the table lacks
    // the first or the last of them.
    void DeleteRows(RowRange rows);
    // Puts the lines in place of `removeCount` rows from index `index` on
    // (index may be Count(), to add at the end), as one change. The lines'
    // source is shared, not copied.
    void ReplaceRows(RowIndex index, std::int64_t removeCount, std::shared_ptr<const TextLines> lines);
    bool RemoveRowIfEmpty(GridRow row);
    // Adds delta to the integer key of each of the rows that the table has,
    // in order. A key that is no integer stops it with ConvertError; the rows
    // before it keep their new keys. Keys wrap round in 32 bits.
    void RenumberKeys(RowRange rows, std::int32_t delta);

    // Puts the rows under a rule, as one change: ruleFor(earlier)
    // makes the rule that rows which followed `earlier` (none at first)
    // follow now. Runs of a few rows are worked out at once into rows of
    // the table's own; longer runs keep their source and take the rule.
    using RuleMaker = std::function<std::shared_ptr<const ValueRule>(std::shared_ptr<const ValueRule> earlier)>;
    void ApplyRule(RowRange rows, const RuleMaker& ruleFor);

    // Replaces every row by the records, keyed 1 to n in file order.
    void LoadRecords(std::shared_ptr<const RecordBlock> records);
    // Replaces every row by the lines of the text.
    void LoadLines(std::shared_ptr<const TextLines> lines);

    // --- whole commands, each one step of the history ------------------
    // A new document: the single row "1=", the current row 1, no history.
    void NewDocument();
    // Puts an empty row at grid row `row` (1 to Count() + 1), keyed
    // with its row number, makes it the current row, and adds 1 to the
    // integer key of every row below it. The selection first leaves an
    // empty current row elsewhere, which removes it; an empty row where the
    // new one goes is filled instead. At grid row 1 this is adding a row at
    // the top. A key that is no integer stops the renumbering with
    // ConvertError, the new row and the keys above the bad one staying.
    // Gives back the grid row of the new row.
    GridRow InsertRowShiftingKeys(GridRow row);
    // Deletes the row and subtracts 1 from the integer key of every row
    // below it (failing like InsertRowShiftingKeys). Nothing on an empty table.
    void DeleteRowShiftingKeys(GridRow row);
    // The same for the rows, cut to the table (at least one row goes: the
    // one nearest an empty range): the keys below go down by the number of
    // rows deleted.
    void DeleteRowsShiftingKeys(RowRange rows);

    // --- the change history ---------------------------------------------
    bool CanUndo() const noexcept { return history_.CanUndo(); }
    bool CanRedo() const noexcept { return history_.CanRedo(); }
    const TableHistory& History() const noexcept { return history_; }
    // Puts back the rows and the current row of the last step (Redo: of the
    // last step undone). Observers hear of it as of any change, and the
    // change event follows. False when there is nothing to take back, or a
    // group is open.
    bool Undo();
    bool Redo();
    // The changes made from BeginGroup to its EndGroup are one step. Groups nest.
    void BeginGroup();
    void EndGroup();
    class Group {
    public:
        explicit Group(ValueTable& table) : table_(table) { table_.BeginGroup(); }
        ~Group() { table_.EndGroup(); }
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;

    private:
        ValueTable& table_;
    };
    void ClearHistory();
    // How much memory the history may hold before its oldest steps go.
    void SetHistoryLimit(std::size_t bytes) {
        history_.SetLimit(bytes);
        historyChanged();
    }

private:
    using Piece = RowPiece;

    static bool visitRuledRecords(RowVisitor& visitor, const Piece& piece, std::uint64_t offset, std::uint64_t count,
                                  std::int64_t key);
    void checkIndex(RowIndex index) const;
    void replaceLine(RowIndex index, std::string line);
    void insertLine(RowIndex index, std::string line);
    void eraseRow(RowIndex index);
    void replaceAll(RowPieces pieces);
    void record(RowIndex first, RowPieces removed, std::int64_t insertedRows, GridRow currentBefore,
                bool typing = false, bool wholeTable = false);
    void applySplice(RowIndex first, std::int64_t removeRows, const RowPieces& insert, bool wholeTable);
    void finishStep(const HistoryStep& step, GridRow current);
    // The grid row nearest `row` that is a row of the table: 1 to Count(), or 1 when empty.
    GridRow clampRow(GridRow row) const noexcept;
    void historyChanged();
    void clampCurrent();
    void notifyChanged();
    // Calls fn(args...) on every observer.
    template <typename... Args>
    void tell(void (TableObserver::*fn)(Args...), std::type_identity_t<Args>... args) const;

    PieceList rows_;
    GridRow current_{1};
    TableHistory history_;
    // Observers; one that unsubscribes while they are being told leaves a
    // gap, closed once the telling is over.
    mutable std::vector<TableObserver*> observers_;
    mutable int telling_ = 0;
};

} // namespace vendramo
