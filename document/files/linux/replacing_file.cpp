#include "document/files/replacing_file.h"

#include "document/errors.h"
#include "document/files/file_steps.h"
#include "document/files/held_file.h"
#include "document/files/linux/copy_names.h"
#include "document/files/linux/descriptors.h"
#include "document/files/linux/save_record.h"
#include "document/files/linux/system_calls.h"
#include "document/files/linux/test_hooks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vendramo {

namespace {

bool refuseUnnamed = false;

// Short names of our own: they fit beside any valid name in any folder.
std::string shortName(const char* prefix, const char* suffix) {
    // Reseeded in a forked process, so that parent and child pick different names.
    static thread_local std::mt19937 random;
    static thread_local pid_t seededIn = 0;
    if (seededIn != ::getpid()) {
        random.seed(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
        seededIn = ::getpid();
    }
    char name[64];
    std::snprintf(name, sizeof name, "%svendramo-%08x%s", prefix, static_cast<unsigned>(random()), suffix);
    return name;
}

int copyBytes(int from, int to, std::uint64_t size) noexcept { return file_steps::CopyRange(from, to, 0, size); }

bool unsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

} // namespace

void RefuseUnnamedFilesForTesting(bool refuse) { refuseUnnamed = refuse; }

// The writer: unnamed, named or in place, as the file and its folder allow.
class ReplacingFile::Writer {
public:
    explicit Writer(std::string path) : target_(std::move(path)) {}
    ~Writer() { discard(); }

    int Open();
    int Write(const void* data, std::size_t size);
    int Commit();
    bool inPlace() const noexcept { return way_ == Way::InPlace; }
    const UnusableFolder& unusableStateFolder() const noexcept { return unusable_; }

private:
    enum class Way { None, Unnamed, Named, InPlace, Done };

    int openNew();
    int openInPlace();
    int beginRecord();
    int putCopyAside();
    bool copyMayGoBeside() const;
    int makeCopy(int dir, const std::string& folder, const std::string& name);
    int nameCopy(int copy, int dir, const std::string& temp, const std::string& name);
    bool mustWriteInPlace() const;
    bool giveOldAttributes(int fd) const; // false when something could not be kept
    int commitNew();
    int commitInPlace();
    int nameUnnamed();
    bool putOldBytesBack() noexcept;
    void dropBackup() noexcept;
    void discard() noexcept;

    std::string target_; // the file written: links followed
    std::string name_;   // its last part
    std::string folder_;
    int dir_ = -1; // the target's folder, for the *at calls
    int fd_ = -1;  // the new file, or the target itself when in place
    Way way_ = Way::None;
    std::string temp_; // the named temporary file, in the folder
    std::uint64_t written_ = 0;

    bool existed_ = false;
    struct stat old_ {};
    std::vector<std::pair<std::string, std::string>> xattrs_;
    bool xattrsRead_ = true;

    SaveRecord record_;       // when in place: where the copy is, and what the save did to the file
    UnusableFolder unusable_; // the state folder, when it cannot be used
    int backupFd_ = -1;       // the copy of the old bytes, when in place
};

ReplacingFile::ReplacingFile(std::string path) : writer_(std::make_unique<Writer>(std::move(path))) {}
ReplacingFile::~ReplacingFile() = default;
int ReplacingFile::Open() { return writer_->Open(); }
int ReplacingFile::Write(const void* data, std::size_t size) { return writer_->Write(data, size); }
int ReplacingFile::Commit() { return writer_->Commit(); }
bool ReplacingFile::inPlace() const noexcept { return writer_->inPlace(); }
const UnusableFolder& ReplacingFile::unusableStateFolder() const noexcept { return writer_->unusableStateFolder(); }

int ReplacingFile::Writer::Open() {
    if (way_ != Way::None)
        return EBUSY;
    if (const int err = file_steps::FollowLinks(target_))
        return err;
    const fs::path target(target_);
    name_ = target.filename().string();
    folder_ = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    if (name_.empty() || name_ == "." || name_ == "..")
        return EISDIR;

    errno = 0;
    if (::stat(target_.c_str(), &old_) == 0) {
        if (S_ISDIR(old_.st_mode))
            return EISDIR;
        if (!S_ISREG(old_.st_mode))
            return kNotAFile; // opening a FIFO for writing would wait for a reader
        // Replacing would put a new file in place of one the user may not write.
        if (::access(target_.c_str(), W_OK) != 0)
            return errnoOr(EACCES);
        existed_ = true;
    } else if (errno != ENOENT) {
        return errnoOr(EIO);
    }
    dir_ = sys::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0)
        return errnoOr(EIO);

