/*
 * Reads files of fixed-width integer records and writes a table's values back as such records.
 * Both the check and the save are row visitors driven by the table: Records takes binary blocks,
 * Line takes text rows whose number follows the "=". RecordChecker refuses values the target width
 * cannot hold, while RecordWriter just keeps the low bytes, so CheckRecordValues has to come
 * before WriteRecords if no value may be cut short. The save goes to a replacing file and reaches
 * its path at Commit.
 */
#include "document/typed_file.h"

#include "document/errors.h"
#include "document/file_io.h"
#include "document/number_text.h"
#include "document/value_table.h"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <utility>

namespace vendramo {

// Integer division drops a partial last record: 10 bytes at width 4 give 2 records. The width must
// not be zero.
RecordBlock::RecordBlock(BigBuffer bytes, int width)
    : bytes_(std::move(bytes)), width_(width), count_(bytes_.size() / static_cast<std::size_t>(width)) {}

std::shared_ptr<const RecordBlock> ReadRecords(const std::string& path, int width, std::uint64_t* unreadBytes) {
    BigBuffer bytes;
    if (const int err = ReadWholeFile(path, bytes, static_cast<std::size_t>(width)))
        throw InOutError(err == kShortRead ? 100 : InOutError::codeForErrno(err));
    // The caller may pass null if it does not need this. The error_code overload keeps a failed
    // size lookup from throwing, and the comparison keeps the unsigned difference from wrapping if
    // the file has become shorter since the read; both cases give 0.
    if (unreadBytes) {
        std::error_code ec;
        const std::uint64_t size = std::filesystem::file_size(path, ec);
        *unreadBytes = !ec && size > bytes.size() ? size - bytes.size() : 0;
    }
    return std::make_shared<const RecordBlock>(std::move(bytes), width);
}

namespace {

int codeForCreate(int err) {
    // A missing folder: the name cannot be created as given.
    return err == ENOENT ? 3 : InOutError::codeForErrno(err);
}

class RecordWriter final : public RowVisitor {
public:
    RecordWriter(BufferedWriter& out, int width) : out_(out), width_(width) {}

    bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count,
                 std::int64_t) override {
        const int from = block.width();
        const unsigned char* src = block.data() + first * static_cast<std::uint64_t>(from);
        // Records above the signed 32-bit range are no integers.
        if (from == 4)
            for (std::uint64_t i = 0; i < count; ++i)
                if (src[i * 4 + 3] & 0x80)
                    throw ConvertError(std::to_string(block.at(first + i)));
        if (from == width_) {
            out_.Append(src, count * static_cast<std::uint64_t>(from));
            return out_.error() == 0;
        }
        // No record is wider than 4 bytes, so a chunk of this many fits the buffer at any target
        // width.
        constexpr std::uint64_t chunk = BufferedWriter::kCapacity / 4;
        for (std::uint64_t done = 0; done < count && out_.error() == 0;) {
            const std::uint64_t n = std::min(chunk, count - done);
            unsigned char* dst = out_.Reserve(n * static_cast<std::uint64_t>(width_));
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint32_t v = static_cast<std::uint32_t>(RecordBlock::Decode(src, from));
                // Low byte first. Widening fills with zeros, so 200 from one byte becomes C8 00 in
                // two; narrowing drops the high bytes, so 70000 (0x11170) would become 70 11,
                // which reads as 4464.
                for (int b = 0; b < width_; ++b)
                    *dst++ = static_cast<unsigned char>(v >> (8 * b));
                src += from;
            }
            out_.Commit(dst);
            done += n;
        }
        return out_.error() == 0;
    }

    bool Line(std::string_view line) override {
        const auto eq = line.find('=');
        // Takes what follows the first "=", or, without one, the line minus its first character:
        // "12=345" gives "345", "abc" gives "bc". RecordChecker::Line splits the same way, and the
        // two must agree or the check would cover other values than the save writes.
        const std::string_view value =
            eq != std::string_view::npos ? line.substr(eq + 1) : line.substr(line.empty() ? 0 : 1);
        const auto v = static_cast<std::uint32_t>(StrToInt(value));
        // Reserves for the widest record; Commit then takes only the width_ bytes filled. A value
        // of -2 at width 2 is stored as FE FF.
        unsigned char* dst = out_.Reserve(4);
        for (int b = 0; b < width_; ++b)
            *dst++ = static_cast<unsigned char>(v >> (8 * b));
        out_.Commit(dst);
        return out_.error() == 0;
    }

private:
    BufferedWriter& out_;
    int width_;
};

// The values records of each width keep: signed or unsigned, as both
// readings of a width are in use.
std::pair<std::int64_t, std::int64_t> rangeOf(int width) {
    switch (width) {
    case 1: return {-128, 255};
    case 2: return {-32768, 65535};
    case 3: return {-8388608, 16777215};
    default: return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    }
}

class RecordChecker final : public RowVisitor {
public:
    explicit RecordChecker(int width) : width_(width), range_(rangeOf(width)) {}

    bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count,
                 std::int64_t) override {
        const int from = block.width();
        // Records no wider than the target, up to 3 bytes, are unsigned values that always fit, so
        // they are skipped. Four-byte ones are looked at even for a 4-byte target, since they can
        // exceed the signed 32-bit range.
        if (from > width_ || from == 4) {
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t v = block.at(first + i);
                if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                    throw ConvertError(std::to_string(v));
                check(static_cast<std::int64_t>(v), row_ + i);
            }
        }
        // Skipped blocks count as well, or the row numbers in later messages would be too low.
        row_ += count;
        return true;
    }

    bool Line(std::string_view line) override {
        const auto eq = line.find('=');
        const std::string_view value =
            eq != std::string_view::npos ? line.substr(eq + 1) : line.substr(line.empty() ? 0 : 1);
        // Tested before the conversion, so that a row like "5=" is refused with its row number.
        if (value.empty())
            throw SaveRefusedError("Row " + std::to_string(row_ + 1) +
                                   " has no value, and a typed file needs a number in every row");
        check(StrToInt(value), row_);
        ++row_;
        return true;
    }

private:
    // The row is counted from 0 here and from 1 in the message: 300 at row 4 with width 1 is
    // reported as row 5, with the range -128 to 255.
    void check(std::int64_t v, std::uint64_t row) const {
        if (v < range_.first || v > range_.second)
            throw SaveRefusedError("The value " + std::to_string(v) + " in row " + std::to_string(row + 1) +
                                   " does not fit in " + std::to_string(width_) +
                                   "-byte records, which hold values from " + std::to_string(range_.first) +
                                   " to " + std::to_string(range_.second));
    }

    int width_;
    std::pair<std::int64_t, std::int64_t> range_;
    std::uint64_t row_ = 0;
};

} // namespace

void CheckRecordValues(const ValueTable& table, int width) {
    // A fresh checker for each pass, as its row count starts at 0 and is never reset.
    RecordChecker checker(width);
    table.VisitRows(checker);
}

void WriteRecords(const ValueTable& table, const std::string& path, int width) {
    ReplacingFile file(path);
    if (const int err = file.Open()) {
        if (err == kNotAFile)
            throw NotAFileError(path);
        throw InOutError(codeForCreate(err));
    }
    {
        BufferedWriter out(file);
        RecordWriter writer(out, width);
        // A value that fails to convert throws from here, past Flush and Commit, so the new file
        // does not take the place of the old one.
        table.VisitRows(writer);
        if (const int err = out.Flush())
            throw InOutError(InOutError::codeForErrno(err));
    }
    if (const int err = file.Commit())
        throw InOutError(InOutError::codeForErrno(err));
}

} // namespace vendramo
