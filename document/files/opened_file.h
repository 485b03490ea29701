// What Open learned of a file, in one record: which file was read and how
// it was as the read began, in what format, and what of it the rows do not
// show. The name is looked up once, when the file is opened; everything
// after the read (the message of what is not shown, the questions before
// a save over the file) asks this record, never the name again.
#pragma once

#include "document/document_state.h"
#include "document/files/system_files.h"
#include "document/progress.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vendramo {

class HeldFile;
class RecordBlock;
class TextLines;

struct OpenedFile {
    std::string path; // the name it was opened by
    // The file read, taken from the open file just before its bytes were
    // read; none when it could not be looked at.
    std::optional<FileStamp> stamp;
    FileFormat format = FileFormat::Typed;
    int typeCode = 0; // a typed file's element type; 0 for a table file

    // What the rows do not show: the bytes after the last whole record of a
    // typed file, or those from the NUL byte that ends a table file's text
    // (at nulOffset).
    std::uint64_t unshownBytes = 0;
    std::optional<std::uint64_t> nulOffset;

    // The file a big file's rows are read from as they are wanted, which
    // says whether it is held as it was opened. Empty for a file read
    // whole; expired once no row is read from the file any more.
    std::weak_ptr<const HeldFile> held;

    // A file just written by a save rather than read: the rows are those
    // of the document, whichever file they were read from.
    bool written = false;
};

// A file just read: its record, and its rows for the table (one of the two).
struct FileRead {
    OpenedFile file;
    std::shared_ptr<const TextLines> lines;     // a table file
    std::shared_ptr<const RecordBlock> records; // a typed file
};

// Reads the opened file in `format` (a typed file as records of the type
// `typeCode`), and makes its record. Throws what ReadRecords and
// ReadTableFile throw.
FileRead ReadOpenedFile(ReadOnlyFile& file, FileFormat format, int typeCode, const Progress& progress = {});

// The record of a file just written: it holds all the rows show. Nothing of
// it is open any more, so its stamp is the one its name leads to.
OpenedFile WrittenFile(const std::string& path, FileFormat format, int typeCode);

} // namespace vendramo
