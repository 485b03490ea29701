/*
 * Loads a table's text file as lines and saves a table as lines of key, "=" and value. For a save
 * the table drives a row visitor, handing it either binary records to format or text that is
 * already in lines, and the visitor passes the bytes to a buffered writer over a replacing file. A
 * write error makes the visitor return false, and the result of Flush decides whether the save
 * fails. Open, visit, Flush and Commit have to run in that order.
 */
#include "document/table_file.h"

#include "document/errors.h"
#include "document/file_io.h"
#include "document/number_text.h"
#include "document/text_lines.h"
#include "document/typed_file.h"
#include "document/value_table.h"

#include <algorithm>

namespace vendramo {

std::shared_ptr<const TextLines> ReadTableFile(const std::string& path, const Progress& progress) {
    // Reading takes most of the time; cutting the text into lines the rest.
    BigBuffer text;
    // The read reports into the first four fifths of the progress range, and the line cutting
    // below into the last fifth.
    if (const int err = ReadWholeFile(path, text, progress.Part(0, 4, 5)))
        throw FileOpenError(path, err);
    return std::make_shared<const TextLines>(std::move(text), progress.Part(4, 1, 5));
}

namespace {

class LineWriter final : public RowVisitor {
public:
    LineWriter(BufferedWriter& out, ProgressCounter& progress) : out_(out), progress_(progress) {}

    bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count,
                 std::int64_t keyBase) override {
        std::int64_t key = keyBase;
        const int width = block.width();
        // The lambda holds key by reference, so numbering carries on from one run to the next:
        // with keyBase 5, the values 7, 0 and 9 become 5=7, 6=0 and 7=9.
        return block.ForEachRun(first, count, [&](const unsigned char* bytes, std::uint64_t records) {
            for (std::uint64_t i = 0; i < records && out_.error() == 0; ++i, ++key) {
                // Room for the longest line: 20 characters of signed 64-bit key, the "=", 10
                // digits of 32-bit value and two break bytes make 33.
                char* p = reinterpret_cast<char*>(out_.Reserve(48));
                p = FormatSigned(p, key);
                *p++ = '=';
                p = FormatUnsigned(p, RecordBlock::Decode(bytes + i * static_cast<std::uint64_t>(width), width));
                *p++ = '\r';
                *p++ = '\n';
                out_.Commit(reinterpret_cast<unsigned char*>(p));
                progress_.Add(1);
            }
            return out_.error() == 0;
        });
    }

    bool Lines(const TextLines& lines, std::uint64_t first, std::uint64_t count) override {
        if (!lines.crlfThroughout())
            return RowVisitor::Lines(lines, first, count);
        // The text as it stands, in steps that leave room for a stop, each
        // big enough to go to the file without a copy through the buffer.
        constexpr std::uint64_t kLinesPerStep = 1u << 20;
        for (std::uint64_t done = 0; done < count && out_.error() == 0;) {
            // 2,500,000 lines go out as two steps of 1,048,576 and one of 402,848.
            const std::uint64_t n = std::min(kLinesPerStep, count - done);
            const std::string_view bytes = lines.span(first + done, n);
            out_.Append(bytes.data(), bytes.size());
            progress_.Add(n);
            done += n;
        }
        return out_.error() == 0;
    }

    bool Line(std::string_view line) override {
        out_.Append(line.data(), line.size());
        out_.Append("\r\n", 2);
        progress_.Add(1);
        return out_.error() == 0;
    }

private:
    BufferedWriter& out_;
    ProgressCounter& progress_;
};

} // namespace

void WriteTableFile(const ValueTable& table, const std::string& path, const Progress& progress) {
    ProgressCounter counter(progress, static_cast<std::uint64_t>(table.Count()));
    ReplacingFile file(path);
    if (const int err = file.Open()) {
        if (err == kEarlierCopyLeft)
            throw EarlierSaveLeftError(path);
        if (err == kNotAFile)
            throw NotAFileError(path);
        throw FileCreateError(path, err);
    }
    {
        // The inner block ends the writer's life before Commit, so nothing can still be buffered
        // when the new file takes the old one's place.
        BufferedWriter out(file);
        LineWriter writer(out, counter);
        table.VisitRows(writer);
        if (out.Flush() != 0)
            throw StreamWriteError();
    }
    // The last moment to stop: until Commit the old file is untouched.
    counter.Finish();
    if (file.Commit() != 0)
        throw StreamWriteError();
}

} // namespace vendramo
