/*
 * Reads fixed-width integer records into a RecordBlock, checks that a table's values fit a record
 * width, and writes them as little-endian records. Checking and writing are two separate walks
 * over the table, by RecordChecker and RecordWriter, so that a value that does not fit is found
 * before a file is made. Both visitors take rows in the form the table stores them, as records,
 * computed numbers or text lines, with quick paths for whole batches. The writer by itself only
 * insists on 32-bit integers and cuts them to the width, so CheckRecordValues has to run first
 * where no bits may be lost. Unfit values surface as exceptions, while write errors stay in the
 * BufferedWriter and stop the walk.
 */
#include "document/formats/typed_file.h"

#include "document/errors.h"
#include "document/files/file_io.h"
#include "document/formats/number_text.h"
#include "document/table/value_table.h"

#include <cerrno>
#include <limits>
#include <utility>

namespace vendramo {

std::shared_ptr<const RecordBlock> ReadRecords(ReadOnlyFile& file, int width, const Progress& progress) {
    if (!file.isOpen())
        throw InOutError(InOutError::codeForErrno(file.error() != 0 ? file.error() : EBADF));
    // An InOutError thrown here passes through as it is, being the type this function reports its
    // own failures with.
    if (auto held = HeldFile::OpenIfBig(file)) {
        progress.Report(0, held->size());
        progress.Report(held->size(), held->size()); // nothing to read now
        return std::make_shared<const RecordBlock>(std::move(held), width);
    }
    BigBuffer bytes;
    if (const int err = ReadWholeFile(file, bytes, progress))
        throw InOutError(InOutError::codeForErrno(err));
    return std::make_shared<const RecordBlock>(std::move(bytes), width);
}

std::shared_ptr<const RecordBlock> ReadRecords(const std::string& path, int width, const Progress& progress) {
    ReadOnlyFile file;
    file.Open(path);
    return ReadRecords(file, width, progress);
}

namespace {

// Used for failures to create the file only; errors while writing go through codeForErrno
// directly.
int codeForCreate(int err) {
    // A missing folder: the name cannot be created as given.
    return err == ENOENT ? 3 : InOutError::codeForErrno(err);
}

// Writes each value's low-order width_ bytes, lowest first. The width is at most 4, which the
// buffer sizes below rely on.
class RecordWriter final : public RowVisitor {
public:
    RecordWriter(BufferedWriter& out, int width, ProgressCounter& progress)
        : out_(out), width_(width), progress_(progress) {}

    // Takes the shortest way for stored records: equal widths are copied, others converted. The
    // range test runs before either, since a plain copy would let a value through that the integer
    // conversion refuses.
    bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count, std::int64_t) override {
        const int from = block.width();
        return block.ForEachRun(first, count, [&](const unsigned char* src, std::uint64_t records) {
            // Records above the signed 32-bit range are no integers.
            if (from == 4)
                for (std::uint64_t i = 0; i < records; ++i)
                    if (src[i * 4 + 3] & 0x80)
                        throw ConvertError(std::to_string(RecordBlock::Decode(src + i * 4, 4)));
            if (from == width_)
                return copy(src, records);
            return convert(src, records, from);
        });
    }

    // Numbers a rule worked out; each must be a 32-bit integer, as a line's
    // value must.
    bool Values(const std::int64_t* values, std::uint64_t count, std::int64_t) override {
        // A quarter of the capacity in records keeps n * width_ within the buffer for widths up to
        // 4.
        constexpr std::uint64_t chunk = BufferedWriter::kCapacity / 4;
        for (std::uint64_t done = 0; done < count && out_.error() == 0;) {
            const std::uint64_t n = std::min(chunk, count - done);
            const std::int64_t* v = values + done;
            // Reading v[0] is sound because the loop condition leaves at least one value, so n is
            // not 0.
            std::int64_t lo = v[0], hi = v[0];
            for (std::uint64_t i = 1; i < n; ++i) {
                lo = std::min(lo, v[i]);
                hi = std::max(hi, v[i]);
            }
            // The least and greatest settle the usual case in one pass. Only when one is out of
            // range is the batch searched again, to name the first offending value.
            if (lo < std::numeric_limits<std::int32_t>::min() || hi > std::numeric_limits<std::int32_t>::max())
                for (std::uint64_t i = 0; i < n; ++i)
                    if (v[i] < std::numeric_limits<std::int32_t>::min() ||
                        v[i] > std::numeric_limits<std::int32_t>::max())
                        throw ConvertError(IntToText(v[i]));
            unsigned char* dst = out_.Reserve(n * static_cast<std::uint64_t>(width_));
            // Widths 1 and 2 have loops of their own with fixed steps; the default writes any
            // width byte by byte. All give the same layout: -2 becomes FE at width 1, FE FF at
            // width 2 and FE FF FF at width 3.
            switch (width_) {
            case 1:
                for (std::uint64_t i = 0; i < n; ++i)
                    dst[i] = static_cast<unsigned char>(v[i]);
                break;
            case 2:
                for (std::uint64_t i = 0; i < n; ++i) {
                    dst[2 * i] = static_cast<unsigned char>(v[i]);
                    dst[2 * i + 1] = static_cast<unsigned char>(v[i] >> 8);
                }
                break;
            default:
                for (std::uint64_t i = 0; i < n; ++i)
                    for (int b = 0; b < width_; ++b)
                        dst[i * static_cast<std::uint64_t>(width_) + static_cast<std::uint64_t>(b)] =
                            static_cast<unsigned char>(static_cast<std::uint64_t>(v[i]) >> (8 * b));
                break;
            }
            out_.Commit(dst + n * static_cast<std::uint64_t>(width_));
            progress_.Add(n);
            done += n;
        }
        return out_.error() == 0;
    }

