#include "document/files/held_file.h"

#include "document/errors.h"
#include "document/files/big_buffer.h"
#include "document/files/file_steps.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

namespace vendramo {

// The file read with plain reads, until its bytes are read into memory.
// One read at a time: a read moves the stream's place.
struct HeldFile::Source {
    std::int64_t modifiedNs = 0;
    mutable std::mutex mutex;
    mutable std::ifstream file;
    BigBuffer copy; // all the file's bytes, once let go of

    // Reads size bytes at offset. 0, or an errno value (0 too when the file
    // ended first: size is then left above 0).
    int read(std::uint64_t offset, unsigned char*& out, std::size_t& size) const {
        errno = 0;
        file.clear();
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
        const auto got = static_cast<std::size_t>(file.gcount());
        out += got;
        size -= got;
        return size > 0 && file.bad() ? errnoOr(EIO) : 0;
    }

    // Whether the file under that name has changed since it was opened, by
    // its size and time. Nothing is held here, so the name is all there is
    // to look at: a file renamed over it counts as a change.
    bool changedSinceOpen(const std::string& path, std::uint64_t size) const {
        std::error_code ec;
        const std::uint64_t now = std::filesystem::file_size(path, ec);
        if (ec)
            return false; // gone: what is open is still the file opened
        const auto modified = std::filesystem::last_write_time(path, ec);
        return !ec && (now != size ||
                       std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count() !=
                           modifiedNs);
    }
};

namespace {

std::atomic<int> failCopies{0};

// The files open now, for ReleaseHeldFile.
std::mutex openMutex;
std::vector<HeldFile*> openFiles;

} // namespace

HeldFile::HeldFile(std::string path, std::uint64_t size, FileIdentity identity, std::unique_ptr<Source> source)
    : path_(std::move(path)), size_(size), identity_(std::move(identity)), source_(std::move(source)),
      cache_(kCachedBlocks) {}

std::shared_ptr<HeldFile> HeldFile::Open(const ReadOnlyFile& opened) {
    if (!opened.isOpen())
        throw InOutError(InOutError::codeForErrno(opened.error() != 0 ? opened.error() : EBADF));
    // Standard C++ has no second stream on an open file: the name is opened
    // again, as it is looked at again for changes.
    const std::string& path = opened.path();
    const auto stamp = opened.Stamp();
    auto source = std::make_unique<Source>();
    source->file.open(path, std::ios::binary);
    if (!stamp || !source->file)
        throw InOutError(InOutError::codeForErrno(errnoOr(EIO)));
    source->modifiedNs = stamp->modifiedNs;
    std::shared_ptr<HeldFile> file(new HeldFile(path, stamp->size, stamp->identity, std::move(source)));
    file->unheld_ = Unheld::Unsupported;
    std::lock_guard lock(openMutex);
    openFiles.push_back(file.get());
    return file;
}

HeldFile::~HeldFile() {
    std::lock_guard lock(openMutex);
    if (const auto it = std::find(openFiles.begin(), openFiles.end(), this); it != openFiles.end())
        openFiles.erase(it);
}

void HeldFile::preadAll(std::uint64_t offset, void* out, std::size_t size) const {
    auto* bytes = static_cast<unsigned char*>(out);
    int err = 0;
    bool changed = false; // noticed changed by this read
    {
        std::lock_guard lock(source_->mutex);
        if (copied_.load()) {
            if (size > 0)
                std::memcpy(bytes, source_->copy.data() + offset, size);
            size = 0;
        } else {
            err = source_->read(offset, bytes, size);
        }
        reads_.fetch_add(1, std::memory_order_relaxed);
        if (size == 0 && !copied_.load() && source_->changedSinceOpen(path_, size_) &&
            const_cast<HeldFile*>(this)->unheld_.exchange(Unheld::Lost) != Unheld::Lost)
            changed = true;
    }
    endRead(changed, size, err);
}

int HeldFile::copyAside() {
    int err = failCopies.load();
    bool changed = false;
    {
        std::lock_guard lock(source_->mutex);
        if (err == 0 && size_ > SIZE_MAX)
            err = ENOMEM;
        if (err == 0) {
            try {
                BigBuffer copy(static_cast<std::size_t>(size_));
                unsigned char* at = copy.data();
                std::size_t left = copy.size();
                err = source_->read(0, at, left);
                if (err == 0 && left > 0)
                    err = EIO; // shorter now than when it was opened
                if (err == 0) {
                    source_->copy = std::move(copy);
                    source_->file.close();
                    copied_ = true;
                }
            } catch (const std::bad_alloc&) {
                err = ENOMEM;
            }
        }
        // A file that may have changed before it was read may have been
        // copied partly new.
        changed = err == 0 && source_->changedSinceOpen(path_, size_);
    }
    if (err != 0 || changed)
        markLost(err);
    return err;
}

int ReleaseHeldFile(const FileIdentity& file) {
    std::lock_guard lock(openMutex);
    int first = 0;
    for (HeldFile* held : openFiles)
        if (held->identity() == file)
            if (const int err = held->LetGo(); err != 0 && first == 0)
                first = err;
    return first;
}

void FailCopiesAsideForTesting(int err) { failCopies = err; }

} // namespace vendramo
