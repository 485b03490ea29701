// The change history of a value table. Every change of the table's rows is
// recorded as a splice: at a first row, the pieces that went and the pieces
// that came. Pieces share their sources, so a step costs memory in
// proportion to the rows it touched, never to the size of the table; undoing
// puts the old pieces back, redoing the new ones.
//
// The splices of one user action form one step: changes are made between a
// BeginGroup and an EndGroup, which nest. Typing into one cell is one step
// for as long as the typing goes on uninterrupted (see Record).
#pragma once

#include "document/table/row_numbers.h"
#include "document/table/row_piece.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vendramo {

struct Splice {
    RowIndex first; // the first row replaced
    RowPieces removed;
    RowPieces inserted;
    GridRow currentBefore{1};
    GridRow currentAfter{1};
    bool wholeTable = false; // every row replaced at once: loading, Clear
    bool typing = false;     // a value typed into one cell
};

struct HistoryStep {
    std::vector<Splice> splices;
    GridRow currentBefore{1}; // the current row as the step found it
    GridRow currentAfter{1};  // and as it left it
    std::size_t size = 0;     // bytes() when it was last counted

    std::size_t bytes() const noexcept;
};

class TableHistory {
public:
    bool CanUndo() const noexcept { return !undo_.empty(); }
    bool CanRedo() const noexcept { return !redo_.empty(); }
    std::size_t UndoCount() const noexcept { return undo_.size(); }
    std::size_t RedoCount() const noexcept { return redo_.size(); }
    bool InGroup() const noexcept { return depth_ > 0; }
    // Memory held by the step that Undo would take back, 0 when none.
    std::size_t UndoStepBytes() const noexcept { return undo_.empty() ? 0 : undo_.back().bytes(); }
    // Memory held by all steps. Past the limit the oldest steps are let go,
    // as an editor's undo does, keeping at least the last one.
    std::size_t Bytes() const noexcept { return bytes_; }
    static constexpr std::size_t kDefaultLimit = std::size_t(256) << 20;
    void SetLimit(std::size_t bytes) {
        limit_ = bytes;
        trim();
    }

    void BeginGroup(GridRow current);
    // Ends the group; the outermost end makes its splices one step, if any.
    void EndGroup(GridRow current);
    // Adds a splice to the open group. A typing splice that makes a group
    // of its own joins the step of the typing just before it on the same
    // row, as long as nothing else came between (no other step, undo, or
    // move of the current row). When the text ends as it was before the
    // typing began, the step is dropped: nothing is left to undo.
    void Record(Splice splice);
    // Typing that follows starts a step of its own.
    void EndTyping() noexcept { typingOpen_ = false; }
    void Clear();

    // The step to undo or redo, moved to the other list. Only outside groups.
    const HistoryStep* TakeUndo();
    const HistoryStep* TakeRedo();

private:
    bool mergeTyping(Splice& splice, GridRow current);
    void clearRedo() noexcept;
    void trim();

    std::deque<HistoryStep> undo_;
    std::vector<HistoryStep> redo_;
    HistoryStep open_;
    int depth_ = 0;
    bool typingOpen_ = false; // the last step is typing that may go on
    std::size_t bytes_ = 0;
    std::size_t limit_ = kDefaultLimit;
};

} // namespace vendramo
