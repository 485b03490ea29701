#include "document/table_file.h"

#include "document/errors.h"
#include "document/file_io.h"
#include "document/number_text.h"
#include "document/text_lines.h"
#include "document/typed_file.h"
#include "document/value_table.h"

#include <cerrno>

namespace vendramo {

std::shared_ptr<const TextLines> ReadTableFile(const std::string& path) {
    BigBuffer text;
    if (const int err = ReadWholeFile(path, text))
        throw FileOpenError(path, err == kShortRead ? EIO : err);
    return std::make_shared<const TextLines>(std::move(text));
}

namespace {

class LineWriter final : public RowVisitor {
public:
    explicit LineWriter(BufferedWriter& out) : out_(out) {}

    bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count,
                 std::int64_t keyBase) override {
        for (std::uint64_t i = 0; i < count && out_.error() == 0; ++i) {
            unsigned char* start = out_.Reserve(48);
            char* p = reinterpret_cast<char*>(start);
            const std::int64_t key = keyBase + static_cast<std::int64_t>(i);
            if (key < 0) {
                *p++ = '-';
                p = FormatUnsigned(p, 0 - static_cast<std::uint64_t>(key));
            } else {
                p = FormatUnsigned(p, static_cast<std::uint64_t>(key));
            }
            *p++ = '=';
            p = FormatUnsigned(p, block.at(first + i));
            *p++ = '\r';
            *p++ = '\n';
            out_.Commit(reinterpret_cast<unsigned char*>(p));
        }
        return out_.error() == 0;
    }

    bool Lines(const TextLines& lines, std::uint64_t first, std::uint64_t count) override {
        if (!lines.crlfThroughout())
            return RowVisitor::Lines(lines, first, count);
        const std::string_view bytes = lines.span(first, count);
        out_.Append(bytes.data(), bytes.size());
        return out_.error() == 0;
    }

    bool Line(std::string_view line) override {
        out_.Append(line.data(), line.size());
        out_.Append("\r\n", 2);
        return out_.error() == 0;
    }

private:
    BufferedWriter& out_;
};

} // namespace

void WriteTableFile(const ValueTable& table, const std::string& path) {
    ReplacingFile file(path);
    if (const int err = file.Open()) {
        if (err == kNotAFile)
            throw NotAFileError(path);
        throw FileCreateError(path, err);
    }
    {
        BufferedWriter out(file);
        LineWriter writer(out);
        table.VisitRows(writer);
        if (out.Flush() != 0)
            throw StreamWriteError();
    }
    if (file.Commit() != 0)
        throw StreamWriteError();
}

} // namespace vendramo
