#include "document/typed_file.h"

#include "document/errors.h"
#include "document/file_io.h"
#include "document/number_text.h"
#include "document/value_table.h"

#include <cerrno>
#include <limits>

namespace vendramo {

RecordBlock::RecordBlock(BigBuffer bytes, int width)
    : bytes_(std::move(bytes)), width_(width), count_(bytes_.size() / static_cast<std::size_t>(width)) {}

std::shared_ptr<const RecordBlock> ReadRecords(const std::string& path, int width) {
    BigBuffer bytes;
    if (const int err = ReadWholeFile(path, bytes, static_cast<std::size_t>(width)))
        throw InOutError(err == kShortRead ? 100 : InOutError::codeForErrno(err));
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
            done += n;
        }
        return out_.error() == 0;
    }

    bool Line(std::string_view line) override {
        const auto eq = line.find('=');
        const std::string_view value =
            eq != std::string_view::npos ? line.substr(eq + 1) : line.substr(line.empty() ? 0 : 1);
        const auto v = static_cast<std::uint32_t>(StrToInt(value));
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

} // namespace

void WriteRecords(const ValueTable& table, const std::string& path, int width) {
    ReplacingFile file(path);
    if (const int err = file.Open())
        throw InOutError(codeForCreate(err));
    {
        BufferedWriter out(file);
        RecordWriter writer(out, width);
        table.VisitRows(writer);
        if (const int err = out.Flush())
            throw InOutError(InOutError::codeForErrno(err));
    }
    if (const int err = file.Commit())
        throw InOutError(InOutError::codeForErrno(err));
}

} // namespace vendramo
