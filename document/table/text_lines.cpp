#include "document/table/text_lines.h"

#include "document/files/held_file.h"
#include "document/files/pass_buffer.h"
#include "document/formats/number_text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vendramo {

// The starts of every 64th line from firstLine on, as offsets from base:
// a segment covers at most kSegmentBytes of text, so 32 bits hold them.
struct TextLines::Segment {
    std::uint64_t firstLine = 0;
    std::uint64_t base = 0;
    std::vector<std::uint32_t> starts;
};

namespace {

constexpr std::uint64_t kSegmentBytes = 64u << 20;
constexpr std::size_t kPeek = 4096; // bytes a single line is read by, through the cache

// Steps of a few bytes instead, for tests: every line then runs across the
// ends of chunks, windows and reads.
std::atomic<bool> smallSteps{false};

// Bytes a pass over a file reads at a time.
std::size_t windowBytes() noexcept { return smallSteps.load(std::memory_order_relaxed) ? 100 : 4u << 20; }
std::size_t peekBytes() noexcept { return smallSteps.load(std::memory_order_relaxed) ? 3 : kPeek; }
// A cursor may want only a few lines: its first read is short.
std::size_t firstCursorRead() noexcept { return smallSteps.load(std::memory_order_relaxed) ? 2 : 64u << 10; }
// Chunks small enough for both threads to have work to the end, big enough
// that the lines running past their ends cost nothing.
std::uint64_t chunkBytesFor(std::uint64_t size) noexcept {
    if (smallSteps.load(std::memory_order_relaxed))
        return 7;
    return std::clamp<std::uint64_t>(size / 8, 1u << 20, kSegmentBytes);
}

// The first CR, LF or NUL at or after p, or end.
inline const unsigned char* findStop(const unsigned char* p, const unsigned char* end) noexcept {
    // Eight bytes at a time: lines are short, but most bytes are not breaks.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t cr = word ^ (ones * '\r');
        const std::uint64_t lf = word ^ (ones * '\n');
        if (((cr - ones) & ~cr & highs) | ((lf - ones) & ~lf & highs) | ((word - ones) & ~word & highs))
            break;
        p += 8;
    }
    while (p < end && *p != '\r' && *p != '\n' && *p != 0)
        ++p;
    return p;
}

// Whether the line's key (up to keyEnd, its "=") is an integer. Most keys
// are short runs of digits.
bool keyIsInteger(const unsigned char* line, const unsigned char* keyEnd) noexcept {
    if (keyEnd > line && keyEnd - line <= 9) {
        const unsigned char* p = line;
        while (p < keyEnd && *p >= '0' && *p <= '9')
            ++p;
        if (p == keyEnd)
            return true;
    }
    return ParseInteger({reinterpret_cast<const char*>(line), static_cast<std::size_t>(keyEnd - line)}).has_value();
}

#if defined(__SSE2__)
// Which of 64 bytes are CR, LF, "=", NUL and digits, one bit each.
struct BlockKinds {
    std::uint64_t crs = 0, lfs = 0, equals = 0, nuls = 0, digits = 0;
};

inline BlockKinds kindsOf(const unsigned char* p) noexcept {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), eq = _mm_set1_epi8('=');
    const __m128i zero = _mm_setzero_si128(), nine = _mm_set1_epi8(9), digit0 = _mm_set1_epi8('0');
    BlockKinds k;
    for (int part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        const __m128i d = _mm_sub_epi8(v, digit0);
        auto bits = [&](__m128i m) {
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m))) << (16 * part);
        };
        k.crs |= bits(_mm_cmpeq_epi8(v, cr));
        k.lfs |= bits(_mm_cmpeq_epi8(v, lf));
        k.equals |= bits(_mm_cmpeq_epi8(v, eq));
        k.nuls |= bits(_mm_cmpeq_epi8(v, zero));
        k.digits |= bits(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d));
    }
    return k;
}

__extension__ typedef unsigned __int128 TwoBlocks; // the bits of a block and the one before

