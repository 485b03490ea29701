/*
 * Looks up and opens files by path, reporting failure as an empty stamp or an errno value.
 * OpenForReading relies on OpenRegularFile to turn away whatever is not a regular file, then hands
 * the descriptor to a stream that owns it.
 */
#include "document/system_files.h"

#include "document/errors.h"
#include "document/file_steps.h"
#include "document/linux/descriptors.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vendramo {


std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // The time is in nanoseconds: 2 s and 5 ns give 2'000'000'005.
    return FileStamp{IdentityOf(st), static_cast<std::uint64_t>(st.st_size),
                     std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

int OpenRegularFile(const std::string& path, int& fd, struct stat& st) {
    errno = 0;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errnoOr(EIO);
    // Checking the descriptor rather than the path judges the very file opened, even if the name
    // has since moved to another.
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

int OpenForReading(const std::string& path, std::FILE*& file, std::uint64_t& sizeHint) {
    file = nullptr;
    int fd = -1;
    struct stat st;
    if (const int err = OpenRegularFile(path, fd, st))
        return err;
    file = ::fdopen(fd, "rb");
    if (!file) {
        // A failed fdopen leaves the descriptor ours to close; errno is kept first, since close
        // may change it.
        const int err = errnoOr(EIO);
        ::close(fd);
        return err;
    }
    sizeHint = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

} // namespace vendramo
