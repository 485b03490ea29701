#include "document/edits_by_rule/value_changes.h"

#include "document/analysis/record_target.h"
#include "document/analysis/value_summary.h"
#include "document/edits_by_rule/value_rule.h"
#include "document/formats/number_text.h"
#include "document/table/record_block.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"

#include <algorithm>
#include <limits>

namespace vendramo {

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Records are handed on in chunks of this many, so that progress is told
// and a cancel heard while a run of a file held in memory goes by.
constexpr std::uint64_t kChunk = 1u << 20;

bool isShift(ChangeOperation operation) noexcept {
    return operation == ChangeOperation::ShiftLeft || operation == ChangeOperation::ShiftRight;
}

// Every row of a run of rows, as the reader wants it: records as their
// bytes, numbers as numbers, every other row as its value cell. Counts the
// rows gone through.
class RowReader : public RowVisitor {
public:
    RowReader(ProgressCounter& progress) : progress_(progress) {}

    bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count, std::int64_t) override {
        const int width = block.width();
        if (knowsRecords(width, count)) {
            rows_ += count;
            progress_.Add(count);
            return true;
        }
        return block.ForEachRun(first, count, [&](const unsigned char* bytes, std::uint64_t n) {
            for (std::uint64_t done = 0; done < n;) {
                const std::uint64_t m = std::min(kChunk, n - done);
                if (!records(width, bytes + done * static_cast<std::uint64_t>(width), m))
                    return false;
                rows_ += m;
                progress_.Add(m);
                done += m;
            }
            return true;
        });
    }
    bool Values(const std::int64_t* values, std::uint64_t count, std::int64_t) override {
        const bool more = numbers(values, count);
        rows_ += count;
        progress_.Add(count);
        return more;
    }
    std::optional<bool> Span(std::int64_t least, std::int64_t greatest, std::uint64_t count) override {
        if (!span(least, greatest, count))
            return std::nullopt;
        rows_ += count;
        progress_.Add(count);
        return true;
    }
    bool TakesSpans() const noexcept override { return true; }
    bool Line(std::string_view line) override {
        const bool more = cell(CellOfLine(line));
        ++rows_;
        progress_.Add(1);
        return more;
    }
    bool Long(const LongRow& row) override {
        const bool more = row.line.valueCut() ? longCell(CellOfLine(row.cut)) : cell(CellOfLine(row.cut));
        ++rows_;
        progress_.Add(1);
        return more;
    }

protected:
    // Whether `count` records of `width` bytes need not be read: what the
    // reader wants of them follows from their width.
    virtual bool knowsRecords(int /*width*/, std::uint64_t /*count*/) { return false; }
    // Whether numbers known by their least and greatest need no more.
    virtual bool span(std::int64_t /*least*/, std::int64_t /*greatest*/, std::uint64_t /*count*/) { return false; }
    virtual bool records(int width, const unsigned char* bytes, std::uint64_t count) = 0;
    virtual bool numbers(const std::int64_t* values, std::uint64_t count) = 0;
    virtual bool cell(std::string_view cell) = 0;
    // A value too long to read whole, as it reads cut: no number.
    virtual bool longCell(std::string_view cut) { return cell(cut); }
    // Rows gone through before the run being read.
    std::uint64_t rows() const noexcept { return rows_; }

private:
    ProgressCounter& progress_;
    std::uint64_t rows_ = 0;
};

// The numbers among the rows: how many, their least and greatest, and how
// many rows hold none.
class NumberSpanReader final : public RowReader {
public:
    NumberSpanReader(ProgressCounter& progress, const ValueChange& change) : RowReader(progress), change_(change) {}
    ValueSpan seen; // of the numbers read: those that may fail
    std::int64_t numbersSeen = 0;
    std::int64_t notNumbers = 0;

private:
    // Records of a width hold 0 .. 2^(8 width) - 1: when the change fails at
    // neither end, it fails at no record between them, which need not be read.
    bool knowsRecords(int width, std::uint64_t count) override {
        const std::int64_t most = (std::int64_t(1) << (8 * width)) - 1;
        if (!Changed(change_, 0) || !Changed(change_, most))
            return false;
        numbersSeen += static_cast<std::int64_t>(count);
        return true;
    }
    bool span(std::int64_t least, std::int64_t greatest, std::uint64_t count) override {
        seen.add(least);
        seen.add(greatest);
        numbersSeen += static_cast<std::int64_t>(count);
        return true;
    }
    bool records(int width, const unsigned char* bytes, std::uint64_t count) override {
        AddRecordsToSpan(width, bytes, count, seen);
        numbersSeen += static_cast<std::int64_t>(count);
        return true;
    }
    bool numbers(const std::int64_t* values, std::uint64_t count) override {
        std::int64_t lo = seen.least, hi = seen.greatest;
        for (std::uint64_t i = 0; i < count; ++i) {
            lo = std::min(lo, values[i]);
            hi = std::max(hi, values[i]);
        }
        seen.least = lo;
        seen.greatest = hi;
        numbersSeen += static_cast<std::int64_t>(count);
        return true;
    }
    bool cell(std::string_view text) override {
        std::int64_t v;
        if (CellNumber(text, v)) {
            seen.add(v);
            ++numbersSeen;
        } else {
            ++notNumbers;
        }
        return true;
    }

