/*
 * Finds the least and greatest number in a stretch of a source's rows, using spans stored per
 * block and coarser spans that join 16 finer ones. BuildSome reads the source from front to back
 * and moves built_ on, while finishBlock stores the whole blocks. Range cuts a stretch into whole
 * blocks, which addBlocks takes from the levels, and loose ends, which readRows reads from the
 * source; rows past built_ are read when few and sampled when many. Inside the class rows count
 * from base_, but Range takes the source's own row numbers.
 */
#include "document/value_summary.h"

#include "document/number_text.h"
#include "document/record_block.h"
#include "document/row_piece.h"
#include "document/text_lines.h"

#include <algorithm>

namespace vendramo {

namespace {

// The sampled rows of a stretch not summarised yet: enough to show its
// shape at once, few enough that a cold file answers quickly.
constexpr std::uint64_t kSamples = 16;

// Rounds the quotient up: 4097 rows in blocks of 4096 give 2, and 0 rows give 0.
std::uint64_t divideUp(std::uint64_t a, std::uint64_t b) noexcept { return (a + b - 1) / b; }

// Least and greatest of `count` records; written so that the compiler turns
// the one-byte and two-byte loops into vector code.
template <int Width>
void spanOfRecords(const unsigned char* p, std::uint64_t count, ValueSpan& out) noexcept {
    if constexpr (Width == 1) {
        unsigned char lo = 255, hi = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            lo = std::min(lo, p[i]);
            hi = std::max(hi, p[i]);
        }
        // With no records lo and hi still hold their starting values, 255 and 0, and adding those
        // would widen out to the full byte range.
        if (count > 0) {
            out.add(lo);
            out.add(hi);
        }
    } else if constexpr (Width == 2) {
        std::uint16_t lo = 0xFFFF, hi = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            // Joined from single bytes, low byte first, so p needs no alignment and the machine's
            // byte order does not matter.
            const std::uint16_t v = static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (count > 0) {
            out.add(lo);
            out.add(hi);
        }
    } else {
        for (std::uint64_t i = 0; i < count; ++i)
            out.add(static_cast<std::int64_t>(RecordBlock::Decode(p + i * Width, Width)));
    }
}

// Turns the run-time width into a compile-time one, so that the choice is made once per run and
// not per record. A width other than 1, 2 or 3 is read as 4 bytes.
void spanOfRecords(int width, const unsigned char* p, std::uint64_t count, ValueSpan& out) noexcept {
    switch (width) {
    case 1: spanOfRecords<1>(p, count, out); break;
    case 2: spanOfRecords<2>(p, count, out); break;
    case 3: spanOfRecords<3>(p, count, out); break;
    default: spanOfRecords<4>(p, count, out); break;
    }
}

} // namespace

void AddRecordsToSpan(int width, const unsigned char* records, std::uint64_t count, ValueSpan& out) noexcept {
    spanOfRecords(width, records, count, out);
}

// Leaves out untouched when the cell is no number, so callers skip such a row and must not read
// out after false.
bool CellNumber(std::string_view cell, std::int64_t& out) noexcept {
    const auto number = ParseWholeNumber(cell);
    if (!number)
        return false;
    out = *number;
    return true;
}

// base_ is clipped to the source's row count first, so the subtraction for rows_ cannot go below
// zero, and the default count of UINT64_MAX simply means all rows from base_ on. This relies on
// the members being declared in the order records_, base_, rows_.
SourceSummary::SourceSummary(std::shared_ptr<const RecordBlock> records, std::shared_ptr<const ValueRule> rule,
                             std::uint64_t first, std::uint64_t count)
    : records_(std::move(records)), rule_(std::move(rule)), base_(std::min(first, records_->count())),
      rows_(std::min(count, records_->count() - base_)), blockRows_(kRecordBlockRows) {
    reserveLevels();
}

SourceSummary::SourceSummary(std::shared_ptr<const TextLines> lines, std::shared_ptr<const ValueRule> rule,
                             std::uint64_t first, std::uint64_t count)
    : lines_(std::move(lines)), rule_(std::move(rule)), base_(std::min(first, lines_->count())),
      rows_(std::min(count, lines_->count() - base_)), blockRows_(kLineBlockRows) {
    reserveLevels();
}

// Every level at once, so that its memory is known from the start and the
// levels never move as they grow.
void SourceSummary::reserveLevels() {
    // Counts whole blocks only, and level 0 exists even when there are none. For example,
    // 1,000,000 records give 244 blocks of 4096 rows, then 15 of the next level; 15 / 16 is 0, so
    // there are two levels.
    levels_.emplace_back().reserve(static_cast<std::size_t>(rows_ / blockRows_));
    for (std::uint64_t n = rows_ / blockRows_ / kFanOut; n > 0; n /= kFanOut)
        levels_.emplace_back().reserve(static_cast<std::size_t>(n));
}

