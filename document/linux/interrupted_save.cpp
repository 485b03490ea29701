#include "document/interrupted_save.h"

#include "document/errors.h"
#include "document/file_steps.h"
#include "document/held_file.h"
#include "document/linux/copy_names.h"
#include "document/linux/descriptors.h"
#include "document/linux/system_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vendramo {

namespace {

constexpr std::size_t kLongestName = 255;

// Closes a descriptor however the function ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

std::string folderOf(const std::string& path) {
    const fs::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

} // namespace

std::string CopyNameBeside(const std::string& name) {
    std::string copy = "." + name + ".old";
    return copy.size() <= kLongestName ? copy : std::string();
}

std::string CopyNameInTemporaryFolder(int fd) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_INO))
        return {};
    const auto device = static_cast<unsigned long long>(makedev(st.stx_dev_major, st.stx_dev_minor));
    const auto inode = static_cast<unsigned long long>(st.stx_ino);
    char name[128];
    if (st.stx_mask & STATX_BTIME)
        std::snprintf(name, sizeof name, "vendramo-%llu-%llu-%lld.%09u.old", device, inode,
                      static_cast<long long>(st.stx_btime.tv_sec), static_cast<unsigned>(st.stx_btime.tv_nsec));
    else
        std::snprintf(name, sizeof name, "vendramo-%llu-%llu.old", device, inode);
    return name;
}

std::string CopyFolderForTemporaryCopies() {
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    return ec ? std::string() : folder.string();
}

namespace {

// The copy for the regular file `file` (links followed) that `fd` is open on.
std::optional<InterruptedSave> findCopy(const std::string& file, int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;

    const uid_t me = ::geteuid();
    auto look = [&](const std::string& copy, bool inTemporaryFolder) -> std::optional<InterruptedSave> {
        struct stat c;
        if (::lstat(copy.c_str(), &c) != 0 || !S_ISREG(c.st_mode) || c.st_nlink != 1)
            return std::nullopt;
        if (c.st_uid != me && c.st_uid != 0 && c.st_uid != st.st_uid)
            return std::nullopt; // someone else's file under that name
        InterruptedSave found;
        found.file = file;
        found.copy = copy;
        found.size = static_cast<std::uint64_t>(c.st_size);
        found.inTemporaryFolder = inTemporaryFolder;
        found.fileIdentity = IdentityOf(st);
        found.copyIdentity = IdentityOf(c);
        return found;
    };

    const std::string beside = CopyNameBeside(fs::path(file).filename().string());
    if (!beside.empty())
        if (auto found = look((fs::path(folderOf(file)) / beside).string(), false))
            return found;
    const std::string folder = CopyFolderForTemporaryCopies();
    const std::string name = CopyNameInTemporaryFolder(fd);
    if (!folder.empty() && !name.empty())
        return look((fs::path(folder) / name).string(), true);
    return std::nullopt;
}

} // namespace

std::optional<InterruptedSave> FindInterruptedSave(const std::string& path) {
    std::string file = path;
    if (file_steps::FollowLinks(file) != 0)
        return std::nullopt;
    const Descriptor fd(sys::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    return findCopy(file, fd.get());
}

std::optional<InterruptedSave> FindInterruptedSave(const ReadOnlyFile& opened) {
    if (!opened.isOpen())
        return std::nullopt;
    // The copy beside the file goes by the file's own last name, which only
    // the name opened, links followed, tells. It is taken only while that
    // name still leads to the file opened.
    std::string file = opened.path();
    if (file_steps::FollowLinks(file) != 0)
        return std::nullopt;
    const int fd = ::fileno(opened.stream());
    struct stat there, open;
    if (::lstat(file.c_str(), &there) != 0 || ::fstat(fd, &open) != 0 || IdentityOf(there) != IdentityOf(open))
        return std::nullopt;
    return findCopy(file, fd);
}

int RestoreInterruptedSave(const InterruptedSave& found, const Progress& progress) {
    // A document that reads its rows from this very file reads them from a
    // copy from now on: the bytes put back would otherwise change them.
    if (const int err = ReleaseHeldFile(found.fileIdentity))
        return err;
    errno = 0;
    const Descriptor fd(sys::open(found.file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        return errnoOr(EIO);
    if (!S_ISREG(st.st_mode) || IdentityOf(st) != found.fileIdentity)
        return EAGAIN; // replaced since it was found
    const Descriptor copy(sys::open(found.copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat c;
    if (copy.get() < 0 || ::fstat(copy.get(), &c) != 0)
        return errnoOr(EIO);
    if (!S_ISREG(c.st_mode) || IdentityOf(c) != found.copyIdentity)
        return EAGAIN;
    const auto size = static_cast<std::uint64_t>(c.st_size);

    // Room for all the copy's bytes, before any is written: a full disk then
    // fails here, with the file untouched. Where the file system cannot say,
    // the writing finds out.
    if (size > 0 && sys::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        return errno;

    constexpr std::uint64_t kStep = 8u << 20;
    progress.Report(0, size);
    for (std::uint64_t done = 0; done < size;) {
        const std::uint64_t step = std::min(kStep, size - done);
        if (const int err = file_steps::CopyRange(copy.get(), fd.get(), done, step))
            return err;
        done += step;
        progress.Report(done, size);
    }
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return errnoOr(EIO);
    // Writing clears setuid and setgid for all but root; the owner may set them again.
    struct stat now;
    if (::fstat(fd.get(), &now) == 0 && (now.st_mode & 07777) != (st.st_mode & 07777))
        ::fchmod(fd.get(), st.st_mode & 07777);
    // The copy carries the time the file was last changed before the save.
    const struct timespec times[2] = {{0, UTIME_OMIT}, c.st_mtim};
    ::futimens(fd.get(), times);
    if (sys::fsync(fd.get()) != 0)
        return errnoOr(EIO);
    return DiscardInterruptedSave(found);
}

int DiscardInterruptedSave(const InterruptedSave& found) {
    struct stat c;
    if (::lstat(found.copy.c_str(), &c) != 0)
        return errno == ENOENT ? 0 : errnoOr(EIO);
    if (IdentityOf(c) != found.copyIdentity)
        return EAGAIN; // another file under that name now: not ours to remove
    if (sys::unlink(found.copy.c_str()) != 0)
        return errnoOr(EIO);
    file_steps::SyncFolder(folderOf(found.copy));
    return 0;
}

} // namespace vendramo
