// The least, the greatest, the count and the sum of the values of runs of
// rows, kept per block of a source's rows at a few levels, so that the
// overview of a table of any length reads a few hundred numbers per pixel,
// and the figures of any selection a few thousand, never the records.
//
// One thread builds a summary (BuildSome); any other may read it meanwhile
// (Range, Totals): the blocks' memory is taken whole at the start and never
// moves, and a block is written before the count of summarised rows that
// takes it in is published, so a reader only ever sees finished blocks.
//
// A summary belongs to a source (the records of an opened typed file, the
// lines of a loaded table file or of a paste), which never changes: edits
// of the table only make new pieces over the same sources, or rows of the
// table's own, so no edit ever makes a summary stale.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace vendramo {

class ProgressCounter;
class RecordBlock;
class TextLines;
class ValueRule;
struct RowPiece;

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// The least and the greatest of some values; empty when there were none
// (rows whose value is no number).
struct ValueSpan {
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    std::int64_t greatest = std::numeric_limits<std::int64_t>::min();

    bool empty() const noexcept { return least > greatest; }
    void add(std::int64_t v) noexcept {
        if (v < least)
            least = v;
        if (v > greatest)
            greatest = v;
    }
    void add(const ValueSpan& other) noexcept {
        if (other.least < least)
            least = other.least;
        if (other.greatest > greatest)
            greatest = other.greatest;
    }
    friend bool operator==(const ValueSpan&, const ValueSpan&) = default;
};

// What a block of rows keeps: the least and greatest of its numbers, how
// many there are, and their sum in 128 bits, which no count of 64-bit
// values can overflow. The sum is kept as two halves so that a block takes
// 40 bytes rather than the 48 that __int128's alignment would make it.
struct ValueTotals {
    ValueSpan span;
    std::uint64_t count = 0;
    std::uint64_t sumLow = 0;
    std::int64_t sumHigh = 0;

    Int128 sum() const noexcept {
        return static_cast<Int128>((static_cast<UInt128>(static_cast<std::uint64_t>(sumHigh)) << 64) | sumLow);
    }
    void setSum(Int128 s) noexcept {
        sumLow = static_cast<std::uint64_t>(s);
        sumHigh = static_cast<std::int64_t>(s >> 64);
    }
    void add(std::int64_t v) noexcept {
        span.add(v);
        ++count;
        setSum(sum() + v);
    }
    void add(const ValueTotals& other) noexcept {
        span.add(other.span);
        count += other.count;
        setSum(sum() + other.sum());
    }
    friend bool operator==(const ValueTotals&, const ValueTotals&) = default;
};

// Adds the numbers of rows offset .. offset + count - 1 of a piece, as Find
// reads them, to out. Throws FileReadError.
void AddPieceRows(const RowPiece& piece, std::uint64_t offset, std::uint64_t count, ValueTotals& out);

// A value cell's number, as Find reads one: the values' integer syntax in
// 64 bits. False when the text is no number.
bool CellNumber(std::string_view cell, std::int64_t& out) noexcept;

// Adds the values of `count` records of `width` bytes to out.
void AddRecordsToSpan(int width, const unsigned char* records, std::uint64_t count, ValueSpan& out) noexcept;

class SourceSummary {
public:
    // Blocks of the finest level, in rows, and how many blocks of a level
    // make one of the next. At 40 bytes a block, 2^32 records then take
    // 43 MiB of summary, and 2^32 lines 85 MiB; lines take smaller blocks because the rows at the
    // ends of a stretch, which are read rather than summarised, cost more
    // to read as text.
    static constexpr std::uint64_t kRecordBlockRows = 4096;
    static constexpr std::uint64_t kLineBlockRows = 2048;
    static constexpr std::uint64_t kFanOut = 16;

    // The source's values, or, with a rule, the values the rule makes of
    // them: then the summary stands for the rule's rows over that source.
    // A rule's summary covers only the source's rows from `first` on, `count`
    // of them: the rows that follow it; Range still takes the source's row
    // numbers.
    explicit SourceSummary(std::shared_ptr<const RecordBlock> records, std::shared_ptr<const ValueRule> rule = {},
                           std::uint64_t first = 0, std::uint64_t count = UINT64_MAX);
    explicit SourceSummary(std::shared_ptr<const TextLines> lines, std::shared_ptr<const ValueRule> rule = {},
                           std::uint64_t first = 0, std::uint64_t count = UINT64_MAX);