// The bits of a block from position `from` on (none past its end).
inline std::uint64_t bitsFrom(std::ptrdiff_t from) noexcept {
    return from <= 0 ? ~std::uint64_t(0) : from >= 64 ? 0 : ~std::uint64_t(0) << from;
}
#endif

// Thrown inside a pass that another thread's failure or a stop ended.
struct PassStopped {};

} // namespace

// Builds the index: the text is cut into chunks, each gone through on its
// own (by two threads where there are two cores), each giving the lines
// that start in it. A line that runs past its chunk's end is read to its
// end by that chunk; the next chunk starts at the first line that starts
// in it. The pieces are joined in order at the end.
class TextLines::Indexer {
public:
    Indexer(TextLines& lines, const Progress& progress) : lines_(lines), progress_(progress) {}

    void Run();

private:
    struct Chunk {
        std::uint64_t begin = 0, end = 0;
        Segment segment;
        std::uint64_t count = 0;
        std::uint64_t firstBadKey = UINT64_MAX, lastBadKey = 0, longestKey = 0;
        bool crlfThroughout = true;
        std::uint64_t nul = UINT64_MAX;  // where a NUL ended the text
        std::vector<LongLine> longLines; // numbered from the chunk's first line
    };

    // The bytes of the text at hand while a chunk is gone through: all of
    // it for a text in memory, a window read from the file for a file.
    class Window {
    public:
        Window(Indexer& indexer, bool reporter, std::uint64_t from)
            : indexer_(indexer), reporter_(reporter), reported_(from) {
            const TextLines& lines = indexer.lines_;
            size_ = lines.textSize_;
            if (!lines.file_) {
                data_ = lines.text_.data();
                end_ = data_ + size_;
            }
        }
        const unsigned char* end() const noexcept { return end_; }
        std::uint64_t offsetOf(const unsigned char* p) const noexcept {
            return start_ + static_cast<std::uint64_t>(p - data_);
        }
        bool atEnd() const noexcept { return offsetOf(end_) == size_; }
        // Where offset is at hand (or the end; the start for one before it).
        const unsigned char* pointerTo(std::uint64_t offset) const noexcept {
            return offset >= offsetOf(end_) ? end_ : offset <= start_ ? data_ : data_ + (offset - start_);
        }

        // The bytes from offset on, read afresh.
        const unsigned char* Seek(std::uint64_t offset) {
            if (!indexer_.lines_.file_)
                return data_ + offset;
            read(offset, 0);
            return data_;
        }
        // The same, from those at hand where they are.
        const unsigned char* At(std::uint64_t offset) {
            return data_ && offset >= start_ && offset < offsetOf(end_) ? data_ + (offset - start_) : Seek(offset);
        }
        // Keeps the bytes from p on and reads more after them; p moves with
        // them. False at the end of the text, or when p is the start of a
        // full window.
        bool More(const unsigned char*& p) {
            const auto kept = static_cast<std::size_t>(end_ - p);
            if (atEnd() || !indexer_.lines_.file_ || kept == window_)
                return false;
            const std::uint64_t keptFrom = offsetOf(p);
            std::memmove(buffer_.reserve(window_), p, kept);
            read(keptFrom, kept);
            p = data_;
            return true;
        }
        // Tells how far the pass has got; throws when it is to stop.
        void Tick(const unsigned char* p) { indexer_.tick(offsetOf(p), reported_, reporter_); }

    private:
        // Reads the text from offset + kept into the window, after the kept
        // bytes already at its start.
        void read(std::uint64_t offset, std::size_t kept) {
            unsigned char* buffer = buffer_.reserve(window_);
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(window_ - kept, size_ - offset - kept));
            indexer_.lines_.file_->ReadThrough(offset + kept, buffer + kept, n);
            data_ = buffer;
            start_ = offset;
            end_ = buffer + kept + n;
            indexer_.tick(offset + kept + n, reported_, reporter_);
        }

