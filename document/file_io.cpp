/*
 * Reads a file into one buffer in whole units, and gathers small writes into blocks before they
 * reach a ReplacingFile. In the writer the first failure stays in error_ and stops later writes,
 * so a caller may emit many pieces and check once at the end. The destructor does not write what
 * is still buffered, so Flush must come last.
 */
#include "document/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace vendramo {

namespace {

int errnoOr(int fallback) { return errno != 0 ? errno : fallback; }

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec);
}

} // namespace

int ReadWholeFile(const std::string& path, BigBuffer& out, std::size_t unit) {
    // On Linux fopen opens a folder for reading and only the read fails, so it is caught here.
    if (isDirectory(path))
        return EISDIR;
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return errnoOr(EIO);
    std::error_code ec;
    const auto fileSize = fs::file_size(fs::path(path), ec);
    if (ec) {
        std::fclose(f);
        return ec.value();
    }
    // Drops an incomplete last unit: 20 bytes with a unit of 8 give 16. unit must not be 0.
    const std::size_t want = static_cast<std::size_t>(fileSize / unit * unit);
    BigBuffer bytes(want);
    std::size_t got = 0;
    while (got < want) {
        errno = 0;
        const std::size_t n = std::fread(bytes.data() + got, 1, want - got, f);
        if (n == 0) {
            const int err = std::ferror(f) ? errnoOr(EIO) : kShortRead;
            std::fclose(f);
            return err;
        }
        got += n;
    }
    std::fclose(f);
    // Reached only when all bytes were read; a failure leaves out as it was.
    out = std::move(bytes);
    return 0;
}

BufferedWriter::BufferedWriter(ReplacingFile& file)
    : file_(file), buffer_(new unsigned char[kCapacity]) {}

BufferedWriter::~BufferedWriter() { delete[] buffer_; }

unsigned char* BufferedWriter::Reserve(std::size_t size) {
    if (kCapacity - used_ < size)
        Flush();
    return buffer_ + used_;
}

int BufferedWriter::Append(const void* data, std::size_t size) {
    auto* bytes = static_cast<const unsigned char*>(data);
    // The buffered bytes go first, to keep the order of the output.
    if (size >= kCapacity && error_ == 0) {
        // Large runs (a whole file's records) go straight through.
        Flush();
        if (error_ == 0)
            error_ = file_.Write(bytes, size);
        return error_;
    }
    while (size > 0 && error_ == 0) {
        if (used_ == kCapacity)
            Flush();
        const std::size_t n = std::min(size, kCapacity - used_);
        std::memcpy(buffer_ + used_, bytes, n);
        used_ += n;
        bytes += n;
        size -= n;
    }
    return error_;
}

int BufferedWriter::Flush() {
    if (used_ > 0 && error_ == 0)
        error_ = file_.Write(buffer_, used_);
    // Emptied even after a failure, so Reserve still has room to hand out.
    used_ = 0;
    return error_;
}

} // namespace vendramo
