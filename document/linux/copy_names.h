// Where an in-place save on Linux puts the copy of a file's old bytes (see
// interrupted_save.h), so that the save and the recovery after a killed
// save look in the same places. Linux's files alone save in place.
#pragma once

#include <string>

namespace vendramo {

// The name beside the file, or empty when it would be too long for a name.
std::string CopyNameBeside(const std::string& name);
// The name in the temporary folder for the file open as `fd`; empty when
// the file cannot be looked at.
std::string CopyNameInTemporaryFolder(int fd);
// The temporary folder these copies go to.
std::string CopyFolderForTemporaryCopies();

} // namespace vendramo
