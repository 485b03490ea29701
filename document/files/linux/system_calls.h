// The system calls Linux's files make, each through a thin wrapper of the
// same name and arguments: `sys::open(...)` where `::open(...)` was. The
// wrappers let the tests make the n-th call of a kind fail as a failing or
// full disk would (see test_hooks.h), so that every place that can meet
// such a failure is made to meet it, and record what each call that went
// through did to the files, from which the tests build what a power cut
// may leave. Until a test arms them they only read one flag and make the
// call.
//
// Every call of these kinds in document/files/linux/ goes through here, except
// the file keeper's wake-up pipe, which holds no file's bytes.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace vendramo::sys {

// The kinds of calls a test can make fail, each counted on its own.
enum class Call : int {
    Open,          // open, openat
    Read,          // read (and the reads of an opened file: ReadOnlyFile::ReadSome)
    Pread,         // pread
    Write,         // write, pwrite
    Fsync,         // fsync, fdatasync
    Rename,        // rename, renameat, renameat2
    Link,          // link, linkat
    Unlink,        // unlink, unlinkat
    CopyFileRange, // copy_file_range
    Fallocate,     // fallocate, posix_fallocate
    Ftruncate,     // ftruncate
};
inline constexpr int kCallKinds = 11;

namespace fault {
// Whether a test watches the calls: only then are they counted.
extern std::atomic<bool> watching;
// Counts the call and gives back the errno value it is to fail with, or 0.
int Injected(Call call) noexcept;
} // namespace fault

// What the calls that went through did, told to the recorder a test armed
// (see test_hooks.h). Only called while a test watches; errno is kept.
namespace trace {
void Opened(int dir, const char* path, int flags, int fd) noexcept;
void Wrote(int fd, const void* data, std::size_t size, off_t offset) noexcept;
void Copied(int from, loff_t fromOffset, int to, loff_t toOffset, std::size_t size) noexcept;
void Truncated(int fd, off_t length) noexcept;
void Allocated(int fd, int mode, off_t offset, off_t length) noexcept;
void Synced(int fd) noexcept;
void Renamed(int fromDir, const char* from, int toDir, const char* to) noexcept;
void Linked(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept;
void Unlinked(int dir, const char* path, int flags) noexcept;
} // namespace trace

// Whether a test watches the calls: the one flag read while none does.
inline bool Watched() noexcept { return fault::watching.load(std::memory_order_relaxed); }

// Within a watched call: fails it when the test asked for that.
#define VENDRAMO_SYS_FAIL(kind, result)                                                                                \
    if (const int injected_ = fault::Injected(Call::kind)) {                                                           \
        errno = injected_;                                                                                             \
        return result;                                                                                                 \
    }

inline int open(const char* path, int flags, mode_t mode = 0) noexcept {
    if (!Watched())
        return ::open(path, flags, mode);
    VENDRAMO_SYS_FAIL(Open, -1)
    const int fd = ::open(path, flags, mode);
    if (fd >= 0)
        trace::Opened(AT_FDCWD, path, flags, fd);
    return fd;
}
inline int openat(int dir, const char* path, int flags, mode_t mode = 0) noexcept {
    if (!Watched())
        return ::openat(dir, path, flags, mode);
    VENDRAMO_SYS_FAIL(Open, -1)
    const int fd = ::openat(dir, path, flags, mode);
    if (fd >= 0)
        trace::Opened(dir, path, flags, fd);
    return fd;
}

inline ssize_t read(int fd, void* buffer, std::size_t size) noexcept {
    if (!Watched())
        return ::read(fd, buffer, size);
    VENDRAMO_SYS_FAIL(Read, -1)
    return ::read(fd, buffer, size);
}
inline ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) noexcept {
    if (!Watched())
        return ::pread(fd, buffer, size, offset);
    VENDRAMO_SYS_FAIL(Pread, -1)
    return ::pread(fd, buffer, size, offset);
}

inline ssize_t write(int fd, const void* data, std::size_t size) noexcept {
    if (!Watched())
        return ::write(fd, data, size);
    VENDRAMO_SYS_FAIL(Write, -1)
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const ssize_t n = ::write(fd, data, size);
    if (n > 0 && at >= 0)
        trace::Wrote(fd, data, static_cast<std::size_t>(n), at);
    return n;
}
inline ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) noexcept {
    if (!Watched())
        return ::pwrite(fd, data, size, offset);
    VENDRAMO_SYS_FAIL(Write, -1)
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n > 0)
        trace::Wrote(fd, data, static_cast<std::size_t>(n), offset);
    return n;
}

