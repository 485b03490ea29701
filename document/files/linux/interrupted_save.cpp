#include "document/files/interrupted_save.h"

#include "document/errors.h"
#include "document/files/file_steps.h"
#include "document/files/held_file.h"
#include "document/files/linux/copy_names.h"
#include "document/files/linux/descriptors.h"
#include "document/files/linux/save_record.h"
#include "document/files/linux/system_calls.h"
#include "document/files/replacing_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vendramo {

namespace {

constexpr std::size_t kLongestName = 255;

// Closes a descriptor however the function ends.
class OpenDescriptor {
public:
    explicit OpenDescriptor(int fd) : fd_(fd) {}
    ~OpenDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

std::string parentOf(const std::string& path) {
    const fs::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// A record that tells of nothing to offer (its save ended, or never wrote a
// byte) goes, with any copy it names, when nobody holds it.
void clearLeftovers(const std::string& key) {
    SaveRecord record;
    if (record.Open(key, true) != 0 || record.data.phase == SavePhase::Writing)
        return;
    RemoveRecordedCopy(record.data);
    record.Remove();
}

// A file of this user's where the program puts the copy of `file`'s old
// bytes (beside it as ".NAME.old", or in the state folder under the key),
// which a record that is not obeyed may have named: for the user to look at.
std::string copyInItsPlace(const std::string& file, const std::string& key) {
    std::vector<std::string> places;
    if (const std::string beside = CopyNameBeside(fs::path(file).filename().string()); !beside.empty())
        places.push_back((fs::path(parentOf(file)) / beside).string());
    if (std::string state; StateFolder(false, state) == 0)
        places.push_back(state + "/" + key + ".old");
    for (const std::string& place : places) {
        struct stat st;
        if (::lstat(place.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            return place;
    }
    return {};
}

// The interrupted save of the regular file `file` (links followed) that `fd` is open on.
std::optional<InterruptedSave> findSave(const std::string& file, int fd, std::optional<UnprovenRecord>* unproven) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const std::string key = SaveRecordKey(fd);
    SaveRecord record;
    auto tell = [&](UnprovenRecord::Fault fault, int error) -> std::optional<InterruptedSave> {
        if (unproven) {
            UnprovenRecord told;
            told.fault = fault;
            told.error = error;
            told.record = record.path();
            if (fault == UnprovenRecord::Fault::CopyElsewhere)
                told.namedCopy = record.data.copy;
            told.copy = copyInItsPlace(file, key);
            *unproven = std::move(told);
        }
        return std::nullopt;
    };
    // None, or a save's that runs now. A record that cannot be read, is
    // someone else's or is damaged is told of, and the file opens as it is.
    // A record the disk fails to give back is a failure of its own, not "no
    // save was interrupted": that would open a file that may be damaged
    // without a word.
    if (const int err = record.Open(key, false)) {
        if (err == ENOENT || err == EAGAIN || record.path().empty())
            return std::nullopt;
        if (err == kRecordNotOurs)
            return tell(UnprovenRecord::Fault::NotOurs, 0);
        if (err == kRecordDamaged)
            return tell(UnprovenRecord::Fault::Damaged, 0);
        if (err == EACCES || err == EPERM)
            return tell(UnprovenRecord::Fault::Unreadable, err);
        throw FileReadError(record.path(), err);
    }
    // A copy named where the program puts none: not the program's copy.
    if (!record.data.copy.empty() && !CopyIsInItsPlace(record.data))
        return tell(UnprovenRecord::Fault::CopyElsewhere, 0);
    if (record.data.phase != SavePhase::Writing) {
        record.Close();
        clearLeftovers(key);
        return std::nullopt;
    }
    InterruptedSave found;
    found.file = file;
    found.savedAs = record.data.file;
    found.key = key;
    found.fileIdentity = IdentityOf(st);
    found.changedSince = !LeftAsRecorded(record.data, st);
    struct stat c;
    if (IsRecordedCopy(record.data) && ::lstat(record.data.copy.c_str(), &c) == 0) {
        found.copy = record.data.copy;
        found.size = static_cast<std::uint64_t>(c.st_size);
        found.copyIdentity = IdentityOf(c);
        std::string state;
        found.inStateFolder = StateFolder(false, state) == 0 && parentOf(found.copy) == state;
    }
    return found;
}

// The save's record, locked, while it still tells of the save and copy found.
int lockedRecord(const InterruptedSave& found, SaveRecord& record) {
    if (const int err = record.Open(found.key, true))
        return err == EAGAIN                                                     ? kAnotherSaveRunning
               : err == ENOENT || err == kRecordNotOurs || err == kRecordDamaged ? EAGAIN
                                                                                 : err;
    if (record.data.phase != SavePhase::Writing || record.data.copy != found.copy ||
        FileIdentity{record.data.copyDevice, record.data.copyInode, {}} != found.copyIdentity)
        return EAGAIN; // dealt with since it was found
    return 0;
}

// The copy found, open for reading, while it is still that file.
int openCopy(const InterruptedSave& found, const OpenDescriptor& copy, struct stat& c) {
    if (copy.get() < 0 || ::fstat(copy.get(), &c) != 0)
        return errnoOr(EIO);
    if (!S_ISREG(c.st_mode) || IdentityOf(c) != found.copyIdentity)
        return EAGAIN;
    return 0;
}

constexpr std::uint64_t kStep = 8u << 20;

// The old bytes kept as a file of their own (`out`) are as private as the
// file they came from was, and never less so than their copy (`c`): the
// file's owner and group where this user may give them (root may; a user
// may give a group of its own), and the file's permission bits, those the
// copy lacked taken away. Where the file cannot be looked at, the kept
// file stays as it was made: the user's alone.
void giveFileAccess(const InterruptedSave& found, const struct stat& c, int out) {
    const OpenDescriptor file(sys::open(found.file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || IdentityOf(st) != found.fileIdentity)
        return;
    mode_t mode = st.st_mode & c.st_mode & 0777; // never setuid, setgid or sticky
    // Owner and group before the mode, which changing them may clear. EPERM
    // for either: that one stays the user's, and the bits meant for another
    // group are not given to the user's own.
    if (::fchown(out, st.st_uid, st.st_gid) != 0 && ::fchown(out, static_cast<uid_t>(-1), st.st_gid) != 0)
        mode &= ~static_cast<mode_t>(S_IRWXG);
    ::fchmod(out, mode);
}

} // namespace

std::string CopyNameBeside(const std::string& name) {
    std::string copy = "." + name + ".old";
    return copy.size() <= kLongestName ? copy : std::string();
}

std::optional<InterruptedSave> FindInterruptedSave(const std::string& path, std::optional<UnprovenRecord>* unproven) {
    std::string file = path;
    if (file_steps::FollowLinks(file) != 0)
        return std::nullopt;
    const OpenDescriptor fd(sys::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    return findSave(file, fd.get(), unproven);
}

std::optional<InterruptedSave> FindInterruptedSave(const ReadOnlyFile& opened,
                                                   std::optional<UnprovenRecord>* unproven) {
    if (!opened.isOpen())
        return std::nullopt;
    // Restoring goes by the name opened, links followed: it is taken only
    // while that name still leads to the file opened.
    std::string file = opened.path();
    if (file_steps::FollowLinks(file) != 0)
        return std::nullopt;
    const int fd = ::fileno(opened.stream());
    struct stat there, open;
    if (::lstat(file.c_str(), &there) != 0 || ::fstat(fd, &open) != 0 || IdentityOf(there) != IdentityOf(open))
        return std::nullopt;
    return findSave(file, fd, unproven);
}

RestoreResult RestoreInterruptedSave(const InterruptedSave& found, const Progress& progress) {
    if (found.copy.empty())
        return {ENOENT, 0};
    SaveRecord record;
    if (const int err = lockedRecord(found, record))
        return {err, 0};
    // A document that reads its rows from this very file reads them from a
    // copy from now on: the bytes put back would otherwise change them.
    if (const int err = ReleaseHeldFile(found.fileIdentity))
        return {err, 0};
    errno = 0;
    const OpenDescriptor fd(sys::open(found.file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        return {errnoOr(EIO), 0};
    if (!S_ISREG(st.st_mode) || IdentityOf(st) != found.fileIdentity)
        return {EAGAIN, 0}; // replaced since it was found
    // Newer bytes than the save left are not written over.
    if (!LeftAsRecorded(record.data, st))
        return {kChangedSinceSave, 0};
    const OpenDescriptor copy(sys::open(found.copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat c;
    if (const int err = openCopy(found, copy, c))
        return {err, 0};
    const auto size = static_cast<std::uint64_t>(c.st_size);

    // Room for all the copy's bytes, before any is written: a full disk then
    // fails here, with the file's bytes untouched. Where the file system
    // cannot say, the writing finds out. Taking room changes the file's time
    // (ext4 does): the record says so first, or a restore that fails after
    // it would find the file changed since and could not be done again.
    if (const int err = record.WillWrite(record.data.size))
        return {err, 0};
    if (size > 0 && sys::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        return {errno, 0};

    // The record follows each write, so that a restore stopped or killed
    // half way leaves the file as its record says, to be restored again.
    progress.Report(0, size);
    for (std::uint64_t done = 0; done < size;) {
        const std::uint64_t step = std::min(kStep, size - done);
        if (const int err = record.WillWrite(std::max(record.data.size, done + step)))
            return {err, 0};
        const int err = file_steps::CopyRange(copy.get(), fd.get(), done, step);
        record.Wrote(fd.get());
        if (err != 0)
            return {err, 0};
        done += step;
        progress.Report(done, size);
    }
    if (const int err = record.WillWrite(size))
        return {err, 0};
    const int cut = sys::ftruncate(fd.get(), static_cast<off_t>(size)) == 0 ? 0 : errnoOr(EIO);
    if (cut == 0) {
        // Writing clears setuid and setgid for all but root; the owner may set them again.
        struct stat now;
        if (::fstat(fd.get(), &now) == 0 && (now.st_mode & 07777) != (st.st_mode & 07777))
            ::fchmod(fd.get(), st.st_mode & 07777);
        // The copy carries the time the file was last changed before the save.
        const struct timespec times[2] = {{0, UTIME_OMIT}, c.st_mtim};
        ::futimens(fd.get(), times);
    }
    record.Wrote(fd.get());
    if (cut != 0)
        return {cut, 0};
    if (sys::fsync(fd.get()) != 0)
        return {errnoOr(EIO), 0};

    // The file is whole again: the save is over, whatever becomes of the copy.
    record.data.phase = SavePhase::Done;
    record.Write(true);
    RestoreResult result;
    result.copyKept = RemoveRecordedCopy(record.data);
    // A copy that stays keeps its record, which now tells of nothing to
    // offer: the next look for the file's interrupted save removes both.
    if (result.copyKept == 0)
        record.Remove();
    else
        record.Close();
    return result;
}

int KeepCopyAsFile(const InterruptedSave& found, const std::string& destination, const Progress& progress) {
    if (found.copy.empty())
        return ENOENT;
    SaveRecord record;
    if (const int err = lockedRecord(found, record))
        return err;
    const OpenDescriptor copy(sys::open(found.copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat c;
    if (const int err = openCopy(found, copy, c))
        return err;
    errno = 0;
    // The user's alone while it is written; it gets the file's owner and
    // mode only once whole (see giveFileAccess).
    const int out = sys::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return errnoOr(EIO);
    const auto size = static_cast<std::uint64_t>(c.st_size);
    int err = 0;
    try {
        progress.Report(0, size);
        for (std::uint64_t done = 0; err == 0 && done < size;) {
            const std::uint64_t step = std::min(kStep, size - done);
            err = file_steps::CopyRange(copy.get(), out, done, step);
            done += step;
            progress.Report(done, size);
        }
    } catch (...) {
        ::close(out);
        sys::unlink(destination.c_str());
        throw;
    }
    if (err == 0) {
        giveFileAccess(found, c, out);
        const struct timespec times[2] = {{0, UTIME_OMIT}, c.st_mtim};
        ::futimens(out, times);
        if (sys::fsync(out) != 0)
            err = errnoOr(EIO);
    }
    if (::close(out) != 0 && err == 0)
        err = errnoOr(EIO);
    if (err != 0) {
        sys::unlink(destination.c_str());
        return err;
    }
    file_steps::SyncFolder(parentOf(destination));
    // The old bytes are safe in their own file: the copy is not needed.
    record.data.phase = SavePhase::Done;
    record.Write(true);
    RemoveRecordedCopy(record.data);
    record.Remove();
    return 0;
}

int DiscardInterruptedSave(const InterruptedSave& found) {
    SaveRecord record;
    // A record that is no longer one of ours has nothing to drop.
    if (const int err = record.Open(found.key, true))
        return err == ENOENT || err == kRecordNotOurs || err == kRecordDamaged ? 0
               : err == EAGAIN                                                 ? kAnotherSaveRunning
                                                                               : err;
    if (record.data.phase == SavePhase::Writing && !found.copy.empty() &&
        (record.data.copy != found.copy ||
         FileIdentity{record.data.copyDevice, record.data.copyInode, {}} != found.copyIdentity))
        return EAGAIN; // another copy now: not the one the user chose to drop
    // Marked first: the file is taken as it is, even if the copy stays.
    record.data.phase = SavePhase::Done;
    record.Write(true);
    const int err = RemoveRecordedCopy(record.data);
    record.Remove();
    return err;
}

} // namespace vendramo
