// A big opened file, read a block at a time as its rows are wanted, that
// keeps showing what the file held when it was opened.
//
// Nothing is read at open but the file's size: the grid, a check or a save
// read the blocks they need, with pread, so a file of any size opens at
// once and memory does not grow with it (a bounded cache of blocks).
//
// Other programs may write, append to, cut short, delete or rename over
// the file while it is open. Deleting and renaming change nothing for an
// open descriptor. For the rest the file is held with a read lease: before
// any program (this one too) may open it for writing or cut it short, the
// system tells us and makes that program wait, and the file's bytes are
// first copied aside: a clone where the file system makes them, else an
// unnamed file on a disk with room (the temporary folder, the user's cache
// folder, beside the file), else memory, only where the copy fits well
// within what the process may take. Reads then go to the copy, which holds
// the same bytes, and the other program goes on.
//
// Where no lease can be had (a file of another user, a network or FUSE
// file system, a file open for writing elsewhere), or the copy cannot be
// made (no room on disk nor in memory: the lease is let go at once), the
// file is "unheld": its rows may change under the document. The
// window says so, and asks before a save over it.
//
// A read that fails (a disk error, a file cut short that could not be held)
// throws FileReadError naming the file; nothing here ever maps the file, so
// no failure can become a bus error.
//
// Where the system's files are the portable ones (see system_files.h), no
// file is held (Unheld::Unsupported): rows are read from the file itself,
// and letting go of it, as a save over it does first, reads all its bytes
// into memory.
#pragma once

#include "document/files/system_files.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vendramo {

struct HeldFileNews;

// Files below this size, typed or table files, are read whole at open: as
// quick as reading a block, and nothing stays open. Bigger ones are read as
// their rows are wanted, and held as they were opened (HeldFile).
inline constexpr std::uint64_t kReadWholeBelow = 4u << 20;

class HeldFile {
public:
    // Why a file is not held as opened.
    enum class Unheld {
        No,             // held: it shows what it held when opened
        OpenForWriting, // another program has it open for writing
        NotOurs,        // a file of another user: the system gives no lease
        Remote,         // a network or user-space file system
        Lost,           // it was held, but could not be copied when another program wanted to change it
        Unsupported,    // this system has no leases
    };

    // Holds the file opened as `file`, through a descriptor of its own on
    // what was opened (the name is not looked up again), and takes its
    // size. Throws InOutError, for a file that could not be opened too.
    static std::shared_ptr<HeldFile> Open(const ReadOnlyFile& file);
    // The same, opening the regular file `path` first. Throws InOutError
    // ("File access denied" for a FIFO, device or socket).
    static std::shared_ptr<HeldFile> Open(const std::string& path);
    // Holds the opened file where it is big (kReadWholeBelow or more, once
    // held: a file cut short meanwhile is read whole); nullptr for a small
    // one, which is better read whole. Throws as Open.
    static std::shared_ptr<HeldFile> OpenIfBig(const ReadOnlyFile& file);

    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    const std::string& path() const noexcept { return path_; }
    std::uint64_t size() const noexcept { return size_; }
    const FileIdentity& identity() const noexcept { return identity_; }

    Unheld unheld() const noexcept { return unheld_.load(); }
    // Whether the bytes now come from a copy of ours rather than the file.
    bool copied() const noexcept { return copied_.load(); }

    // Reads size bytes from offset (offset + size <= size()), through the
    // cache of blocks. Throws FileReadError.
    void Read(std::uint64_t offset, void* out, std::size_t size) const;
    // The same, past the cache: for passes over many blocks, which would
    // only push out the blocks in view.
    void ReadThrough(std::uint64_t offset, void* out, std::size_t size) const;

    // Makes the document stop reading from the file itself: copies the
    // bytes aside now, as when another program wants to write. A save that
    // rewrites the file in place calls this first. 0 or an errno value.
    int LetGo();

    // The bytes a block of the cache holds, and how many blocks it keeps.
    static constexpr std::size_t kBlockSize = 256u << 10;
    static constexpr std::size_t kCachedBlocks = 128;

    // For tests: how many reads went to the file (or its copy) so far.
    std::uint64_t readsForTesting() const noexcept { return reads_.load(); }

private:
    // The file, or the copy of it once made, as the system reads it (see
    // system_files.h).
    struct Source;
    HeldFile(std::string path, std::uint64_t size, FileIdentity identity, std::unique_ptr<Source> source);
    friend class FileKeeper;

    void preadAll(std::uint64_t offset, void* out, std::size_t size) const;
    // Copies the file aside and reads from the copy from then on. Called
    // with keepMutex_ held. 0 or an errno value.
    int copyAside();
    void markLost(int err);
    void reportReadFailure(int err) const;
    // The end of a read: tells of a file found changed, and throws when
    // `unread` bytes could not be read (err, or the file is now shorter).
    void endRead(bool changed, std::size_t unread, int err) const;
    static void tell(const HeldFileNews& news);

    const std::string path_;
    const std::uint64_t size_;
    const FileIdentity identity_;
    const std::unique_ptr<Source> source_;
    std::mutex keepMutex_; // one copy at a time
    std::atomic<Unheld> unheld_{Unheld::No};
    std::atomic<bool> copied_{false};
    mutable std::atomic<bool> failureTold_{false}; // a failed read was told of
    mutable std::atomic<std::uint64_t> reads_{0};

    struct Block {
        std::uint64_t index = UINT64_MAX;
        std::uint64_t used = 0; // last use, for the least recently used
        std::unique_ptr<unsigned char[]> bytes;
    };
    mutable std::mutex cacheMutex_;
    mutable std::vector<Block> cache_;
    mutable std::uint64_t clock_ = 0;
    mutable std::size_t last_ = 0; // the block read last: rows in view come from one or two
};

// What happened to a held file, as the window is told of it. Called on any
// thread.
struct HeldFileNews {
    enum class Kind { ReadFailed, Lost };
    Kind kind;
    std::string path;
    int error = 0; // errno
    const HeldFile* file = nullptr;
};
void SetHeldFileListener(std::function<void(const HeldFileNews&)> listener);

// Makes every opened document reading the file let go of it, as
// HeldFile::LetGo. 0 or the first errno value.
int ReleaseHeldFile(const FileIdentity& file);

// For tests: the next copies aside fail with this errno (0: they work).
void FailCopiesAsideForTesting(int err);

} // namespace vendramo
