// The one way the program writes a file: so that a failure, a cancel or a
// killed program leaves the old file whole and nothing else behind, and a
// completed save keeps what the old file was (mode, owner, extended
// attributes, hard links, the link it was reached through).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vendramo {

// errno-like value for "the target is no regular file" (a FIFO, a device, a
// socket): nothing is written to it.
inline constexpr int kNotAFile = -2;
// errno-like value for "an earlier save into this file never ended, and its
// copy of the file's old bytes is still there": this save is refused until
// that copy is restored or dropped.
inline constexpr int kEarlierCopyLeft = -3;

// Writes a new file that replaces `path` only when Commit() succeeds.
//
// Usually the bytes go to an unnamed file in the target's folder, which gets
// a short name of its own only once it is complete and synced, and is then
// renamed over the target; where the file system has no unnamed files, a
// named one with a short name takes its place. The new file takes the old
// one's mode, owner, group and extended attributes.
//
// Where replacing would lose something (a second hard link, an owner or a
// mode bit the process may not give a new file, a folder in which no new
// file can be made), the bytes are written into the old file itself: first
// a copy of its old bytes is put aside, beside it or in the temporary
// folder, and the copy goes once the new bytes are synced; a failure or a
// cancel puts the old bytes back from it. The copy has a name that can be
// found from the file's (see interrupted_save.h) and gets it only once it
// is whole, so that a killed save can be undone when the file is next
// opened. Where an earlier save left its copy under that name, the save is
// refused with kEarlierCopyLeft and the copy is kept.
//
// A symbolic link is followed to the file it names, which is created when
// missing. A writer destroyed without Commit() leaves the old file as it was
// and nothing else behind.
class ReplacingFile {
public:
    explicit ReplacingFile(std::string path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    int Open();                                    // 0, errno, kNotAFile or kEarlierCopyLeft
    int Write(const void* data, std::size_t size); // 0 or errno
    int Commit();                                  // 0 or errno

    // Whether Open() chose to write into the old file itself.
    bool inPlace() const noexcept { return way_ == Way::InPlace; }

private:
    enum class Way { None, Unnamed, Named, InPlace, Done };

    int openNew();
    int openInPlace();
    int putCopyAside();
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

    std::string backup_; // the copy of the old bytes, when in place, once named
    int backupFd_ = -1;
};

// For tests: behave as on a file system that has no unnamed files, so that
// the named temporary file is used.
void RefuseUnnamedFilesForTesting(bool refuse);

} // namespace vendramo
