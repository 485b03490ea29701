// The text of a table file, cut into lines without copying them. Lines end at
// CR, LF or CR LF; a NUL byte ends the text; a break at the very end adds no
// line. Every 64th line's start is remembered, so any line is found by a
// short forward scan and the index costs a fraction of a byte per line.
#pragma once

#include "document/big_buffer.h"
#include "document/progress.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vendramo {

class TextLines {
public:
    // Reports bytes gone through; throws Cancelled.
    explicit TextLines(BigBuffer text, const Progress& progress = {});

    std::uint64_t count() const noexcept { return count_; }
    std::string_view line(std::uint64_t i) const noexcept;

    // True when every line ends with CR LF, the last one included: the text
    // is then already in the form a table file is written in.
    bool crlfThroughout() const noexcept { return crlfThroughout_; }
    // False when some line in the range may have a key (the text before its
    // first "=") that is no integer; true means none has. Renumbering a
    // loaded table then needs no pass over its keys.
    bool keysAreIntegers(std::uint64_t first, std::uint64_t count) const noexcept {
        return count == 0 || first > lastBadKey_ || first + count <= firstBadKey_;
    }
    // The length of the longest key (the text before a line's first "=").
    std::uint64_t longestKey() const noexcept { return longestKey_; }
    // Where a NUL byte ended the text (its offset in the text given), and how
    // many bytes from it on were left out; both 0 when there was none.
    bool endsAtNul() const noexcept { return bytesAfterText_ > 0; }
    std::uint64_t nulOffset() const noexcept { return text_.size(); }
    std::uint64_t bytesAfterText() const noexcept { return bytesAfterText_; }
    // The bytes of lines first .. first + count - 1 with their breaks.
    std::string_view span(std::uint64_t first, std::uint64_t count) const noexcept;

    // Walks lines in order from a given one, for the bulk readers.
    class Cursor {
    public:
        Cursor(const TextLines& lines, std::uint64_t first) noexcept;
        std::string_view next() noexcept; // the current line; moves past it

    private:
        const unsigned char* pos_;
        const unsigned char* end_;
    };

private:
    static constexpr unsigned kStride = 64;

    const unsigned char* startOf(std::uint64_t i) const noexcept;

    BigBuffer text_;
    std::uint64_t count_ = 0;
    std::uint64_t bytesAfterText_ = 0; // from a NUL byte on
    bool crlfThroughout_ = true;
    std::uint64_t firstBadKey_ = UINT64_MAX; // lines whose key is no integer lie between these
    std::uint64_t lastBadKey_ = 0;
    std::uint64_t longestKey_ = 0;
    std::vector<std::uint64_t> checkpoints_; // start of lines 0, 64, 128, ...
};

} // namespace vendramo
