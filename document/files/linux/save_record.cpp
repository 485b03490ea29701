#include "document/files/linux/save_record.h"

#include "document/errors.h"
#include "document/files/file_steps.h"
#include "document/files/linux/copy_names.h"
#include "document/files/linux/descriptors.h"
#include "document/files/linux/system_calls.h"
#include "document/files/linux/test_hooks.h"
#include "document/files/linux/user_folders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vendramo {

namespace {

// Records of the first version have no copy size and no check sum, those
// of the second no sequence: whole ones, alone in their file, are still
// read (see parsed).
constexpr const char* kFirstLine = "vendramo save record 3\n";
constexpr const char* kFirstLineVersion2 = "vendramo save record 2\n";
constexpr const char* kFirstLineVersion1 = "vendramo save record 1\n";

// The record file holds two versions of the record, each in a slot of its
// own: one at the start, one this far in (a sector's multiple, so that no
// sector holds some of both). See SaveRecord::Write.
constexpr std::size_t kSlotSize = 16384;

// FNV-1a, 64 bits: the record's own check of what it holds, so that a
// record cut short or garbled is told from a whole one.
std::uint64_t checkSum(const char* bytes, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

// A name, written with its length first: a name may hold any byte but NUL.
void putName(std::string& out, const char* field, const std::string& name) {
    out += field;
    out += ' ';
    out += std::to_string(name.size());
    out += ' ';
    out += name;
    out += '\n';
}

// Numbers of a fixed width, so that the record keeps its length while the
// save updates it.
void putNumber(std::string& out, const char* field, std::uint64_t value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %020llu\n", field, static_cast<unsigned long long>(value));
    out += text;
}

void putTime(std::string& out, const char* field, const struct timespec& t) {
    char text[80];
    std::snprintf(text, sizeof text, "%s %020lld.%09ld\n", field, static_cast<long long>(t.tv_sec),
                  static_cast<long>(t.tv_nsec));
    out += text;
}

std::string serialized(const SaveRecordData& d, std::uint64_t sequence) {
    std::string out = kFirstLine;
    putNumber(out, "sequence", sequence);
    // Every phase's line is as long as the others, as are the numbers: a
    // version of the record is as long as the one before it unless a name
    // changed.
    out += d.phase == SavePhase::Copying   ? "phase copying\n"
           : d.phase == SavePhase::Writing ? "phase writing\n"
                                           : "phase done   \n";
    putName(out, "key", d.key);
    putName(out, "file", d.file);
    putName(out, "copy", d.copy);
    putNumber(out, "copy-device", d.copyDevice);
    putNumber(out, "copy-inode", d.copyInode);
    putNumber(out, "copy-size", d.copySize);
    putNumber(out, "size", d.size);
    putTime(out, "modified", d.modified);
    putNumber(out, "pending", d.pending ? 1 : 0);
    putNumber(out, "next-size", d.nextSize);
    putTime(out, "not-before", d.notBefore);
    char check[40];
    std::snprintf(check, sizeof check, "check %016llx\n",
                  static_cast<unsigned long long>(checkSum(out.data(), out.size())));
    out += check;
    out += "end\n";
    return out;
}

// Reads what serialized() wrote; false for anything else.
class RecordReader {
public:
    explicit RecordReader(const std::string& text) : text_(text) {}

    bool field(const char* name) {
        const std::size_t length = std::strlen(name);
        if (text_.compare(at_, length, name) != 0 || at_ + length >= text_.size() || text_[at_ + length] != ' ')
            return false;
        at_ += length + 1;
        return true;
    }
    bool number(const char* name, std::uint64_t& value) {
        if (!field(name))
            return false;
        char* end = nullptr;
        value = std::strtoull(text_.c_str() + at_, &end, 10);
        return endLine(end);
    }
    bool time(const char* name, struct timespec& value) {
        if (!field(name))
            return false;
        char* end = nullptr;
        value.tv_sec = static_cast<time_t>(std::strtoll(text_.c_str() + at_, &end, 10));
        if (*end != '.')
            return false;
        value.tv_nsec = std::strtol(end + 1, &end, 10);
        return value.tv_nsec >= 0 && value.tv_nsec < 1'000'000'000 && endLine(end);
    }
    bool name(const char* field, std::string& value) {
        std::uint64_t length = 0;
        if (!this->field(field))
            return false;
        char* end = nullptr;
        length = std::strtoull(text_.c_str() + at_, &end, 10);
        if (*end != ' ')
            return false;
        at_ = static_cast<std::size_t>(end - text_.c_str()) + 1;
        if (length > text_.size() - at_)
            return false;
        value = text_.substr(at_, length);
        at_ += length;
        return at_ < text_.size() && text_[at_++] == '\n';
    }
    bool line(const char* whole) {
        const std::size_t length = std::strlen(whole);
        if (text_.compare(at_, length, whole) != 0)
            return false;
        at_ += length;
        return true;
    }
    // The check sum of all before it.
    bool check() {
        const std::size_t before = at_;
        std::uint64_t value = 0;
        if (!field("check"))
            return false;
        char* end = nullptr;
        value = std::strtoull(text_.c_str() + at_, &end, 16);
        return end == text_.c_str() + at_ + 16 && endLine(end) && value == checkSum(text_.data(), before);
    }

    // Nothing but NULs after it: what the slot held of a longer version
    // is written over with them (see SaveRecord::Write).
    bool restIsEmpty() const {
        return std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(at_), text_.end(),
                           [](char c) { return c == '\0'; });
    }

private:
    bool endLine(const char* end) {
        if (*end != '\n')
            return false;
        at_ = static_cast<std::size_t>(end - text_.c_str()) + 1;
        return true;
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

// Reads what serialized() wrote at the start of `slot` (the bytes of one
// of the record file's slots); false for anything else. Records of the
// earlier versions, which are alone in their file, only with
// `earlierVersions`, and as of sequence 0.
bool parsed(const std::string& slot, bool earlierVersions, SaveRecordData& d, std::uint64_t& sequence) {
    RecordReader in(slot);
    sequence = 0;
    const bool version1 = earlierVersions && in.line(kFirstLineVersion1);
    const bool version2 = earlierVersions && !version1 && in.line(kFirstLineVersion2);
    if (!version1 && !version2 && (!in.line(kFirstLine) || !in.number("sequence", sequence)))
        return false;
    if (in.line("phase copying\n"))
        d.phase = SavePhase::Copying;
    else if (in.line("phase writing\n"))
        d.phase = SavePhase::Writing;
    else if (in.line("phase done   \n") || in.line("phase done\n")) // the latter as earlier versions wrote it
        d.phase = SavePhase::Done;
    else
        return false;
    std::uint64_t pending = 0;
    d.copySize = kUnknownSize;
    return in.name("key", d.key) && in.name("file", d.file) && in.name("copy", d.copy) &&
           in.number("copy-device", d.copyDevice) && in.number("copy-inode", d.copyInode) &&
           (version1 || in.number("copy-size", d.copySize)) && in.number("size", d.size) &&
           in.time("modified", d.modified) && in.number("pending", pending) && (d.pending = pending != 0, true) &&
           in.number("next-size", d.nextSize) && in.time("not-before", d.notBefore) && (version1 || in.check()) &&
           in.line("end\n") && in.restIsEmpty();
}

// The bytes of the record file's slot `index`, as far as the file has them.
std::string slotOf(const std::string& bytes, int index) {
    const std::size_t from = static_cast<std::size_t>(index) * kSlotSize;
    return from < bytes.size() ? bytes.substr(from, kSlotSize) : std::string();
}

// How much of a slot is in use: up to its last byte that is not NUL.
std::size_t usedOf(const std::string& slot) {
    const std::size_t last = slot.find_last_not_of('\0');
    return last == std::string::npos ? 0 : last + 1;
}

// Takes the write lock on the whole record (take), or only asks whether
// another holds one. 0, EAGAIN when another does, or an errno value.
int lockRecord(int fd, bool take) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (take) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return 0;
        return errno == EACCES || errno == EAGAIN ? EAGAIN : errnoOr(EIO);
    }
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return errnoOr(EIO);
    return lock.l_type == F_UNLCK ? 0 : EAGAIN;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool notEarlier(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// The folder a path is in, written one way: "data" and "./data" alike.
fs::path folderOf(const fs::path& path) {
    const fs::path folder = path.parent_path().lexically_normal();
    return folder.empty() ? fs::path(".") : folder;
}

} // namespace

int StateFolder(bool create, std::string& path, std::string* reason) {
    UserFolder folder = ProgramFolderOfUser("XDG_STATE_HOME", ".local/state", create);
    // Only the user may enter it: what others could enter, they no longer may.
    if (folder.error == 0 && (folder.mode & 077) != 0 && ::chmod(folder.path.c_str(), 0700) != 0) {
        folder.error = errnoOr(EACCES);
        folder.reason = "others may enter it, and that cannot be changed: " + systemErrorText(folder.error);
    }
    path = folder.path;
    if (reason)
        *reason = folder.reason;
    return folder.error;
}

std::string SaveRecordKey(int fd) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_INO))
        return {};
    const auto device = static_cast<unsigned long long>(makedev(st.stx_dev_major, st.stx_dev_minor));
    const auto inode = static_cast<unsigned long long>(st.stx_ino);
    char name[128];
    if (st.stx_mask & STATX_BTIME)
        std::snprintf(name, sizeof name, "%llu-%llu-%lld.%09u", device, inode,
                      static_cast<long long>(st.stx_btime.tv_sec), static_cast<unsigned>(st.stx_btime.tv_nsec));
    else
        std::snprintf(name, sizeof name, "%llu-%llu", device, inode);
    return name;
}

