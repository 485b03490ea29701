// The records of an opened typed file, kept as the file's own bytes: read
// into memory for a small file, or read from the file as they are wanted
// (HeldFile) for a big one. A table shows them as rows without turning each
// into text.
#pragma once

#include "document/files/big_buffer.h"
#include "document/files/held_file.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace vendramo {

class RecordBlock {
public:
    RecordBlock(BigBuffer bytes, int width);
    RecordBlock(std::shared_ptr<HeldFile> file, int width);

    int width() const noexcept { return width_; }
    std::uint64_t count() const noexcept { return count_; }
    // The bytes after the last whole record, which are no record.
    std::uint64_t tailBytes() const noexcept { return size_ - count_ * static_cast<std::uint64_t>(width_); }
    // The file the records are read from as they are wanted; nullptr when
    // they are all in memory.
    const HeldFile* file() const noexcept { return file_.get(); }
    std::shared_ptr<const HeldFile> heldFile() const noexcept { return file_; }

    // The unsigned value of record i. Throws FileReadError when the file
    // cannot give it.
    std::uint64_t at(std::uint64_t i) const;

    // Hands records first .. first + count - 1 to `run` in runs of whole
    // records, in order: run(bytes, records) gives back false to stop.
    // Gives back false when a run stopped it. Throws FileReadError.
    using Run = std::function<bool(const unsigned char* bytes, std::uint64_t records)>;
    bool ForEachRun(std::uint64_t first, std::uint64_t count, const Run& run) const;

    static std::uint64_t Decode(const unsigned char* p, int width) noexcept {
        std::uint32_t v = 0;
        switch (width) {
        case 4:
            std::memcpy(&v, p, 4);
            break; // records are little-endian, as is every target we build for
        case 3:
            v = p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16);
            break;
        case 2:
            v = p[0] | (p[1] << 8);
            break;
        default:
            v = p[0];
            break;
        }
        return v;
    }

    // Room a row's text may take in FormatRows: a key, a separator, a value
    // and a line end of up to 6 characters.
    static constexpr std::size_t kRowTextRoom = 48;

    // Writes the text of `records` records at `bytes` (a run ForEachRun
    // gave), keys from `key` on: "key<separator>value<lineEnd>" each. out
    // needs kRowTextRoom characters a record. Gives back the end.
    char* FormatRows(char* out, const unsigned char* bytes, std::uint64_t records, std::int64_t key, char separator,
                     std::string_view lineEnd) const noexcept;

private:
    BigBuffer read_;
    std::shared_ptr<HeldFile> file_;
    const unsigned char* data_ = nullptr; // the bytes, when in memory
    std::uint64_t size_;
    int width_;
    std::uint64_t count_;
};

} // namespace vendramo
