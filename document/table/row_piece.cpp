/*
 * Turns runs of table rows into text or numbers and changes their keys without touching the shared
 * sources. lineAt makes one row's text by kind, and lines of a table file go on through shownLine
 * for the shift and then the rule; ForEachValueRun hands out numbers without making text. renumber
 * leaves its piece alone and returns replacements, cut with splitOff where keys wrap or stop being
 * integers. What `key` means depends on the kind, so cutting or shifting a piece differs between
 * records and text lines.
 */
#include "document/table/row_piece.h"

#include "document/edits_by_rule/value_rule.h"
#include "document/formats/number_text.h"
#include "document/table/record_block.h"
#include "document/table/text_lines.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace vendramo {

namespace {
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kWrap = std::int64_t(1) << 32;

std::size_t digitsOf(std::uint64_t value) {
    std::size_t n = 1;
    while (value >= 10) {
        value /= 10;
        ++n;
    }
    return n;
}
// The minus sign takes one character. Negating in unsigned arithmetic gives the right magnitude
// even for the smallest 64-bit integer, whose negation does not fit the signed type.
std::size_t textLengthOf(std::int64_t value) {
    return value < 0 ? 1 + digitsOf(0 - static_cast<std::uint64_t>(value))
                     : digitsOf(static_cast<std::uint64_t>(value));
}

// Each run of an opened file's records has keys that ascend from its first
// row's; the rows whose key is a 32-bit integer come first.
Renumbering renumberRecords(const RowPiece& piece, std::int32_t delta) {
    const std::int64_t firstKey = piece.key;
    const auto n = static_cast<std::int64_t>(piece.count);
    // How many leading rows have a 32-bit key. Keys rise by one per row, so with first key
    // 2147483646 and five rows only 2 qualify.
    const std::int64_t valid = (firstKey < kIntMin || firstKey > kIntMax) ? 0 : std::min(n, kIntMax - firstKey + 1);
    if (valid == 0)
        return {{piece}, 0, IntToText(firstKey)};
    // Keys that leave the 32-bit range wrap round: they form one run at the
    // end (adding) or the start (subtracting) of the valid rows.
    std::int64_t wrapFrom = valid, wrapTo = valid;
    if (delta > 0) {
        // The first row whose new key passes the maximum. From key 2147483640 with delta 5 this is
        // 3: row 2 ends at 2147483647 and row 3 wraps to -2147483648.
        wrapFrom = std::clamp<std::int64_t>(kIntMax - delta - firstKey + 1, 0, valid);
    } else if (delta < 0) {
        wrapFrom = 0;
        // Subtracting wraps the lowest keys, so the run starts at row 0. From key -2147483648 with
        // delta -3 this is 3, and row 0 becomes 2147483645.
        wrapTo = std::clamp<std::int64_t>(kIntMin - delta - firstKey, 0, valid);
    }
    Renumbering out;
    RowPiece rest = piece;
    std::int64_t at = 0;
    for (const std::int64_t cut : {wrapFrom, wrapTo, valid}) {
        // Skipping equal cuts and those at either end keeps each run non-empty, as splitOff
        // requires. `cut` counts from the original first row, hence the subtraction of `at`.
        if (cut > at && cut < n) {
            RowPiece right = rest.splitOff(static_cast<std::uint64_t>(cut - at));
            out.pieces.push_back(std::move(rest));
            rest = std::move(right);
            at = cut;
        }
    }
    out.pieces.push_back(std::move(rest));
    // Shift each run of the valid rows.
    std::int64_t offset = 0;
    for (RowPiece& run : out.pieces) {
        if (offset >= valid)
            break;
        const bool wraps = offset >= wrapFrom && offset < wrapTo;
        run.key += delta + (wraps ? (delta > 0 ? -kWrap : kWrap) : 0);
        offset += static_cast<std::int64_t>(run.count);
    }
    out.rows = static_cast<std::uint64_t>(valid);
    if (valid < n)
        out.badKey = IntToText(firstKey + valid);
    return out;
}

// A table file's lines keep their text; the piece keeps the shift instead.
Renumbering renumberLines(const RowPiece& piece, std::int32_t delta) {
    RowPiece shifted = piece;
    if (piece.renumbered) {
        // The keys are already known to be integers, so shifts simply add up: 5 and then -2 leaves
        // a shift of 3, and no line is read.
        shifted.key = WrapAdd32(piece.key, delta);
        return {{std::move(shifted)}, piece.count, std::nullopt};
    }
    shifted.renumbered = true;
    shifted.key = delta;
    if (piece.text->keysAreIntegers(piece.first, piece.count))
        return {{std::move(shifted)}, piece.count, std::nullopt};
    // Keys become integers from here on; find where one is not.
    TextLines::Cursor cursor(*piece.text, piece.first);
    for (std::uint64_t valid = 0; valid < piece.count; ++valid) {
        const std::string_view key = KeyOfLine(cursor.next());
        if (ParseInteger(key))
            continue;
        // splitOff needs at least one row on each side, so a bad first key hands the piece back
        // unchanged.
        if (valid == 0)
            return {{piece}, 0, std::string(key)};
        Renumbering out{{}, valid, std::string(key)};
        // Both halves come from the unshifted piece, so the rest still shows its raw keys. Keys 1,
        // 2, x, 4 with delta 10 read 11, 12, x, 4, with two rows reported.
        RowPiece head = piece;
        RowPiece rest = head.splitOff(valid);
        head.renumbered = true;
        head.key = delta;
        out.pieces.push_back(std::move(head));
        out.pieces.push_back(std::move(rest));
        return out;
    }
    // The quick check did not vouch for the range, yet each key parsed, so the whole piece takes
    // the shift.
    return {{std::move(shifted)}, piece.count, std::nullopt};
}

} // namespace

