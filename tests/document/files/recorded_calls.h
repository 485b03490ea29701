// A recorder of what the file calls did (see CallRecorder in
// document/files/linux/test_hooks.h): each write with its bytes, each resize,
// sync, name made, renamed or removed, with the file it went to named by
// device and inode and the folders by path. What a power cut may leave is
// built from it (see crash_states.h).
//
// The finishing process of a save calls the recorder too, on a stack of
// its own in this process's memory: so the recorder writes into room made
// before the recording starts, takes only a spin lock, asks the kernel
// directly (no library call that the sanitizers watch), and is not
// instrumented.
#pragma once

#include "document/files/linux/test_hooks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vendramo::test {

#define VENDRAMO_UNWATCHED __attribute__((no_sanitize("address", "undefined")))

struct RecordedCall {
    enum class Kind {
        Created,      // a name made for a new file (open with O_CREAT)
        Unnamed,      // a file with no name yet (O_TMPFILE)
        Wrote,        // bytes written at offset
        Resized,      // cut or grown to length
        Grown,        // grown to at least length (room taken without keeping the size)
        Synced,       // a file's bytes on the disk
        SyncedFolder, // a folder's names on the disk
        Renamed,      // path to `to`, replacing what `to` named
        Linked,       // a further name `path` for the file
        Unlinked,     // a name removed
    };
    static constexpr std::size_t kPath = 512;

    Kind kind;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::size_t bytesAt = 0; // where a write's bytes are in the recorder
    mode_t mode = 0;
    struct timespec modified {}; // the file's, right after the call
    char path[kPath];
    char to[kPath];
};

class CallLog final : public sys::CallRecorder {
public:
    explicit CallLog(std::size_t calls = 1u << 13, std::size_t bytes = 32u << 20)
        : calls_(new RecordedCall[calls]), capacity_(calls), bytes_(new unsigned char[bytes]), room_(bytes) {}
    ~CallLog() override { sys::ResetCallsForTesting(); }

    void Start() {
        count_ = 0;
        used_ = 0;
        overflow_ = false;
        sys::RecordCallsForTesting(this);
    }
    void Stop() { sys::ResetCallsForTesting(); }

    bool overflowed() const { return overflow_.load(); }
    std::vector<RecordedCall> calls() const { return {calls_.get(), calls_.get() + count_.load()}; }
    std::string_view bytesOf(const RecordedCall& call) const {
        return {reinterpret_cast<const char*>(bytes_.get()) + call.bytesAt, call.length};
    }

    VENDRAMO_UNWATCHED void Opened(int dir, const char* path, int flags, int fd) noexcept override {
        const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
        if (!unnamed && !(flags & O_CREAT))
            return; // only read, or written later through the descriptor
        Locked lock(lock_);
        RecordedCall* call = next(unnamed ? RecordedCall::Kind::Unnamed : RecordedCall::Kind::Created);
        if (call && (!statOf(fd, "", AT_EMPTY_PATH, *call) || !pathOf(dir, path, call->path)))
            drop(call);
    }
    VENDRAMO_UNWATCHED void Wrote(int fd, const void* data, std::size_t size, off_t offset) noexcept override {
        Locked lock(lock_);
        RecordedCall* call = next(RecordedCall::Kind::Wrote);
        if (!call || !statOf(fd, "", AT_EMPTY_PATH, *call) || !S_ISREG(call->mode) || !take(*call, size))
            return drop(call);
        __builtin_memcpy(bytes_.get() + call->bytesAt, data, size);
        call->offset = static_cast<std::uint64_t>(offset);
    }
    VENDRAMO_UNWATCHED void Copied(int from, loff_t fromOffset, int to, loff_t toOffset,
                                   std::size_t size) noexcept override {
        Locked lock(lock_);
        RecordedCall* call = next(RecordedCall::Kind::Wrote);
        if (!call || !statOf(to, "", AT_EMPTY_PATH, *call) || !S_ISREG(call->mode) || !take(*call, size))
            return drop(call);
        // The bytes copied, read back from where they came from.
        for (std::size_t done = 0; done < size;) {
            const long n = ::syscall(SYS_pread64, from, bytes_.get() + call->bytesAt + done, size - done,
                                     static_cast<off_t>(fromOffset + static_cast<loff_t>(done)));
            if (n <= 0) {
                overflow_ = true; // cannot tell what was written: the recording is void
                return drop(call);
            }
            done += static_cast<std::size_t>(n);
        }
        call->offset = static_cast<std::uint64_t>(toOffset);
    }
    VENDRAMO_UNWATCHED void Truncated(int fd, off_t length) noexcept override {
        Locked lock(lock_);
        RecordedCall* call = next(RecordedCall::Kind::Resized);
        if (!call || !statOf(fd, "", AT_EMPTY_PATH, *call) || !S_ISREG(call->mode))
            return drop(call);
        call->length = static_cast<std::uint64_t>(length);
    }
    VENDRAMO_UNWATCHED void Allocated(int fd, int mode, off_t offset, off_t length) noexcept override {
        if (mode & FALLOC_FL_KEEP_SIZE)
            return; // no byte nor size changes
        Locked lock(lock_);
        RecordedCall* call = next(RecordedCall::Kind::Grown);
        if (!call || !statOf(fd, "", AT_EMPTY_PATH, *call) || !S_ISREG(call->mode))
            return drop(call);
        call->length = static_cast<std::uint64_t>(offset + length);
    }
    VENDRAMO_UNWATCHED void Synced(int fd) noexcept override {
        Locked lock(lock_);
        RecordedCall* call = next(RecordedCall::Kind::Synced);
        if (!call || !statOf(fd, "", AT_EMPTY_PATH, *call))
            return drop(call);
        if (S_ISDIR(call->mode)) {
            call->kind = RecordedCall::Kind::SyncedFolder;
            if (!pathOf(fd, "", call->path))
                drop(call);
        } else if (!S_ISREG(call->mode)) {
            drop(call);
        }
    }
    VENDRAMO_UNWATCHED void Renamed(int fromDir, const char* from, int toDir, const char* to) noexcept override {
        Locked lock(lock_);
        RecordedCall* call = next(RecordedCall::Kind::Renamed);
        if (call && (!pathOf(fromDir, from, call->path) || !pathOf(toDir, to, call->to) ||
                     !statOf(AT_FDCWD, call->to, AT_SYMLINK_NOFOLLOW, *call)))
            drop(call);
    }
    VENDRAMO_UNWATCHED void Linked(int, const char*, int toDir, const char* to, int) noexcept override {
        Locked lock(lock_);
        RecordedCall* call = next(RecordedCall::Kind::Linked);
        if (call && (!pathOf(toDir, to, call->path) || !statOf(AT_FDCWD, call->path, AT_SYMLINK_NOFOLLOW, *call)))
            drop(call);
    }
    VENDRAMO_UNWATCHED void Unlinked(int dir, const char* path, int flags) noexcept override {
        if (flags & AT_REMOVEDIR)
            return;
        Locked lock(lock_);
        RecordedCall* call = next(RecordedCall::Kind::Unlinked);
        if (call && !pathOf(dir, path, call->path))
            drop(call);
    }

private:
    struct Locked {
        VENDRAMO_UNWATCHED explicit Locked(std::atomic<bool>& lock) : lock_(lock) {
            while (lock_.exchange(true, std::memory_order_acquire)) {
            }
        }
        VENDRAMO_UNWATCHED ~Locked() { lock_.store(false, std::memory_order_release); }
        std::atomic<bool>& lock_;
    };