        Indexer& indexer_;
        const bool reporter_;
        PassBuffer buffer_;
        const unsigned char* data_ = nullptr;
        const unsigned char* end_ = nullptr;
        std::uint64_t start_ = 0; // the text's offset of data_
        std::uint64_t size_ = 0;
        std::uint64_t reported_; // how far this pass has told it got
        const std::size_t window_ = windowBytes();
    };

    void work(bool reporter);
    void scan(Chunk& chunk, bool reporter);
    bool firstLineStart(Window& window, Chunk& chunk, std::uint64_t& start);
    // A line longer than a window, starting at p, the start of a full one.
    // Gives back the next line's start, or nullptr when the text ends.
    const unsigned char* longLine(Window& window, Chunk& chunk, const unsigned char* p);
    void tick(std::uint64_t offset, std::uint64_t& reported, bool reporter);
#if defined(__SSE2__)
    // Lines from p, the start of one, 64 bytes at a time: where each byte's
    // kind is known at once, most lines cost a few bit operations. Stops
    // at the first line that starts at `limit` or runs into the last 64
    // bytes before e, or at a block with a NUL, and gives back its start.
    // MayBeLong: e - p is more than a long line.
    template <bool MayBeLong>
    [[gnu::noinline]] const unsigned char* scanBlocks(Window& window, Chunk& chunk, const unsigned char* p,
                                                      const unsigned char* e, const unsigned char* limit);
#endif

    // A line of `length` bytes (up to its break, or the text's end) at
    // offset. Lines found within bytes at hand that are no longer than a
    // long line cannot be long, and skip the test.
    template <bool MayBeLong = true>
    [[gnu::always_inline]] static void noteLine(Chunk& chunk, std::uint64_t offset, std::uint64_t length, bool hasKey,
                                                std::uint64_t keyLength, bool integerKey, bool crlf) {
        if (MayBeLong && length >= kLongLine) [[unlikely]]
            noteLongLine(chunk, offset, length, hasKey, keyLength, integerKey, crlf);
        if ((chunk.count & (kStride - 1)) == 0)
            chunk.segment.starts.push_back(static_cast<std::uint32_t>(offset - chunk.segment.base));
        if (hasKey)
            chunk.longestKey = std::max(chunk.longestKey, keyLength);
        if (!integerKey) {
            if (chunk.firstBadKey == UINT64_MAX)
                chunk.firstBadKey = chunk.count;
            chunk.lastBadKey = chunk.count;
        }
        chunk.crlfThroughout &= crlf;
        ++chunk.count;
    }

    // A long line is kept where it lies. A key cut when read is as long as
    // its cut text, and no integer, as it reads.
    [[gnu::noinline]] static void noteLongLine(Chunk& chunk, std::uint64_t offset, std::uint64_t length, bool hasKey,
                                               std::uint64_t& keyLength, bool& integerKey, bool crlf) {
        chunk.longLines.push_back(
            {chunk.count, offset, length, hasKey ? keyLength : kNoKey, offset + length + 1 + crlf});
        if (hasKey && keyLength > kCutHead) {
            keyLength = kCutHead + CutMark(keyLength).size();
            integerKey = false;
        }
    }

    TextLines& lines_;
    const Progress& progress_;
    std::vector<Chunk> chunks_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> firstNul_{UINT64_MAX};
    std::atomic<bool> stop_{false};
    std::mutex failureMutex_;
    std::exception_ptr failure_;
};

void TextLines::Indexer::tick(std::uint64_t offset, std::uint64_t& reported, bool reporter) {
    if (offset > reported) {
        done_.fetch_add(offset - reported, std::memory_order_relaxed);
        reported = offset;
    }
    if (stop_.load(std::memory_order_relaxed))
        throw PassStopped();
    if (reporter)
        progress_.Report(std::min(done_.load(std::memory_order_relaxed), lines_.textSize_), lines_.textSize_);
}

