#include "document/analysis/value_search.h"

#include "document/analysis/record_target.h"
#include "document/formats/number_text.h"
#include "document/table/record_block.h"
#include "document/table/row_piece.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"

#include <algorithm>
#include <cstring>
#include <string.h> // memrchr
#include <vector>

namespace vendramo {

namespace {

constexpr std::uint64_t kNone = UINT64_MAX;

// Records are asked for in chunks of this many bytes, and progress is told
// after each. Each chunk of a big file is one read into the reader's
// buffer: small enough that the bytes are still in the processor's cache
// when they are scanned, big enough that a read costs little more than
// copying its bytes (a system call costs a few microseconds here; chunks
// of 32 KiB made a search of 1 GiB twice as slow, chunks from 512 KiB to
// 4 MiB all took about the same). A chunk takes well under a millisecond
// to compare as numbers; formatting records for a text search is slower,
// so that goes in smaller chunks, for a cancel to be heard as soon.
constexpr std::uint64_t kChunkBytes = 512u << 10;
constexpr std::uint64_t kTextChunkBytes = 64u << 10;

// A table file's lines: every 64th line's start is known, so lines read
// backwards are read forwards in groups that begin there. A group of a big
// file's lines is one read of about the size a cursor reads first.
constexpr std::uint64_t kLineGroup = 4096;

// --- records ----------------------------------------------------------------

template <int W>
inline std::uint32_t valueAt(const unsigned char* bytes, std::uint64_t i) noexcept {
    return static_cast<std::uint32_t>(RecordBlock::Decode(bytes + i * W, W));
}

// Records are tested a block at a time, with no branch inside the block, so
// that the compiler can test many at once; only a block with a match is
// looked into record by record.
constexpr std::uint64_t kBlock = 64;

template <int W>
inline bool anyBetween(const unsigned char* bytes, std::uint32_t lo, std::uint32_t span) noexcept {
    unsigned any = 0;
    for (std::uint64_t k = 0; k < kBlock; ++k)
        any |= static_cast<unsigned>(valueAt<W>(bytes, k) - lo <= span);
    return any != 0;
}

template <int W>
std::uint64_t firstBetween(const unsigned char* bytes, std::uint64_t n, std::uint32_t lo, std::uint32_t span) noexcept {
    std::uint64_t i = 0;
    while (i + kBlock <= n && !anyBetween<W>(bytes + i * W, lo, span))
        i += kBlock;
    for (; i < n; ++i)
        if (valueAt<W>(bytes, i) - lo <= span)
            return i;
    return kNone;
}

template <int W>
std::uint64_t lastBetween(const unsigned char* bytes, std::uint64_t n, std::uint32_t lo, std::uint32_t span) noexcept {
    std::uint64_t end = n;
    while (end >= kBlock && !anyBetween<W>(bytes + (end - kBlock) * W, lo, span))
        end -= kBlock;
    while (end > 0) {
        --end;
        if (valueAt<W>(bytes, end) - lo <= span)
            return end;
    }
    return kNone;
}

template <int W>
std::uint64_t scanBetween(const unsigned char* bytes, std::uint64_t n, std::uint32_t lo, std::uint32_t span,
                          bool backward) noexcept {
    if constexpr (W == 1) {
        if (span == 0) { // one byte value: the C library's byte search is the fastest there is
            const void* hit =
                backward ? ::memrchr(bytes, static_cast<int>(lo), n) : std::memchr(bytes, static_cast<int>(lo), n);
            return hit ? static_cast<std::uint64_t>(static_cast<const unsigned char*>(hit) - bytes) : kNone;
        }
    }
    return backward ? lastBetween<W>(bytes, n, lo, span) : firstBetween<W>(bytes, n, lo, span);
}

// Where in the run of n records the first (or, backward, the last) match stands.
std::uint64_t scanRun(const RecordTarget& target, int width, const unsigned char* bytes, std::uint64_t n,
                      bool backward) {
    if (target.kind == RecordTarget::Kind::Digits) {
        const auto w = static_cast<std::uint64_t>(width);
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint64_t i = backward ? n - 1 - k : k;
            if (DigitsMatch(RecordBlock::Decode(bytes + i * w, width), target.digits))
                return i;
        }
        return kNone;
    }
    switch (width) {
    case 1:
        return scanBetween<1>(bytes, n, target.lo, target.span, backward);
    case 2:
        return scanBetween<2>(bytes, n, target.lo, target.span, backward);
    case 3:
        return scanBetween<3>(bytes, n, target.lo, target.span, backward);
    default:
        return scanBetween<4>(bytes, n, target.lo, target.span, backward);
    }
}

// --- the walk ---------------------------------------------------------------

class Finder {
public:
    Finder(const SearchQuery& query, ProgressCounter& counter) : query_(query), counter_(counter) {}