int SaveRecord::Create(const SaveRecordData& initial) {
    Close();
    if (const int err = StateFolder(true, folder_))
        return err;
    data = initial;
    path_ = folder_ + "/" + data.key + ".save";
    // A new file: the first version goes to the first slot.
    keptSlot_ = 1;
    sequence_ = 0;
    used_[0] = used_[1] = 0;
    synced_ = true;
    const int dir = sys::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return errnoOr(EIO);
    // Whole and locked before it has its name: whoever finds the record
    // finds it so.
    std::string temp;
    fd_ = sys::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        std::mt19937 random(std::random_device{}());
        char name[64];
        std::snprintf(name, sizeof name, ".record-%08x.tmp", static_cast<unsigned>(random()));
        temp = name;
        fd_ = sys::openat(dir, temp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    int err = fd_ < 0 ? errnoOr(EIO) : lockRecord(fd_, true);
    if (err == 0)
        err = Write(true);
    if (err == 0) {
        errno = 0;
        if (temp.empty()) {
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
            if (sys::linkat(AT_FDCWD, self, dir, (data.key + ".save").c_str(), AT_SYMLINK_FOLLOW) != 0)
                err = errnoOr(EIO);
        } else if (sys::linkat(dir, temp.c_str(), dir, (data.key + ".save").c_str(), 0) != 0) {
            err = errnoOr(EIO);
        }
    }
    if (!temp.empty())
        sys::unlinkat(dir, temp.c_str(), 0);
    ::close(dir);
    if (err != 0) {
        Close();
        return err;
    }
    file_steps::SyncFolder(folder_);
    return 0;
}

int SaveRecord::Open(const std::string& key, bool lock) {
    Close();
    if (key.empty())
        return ENOENT;
    path_.clear();
    // No state folder the program may use: no record of this user's either.
    if (StateFolder(false, folder_) != 0)
        return ENOENT;
    path_ = folder_ + "/" + key + ".save";
    fd_ = sys::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        int err = errno == ELOOP || errno == EISDIR || errno == ENXIO ? kRecordNotOurs : errnoOr(EIO);
        // Refused: another user's record, or one of ours whose mode keeps us out.
        struct stat st;
        if ((err == EACCES || err == EPERM) && ::lstat(path_.c_str(), &st) == 0 && st.st_uid != ::geteuid())
            err = kRecordNotOurs;
        Close();
        return err;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        Close();
        return kRecordNotOurs;
    }
    if (st.st_size > (1 << 16)) {
        Close();
        return kRecordDamaged;
    }
    if (const int err = lockRecord(fd_, lock)) {
        Close();
        return err;
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t got = sys::pread(fd_, bytes.data(), bytes.size(), 0);
    if (got < 0) { // a record there that the disk does not give back
        const int err = errnoOr(EIO);
        Close();
        return err;
    }
    // The newer of the versions its slots hold whole (see Write).
    bool whole = false;
    for (int index = 0; index < 2 && got == static_cast<ssize_t>(bytes.size()); ++index) {
        const std::string slot = slotOf(bytes, index);
        used_[index] = usedOf(slot);
        SaveRecordData read;
        std::uint64_t sequence = 0;
        if (parsed(slot, index == 0, read, sequence) && read.key == key && (!whole || sequence > sequence_)) {
            whole = true;
            data = std::move(read);
            sequence_ = sequence;
            keptSlot_ = index;
        }
    }
    if (!whole) {
        Close();
        return kRecordDamaged;
    }
    // What was read may not be on the disk yet (a save killed a moment
    // ago wrote it): it is synced before the other slot is written.
    synced_ = false;
    return 0;
}

// Each version goes to the slot that does not hold the last one synced:
// that one stays whole on the disk whatever a power cut does to the
// writing of the other, so that a reader finds a whole version in one of
// them, the last synced or one written since. Writes that are not synced
// all go to the same slot, and a synced one makes its slot the one kept.
// The record cannot be replaced by another file instead: the lock is on
// this one.
int SaveRecord::Write(bool sync) {
    if (fd_ < 0)
        return EBADF;
    if (!synced_) {
        if (sys::fsync(fd_) != 0)
            return errnoOr(EIO);
        synced_ = true;
    }
    const int index = 1 - keptSlot_;
    std::string text = serialized(data, ++sequence_);
    if (text.size() > kSlotSize)
        return ENAMETOOLONG;
    // What the slot held of a longer version is written over.
    const std::size_t used = text.size();
    if (used_[index] > used)
        text.append(used_[index] - used, '\0');
    const int err = file_steps::WriteAll(fd_, text.data(), text.size(), static_cast<std::uint64_t>(index) * kSlotSize);
    used_[index] = err == 0 ? used : std::max(used_[index], text.size());
    if (err != 0)
        return err;
    if (sync) {
        if (sys::fsync(fd_) != 0)
            return errnoOr(EIO);
        keptSlot_ = index;
    }
    return 0;
}

int SaveRecord::WillWrite(std::uint64_t nextSize) {
    data.pending = true;
    data.nextSize = nextSize;
    // The coarse clock is the one file times are taken from, or behind it.
    ::clock_gettime(CLOCK_REALTIME_COARSE, &data.notBefore);
    return Write(false);
}

int SaveRecord::Wrote(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errnoOr(EIO);
    data.pending = false;
    data.size = static_cast<std::uint64_t>(st.st_size);
    data.modified = st.st_mtim;
    return Write(false);
}

void SaveRecord::Remove() noexcept {
    if (fd_ < 0)
        return;
    struct stat mine, there;
    if (::fstat(fd_, &mine) == 0 && ::lstat(path_.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
        mine.st_ino == there.st_ino && sys::unlink(path_.c_str()) == 0)
        file_steps::SyncFolder(folder_);
    Close();
}

void SaveRecord::Close() noexcept {
    if (fd_ >= 0)
        ::close(fd_); // and with it the lock
    fd_ = -1;
}

bool LeftAsRecorded(const SaveRecordData& data, const struct stat& st) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == data.size && sameTime(st.st_mtim, data.modified))
        return true;
    // A write that a kill cut short leaves the size anywhere between.
    return data.pending && size >= std::min(data.size, data.nextSize) && size <= std::max(data.size, data.nextSize) &&
           notEarlier(st.st_mtim, data.notBefore);
}