void TextLines::Indexer::Run() {
    const std::uint64_t size = lines_.textSize_;
    progress_.Report(0, size);
    const std::uint64_t chunkBytes = chunkBytesFor(size);
    for (std::uint64_t begin = 0; begin < size; begin += chunkBytes) {
        Chunk& chunk = chunks_.emplace_back();
        chunk.begin = begin;
        chunk.end = std::min(size, begin + chunkBytes);
    }
    std::thread helper;
    if (chunks_.size() > 1 && std::thread::hardware_concurrency() > 1)
        helper = std::thread([this] { work(false); });
    work(true);
    if (helper.joinable())
        helper.join();
    if (failure_)
        std::rethrow_exception(failure_);

    // Join the chunks, as far as the text goes.
    const std::uint64_t nul = firstNul_.load();
    if (nul < size) {
        lines_.bytesAfterText_ = size - nul;
        lines_.textSize_ = nul;
    }
    for (Chunk& chunk : chunks_) {
        if (chunk.begin > nul)
            break;
        if (chunk.count == 0)
            continue;
        const std::uint64_t first = lines_.count_;
        if (chunk.firstBadKey != UINT64_MAX) {
            if (lines_.firstBadKey_ == UINT64_MAX)
                lines_.firstBadKey_ = first + chunk.firstBadKey;
            lines_.lastBadKey_ = first + chunk.lastBadKey;
        }
        lines_.longestKey_ = std::max(lines_.longestKey_, chunk.longestKey);
        lines_.crlfThroughout_ = lines_.crlfThroughout_ && chunk.crlfThroughout;
        chunk.segment.firstLine = first;
        lines_.segments_.push_back(std::move(chunk.segment));
        for (LongLine& line : chunk.longLines) {
            line.line += first;
            line.next = std::min(line.next, lines_.textSize_);
            lines_.longLines_.push_back(line);
        }
        lines_.count_ += chunk.count;
    }
    progress_.Report(size, size);
}

void TextLines::Indexer::work(bool reporter) {
    try {
        for (std::size_t c; !stop_.load() && (c = next_.fetch_add(1)) < chunks_.size();)
            if (chunks_[c].begin <= firstNul_.load()) // past a NUL the text has ended
                scan(chunks_[c], reporter);
    } catch (const PassStopped&) {
    } catch (...) {
        std::lock_guard lock(failureMutex_);
        if (!failure_)
            failure_ = std::current_exception();
        stop_ = true;
    }
}

bool TextLines::Indexer::firstLineStart(Window& window, Chunk& chunk, std::uint64_t& start) {
    if (chunk.begin == 0) {
        start = 0;
        return true;
    }
    // A line starts after a break: after CR LF, not between them.
    const unsigned char* p = window.Seek(chunk.begin - 1);
    if (*p == 0)
        return false; // the text ended in the chunk before
    if (*p == '\n' || *p == '\r') {
        start = chunk.begin + (*p == '\r' && p + 1 < window.end() && p[1] == '\n');
        return start < chunk.end;
    }
    for (++p;;) {
        const unsigned char* stop = findStop(p, window.end());
        if (stop == window.end()) {
            if (window.atEnd())
                return false;
            p = window.Seek(window.offsetOf(stop));
            continue;
        }
        if (*stop == 0) {
            chunk.nul = window.offsetOf(stop);
            return false;
        }
        if (*stop == '\r' && stop + 1 == window.end() && !window.atEnd()) {
            p = stop;
            window.More(p); // for the byte after the CR
            stop = p;
        }
        start = window.offsetOf(stop) + 1 + (*stop == '\r' && stop + 1 < window.end() && stop[1] == '\n');
        return start < chunk.end;
    }
}

