#include "document/files/held_file.h"

#include "document/errors.h"
#include "document/files/file_steps.h"
#include "document/files/linux/descriptors.h"
#include "document/files/linux/memory_room.h"
#include "document/files/linux/system_calls.h"
#include "document/files/linux/user_folders.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vendramo {

// The descriptor reads go to: the file, or the copy once made. Reads hold
// the lock shared, so that a copy is swapped in only between reads and the
// lease let go only after the last read of the file.
struct HeldFile::Source {
    Source(int fd, std::int64_t mtimeNs) : mtimeNs_(mtimeNs), fd_(fd), original_(fd) {}

    // Whether the file has changed since it was opened, by its size and time.
    bool changedSinceOpen(int fd, std::uint64_t size) const {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return false;
        const std::int64_t mtime = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        return static_cast<std::uint64_t>(st.st_size) != size || mtime != mtimeNs_;
    }

    const std::int64_t mtimeNs_;
    mutable std::shared_mutex fdMutex_;
    int fd_ = -1;
    int original_ = -1; // the file itself, while it is still read, for its lease
    bool leased_ = false;
};

namespace {

std::atomic<int> failCopies{0};

// File systems whose files change only through this machine's kernel, so
// that a lease hears of every change. Network and user-space file systems
// can change a file behind the kernel's back.
bool changesOnlyHere(const struct statfs& fs) {
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC: // a container's root: its writes go through this kernel
        return true;
    default:
        return false;
    }
}

// An unnamed file in folder, or -1.
int unnamedFileIn(const std::string& folder) {
    int fd = sys::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    // No unnamed files here: a named one, unlinked at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name =
            folder + "/.vendramo-copy-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = sys::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            sys::unlink(name.c_str());
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Whether a file system keeps its files in memory: a copy there takes
// memory as an unnamed memory file does, and is bound by the same rule.
bool keptInMemory(const struct statfs& fs) {
    return static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC || static_cast<unsigned long>(fs.f_type) == RAMFS_MAGIC;
}

// The user's own cache folder for copies, $XDG_CACHE_HOME/vendramo
// (~/.cache/vendramo by default), made 0700 where missing. Empty when
// there is none, or what is there is not a folder of the user's alone.
std::string cacheFolderForCopies() {
    const UserFolder folder = ProgramFolderOfUser("XDG_CACHE_HOME", ".cache", true);
    return folder.error == 0 && (folder.mode & (S_IWGRP | S_IWOTH)) == 0 ? folder.path : std::string();
}

// A copy of the first size bytes of file in an unnamed file in folder,
// where there is room for it: on disk, the file system's free space; in a
// tmpfs, the process's memory as well. -1 with errno set (ENOSPC, ENOMEM)
// when it does not fit.
int copyInto(const std::string& folder, int file, std::uint64_t size) {
    const int copy = unnamedFileIn(folder);
    if (copy < 0)
        return -1;
    int err = 0;
    struct statfs fs;
    struct statvfs room;
    if (::fstatvfs(copy, &room) == 0 && std::uint64_t(room.f_bavail) * room.f_frsize < size) {
        err = ENOSPC;
    } else if (::fstatfs(copy, &fs) == 0 && keptInMemory(fs) && !FitsInMemory(size)) {
        err = ENOMEM;
    } else {
        // Room reserved first, so that a disk that fills meanwhile fails at
        // once rather than after gigabytes; a file system that cannot
        // reserve just copies.
        const int reserved = sys::posix_fallocate(copy, 0, static_cast<off_t>(size));
        err = reserved == 0 || reserved == EOPNOTSUPP || reserved == EINVAL ? file_steps::CopyRange(file, copy, 0, size)
                                                                            : reserved;
    }
    if (err == 0)
        return copy;
    ::close(copy);
    errno = err;
    return -1;
}

// A copy of the first size bytes of file, as a descriptor of its own: a
// clone beside the file where its file system makes them (instant, and no
// space until either changes); else a copy on disk where there is room, in
// the temporary folder, the user's cache folder, or beside the file; else
// in memory, only when it fits well within what the process may take (see
// memory_room.h): a copy that does not fit would get the program killed.
// -1 with errno set when there is room for none: ENOSPC when a disk was
// full, else ENOMEM.
int copyOf(int file, std::uint64_t size, const std::string& path) {
    if (const int err = failCopies.load()) {
        errno = err;
        return -1;
    }
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string beside = parent.empty() ? std::string(".") : parent.string();
    int copy = unnamedFileIn(beside);
    if (copy >= 0) {
        if (::ioctl(copy, FICLONE, file) == 0)
            return copy;
        ::close(copy); // no clones here: a full copy beside the file comes last
    }
    std::error_code ec;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
    const std::string places[] = {ec ? std::string() : temporary.string(), cacheFolderForCopies(), beside};
    std::vector<std::pair<dev_t, ino_t>> tried; // one folder may be named twice
    int err = ENOMEM;
    bool diskFull = false;
    for (const std::string& folder : places) {
        struct stat st;
        if (folder.empty() || ::stat(folder.c_str(), &st) != 0)
            continue;
        if (std::find(tried.begin(), tried.end(), std::pair(st.st_dev, st.st_ino)) != tried.end())
            continue;
        tried.emplace_back(st.st_dev, st.st_ino);
        copy = copyInto(folder, file, size);
        if (copy >= 0)
            return copy;
        diskFull = diskFull || errno == ENOSPC || errno == EDQUOT;
    }
    // Memory, as the last place, and only what fits.
    if (FitsInMemory(size)) {
        copy = ::memfd_create("vendramo-copy", MFD_CLOEXEC);
        if (copy >= 0) {
            err = sys::ftruncate(copy, static_cast<off_t>(size)) == 0 ? file_steps::CopyRange(file, copy, 0, size)
                                                                      : errnoOr(ENOMEM);
            if (err == 0)
                return copy;
            ::close(copy);
        } else {
            err = errnoOr(ENOMEM);
        }
    }
    errno = diskFull ? ENOSPC : err;
    return -1;
}

// The write end of the keeper's wake-up pipe, for the signal handler.
int wakeFd = -1;

void wakeKeeper() noexcept {
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(wakeFd, &byte, 1); // full: a wake-up is pending anyway
}

void onLeaseBreak(int) {
    const int saved = errno;
    wakeKeeper();
    errno = saved;
}

} // namespace

