#include "views/plot/plot_columns.h"

#include "document/analysis/value_overview.h"

#include <algorithm>

using vendramo::PieceList;
using vendramo::RowIndex;
using vendramo::RowRange;
using vendramo::ValueSummaries;
using vendramo::ValueTotals;

namespace {

// Spans of up to this many rows are read whole: a few milliseconds of a
// table file's lines, and exact before any summary is built.
constexpr std::int64_t kReadRows = 1 << 16;
// A column boundary moves to the nearest block edge of its source once
// columns cover this many blocks: the column then reads no row at its ends,
// and its edge moves by less than 1/64 of a pixel.
constexpr std::uint64_t kBlocksToSnap = 32;

__extension__ typedef __int128 Wide;

RowIndex boundary(RowIndex first, std::int64_t rows, int columns, int c) {
    return first + static_cast<std::int64_t>(static_cast<Wide>(rows) * c / columns);
}

// Moves a boundary between columns to the nearest block edge of the
// summary of the piece it falls in, staying within that piece.
RowIndex snapped(const PieceList& table, const ValueSummaries& summaries, RowIndex at, std::int64_t columnRows) {
    RowIndex out = at;
    table.ForEachStretch(RowRange::Counted(at, 1), false, [&](const PieceList::Stretch& s) {
        const auto summary = summaries.Find(s.piece);
        if (!summary)
            return false;
        const std::uint64_t block = summary->blockRows();
        if (static_cast<std::uint64_t>(columnRows) < kBlocksToSnap * block)
            return false;
        const std::uint64_t source = s.piece.first + s.offset;
        if (source < summary->firstRow())
            return false;
        const std::uint64_t inside = source - summary->firstRow();
        const std::uint64_t down = inside / block * block;
        const std::uint64_t target = inside - down <= block / 2 ? down : down + block;
        const std::int64_t delta = static_cast<std::int64_t>(target) - static_cast<std::int64_t>(inside);
        const std::int64_t offset = static_cast<std::int64_t>(s.offset) + delta;
        if (offset >= 0 && offset <= static_cast<std::int64_t>(s.piece.count))
            out = at + delta;
        return false;
    });
    return out;
}

} // namespace

std::vector<PlotColumn> ComputePlotColumns(const PieceList& table, const ValueSummaries* summaries, RowRange span,
                                           int columns) {
    const RowIndex first = span.begin();
    const std::int64_t rows = span.size();
    std::vector<PlotColumn> out;
    if (columns <= 0 || rows <= 0)
        return out;
    out.resize(static_cast<std::size_t>(columns));
    const bool read = rows <= kReadRows;
    const std::int64_t columnRows = rows / columns;
    std::vector<RowIndex> edges(static_cast<std::size_t>(columns) + 1);
    for (int c = 0; c <= columns; ++c) {
        RowIndex edge = boundary(first, rows, columns, c);
        if (!read && summaries && c > 0 && c < columns)
            edge = snapped(table, *summaries, edge, columnRows);
        edges[static_cast<std::size_t>(c)] = edge;
    }
    for (int c = 0; c < columns; ++c) {
        PlotColumn& column = out[static_cast<std::size_t>(c)];
        column.first = edges[static_cast<std::size_t>(c)];
        // At least one row: where columns outnumber rows, they repeat them.
        column.first = std::min(column.first, first + rows - 1);
        const RowIndex end = std::max(edges[static_cast<std::size_t>(c) + 1], column.first + 1);
        column.rows = end - column.first;
        table.ForEachStretch({column.first, end}, false, [&](const PieceList::Stretch& s) {
            if (read) {
                ValueTotals totals;
                vendramo::AddPieceRows(s.piece, s.offset, s.count, totals);
                column.values.add(totals.span);
            } else if (summaries) {
                column.values.add(summaries->Range(s.piece, s.offset, s.count, column.estimated));
            } else {
                column.estimated = true;
            }
            return true;
        });
    }
    return out;
}

std::vector<std::optional<std::int64_t>> PlotRowValues(const PieceList& table, RowRange rows) {
    std::vector<std::optional<std::int64_t>> out;
    if (rows.empty())
        return out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    table.ForEachStretch(rows, false, [&](const PieceList::Stretch& s) {
        for (std::uint64_t i = 0; i < s.count; ++i) {
            ValueTotals one;
            vendramo::AddPieceRows(s.piece, s.offset + i, 1, one);
            out.push_back(one.count ? std::optional(one.span.least) : std::nullopt);
        }
        return true;
    });
    return out;
}
