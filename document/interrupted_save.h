// What is left of a save into the file itself (see ReplacingFile) when the
// program was killed while writing: the file, maybe part new and part old,
// and the copy of its old bytes that was put aside before the first byte
// was written. Finding the copy, putting its bytes back, or dropping it.
//
// Where the copy is, so that it can be found from the file's name alone:
// beside the file as ".NAME.old" (NAME the file's own last name), or, where
// the file's folder takes no new file or the name would be too long, in the
// temporary folder under a name made of the file's device, inode and (where
// the file system keeps it) birth time, so that it is found through any of
// the file's hard links and never taken for a later file that reuses the
// inode. A copy gets that name only once all its bytes are on the disk, so
// a copy found is whole.
//
// The portable files (see system_files.h) never save in place: they leave
// no copy, and look for none.
#pragma once

#include "document/progress.h"
#include "document/system_files.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vendramo {

struct InterruptedSave {
    std::string file; // the file the copy belongs to (links followed)
    std::string copy; // the copy of its bytes from before the save
    std::uint64_t size = 0; // the copy's size: the file's size before the save
    bool inTemporaryFolder = false;
    // To make sure that neither was replaced after they were found.
    FileIdentity fileIdentity;
    FileIdentity copyIdentity;
};

// The copy left for `path` by an in-place save that never ended, if there is
// one. Symbolic links are followed. A copy is taken only when it is a plain
// file with one name, owned by this user, by root or by the file's owner:
// a copy planted by someone else in a shared folder is not offered.
std::optional<InterruptedSave> FindInterruptedSave(const std::string& path);
// The same for the file opened as `file`: the copy of the file that was
// opened, found by the name it was opened by (links followed) and by what
// the open file is, and none once that name leads to another file.
std::optional<InterruptedSave> FindInterruptedSave(const ReadOnlyFile& file);

// Writes the copy's bytes back into the file itself, so that the file keeps
// its inode, hard links, owner, group, mode and extended attributes, cuts it
// to the copy's size, gives it back the modification time it had before the
// save, syncs it, and then removes the copy. Gives back 0 or an errno value;
// throws Cancelled when the progress callback says stop.
//
// What can be checked before the first byte is written is (the file is
// still the one found and may be written, the copy can be read, the disk
// has room), and such a failure leaves the file and the copy as they were.
// The copy stays on any failure or stop: the old bytes are never lost.
int RestoreInterruptedSave(const InterruptedSave& found, const Progress& progress = {});

// Removes the copy: the file stays as it is. 0 or an errno value.
int DiscardInterruptedSave(const InterruptedSave& found);

} // namespace vendramo
