/*
 * Reads fixed-width records either straight from memory or from the held file, with data_ telling
 * which: it is null when a file is used. Both ways give the same values and runs, so callers need
 * not know where the bytes are.
 */
#include "document/table/record_block.h"

#include "document/files/pass_buffer.h"
#include "document/formats/number_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vendramo {

// read_ is declared before data_ and size_, so it already owns the bytes when they are taken from
// it. Width must not be 0; 10 bytes at width 4 make 2 records and leave a tail of 2.
RecordBlock::RecordBlock(BigBuffer bytes, int width)
    : read_(std::move(bytes)), data_(read_.data()), size_(read_.size()), width_(width),
      count_(size_ / static_cast<std::uint64_t>(width)) {}

RecordBlock::RecordBlock(std::shared_ptr<HeldFile> file, int width)
    : file_(std::move(file)), size_(file_->size()), width_(width), count_(size_ / static_cast<std::uint64_t>(width)) {}

std::uint64_t RecordBlock::at(std::uint64_t i) const {
    const std::uint64_t offset = i * static_cast<std::uint64_t>(width_);
    if (data_)
        return Decode(data_ + offset, width_);
    unsigned char bytes[4];
    file_->Read(offset, bytes, static_cast<std::size_t>(width_));
    return Decode(bytes, width_);
}

char* RecordBlock::FormatRows(char* out, const unsigned char* bytes, std::uint64_t records, std::int64_t key,
                              char separator, std::string_view lineEnd) const noexcept {
    for (std::uint64_t i = 0; i < records; ++i, bytes += width_) {
        out = FormatRecordRow(out, key + static_cast<std::int64_t>(i), separator, Decode(bytes, width_));
        std::memcpy(out, lineEnd.data(), lineEnd.size());
        out += lineEnd.size();
    }
    return out;
}

bool RecordBlock::ForEachRun(std::uint64_t first, std::uint64_t count, const Run& run) const {
    const auto width = static_cast<std::uint64_t>(width_);
    if (data_)
        return count == 0 || run(data_ + first * width, count);
    // Passes over a big file read it in steps into one buffer.
    constexpr std::uint64_t kStep = 4u << 20;
    PassBuffer buffer;
    // Rounded down to whole records so that none is cut between steps: width 3 gives 1398101
    // records, one byte short of 4 MiB.
    const std::uint64_t perStep = std::max<std::uint64_t>(1, kStep / width);
    unsigned char* bytes = buffer.reserve(static_cast<std::size_t>(std::min(perStep, count) * width));
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min(perStep, count - done);
        // Each step overwrites the last one's bytes, so run must not keep the pointer after it
        // returns.
        file_->ReadThrough((first + done) * width, bytes, static_cast<std::size_t>(n * width));
        if (!run(bytes, n))
            return false;
        done += n;
    }
    return true;
}

} // namespace vendramo
