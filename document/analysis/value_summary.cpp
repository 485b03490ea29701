/*
 * Works out the least, greatest, count and sum of the numbers in runs of rows, and keeps them per
 * block at several levels. BuildSome goes through the rows in order, finishBlock stores each whole
 * block and folds sixteen into one of the next level, and built_ then publishes the progress to
 * readers on other threads. Range and Totals load built_ once, read the rows past it and the
 * ragged ends through readRows and AddPieceRows, and take the rest from blocks through
 * addSummarised and addBlocks. Range may settle for samples where Totals reads every such row.
 * Inside the class rows count from base_; Range, Totals and RowsToRead convert from source rows.
 */
#include "document/analysis/value_summary.h"

#include "document/formats/number_text.h"
#include "document/table/record_block.h"
#include "document/table/row_piece.h"
#include "document/table/text_lines.h"

#include "document/progress.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace vendramo {

namespace {

// The sampled rows of a stretch not summarised yet: enough to show its
// shape at once, few enough that a cold file answers quickly.
constexpr std::uint64_t kSamples = 16;

// Rounds up: 4097 rows in blocks of 4096 give 2, and 0 rows give 0. b must not be zero, and a + b
// - 1 must stay within 64 bits.
std::uint64_t divideUp(std::uint64_t a, std::uint64_t b) noexcept { return (a + b - 1) / b; }

// The rows a reader reads between two reports of its progress.
constexpr std::uint64_t kReadChunk = 1u << 18;

// Least, greatest and sum of `count` records, a chunk at a time: within a
// chunk the sum fits in 64 bits (of one- and two-byte records in 32, which
// the compiler turns into vector code, as it does their least and greatest).
// Without Sum only the least and greatest are worked out.
template <int Width, bool Sum = true>
void totalsOfChunk(const unsigned char* p, std::uint64_t count, ValueTotals& out) noexcept {
    std::uint64_t lo, hi, sum = 0;
    if constexpr (Width == 1) {
        unsigned char l = 255, h = 0;
        std::uint32_t s = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            l = std::min(l, p[i]);
            h = std::max(h, p[i]);
            if constexpr (Sum)
                s += p[i];
        }
        lo = l, hi = h, sum = s;
    } else if constexpr (Width == 2) {
        std::uint16_t l = 0xFFFF, h = 0;
        // 32 bits hold the sum only because a chunk has at most 65,536 records: 65,536 times
        // 65,535 is 4,294,901,760, just under 2^32. A larger chunk would need a wider s.
        std::uint32_t s = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            // The low byte comes first: bytes 0x34 0x12 give 0x1234.
            const std::uint16_t v = static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
            l = std::min(l, v);
            h = std::max(h, v);
            if constexpr (Sum)
                s += v;
        }
        lo = l, hi = h, sum = s;
    } else {
        lo = UINT64_MAX, hi = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t v = RecordBlock::Decode(p + i * Width, Width);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            if constexpr (Sum)
                sum += v;
        }
    }
    // With no records lo and hi still hold their start values, such as 255 and 0, and adding them
    // would turn an empty span into one from 0 to 255.
    if (count == 0)
        return;
    out.span.add(static_cast<std::int64_t>(lo));
    out.span.add(static_cast<std::int64_t>(hi));
    out.count += count;
    if constexpr (Sum)
        out.setSum(out.sum() + static_cast<Int128>(sum));
}

template <int Width, bool Sum>
void totalsOfRecords(const unsigned char* p, std::uint64_t count, ValueTotals& out) noexcept {
    // 2^16 records of up to 32 bits: the chunk's sum stays within 48 bits.
    constexpr std::uint64_t kChunk = 1u << 16;
    for (std::uint64_t at = 0; at < count; at += kChunk)
        totalsOfChunk<Width, Sum>(p + at * Width, std::min(kChunk, count - at), out);
}

