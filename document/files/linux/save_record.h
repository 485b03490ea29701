// The record an in-place save keeps of itself while it runs, in the user's
// own state folder (see StateFolder), so that what a killed save left is
// found from any of the file's names and only ever for that file.
//
// The record is named after the file's identity (device, inode and, where
// the file system keeps it, birth time): any hard link of the file leads to
// it, and a later file that reuses the inode does not. It says where the
// copy of the file's old bytes is (beside the file or in the state folder),
// which file that copy is, and the size and modification time the save last
// left the file with, so that a copy is offered back only while nobody else
// has changed the file since.
//
// The save holds a lock on its record (an open file description lock) for
// as long as it runs: a record that is locked belongs to a save running now
// (in another window or program), one that is not to a save that was
// interrupted. The lock goes with the process, however it ends.
//
// The record file holds two versions of the record, the last one synced
// and the one written since, each ending with a check sum of all it holds
// and numbered in the order written: a power cut while one is written,
// which may keep some of its sectors and lose others, leaves the other one
// whole, and the newer of the whole ones is read (see SaveRecord::Write).
//
// A record is taken only when it is a regular file of this user's with one
// name, reached without a symbolic link, and whole: one of its versions is
// (records of the earlier versions, which hold one with no number, and in
// the first version no check sum, are taken when whole). A copy it names is
// taken only where the program puts copies (beside the file the record
// names, under a copy's name for it; or in the state folder, under the
// record's key) and only when it is the very file the save made: a regular
// file of this user's with one name, of the device, inode and size
// recorded. Anything else is not obeyed: no file is
// removed or written from it. It is told of when the file is opened (see
// interrupted_save.h), and a save that needs the record's name removes it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace vendramo {

// The folder where records, and the copies that cannot be kept beside their
// files, live: $XDG_STATE_HOME/vendramo, or ~/.local/state/vendramo (see
// user_folders.h). Only this user may enter it (created 0700). With
// `create`, made as needed. Gives 0 and the folder's path, or an errno
// value, the folder's name and, in `reason`, why it cannot be used, for the
// user: it cannot be made, or is not this user's own (then it is not used).
int StateFolder(bool create, std::string& path, std::string* reason = nullptr);

// The copy's size in a record of the first version, which did not keep it.
inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t(0);

// What SaveRecord::Open finds under a record's name that is not taken.
inline constexpr int kRecordNotOurs = -20; // another user's, a link, or no regular file of one name
inline constexpr int kRecordDamaged = -21; // cut short, garbled, or of another file

enum class SavePhase {
    Copying, // the copy is being made: the file is not touched yet
    Writing, // the file is being written: the copy holds its old bytes
    Done,    // the file is whole (saved, put back, restored or kept as it is): nothing to offer
};

struct SaveRecordData {
    SavePhase phase = SavePhase::Copying;
    std::string key;  // the file's identity, as the record's name
    std::string file; // the file's name when the save began, for the user
    std::string copy; // the copy's path: where it is, or is to be named
    std::uint64_t copyDevice = 0;
    std::uint64_t copyInode = 0;
    std::uint64_t copySize = kUnknownSize; // once made
    // The file as the save last left it...
    std::uint64_t size = 0;
    struct timespec modified {};
    // ... and, while a write is on its way, the size it leaves the file
    // with: a write changes the modification time to one no earlier than
    // notBefore. A save killed in the middle of that write left the file
    // with a size between the two and such a time.
    bool pending = false;
    std::uint64_t nextSize = 0;
    struct timespec notBefore {};
};

// The record's name for the file open as `fd`: its identity. Empty when
// the file cannot be looked at.
std::string SaveRecordKey(int fd);

// An open, locked record.
class SaveRecord {
public:
    SaveRecord() = default;
    ~SaveRecord() { Close(); }
    SaveRecord(const SaveRecord&) = delete;
    SaveRecord& operator=(const SaveRecord&) = delete;

    // Makes the record for a save that begins (phase Copying), locked,
    // under its name in the state folder. EEXIST when a record is there
    // already: see Open.
    int Create(const SaveRecordData& data);

    // Opens the record under the name `key` in the state folder. ENOENT
    // when there is none (or no state folder); kRecordNotOurs when what is
    // there is not a record file of this user's; kRecordDamaged when what
    // it holds is no whole record of that key; EAGAIN when a running save
    // holds it (with `lock`: taken for this process until Close, else only
    // tried and let go); another errno value when it cannot be opened (a
    // record of mode 000: EACCES) or the disk fails to read it. path()
    // names what was looked at, whatever the answer.
    int Open(const std::string& key, bool lock);

    // Writes the data as it is now, as the record's newer version. Synced
    // with `sync`: then it is the version a power cut leaves whole.
    int Write(bool sync);
    // Before the file open as `fd` is written to: the size that write leaves it with.
    int WillWrite(std::uint64_t nextSize);
    // After: the size and time it left the file with.
    int Wrote(int fd);

    // Removes the record (while it is the one opened) and lets it go.
    void Remove() noexcept;
    // Lets the record go, leaving it where it is.
    void Close() noexcept;

    bool isOpen() const noexcept { return fd_ >= 0; }
    const std::string& path() const noexcept { return path_; }
    SaveRecordData data;

private:
    int fd_ = -1;
    std::string path_;
    std::string folder_;
    // The file's two slots (see Write): the one that holds the version last
    // synced, or read; the sequence of the version last written or read;
    // how much of each slot is in use; whether the version read is synced.
    int keptSlot_ = 1;
    std::uint64_t sequence_ = 0;
    std::size_t used_[2] = {0, 0};
    bool synced_ = true;
};

// Whether the file now (`st`) is as the save the record tells of left it.
bool LeftAsRecorded(const SaveRecordData& data, const struct stat& st);

// Whether the record names its copy where the program puts copies: beside
// the file the record names, as ".NAME.old" or ".NAME.vendramo-XXXXXXXX.old",
// or in the state folder as "KEY.old" or "KEY.vendramo-XXXXXXXX.old".
bool CopyIsInItsPlace(const SaveRecordData& data);

// Whether the record's copy is there, in its place, and is the very file
// the save made: a regular file of this user's with one name (symbolic
// links not followed), of the device, inode and size recorded.
bool IsRecordedCopy(const SaveRecordData& data);

// Removes the record's copy when it is there; 0, or an errno value.
int RemoveRecordedCopy(const SaveRecordData& data);

// The bytes of a record file (`bytes`, as read from it) with each whole
// version of the record they hold changed by `change` and written again in
// its place as the program writes it, check sum and all; what is not whole
// stays as it is, byte for byte. For tests that lay out what a power cut left with
// new inodes, where the record must name them as a restart would have kept
// the old ones.
std::string ChangedSaveRecordForTesting(const std::string& bytes, const std::function<void(SaveRecordData&)>& change);

} // namespace vendramo