    ValueChange change_;
};

// The rows whose result would fail: how many, and the first with its value.
class FailureReader final : public RowReader {
public:
    FailureReader(ProgressCounter& progress, const ValueChange& change) : RowReader(progress), change_(change) {}
    std::int64_t failures = 0;
    std::uint64_t firstRow = 0; // among the rows read
    std::int64_t firstValue = 0;

private:
    void check(std::int64_t v, std::uint64_t i) {
        if (Changed(change_, v))
            return;
        if (failures++ == 0) {
            firstRow = rows() + i;
            firstValue = v;
        }
    }
    bool records(int width, const unsigned char* bytes, std::uint64_t count) override {
        for (std::uint64_t i = 0; i < count; ++i)
            check(static_cast<std::int64_t>(RecordBlock::Decode(bytes + i * static_cast<std::uint64_t>(width), width)),
                  i);
        return true;
    }
    bool numbers(const std::int64_t* values, std::uint64_t count) override {
        for (std::uint64_t i = 0; i < count; ++i)
            check(values[i], i);
        return true;
    }
    bool cell(std::string_view text) override {
        std::int64_t v;
        if (CellNumber(text, v))
            check(v, 0);
        return true;
    }

    ValueChange change_;
};

// The rows that a query matches.
class MatchCounter final : public RowReader {
public:
    MatchCounter(ProgressCounter& progress, const SearchQuery& query) : RowReader(progress), query_(query) {}
    std::int64_t matches = 0;

private:
    bool records(int width, const unsigned char* bytes, std::uint64_t count) override {
        const RecordTarget target = RecordTargetFor(query_, width);
        const auto w = static_cast<std::uint64_t>(width);
        std::uint64_t n = 0;
        if (target.kind == RecordTarget::Kind::Digits) {
            for (std::uint64_t i = 0; i < count; ++i)
                n += DigitsMatch(RecordBlock::Decode(bytes + i * w, width), target.digits);
        } else if (target.kind == RecordTarget::Kind::Between) {
            // v - lo <= span as unsigned numbers of the width: one
            // comparison, no branch, many records at once.
            const std::uint32_t lo = target.lo, span = target.span;
            if (width == 1) {
                const auto lo8 = static_cast<unsigned char>(lo), span8 = static_cast<unsigned char>(span);
                for (std::uint64_t i = 0; i < count; ++i)
                    n += static_cast<unsigned char>(bytes[i] - lo8) <= span8;
            } else if (width == 2) {
                const auto lo16 = static_cast<std::uint16_t>(lo), span16 = static_cast<std::uint16_t>(span);
                for (std::uint64_t i = 0; i < count; ++i) {
                    const auto v = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
                    n += static_cast<std::uint16_t>(v - lo16) <= span16;
                }
            } else {
                for (std::uint64_t i = 0; i < count; ++i)
                    n += static_cast<std::uint32_t>(RecordBlock::Decode(bytes + i * w, width)) - lo <= span;
            }
        }
        matches += static_cast<std::int64_t>(n);
        return true;
    }
    bool numbers(const std::int64_t* values, std::uint64_t count) override {
        for (std::uint64_t i = 0; i < count; ++i)
            matches += query_.MatchesNumber(values[i]);
        return true;
    }
    bool cell(std::string_view text) override {
        matches += query_.Matches(text);
        return true;
    }
    // Replacing leaves a value too long to read whole as it is.
    bool longCell(std::string_view) override { return true; }

    const SearchQuery& query_;
};

// The rows that lie within the table.
RowRange rowsWithin(const ValueTable& table, RowRange rows) {
    const RowIndex from = std::clamp(rows.begin(), RowIndex(0), RowIndex(table.Count()));
    const RowIndex to = std::clamp(rows.end(), from, RowIndex(table.Count()));
    return {from, to};
}

std::string refusal(const ValueChange& change, const FailureReader& failed, RowIndex begin) {
    const bool byZero =
        (change.operation == ChangeOperation::Divide || change.operation == ChangeOperation::Remainder) &&
        change.operand == 0;
    const std::string why = byZero ? "деление на ноль" : "результат не помещается в 64 бита";
    const GridRow first = ToGridRow(begin + static_cast<std::int64_t>(failed.firstRow));
    return "Значения не изменены: " + why + ". Строк с такой ошибкой: " + std::to_string(failed.failures) +
           "; первая из них — строка " + std::to_string(first.value()) + " со значением " +
           std::to_string(failed.firstValue) + ".";
}

} // namespace

