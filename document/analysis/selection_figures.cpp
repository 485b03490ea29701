/*
 * Works out row count, number totals and mean for a range of rows, and turns 128-bit results into
 * decimal text. The range is cut to the table and walked stretch by stretch, each taking its
 * totals from a source summary where one is found and reading its rows otherwise. The rows to read
 * are counted first, by the same lookup, to give the progress counter its total.
 */
#include "document/analysis/selection_figures.h"

#include "document/analysis/value_overview.h"

#include <algorithm>

namespace vendramo {

namespace {

// The rows read between two reports of progress where no summary helps.
constexpr std::uint64_t kReadChunk = 1u << 18;

__extension__ typedef unsigned __int128 Wide;

// Negating after the cast to unsigned also holds for the least Int128, whose magnitude 2^127 has
// no signed counterpart.
Wide magnitude(Int128 v) noexcept { return v < 0 ? Wide(0) - static_cast<Wide>(v) : static_cast<Wide>(v); }

std::string digitsOf(Wide v) {
    std::string out;
    // Testing after the first digit makes 0 come out as "0" rather than as empty text.
    do {
        out.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace

std::uint64_t FiguresRowsToRead(const PieceList& rows, RowRange range, const ValueSummaries* summaries) {
    std::uint64_t read = 0;
    rows.ForEachStretch(range, false, [&](const PieceList::Stretch& s) {
        const auto summary = summaries && s.piece.kind != RowPiece::Kind::Own ? summaries->Find(s.piece) : nullptr;
        read += summary ? summary->RowsToRead(s.piece.first + s.offset, s.count) : s.count;
        return true;
    });
    return read;
}

RowFigures ComputeFigures(const PieceList& rows, RowRange range, const ValueSummaries* summaries,
                          const Progress& progress) {
    const RowRange within(std::max(range.begin(), RowIndex(0)), std::min(range.end(), RowIndex(rows.count())));
    RowFigures out;
    if (within.empty())
        return out;
    out.rows = within.size();
    // Summaries may change between this count and the walk below, so the total is only a forecast
    // of the rows read.
    ProgressCounter counter(progress, FiguresRowsToRead(rows, within, summaries));
    rows.ForEachStretch(within, false, [&](const PieceList::Stretch& s) {
        const auto summary = summaries && s.piece.kind != RowPiece::Kind::Own ? summaries->Find(s.piece) : nullptr;
        if (summary) {
            // Summaries count rows from the source's start, hence piece.first; AddPieceRows below
            // takes an offset within the piece.
            out.numbers.add(summary->Totals(s.piece.first + s.offset, s.count, &counter));
            return true;
        }
        for (std::uint64_t at = 0; at < s.count; at += kReadChunk) {
            const std::uint64_t n = std::min(kReadChunk, s.count - at);
            AddPieceRows(s.piece, s.offset + at, n, out.numbers);
            counter.Add(n);
        }
        return true;
    });
    counter.Finish();
    return out;
}

std::string Int128Text(Int128 value) { return (value < 0 ? "-" : "") + digitsOf(magnitude(value)); }

std::string MeanText(Int128 sum, std::uint64_t count, int decimals) {
    if (count == 0)
        return {};
    // Long division: the remainder stays below count < 2^64, so ten times
    // it fits in 128 bits.
    const Wide whole = magnitude(sum) / count;
    Wide rest = magnitude(sum) % count;
    std::string fraction;
    for (int d = 0; d < decimals; ++d) {
        rest *= 10;
        fraction.push_back(static_cast<char>('0' + static_cast<int>(rest / count)));
        rest %= count;
    }
    std::string intPart = digitsOf(whole);
    // Half or more of the next place rounds away from zero.
    if (rest * 2 >= count) {
        // Carry through trailing nines: 1999 / 1000 to 2 places gives "99" with 900 left over,
        // which turns to "00" and raises the whole part to 2.
        int i = static_cast<int>(fraction.size()) - 1;
        for (; i >= 0 && fraction[static_cast<std::size_t>(i)] == '9'; --i)
            fraction[static_cast<std::size_t>(i)] = '0';
        if (i >= 0)
            ++fraction[static_cast<std::size_t>(i)];
        else
            intPart = digitsOf(whole + 1);
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string out = intPart;
    if (!fraction.empty())
        out += "." + fraction;
    // A negative mean that rounds to nothing, as -1 / 1000 to 2 places, reads "0" and not "-0".
    const bool zero = out.find_first_not_of("0.") == std::string::npos;
    return (sum < 0 && !zero ? "-" : "") + out;
}

} // namespace vendramo
