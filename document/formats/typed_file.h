// Typed files: headerless runs of equal-width little-endian integer records.
// Only the element type named from outside says how wide a record is.
#pragma once

#include "document/files/system_files.h"
#include "document/progress.h"
#include "document/table/record_block.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vendramo {

class ValueTable;

// Opens the file's records: its whole records, and bytes after the last
// whole record as its tail. A small file is read to its end; a big one is
// only opened (see kReadWholeBelow). The file is opened for reading only.
// Reports bytes read. Throws InOutError, or Cancelled.
std::shared_ptr<const RecordBlock> ReadRecords(const std::string& path, int width, const Progress& progress = {});
// The same, of a file opened already: read from that file alone, never
// through its name again. A file that could not be opened throws its
// open's failure.
std::shared_ptr<const RecordBlock> ReadRecords(ReadOnlyFile& file, int width, const Progress& progress = {});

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
