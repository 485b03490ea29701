// The figures of a run of a table's rows, as a spreadsheet shows them for
// its selection: how many rows, how many hold a number, the least, the
// greatest, the sum and the mean of those numbers. Exact: the sum is kept
// in 128 bits, and the mean is worked out from it digit by digit.
//
// Where the summaries of the rows' sources are built, whole blocks of rows
// come from them and only the rows at the edges of each stretch are read;
// elsewhere the rows are read, with progress, and may be cancelled.
#pragma once

#include "document/analysis/value_summary.h"
#include "document/progress.h"
#include "document/table/piece_list.h"
#include "document/table/row_numbers.h"

#include <cstdint>
#include <string>

namespace vendramo {

class ValueSummaries;

struct RowFigures {
    std::int64_t rows = 0;
    ValueTotals numbers; // of the rows that hold a number
    std::int64_t withoutNumber() const noexcept { return rows - static_cast<std::int64_t>(numbers.count); }
};

// How many rows the figures of `range` would read now, beyond what the
// summaries give; `summaries` may be null.
std::uint64_t FiguresRowsToRead(const PieceList& rows, RowRange range, const ValueSummaries* summaries);

// The figures of the rows of `range` (cut to the table). `summaries` may be
// null, and may be built by another thread meanwhile. Reports the rows it
// reads; throws Cancelled when the progress says stop, FileReadError when a
// file cannot give its rows.
RowFigures ComputeFigures(const PieceList& rows, RowRange range, const ValueSummaries* summaries,
                          const Progress& progress = {});

// A 128-bit integer's decimal text, with a '-' when it is negative.
std::string Int128Text(Int128 value);

// sum / count rounded to `decimals` places, halves away from zero, without
// the trailing zeros of its fraction (nor the point when none is left); '.'
// stands for the point. Empty when count is 0.
std::string MeanText(Int128 sum, std::uint64_t count, int decimals);

} // namespace vendramo