const void* SourceSummary::source() const noexcept {
    if (rule_)
        return rule_.get();
    return records_ ? static_cast<const void*>(records_.get()) : static_cast<const void*>(lines_.get());
}

std::size_t SourceSummary::bytes() const noexcept {
    std::size_t total = sizeof(*this);
    // Counts capacity, not size, because reserveLevels takes the memory before any block is built.
    for (const auto& level : levels_)
        total += level.capacity() * sizeof(ValueSpan);
    return total;
}

// A whole block of the finest level is done: keep it, and make every
// coarser block that it completes.
void SourceSummary::finishBlock(const ValueSpan& span) {
    levels_[0].push_back(span);
    for (std::size_t k = 1; k < levels_.size(); ++k) {
        const auto& finer = levels_[k - 1];
        // A coarser block is complete when the finer level's size reaches a multiple of 16. If it
        // is not, no level above can have gained a block either, so the loop ends. Block 16 adds
        // the first entry of level 1, and block 256 adds the sixteenth there and so the first of
        // level 2, when those levels exist.
        if (finer.size() % kFanOut != 0)
            break;
        ValueSpan parent;
        for (auto it = finer.end() - kFanOut; it != finer.end(); ++it)
            parent.add(*it);
        levels_[k].push_back(parent);
    }
}

void SourceSummary::BuildSome(std::uint64_t rows) {
    if (complete())
        return;
    // Whole blocks at a time, so that a block is read by one pass.
    const std::uint64_t begin = built_;
    // Rounds the goal up to a block border. From built_ 4096, a request for 5000 rows reaches for
    // 9096 and ends at 12288, or at rows_ if that comes first. A request for 0 counts as 1, so a
    // call on an unfinished summary moves forward.
    const std::uint64_t end = std::min(rows_, (divideUp(begin + std::max<std::uint64_t>(rows, 1), blockRows_)) * blockRows_);
    ValueSpan block;
    std::uint64_t inBlock = 0; // rows of the block under way seen so far
    // Feeds a run of n rows into blocks. block and inBlock live outside the lambda, so a block
    // that starts in one run goes on in the next.
    auto take = [&](auto&& spanOf, std::uint64_t n) {
        // spanOf(from, count, out) adds rows from .. from + count - 1 of the run.
        std::uint64_t at = 0;
        while (at < n) {
            const std::uint64_t step = std::min(n - at, blockRows_ - inBlock);
            spanOf(at, step, block);
            at += step;
            inBlock += step;
            if (inBlock == blockRows_) {
                finishBlock(block);
                block = ValueSpan();
                inBlock = 0;
            }
        }
    };
    if (rule_) {
        // Values under a rule are worked out a block at a time.
        for (std::uint64_t at = begin; at < end; at += blockRows_) {
            // The last stretch may be shorter than a block; its span is then dropped, because an
            // entry in levels_[0] has to stand for exactly blockRows_ rows.
            const ValueSpan span = readRows(at, std::min(blockRows_, end - at));
            if (at + blockRows_ <= end)
                finishBlock(span);
        }
    } else if (records_) {
        const int width = records_->width();
        records_->ForEachRun(base_ + begin, end - begin, [&](const unsigned char* bytes, std::uint64_t n) {
            take([&](std::uint64_t from, std::uint64_t count, ValueSpan& out) {
                spanOfRecords(width, bytes + from * static_cast<std::uint64_t>(width), count, out);
            }, n);
            return true;
        });
    } else {
        TextLines::Cursor cursor(*lines_, base_ + begin);
        // The start row goes unused, since the cursor already stands on the next line and the rows
        // are taken in order.
        take([&](std::uint64_t, std::uint64_t count, ValueSpan& out) {
            for (std::uint64_t i = 0; i < count; ++i) {
                std::int64_t v;
                if (CellNumber(CellOfLine(cursor.next()), v))
                    out.add(v);
            }
        }, end - begin);
    }
    // built_ may therefore pass the last stored block: with 10000 records it becomes 10000 while
    // levels_[0] holds 2 entries, which cover rows 0 to 8191.
    built_ = end; // a partial last block is left to be read when asked for
}

