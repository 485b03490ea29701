// The one way the program writes a file: so that a failure, a cancel or a
// killed program leaves the old file whole and nothing else behind, and a
// completed save keeps what the old file was (mode, owner, extended
// attributes, hard links, the link it was reached through).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace vendramo {

// errno-like value for "the target is no regular file" (a FIFO, a device, a
// socket): nothing is written to it.
inline constexpr int kNotAFile = -2;
// errno-like value for "an earlier save into this file never ended, and its
// copy of the file's old bytes is still there": this save is refused until
// that copy is restored or dropped.
inline constexpr int kEarlierCopyLeft = -3;
// errno-like value for "another save into this file, in place, is running
// now" (in another window or program): this one is refused.
inline constexpr int kAnotherSaveRunning = -4;
// errno-like value for "the save must go into the file itself, and the
// user's state folder, which such a save keeps its record in, cannot be
// used": nothing is written. unusableStateFolder() says which and why.
inline constexpr int kNoStateFolder = -6;

// A folder the program cannot use, and why, for the user.
struct UnusableFolder {
    std::string path;
    std::string reason; // "it is a symbolic link"
};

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
// a copy of its old bytes is put aside, beside it or in the user's state
// folder, and the copy goes once the new bytes are synced; a failure or a
// cancel puts the old bytes back from it. A record of the save, found from
// the file's identity (see interrupted_save.h), says where the copy is; the
// copy gets its name only once it is whole, so that a killed save can be
// undone when the file is next opened. Where an earlier save left its copy,
// the save is refused with kEarlierCopyLeft and the copy is kept; while
// another save into the file in place runs, with kAnotherSaveRunning; and
// where the state folder cannot be used, with kNoStateFolder, before
// anything is written (the file is then still writable by Save As).
//
// Where the system's files are the portable ones (see system_files.h), the
// bytes always go to a named temporary file beside the target, renamed over
// it once complete; the new file takes the old one's mode only, and nothing
// is written in place.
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

    int Open(); // 0, errno, kNotAFile, kEarlierCopyLeft, kAnotherSaveRunning or kNoStateFolder
    int Write(const void* data, std::size_t size); // 0 or errno
    int Commit();                                  // 0 or errno

    // Whether Open() chose to write into the old file itself.
    bool inPlace() const noexcept;
    // After Open() gave kNoStateFolder: the state folder, and why it cannot be used.
    const UnusableFolder& unusableStateFolder() const noexcept;

private:
    class Writer; // as the system's files are written (see system_files.h)
    std::unique_ptr<Writer> writer_;
};

} // namespace vendramo