    if (existed_) {
        // The extended attributes the new file is to carry.
        const ssize_t size = ::listxattr(target_.c_str(), nullptr, 0);
        std::string names(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
        if (size > 0 && ::listxattr(target_.c_str(), names.data(), names.size()) != size)
            xattrsRead_ = false; // changed meanwhile; writing in place keeps them all
        if (size < 0 && !unsupported(errno))
            xattrsRead_ = false;
        for (std::size_t at = 0; xattrsRead_ && at < names.size();) {
            const std::string name(names.c_str() + at);
            at += name.size() + 1;
            const ssize_t length = ::getxattr(target_.c_str(), name.c_str(), nullptr, 0);
            std::string value(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
            if (length < 0 ||
                (length > 0 && ::getxattr(target_.c_str(), name.c_str(), value.data(), value.size()) != length))
                xattrsRead_ = false;
            else
                xattrs_.emplace_back(name, std::move(value));
        }
        if (mustWriteInPlace())
            return openInPlace();
    }

    const int err = openNew();
    if (err == 0 && existed_ && !giveOldAttributes(fd_)) {
        discard(); // nothing of it is on disk yet
        dir_ = sys::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir_ < 0)
            return errnoOr(EIO);
        return openInPlace();
    }
    // A writable file in a folder where no new file can be made.
    if (existed_ && (err == EACCES || err == EPERM))
        return openInPlace();
    return err;
}

bool ReplacingFile::Writer::mustWriteInPlace() const {
    if (old_.st_nlink > 1 || !xattrsRead_)
        return true;
    // In a sticky folder only the file's or the folder's owner may replace it.
    struct stat folder;
    if (::fstat(dir_, &folder) == 0 && (folder.st_mode & S_ISVTX)) {
        const uid_t me = ::geteuid();
        return me != 0 && me != old_.st_uid && me != folder.st_uid;
    }
    return false;
}

int ReplacingFile::Writer::openNew() {
    // Until it is complete the new file is the user's alone; a new name gets
    // what a new file always gets.
    const mode_t mode = existed_ ? 0600 : 0666;
    if (!refuseUnnamed && ::access("/proc/self/fd", X_OK) == 0) {
        fd_ = sys::openat(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            way_ = Way::Unnamed;
            return 0;
        }
        // EOPNOTSUPP: this file system has no unnamed files; EISDIR, EINVAL:
        // this kernel has none.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errnoOr(EIO);
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp_ = shortName(".", ".tmp");
        fd_ = sys::openat(dir_, temp_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            way_ = Way::Named;
            return 0;
        }
        if (errno != EEXIST)
            break;
    }
    const int err = errnoOr(EEXIST);
    temp_.clear();
    return err;
}

// Owner and group first: changing them clears the setuid and setgid bits.
// Then the attributes (an access list among them sets the group bits), and
// the mode last. Gives back whether the new file now carries all of them.
bool ReplacingFile::Writer::giveOldAttributes(int fd) const {
    bool kept = ::fchown(fd, old_.st_uid, old_.st_gid) == 0;
    for (const auto& [name, value] : xattrs_) {
        std::string now(value.size(), '\0');
        if (::fgetxattr(fd, name.c_str(), now.data(), now.size()) == static_cast<ssize_t>(value.size()) && now == value)
            continue; // the new file has it already (a security label, an inherited access list)
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 && !unsupported(errno))
            kept = false;
    }
    // fchmod quietly drops setgid for a group the process is not in.
    if (::fchmod(fd, old_.st_mode & 07777) != 0)
        kept = false;
    struct stat now;
    return kept && ::fstat(fd, &now) == 0 && now.st_uid == old_.st_uid && now.st_gid == old_.st_gid &&
           (now.st_mode & 07777) == (old_.st_mode & 07777);
}