    // Goes through StrToInt, so a value that is no integer throws ConvertError. At width 2 the
    // value 258 is written as 02 01; at width 1 only 02 would remain.
    bool Line(std::string_view line) override {
        const auto v = static_cast<std::uint32_t>(StrToInt(ValueOfLine(line)));
        // Room for the widest record is reserved, and Commit then takes only the width_ bytes
        // filled.
        unsigned char* dst = out_.Reserve(4);
        for (int b = 0; b < width_; ++b)
            *dst++ = static_cast<unsigned char>(v >> (8 * b));
        out_.Commit(dst);
        progress_.Add(1);
        return out_.error() == 0;
    }

private:
    // Records as they stand, in steps that leave room for a stop.
    bool copy(const unsigned char* src, std::uint64_t count) {
        constexpr std::uint64_t step = 4 * BufferedWriter::kCapacity;
        const auto from = static_cast<std::uint64_t>(width_);
        for (std::uint64_t done = 0; done < count && out_.error() == 0;) {
            const std::uint64_t n = std::min(step, count - done);
            out_.Append(src + done * from, n * from);
            progress_.Add(n);
            done += n;
        }
        return out_.error() == 0;
    }

    // Changes the record width through a 32-bit value. Widening adds zero bytes, so C8 (200)
    // becomes C8 00; narrowing drops the high ones, so 2C 01 (300) becomes 2C.
    bool convert(const unsigned char* src, std::uint64_t count, int from) {
        constexpr std::uint64_t chunk = BufferedWriter::kCapacity / 4;
        for (std::uint64_t done = 0; done < count && out_.error() == 0;) {
            const std::uint64_t n = std::min(chunk, count - done);
            unsigned char* dst = out_.Reserve(n * static_cast<std::uint64_t>(width_));
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint32_t v = static_cast<std::uint32_t>(RecordBlock::Decode(src, from));
                for (int b = 0; b < width_; ++b)
                    *dst++ = static_cast<unsigned char>(v >> (8 * b));
                src += from;
            }
            out_.Commit(dst);
            progress_.Add(n);
            done += n;
        }
        return out_.error() == 0;
    }

    BufferedWriter& out_;
    int width_;
    ProgressCounter& progress_;
};

// The values records of each width keep: signed or unsigned, as both
// readings of a width are in use.
std::pair<std::int64_t, std::int64_t> rangeOf(int width) {
    // The lower bound comes from the signed reading and the upper from the unsigned one. Width 4
    // has the signed range alone, because values must be 32-bit integers anyway.
    switch (width) {
    case 1:
        return {-128, 255};
    case 2:
        return {-32768, 65535};
    case 3:
        return {-8388608, 16777215};
    default:
        return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    }
}

// Walks the rows without writing and throws at the first value that cannot be stored. Its handlers
// must move row_ on by the rows they were given, whichever path they take, or later messages name
// the wrong row.
class RecordChecker final : public RowVisitor {
public:
    RecordChecker(int width, ProgressCounter& progress) : width_(width), range_(rangeOf(width)), progress_(progress) {}

    bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count, std::int64_t) override {
        const int from = block.width();
        // Records wider than the target may hold too much. Four-byte ones are looked at even for a
        // width of 4, since they are read as unsigned and may exceed 2147483647.
        if (from > width_ || from == 4) {
            // A local row number follows the runs; row_ itself moves on once, after both branches.
            std::uint64_t row = row_;
            block.ForEachRun(first, count, [&](const unsigned char* p, std::uint64_t records) {
                for (std::uint64_t i = 0; i < records; ++i) {
                    const std::uint64_t v = RecordBlock::Decode(p + i * from, from);
                    // Values past the signed 32-bit range are no integers here, hence
                    // ConvertError; smaller ones that do not fit the width are refused by check()
                    // with their row.
                    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                        throw ConvertError(std::to_string(v));
                    check(static_cast<std::int64_t>(v), row + i);
                }
                row += records;
                progress_.Add(records);
                return true;
            });
        } else {
            progress_.Add(count); // records no wider than the new ones always fit
        }
        row_ += count;
        return true;
    }

    // Numbers known by their least and greatest all fit when both do.
    std::optional<bool> Span(std::int64_t least, std::int64_t greatest, std::uint64_t count) override {
        // At width 1, a least of -5 and a greatest of 250 lie within -128 to 255, so the whole
        // span passes unseen. A span that does not fit leaves row_ and the progress alone, because
        // its values are still to be counted one by one.
        if (least < range_.first || greatest > range_.second || greatest > std::numeric_limits<std::int32_t>::max())
            return std::nullopt; // each is looked at, for the first that fails
        row_ += count;
        progress_.Add(count);
        return true;
    }
    bool TakesSpans() const noexcept override { return true; }

    bool Values(const std::int64_t* values, std::uint64_t count, std::int64_t) override {
        // Numbers that all fit the width's signed or unsigned reading need
        // no look one by one: the bits ORed together tell (below 2^(8 width)
        // once shifted up by half of that).
        const int bitsOfWidth = 8 * width_;
        // Adding half the width's range moves the signed values to start at 0. At width 1, -128
        // becomes 0 and 127 becomes 255, while 128 becomes 256 and sets bit 8. The unsigned sum
        // wraps, so -1 gives 127.
        const std::uint64_t half = std::uint64_t(1) << (bitsOfWidth - 1);
        std::uint64_t asUnsigned = 0, asSigned = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            asUnsigned |= static_cast<std::uint64_t>(values[i]);
            asSigned |= static_cast<std::uint64_t>(values[i]) + half;
        }
        // An OR has a bit above the width only if some value has one, so one shift tests the
        // batch. The unsigned reading is left out at width 4, where it would let through values
        // above 2147483647. A batch mixing -5 and 250 at width 1 fails both tests, yet passes the
        // loop below.
        if ((asSigned >> bitsOfWidth) == 0 || (width_ < 4 && (asUnsigned >> bitsOfWidth) == 0)) {
            row_ += count;
            progress_.Add(count);
            return true;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::int64_t v = values[i];
            if (v < range_.first || v > range_.second) {
                // At width 2, 3000000000 is no 32-bit integer and throws ConvertError, while 70000
                // is one and is refused by check() with its row number.
                if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                    throw ConvertError(IntToText(v));
                check(v, row_ + i);
            }
        }
        row_ += count;
        progress_.Add(count);
        return true;
    }

    bool Line(std::string_view line) override {
        const std::string_view value = ValueOfLine(line);
        // Tested before the conversion, so that an empty value is refused with its row number
        // instead of failing as a text that is no integer.
        if (value.empty())
            throw SaveRefusedError("Row " + std::to_string(row_ + 1) +
                                   " has no value, and a typed file needs a number in every row");
        check(StrToInt(value), row_);
        ++row_;
        progress_.Add(1);
        return true;
    }

private:
    // Rows are counted from 0 inside the checker and from 1 in the message.
    void check(std::int64_t v, std::uint64_t row) const {
        if (v < range_.first || v > range_.second)
            throw SaveRefusedError("The value " + std::to_string(v) + " in row " + std::to_string(row + 1) +
                                   " does not fit in " + std::to_string(width_) +
                                   "-byte records, which hold values from " + std::to_string(range_.first) + " to " +
                                   std::to_string(range_.second));
    }

    int width_;
    std::pair<std::int64_t, std::int64_t> range_;
    ProgressCounter& progress_;
    std::uint64_t row_ = 0;
};

} // namespace

// Changes no file, so a table can be refused while the old file is still untouched. The counter is
// finished here, whereas the writing functions hand theirs to SaveThroughNewFile.
void CheckRecordValues(const ValueTable& table, int width, const Progress& progress) {
    ProgressCounter counter(progress, static_cast<std::uint64_t>(table.Count()));
    RecordChecker checker(width, counter);
    table.VisitRows(checker);
    counter.Finish();
}

// Does not call CheckRecordValues itself; SaveTypedFile runs that first with the same width.
void WriteRecords(const ValueTable& table, const std::string& path, int width, const Progress& progress) {
    ProgressCounter counter(progress, static_cast<std::uint64_t>(table.Count()));
    // Creating and writing both fail with InOutError, but a missing folder is told apart only when
    // the file is created.
    const SaveFailures failures{[](const std::string&, int err) { throw InOutError(codeForCreate(err)); },
                                [](int err) { throw InOutError(InOutError::codeForErrno(err)); }};
    SaveThroughNewFile(
        path, counter,
        [&](BufferedWriter& out) {
            RecordWriter writer(out, width, counter);
            table.VisitRows(writer);
        },
        failures);
}

} // namespace vendramo
