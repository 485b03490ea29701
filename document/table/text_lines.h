// The text of a table file, cut into lines. Lines end at CR, LF or CR LF; a
// NUL byte ends the text; a break at the very end adds no line.
//
// The text is either in memory (a small file, rows pasted) or in a big
// opened file (HeldFile), read as its lines are wanted, the way a typed
// file's records are: opening indexes the file in one pass and keeps
// nothing of it but the index, so a file of any size opens in bounded
// memory. The index keeps the start of every 64th line, 4 bytes each, in
// segments of up to 64 MiB of text; any line is found by a short forward
// scan from there.
//
// A line of kLongLine bytes or more is never read whole, so that one line
// of any length costs no more than a read window and the text shown of it:
// the index keeps where it starts, ends and has its first "=", and line()
// and a cursor give it cut (see CutLine below). Passes that write lines
// copy such a line's bytes a window at a time (ForEachByteSpan).
#pragma once

#include "document/files/big_buffer.h"
#include "document/progress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vendramo {

class HeldFile;
class PassBuffer;

class TextLines {
public:
    // The text in memory. Reports bytes gone through; throws Cancelled.
    explicit TextLines(BigBuffer text, const Progress& progress = {});
    // The text of a held file, indexed now in one pass (on both processor
    // cores where there are two). Reports bytes gone through; throws
    // Cancelled or FileReadError.
    explicit TextLines(std::shared_ptr<HeldFile> file, const Progress& progress = {});
    ~TextLines();
    TextLines(const TextLines&) = delete;
    TextLines& operator=(const TextLines&) = delete;

    std::uint64_t count() const noexcept { return count_; }
    // Line i, without its break; a long line cut. Throws FileReadError.
    std::string line(std::uint64_t i) const;

    // Lines of this many bytes or more are long: read cut, never whole.
    static constexpr std::uint64_t kLongLine = 4u << 20;
    // A long line reads as its key and its value (or, without an "=", its
    // text) each cut to its first kCutHead bytes when longer, followed by
    // CutMark of its whole length: "\x85 (N bytes)", "\x85" being "…" in
    // code page 1251. The mark is no digit, so a cut value is no number,
    // and has no "=", so the key stays before the first one.
    static constexpr std::size_t kCutHead = 4000;
    static std::string CutMark(std::uint64_t length);

    static constexpr std::uint64_t kNoKey = UINT64_MAX;
    // Where a long line lies in the text.
    struct LongLine {
        std::uint64_t line = 0;           // its number
        std::uint64_t start = 0;          // offset of its first byte
        std::uint64_t length = 0;         // bytes, without its break
        std::uint64_t keyLength = kNoKey; // bytes before its first "="
        std::uint64_t next = 0;           // offset of the line after it (the text's size past the last)
        bool hasKey() const noexcept { return keyLength != kNoKey; }
        // Bytes of its value: after the "=", else the whole line.
        std::uint64_t valueLength() const noexcept { return hasKey() ? length - keyLength - 1 : length; }
        bool valueCut() const noexcept { return valueLength() > kCutHead; }
    };
    // Line i when it is long, else nullptr.
    const LongLine* longLine(std::uint64_t i) const noexcept;
    bool hasLongLines() const noexcept { return !longLines_.empty(); }
    // The long line as it reads cut. Throws FileReadError.
    std::string CutLine(const LongLine& line) const;
    // Hands the text's bytes from..to - 1 to `run` a window at a time (a
    // few megabytes); run gives back false to stop, and so does this.
    // Throws FileReadError.
    bool ForEachByteSpan(std::uint64_t from, std::uint64_t to,
                         const std::function<bool(const char* bytes, std::size_t size)>& run) const;

    // The file the lines are read from as they are wanted; nullptr when the
    // text is in memory.
    const HeldFile* file() const noexcept { return file_.get(); }
    std::shared_ptr<const HeldFile> heldFile() const noexcept { return file_; }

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
    std::uint64_t nulOffset() const noexcept { return textSize_; }
    std::uint64_t bytesAfterText() const noexcept { return bytesAfterText_; }

    // Hands the bytes of lines first .. first + count - 1, with their
    // breaks, to `run` in order, in spans of up to a few megabytes:
    // run(bytes, size, lines) gives back false to stop; `lines` is how many
    // lines end in the span. Gives back false when a span stopped it.
    // Throws FileReadError.
    using Span = std::function<bool(const char* bytes, std::size_t size, std::uint64_t lines)>;
    bool ForEachSpan(std::uint64_t first, std::uint64_t count, const Span& run) const;

    // Walks lines in order from a given one, for the bulk readers. A line
    // of a file is read with those after it, past the cache of blocks.
    class Cursor {
    public:
        Cursor(const TextLines& lines, std::uint64_t first);
        ~Cursor();
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;
        // The current line, valid until the next call; moves past it. A
        // long line comes cut, and lastLong() then tells where it lies.
        // Throws FileReadError.
        std::string_view next();
        // The line next() gave last when it was long, else nullptr.
        const LongLine* lastLong() const noexcept { return lastLong_; }

    private:
        // Reads on from the current line; false at the end of the text.
        bool readOn();

        const TextLines& lines_;
        const unsigned char* pos_ = nullptr; // the current line
        const unsigned char* end_ = nullptr; // of the bytes at hand
        std::uint64_t endOffset_ = 0;        // the text's offset of end_
        std::unique_ptr<PassBuffer> buffer_; // a file's bytes, read ahead
        std::size_t step_ = 0;               // bytes the next read asks for
        std::uint64_t line_ = 0;             // the current line's number
        std::size_t nextLong_ = 0;           // the first long line from line_ on
        const LongLine* lastLong_ = nullptr;
        std::string cut_; // the last long line, cut
    };

    // How many lines one index entry stands for.
    static constexpr unsigned kStride = 64;

    // For tests: index and read files a few bytes at a time, so that every
    // line runs across the ends of the steps.
    static void UseSmallStepsForTesting(bool small);

private:
    struct Segment;
    class Indexer;

    class Peek;

    // Offset in the text of line i's start (textSize_ past the last).
    std::uint64_t startOf(std::uint64_t i) const;
    std::uint64_t startOf(std::uint64_t i, Peek& peek) const;
    // The indexed line at or before line i, and how many lines lie between.
    std::uint64_t checkpointOf(std::uint64_t i, std::uint64_t& linesAfter) const;
    // Offset of the line after the one starting at `offset`.
    std::uint64_t lineAfter(std::uint64_t offset, Peek& peek) const;
    // Reads bytes of the text, through the cache of blocks.
    void readText(std::uint64_t offset, char* out, std::size_t size) const;

    BigBuffer text_;                 // the text in memory
    std::shared_ptr<HeldFile> file_; // or the file it is in
    std::uint64_t textSize_ = 0;     // up to the NUL that ends it
    std::uint64_t count_ = 0;
    std::uint64_t bytesAfterText_ = 0; // from a NUL byte on
    bool crlfThroughout_ = true;
    std::uint64_t firstBadKey_ = UINT64_MAX; // lines whose key is no integer lie between these
    std::uint64_t lastBadKey_ = 0;
    std::uint64_t longestKey_ = 0;
    std::vector<Segment> segments_;
    std::vector<LongLine> longLines_; // in order
};

} // namespace vendramo
