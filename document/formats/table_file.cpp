/*
 * Turns a table file into a TextLines and writes a ValueTable back as text rows ended by CR LF.
 * Reading has two ways: a big file is held and indexed, a smaller one is read whole into a buffer
 * and then cut into lines. Writing goes through SaveThroughNewFile, which hands out a
 * BufferedWriter; the table then walks its rows and calls the LineWriter method that suits how
 * those rows are stored. The writer and the progress counter are shared by reference through the
 * whole save. A handler that returns false has met a write error, which stays recorded in the
 * BufferedWriter.
 */
#include "document/formats/table_file.h"

#include "document/errors.h"
#include "document/files/file_io.h"
#include "document/files/held_file.h"
#include "document/formats/number_text.h"
#include "document/table/record_block.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"

#include <algorithm>
#include <cerrno>

namespace vendramo {

std::shared_ptr<const TextLines> ReadTableFile(ReadOnlyFile& file, const Progress& progress) {
    // A file that is not open but carries no error of its own is reported as EBADF, so that the
    // exception does not hold 0.
    if (!file.isOpen())
        throw FileOpenError(file.path(), file.error() != 0 ? file.error() : EBADF);
    // A big file is held and indexed, and its lines read as they are wanted.
    std::shared_ptr<HeldFile> held;
    // Only the opening sits inside the try: its InOutError becomes the FileOpenError that callers
    // of a table read expect, while what TextLines throws as it indexes passes on unchanged.
    try {
        held = HeldFile::OpenIfBig(file);
    } catch (const InOutError&) {
        throw FileOpenError(file.path(), EIO); // the open file could not be looked at
    }
    if (held)
        return std::make_shared<const TextLines>(std::move(held), progress);
    // Reading takes most of the time; cutting the text into lines the rest.
    BigBuffer text;
    // Reading gets the first four fifths of the progress and the cutting into lines gets the last,
    // so the two reports join into one.
    if (const int err = ReadWholeFile(file, text, progress.Part(0, 4, 5)))
        throw FileOpenError(file.path(), err);
    return std::make_shared<const TextLines>(std::move(text), progress.Part(4, 1, 5));
}

std::shared_ptr<const TextLines> ReadTableFile(const std::string& path, const Progress& progress) {
    ReadOnlyFile file;
    // A failed open is not tested here: the overload called next finds the file not open and
    // throws with its error.
    file.Open(path);
    return ReadTableFile(file, progress);
}

namespace {

class LineWriter final : public RowVisitor {
public:
    LineWriter(BufferedWriter& out, ProgressCounter& progress) : out_(out), progress_(progress) {}

    // Formats records straight into the writer's buffer. The key parameter is captured by
    // reference and moved on by each batch, so numbering carries on when the block delivers its
    // records in several runs.
    bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count, std::int64_t key) override {
        const auto width = static_cast<std::uint64_t>(block.width());
        // As many rows at a time as the buffer has room for.
        constexpr std::uint64_t kStep = BufferedWriter::kCapacity / RecordBlock::kRowTextRoom;
        return block.ForEachRun(first, count, [&](const unsigned char* bytes, std::uint64_t records) {
            for (std::uint64_t done = 0; done < records && out_.error() == 0;) {
                const std::uint64_t n = std::min(kStep, records - done);
                // Reserve asks for the longest text n rows could need. FormatRows gives back the
                // real end, and only the bytes up to there are committed. As kStep is rounded
                // down, a request does not exceed kCapacity.
                auto* p = reinterpret_cast<char*>(out_.Reserve(n * RecordBlock::kRowTextRoom));
                p = block.FormatRows(p, bytes + done * width, n, key, '=', "\r\n");
                out_.Commit(reinterpret_cast<unsigned char*>(p));
                key += static_cast<std::int64_t>(n);
                done += n;
                progress_.Add(n);
            }
            return out_.error() == 0;
        });
    }

    // Stored text can be written unchanged only if all its lines already end in CR LF. Otherwise
    // the base class handles the lines, so that the endings come out right.
    bool Lines(const TextLines& lines, std::uint64_t first, std::uint64_t count) override {
        if (!lines.crlfThroughout())
            return RowVisitor::Lines(lines, first, count);
        // The text as it stands, in spans big enough to go to the file
        // without a copy through the buffer.
        return lines.ForEachSpan(first, count, [&](const char* bytes, std::size_t size, std::uint64_t ended) {
            out_.Append(bytes, size);
            // The counter's total is in rows, so the lines ended in a span are added, not its
            // bytes.
            progress_.Add(ended);
            return out_.error() == 0;
        });
    }

    // Writes computed numbers with running keys: key 5 with values -3 and 40 gives "5=-3" and
    // "6=40", each followed by CR LF. Two numbers of up to 20 characters, the "=" and CR LF come
    // to 43 characters, which kRowTextRoom has to cover.
    bool Values(const std::int64_t* values, std::uint64_t count, std::int64_t key) override {
        constexpr std::uint64_t kStep = BufferedWriter::kCapacity / RecordBlock::kRowTextRoom;
        for (std::uint64_t done = 0; done < count && out_.error() == 0;) {
            const std::uint64_t n = std::min(kStep, count - done);
            auto* p = reinterpret_cast<char*>(out_.Reserve(n * RecordBlock::kRowTextRoom));
            for (std::uint64_t i = 0; i < n; ++i) {
                p = FormatSigned(p, key++);
                *p++ = '=';
                p = FormatSigned(p, values[done + i]);
                *p++ = '\r';
                *p++ = '\n';
            }
            out_.Commit(reinterpret_cast<unsigned char*>(p));
            done += n;
            progress_.Add(n);
        }
        return out_.error() == 0;
    }

    bool Line(std::string_view line) override {
        out_.Append(line.data(), line.size());
        out_.Append("\r\n", 2);
        progress_.Add(1);
        return out_.error() == 0;
    }

    // A line too long to read whole is copied from its text a window at a time.
    bool Long(const LongRow& row) override {
        out_.Append(row.key.data(), row.key.size());
        const bool whole = row.text.ForEachByteSpan(row.from, row.to, [&](const char* bytes, std::size_t size) {
            out_.Append(bytes, size);
            return out_.error() == 0;
        });
        // A copy that broke off gets no tail, no line end and no count; returning false ends the
        // walk.
        if (!whole)
            return false;
        out_.Append(row.tail.data(), row.tail.size());
        out_.Append("\r\n", 2);
        progress_.Add(1);
        return out_.error() == 0;
    }

private:
    BufferedWriter& out_;
    ProgressCounter& progress_;
};

} // namespace

// The counter is made with the table's row count, so each LineWriter method must add exactly the
// rows it wrote.
void WriteTableFile(const ValueTable& table, const std::string& path, const Progress& progress) {
    ProgressCounter counter(progress, static_cast<std::uint64_t>(table.Count()));
    // A failure to create the file keeps its path and errno value; a failure while writing becomes
    // a StreamWriteError without the number.
    const SaveFailures failures{[](const std::string& path, int err) { throw FileCreateError(path, err); },
                                [](int) { throw StreamWriteError(); }};
    SaveThroughNewFile(
        path, counter,
        [&](BufferedWriter& out) {
            // The lambda returns nothing about failure: an error stays in `out`, which belongs to
            // SaveThroughNewFile.
            LineWriter writer(out, counter);
            table.VisitRows(writer);
        },
        failures);
}

} // namespace vendramo
