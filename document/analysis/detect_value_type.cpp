#include "document/analysis/detect_value_type.h"

#include "document/errors.h"
#include "document/formats/number_text.h"
#include "document/table/record_block.h"
#include "document/table/value_table.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace vendramo {

int ClimbLadder(int level, std::int64_t x) noexcept {
    if (level == 1 && (x < -128 || x > 127))
        level = 2;
    if (level == 2 && (x < 0 || x > 255))
        level = 3;
    if (level == 3 && (x < -32768 || x > 32767))
        level = 4;
    if (level == 4 && (x < 0 || x > 65535))
        level = 5;
    return level;
}

namespace {

constexpr std::uint64_t kIntMax = std::numeric_limits<std::int32_t>::max();

// The largest record value among count records.
template <int W>
std::uint32_t maxOf(const unsigned char* p, std::uint64_t count) noexcept {
    std::uint32_t best = 0;
    for (std::uint64_t i = 0; i < count; ++i, p += W)
        best = std::max(best, static_cast<std::uint32_t>(RecordBlock::Decode(p, W)));
    return best;
}

// Bytes alone: a loop the compiler turns into wide vector steps.
template <>
std::uint32_t maxOf<1>(const unsigned char* p, std::uint64_t count) noexcept {
    unsigned char best = 0;
    for (std::uint64_t i = 0; i < count; ++i)
        best = std::max(best, p[i]);
    return best;
}

std::uint32_t maxOf(const unsigned char* p, std::uint64_t count, int width) noexcept {
    switch (width) {
    case 1:
        return maxOf<1>(p, count);
    case 2:
        return maxOf<2>(p, count);
    case 3:
        return maxOf<3>(p, count);
    default:
        return maxOf<4>(p, count);
    }
}

class Detector final : public RowVisitor {
public:
    Detector(char separator, ProgressCounter& progress) : separator_(separator), progress_(progress) {}

    std::uint8_t code() const noexcept { return static_cast<std::uint8_t>(10 * kind_ + level_); }

    bool Line(std::string_view line) override {
        Value(ValueOfLine(line));
        progress_.Add(1);
        return !settled();
    }

    // Record values are never empty, are non-negative, and every one that is
    // an integer also reads as a floating-point number: so a run changes the
    // result only through its largest value and its first value above the
    // integer range. Blocks of records are tested through their maximum.
    bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count, std::int64_t) override {
        const int width = block.width();
        std::uint64_t left = count;
        block.ForEachRun(first, count, [&](const unsigned char* p, std::uint64_t records) {
            scan(p, records, width);
            left -= records;
            return !settled() && !restCannotChange(width);
        });
        if (!settled() && restCannotChange(width))
            progress_.Add(left);
        return !settled();
    }

    // Numbers a rule worked out: a block whose numbers are all non-negative
    // integers changes the result through its largest, as records do; any
    // other block is read number by number, in order. Each step of the
    // ladder, and the top of the integer range, is a power of two less one,
    // so the largest number's highest bit decides them all, and the bits of
    // all the numbers ORed together have that highest bit: an OR costs less
    // than a greatest value, as 64-bit comparisons are no vector steps on
    // every processor we build for.
    bool Values(const std::int64_t* values, std::uint64_t count, std::int64_t) override {
        constexpr std::uint64_t kBlock = 4096;
        for (std::uint64_t done = 0; done < count && !settled();) {
            const std::uint64_t n = std::min(kBlock, count - done);
            const std::int64_t* v = values + done;
            std::uint64_t bits = 0, plusSix = 0; // a number of 10 or more has v + 6 >= 16
            for (std::uint64_t i = 0; i < n; ++i) {
                bits |= static_cast<std::uint64_t>(v[i]);
                plusSix |= static_cast<std::uint64_t>(v[i]) + 6;
            }
            if (bits <= kIntMax) {
                if (plusSix >= 16)
                    oneChar_ = false;
                if (kind_ == 1)
                    level_ = ClimbLadder(level_, static_cast<std::int64_t>(bits));
                if (kind_ == 3 && !oneChar_)
                    kind_ = 4;
            } else {
                for (std::uint64_t i = 0; i < n; ++i)
                    number(v[i]);
            }
            done += n;
            progress_.Add(n);
        }
        return !settled();
    }