void TextLines::Indexer::scan(Chunk& chunk, bool reporter) {
    Window window(*this, reporter, chunk.begin);
    chunk.segment.base = chunk.begin;
    std::uint64_t start = 0;
    if (firstLineStart(window, chunk, start)) {
        const unsigned char* p = window.At(start);
        for (bool more = true; more;) {
            const unsigned char* e = window.end();
            const unsigned char* limit = window.pointerTo(chunk.end); // lines that start in the chunk
            while (p < limit) {
                if ((chunk.count & 0xFFFF) == 0)
                    window.Tick(p);
#if defined(__SSE2__)
                if (e - p > 64) {
                    p = e - p > static_cast<std::ptrdiff_t>(kLongLine) ? scanBlocks<true>(window, chunk, p, e, limit)
                                                                       : scanBlocks<false>(window, chunk, p, e, limit);
                    if (p >= limit)
                        break;
                }
#endif
                const unsigned char* stop = findStop(p, e);
                const bool whole = stop < e && (stop + 1 < e || *stop != '\r');
                if (!whole && !window.atEnd())
                    break;                                 // read on
                if (stop == p && stop < e && *stop == 0) { // the text ends where a line would start
                    chunk.nul = window.offsetOf(stop);
                    break;
                }
                const auto* eq =
                    static_cast<const unsigned char*>(std::memchr(p, '=', static_cast<std::size_t>(stop - p)));
                const bool crlf = stop < e && *stop == '\r' && stop + 1 < e && stop[1] == '\n';
                noteLine(chunk, window.offsetOf(p), static_cast<std::uint64_t>(stop - p), eq != nullptr,
                         eq ? static_cast<std::uint64_t>(eq - p) : 0, eq && keyIsInteger(p, eq), crlf);
                if (stop < e && *stop == 0) {
                    chunk.nul = window.offsetOf(stop);
                    break;
                }
                p = stop == e ? e : stop + 1 + crlf;
            }
            if (chunk.nul != UINT64_MAX || (p >= limit && limit != e)) {
                more = false;
            } else if (window.atEnd() && p >= e) {
                more = false;
            } else if (!window.More(p)) {
                if (window.atEnd()) {
                    more = false;
                } else {
                    p = longLine(window, chunk, p);
                    more = p != nullptr;
                }
            }
        }
    }
    chunk.segment.starts.shrink_to_fit();
    if (chunk.nul != UINT64_MAX) {
        for (std::uint64_t seen = firstNul_.load();
             chunk.nul < seen && !firstNul_.compare_exchange_weak(seen, chunk.nul);) {
        }
    }
}

#if defined(__SSE2__)
template <bool MayBeLong>
const unsigned char* TextLines::Indexer::scanBlocks(Window& window, Chunk& chunk, const unsigned char* p,
                                                    const unsigned char* e, const unsigned char* limit) {
    const unsigned char* lineStart = p;
    const unsigned char* equals = nullptr; // the current line's first "="
    std::uint64_t afterCr = 0;             // the block before ended with a CR
    std::uint64_t lastDigits = 0;          // the digits of the block before
    for (const unsigned char* block = p; e - block > 64; block += 64) {
        const BlockKinds k = kindsOf(block);
        if (k.nuls)
            break;
        // An LF right after a CR is part of its break, not a break of its own.
        std::uint64_t ends = k.crs | (k.lfs & ~((k.crs << 1) | afterCr));
        afterCr = k.crs >> 63;
        for (; ends; ends &= ends - 1) {
            const auto b = static_cast<unsigned>(__builtin_ctzll(ends));
            const unsigned char* stop = block + b;
            if (!equals) {
                if (const std::uint64_t m = k.equals & bitsFrom(lineStart - block) & ~bitsFrom(b))
                    equals = block + __builtin_ctzll(m);
            }
            bool integer = false;
            std::uint64_t key = 0;
            if (equals) {
                key = static_cast<std::uint64_t>(equals - lineStart);
                if (key - 1 < 9 && block - lineStart <= 64) { // the key's digits are in the bits of the two blocks
                    const auto from = static_cast<unsigned>(64 - (block - lineStart));
                    const auto to = static_cast<unsigned>(64 + (equals - block));
                    const TwoBlocks keyBits = (TwoBlocks(1) << to) - (TwoBlocks(1) << from);
                    const TwoBlocks digits = TwoBlocks(k.digits) << 64 | lastDigits;
                    integer = (digits & keyBits) == keyBits || keyIsInteger(lineStart, equals);
                } else {
                    integer = keyIsInteger(lineStart, equals);
                }
            }
            const bool crlf = *stop == '\r' && stop[1] == '\n';
            if ((chunk.count & 0xFFFF) == 0)
                window.Tick(lineStart);
            noteLine<MayBeLong>(chunk, window.offsetOf(lineStart), static_cast<std::uint64_t>(stop - lineStart),
                                equals != nullptr, key, integer, crlf);
            lineStart = stop + 1 + crlf;
            equals = nullptr;
            if (lineStart >= limit)
                return lineStart;
        }
        if (!equals) {
            if (const std::uint64_t m = k.equals & bitsFrom(lineStart - block))
                equals = block + __builtin_ctzll(m);
        }
        lastDigits = k.digits;
    }
    return lineStart;
}
#endif

