/*
 * Cuts a text into lines by scanning it once and remembering only where every 64th line starts.
 * The constructor first shortens the text at a NUL, then walks it line by line, gathering the
 * count, the checkpoints and what later shortcuts rely on: the break style, the longest key and
 * the span of lines with non-integer keys. Lookups go through startOf, which jumps to a checkpoint
 * and scans forward. The views handed out point into the text held here, so they must not outlive
 * it.
 */
#include "document/text_lines.h"

#include "document/number_text.h"

#include <algorithm>
#include <cstring>

namespace vendramo {

namespace {

// The first CR or LF at or after p, or end.
inline const unsigned char* findBreak(const unsigned char* p, const unsigned char* end) noexcept {
    // Eight bytes at a time: lines are short, but most bytes are not breaks.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        // The XOR turns a matching byte into zero, and the test on hit finds a zero byte: for a
        // CR, 0x0D ^ 0x0D is 0, 0 - 1 gives 0xFF, and 0xFF & ~0 & 0x80 leaves 0x80. The ~cr and
        // ~lf terms drop bytes whose top bit was set to begin with.
        const std::uint64_t cr = word ^ (ones * '\r');
        const std::uint64_t lf = word ^ (ones * '\n');
        const std::uint64_t hit = ((cr - ones) & ~cr & highs) | ((lf - ones) & ~lf & highs);
        if (hit)
            break;
        p += 8;
    }
    // Pins down the break inside the word that hit, or walks the last seven or fewer bytes, where
    // an eight-byte load would run past the end.
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

// Whether the line's key (up to keyEnd, its "=") is an integer. Most keys
// are short runs of digits.
bool keyIsInteger(const unsigned char* line, const unsigned char* keyEnd) noexcept {
    // Nine digits make at most 999999999, which fits 32 bits, so no parse is needed. Empty, signed
    // or longer keys go to ParseInteger.
    if (keyEnd > line && keyEnd - line <= 9) {
        const unsigned char* p = line;
        while (p < keyEnd && *p >= '0' && *p <= '9')
            ++p;
        if (p == keyEnd)
            return true;
    }
    return ParseInteger({reinterpret_cast<const char*>(line), static_cast<std::size_t>(keyEnd - line)}).has_value();
}

// CR LF counts as one break, while LF CR counts as two. At the end there is nothing to skip, which
// lets a last line go without a break.
inline const unsigned char* skipBreak(const unsigned char* p, const unsigned char* end) noexcept {
    if (p == end)
        return p;
    if (*p == '\r' && p + 1 < end && p[1] == '\n')
        return p + 2;
    return p + 1;
}

} // namespace

TextLines::TextLines(BigBuffer text, const Progress& progress) : text_(std::move(text)) {
    const unsigned char* begin = text_.data();
    const std::uint64_t size = text_.size();
    // The text ends at its first NUL. Looked for in steps, so that a stop
    // asked for is not kept waiting by a gigabyte without one. An empty
    // buffer has no memory at all, and memchr must not see a null pointer.
    constexpr std::size_t kStep = 64u << 20;
    progress.Report(0, size);
    for (std::size_t from = 0; begin && from < text_.size(); from += kStep) {
        const std::size_t n = std::min(kStep, text_.size() - from);
        if (const void* nul = std::memchr(begin + from, 0, n)) {
            const auto offset = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - begin);
            bytesAfterText_ = text_.size() - offset;
            text_.truncate(offset);
            break;
        }
        progress.Report(0, size);
    }
    const unsigned char* end = begin + text_.size();
    // Assumes about eight bytes a line; with shorter lines the vector just grows.
    checkpoints_.reserve(text_.size() / (kStride * 8) + 1);
    constexpr std::uint64_t kLinesPerReport = std::uint64_t(kStride) << 10;
    for (const unsigned char* p = begin; p < end; ++count_) {
        if (count_ % kStride == 0) {
            checkpoints_.push_back(static_cast<std::uint64_t>(p - begin));
            // This test can sit inside the checkpoint branch because kLinesPerReport is a multiple
            // of kStride.
            if (count_ % kLinesPerReport == 0)
                progress.Report(static_cast<std::uint64_t>(p - begin), size);
        }
        const unsigned char* stop = findBreak(p, end);
        const auto* eq = static_cast<const unsigned char*>(std::memchr(p, '=', static_cast<std::size_t>(stop - p)));
        if (eq)
            longestKey_ = std::max(longestKey_, static_cast<std::uint64_t>(eq - p));
        if (!eq || !keyIsInteger(p, eq)) {
            if (firstBadKey_ == UINT64_MAX)
                firstBadKey_ = count_;
            lastBadKey_ = count_;
        }
        p = skipBreak(stop, end);
        if (p - stop != 2)
            crlfThroughout_ = false;
    }
    progress.Report(size, size);
}

std::string_view TextLines::span(std::uint64_t first, std::uint64_t count) const noexcept {
    const unsigned char* start = startOf(first);
    const unsigned char* stop = startOf(first + count);
    return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start)};
}

const unsigned char* TextLines::startOf(std::uint64_t i) const noexcept {
    const unsigned char* end = text_.data() + text_.size();
    // Lets span ask for the line after the last one and get the end of the text.
    if (i >= count_)
        return end;
    const unsigned char* p = text_.data() + checkpoints_[i / kStride];
    for (std::uint64_t skip = i % kStride; skip > 0; --skip)
        p = skipBreak(findBreak(p, end), end);
    return p;
}

std::string_view TextLines::line(std::uint64_t i) const noexcept {
    const unsigned char* end = text_.data() + text_.size();
    const unsigned char* start = startOf(i);
    const unsigned char* stop = findBreak(start, end);
    return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start)};
}

TextLines::Cursor::Cursor(const TextLines& lines, std::uint64_t first) noexcept
    : pos_(lines.startOf(first)), end_(lines.text_.data() + lines.text_.size()) {}

// Past the last line this keeps returning empty views, which look just like empty lines, so the
// caller has to count.
std::string_view TextLines::Cursor::next() noexcept {
    const unsigned char* stop = findBreak(pos_, end_);
    std::string_view line(reinterpret_cast<const char*>(pos_), static_cast<std::size_t>(stop - pos_));
    pos_ = skipBreak(stop, end_);
    return line;
}

} // namespace vendramo
