// Table files: one text line per row (key, "=", value), code page 1251,
// CR LF after every line.
#pragma once

#include <memory>
#include <string>

namespace vendramo {

class TextLines;
class ValueTable;

// Reads the whole file (for reading only). Throws FileOpenError.
std::shared_ptr<const TextLines> ReadTableFile(const std::string& path);

// Writes every row's line and CR LF. The new file replaces `path` only once
// it is complete. Throws FileCreateError or StreamWriteError.
void WriteTableFile(const ValueTable& table, const std::string& path);

} // namespace vendramo