// Watches the held files on a thread of its own, which lives as long as the
// process: a lease can break at any time. The lease's signal only wakes it;
// it then asks each file whether its lease is being broken, so a lost or
// merged signal loses nothing. The signal goes to the process, not to the
// thread that took the lease: that thread may be long gone.
class FileKeeper {
public:
    static FileKeeper& Get() {
        static FileKeeper* keeper = new FileKeeper;
        return *keeper;
    }

    // Whether leases can be heard of at all.
    bool listening() const noexcept { return signal_ != 0; }
    int signal() const noexcept { return signal_; }

    void add(HeldFile* file) {
        {
            std::lock_guard lock(mutex_);
            files_.push_back(file);
        }
        if (listening())
            wakeKeeper(); // its lease may have been broken before it was on the list
    }

    void remove(HeldFile* file) {
        std::lock_guard lock(mutex_); // waits for a copy under way
        if (const auto it = std::find(files_.begin(), files_.end(), file); it != files_.end())
            files_.erase(it);
    }

    int release(const FileIdentity& identity) {
        std::lock_guard lock(mutex_);
        int first = 0;
        for (HeldFile* file : files_)
            if (file->identity() == identity)
                if (const int err = file->LetGo(); err != 0 && first == 0)
                    first = err;
        return first;
    }

private:
    FileKeeper() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        readFd_ = fds[0];
        wakeFd = fds[1];
        struct sigaction action {};
        action.sa_handler = onLeaseBreak;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        const int signal = SIGRTMIN + 4;
        if (::sigaction(signal, &action, nullptr) != 0)
            return;
        signal_ = signal;
        std::thread([this] { run(); }).detach();
    }

    void run() {
        for (;;) {
            // A look once a second as well: a wake-up cannot be lost.
            struct pollfd wait {
                readFd_, POLLIN, 0
            };
            if (::poll(&wait, 1, 1000) > 0) {
                char bytes[64];
                [[maybe_unused]] const auto n = ::read(readFd_, bytes, sizeof bytes);
            }
            std::lock_guard lock(mutex_);
            for (HeldFile* file : files_) {
                bool breaking = false;
                {
                    std::shared_lock fdLock(file->source_->fdMutex_);
                    breaking = file->source_->leased_ && ::fcntl(file->source_->original_, F_GETLEASE) != F_RDLCK;
                }
                if (breaking)
                    file->LetGo();
            }
        }
    }

    std::mutex mutex_;
    std::vector<HeldFile*> files_;
    int readFd_ = -1;
    int signal_ = 0;
};

HeldFile::HeldFile(std::string path, std::uint64_t size, FileIdentity identity, std::unique_ptr<Source> source)
    : path_(std::move(path)), size_(size), identity_(std::move(identity)), source_(std::move(source)),
      cache_(kCachedBlocks) {}