    // Numbers known by their least and greatest: when all are non-negative
    // integers, the greatest decides, as for a block of Values().
    std::optional<bool> Span(std::int64_t least, std::int64_t greatest, std::uint64_t count) override {
        if (least < 0 || greatest > static_cast<std::int64_t>(kIntMax))
            return std::nullopt;
        if (greatest >= 10)
            oneChar_ = false;
        if (kind_ == 1)
            level_ = ClimbLadder(level_, greatest);
        if (kind_ == 3 && !oneChar_)
            kind_ = 4;
        progress_.Add(count);
        return !settled();
    }
    bool TakesSpans() const noexcept override { return true; }

private:
    // A number's text is an integer, and reads as a floating-point number.
    void number(std::int64_t x) {
        if (x < 0 || x > 9)
            oneChar_ = false;
        if (kind_ == 1) {
            if (x >= std::numeric_limits<std::int32_t>::min() && x <= static_cast<std::int64_t>(kIntMax))
                level_ = ClimbLadder(level_, x);
            else
                kind_ = 2;
        }
        if (kind_ == 3 && !oneChar_)
            kind_ = 4;
    }

    // The records of one run, in blocks tested through their maximum.
    void scan(const unsigned char* p, std::uint64_t count, int width) {
        constexpr std::uint64_t kBlock = 4096;
        for (std::uint64_t done = 0; done < count && !settled();) {
            if (restCannotChange(width)) {
                progress_.Add(count - done);
                return;
            }
            const std::uint64_t n = std::min(kBlock, count - done);
            const std::uint32_t top = maxOf(p, n, width);
            if (top >= 10)
                oneChar_ = false;
            if (kind_ == 1) {
                if (top <= kIntMax) {
                    level_ = ClimbLadder(level_, top);
                } else {
                    for (std::uint64_t i = 0; i < n && kind_ == 1; ++i) {
                        const std::uint64_t x = RecordBlock::Decode(p + i * width, width);
                        if (x > kIntMax)
                            kind_ = 2;
                        else
                            level_ = ClimbLadder(level_, static_cast<std::int64_t>(x));
                    }
                }
            }
            if (kind_ == 3 && !oneChar_)
                kind_ = 4;
            p += n * static_cast<std::uint64_t>(width);
            done += n;
            progress_.Add(n);
        }
    }

    void Value(std::string_view v) {
        if (v.empty())
            return;
        if (v.size() != 1)
            oneChar_ = false;
        if (kind_ == 1) {
            if (const auto x = ParseInteger(v))
                level_ = ClimbLadder(level_, *x);
            else
                kind_ = 2;
        }
        if (kind_ == 2 && !IsFloatText(v, separator_))
            kind_ = 3;
        if (kind_ == 3 && !oneChar_)
            kind_ = 4;
    }

    // Nothing later can change the code any more.
    bool settled() const noexcept { return kind_ == 4; }

    // Nothing more in a run of records of this width can change the code:
    // no record can be one character long any more, and none can move the
    // kind or the level (a record is a non-negative integer, and every one
    // up to the integer range's top also reads as a floating-point number).
    bool restCannotChange(int width) const noexcept {
        if (oneChar_)
            return false;
        if (kind_ != 1)
            return true;
        const std::uint64_t largest = (std::uint64_t(1) << (8 * width)) - 1;
        return largest <= kIntMax && ClimbLadder(level_, static_cast<std::int64_t>(largest)) == level_;
    }

    char separator_;
    ProgressCounter& progress_;
    int kind_ = 1;
    int level_ = 1;
    bool oneChar_ = true;
};

} // namespace

std::uint8_t DetectValueType(const ValueTable& table, char decimalSeparator, const Progress& progress) {
    if (table.Count() == 0)
        throw ListIndexError(0);
    ProgressCounter counter(progress, static_cast<std::uint64_t>(table.Count()));
    Detector detector(decimalSeparator, counter);
    table.VisitRows(detector);
    counter.Finish();
    return detector.code();
}

} // namespace vendramo
