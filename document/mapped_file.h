// A big file's bytes mapped into memory instead of read into it: they are
// used where the system's file cache holds them, with no copy of ours to
// make, which for files of gigabytes is most of what a read costs.
//
// An opened document must still keep the bytes the file held when it was
// opened, whatever happens to the file afterwards. So the file is held with
// a read lease: before any program, this one included, may open the file
// for writing or cut it short, the system tells us and makes that program
// wait, and the bytes are first copied into memory of our own at the very
// same addresses. Nobody reading the bytes has to know when that happened.
//
// Where the system cannot promise that (a file of another user, a file
// system that other machines can change, a file that is open for writing
// right now, a system without leases), nothing is mapped and the caller
// reads the file as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vendramo {

class MappedFile {
public:
    // Below this size a plain read is as quick, and holds no open file.
    static constexpr std::uint64_t kSmallest = 4u << 20;

    // Maps the regular file open for reading only as `fd`, or gives back
    // nullptr. fd stays the caller's: the mapping holds a duplicate, which
    // carries the lease.
    static std::unique_ptr<MappedFile> Map(int fd);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

    // Brings bytes [from, from + length) in from the file now, as a read
    // would, so that a file that cannot be read fails here, with EIO,
    // rather than as a bus error wherever its bytes are first looked at.
    // Gives back 0, an errno value, or ENOSYS where the system cannot.
    int Load(std::size_t from, std::size_t length) noexcept;

private:
    MappedFile(int fd, unsigned char* data, std::size_t size) : fd_(fd), data_(data), size_(size) {}
    friend class FileKeeper;

    // Copies the file's bytes over the mapping, then lets the file go.
    // Called by the keeper only, with its lock held.
    void copyIn() noexcept;

    int fd_;            // -1 once the bytes are our own
    unsigned char* data_;
    std::size_t size_;
};

} // namespace vendramo
