// Small steps on files shared by the savers and by the recovery of an
// interrupted save. Failures come back as errno values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vendramo::file_steps {

// Follows symbolic links to the file they name, which need not exist.
int FollowLinks(std::string& path);

// Writes all of data at offset.
int WriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) noexcept;

// Copies bytes [offset, offset + length) of one file to the same place in
// another. EIO when the first file ends before.
int CopyRange(int from, int to, std::uint64_t offset, std::uint64_t length) noexcept;

// Makes the names made or removed in a folder last.
void SyncFolder(const std::string& folder) noexcept;

} // namespace vendramo::file_steps