const unsigned char* TextLines::Indexer::longLine(Window& window, Chunk& chunk, const unsigned char* p) {
    const std::uint64_t lineStart = window.offsetOf(p);
    const unsigned char* stop = findStop(p, window.end()); // the window's end, or a CR at its end
    const auto* eq = static_cast<const unsigned char*>(std::memchr(p, '=', static_cast<std::size_t>(stop - p)));
    bool hasKey = eq != nullptr;
    std::uint64_t keyLength = eq ? static_cast<std::uint64_t>(eq - p) : 0;
    // A key of megabytes may be an integer after all (spaces, zeros): taken
    // as maybe none, which only costs a look at the keys when renumbering.
    const bool integer = eq && keyIsInteger(p, eq);
    while (stop == window.end()) {
        if (window.atEnd()) { // the last line, without a break
            noteLine(chunk, lineStart, window.offsetOf(stop) - lineStart, hasKey, keyLength, integer, false);
            return nullptr;
        }
        const unsigned char* q = window.Seek(window.offsetOf(window.end()));
        stop = findStop(q, window.end());
        if (!hasKey) {
            if (const auto* at =
                    static_cast<const unsigned char*>(std::memchr(q, '=', static_cast<std::size_t>(stop - q)))) {
                hasKey = true;
                keyLength = window.offsetOf(at) - lineStart;
            }
        }
    }
    if (*stop == 0) {
        noteLine(chunk, lineStart, window.offsetOf(stop) - lineStart, hasKey, keyLength, integer, false);
        chunk.nul = window.offsetOf(stop);
        return nullptr;
    }
    if (*stop == '\r' && stop + 1 == window.end() && !window.atEnd())
        stop = window.Seek(window.offsetOf(stop)); // for the byte after the CR
    const bool crlf = *stop == '\r' && stop + 1 < window.end() && stop[1] == '\n';
    noteLine(chunk, lineStart, window.offsetOf(stop) - lineStart, hasKey, keyLength, integer, crlf);
    return stop + 1 + crlf;
}

TextLines::TextLines(BigBuffer text, const Progress& progress) : text_(std::move(text)), textSize_(text_.size()) {
    Indexer(*this, progress).Run();
}

TextLines::TextLines(std::shared_ptr<HeldFile> file, const Progress& progress)
    : file_(std::move(file)), textSize_(file_->size()) {
    Indexer(*this, progress).Run();
}

TextLines::~TextLines() = default;

void TextLines::UseSmallStepsForTesting(bool small) { smallSteps = small; }

// The text read a few KiB at a time through the cache of blocks (or, in
// memory, looked at where it is), for the short reads of single lines: the
// lines from an indexed one to the one wanted mostly lie in one read.
class TextLines::Peek {
public:
    explicit Peek(const TextLines& lines) : lines_(lines) {}

    // The bytes from offset (< the text's size) on that are at hand: at
    // least one.
    std::pair<const unsigned char*, std::size_t> From(std::uint64_t offset) {
        if (!lines_.file_)
            return {lines_.text_.data() + offset, static_cast<std::size_t>(lines_.textSize_ - offset)};
        if (offset < start_ || offset >= start_ + size_) {
            size_ = static_cast<std::size_t>(std::min<std::uint64_t>(peekBytes(), lines_.textSize_ - offset));
            lines_.file_->Read(offset, bytes_, size_);
            start_ = offset;
        }
        return {bytes_ + (offset - start_), static_cast<std::size_t>(start_ + size_ - offset)};
    }

private:
    const TextLines& lines_;
    std::uint64_t start_ = 0;
    std::size_t size_ = 0;
    unsigned char bytes_[kPeek];
};

