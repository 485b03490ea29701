// What is left of a save into the file itself (see ReplacingFile) when the
// program was killed while writing: the file, maybe part new and part old,
// and the copy of its old bytes that was put aside before the first byte
// was written. Finding the copy, putting its bytes back, keeping them as a
// file of their own, or dropping them.
//
// Where the copy is: beside the file, where the file's folder is one in
// which no other user may remove or replace it (".NAME.old", or another
// name where that one is taken), else in the user's own state folder
// ($XDG_STATE_HOME/vendramo, ~/.local/state/vendramo by default), which
// only the user may enter. Either outlives a restart. A record of the save
// in the state folder, named after the file's identity (device, inode and,
// where the file system keeps it, birth time), says which copy belongs to
// the file and how the save left the file: so the copy is found through any
// of the file's hard links, never for a later file that reuses the inode,
// and offered back only while the file is as the save left it. A copy gets
// its name only once all its bytes are on the disk, so a copy found is whole.
//
// A record is obeyed only where it proves itself (see save_record.h): one
// that cannot be read, is not this user's, is damaged, or names as its copy
// a file that is not where the program puts copies never gets a file
// removed or written, and never keeps the file from being opened or saved.
// It is told of instead (UnprovenRecord), with where a copy of the file's
// old bytes may be.
//
// The portable files (see system_files.h) never save in place: they leave
// no copy, and look for none.
#pragma once

#include "document/files/system_files.h"
#include "document/progress.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vendramo {

// errno-like value for "the file was changed since the interrupted save
// left it": its copy is not written over the newer bytes.
inline constexpr int kChangedSinceSave = -5;

struct InterruptedSave {
    std::string file;           // the file the copy belongs to, by the name it was found by (links followed)
    std::string copy;           // the copy of its bytes from before the save; empty when the copy is gone
    std::string savedAs;        // the name the interrupted save wrote the file by
    std::string key;            // the save's record (see save_record.h)
    std::uint64_t size = 0;     // the copy's size: the file's size before the save
    bool inStateFolder = false; // the copy is in the user's state folder, not beside the file
    // The file is no longer as the interrupted save left it: someone wrote
    // to it since. Its copy is not put back then, only kept as a file of its own.
    bool changedSince = false;
    // To make sure that neither was replaced after they were found.
    FileIdentity fileIdentity;
    FileIdentity copyIdentity;
};

// A record of a save found for a file and not obeyed: the file is opened as
// it is, and the user told what was found and where.
struct UnprovenRecord {
    enum class Fault {
        Unreadable,    // it cannot be opened or read (error says why)
        NotOurs,       // another user's, a symbolic link, or no regular file of one name
        Damaged,       // cut short or garbled
        CopyElsewhere, // whole, but it names as its copy a file where the program puts none (namedCopy)
    };
    Fault fault = Fault::Damaged;
    int error = 0;
    std::string record;    // where it is
    std::string namedCopy; // CopyElsewhere: the file it names, left alone
    // A file where the program puts this file's copy, of this user's, which
    // may hold the file's bytes from before the save; empty when none is there.
    std::string copy;
};

// The interrupted save of the file `path` leads to (links followed), if
// there was one: also when its copy is gone (copy is then empty), since the
// file may be damaged. None while a save into the file runs. Throws
// FileReadError when the save's record is there but the disk fails to give
// it back. A record that does not prove itself gives none, and is described
// in `unproven` when given.
std::optional<InterruptedSave> FindInterruptedSave(const std::string& path,
                                                   std::optional<UnprovenRecord>* unproven = nullptr);
// The same for the file opened as `file`, and none once the name it was
// opened by leads to another file.
std::optional<InterruptedSave> FindInterruptedSave(const ReadOnlyFile& file,
                                                   std::optional<UnprovenRecord>* unproven = nullptr);

struct RestoreResult {
    int error = 0;    // 0, an errno value, kChangedSinceSave or kAnotherSaveRunning
    int copyKept = 0; // the file restored, the copy could not be removed: why
};

// Writes the copy's bytes back into the file itself, so that the file keeps
// its inode, hard links, owner, group, mode and extended attributes, cuts it
// to the copy's size, gives it back the modification time it had before the
// save, syncs it, and then removes the copy. Throws Cancelled when the
// progress callback says stop.
//
// What can be checked before the first byte is written is (the file is
// still the one found, as the save left it, and may be written; the copy
// can be read; the disk has room), and such a failure leaves the file and
// the copy as they were. The copy stays on any failure or stop: the old
// bytes are never lost. Once the file is restored, the save is over for
// good, even when its copy cannot be removed (copyKept says why): the copy
// is then no longer offered, nor does it keep saves from going on.
RestoreResult RestoreInterruptedSave(const InterruptedSave& found, const Progress& progress = {});

// Puts the copy's bytes into the new file `destination` (which may not be
// there yet), with the time the file had before the save, and then drops
// the copy: the file stays as it is. The new file is never more open than
// the file and the copy were: it gets the file's owner and group where the
// user may give them, and the file's permission bits less those the copy
// lacked (made 0600, a copy keeps a private file's bytes private). 0 or an errno value; on a failure or a
// stop nothing is made and the copy stays.
int KeepCopyAsFile(const InterruptedSave& found, const std::string& destination, const Progress& progress = {});

// Removes the copy, and the save's record with it: the file stays as it is,
// and is no longer taken for damaged. 0 or an errno value (the copy could
// not be removed; it is no longer offered all the same).
int DiscardInterruptedSave(const InterruptedSave& found);

} // namespace vendramo