std::optional<std::int64_t> Changed(const ValueChange& change, std::int64_t v) noexcept {
    const std::int64_t x = change.operand;
    std::int64_t out = 0;
    switch (change.operation) {
    case ChangeOperation::Set:
        return x;
    case ChangeOperation::Add:
        if (__builtin_add_overflow(v, x, &out))
            return std::nullopt;
        return out;
    case ChangeOperation::Subtract:
        if (__builtin_sub_overflow(v, x, &out))
            return std::nullopt;
        return out;
    case ChangeOperation::Multiply:
        if (__builtin_mul_overflow(v, x, &out))
            return std::nullopt;
        return out;
    case ChangeOperation::Divide:
        if (x == 0 || (v == kMin && x == -1))
            return std::nullopt;
        return v / x;
    case ChangeOperation::Remainder:
        if (x == 0)
            return std::nullopt;
        return x == -1 ? 0 : v % x;
    case ChangeOperation::And:
        return v & x;
    case ChangeOperation::Or:
        return v | x;
    case ChangeOperation::Xor:
        return v ^ x;
    case ChangeOperation::ShiftLeft: {
        if (x < 0 || x > 63)
            return std::nullopt;
        // v * 2^x fits when v lies between the ends of the range shifted right by x.
        if (v < (kMin >> x) || v > (std::numeric_limits<std::int64_t>::max() >> x))
            return std::nullopt;
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << x);
    }
    case ChangeOperation::ShiftRight:
        if (x < 0 || x > 63)
            return std::nullopt;
        return v >> x;
    }
    return std::nullopt;
}

ChangeCheck CheckChange(const ValueTable& table, RowRange rows, const ValueChange& change, const Progress& progress) {
    if (isShift(change.operation) && (change.operand < 0 || change.operand > 63))
        throw ChangeRefusedError("Значения не изменены: сдвиг возможен на 0–63 бита, а не на " +
                                 std::to_string(change.operand) + ".");
    const RowRange within = rowsWithin(table, rows);
    // One pass finds the least and the greatest number (records whose width
    // keeps them from failing are not read). Every operation that can fail
    // fails at one of them if at any row: a sum, a product and a shift grow
    // away from zero with the value, and a division fails by zero at every
    // row, and by -1 only at the least number there is.
    ProgressCounter counter(progress, static_cast<std::uint64_t>(within.size()));
    NumberSpanReader reader(counter, change);
    table.VisitRows(reader, within);
    const ChangeCheck check{reader.numbersSeen, reader.notNumbers};
    const ValueSpan& numbers = reader.seen;
    if (numbers.empty() || (Changed(change, numbers.least) && Changed(change, numbers.greatest))) {
        counter.Finish();
        return check;
    }
    // Some row fails: a second pass finds how many, and the first of them.
    ProgressCounter again(progress, static_cast<std::uint64_t>(within.size()));
    FailureReader failed(again, change);
    table.VisitRows(failed, within);
    throw ChangeRefusedError(refusal(change, failed, within.begin()));
}

void ApplyChange(ValueTable& table, RowRange rows, const ValueChange& change) {
    table.ApplyRule(rowsWithin(table, rows), [&](std::shared_ptr<const ValueRule> earlier) {
        return ValueRule::Change(std::move(earlier), change);
    });
}

std::optional<std::string> Replacement::In(std::string_view cell) const {
    return ValueRule::Replace(nullptr, *this)->ApplyToCell(cell);
}

bool CanHoldInValue(std::string_view text) noexcept {
    return text.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

std::int64_t CountMatches(const ValueTable& table, RowRange rows, const SearchQuery& what, const Progress& progress) {
    const RowRange within = rowsWithin(table, rows);
    ProgressCounter counter(progress, static_cast<std::uint64_t>(within.size()));
    MatchCounter matches(counter, what);
    table.VisitRows(matches, within);
    counter.Finish();
    return matches.matches;
}

void ApplyReplacement(ValueTable& table, RowRange rows, const Replacement& replacement) {
    table.ApplyRule(rowsWithin(table, rows), [&](std::shared_ptr<const ValueRule> earlier) {
        return ValueRule::Replace(std::move(earlier), replacement);
    });
}

bool ReplaceInRow(ValueTable& table, GridRow row, const Replacement& replacement) {
    if (row.value() < 1 || row.value() > table.Count())
        return false;
    const RowIndex index = ToRowIndex(row);
    if (const auto line = table.LongLineOf(index); line && line->valueCut())
        return false; // a rule leaves a cut value as it is
    if (!replacement.In(table.ValueAt(index)))
        return false;
    ApplyReplacement(table, RowRange::Counted(index, 1), replacement);
    return true;
}

} // namespace vendramo
