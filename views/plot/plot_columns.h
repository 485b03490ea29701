// What the plot of the values draws over a span of rows, worked out per
// pixel column or per row, never per row where a column covers many.
//
// A column covering many rows takes the least and greatest value of its rows
// from the summaries the overview's thread builds (shared, never a second
// set), so that a frame costs a few blocks per column at any zoom. Short
// spans are read from the rows themselves, exact at once.
#pragma once

#include "document/analysis/value_summary.h"
#include "document/table/piece_list.h"
#include "document/table/row_numbers.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vendramo {
class ValueSummaries;
}

struct PlotColumn {
    vendramo::RowIndex first; // its rows: first .. first + rows - 1
    std::int64_t rows = 0;
    vendramo::ValueSpan values; // empty: no row of it holds a number
    bool estimated = false;     // sampled: the summaries are still being built
};

// The span's rows of the table, across `columns` pixel columns, each at
// least one row. Without summaries (none built yet) long spans come back
// empty and estimated.
std::vector<PlotColumn> ComputePlotColumns(const vendramo::PieceList& table, const vendramo::ValueSummaries* summaries,
                                           vendramo::RowRange span, int columns);

// The value of each of the rows, or nothing where a row's value is no
// number.
std::vector<std::optional<std::int64_t>> PlotRowValues(const vendramo::PieceList& table, vendramo::RowRange rows);