    VENDRAMO_UNWATCHED RecordedCall* next(RecordedCall::Kind kind) noexcept {
        const std::size_t at = count_.load(std::memory_order_relaxed);
        if (at == capacity_) {
            overflow_ = true;
            return nullptr;
        }
        RecordedCall* call = &calls_[at];
        call->kind = kind;
        call->device = call->inode = call->offset = call->length = 0;
        call->bytesAt = 0;
        call->path[0] = call->to[0] = '\0';
        count_.store(at + 1, std::memory_order_relaxed);
        return call;
    }
    // Takes back the call begun last (none when there was no room): not
    // one of the files' (a pipe, a device), or not to be told.
    VENDRAMO_UNWATCHED void drop(RecordedCall* call) noexcept {
        const std::size_t count = count_.load(std::memory_order_relaxed);
        if (call && count > 0 && call == &calls_[count - 1])
            count_.store(count - 1, std::memory_order_relaxed);
    }

    VENDRAMO_UNWATCHED bool take(RecordedCall& call, std::size_t size) noexcept {
        if (room_ - used_ < size) {
            overflow_ = true;
            return false;
        }
        call.bytesAt = used_;
        call.length = size;
        used_ += size;
        return true;
    }

    VENDRAMO_UNWATCHED static bool statOf(int dir, const char* path, int flags, RecordedCall& call) noexcept {
        struct statx st;
        if (::syscall(SYS_statx, dir, path, flags, STATX_BASIC_STATS, &st) != 0)
            return false;
        call.device = makedev(st.stx_dev_major, st.stx_dev_minor);
        call.inode = st.stx_ino;
        call.mode = st.stx_mode;
        call.modified = {st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec};
        return true;
    }

    // The path of `name` in the folder open as `dir`: by the folder's name
    // the kernel keeps for the descriptor.
    VENDRAMO_UNWATCHED static bool pathOf(int dir, const char* name, char* out) noexcept {
        std::size_t at = 0;
        if (name[0] != '/') {
            char self[64] = "/proc/self/cwd";
            if (dir != AT_FDCWD) {
                const char prefix[] = "/proc/self/fd/";
                std::size_t n = 0;
                for (; prefix[n]; ++n)
                    self[n] = prefix[n];
                char digits[16];
                int count = 0;
                for (unsigned v = static_cast<unsigned>(dir); count == 0 || v > 0; v /= 10)
                    digits[count++] = static_cast<char>('0' + v % 10);
                while (count > 0)
                    self[n++] = digits[--count];
                self[n] = '\0';
            }
            const long got = ::syscall(SYS_readlinkat, AT_FDCWD, self, out, RecordedCall::kPath - 2);
            if (got <= 0)
                return false;
            at = static_cast<std::size_t>(got);
            if (name[0] != '\0')
                out[at++] = '/';
        }
        for (const char* c = name; *c; ++c) {
            if (at + 1 >= RecordedCall::kPath)
                return false;
            out[at++] = *c;
        }
        out[at] = '\0';
        return true;
    }

    std::unique_ptr<RecordedCall[]> calls_;
    const std::size_t capacity_;
    std::atomic<std::size_t> count_{0};
    std::unique_ptr<unsigned char[]> bytes_;
    const std::size_t room_;
    std::size_t used_ = 0;
    std::atomic<bool> overflow_{false};
    std::atomic<bool> lock_{false};
};

#undef VENDRAMO_UNWATCHED

} // namespace vendramo::test