bool CopyIsInItsPlace(const SaveRecordData& data) {
    const fs::path copy(data.copy);
    const fs::path file(data.file);
    if (data.copy.empty())
        return false;
    const std::string name = copy.filename().string();
    // "STEM.old", or "STEM.vendramo-XXXXXXXX.old": the names a save gives its copy.
    auto namedAfter = [&](const std::string& stem) {
        if (name == stem + ".old")
            return true;
        const std::string prefix = stem + ".vendramo-";
        if (name.size() != prefix.size() + 8 + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".old") != 0)
            return false;
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end() - 4,
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    };
    const std::string beside = CopyNameBeside(file.filename().string());
    if (!beside.empty() && folderOf(copy) == folderOf(file) && namedAfter(beside.substr(0, beside.size() - 4)))
        return true;
    std::string state;
    return StateFolder(false, state) == 0 && folderOf(copy) == fs::path(state).lexically_normal() &&
           !data.key.empty() && namedAfter(data.key);
}

bool IsRecordedCopy(const SaveRecordData& data) {
    struct stat st;
    if (data.copy.empty() || data.copyInode == 0 || !CopyIsInItsPlace(data) || ::lstat(data.copy.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
        return false;
    return static_cast<std::uint64_t>(st.st_dev) == data.copyDevice &&
           static_cast<std::uint64_t>(st.st_ino) == data.copyInode &&
           (data.copySize == kUnknownSize || static_cast<std::uint64_t>(st.st_size) == data.copySize);
}

int RemoveRecordedCopy(const SaveRecordData& data) {
    if (!IsRecordedCopy(data))
        return 0;
    if (sys::unlink(data.copy.c_str()) != 0)
        return errnoOr(EIO);
    const std::size_t slash = data.copy.rfind('/');
    file_steps::SyncFolder(slash == std::string::npos ? std::string(".") : data.copy.substr(0, slash));
    return 0;
}

std::string ChangedSaveRecordForTesting(const std::string& bytes, const std::function<void(SaveRecordData&)>& change) {
    std::string out = bytes;
    for (int index = 0; index < 2; ++index) {
        const std::string slot = slotOf(bytes, index);
        SaveRecordData data;
        std::uint64_t sequence = 0;
        if (!parsed(slot, index == 0, data, sequence))
            continue;
        change(data);
        std::string text = serialized(data, sequence);
        if (text.size() < usedOf(slot))
            text.append(usedOf(slot) - text.size(), '\0');
        const std::size_t from = static_cast<std::size_t>(index) * kSlotSize;
        if (out.size() < from + text.size())
            out.resize(from + text.size(), '\0');
        out.replace(from, text.size(), text);
    }
    return out;
}

} // namespace vendramo