std::string RowPiece::lineAt(std::uint64_t offset) const {
    switch (kind) {
    case Kind::Own:
        return line;
    case Kind::Records: {
        const std::int64_t rowKey = key + static_cast<std::int64_t>(offset);
        const std::uint64_t value = records->at(first + offset);
        char buffer[41];
        if (!rule)
            return std::string(buffer, FormatRecordRow(buffer, rowKey, '=', value));
        char* end = FormatSigned(buffer, rowKey);
        *end++ = '=';
        if (rule->numeric())
            return std::string(buffer, FormatSigned(end, rule->Apply(static_cast<std::int64_t>(value))));
        const std::string cell = IntToText(static_cast<std::int64_t>(value));
        const std::optional<std::string> ruled = rule->ApplyToCell(cell);
        return std::string(buffer, end) + (ruled ? *ruled : cell);
    }
    case Kind::Text:
        // line() would also cut a long line, but without saying so; the lookup here tells
        // shownLine whether the value was cut and the rule must not run.
        if (text->hasLongLines())
            if (const TextLines::LongLine* long_ = text->longLine(first + offset))
                return shownLine(text->CutLine(*long_), long_->valueCut());
        return shownLine(text->line(first + offset));
    }
    return {};
}

std::string RowPiece::shownLine(std::string_view raw, bool valueCut) const {
    std::string shown;
    if (!renumbered) {
        shown = raw;
    } else {
        const std::string_view rawKey = KeyOfLine(raw);
        const auto original = ParseInteger(rawKey);
        assert(original && "a renumbered line always has an integer key");
        // The number is written anew, so leading zeros go: 007=a with a shift of 1 reads 8=a. The
        // text from the "=" on is kept.
        shown = IntToText(WrapAdd32(original.value_or(0), key)) + std::string(raw.substr(rawKey.size()));
    }
    if (rule && !valueCut) {
        // A value that changes is written after "=" as a value cell's edit
        // writes it, so that a line without one gains it.
        if (std::optional<std::string> ruled = rule->ApplyToCell(CellOfLine(shown)))
            shown = std::string(KeyOfLine(shown)) + "=" + *ruled;
    }
    return shown;
}

bool RowPiece::numericValues() const noexcept { return kind == Kind::Records && (!rule || rule->numeric()); }