std::shared_ptr<HeldFile> HeldFile::Open(const ReadOnlyFile& opened) {
    if (!opened.isOpen())
        throw InOutError(InOutError::codeForErrno(opened.error() != 0 ? opened.error() : EBADF));
    // A descriptor of its own on the open file, which the lease goes with.
    const int fd = ::fcntl(::fileno(opened.stream()), F_DUPFD_CLOEXEC, 0);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int err = errnoOr(EIO);
        if (fd >= 0)
            ::close(fd);
        throw InOutError(InOutError::codeForErrno(err));
    }
    const std::string& path = opened.path();

    Unheld unheld = Unheld::Unsupported;
    FileKeeper& keeper = FileKeeper::Get();
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0 || !changesOnlyHere(fs)) {
        unheld = Unheld::Remote;
    } else if (keeper.listening()) {
        if (::fcntl(fd, F_SETSIG, keeper.signal()) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            // The break is signalled to the lease's owner, which would
            // otherwise be this thread alone.
            struct f_owner_ex owner {
                F_OWNER_PID, ::getpid()
            };
            ::fcntl(fd, F_SETOWN_EX, &owner);
            unheld = Unheld::No;
            // From here on the file cannot change unheard: its size now is the one.
            ::fstat(fd, &st);
        } else {
            unheld = errno == EAGAIN                     ? Unheld::OpenForWriting
                     : errno == EACCES || errno == EPERM ? Unheld::NotOurs
                                                         : Unheld::Unsupported;
        }
    }
    auto source = std::make_unique<Source>(fd, std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
    std::shared_ptr<HeldFile> file(
        new HeldFile(path, static_cast<std::uint64_t>(st.st_size), IdentityOf(st), std::move(source)));
    file->source_->leased_ = unheld == Unheld::No;
    file->unheld_ = unheld;
    FileKeeper::Get().add(file.get());
    return file;
}

HeldFile::~HeldFile() {
    FileKeeper::Get().remove(this);
    if (source_->fd_ >= 0 && source_->fd_ != source_->original_)
        ::close(source_->fd_);
    if (source_->original_ >= 0)
        ::close(source_->original_); // and with it the lease
}

void HeldFile::preadAll(std::uint64_t offset, void* out, std::size_t size) const {
    auto* bytes = static_cast<unsigned char*>(out);
    int err = 0;
    bool changed = false; // an unheld file, noticed changed by this read
    {
        std::shared_lock lock(source_->fdMutex_);
        while (size > 0) {
            const ssize_t n = sys::pread(source_->fd_, bytes, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                err = n == 0 ? 0 : errnoOr(EIO);
                break;
            }
            bytes += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
        reads_.fetch_add(1, std::memory_order_relaxed);
        if (size == 0 && unheld_.load() != Unheld::No && !copied_.load() &&
            source_->changedSinceOpen(source_->fd_, size_)) {
            if (const_cast<HeldFile*>(this)->unheld_.exchange(Unheld::Lost) != Unheld::Lost)
                changed = true;
        }
    }
    endRead(changed, size, err);
}

int HeldFile::copyAside() {
    // The program that wants to write waits until the lease is let go, or
    // until the system's lease break time has passed.
    const int copy = copyOf(source_->original_, size_, path_);
    const int err = copy >= 0 ? 0 : errnoOr(EIO);
    // A writer held up for the system's whole lease break time goes on
    // without us, and an unheld file may have changed anyway: what was
    // copied may then be partly new.
    const bool changed = copy >= 0 && source_->changedSinceOpen(source_->original_, size_);
    // The loss is told before the lease goes: once it goes, the writer goes
    // on, and whoever then looks at the file must already see it lost.
    if (err != 0 || changed)
        markLost(err);
    {
        std::unique_lock lock(source_->fdMutex_);
        if (copy >= 0) {
            source_->fd_ = copy;
            copied_ = true;
        }
        // Let go either way: holding the file without a copy would only
        // make the other program wait for nothing.
        if (source_->leased_) {
            ::fcntl(source_->original_, F_SETLEASE, F_UNLCK);
            source_->leased_ = false;
        }
        if (copy >= 0) {
            ::close(source_->original_);
            source_->original_ = -1;
        }
    }
    return err;
}

int ReleaseHeldFile(const FileIdentity& file) { return FileKeeper::Get().release(file); }

void FailCopiesAsideForTesting(int err) { failCopies = err; }

} // namespace vendramo
