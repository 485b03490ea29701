// What the tests of Linux's files may set to reach paths that this machine's
// file systems would not take otherwise. The portable files have no such
// paths.
#pragma once

namespace vendramo {

// Behave as on a file system that has no unnamed files, so that
// ReplacingFile writes a named temporary file.
void RefuseUnnamedFilesForTesting(bool refuse);

} // namespace vendramo
