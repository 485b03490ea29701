// The system calls Linux's files make, each through a thin wrapper of the
// same name and arguments: `sys::open(...)` where `::open(...)` was. The
// wrappers let the tests make the n-th call of a kind fail as a failing or
// full disk would (see test_hooks.h), so that every place that can meet
// such a failure is made to meet it. Until a test arms them they only read
// one flag and make the call.
//
// Every call of these kinds in document/linux/ goes through here, except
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

// 0 when the call is to be made, else the errno value it fails with.
inline int FailureFor(Call call) noexcept {
    return fault::watching.load(std::memory_order_relaxed) ? fault::Injected(call) : 0;
}

#define VENDRAMO_SYS_FAIL(kind, result)                                                                                \
    if (const int injected_ = FailureFor(Call::kind)) {                                                                \
        errno = injected_;                                                                                             \
        return result;                                                                                                 \
    }

inline int open(const char* path, int flags, mode_t mode = 0) noexcept {
    VENDRAMO_SYS_FAIL(Open, -1)
    return ::open(path, flags, mode);
}
inline int openat(int dir, const char* path, int flags, mode_t mode = 0) noexcept {
    VENDRAMO_SYS_FAIL(Open, -1)
    return ::openat(dir, path, flags, mode);
}

inline ssize_t read(int fd, void* buffer, std::size_t size) noexcept {
    VENDRAMO_SYS_FAIL(Read, -1)
    return ::read(fd, buffer, size);
}
inline ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) noexcept {
    VENDRAMO_SYS_FAIL(Pread, -1)
    return ::pread(fd, buffer, size, offset);
}

inline ssize_t write(int fd, const void* data, std::size_t size) noexcept {
    VENDRAMO_SYS_FAIL(Write, -1)
    return ::write(fd, data, size);
}
inline ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) noexcept {
    VENDRAMO_SYS_FAIL(Write, -1)
    return ::pwrite(fd, data, size, offset);
}

inline int fsync(int fd) noexcept {
    VENDRAMO_SYS_FAIL(Fsync, -1)
    return ::fsync(fd);
}
inline int fdatasync(int fd) noexcept {
    VENDRAMO_SYS_FAIL(Fsync, -1)
    return ::fdatasync(fd);
}

inline int rename(const char* from, const char* to) noexcept {
    VENDRAMO_SYS_FAIL(Rename, -1)
    return ::rename(from, to);
}
inline int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    VENDRAMO_SYS_FAIL(Rename, -1)
    return ::renameat(fromDir, from, toDir, to);
}
inline int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
    VENDRAMO_SYS_FAIL(Rename, -1)
    return ::renameat2(fromDir, from, toDir, to, flags);
}

inline int link(const char* from, const char* to) noexcept {
    VENDRAMO_SYS_FAIL(Link, -1)
    return ::link(from, to);
}
inline int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
    VENDRAMO_SYS_FAIL(Link, -1)
    return ::linkat(fromDir, from, toDir, to, flags);
}

inline int unlink(const char* path) noexcept {
    VENDRAMO_SYS_FAIL(Unlink, -1)
    return ::unlink(path);
}
inline int unlinkat(int dir, const char* path, int flags) noexcept {
    VENDRAMO_SYS_FAIL(Unlink, -1)
    return ::unlinkat(dir, path, flags);
}

inline ssize_t copy_file_range(int from, loff_t* fromOffset, int to, loff_t* toOffset, std::size_t size,
                               unsigned flags) noexcept {
    VENDRAMO_SYS_FAIL(CopyFileRange, -1)
    return ::copy_file_range(from, fromOffset, to, toOffset, size, flags);
}

inline int ftruncate(int fd, off_t length) noexcept {
    VENDRAMO_SYS_FAIL(Ftruncate, -1)
    return ::ftruncate(fd, length);
}

inline int fallocate(int fd, int mode, off_t offset, off_t length) noexcept {
    VENDRAMO_SYS_FAIL(Fallocate, -1)
    return ::fallocate(fd, mode, offset, length);
}
// As the call it wraps, gives back the error rather than setting errno.
inline int posix_fallocate(int fd, off_t offset, off_t length) noexcept {
    if (const int injected = FailureFor(Call::Fallocate))
        return injected;
    return ::posix_fallocate(fd, offset, length);
}

#undef VENDRAMO_SYS_FAIL

} // namespace vendramo::sys
