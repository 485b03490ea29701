/*
 * Builds the record of a file either from a read, which also yields the rows and what they leave
 * out, or after a save, from the name and the caller's format alone.
 */
#include "document/files/opened_file.h"

#include "document/files/held_file.h"
#include "document/formats/element_types.h"
#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"
#include "document/table/record_block.h"
#include "document/table/text_lines.h"

namespace vendramo {

FileRead ReadOpenedFile(ReadOnlyFile& file, FileFormat format, int typeCode, const Progress& progress) {
    FileRead read;
    OpenedFile& record = read.file;
    record.path = file.path();
    record.format = format;
    // Before the read: a change while it goes on counts as a change since.
    record.stamp = file.Stamp();
    if (format == FileFormat::Table) {
        read.lines = ReadTableFile(file, progress);
        // The record's reference is weak, so it does not itself keep the file held.
        record.held = read.lines->heldFile();
        // Without a NUL, nulOffset stays empty, which differs from a NUL at offset 0.
        if (read.lines->endsAtNul()) {
            record.nulOffset = read.lines->nulOffset();
            record.unshownBytes = read.lines->bytesAfterText();
        }
    } else {
        record.typeCode = typeCode;
        read.records = ReadRecords(file, Width(typeCode), progress);
        // With 4-byte records, a 10-byte file gives two rows and 2 unshown bytes.
        record.unshownBytes = read.records->tailBytes();
        record.held = read.records->heldFile();
    }
    return read;
}

OpenedFile WrittenFile(const std::string& path, FileFormat format, int typeCode) {
    OpenedFile record;
    record.path = path;
    // Empty when the name cannot be looked up; the record is returned all the same.
    record.stamp = StampOf(path);
    record.format = format;
    record.typeCode = typeCode;
    record.written = true;
    return record;
}

} // namespace vendramo
