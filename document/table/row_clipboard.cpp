#include "document/table/row_clipboard.h"

#include "document/errors.h"
#include "document/files/big_buffer.h"
#include "document/formats/cp1251.h"
#include "document/formats/number_text.h"
#include "document/table/record_block.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace vendramo {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Text of millions of rows, made in one buffer that grows as it fills (a
// big buffer by moving its pages, not copying them) and is handed on whole.
class GrowingText {
public:
    explicit GrowingText(std::size_t guess) : buffer_(guess) {}

    // Room for `size` bytes more; Commit says where the bytes written end.
    char* Reserve(std::size_t size) {
        if (buffer_.size() - used_ < size)
            buffer_.resize(std::max(buffer_.size() * 2, used_ + size));
        return reinterpret_cast<char*>(buffer_.data()) + used_;
    }
    void Commit(const char* end) noexcept {
        used_ = static_cast<std::size_t>(end - reinterpret_cast<const char*>(buffer_.data()));
    }
    void Append(std::string_view bytes) {
        if (bytes.empty())
            return;
        char* p = Reserve(bytes.size());
        std::memcpy(p, bytes.data(), bytes.size());
        Commit(p + bytes.size());
    }
    BigBuffer Take() {
        buffer_.truncate(used_);
        return std::move(buffer_);
    }

private:
    BigBuffer buffer_;
    std::size_t used_ = 0;
};

// Writes the rows' clipboard text, code page letters turned into UTF-8.
class ClipboardWriter final : public RowVisitor {
public:
    ClipboardWriter(GrowingText& out, ProgressCounter& progress) : out_(out), progress_(progress) {}

    bool Records(const RecordBlock& block, std::uint64_t first, std::uint64_t count, std::int64_t key) override {
        return block.ForEachRun(first, count, [&](const unsigned char* bytes, std::uint64_t records) {
            // Room for the whole run at once.
            char* p = out_.Reserve(records * RecordBlock::kRowTextRoom);
            out_.Commit(block.FormatRows(p, bytes, records, key, '\t', "\n"));
            key += static_cast<std::int64_t>(records);
            progress_.Add(records);
            return true;
        });
    }

    bool Line(std::string_view line) override {
        append(KeyOfLine(line));
        append("\t");
        append(CellOfLine(line));
        append("\n");
        progress_.Add(1);
        return true;
    }

private:
    void append(std::string_view text) {
        if (isAscii(text))
            return out_.Append(text);
        out_.Append(Cp1251ToUtf8(text));
    }

    GrowingText& out_;
    ProgressCounter& progress_;
};

// The lines of pasted text, one at a time.
class PastedLines {
public:
    explicit PastedLines(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

    bool next(std::string_view& line) {
        if (pos_ >= text_.size())
            return false;
        const std::size_t stop = std::min(text_.find_first_of("\r\n", pos_), text_.size());
        line = text_.substr(pos_, stop - pos_);
        pos_ = stop;
        if (pos_ < text_.size())
            pos_ += text_.compare(pos_, 2, "\r\n") == 0 ? 2 : 1;
        return true;
    }
    bool more() const noexcept { return pos_ < text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string_view valueOf(std::string_view line) {
    const auto tab = line.rfind('\t');
    return tab == std::string_view::npos ? line : line.substr(tab + 1);
}

void WritePastedRow(GrowingText& out, std::string_view key, std::string_view value) {
    out.Append(key);
    out.Append("=");
    out.Append(value);
    out.Append("\r\n");
}

// Writes "key=value\r\n" for each row that a pasted value goes to, taking
// the keys from the rows as they stand.
class PastedRowsWriter final : public RowVisitor {
public:
    PastedRowsWriter(PastedLines& lines, GrowingText& out, RowIndex first) : lines_(lines), out_(out), first_(first) {}

    bool Records(const RecordBlock&, std::uint64_t, std::uint64_t count, std::int64_t keyBase) override {
        for (std::uint64_t i = 0; i < count; ++i)
            if (!row(IntToText(keyBase + static_cast<std::int64_t>(i))))
                return false;
        return true;
    }
    bool Line(std::string_view line) override { return row(KeyOfLine(line)); }
    // A row whose key reads cut would be given the cut key: refused before
    // anything changes.
    bool Long(const LongRow& long_) override {
        if (long_.line.hasKey() && long_.line.keyLength > TextLines::kCutHead && lines_.more())
            throw LongRowError(ToGridRow(first_ + rows_).value(), long_.line.length);
        return Line(long_.cut);
    }

    bool row(std::string_view key) {
        std::string_view line;
        if (!lines_.next(line))
            return false;
        WritePastedRow(out_, key, valueOf(line));
        ++rows_;
        return true;
    }
    std::int64_t rows() const noexcept { return rows_; }

private:
    PastedLines& lines_;
    GrowingText& out_;
    const RowIndex first_;
    std::int64_t rows_ = 0;
};

} // namespace

BigBuffer RowsAsClipboardText(const ValueTable& table, RowRange rows, const Progress& progress) {
    const std::int64_t count = rows.size();
    ProgressCounter counter(progress, static_cast<std::uint64_t>(count));
    // Most rows' lines are short; the buffer grows past this when they are not.
    GrowingText text(static_cast<std::size_t>(count) * 16 + 4096);
    ClipboardWriter writer(text, counter);
    table.VisitRows(writer, rows);
    counter.Finish();
    return text.Take();
}

std::int64_t PasteValues(ValueTable& table, GridRow row, std::string_view text) {
    const RowIndex index = std::clamp(ToRowIndex(row), RowIndex(0), RowIndex(table.Count()));
    PastedLines lines(text);
    GrowingText rows(text.size() + text.size() / 2 + 64);
    PastedRowsWriter writer(lines, rows, index);
    table.VisitRows(writer, {index, RowIndex(table.Count())});
    const std::int64_t replaced = writer.rows();
    // Values past the last row make rows of their own, numbered on.
    std::int64_t added = 0;
    for (std::string_view line; lines.next(line); ++added)
        WritePastedRow(rows, IntToText(ToGridRow(index + replaced + added).value()), valueOf(line));
    if (replaced + added == 0)
        return 0;
    table.ReplaceRows(index, replaced, std::make_shared<const TextLines>(rows.Take()));
    return replaced + added;
}

} // namespace vendramo