    // The first (backward: the last) matching row of the rows.
    std::optional<RowIndex> search(const ValueTable& table, RowRange rows, bool backward) {
        std::optional<RowIndex> hit;
        table.Rows().ForEachStretch(rows, backward, [&](const PieceList::Stretch& s) {
            hit = stretch(s, backward);
            return !hit;
        });
        return hit;
    }

private:
    std::optional<RowIndex> stretch(const PieceList::Stretch& s, bool backward) {
        const std::uint64_t hit = rowIn(s, backward); // row within the stretch
        if (hit == kNone)
            return std::nullopt;
        return s.index + static_cast<std::int64_t>(hit);
    }

    std::uint64_t rowIn(const PieceList::Stretch& s, bool backward) {
        // Rows under a rule show the values it works out from its source's.
        if (s.piece.rule && s.piece.kind != RowPiece::Kind::Own)
            return s.piece.numericValues() ? values(s, backward) : ruledLines(s, backward);
        switch (s.piece.kind) {
        case RowPiece::Kind::Records:
            return records(s, backward);
        case RowPiece::Kind::Text:
            return lines(s, backward);
        case RowPiece::Kind::Own:
            counter_.Add(s.count);
            if (s.count > 0 && query_.Matches(CellOfLine(s.piece.line)))
                return backward ? s.count - 1 : 0;
            break;
        }
        return kNone;
    }

    std::uint64_t records(const PieceList::Stretch& s, bool backward) {
        const RecordBlock& block = *s.piece.records;
        const int width = block.width();
        const RecordTarget target = RecordTargetFor(query_, width);
        if (target.kind == RecordTarget::Kind::Nothing) {
            counter_.Add(s.count);
            return kNone;
        }
        const std::uint64_t start = s.piece.first + s.offset; // the stretch's first record
        const std::uint64_t chunkBytes = target.kind == RecordTarget::Kind::Digits ? kTextChunkBytes : kChunkBytes;
        const std::uint64_t perChunk = chunkBytes / static_cast<std::uint64_t>(width);
        std::uint64_t found = kNone; // record number
        // One chunk; backwards, a later run's match is a later record, so the
        // last one found is the one wanted.
        auto scanChunk = [&](std::uint64_t first, std::uint64_t count) {
            std::uint64_t at = first;
            block.ForEachRun(first, count, [&](const unsigned char* bytes, std::uint64_t n) {
                const std::uint64_t i = scanRun(target, width, bytes, n, backward);
                counter_.Add(n);
                if (i != kNone) {
                    found = at + i;
                    if (!backward)
                        return false;
                }
                at += n;
                return true;
            });
        };
        if (backward) {
            for (std::uint64_t left = s.count; left > 0 && found == kNone;) {
                const std::uint64_t n = std::min(perChunk, left);
                left -= n;
                scanChunk(start + left, n);
            }
        } else {
            for (std::uint64_t done = 0; done < s.count && found == kNone;) {
                const std::uint64_t n = std::min(perChunk, s.count - done);
                scanChunk(start + done, n);
                done += n;
            }
        }
        return found == kNone ? kNone : found - start;
    }

    // Records whose values a rule works out as numbers.
    std::uint64_t values(const PieceList::Stretch& s, bool backward) {
        const std::uint64_t perChunk = query_.kind == SearchQuery::Kind::Text ? kTextChunkBytes / 8 : kChunkBytes / 8;
        // One chunk of the stretch: its first (backward: last) match.
        auto scanChunk = [&](std::uint64_t first, std::uint64_t count) {
            std::uint64_t found = kNone, at = first;
            s.piece.ForEachValueRun(s.offset + first, count, [&](const std::int64_t* v, std::uint64_t n) {
                for (std::uint64_t i = 0; i < n; ++i)
                    if (query_.MatchesNumber(v[i])) {
                        found = at + i;
                        if (!backward)
                            return false;
                    }
                at += n;
                return true;
            });
            counter_.Add(count);
            return found;
        };
        if (backward) {
            for (std::uint64_t left = s.count; left > 0;) {
                const std::uint64_t n = std::min(perChunk, left);
                left -= n;
                if (const std::uint64_t found = scanChunk(left, n); found != kNone)
                    return found;
            }
            return kNone;
        }
        for (std::uint64_t done = 0; done < s.count;) {
            const std::uint64_t n = std::min(perChunk, s.count - done);
            if (const std::uint64_t found = scanChunk(done, n); found != kNone)
                return found;
            done += n;
        }
        return kNone;
    }

