/*
 * Resolves a name through its links, moves byte ranges between open descriptors, and syncs
 * folders. Writing and copying work at explicit offsets and carry on after short transfers or
 * interrupted calls, so 0 means the whole range was handled. CopyRange lets the kernel copy where
 * it can and otherwise passes the rest through a buffer to WriteAll.
 */
#include "document/files/file_steps.h"

#include "document/errors.h"
#include "document/files/linux/descriptors.h"
#include "document/files/linux/system_calls.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vendramo::file_steps {

// Rewrites path at each hop, so after an error it may name a link partway along the chain. The hop
// limit ends a cycle of links with ELOOP.
int FollowLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0; // no link (or nothing at all): this is the file
        // One byte more than the reported length, so a full buffer shows that the target may be
        // cut off. A reported size of 0 gives 256 bytes.
        std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        if (n < 0)
            return errnoOr(EIO);
        if (static_cast<std::size_t>(n) == to.size())
            return ENAMETOOLONG; // the link changed while it was read
        to.resize(static_cast<std::size_t>(n));
        std::filesystem::path next(to);
        // A relative target counts from the link's own folder: /a/link pointing to b/c becomes
        // /a/b/c.
        if (next.is_relative())
            next = std::filesystem::path(path).parent_path() / next;
        path = next.string();
    }
    return ELOOP;
}

int WriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) noexcept {
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = sys::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errnoOr(EIO);
        }
        // No progress without an error would otherwise loop forever.
        if (n == 0)
            return ENOSPC;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int CopyRange(int from, int to, std::uint64_t offset, std::uint64_t length) noexcept {
    const std::uint64_t end = offset + length;
    std::uint64_t done = offset;
    while (done < end) {
        loff_t in = static_cast<loff_t>(done), out = static_cast<loff_t>(done);
        const ssize_t n = sys::copy_file_range(from, &in, to, &out, end - done, 0);
        if (n > 0) {
            done += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0)
            return EIO; // the file got shorter
        if (errno == EINTR)
            continue;
        // These errors mean the call cannot serve this pair of files; others are real failures.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return errnoOr(EIO);
        // Across file systems on older kernels: by hand.
        char buffer[64 * 1024];
        // Starts at done, keeping what the kernel already copied.
        while (done < end) {
            const ssize_t got =
                sys::pread(from, buffer, std::min<std::uint64_t>(sizeof buffer, end - done), static_cast<off_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got == 0 ? EIO : errnoOr(EIO);
            if (const int err = WriteAll(to, buffer, static_cast<std::size_t>(got), done))
                return err;
            done += static_cast<std::uint64_t>(got);
        }
    }
    return 0;
}

// Best effort: a failed open or sync goes unreported.
void SyncFolder(const std::string& folder) noexcept {
    const int fd = sys::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        sys::fsync(fd);
        ::close(fd);
    }
}

} // namespace vendramo::file_steps