    // What it summarises: the rule when it has one, else the source.
    const void* source() const noexcept;
    std::uint64_t rows() const noexcept { return rows_; } // from the first row covered
    // The source's row that the blocks are counted from.
    std::uint64_t firstRow() const noexcept { return base_; }
    // Whether it covers the source's rows first .. first + count - 1.
    bool covers(std::uint64_t first, std::uint64_t count) const noexcept {
        return first >= base_ && first + count <= base_ + rows_;
    }
    std::uint64_t blockRows() const noexcept { return blockRows_; }
    // Rows 0 .. builtRows() - 1 are summarised.
    std::uint64_t builtRows() const noexcept { return built_.load(std::memory_order_acquire); }
    bool complete() const noexcept { return builtRows() == rows_; }

    // Summarises about `rows` more rows, in order. Throws FileReadError
    // when the file cannot give them.
    void BuildSome(std::uint64_t rows);

    // The values of rows first .. first + count - 1. Summarised rows give
    // their exact span; rows not summarised yet are sampled when they are
    // many, and `estimated` is then set.
    ValueSpan Range(std::uint64_t first, std::uint64_t count, bool& estimated) const;

    // The exact totals of the source's rows first .. first + count - 1
    // (covers() them): whole summarised blocks from the levels, the other
    // rows read, counted in `progress` when given (it may throw Cancelled).
    ValueTotals Totals(std::uint64_t first, std::uint64_t count, ProgressCounter* progress = nullptr) const;
    // How many rows Totals would read for them now.
    std::uint64_t RowsToRead(std::uint64_t first, std::uint64_t count) const noexcept;

    // The memory the summary takes, summarised or not: reserved at once.
    std::size_t bytes() const noexcept;

private:
    // The blocks of one level: memory for all of them, taken at the start;
    // a block is made in place when it is finished.
    class Level {
    public:
        explicit Level(std::uint64_t capacity);
        ~Level();
        Level(Level&& other) noexcept;
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        Level& operator=(Level&&) = delete;
        const ValueTotals& operator[](std::uint64_t i) const noexcept { return blocks_[i]; }
        void put(std::uint64_t i, const ValueTotals& t) noexcept;
        std::uint64_t capacity() const noexcept { return capacity_; }

    private:
        ValueTotals* blocks_ = nullptr;
        std::uint64_t capacity_ = 0;
    };

    void reserveLevels();
    ValueTotals readRows(std::uint64_t first, std::uint64_t count) const;
    ValueTotals readRows(std::uint64_t first, std::uint64_t count, ProgressCounter* progress) const;
    ValueSpan sampleRows(std::uint64_t first, std::uint64_t count) const;
    // Blocks of a level that the first `built` rows make whole.
    std::uint64_t blocksAt(std::size_t level, std::uint64_t built) const noexcept;
    void addBlocks(std::size_t level, std::uint64_t begin, std::uint64_t end, std::uint64_t built,
                   ValueTotals& out) const;
    // Rows first .. end - 1 (end <= built), from the blocks that lie whole
    // within them and the rows read at either side.
    void addSummarised(std::uint64_t first, std::uint64_t end, std::uint64_t built, ValueTotals& out,
                       ProgressCounter* progress) const;
    void finishBlock(const ValueTotals& block);

    std::shared_ptr<const RecordBlock> records_;
    std::shared_ptr<const TextLines> lines_;
    std::shared_ptr<const ValueRule> rule_;
    std::uint64_t base_ = 0; // the source's row that is row 0 here
    std::uint64_t rows_ = 0;
    std::uint64_t blockRows_ = 0;
    // Published by the builder once the blocks of those rows are written.
    std::atomic<std::uint64_t> built_{0};
    std::uint64_t finished_ = 0; // blocks of level 0 written; the builder's own
    // levels_[0][i]: rows i * blockRows_ .. (i + 1) * blockRows_ - 1;
    // levels_[k][i]: blocks i * kFanOut .. (i + 1) * kFanOut - 1 of level
    // k - 1. Only whole blocks are kept; the rows of a last, partial block
    // are read when asked for.
    std::vector<Level> levels_;
};

} // namespace vendramo
