// The document apart from its rows: which file it is, in what format and of
// what element type, and whether it holds changes that are not saved yet.
// The window shows it; the file commands change it.
#pragma once

#include <filesystem>
#include <optional>

namespace vendramo {

// How the document's rows are kept on disk: as records of one element type,
// or as the text lines of a table file.
enum class FileFormat { Typed, Table };

struct DocumentState {
    // The file the document was read from or last written to; none while
    // the document is untitled.
    std::optional<std::filesystem::path> file;
    FileFormat format = FileFormat::Typed;
    // The element type of a typed file (a code from 1 to 7); 0 while it is
    // not known: a table file, or a document never read or written as records.
    int typeCode = 0;
    // Set by any change to the rows, an undo too; cleared when the document
    // is made new, opened or saved.
    bool modified = false;

    bool untitled() const noexcept { return !file.has_value(); }

    // A new, empty document: untitled and unmodified. Its format stays as it
    // was, for the next save to offer.
    void MakeNew() noexcept;
    // The document is now `path`, just read or written in `format`.
    void Became(std::filesystem::path path, FileFormat format, int typeCode);
};

} // namespace vendramo