int ReplacingFile::Writer::openInPlace() {
    // A document that reads its rows from this very file reads them from a
    // copy from now on: the rewrite would otherwise overwrite rows before
    // they are read.
    if (const int err = ReleaseHeldFile(IdentityOf(old_)))
        return err;
    fd_ = sys::open(target_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0)
        return errnoOr(EIO);
    struct stat now;
    if (::fstat(fd_, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != old_.st_ino || now.st_dev != old_.st_dev) {
        ::close(fd_);
        fd_ = -1;
        return EAGAIN; // replaced while we looked at it
    }
    old_ = now;

    int err = beginRecord();
    if (err == 0) {
        err = putCopyAside();
        if (err == 0) {
            // From here on the copy is what a killed save leaves to restore.
            record_.data.phase = SavePhase::Writing;
            err = record_.Write(true);
        }
        if (err != 0) {
            if (backupFd_ >= 0)
                ::close(backupFd_), backupFd_ = -1;
            RemoveRecordedCopy(record_.data);
            record_.Remove();
        }
    }
    if (err != 0) {
        ::close(fd_);
        fd_ = -1;
        return err;
    }
    way_ = Way::InPlace;
    return 0;
}

// The record of this save, locked while it runs (see save_record.h). A
// record already there is of a save running now (kAnotherSaveRunning), of
// one that was interrupted while writing, whose copy may be all that is left
// of the file's old bytes (kEarlierCopyLeft: kept, until opening the file
// deals with it), or of one that left nothing to offer, which goes.
int ReplacingFile::Writer::beginRecord() {
    SaveRecordData data;
    data.key = SaveRecordKey(fd_);
    if (data.key.empty())
        return errnoOr(EIO);
    data.file = target_;
    data.size = static_cast<std::uint64_t>(old_.st_size);
    data.modified = old_.st_mtim;
    // No state folder, no record: the save is refused before the file is
    // touched, saying which folder and why.
    if (StateFolder(true, unusable_.path, &unusable_.reason) != 0)
        return kNoStateFolder;
    int err = EEXIST;
    for (int attempt = 0; attempt < 4 && err == EEXIST; ++attempt) {
        err = record_.Create(data);
        if (err != EEXIST)
            break;
        SaveRecord earlier;
        const int found = earlier.Open(data.key, true);
        if (found == EAGAIN)
            return kAnotherSaveRunning;
        // A record that names its copy elsewhere than the program puts
        // copies does not prove itself: it goes, and what it names stays.
        const bool proven = found == 0 && (earlier.data.copy.empty() || CopyIsInItsPlace(earlier.data));
        if (proven && earlier.data.phase == SavePhase::Writing)
            return kEarlierCopyLeft;
        if (proven) {
            RemoveRecordedCopy(earlier.data);
            earlier.Remove();
        } else if (found == 0) {
            earlier.Remove();
        } else if (found == kRecordNotOurs || found == kRecordDamaged || found == EACCES || found == EPERM) {
            // Not a record of this user's, or none that can be read: it was
            // told of when the file was opened, and keeps no save from going
            // on. Out of the way; the copy it may have named stays.
            if (sys::unlink(earlier.path().c_str()) != 0 && errno != ENOENT)
                return errnoOr(EIO);
        } else if (found != ENOENT) { // ENOENT: gone meanwhile
            return found;
        }
    }
    return err;
}

// The copy of the old bytes: beside the file when its folder is one where
// no other user may remove or replace it, takes new files and the name
// fits; else in the user's state folder (see save_record.h). Both keep it
// through a restart, which the temporary folder need not.
int ReplacingFile::Writer::putCopyAside() {
    int err = ENAMETOOLONG;
    const std::string beside = CopyNameBeside(name_);
    if (!beside.empty() && copyMayGoBeside())
        err = makeCopy(dir_, folder_, beside);
    if (err != EACCES && err != EPERM && err != EROFS && err != ENAMETOOLONG)
        return err;
    std::string folder;
    if (StateFolder(true, folder, &unusable_.reason) != 0) {
        unusable_.path = folder;
        return kNoStateFolder;
    }
    const int dir = sys::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return errnoOr(EIO);
    err = makeCopy(dir, folder, record_.data.key + ".old");
    ::close(dir);
    return err;
}

// Others may neither remove nor rename a file of ours in a folder that is
// ours (or root's) and that only its owner may write, or that is sticky.
bool ReplacingFile::Writer::copyMayGoBeside() const {
    struct stat folder;
    if (::fstat(dir_, &folder) != 0)
        return false;
    if (folder.st_uid != ::geteuid() && folder.st_uid != 0)
        return false;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (folder.st_mode & S_ISVTX) != 0;
}

// Copies the old bytes to a file with no name yet (or a short name of our
// own where there are no unnamed files), syncs it and only then gives it its
// name, which no other file may already have: whoever finds a copy under
// that name finds it whole. The record says which name and which file it
// is before it is named. A name that is taken, by whatever, is left alone
// and another one taken: the record, not the name, ties the copy to the file.
int ReplacingFile::Writer::makeCopy(int dir, const std::string& folder, const std::string& name) {
    std::string temp;
    int copy = -1;
    if (!refuseUnnamed && ::access("/proc/self/fd", X_OK) == 0) {
        copy = sys::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (copy < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errnoOr(EIO);
    }
    for (int attempt = 0; copy < 0 && attempt < 16; ++attempt) {
        temp = shortName(".", ".tmp");
        copy = sys::openat(dir, temp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (copy < 0 && errno != EEXIST)
            break;
    }
    if (copy < 0)
        return errnoOr(EEXIST);

    int err = copyBytes(fd_, copy, static_cast<std::uint64_t>(old_.st_size));
    if (err == 0) {
        // The copy keeps the file's times, to give them back with its bytes.
        const struct timespec times[2] = {old_.st_atim, old_.st_mtim};
        ::futimens(copy, times);
        if (sys::fsync(copy) != 0)
            err = errnoOr(EIO);
    }
    struct stat made;
    if (err == 0 && ::fstat(copy, &made) != 0)
        err = errnoOr(EIO);
    err = err != 0 ? err : EEXIST;
    for (int attempt = 0; err == EEXIST && attempt < 16; ++attempt) {
        std::string tried = name;
        if (attempt > 0) { // ".NAME.old" becomes ".NAME.vendramo-1234abcd.old"
            const std::size_t dot = name.rfind(".old");
            tried = name.substr(0, dot) + shortName(".", "") + ".old";
            if (tried.size() > 255)
                return ENAMETOOLONG;
        }
        record_.data.copy = (fs::path(folder) / tried).string();
        record_.data.copyDevice = static_cast<std::uint64_t>(made.st_dev);
        record_.data.copyInode = static_cast<std::uint64_t>(made.st_ino);
        record_.data.copySize = static_cast<std::uint64_t>(made.st_size);
        err = record_.Write(true);
        if (err == 0)
            err = nameCopy(copy, dir, temp, tried);
    }
    if (err != 0) {
        ::close(copy);
        if (!temp.empty())
            sys::unlinkat(dir, temp.c_str(), 0);
        record_.data.copy.clear();
        record_.data.copyDevice = record_.data.copyInode = 0;
        record_.data.copySize = kUnknownSize;
        return err;
    }
    backupFd_ = copy;
    file_steps::SyncFolder(folder);
    return 0;
}

int ReplacingFile::Writer::nameCopy(int copy, int dir, const std::string& temp, const std::string& name) {
    errno = 0;
    if (temp.empty()) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", copy);
        return sys::linkat(AT_FDCWD, self, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errnoOr(EIO);
    }
    if (sys::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errnoOr(EIO);
    // No renaming that refuses to replace here: a second name, then the
    // short one goes.
    if (sys::linkat(dir, temp.c_str(), dir, name.c_str(), 0) == 0) {
        sys::unlinkat(dir, temp.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return errnoOr(EIO);
    // Nor hard links: the name was free a moment ago.
    struct stat there;
    if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return sys::renameat(dir, temp.c_str(), dir, name.c_str()) == 0 ? 0 : errnoOr(EIO);
}

int ReplacingFile::Writer::Write(const void* data, std::size_t size) {
    if (fd_ < 0 || way_ == Way::Done)
        return EBADF;
    if (way_ == Way::InPlace)
        if (const int err = record_.WillWrite(std::max(record_.data.size, written_ + size)))
            return err;
    const int err = file_steps::WriteAll(fd_, data, size, written_);
    if (way_ == Way::InPlace)
        record_.Wrote(fd_);
    if (err == 0)
        written_ += size;
    return err;
}

int ReplacingFile::Writer::Commit() {
    if (fd_ < 0 || way_ == Way::Done)
        return EBADF;
    const int err = way_ == Way::InPlace ? commitInPlace() : commitNew();
    if (err != 0)
        discard();
    return err;
}

int ReplacingFile::Writer::commitNew() {
    // Writing may have cleared setuid, setgid and file capabilities: give
    // them again now. What cannot be given was found in Open().
    if (existed_)
        giveOldAttributes(fd_);
    if (sys::fsync(fd_) != 0)
        return errnoOr(EIO);
    if (way_ == Way::Named) {
        if (sys::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0)
            return errnoOr(EIO);
        temp_.clear();
    } else if (const int err = nameUnnamed()) {
        return err;
    }
    ::close(fd_);
    fd_ = -1;
    way_ = Way::Done;
    file_steps::SyncFolder(folder_);
    return 0;
}

namespace {

// What the finishing process needs: all of it made before it starts, as it
// shares this process's memory and may call nothing but the kernel.
struct Finishing {
    const char* self; // the unnamed file, as /proc/self/fd/N
    int dir;
    const char* target;
    const char* names[8]; // short names to try
};

// Links the unnamed file in under a short name and renames it over the
// target. Not instrumented: it runs on a stack of its own, in a process that
// shares this one's memory while this one waits.
__attribute__((no_sanitize("address", "undefined"))) int linkAndRename(void* arg) {
    const auto* f = static_cast<const Finishing*>(arg);
    for (const char* name : f->names) {
        if (sys::linkat(AT_FDCWD, f->self, f->dir, name, AT_SYMLINK_FOLLOW) == 0) {
            if (sys::renameat(f->dir, name, f->dir, f->target) == 0)
                return 0;
            const int err = errno;
            sys::unlinkat(f->dir, name, 0);
            return err;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

} // namespace

// Gives the finished unnamed file a short name and renames it over the
// target. Between those two calls a killed program would leave the short
// name behind, so a process of its own makes them: it goes on if this one is
// killed meanwhile. It shares this process's memory (as vfork does), so that
// starting it costs no copy of a large document's page tables.
int ReplacingFile::Writer::nameUnnamed() {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    if (!existed_) {
        if (sys::linkat(AT_FDCWD, self, dir_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            return errnoOr(EIO);
    }
    std::string names[8];
    Finishing finishing{self, dir_, name_.c_str(), {}};
    for (int i = 0; i < 8; ++i) {
        names[i] = shortName(".", ".tmp");
        finishing.names[i] = names[i].c_str();
    }
    int err = EIO;
    // No signal handler may run in the finishing process: it would run on
    // this process's memory. The mask it inherits keeps them out.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    constexpr std::size_t kStack = 64 * 1024;
    std::unique_ptr<char[]> stack(new (std::nothrow) char[kStack]);
    const pid_t finisher =
        stack ? ::clone(linkAndRename, stack.get() + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &finishing) : -1;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (finisher < 0) {
        err = linkAndRename(&finishing);
    } else {
        int status = 0;
        while (::waitpid(finisher, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status))
            err = WEXITSTATUS(status);
    }
    // Whatever the finisher said, the target now is the new file or it is not.
    struct stat mine, now;
    if (::fstat(fd_, &mine) == 0 && ::fstatat(dir_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == now.st_dev && mine.st_ino == now.st_ino)
        return 0;
    return err != 0 ? err : EIO;
}

int ReplacingFile::Writer::commitInPlace() {
    if (const int err = record_.WillWrite(written_))
        return err;
    const int cut = sys::ftruncate(fd_, static_cast<off_t>(written_)) == 0 ? 0 : errnoOr(EIO);
    record_.Wrote(fd_);
    if (cut != 0)
        return cut;
    // Writing clears setuid and setgid for all but root; the owner may set them again.
    struct stat now;
    if (::fstat(fd_, &now) == 0 && (now.st_mode & 07777) != (old_.st_mode & 07777))
        ::fchmod(fd_, old_.st_mode & 07777);
    if (sys::fsync(fd_) != 0)
        return errnoOr(EIO);
    ::close(fd_);
    fd_ = -1;
    way_ = Way::Done;
    dropBackup();
    return 0;
}

bool ReplacingFile::Writer::putOldBytesBack() noexcept {
    const auto size = static_cast<std::uint64_t>(old_.st_size);
    if (record_.WillWrite(size) != 0)
        return false;
    const bool back = copyBytes(backupFd_, fd_, size) == 0 && sys::ftruncate(fd_, static_cast<off_t>(size)) == 0;
    if (back) {
        struct stat now;
        if (::fstat(fd_, &now) == 0 && (now.st_mode & 07777) != (old_.st_mode & 07777))
            ::fchmod(fd_, old_.st_mode & 07777);
        const struct timespec times[2] = {old_.st_atim, old_.st_mtim};
        ::futimens(fd_, times);
    }
    record_.Wrote(fd_);
    return back && sys::fsync(fd_) == 0;
}

void ReplacingFile::Writer::dropBackup() noexcept {
    if (backupFd_ >= 0) {
        ::close(backupFd_);
        backupFd_ = -1;
    }
    if (record_.isOpen()) {
        // The file is whole: the record says so first, so that a save
        // killed from here on leaves nothing to offer, then the copy goes and
        // the record after it. Synced, so that a copy never comes back after
        // the file it belongs to is whole again.
        record_.data.phase = SavePhase::Done;
        record_.Write(true);
        if (RemoveRecordedCopy(record_.data) == 0)
            record_.Remove();
        else
            record_.Close();
    }
}

void ReplacingFile::Writer::discard() noexcept {
    switch (way_) {
    case Way::Named:
        sys::unlinkat(dir_, temp_.c_str(), 0);
        temp_.clear();
        break;
    case Way::InPlace:
        // The copy stays where it is when the old bytes could not be put
        // back: it is all that is left of them.
        if (putOldBytesBack())
            dropBackup();
        else if (backupFd_ >= 0)
            ::close(backupFd_), backupFd_ = -1, record_.Close();
        break;
    default:
        break; // an unnamed file goes with its descriptor
    }
    if (fd_ >= 0)
        ::close(fd_);
    if (dir_ >= 0)
        ::close(dir_);
    fd_ = dir_ = -1;
    way_ = Way::None;
}

} // namespace vendramo
