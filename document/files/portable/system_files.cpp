/*
 * Looks at files and reads them with std::filesystem and C streams alone. Open turns away folders
 * and special files before it opens a stream, ReadSome takes bytes from that stream, and Stamp
 * asks StampOf about the remembered path, not the stream. Failures come back through errno values
 * or an empty optional.
 */
#include "document/files/system_files.h"

#include "document/errors.h"
#include "document/files/file_steps.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace vendramo {

std::optional<FileStamp> StampOf(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status))
        return std::nullopt;
    FileStamp stamp;
    // Device and number stay 0, so identities match by this resolved name alone: a symbolic link
    // equals its target, two hard links differ.
    stamp.identity.name = fs::canonical(path, ec).string();
    if (ec)
        return std::nullopt;
    if (fs::is_regular_file(status)) {
        stamp.size = fs::file_size(path, ec);
        if (ec)
            stamp.size = 0;
    }
    const fs::file_time_type modified = fs::last_write_time(path, ec);
    if (!ec)
        stamp.modifiedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    return stamp;
}

int ReadOnlyFile::Open(const std::string& path) {
    Close();
    path_ = path;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // ec goes unchecked: a missing file passes both tests, and fopen below reports the error.
    if (fs::is_directory(status))
        return error_ = EISDIR;
    if (fs::exists(status) && !fs::is_regular_file(status))
        return error_ = EACCES; // a FIFO, a socket or a device holds no document
    errno = 0;
    stream_ = std::fopen(path.c_str(), "rb");
    error_ = stream_ ? 0 : errnoOr(EIO);
    if (stream_)
        std::setvbuf(stream_, nullptr, _IONBF, 0); // the reads are large: no copy through stdio's buffer
    return error_;
}

std::ptrdiff_t ReadOnlyFile::ReadSome(void* out, std::size_t size) {
    if (!stream_) {
        errno = EBADF;
        return -1;
    }
    const std::size_t n = std::fread(out, 1, size, stream_);
    // An error after some bytes arrived still returns those bytes; -1 needs none read.
    if (n == 0 && std::ferror(stream_)) {
        errno = errnoOr(EIO);
        return -1;
    }
    return static_cast<std::ptrdiff_t>(n);
}

// Standard C++ asks files by their names alone.
std::optional<FileStamp> ReadOnlyFile::Stamp() const {
    if (!stream_)
        return std::nullopt;
    return StampOf(path_);
}

} // namespace vendramo
