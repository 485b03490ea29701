// Typed files: headerless runs of equal-width little-endian integer records.
// Only the element type named from outside says how wide a record is.
#pragma once

#include "document/big_buffer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace vendramo {

class ValueTable;

// The records of a typed file, kept as the file's own bytes. A table shows
// them as rows without turning each into text.
class RecordBlock {
public:
    RecordBlock(BigBuffer bytes, int width);

    int width() const noexcept { return width_; }
    std::uint64_t count() const noexcept { return count_; }
    const unsigned char* data() const noexcept { return bytes_.data(); }

    // The unsigned value of record i.
    std::uint64_t at(std::uint64_t i) const noexcept { return Decode(bytes_.data() + i * width_, width_); }

    static std::uint64_t Decode(const unsigned char* p, int width) noexcept {
        std::uint32_t v = 0;
        switch (width) {
        case 4: std::memcpy(&v, p, 4); break; // records are little-endian, as is every target we build for
        case 3: v = p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16); break;
        case 2: v = p[0] | (p[1] << 8); break;
        default: v = p[0]; break;
        }
        return v;
    }

private:
    BigBuffer bytes_;
    int width_;
    std::uint64_t count_;
};

// Reads every whole record of the file; bytes after the last whole record
// are not read, and their number goes to *unreadBytes when it is given. The
// file is opened for reading only. Throws InOutError.
std::shared_ptr<const RecordBlock> ReadRecords(const std::string& path, int width,
                                               std::uint64_t* unreadBytes = nullptr);

// Checks, before a typed save touches any file, that every row's value can
// be stored in records of `width` bytes: a row without a value has no number
// to write, and a value beyond what the width holds would be cut short
// without a word. Throws SaveRefusedError naming the row; ConvertError for a
// value that is no integer.
void CheckRecordValues(const ValueTable& table, int width);

// Writes one record per table row, in table order: the `width` low-order
// bytes of each value's 32-bit two's complement form. Every value must pass
// the integer conversion (ConvertError otherwise). The new file replaces
// `path` only once it is complete, so a failure leaves any old file as it
// was. Throws InOutError for file failures.
void WriteRecords(const ValueTable& table, const std::string& path, int width);

} // namespace vendramo
