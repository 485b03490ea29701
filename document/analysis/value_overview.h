// What the overview of a table draws: for each pixel along the table's
// length, the least and the greatest value of the rows that pixel covers.
//
// The work runs on a thread of its own, away from the table: it reads a
// copy of the table's piece list, which shares the table's sources and
// copies only its rows of its own, and the summaries of those
// sources, which it builds as it goes (ValueSummaries). Until a source is
// summarised, its pixels are drawn from samples and marked as estimated:
// the overview shows the whole table's shape at once and sharpens it.
#pragma once

#include "document/analysis/value_summary.h"
#include "document/table/piece_list.h"
#include "document/table/row_numbers.h"
#include "document/table/row_piece.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vendramo {

// The summaries of the sources a table's rows stand on.
//
// One thread, the builder, follows the table and builds them (Follow,
// BuildSome, Clear); any thread may read them meanwhile (Range, Find,
// complete, bytes): the list of summaries is guarded by a mutex, and a
// reader holds the summaries it reads, so that the builder may let them go.
class ValueSummaries {
public:
    // Keeps the summaries of the snapshot's sources, starts those missing
    // and lets the others go, with the sources they hold.
    void Follow(const PieceList& rows);
    // Lets every summary go.
    void Clear();
    // Summarises about `rows` more rows of a source not yet done; false
    // when every source is done. Throws FileReadError.
    bool BuildSome(std::uint64_t rows);
    bool complete() const;
    // The values of a stretch of a piece (Own pieces are read as they are).
    ValueSpan Range(const RowPiece& piece, std::uint64_t offset, std::uint64_t count, bool& estimated) const;
    // The summary of the source a piece's rows stand on, when there is one
    // and it covers the piece's rows.
    std::shared_ptr<const SourceSummary> Find(const RowPiece& piece) const;
    std::size_t bytes() const;

private:
    std::shared_ptr<const SourceSummary> find(const void* source) const;

    mutable std::mutex mutex_; // guards summaries_: the builder changes it, readers copy from it
    std::vector<std::shared_ptr<SourceSummary>> summaries_;
};

// One pixel's line of the overview.
struct OverviewBand {
    RowIndex first; // its first row
    std::int64_t rows = 0;
    ValueSpan values;       // empty: no row of it holds a number
    bool estimated = false; // from samples; the exact values come later
};

// The rows pixel `band` of `bands` covers in a table of `count` rows: the
// rows divided as evenly as they go, and at least one row each, so that
// pixels repeat rows when the table has fewer rows than pixels. No rows
// when there are none, or no pixels.
RowRange BandRows(std::int64_t count, int bands, int band) noexcept;

// Fills band `band` from a copy of the table's rows and the summaries.
OverviewBand ComputeBand(const PieceList& rows, const ValueSummaries& summaries, int bands, int band);

} // namespace vendramo