// Reads the rows from the source without using the levels; first counts from base_. Rows whose
// cell is no number add nothing, so the result can be empty even when count is not zero.
ValueSpan SourceSummary::readRows(std::uint64_t first, std::uint64_t count) const {
    ValueSpan out;
    if (count == 0)
        return out;
    if (rule_) {
        RowPiece piece;
        piece.kind = records_ ? RowPiece::Kind::Records : RowPiece::Kind::Text;
        piece.first = base_ + first;
        piece.count = count;
        piece.records = records_;
        piece.text = lines_;
        piece.rule = rule_;
        // Three ways to the same values: whole runs of numbers when the piece can give them, else
        // the text of a row, parsed again. Text sources go through a cursor, which moves on line
        // by line.
        if (piece.numericValues()) {
            piece.ForEachValueRun(0, count, [&](const std::int64_t* values, std::uint64_t n) {
                for (std::uint64_t i = 0; i < n; ++i)
                    out.add(values[i]);
                return true;
            });
        } else if (records_) {
            std::int64_t v;
            for (std::uint64_t i = 0; i < count; ++i)
                if (CellNumber(CellOfLine(piece.lineAt(i)), v))
                    out.add(v);
        } else {
            TextLines::Cursor cursor(*lines_, piece.first);
            std::int64_t v;
            for (std::uint64_t i = 0; i < count; ++i)
                if (CellNumber(CellOfLine(piece.shownLine(cursor.next())), v))
                    out.add(v);
        }
        return out;
    }
    if (records_) {
        const int width = records_->width();
        records_->ForEachRun(base_ + first, count, [&](const unsigned char* bytes, std::uint64_t n) {
            spanOfRecords(width, bytes, n, out);
            return true;
        });
    } else {
        TextLines::Cursor cursor(*lines_, base_ + first);
        for (std::uint64_t i = 0; i < count; ++i) {
            std::int64_t v;
            if (CellNumber(CellOfLine(cursor.next()), v))
                out.add(v);
        }
    }
    return out;
}

ValueSpan SourceSummary::sampleRows(std::uint64_t first, std::uint64_t count) const {
    ValueSpan out;
    // Spreads 16 single-row reads evenly, both ends included: for 10001 rows the offsets are 0,
    // 666, 1333 and so on up to 10000. count must be at least 1, or count - 1 wraps round.
    for (std::uint64_t s = 0; s < kSamples; ++s)
        out.add(readRows(first + (count - 1) * s / (kSamples - 1), 1));
    return out;
}

// Blocks begin .. end - 1 of a level: whole blocks of the next level where
// they fit, so that any stretch costs a few blocks per level.
void SourceSummary::addBlocks(std::size_t level, std::uint64_t begin, std::uint64_t end, ValueSpan& out) const {
    while (level + 1 < levels_.size()) {
        // Blocks 5 .. 49 become blocks 1 .. 2 of the next level, which stand for 16 .. 47; the two
        // loops below add 5 .. 15 and 48 .. 49 from this level. At most 15 blocks are added on
        // either side before going up.
        const std::uint64_t innerBegin = divideUp(begin, kFanOut);
        const std::uint64_t innerEnd = end / kFanOut;
        if (innerBegin >= innerEnd || innerEnd > levels_[level + 1].size())
            break;
        for (std::uint64_t i = begin; i < innerBegin * kFanOut; ++i)
            out.add(levels_[level][i]);
        for (std::uint64_t i = innerEnd * kFanOut; i < end; ++i)
            out.add(levels_[level][i]);
        begin = innerBegin;
        end = innerEnd;
        ++level;
    }
    for (std::uint64_t i = begin; i < end; ++i)
        out.add(levels_[level][i]);
}

ValueSpan SourceSummary::Range(std::uint64_t sourceRow, std::uint64_t count, bool& estimated) const {
    ValueSpan out;
    if (count == 0 || sourceRow < base_)
        return out;
    const std::uint64_t first = sourceRow - base_;
    // A short stretch is read whole, summarised or not.
    if (count <= 2 * blockRows_) {
        out = readRows(first, count);
        return out;
    }
    std::uint64_t end = first + count;
    // Splits off the part not summarised yet and leaves first .. from - 1 for the blocks.
    // estimated is set here but never cleared, so the caller gives it its starting value.
    if (end > built_) {
        const std::uint64_t from = std::max(first, built_);
        if (end - from <= 2 * blockRows_) {
            out.add(readRows(from, end - from));
        } else {
            out.add(sampleRows(from, end - from));
            estimated = true;
        }
        end = from;
    }
    if (first >= end)
        return out;
    const std::uint64_t blocksBegin = divideUp(first, blockRows_);
    // Capped by the stored blocks, as built_ may count a partial last one. With blocks of 4096
    // rows, the stretch 5000 .. 29999 uses blocks 2 .. 6 and reads 5000 .. 8191 and 28672 .. 29999
    // from the source.
    const std::uint64_t blocksEnd = std::min<std::uint64_t>(end / blockRows_, levels_[0].size());
    // No stored whole block lies inside, as can happen once the unsummarised part is cut off. The
    // two reads below would then reach outside the stretch, so it is read in one go.
    if (blocksBegin >= blocksEnd) {
        out.add(readRows(first, end - first));
        return out;
    }
    out.add(readRows(first, blocksBegin * blockRows_ - first));
    out.add(readRows(blocksEnd * blockRows_, end - blocksEnd * blockRows_));
    addBlocks(0, blocksBegin, blocksEnd, out);
    return out;
}

} // namespace vendramo