std::uint64_t TextLines::checkpointOf(std::uint64_t i, std::uint64_t& linesAfter) const {
    const auto segment = std::upper_bound(segments_.begin(), segments_.end(), i,
                                          [](std::uint64_t line, const Segment& s) { return line < s.firstLine; }) -
                         1;
    const std::uint64_t local = i - segment->firstLine;
    linesAfter = local % kStride;
    return segment->base + segment->starts[local / kStride];
}

std::uint64_t TextLines::lineAfter(std::uint64_t offset, Peek& peek) const {
    if (!longLines_.empty()) { // a long line is stepped over, not read
        const auto it = std::lower_bound(longLines_.begin(), longLines_.end(), offset,
                                         [](const LongLine& l, std::uint64_t at) { return l.start < at; });
        if (it != longLines_.end() && it->start == offset)
            return it->next;
    }
    while (offset < textSize_) {
        const auto [p, n] = peek.From(offset);
        const unsigned char* stop = findStop(p, p + n);
        if (stop < p + n) {
            const std::uint64_t at = offset + static_cast<std::uint64_t>(stop - p);
            if (*stop != '\r' || at + 1 >= textSize_)
                return at + 1;
            return at + 1 + (*peek.From(at + 1).first == '\n');
        }
        offset += n;
    }
    return textSize_;
}

std::uint64_t TextLines::startOf(std::uint64_t i, Peek& peek) const {
    if (i >= count_)
        return textSize_;
    std::uint64_t skip = 0;
    std::uint64_t offset = checkpointOf(i, skip);
    while (skip-- > 0)
        offset = lineAfter(offset, peek);
    return offset;
}

std::uint64_t TextLines::startOf(std::uint64_t i) const {
    Peek peek(*this);
    return startOf(i, peek);
}

std::string TextLines::CutMark(std::uint64_t length) { return "\x85 (" + std::to_string(length) + " bytes)"; }

const TextLines::LongLine* TextLines::longLine(std::uint64_t i) const noexcept {
    const auto it = std::lower_bound(longLines_.begin(), longLines_.end(), i,
                                     [](const LongLine& l, std::uint64_t line) { return l.line < line; });
    return it != longLines_.end() && it->line == i ? &*it : nullptr;
}

void TextLines::readText(std::uint64_t offset, char* out, std::size_t size) const {
    if (file_)
        file_->Read(offset, out, size);
    else
        std::memcpy(out, text_.data() + offset, size);
}

std::string TextLines::CutLine(const LongLine& line) const {
    std::string out;
    auto part = [&](std::uint64_t from, std::uint64_t length) {
        const std::size_t at = out.size();
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, kCutHead));
        out.resize(at + n);
        readText(from, out.data() + at, n);
        if (length > kCutHead)
            out += CutMark(length);
    };
    if (!line.hasKey()) {
        part(line.start, line.length);
    } else {
        part(line.start, line.keyLength);
        out += '=';
        part(line.start + line.keyLength + 1, line.valueLength());
    }
    return out;
}

bool TextLines::ForEachByteSpan(std::uint64_t from, std::uint64_t to,
                                const std::function<bool(const char*, std::size_t)>& run) const {
    std::unique_ptr<PassBuffer> buffer;
    if (file_)
        buffer = std::make_unique<PassBuffer>();
    while (from < to) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(windowBytes(), to - from));
        const unsigned char* bytes = text_.data() + from;
        if (file_) {
            bytes = buffer->reserve(size);
            file_->ReadThrough(from, buffer->data(), size);
        }
        from += size;
        if (!run(reinterpret_cast<const char*>(bytes), size))
            return false;
    }
    return true;
}

std::string TextLines::line(std::uint64_t i) const {
    if (const LongLine* long_ = longLine(i))
        return CutLine(*long_);
    Peek peek(*this);
    std::string out;
    for (std::uint64_t offset = startOf(i, peek); offset < textSize_;) {
        const auto [p, n] = peek.From(offset);
        const unsigned char* stop = findStop(p, p + n);
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(stop - p));
        if (stop < p + n)
            break;
        offset += n;
    }
    return out;
}