inline int fsync(int fd) noexcept {
    if (!Watched())
        return ::fsync(fd);
    VENDRAMO_SYS_FAIL(Fsync, -1)
    const int done = ::fsync(fd);
    if (done == 0)
        trace::Synced(fd);
    return done;
}
inline int fdatasync(int fd) noexcept {
    if (!Watched())
        return ::fdatasync(fd);
    VENDRAMO_SYS_FAIL(Fsync, -1)
    const int done = ::fdatasync(fd);
    if (done == 0)
        trace::Synced(fd);
    return done;
}

inline int rename(const char* from, const char* to) noexcept {
    if (!Watched())
        return ::rename(from, to);
    VENDRAMO_SYS_FAIL(Rename, -1)
    const int done = ::rename(from, to);
    if (done == 0)
        trace::Renamed(AT_FDCWD, from, AT_FDCWD, to);
    return done;
}
inline int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    if (!Watched())
        return ::renameat(fromDir, from, toDir, to);
    VENDRAMO_SYS_FAIL(Rename, -1)
    const int done = ::renameat(fromDir, from, toDir, to);
    if (done == 0)
        trace::Renamed(fromDir, from, toDir, to);
    return done;
}
inline int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
    if (!Watched())
        return ::renameat2(fromDir, from, toDir, to, flags);
    VENDRAMO_SYS_FAIL(Rename, -1)
    const int done = ::renameat2(fromDir, from, toDir, to, flags);
    if (done == 0)
        trace::Renamed(fromDir, from, toDir, to);
    return done;
}

inline int link(const char* from, const char* to) noexcept {
    if (!Watched())
        return ::link(from, to);
    VENDRAMO_SYS_FAIL(Link, -1)
    const int done = ::link(from, to);
    if (done == 0)
        trace::Linked(AT_FDCWD, from, AT_FDCWD, to, 0);
    return done;
}
inline int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
    if (!Watched())
        return ::linkat(fromDir, from, toDir, to, flags);
    VENDRAMO_SYS_FAIL(Link, -1)
    const int done = ::linkat(fromDir, from, toDir, to, flags);
    if (done == 0)
        trace::Linked(fromDir, from, toDir, to, flags);
    return done;
}

inline int unlink(const char* path) noexcept {
    if (!Watched())
        return ::unlink(path);
    VENDRAMO_SYS_FAIL(Unlink, -1)
    const int done = ::unlink(path);
    if (done == 0)
        trace::Unlinked(AT_FDCWD, path, 0);
    return done;
}
inline int unlinkat(int dir, const char* path, int flags) noexcept {
    if (!Watched())
        return ::unlinkat(dir, path, flags);
    VENDRAMO_SYS_FAIL(Unlink, -1)
    const int done = ::unlinkat(dir, path, flags);
    if (done == 0)
        trace::Unlinked(dir, path, flags);
    return done;
}

inline ssize_t copy_file_range(int from, loff_t* fromOffset, int to, loff_t* toOffset, std::size_t size,
                               unsigned flags) noexcept {
    if (!Watched())
        return ::copy_file_range(from, fromOffset, to, toOffset, size, flags);
    VENDRAMO_SYS_FAIL(CopyFileRange, -1)
    const loff_t in = fromOffset ? *fromOffset : ::lseek(from, 0, SEEK_CUR);
    const loff_t out = toOffset ? *toOffset : ::lseek(to, 0, SEEK_CUR);
    const ssize_t n = ::copy_file_range(from, fromOffset, to, toOffset, size, flags);
    if (n > 0 && in >= 0 && out >= 0)
        trace::Copied(from, in, to, out, static_cast<std::size_t>(n));
    return n;
}

inline int ftruncate(int fd, off_t length) noexcept {
    if (!Watched())
        return ::ftruncate(fd, length);
    VENDRAMO_SYS_FAIL(Ftruncate, -1)
    const int done = ::ftruncate(fd, length);
    if (done == 0)
        trace::Truncated(fd, length);
    return done;
}

inline int fallocate(int fd, int mode, off_t offset, off_t length) noexcept {
    if (!Watched())
        return ::fallocate(fd, mode, offset, length);
    VENDRAMO_SYS_FAIL(Fallocate, -1)
    const int done = ::fallocate(fd, mode, offset, length);
    if (done == 0)
        trace::Allocated(fd, mode, offset, length);
    return done;
}
// As the call it wraps, gives back the error rather than setting errno.
inline int posix_fallocate(int fd, off_t offset, off_t length) noexcept {
    if (!Watched())
        return ::posix_fallocate(fd, offset, length);
    if (const int injected = fault::Injected(Call::Fallocate))
        return injected;
    const int err = ::posix_fallocate(fd, offset, length);
    if (err == 0)
        trace::Allocated(fd, 0, offset, length);
    return err;
}

#undef VENDRAMO_SYS_FAIL

} // namespace vendramo::sys
