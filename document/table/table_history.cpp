/*
 * Gathers row splices into steps and moves those steps between an undo and a redo list. Splices
 * collect in open_ until the outermost EndGroup, which folds them into the typing before, drops
 * them as no change, or pushes a step and discards the redo list. bytes_ is the sum of the sizes
 * stored in the steps of both lists, so whatever adds or drops a step has to adjust it. Changing
 * the table's rows is left to the caller.
 */
#include "document/table/table_history.h"

#include <utility>

namespace vendramo {

namespace {

// Whether two runs of rows read the same, line for line. Used on the one
// row a typing step holds.
bool sameLines(const RowPieces& a, const RowPieces& b) {
    if (RowsIn(a) != RowsIn(b))
        return false;
    // The two sides may be cut into pieces differently, so each keeps its own piece and offset;
    // with equal row totals both run out together.
    std::size_t pa = 0, pb = 0;
    std::uint64_t oa = 0, ob = 0;
    while (pa < a.size() && pb < b.size()) {
        if (a[pa].lineAt(oa) != b[pb].lineAt(ob))
            return false;
        if (++oa == a[pa].count) {
            ++pa;
            oa = 0;
        }
        if (++ob == b[pb].count) {
            ++pb;
            ob = 0;
        }
    }
    return true;
}

} // namespace

std::size_t HistoryStep::bytes() const noexcept {
    std::size_t total = sizeof(HistoryStep) + splices.capacity() * sizeof(Splice);
    for (const Splice& splice : splices)
        for (const RowPieces* pieces : {&splice.removed, &splice.inserted}) {
            // Spare slots only: ownBytes already includes the size of each piece in use.
            total += (pieces->capacity() - pieces->size()) * sizeof(RowPiece);
            for (const RowPiece& piece : *pieces)
                total += piece.ownBytes();
        }
    return total;
}

void TableHistory::BeginGroup(GridRow current) {
    if (depth_++ == 0) {
        open_ = HistoryStep();
        open_.currentBefore = current;
    }
}

void TableHistory::Record(Splice splice) {
    if (depth_ == 0) {
        // Not inside a group: a step of its own.
        const GridRow before = splice.currentBefore, after = splice.currentAfter;
        BeginGroup(before);
        open_.splices.push_back(std::move(splice));
        EndGroup(after);
        return;
    }
    open_.splices.push_back(std::move(splice));
}

void TableHistory::EndGroup(GridRow current) {
    if (depth_ == 0 || --depth_ > 0)
        return;
    HistoryStep step = std::move(open_);
    open_ = HistoryStep();
    if (step.splices.empty())
        return;
    step.currentAfter = current;
    const bool typing = step.splices.size() == 1 && step.splices.front().typing;
    if (typing) {
        // A merge can skip clearRedo because redo_ is empty whenever it succeeds: typingOpen_ is
        // set only after clearRedo, and TakeUndo resets it.
        if (mergeTyping(step.splices.front(), current))
            return;
        if (sameLines(step.splices.front().removed, step.splices.front().inserted)) {
            typingOpen_ = false; // the text is what it was: nothing to undo
            return;
        }
    }
    clearRedo();
    step.size = step.bytes();
    bytes_ += step.size;
    undo_.push_back(std::move(step));
    typingOpen_ = typing;
    trim();
}

void TableHistory::clearRedo() noexcept {
    for (const HistoryStep& step : redo_)
        bytes_ -= step.size;
    redo_.clear();
}

void TableHistory::trim() {
    // Only undo steps are let go here, although redo steps count toward bytes_ too.
    while (bytes_ > limit_ && undo_.size() > 1) {
        bytes_ -= undo_.front().size;
        undo_.pop_front();
    }
}

bool TableHistory::mergeTyping(Splice& splice, GridRow current) {
    if (!typingOpen_ || undo_.empty())
        return false;
    HistoryStep& top = undo_.back();
    if (top.splices.size() != 1)
        return false;
    Splice& last = top.splices.front();
    if (!last.typing || last.first != splice.first || RowsIn(last.inserted) != RowsIn(splice.removed))
        return false;
    // Keeps the first `removed` and the latest `inserted`: a to ab to abc becomes one step from a
    // to abc. Nothing is moved out of `splice` before the checks pass, so EndGroup can still push
    // it.
    last.inserted = std::move(splice.inserted);
    last.currentAfter = splice.currentAfter;
    top.currentAfter = current;
    bytes_ -= top.size;
    if (sameLines(last.removed, last.inserted)) {
        // Typed back to the text the row had: the typing leaves no step.
        undo_.pop_back();
        typingOpen_ = false;
    } else {
        top.size = top.bytes();
        bytes_ += top.size;
    }
    return true;
}

void TableHistory::Clear() {
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
    // depth_ stays, so a group open now still pairs with its EndGroup; it only loses the splices
    // gathered so far.
    open_.splices.clear();
    typingOpen_ = false;
}

const HistoryStep* TableHistory::TakeUndo() {
    if (depth_ > 0 || undo_.empty())
        return nullptr;
    typingOpen_ = false;
    // bytes_ does not change, as the step only switches lists. The pointer returned is good until
    // redo_ next changes.
    redo_.push_back(std::move(undo_.back()));
    undo_.pop_back();
    return &redo_.back();
}

const HistoryStep* TableHistory::TakeRedo() {
    if (depth_ > 0 || redo_.empty())
        return nullptr;
    typingOpen_ = false;
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
    return &undo_.back();
}

} // namespace vendramo
