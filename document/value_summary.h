// The least and the greatest value of runs of rows, kept per block of a
// source's rows at a few levels, so that the overview of a table of any
// length reads a few hundred numbers per pixel, never the records.
//
// A summary belongs to a source (the records of an opened typed file, the
// lines of a loaded table file or of a paste), which never changes: edits
// of the table only make new pieces over the same sources, or rows of the
// table's own, so no edit ever makes a summary stale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace vendramo {

class RecordBlock;
class TextLines;
class ValueRule;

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

// A value cell's number, as Find reads one: the values' integer syntax in
// 64 bits. False when the text is no number.
bool CellNumber(std::string_view cell, std::int64_t& out) noexcept;

// Adds the values of `count` records of `width` bytes to out.
void AddRecordsToSpan(int width, const unsigned char* records, std::uint64_t count, ValueSpan& out) noexcept;

class SourceSummary {
public:
    // Blocks of the finest level, in rows, and how many blocks of a level
    // make one of the next. 2^32 records then take 16 MiB of summary, and
    // 2^32 lines 32 MiB; lines take smaller blocks because the rows at the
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
    // Whether it covers the source's rows first .. first + count - 1.
    bool covers(std::uint64_t first, std::uint64_t count) const noexcept {
        return first >= base_ && first + count <= base_ + rows_;
    }
    std::uint64_t blockRows() const noexcept { return blockRows_; }
    // Rows 0 .. builtRows() - 1 are summarised.
    std::uint64_t builtRows() const noexcept { return built_; }
    bool complete() const noexcept { return built_ == rows_; }

    // Summarises about `rows` more rows, in order. Throws FileReadError
    // when the file cannot give them.
    void BuildSome(std::uint64_t rows);

    // The values of rows first .. first + count - 1. Summarised rows give
    // their exact span; rows not summarised yet are sampled when they are
    // many, and `estimated` is then set.
    ValueSpan Range(std::uint64_t first, std::uint64_t count, bool& estimated) const;

    // The memory the summary takes, summarised or not: reserved at once.
    std::size_t bytes() const noexcept;

private:
    void reserveLevels();
    ValueSpan readRows(std::uint64_t first, std::uint64_t count) const;
    ValueSpan sampleRows(std::uint64_t first, std::uint64_t count) const;
    void addBlocks(std::size_t level, std::uint64_t begin, std::uint64_t end, ValueSpan& out) const;
    void finishBlock(const ValueSpan& span);

    std::shared_ptr<const RecordBlock> records_;
    std::shared_ptr<const TextLines> lines_;
    std::shared_ptr<const ValueRule> rule_;
    std::uint64_t base_ = 0; // the source's row that is row 0 here
    std::uint64_t rows_ = 0;
    std::uint64_t blockRows_ = 0;
    std::uint64_t built_ = 0;
    // levels_[0][i]: rows i * blockRows_ .. (i + 1) * blockRows_ - 1;
    // levels_[k][i]: blocks i * kFanOut .. (i + 1) * kFanOut - 1 of level
    // k - 1. Only whole blocks are kept; the rows of a last, partial block
    // are read when asked for.
    std::vector<std::vector<ValueSpan>> levels_;
};

} // namespace vendramo
