// Steps on open descriptors, for the Linux implementation of the system's
// files (see system_files.h). Failures come back as errno values.
#pragma once

#include "document/files/system_files.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vendramo {

// The identity of the file a status was taken of.
inline FileIdentity IdentityOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), {}};
}

namespace file_steps {

// Writes all of data at offset.
int WriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) noexcept;

// Copies bytes [offset, offset + length) of one file to the same place in
// another. EIO when the first file ends before.
int CopyRange(int from, int to, std::uint64_t offset, std::uint64_t length) noexcept;

} // namespace file_steps

} // namespace vendramo
