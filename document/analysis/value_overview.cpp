#include "document/analysis/value_overview.h"

#include "document/table/record_block.h"
#include "document/table/text_lines.h"

#include <algorithm>

namespace vendramo {

// --- the summaries ----------------------------------------------------------------

namespace {

const void* sourceOf(const RowPiece& piece) noexcept {
    if (piece.rule && piece.kind != RowPiece::Kind::Own)
        return piece.rule.get();
    switch (piece.kind) {
    case RowPiece::Kind::Records:
        return piece.records.get();
    case RowPiece::Kind::Text:
        return piece.text.get();
    case RowPiece::Kind::Own:
        break;
    }
    return nullptr;
}

// The summary of the rows that follow a piece's rule: only the source's rows
// its pieces stand on, which a rule never outgrows (its pieces only shrink).
std::shared_ptr<SourceSummary> ruledSummary(const PieceList& rows, const RowPiece& piece) {
    std::uint64_t first = piece.first, end = piece.first + piece.count;
    for (const RowPiece& other : rows.pieces()) {
        if (other.rule == piece.rule) {
            first = std::min(first, other.first);
            end = std::max(end, other.first + other.count);
        }
    }
    if (piece.kind == RowPiece::Kind::Records)
        return std::make_shared<SourceSummary>(piece.records, piece.rule, first, end - first);
    return std::make_shared<SourceSummary>(piece.text, piece.rule, first, end - first);
}

} // namespace

std::shared_ptr<const SourceSummary> ValueSummaries::find(const void* source) const {
    std::lock_guard lock(mutex_);
    for (const auto& summary : summaries_)
        if (summary->source() == source)
            return summary;
    return nullptr;
}

std::shared_ptr<const SourceSummary> ValueSummaries::Find(const RowPiece& piece) const {
    const void* source = sourceOf(piece);
    if (!source)
        return nullptr;
    auto summary = find(source);
    if (summary && !summary->covers(piece.first, piece.count))
        return nullptr;
    return summary;
}

void ValueSummaries::Clear() {
    std::vector<std::shared_ptr<SourceSummary>> old;
    std::lock_guard lock(mutex_);
    old.swap(summaries_); // let go after the lock: the last holder frees them
}

// Only the builder changes the list, so it reads it here without the lock,
// and takes the lock only to put the new list in place.
void ValueSummaries::Follow(const PieceList& rows) {
    std::vector<std::shared_ptr<SourceSummary>> kept;
    for (const RowPiece& piece : rows.pieces()) {
        const void* source = sourceOf(piece);
        if (!source || std::any_of(kept.begin(), kept.end(), [&](const auto& s) { return s->source() == source; }))
            continue;
        // A rule's summary that an undone change left narrower than the
        // rows now following the rule is made again.
        auto old = std::find_if(summaries_.begin(), summaries_.end(), [&](const auto& s) {
            return s && s->source() == source &&
                   (!piece.rule || std::all_of(rows.pieces().begin(), rows.pieces().end(), [&](const RowPiece& other) {
                       return other.rule != piece.rule || s->covers(other.first, other.count);
                   }));
        });
        if (old != summaries_.end())
            kept.push_back(std::move(*old));
        else if (!piece.rule && piece.kind == RowPiece::Kind::Records)
            kept.push_back(std::make_shared<SourceSummary>(piece.records));
        else if (!piece.rule)
            kept.push_back(std::make_shared<SourceSummary>(piece.text));
        else
            kept.push_back(ruledSummary(rows, piece));
    }
    std::lock_guard lock(mutex_);
    summaries_.swap(kept); // the summaries let go are freed as `kept` goes, after the lock
}

bool ValueSummaries::BuildSome(std::uint64_t rows) {
    for (const auto& summary : summaries_) {
        if (!summary->complete()) {
            summary->BuildSome(rows);
            return true;
        }
    }
    return false;
}

bool ValueSummaries::complete() const {
    std::lock_guard lock(mutex_);
    return std::all_of(summaries_.begin(), summaries_.end(), [](const auto& s) { return s->complete(); });
}

std::size_t ValueSummaries::bytes() const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const auto& summary : summaries_)
        total += summary->bytes();
    return total;
}

ValueSpan ValueSummaries::Range(const RowPiece& piece, std::uint64_t offset, std::uint64_t count,
                                bool& estimated) const {
    ValueSpan out;
    if (piece.kind == RowPiece::Kind::Own) {
        std::int64_t v;
        if (CellNumber(CellOfLine(piece.line), v))
            out.add(v);
        return out;
    }
    if (const auto summary = find(sourceOf(piece)))
        return summary->Range(piece.first + offset, count, estimated);
    estimated = true; // a source not followed yet: nothing known of it
    return out;
}

// --- the bands --------------------------------------------------------------------

RowRange BandRows(std::int64_t count, int bands, int band) noexcept {
    if (count <= 0 || bands <= 0)
        return {};
    // count < 2^40 and bands < 2^20: the products stay within 64 bits.
    const std::int64_t first = std::min(count - 1, count * band / bands);
    const std::int64_t end = std::max(first + 1, count * (band + 1) / bands);
    return {RowIndex(first), RowIndex(end)};
}

OverviewBand ComputeBand(const PieceList& rows, const ValueSummaries& summaries, int bands, int band) {
    OverviewBand out;
    const RowRange covered = BandRows(rows.count(), bands, band);
    out.first = covered.begin();
    out.rows = covered.size();
    rows.ForEachStretch(covered, false, [&](const PieceList::Stretch& s) {
        out.values.add(summaries.Range(s.piece, s.offset, s.count, out.estimated));
        return true;
    });
    return out;
}

} // namespace vendramo
