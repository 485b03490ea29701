// Table files: one text line per row (key, "=", value), code page 1251,
// CR LF after every line.
#pragma once

#include "document/files/system_files.h"
#include "document/progress.h"

#include <memory>
#include <string>

namespace vendramo {

class TextLines;
class ValueTable;

// Reads a table file for reading only. A file of kReadWholeBelow bytes or
// more is held (HeldFile) and indexed in one pass, and its lines are read
// from it as they are wanted; a smaller one is read to its end, whatever
// size it reports. Reports progress through reading and indexing. Throws
// FileOpenError, FileReadError (a big file that fails while indexed), or
// Cancelled.
std::shared_ptr<const TextLines> ReadTableFile(const std::string& path, const Progress& progress = {});
// The same, of a file opened already: read from that file alone, never
// through its name again. A file that could not be opened throws its
// open's failure.
std::shared_ptr<const TextLines> ReadTableFile(ReadOnlyFile& file, const Progress& progress = {});

// Writes every row's line and CR LF. The new file replaces `path` only once
// it is complete. Throws FileCreateError or StreamWriteError. Reports rows
// written; a stop asked for, up to the last report, throws Cancelled and
// leaves the old file as it was.
void WriteTableFile(const ValueTable& table, const std::string& path, const Progress& progress = {});

} // namespace vendramo