    // Rows whose values a rule works out as text: each row's line as shown.
    std::uint64_t ruledLines(const PieceList::Stretch& s, bool backward) {
        for (std::uint64_t k = 0; k < s.count; ++k) {
            const std::uint64_t i = backward ? s.count - 1 - k : k;
            counter_.Add(1);
            if (query_.Matches(CellOfLine(s.piece.lineAt(s.offset + i))))
                return i;
        }
        return kNone;
    }

    // A table file's lines; a renumbered line's value is its raw line's.
    std::uint64_t lines(const PieceList::Stretch& s, bool backward) {
        const TextLines& text = *s.piece.text;
        const std::uint64_t start = s.piece.first + s.offset;
        if (!backward) {
            TextLines::Cursor cursor(text, start);
            for (std::uint64_t i = 0; i < s.count; ++i) {
                counter_.Add(1);
                if (query_.Matches(CellOfLine(cursor.next())))
                    return i;
            }
            return kNone;
        }
        // Kept as copies: a cursor over a file reuses its bytes.
        std::vector<std::string> group(static_cast<std::size_t>(std::min(kLineGroup, s.count)));
        for (std::uint64_t end = start + s.count; end > start;) {
            const std::uint64_t first = std::max(start, (end - 1) / kLineGroup * kLineGroup);
            TextLines::Cursor cursor(text, first);
            const auto n = static_cast<std::size_t>(end - first);
            for (std::size_t k = 0; k < n; ++k)
                group[k].assign(cursor.next());
            for (std::size_t k = n; k-- > 0;)
                if (query_.Matches(CellOfLine(group[k])))
                    return first + k - start;
            counter_.Add(n);
            end = first;
        }
        return kNone;
    }

    const SearchQuery& query_;
    ProgressCounter& counter_;
};

} // namespace

std::optional<SearchQuery> SearchQuery::Parse(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    SearchQuery query;
    query.text = std::string(text);
    if (const auto number = ParseWholeNumber(text)) {
        query.kind = Kind::Number;
        query.low = query.high = *number;
        return query;
    }
    if (const auto dots = text.find(".."); dots != std::string_view::npos) {
        // Spaces may stand on either side of the dots, as people write "1 .. 5".
        std::string_view first = text.substr(0, dots);
        while (!first.empty() && first.back() == ' ')
            first.remove_suffix(1);
        const auto a = ParseWholeNumber(first);
        const auto b = ParseWholeNumber(text.substr(dots + 2));
        if (a && b) {
            query.kind = Kind::Range;
            query.low = std::min(*a, *b);
            query.high = std::max(*a, *b);
            return query;
        }
    }
    query.kind = Kind::Text;
    return query;
}

bool SearchQuery::MatchesNumber(std::int64_t value) const {
    if (kind == Kind::Text) {
        char digits[24];
        return std::string_view(digits, static_cast<std::size_t>(FormatSigned(digits, value) - digits)).find(text) !=
               std::string_view::npos;
    }
    return kind == Kind::Number ? value == low : low <= value && value <= high;
}

bool SearchQuery::Matches(std::string_view valueText) const {
    if (kind == Kind::Text)
        return valueText.find(text) != std::string_view::npos;
    const auto value = ParseWholeNumber(valueText);
    if (!value)
        return false;
    return kind == Kind::Number ? *value == low : low <= *value && *value <= high;
}

std::optional<SearchHit> FindRow(const ValueTable& table, const SearchQuery& query, RowIndex from, bool backward,
                                 const Progress& progress) {
    const std::int64_t count = table.Count();
    if (count == 0)
        return std::nullopt;
    const RowIndex first(0), end(count);
    from = std::clamp(from, first - 1, end);
    ProgressCounter counter(progress, static_cast<std::uint64_t>(count));
    Finder finder(query, counter);
    std::optional<RowIndex> hit;
    if (backward) {
        // from - 1 down to 0, then from the last row down to `from`.
        hit = finder.search(table, {first, from}, true);
        if (!hit)
            hit = finder.search(table, {std::max(from, first), end}, true);
    } else {
        // from + 1 up to the last row, then from 0 up to `from`.
        hit = finder.search(table, {from + 1, end}, false);
        if (!hit)
            hit = finder.search(table, {first, std::min(from + 1, end)}, false);
    }
    counter.Finish();
    if (!hit)
        return std::nullopt;
    return SearchHit{*hit, backward ? *hit >= from : *hit <= from};
}

} // namespace vendramo
