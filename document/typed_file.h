// Typed files: headerless runs of equal-width little-endian integer records.
// Only the element type named from outside says how wide a record is.
#pragma once

#include "document/big_buffer.h"
#include "document/mapped_file.h"
#include "document/progress.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace vendramo {

class ValueTable;

// The records of a typed file, kept as the file's own bytes, read into
// memory or mapped. A table shows them as rows without turning each into
// text.
class RecordBlock {
public:
    RecordBlock(BigBuffer bytes, int width);
    RecordBlock(std::unique_ptr<MappedFile> bytes, int width);

    int width() const noexcept { return width_; }
    std::uint64_t count() const noexcept { return count_; }
    // The bytes after the last whole record, which are no record.
    std::uint64_t tailBytes() const noexcept { return size_ - count_ * static_cast<std::uint64_t>(width_); }
    const unsigned char* data() const noexcept { return data_; }

    // The unsigned value of record i.
    std::uint64_t at(std::uint64_t i) const noexcept { return Decode(data_ + i * width_, width_); }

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
    BigBuffer read_;
    std::unique_ptr<MappedFile> mapped_;
    const unsigned char* data_;
    std::uint64_t size_;
    int width_;
    std::uint64_t count_;
};

// Reads the file to its end; its records are the whole ones, and bytes after
// the last whole record are kept as its tail. The file is opened for reading
// only. Reports bytes read. Throws InOutError, or Cancelled.
std::shared_ptr<const RecordBlock> ReadRecords(const std::string& path, int width, const Progress& progress = {});

// Checks, before a typed save touches any file, that every row's value can
// be stored in records of `width` bytes: a row without a value has no number
// to write, and a value beyond what the width holds would be cut short
// without a word. Throws SaveRefusedError naming the row; ConvertError for a
// value that is no integer. Reports rows checked; throws Cancelled.
void CheckRecordValues(const ValueTable& table, int width, const Progress& progress = {});

// Writes one record per table row, in table order: the `width` low-order
// bytes of each value's 32-bit two's complement form. Every value must pass
// the integer conversion (ConvertError otherwise). The new file replaces
// `path` only once it is complete, so a failure leaves any old file as it
// was. Throws InOutError for file failures. Reports rows written; a stop
// asked for, up to the last report, throws Cancelled and leaves the old
// file as it was.
void WriteRecords(const ValueTable& table, const std::string& path, int width, const Progress& progress = {});

} // namespace vendramo
