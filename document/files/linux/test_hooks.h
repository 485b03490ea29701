// What the tests of Linux's files may set to reach paths that this machine's
// file systems would not take otherwise. The portable files have no such
// paths.
#pragma once

#include "document/files/linux/system_calls.h"

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

namespace vendramo {

// Behave as on a file system that has no unnamed files, so that
// ReplacingFile writes a named temporary file.
void RefuseUnnamedFilesForTesting(bool refuse);

namespace sys {

// Makes the n-th call (from 1) of a kind, counted from the last reset, fail
// with err as a failing or full disk would: EIO, ENOSPC. With andAfter,
// every later call of that kind fails too, as on a disk that is gone.
// Several kinds may be armed at once. Counting starts with the first arming.
void FailNthCallForTesting(Call call, std::uint64_t n, int err, bool andAfter = false);
// Counts the calls without making any fail.
void WatchCallsForTesting();
// How many calls of a kind were made since the last reset, while watched.
std::uint64_t CallsReachedForTesting(Call call);
// Nothing fails any more, nothing is counted or recorded, and the counts
// start again.
void ResetCallsForTesting();

// Hears what each call that went through did to the files, right after it:
// the arguments as given (descriptors still open, names not yet resolved).
// The calls are made on any thread, and also by the finishing process of a
// save, which shares this process's memory on a stack of its own and may
// call nothing but the kernel (see replacing_file.cpp): a recorder takes
// no lock that such a process could find held, allocates nothing, and is
// not instrumented. errno is kept around each call.
class CallRecorder {
public:
    virtual ~CallRecorder() = default;
    // open, openat; AT_FDCWD for open.
    virtual void Opened(int dir, const char* path, int flags, int fd) noexcept = 0;
    // write (at the file's position before it), pwrite.
    virtual void Wrote(int fd, const void* data, std::size_t size, off_t offset) noexcept = 0;
    virtual void Copied(int from, loff_t fromOffset, int to, loff_t toOffset, std::size_t size) noexcept = 0;
    virtual void Truncated(int fd, off_t length) noexcept = 0;
    // fallocate, and posix_fallocate as mode 0.
    virtual void Allocated(int fd, int mode, off_t offset, off_t length) noexcept = 0;
    // fsync, fdatasync, of a file or a folder.
    virtual void Synced(int fd) noexcept = 0;
    // rename, renameat, renameat2; AT_FDCWD for rename.
    virtual void Renamed(int fromDir, const char* from, int toDir, const char* to) noexcept = 0;
    virtual void Linked(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept = 0;
    virtual void Unlinked(int dir, const char* path, int flags) noexcept = 0;
};

// Tells the recorder of every call that goes through from now on, until
// ResetCallsForTesting. The recorder outlives the recording.
void RecordCallsForTesting(CallRecorder* recorder);

} // namespace sys

} // namespace vendramo