bool TextLines::ForEachSpan(std::uint64_t first, std::uint64_t count, const Span& run) const {
    // In steps of lines, so that the lines written are known as they go.
    constexpr std::uint64_t kLinesPerStep = 1u << 16;
    std::uint64_t from = startOf(first);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min(kLinesPerStep, count - done);
        const std::uint64_t to = startOf(first + done + n);
        std::uint64_t at = from;
        const bool whole = ForEachByteSpan(from, to, [&](const char* bytes, std::size_t size) {
            at += size;
            return run(bytes, size, at == to ? n : 0);
        });
        if (!whole)
            return false;
        from = to;
        done += n;
    }
    return true;
}

TextLines::Cursor::Cursor(const TextLines& lines, std::uint64_t first) : lines_(lines) {
    std::uint64_t skip = 0;
    const std::uint64_t offset = first < lines.count_ ? lines.checkpointOf(first, skip) : lines.textSize_;
    line_ = first - skip;
    nextLong_ =
        static_cast<std::size_t>(std::lower_bound(lines.longLines_.begin(), lines.longLines_.end(), line_,
                                                  [](const LongLine& l, std::uint64_t line) { return l.line < line; }) -
                                 lines.longLines_.begin());
    if (!lines.file_) {
        pos_ = lines.text_.data() + offset;
        end_ = lines.text_.data() + lines.textSize_;
        endOffset_ = lines.textSize_;
    } else {
        buffer_ = std::make_unique<PassBuffer>();
        endOffset_ = offset;
        step_ = firstCursorRead();
    }
    while (skip-- > 0)
        next();
}

TextLines::Cursor::~Cursor() = default;

std::string_view TextLines::Cursor::next() {
    lastLong_ = nullptr;
    if (nextLong_ < lines_.longLines_.size() && lines_.longLines_[nextLong_].line == line_) {
        // Read cut, and stepped over: the bytes at hand are kept when the
        // next line starts among them.
        const LongLine& line = lines_.longLines_[nextLong_++];
        cut_ = lines_.CutLine(line);
        const std::uint64_t atHand = static_cast<std::uint64_t>(end_ - pos_);
        if (line.next <= endOffset_ && endOffset_ - line.next <= atHand) {
            pos_ = end_ - (endOffset_ - line.next);
        } else {
            pos_ = end_;
            endOffset_ = line.next;
        }
        ++line_;
        lastLong_ = &line;
        return cut_;
    }
    ++line_;
    for (;;) {
        const unsigned char* stop = findStop(pos_, end_);
        const bool atTextEnd = endOffset_ == lines_.textSize_;
        if (stop < end_ && (stop + 1 < end_ || *stop == '\n' || atTextEnd)) {
            const std::string_view line(reinterpret_cast<const char*>(pos_), static_cast<std::size_t>(stop - pos_));
            pos_ = stop + 1;
            if (*stop == '\r' && pos_ < end_ && *pos_ == '\n')
                ++pos_;
            return line;
        }
        if (atTextEnd) { // the last line, without a break
            const std::string_view line(reinterpret_cast<const char*>(pos_), static_cast<std::size_t>(end_ - pos_));
            pos_ = end_;
            return line;
        }
        readOn();
    }
}

bool TextLines::Cursor::readOn() {
    const auto kept = static_cast<std::size_t>(end_ - pos_);
    const std::size_t keptAt = kept == 0 ? 0 : static_cast<std::size_t>(pos_ - buffer_->data());
    // A line longer than the reads so far makes them longer.
    step_ = std::max(step_, kept);
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(step_, lines_.textSize_ - endOffset_));
    unsigned char* data = buffer_->reserve(kept + n);
    std::memmove(data, data + keptAt, kept);
    lines_.file_->ReadThrough(endOffset_, data + kept, n);
    endOffset_ += n;
    pos_ = data;
    end_ = data + kept + n;
    step_ = std::min<std::size_t>(step_ * 2, std::max(windowBytes() / 4, step_));
    return n > 0;
}

} // namespace vendramo
