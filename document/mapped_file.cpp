#include "document/mapped_file.h"

#if defined(__linux__)

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vendramo {

namespace {

// File systems whose files change only through this machine's kernel, so
// that a lease hears of every change. Network and user-space file systems
// can change a file behind the kernel's back; their files are read instead.
bool changesOnlyHere(const struct statfs& fs) {
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

std::size_t pageRounded(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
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

// Watches the mapped files' leases on a thread of its own. The lease's
// signal only wakes it; it then asks each file whether its lease is being
// broken, so a lost or merged signal loses nothing.
class FileKeeper {
public:
    static FileKeeper* Get() {
        static FileKeeper* keeper = [] {
            auto* k = new FileKeeper; // lives as long as the process: leases can break at any time
            if (!k->start()) {
                delete k;
                return static_cast<FileKeeper*>(nullptr);
            }
            return k;
        }();
        return keeper;
    }

    int signal() const noexcept { return signal_; }

    void add(MappedFile* file) {
        {
            std::lock_guard lock(mutex_);
            files_.push_back(file);
        }
        // Its lease may have been broken before it was on the list.
        wakeKeeper();
    }

    void remove(MappedFile* file) {
        std::lock_guard lock(mutex_);
        if (const auto it = std::find(files_.begin(), files_.end(), file); it != files_.end())
            files_.erase(it);
    }

private:
    bool start() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        readFd_ = fds[0];
        wakeFd = fds[1];
        signal_ = SIGRTMIN + 4;
        struct sigaction action {};
        action.sa_handler = onLeaseBreak;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (::sigaction(signal_, &action, nullptr) != 0)
            return false;
        std::thread([this] { run(); }).detach();
        return true;
    }

    void run() {
        // The lease's signal is for the other threads to take; this one
        // sleeps in read.
        for (;;) {
            char bytes[64];
            const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            std::lock_guard lock(mutex_);
            for (MappedFile* file : files_)
                if (file->fd_ >= 0 && ::fcntl(file->fd_, F_GETLEASE) != F_RDLCK)
                    file->copyIn();
        }
    }

    std::mutex mutex_;
    std::vector<MappedFile*> files_;
    int readFd_ = -1;
    int signal_ = 0;
};

std::unique_ptr<MappedFile> MappedFile::Map(int file) {
    struct statfs fs;
    struct stat st;
    if (::fstatfs(file, &fs) != 0 || !changesOnlyHere(fs) || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) < kSmallest)
        return nullptr;
    FileKeeper* keeper = FileKeeper::Get();
    if (!keeper)
        return nullptr;
    const int fd = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // Refused when the file is open for writing somewhere, or is not ours.
    void* data = MAP_FAILED;
    if (::fcntl(fd, F_SETSIG, keeper->signal()) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        // From here on the file cannot change unheard: its size now is the one.
        if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kSmallest &&
            static_cast<std::uint64_t>(st.st_size) <= SIZE_MAX)
            data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    if (data == MAP_FAILED) {
        ::close(fd); // and with it any lease
        return nullptr;
    }
    std::unique_ptr<MappedFile> mapped(
        new MappedFile(fd, static_cast<unsigned char*>(data), static_cast<std::size_t>(st.st_size)));
    keeper->add(mapped.get());
    return mapped;
}

MappedFile::~MappedFile() {
    if (FileKeeper* keeper = FileKeeper::Get())
        keeper->remove(this); // waits for a copy under way
    ::munmap(data_, pageRounded(size_));
    if (fd_ >= 0)
        ::close(fd_); // and with it the lease
}

int MappedFile::Load(std::size_t from, std::size_t length) noexcept {
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22 // Linux 5.14
#endif
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t start = from / page * page;
    if (::madvise(data_ + start, pageRounded(from + length) - start, MADV_POPULATE_READ) == 0)
        return 0;
    // EFAULT: a bus error is what the bytes would give.
    return errno == EINVAL ? ENOSYS : errno == EFAULT || errno == EHWPOISON ? EIO : errno;
}

void MappedFile::copyIn() noexcept {
    // The program that broke the lease waits until it is let go, or until
    // the system's lease break time has passed. Read into fresh memory,
    // advised for huge pages as big buffers are, then move that memory over
    // the mapping in one step: the addresses stay, the bytes stay.
    const std::size_t length = pageRounded(size_);
    void* copy = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy != MAP_FAILED) {
        ::madvise(copy, length, MADV_HUGEPAGE);
        auto* bytes = static_cast<unsigned char*>(copy);
        for (std::size_t got = 0; got < size_;) {
            const ssize_t n = ::pread(fd_, bytes + got, std::min<std::size_t>(size_ - got, 8u << 20),
                                      static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // cut short after a lease broken by force, past the wait: the rest stays zero
            got += static_cast<std::size_t>(n);
        }
        ::mprotect(copy, length, PROT_READ);
        if (::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, data_) == MAP_FAILED)
            ::munmap(copy, length);
    }
    // Without memory for the copy the file is let go all the same: holding
    // it would only make the other program wait for nothing.
    ::close(fd_);
    fd_ = -1;
}

} // namespace vendramo

#else

#include <cerrno>

namespace vendramo {

class FileKeeper {};

std::unique_ptr<MappedFile> MappedFile::Map(int) { return nullptr; }
int MappedFile::Load(std::size_t, std::size_t) noexcept { return ENOSYS; }
MappedFile::~MappedFile() = default;
void MappedFile::copyIn() noexcept {}

} // namespace vendramo

#endif