template <bool Sum = true>
void totalsOfRecords(int width, const unsigned char* p, std::uint64_t count, ValueTotals& out) noexcept {
    // Picks the loop compiled for the width once per run, so the inner loops never test it. Any
    // width other than 1, 2 or 3 is read as 4 bytes, so the caller must pass the records' real
    // width.
    switch (width) {
    case 1:
        totalsOfRecords<1, Sum>(p, count, out);
        break;
    case 2:
        totalsOfRecords<2, Sum>(p, count, out);
        break;
    case 3:
        totalsOfRecords<3, Sum>(p, count, out);
        break;
    default:
        totalsOfRecords<4, Sum>(p, count, out);
        break;
    }
}

// A cell that is no number adds nothing, not even to the count, so a total's count can be smaller
// than its number of rows.
void addCell(std::string_view line, ValueTotals& out) noexcept {
    std::int64_t v;
    if (CellNumber(CellOfLine(line), v))
        out.add(v);
}

} // namespace

// The totals are only a carrier here: their count is dropped, and their sum was never worked out.
void AddRecordsToSpan(int width, const unsigned char* records, std::uint64_t count, ValueSpan& out) noexcept {
    ValueTotals totals;
    totalsOfRecords<false>(width, records, count, totals);
    out.add(totals.span);
}

// The offset counts from the piece's first row. An Own piece is a single line, so for it offset
// and count matter only in that a count of 0 adds nothing.
void AddPieceRows(const RowPiece& piece, std::uint64_t offset, std::uint64_t count, ValueTotals& out) {
    if (count == 0)
        return;
    if (piece.kind == RowPiece::Kind::Own) {
        addCell(piece.line, out);
        return;
    }
    if (piece.rule) {
        // ForEachValueRun and lineAt take rows counted from the piece, while the text cursor and
        // the records' ForEachRun take rows of the source, hence piece.first + offset in those
        // calls.
        if (piece.numericValues()) {
            piece.ForEachValueRun(offset, count, [&](const std::int64_t* values, std::uint64_t n) {
                // The run is gathered apart and merged once, so the sum is not split into its two
                // halves and joined again for every value.
                ValueTotals run;
                Int128 sum = 0;
                for (std::uint64_t i = 0; i < n; ++i) {
                    run.span.add(values[i]);
                    sum += values[i];
                }
                run.count = n;
                run.setSum(sum);
                out.add(run);
                return true;
            });
        } else if (piece.kind == RowPiece::Kind::Records) {
            for (std::uint64_t i = 0; i < count; ++i)
                addCell(piece.lineAt(offset + i), out);
        } else {
            TextLines::Cursor cursor(*piece.text, piece.first + offset);
            for (std::uint64_t i = 0; i < count; ++i) {
                // The line is taken in a statement of its own because lastLong() is asked about it
                // afterwards; inside one argument list the order of the two calls would be
                // unspecified.
                const std::string_view raw = cursor.next();
                addCell(piece.shownLine(raw, cursor.lastLong() && cursor.lastLong()->valueCut()), out);
            }
        }
        return;
    }
    if (piece.kind == RowPiece::Kind::Records) {
        const int width = piece.records->width();
        piece.records->ForEachRun(piece.first + offset, count, [&](const unsigned char* bytes, std::uint64_t n) {
            totalsOfRecords(width, bytes, n, out);
            return true;
        });
    } else {
        TextLines::Cursor cursor(*piece.text, piece.first + offset);
        for (std::uint64_t i = 0; i < count; ++i)
            addCell(cursor.next(), out);
    }
}

// On false, out is left untouched, so a caller may read it only after true, as addCell does with
// its unset variable.
bool CellNumber(std::string_view cell, std::int64_t& out) noexcept {
    const auto number = ParseWholeNumber(cell);
    if (!number)
        return false;
    out = *number;
    return true;
}

// base_ is clamped first, so the subtraction for rows_ cannot go below zero: of 10,000 records,
// first = 9,000 with the default count covers 1,000 rows, and first = 12,000 covers none. This
// relies on the members' declaration order, records_ before base_ before rows_, and on records not
// being null.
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

// Takes raw memory without making any block in it, so a block may be read only after put() has
// made it. A level of capacity 0 holds no memory.
SourceSummary::Level::Level(std::uint64_t capacity) : capacity_(capacity) {
    if (capacity_ > 0)
        blocks_ = std::allocator<ValueTotals>().allocate(static_cast<std::size_t>(capacity_));
}