bool RowPiece::ForEachValueRun(std::uint64_t offset, std::uint64_t count,
                               const std::function<bool(const std::int64_t*, std::uint64_t)>& run) const {
    assert(numericValues());
    // Values are made a few thousand at a time, in a buffer that stays in
    // the processor's cache while the run is used.
    constexpr std::uint64_t kValues = 4096;
    std::int64_t values[kValues];
    const int width = records->width();
    return records->ForEachRun(first + offset, count, [&](const unsigned char* bytes, std::uint64_t n) {
        for (std::uint64_t done = 0; done < n;) {
            const std::uint64_t m = std::min(kValues, n - done);
            const unsigned char* p = bytes + done * static_cast<std::uint64_t>(width);
            switch (width) {
            case 1:
                for (std::uint64_t i = 0; i < m; ++i)
                    values[i] = p[i];
                break;
            case 2:
                // The low byte comes first: 0x34 0x12 gives 4660. Both short widths are read as
                // unsigned.
                for (std::uint64_t i = 0; i < m; ++i)
                    values[i] = p[2 * i] | (p[2 * i + 1] << 8);
                break;
            default:
                for (std::uint64_t i = 0; i < m; ++i)
                    values[i] = static_cast<std::int64_t>(RecordBlock::Decode(p + i * width, width));
                break;
            }
            if (rule)
                rule->Apply(values, m);
            if (!run(values, m))
                return false;
            done += m;
        }
        return true;
    });
}

RowPiece RowPiece::splitOff(std::uint64_t offset) {
    RowPiece right = *this;
    count = offset;
    right.first += offset;
    right.count -= offset;
    // A record's key follows its position, while a text piece's shift is common to its lines and
    // is copied as it is. Records with first 100, count 10 and key 7, split at 4, give back first
    // 104, count 6, key 11.
    if (right.kind == Kind::Records)
        right.key += static_cast<std::int64_t>(offset);
    return right;
}

Renumbering RowPiece::renumber(std::int32_t delta) const {
    switch (kind) {
    case Kind::Own: {
        const std::string_view oldKey = KeyOfLine(line);
        const auto value = ParseInteger(oldKey);
        if (!value)
            return {{*this}, 0, std::string(oldKey)};
        return {{own(IntToText(WrapAdd32(*value, delta)) + line.substr(oldKey.size()))}, 1, std::nullopt};
    }
    case Kind::Text:
        return renumberLines(*this, delta);
    case Kind::Records:
        return renumberRecords(*this, delta);
    }
    return {{*this}, 0, std::nullopt};
}

std::size_t RowPiece::longestKeyLength() const {
    switch (kind) {
    case Kind::Own:
        return KeyOfLine(line).size();
    case Kind::Records:
        // A key's text gets longer the further the key is from zero, so the longest is at one end
        // of the run: for -10 to 5 that is 3 characters.
        return std::max(textLengthOf(key), textLengthOf(key + static_cast<std::int64_t>(count) - 1));
    case Kind::Text: {
        const std::uint64_t raw = text->longestKey();
        if (!renumbered)
            return static_cast<std::size_t>(raw);
        // A shifted key is a 32-bit integer no further from zero than the
        // largest integer of the raw key's length plus the shift.
        std::uint64_t bound = 9;
        // Builds the largest number of the raw length, up to ten digits. Length 3 and shift -2
        // give 999 + 2 = 1001, so 5 characters with a place for the sign; 11 is the length of
        // -2147483648 and caps the result.
        for (std::uint64_t d = 1; d < std::min<std::uint64_t>(raw, 10); ++d)
            bound = bound * 10 + 9;
        bound += static_cast<std::uint64_t>(key < 0 ? -key : key);
        return std::min<std::size_t>(11, 1 + digitsOf(bound));
    }
    }
    return 0;
}

bool RowPiece::readsFrom(const HeldFile* file) const noexcept {
    return count > 0 &&
           ((kind == Kind::Records && records->file() == file) || (kind == Kind::Text && text->file() == file));
}

std::int64_t RowsIn(const RowPieces& pieces) noexcept {
    std::int64_t rows = 0;
    for (const RowPiece& piece : pieces)
        rows += static_cast<std::int64_t>(piece.count);
    return rows;
}

// Pieces of 4, 4 and 4 rows cut to 6 become 4 and 2, and the third is erased. Zero or a negative
// count erases them all.
void KeepRows(RowPieces& pieces, std::int64_t rows) {
    std::size_t p = 0;
    for (; p < pieces.size() && rows > 0; ++p) {
        const auto count = static_cast<std::int64_t>(pieces[p].count);
        if (count > rows)
            pieces[p].count = static_cast<std::uint64_t>(rows);
        rows -= std::min(count, rows);
    }
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(p), pieces.end());
}

} // namespace vendramo
