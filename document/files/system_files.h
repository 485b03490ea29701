// What the document asks of the system's files, in one place.
//
// Two implementations give it:
//   - document/files/linux/: descriptors, leases, unnamed files, extended
//     attributes and owners; what the program does on Linux.
//   - document/files/portable/: standard C++ alone (std::filesystem and the C
//     streams): a named temporary file in the target's folder renamed over
//     it, plain reads, nothing held, mode kept but no owner or extended
//     attributes. Built where the system is not Linux, or on Linux with
//     VENDRAMO_PORTABLE_FILES=ON.
//
// Besides what is declared here, each gives ReplacingFile
// (replacing_file.h), HeldFile's opening and reading (held_file.h) and the
// recovery of an interrupted save (interrupted_save.h). Failures come back
// as errno values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace vendramo {

// Which file a name leads to, so that two names, or one name at two times,
// can be told to lead to the same file or not. Where the system numbers
// its files, the device and the file's number on it; elsewhere the file's
// full name, links followed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    std::string name;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a file is on disk now: which file, its size and when it was last
// changed (in nanoseconds, to be compared with another stamp only).
struct FileStamp {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    // When the file was made, where the system tells (0: not known). A file
    // deleted and made anew may get the number of the one before; it does
    // not get its birth.
    std::int64_t bornNs = 0;
};

// The stamp of the file `path` leads to (links followed); none when there
// is no such file or it cannot be looked at.
std::optional<FileStamp> StampOf(const std::string& path);

// A regular file opened for reading only, as every reader here opens files.
// The name is looked up once, by Open: what is asked afterwards (the stamp,
// the bytes, a copy left by an interrupted save) is asked of the file that
// was opened, whatever the name leads to by then. Where the system's files
// are the portable ones, the name is all there is to look at: the stamp is
// the name's.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile() { Close(); }
    ReadOnlyFile(ReadOnlyFile&& other) noexcept
        : path_(std::move(other.path_)), stream_(std::exchange(other.stream_, nullptr)), error_(other.error_) {}
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept {
        if (this != &other) {
            Close();
            path_ = std::move(other.path_);
            stream_ = std::exchange(other.stream_, nullptr);
            error_ = other.error_;
        }
        return *this;
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens the regular file `path` leads to. Gives back 0, or an errno
    // value (also kept as error()): EISDIR for a folder, EACCES for a FIFO,
    // socket or device, which hold no document and could keep a read
    // waiting.
    int Open(const std::string& path);

    bool isOpen() const noexcept { return stream_ != nullptr; }
    // The name it was opened by, and what the open gave back.
    const std::string& path() const noexcept { return path_; }
    int error() const noexcept { return error_; }
    // The open file, read from its start; it stays this object's.
    std::FILE* stream() const noexcept { return stream_; }
    // What the opened file is now; none when it cannot be looked at.
    std::optional<FileStamp> Stamp() const;
    // Reads up to `size` bytes at the file's position, as the system reads
    // (fewer may come): how many were read, 0 at the end, or -1 with errno
    // set.
    std::ptrdiff_t ReadSome(void* out, std::size_t size);

    void Close() noexcept {
        if (stream_)
            std::fclose(std::exchange(stream_, nullptr));
    }

private:
    std::string path_;
    std::FILE* stream_ = nullptr;
    int error_ = 0;
};

} // namespace vendramo