// No block is destroyed one by one: ValueTotals holds plain numbers only, and some blocks may
// never have been made.
SourceSummary::Level::~Level() {
    if (blocks_)
        std::allocator<ValueTotals>().deallocate(blocks_, static_cast<std::size_t>(capacity_));
}

// The moved-from level is left without memory, so that its destructor does not free the blocks a
// second time.
SourceSummary::Level::Level(Level&& other) noexcept
    : blocks_(std::exchange(other.blocks_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

void SourceSummary::Level::put(std::uint64_t i, const ValueTotals& t) noexcept { std::construct_at(blocks_ + i, t); }

// Every level at once, so that its memory is known from the start and the
// blocks never move as they are made; the pages are touched only as the
// blocks are written.
void SourceSummary::reserveLevels() {
    // Level 0 always exists, even with no blocks; a coarser level exists only if it can have a
    // whole block. 1,000,000 records make 244 blocks of 4096, then 15, then none: two levels.
    // Counting first lets reserve take the right number.
    std::size_t count = 1;
    for (std::uint64_t n = rows_ / blockRows_ / kFanOut; n > 0; n /= kFanOut)
        ++count;
    levels_.reserve(count);
    levels_.emplace_back(rows_ / blockRows_);
    for (std::uint64_t n = rows_ / blockRows_ / kFanOut; n > 0; n /= kFanOut)
        levels_.emplace_back(n);
}

const void* SourceSummary::source() const noexcept {
    if (rule_)
        return rule_.get();
    return records_ ? static_cast<const void*>(records_.get()) : static_cast<const void*>(lines_.get());
}

std::size_t SourceSummary::bytes() const noexcept {
    std::size_t total = sizeof(*this) + levels_.capacity() * sizeof(Level);
    for (const auto& level : levels_)
        total += static_cast<std::size_t>(level.capacity()) * sizeof(ValueTotals);
    return total;
}

// Each division drops the partial block: 300,000 built records make 73 blocks at level 0, 4 at
// level 1 and none at level 2.
std::uint64_t SourceSummary::blocksAt(std::size_t level, std::uint64_t built) const noexcept {
    std::uint64_t n = built / blockRows_;
    for (std::size_t k = 0; k < level; ++k)
        n /= kFanOut;
    return n;
}

// A whole block of the finest level is done: keep it, and make every
// coarser block that it completes.
void SourceSummary::finishBlock(const ValueTotals& block) {
    levels_[0].put(finished_, block);
    std::uint64_t n = ++finished_; // blocks of the level below the next
    for (std::size_t k = 1; k < levels_.size(); ++k) {
        // If this level's group of sixteen is unfinished, no coarser block can be complete either.
        // At the 256th block both tests pass: level 1 gets block 15 from blocks 240 to 255, then
        // level 2 gets block 0 from level 1's blocks 0 to 15.
        if (n % kFanOut != 0)
            break;
        n /= kFanOut;
        ValueTotals parent;
        for (std::uint64_t i = (n - 1) * kFanOut; i < n * kFanOut; ++i)
            parent.add(levels_[k - 1][i]);
        levels_[k].put(n - 1, parent);
    }
}

void SourceSummary::BuildSome(std::uint64_t rows) {
    if (complete())
        return;
    // Whole blocks at a time, so that a block is read by one pass.
    const std::uint64_t begin = built_.load(std::memory_order_relaxed);
    // Rounds up to a block's end, and moves on even when rows is 0: from 4096, a request for 5000
    // rows ends at 12,288. Only the last call can end inside a block, at rows_.
    const std::uint64_t end =
        std::min(rows_, (divideUp(begin + std::max<std::uint64_t>(rows, 1), blockRows_)) * blockRows_);
    // These two outlive a single call of take, because the source's runs need not end where blocks
    // do. With runs of 3000 records, the second gives 1096 to finish the first block and 1904 to
    // start the next.
    ValueTotals block;
    std::uint64_t inBlock = 0; // rows of the block under way seen so far
    auto take = [&](auto&& totalsOf, std::uint64_t n) {
        // totalsOf(from, count, out) adds rows from .. from + count - 1 of the run.
        std::uint64_t at = 0;
        while (at < n) {
            const std::uint64_t step = std::min(n - at, blockRows_ - inBlock);
            totalsOf(at, step, block);
            at += step;
            inBlock += step;
            if (inBlock == blockRows_) {
                finishBlock(block);
                block = ValueTotals();
                inBlock = 0;
            }
        }
    };
    if (rule_) {
        // Values under a rule are worked out a block at a time.
        for (std::uint64_t at = begin; at < end; at += blockRows_) {
            const ValueTotals totals = readRows(at, std::min(blockRows_, end - at));
            if (at + blockRows_ <= end)
                finishBlock(totals);
        }
    } else if (records_) {
        const int width = records_->width();
        records_->ForEachRun(base_ + begin, end - begin, [&](const unsigned char* bytes, std::uint64_t n) {
            take(
                [&](std::uint64_t from, std::uint64_t count, ValueTotals& out) {
                    totalsOfRecords(width, bytes + from * static_cast<std::uint64_t>(width), count, out);
                },
                n);
            return true;
        });
    } else {
        TextLines::Cursor cursor(*lines_, base_ + begin);
        // The start row is ignored because the cursor moves on by itself; this works since take
        // asks for its stretches in order and without gaps.
        take(
            [&](std::uint64_t, std::uint64_t count, ValueTotals& out) {
                for (std::uint64_t i = 0; i < count; ++i)
                    addCell(cursor.next(), out);
            },
            end - begin);
    }
    // A partial last block is left to be read when asked for. Readers on
    // other threads see the blocks written above once they see this.
    built_.store(end, std::memory_order_release);
}

// Wraps the rows in a temporary piece, so that blocks, ragged ends and samples under a rule are
// read just as AddPieceRows reads a table's pieces. first counts from base_.
ValueTotals SourceSummary::readRows(std::uint64_t first, std::uint64_t count) const {
    ValueTotals out;
    if (count == 0)
        return out;
    RowPiece piece;
    piece.kind = records_ ? RowPiece::Kind::Records : RowPiece::Kind::Text;
    piece.first = base_ + first;
    piece.count = count;
    piece.records = records_;
    piece.text = lines_;
    piece.rule = rule_;
    AddPieceRows(piece, 0, count, out);
    return out;
}

ValueTotals SourceSummary::readRows(std::uint64_t first, std::uint64_t count, ProgressCounter* progress) const {
    if (!progress)
        return readRows(first, count);
    ValueTotals out;
    // Progress is reported after each chunk, so a cancel thrown by Add takes effect within 262,144
    // rows.
    for (std::uint64_t at = 0; at < count; at += kReadChunk) {
        const std::uint64_t n = std::min(kReadChunk, count - at);
        out.add(readRows(first + at, n));
        progress->Add(n);
    }
    return out;
}

// The samples are evenly spaced and take in both ends: for 20,000 rows they are rows 0, 1333, 2666
// and so on to 19,999. count must not be 0, or count - 1 would wrap round.
ValueSpan SourceSummary::sampleRows(std::uint64_t first, std::uint64_t count) const {
    ValueSpan out;
    for (std::uint64_t s = 0; s < kSamples; ++s)
        out.add(readRows(first + (count - 1) * s / (kSamples - 1), 1).span);
    return out;
}

// Blocks begin .. end - 1 of a level: whole blocks of the next level where
// they fit, so that any stretch costs a few blocks per level.
void SourceSummary::addBlocks(std::size_t level, std::uint64_t begin, std::uint64_t end, std::uint64_t built,
                              ValueTotals& out) const {
    // Each turn adds at most 15 blocks at either end and leaves the middle to the coarser level.
    // Blocks 5 to 39 become 5 to 15, 32 to 39 and block 1 of the next level: 20 additions instead
    // of 35.
    while (level + 1 < levels_.size()) {
        const std::uint64_t innerBegin = divideUp(begin, kFanOut);
        const std::uint64_t innerEnd = end / kFanOut;
        if (innerBegin >= innerEnd || innerEnd > blocksAt(level + 1, built))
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

void SourceSummary::addSummarised(std::uint64_t first, std::uint64_t end, std::uint64_t built, ValueTotals& out,
                                  ProgressCounter* progress) const {
    const std::uint64_t blocksBegin = divideUp(first, blockRows_);
    const std::uint64_t blocksEnd = std::min(end / blockRows_, blocksAt(0, built));
    // Without this the side reads would overlap: rows 1000 to 2999 give blocksBegin 1 and
    // blocksEnd 0, and so reads of 3096 and 3000 rows. When blocks do fit, as for rows 1000 to
    // 19,999 of records, only 1000 to 4095 and 16,384 to 19,999 are read.
    if (blocksBegin >= blocksEnd) {
        out.add(readRows(first, end - first, progress));
        return;
    }
    out.add(readRows(first, blocksBegin * blockRows_ - first, progress));
    out.add(readRows(blocksEnd * blockRows_, end - blocksEnd * blockRows_, progress));
    addBlocks(0, blocksBegin, blocksEnd, built, out);
}

ValueSpan SourceSummary::Range(std::uint64_t sourceRow, std::uint64_t count, bool& estimated) const {
    // estimated is only ever set to true, so the caller must clear it beforehand.
    ValueSpan out;
    if (count == 0 || sourceRow < base_)
        return out;
    const std::uint64_t first = sourceRow - base_;
    // A short stretch is read whole, summarised or not.
    if (count <= 2 * blockRows_)
        return readRows(first, count).span;
    // Loaded once, since the builder may move on meanwhile: the split between read and summarised
    // rows must rest on one figure, or rows could be missed.
    const std::uint64_t built = builtRows();
    std::uint64_t end = first + count;
    if (end > built) {
        const std::uint64_t from = std::max(first, built);
        if (end - from <= 2 * blockRows_) {
            out.add(readRows(from, end - from).span);
        } else {
            out.add(sampleRows(from, end - from));
            estimated = true;
        }
        // What is left lies below built. If the whole stretch was beyond it, end now equals first
        // and nothing remains.
        end = from;
    }
    if (first >= end)
        return out;
    ValueTotals summarised;
    addSummarised(first, end, built, summarised, nullptr);
    out.add(summarised.span);
    return out;
}

ValueTotals SourceSummary::Totals(std::uint64_t sourceRow, std::uint64_t count, ProgressCounter* progress) const {
    ValueTotals out;
    if (count == 0 || sourceRow < base_)
        return out;
    const std::uint64_t first = sourceRow - base_;
    const std::uint64_t built = builtRows();
    std::uint64_t end = first + count;
    if (end > built) {
        // The rows past built are read in full however many they are, as the totals must be exact;
        // the caller has to keep the stretch within covers().
        const std::uint64_t from = std::max(first, built);
        out.add(readRows(from, end - from, progress));
        end = from;
    }
    if (first < end)
        addSummarised(first, end, built, out, progress);
    return out;
}

// Repeats the block arithmetic of addSummarised, so the two must change together. With all rows
// built, records 1000 to 19,999 hold 3 whole blocks, which leaves 19,000 - 12,288 = 6712 to read.
// If the builder moves on before Totals runs, Totals reads no more than this.
std::uint64_t SourceSummary::RowsToRead(std::uint64_t sourceRow, std::uint64_t count) const noexcept {
    if (count == 0 || sourceRow < base_)
        return count;
    const std::uint64_t first = sourceRow - base_;
    const std::uint64_t built = builtRows();
    const std::uint64_t end = first + count;
    if (first >= built)
        return count;
    const std::uint64_t summarisedEnd = std::min(end, built);
    const std::uint64_t blocksBegin = divideUp(first, blockRows_);
    const std::uint64_t blocksEnd = std::min(summarisedEnd / blockRows_, blocksAt(0, built));
    const std::uint64_t inBlocks = blocksBegin < blocksEnd ? (blocksEnd - blocksBegin) * blockRows_ : 0;
    return count - inBlocks;
}

} // namespace vendramo
