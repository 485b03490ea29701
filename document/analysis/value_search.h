// Finding rows by their values: the Find command's core. A query is a whole
// number (rows whose value is that number), a range "A..B" (rows whose value
// lies from A to B, both included), or any other text (rows whose value text
// contains it). The search goes through the table's own sources: the
// records of a typed file are compared as numbers, without making text of
// them, so a billion rows are searched at the speed of reading their bytes.
#pragma once

#include "document/progress.h"
#include "document/table/row_numbers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vendramo {

class ValueTable;

struct SearchQuery {
    enum class Kind { Number, Range, Text };
    Kind kind = Kind::Text;
    std::int64_t low = 0; // Number: the number; Range: its ends, low <= high
    std::int64_t high = 0;
    std::string text; // the text as typed (code page 1251)

    // nullopt for an empty text, which finds nothing.
    static std::optional<SearchQuery> Parse(std::string_view text);
    bool Matches(std::string_view valueText) const;
    // The same for a number known as a number: a text query looks in its
    // decimal text.
    bool MatchesNumber(std::int64_t value) const;
};

struct SearchHit {
    RowIndex index; // the row found
    bool wrapped;   // the search went past the last row (or, upwards, the first) to find it
};

// Looks for the next row after the row at `from` (downwards) or before it
// (upwards, `backward`), going round past the end to the other end, and
// last of all the row `from` itself. `from` may be -1 or Count() to start
// at an end. Reports rows gone through; throws Cancelled, FileReadError.
std::optional<SearchHit> FindRow(const ValueTable& table, const SearchQuery& query, RowIndex from, bool backward,
                                 const Progress& progress = {});

} // namespace vendramo
