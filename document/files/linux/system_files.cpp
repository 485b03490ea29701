#include "document/files/system_files.h"

#include "document/errors.h"
#include "document/files/file_steps.h"
#include "document/files/linux/descriptors.h"
#include "document/files/linux/system_calls.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vendramo {

namespace {

FileStamp stampOf(const struct stat& st) {
    return FileStamp{IdentityOf(st), static_cast<std::uint64_t>(st.st_size),
                     std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, 0};
}

// The birth of the file `path` leads to from `at` (with AT_EMPTY_PATH and
// an empty path: of the file `at` is); 0 where the file system keeps none.
std::int64_t bornNs(int at, const char* path, int flags) {
    struct statx sx {};
    if (::statx(at, path, flags, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return 0;
    return std::int64_t(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
}

// Opens for reading the file that `place` (an O_PATH descriptor) is:
// through the descriptor, not the name again. -1 with errno set; ENOENT
// when the system has no /proc to open it through.
int reopenForReading(int place) {
    const std::string self = "/proc/self/fd/" + std::to_string(place);
    return sys::open(self.c_str(), O_RDONLY | O_CLOEXEC);
}

// Opens a regular file for reading only by its name, and takes its status.
int openRegularFileByName(const std::string& path, int& fd, struct stat& st) {
    errno = 0;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    fd = sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errnoOr(EIO);
    int err = fstat(fd, &st) == 0 ? 0 : errnoOr(EIO);
    if (err == 0 && S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (err == 0 && !S_ISREG(st.st_mode))
        err = EACCES; // a FIFO, a socket or a device holds no document
    if (err == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errnoOr(EIO);
    if (err != 0) {
        ::close(fd);
        fd = -1;
    }
    return err;
}

} // namespace

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    FileStamp stamp = stampOf(st);
    stamp.bornNs = bornNs(AT_FDCWD, path.c_str(), 0);
    return stamp;
}

int ReadOnlyFile::Open(const std::string& path) {
    Close();
    path_ = path;
    // The name is looked up without opening what it leads to, so that a
    // FIFO or a device is never opened; a regular file is then opened
    // through that lookup.
    errno = 0;
    int fd = -1;
    const int place = sys::open(path.c_str(), O_PATH | O_CLOEXEC);
    struct stat st;
    if (place < 0) {
        error_ = errnoOr(EIO);
    } else if (::fstat(place, &st) != 0) {
        error_ = errnoOr(EIO);
    } else if (S_ISDIR(st.st_mode)) {
        error_ = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        error_ = EACCES; // a FIFO, a socket or a device holds no document
    } else {
        fd = reopenForReading(place);
        error_ = fd >= 0 ? 0 : errnoOr(EIO);
        if (fd < 0 && error_ == ENOENT) // no /proc: the name, once more, checked as it is opened
            error_ = openRegularFileByName(path, fd, st);
    }
    if (place >= 0)
        ::close(place);
    if (error_ == 0) {
        stream_ = ::fdopen(fd, "rb");
        if (!stream_) {
            error_ = errnoOr(EIO);
            ::close(fd);
        }
    }
    return error_;
}

std::ptrdiff_t ReadOnlyFile::ReadSome(void* out, std::size_t size) {
    if (!stream_) {
        errno = EBADF;
        return -1;
    }
    // Straight from the descriptor: stdio's buffer would only copy large reads.
    for (;;) {
        const ssize_t n = sys::read(::fileno(stream_), out, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

std::optional<FileStamp> ReadOnlyFile::Stamp() const {
    struct stat st;
    if (!stream_ || ::fstat(::fileno(stream_), &st) != 0)
        return std::nullopt;
    FileStamp stamp = stampOf(st);
    stamp.bornNs = bornNs(::fileno(stream_), "", AT_EMPTY_PATH);
    return stamp;
}

} // namespace vendramo
