// What records of one width are looked for when a query is matched against
// them as numbers, without making text of them: Find and Replace All both
// read records this way.
#pragma once

#include "document/analysis/value_search.h"
#include "document/formats/number_text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace vendramo {

// Values from lo to lo + span, or values whose decimal text contains
// `digits`; or nothing, when no record of the width can match.
struct RecordTarget {
    enum class Kind { Nothing, Between, Digits };
    Kind kind = Kind::Nothing;
    std::uint32_t lo = 0;
    std::uint32_t span = 0;
    std::string_view digits;
};

inline RecordTarget RecordTargetFor(const SearchQuery& query, int width) {
    RecordTarget target;
    if (query.kind == SearchQuery::Kind::Text) {
        // Record values read as unsigned decimals of at most 10 digits.
        const std::string_view text = query.text;
        if (!text.empty() && text.size() <= 10 &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            target.kind = RecordTarget::Kind::Digits;
            target.digits = text;
        }
        return target;
    }
    // Records hold 0 .. 2^(8 width) - 1: a range beyond that matches none.
    const std::int64_t most = (std::int64_t(1) << (8 * width)) - 1;
    const std::int64_t low = std::max<std::int64_t>(query.low, 0);
    const std::int64_t high = std::min(query.kind == SearchQuery::Kind::Number ? query.low : query.high, most);
    if (low <= high) {
        target.kind = RecordTarget::Kind::Between;
        target.lo = static_cast<std::uint32_t>(low);
        target.span = static_cast<std::uint32_t>(high - low);
    }
    return target;
}

// Whether a record's decimal text contains the digits.
inline bool DigitsMatch(std::uint64_t value, std::string_view digits) noexcept {
    char text[24];
    const char* end = FormatUnsigned(text, value);
    return std::string_view(text, static_cast<std::size_t>(end - text)).find(digits) != std::string_view::npos;
}

} // namespace vendramo
