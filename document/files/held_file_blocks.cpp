// What HeldFile does the same whatever the system: the cache of blocks, and
// the news told to the window. Opening, reading and copying aside are the
// system's (see system_files.h).
#include "document/files/held_file.h"

#include "document/errors.h"

#include <algorithm>
#include <cstring>

namespace vendramo {

namespace {

std::mutex listenerMutex;
std::function<void(const HeldFileNews&)> listener;

} // namespace

std::shared_ptr<HeldFile> HeldFile::Open(const std::string& path) {
    ReadOnlyFile file;
    file.Open(path);
    return Open(file);
}

std::shared_ptr<HeldFile> HeldFile::OpenIfBig(const ReadOnlyFile& file) {
    const auto stamp = file.Stamp();
    if (!stamp || stamp->size < kReadWholeBelow)
        return nullptr;
    auto held = Open(file);
    return held->size() >= kReadWholeBelow ? held : nullptr;
}

// Called with the lock held, so that a listener taken away is never called
// afterwards; listeners only pass the news on.
void HeldFile::tell(const HeldFileNews& news) {
    std::lock_guard lock(listenerMutex);
    if (listener)
        listener(news);
}

// Once per file: the rows in view would otherwise bring the message back
// at every paint. Every command that fails to read says so itself.
void HeldFile::reportReadFailure(int err) const {
    if (!failureTold_.exchange(true))
        tell({HeldFileNews::Kind::ReadFailed, path_, err, this});
}

void HeldFile::endRead(bool changed, std::size_t unread, int err) const {
    if (changed)
        tell({HeldFileNews::Kind::Lost, path_, 0, this});
    if (unread > 0) {
        reportReadFailure(err);
        throw FileReadError(path_, err);
    }
}

void HeldFile::ReadThrough(std::uint64_t offset, void* out, std::size_t size) const {
    if (offset > size_ || size > size_ - offset)
        throw FileReadError(path_, 0);
    preadAll(offset, out, size);
}

void HeldFile::Read(std::uint64_t offset, void* out, std::size_t size) const {
    if (offset > size_ || size > size_ - offset)
        throw FileReadError(path_, 0);
    auto* bytes = static_cast<unsigned char*>(out);
    std::lock_guard lock(cacheMutex_);
    while (size > 0) {
        const std::uint64_t index = offset / kBlockSize;
        const std::size_t at = static_cast<std::size_t>(offset % kBlockSize);
        Block* block = last_ < cache_.size() && cache_[last_].index == index ? &cache_[last_] : nullptr;
        for (std::size_t i = 0; !block && i < cache_.size(); ++i)
            if (cache_[i].index == index)
                block = &cache_[i];
        if (!block) {
            block = &*std::min_element(cache_.begin(), cache_.end(),
                                       [](const Block& a, const Block& b) { return a.used < b.used; });
            if (!block->bytes)
                block->bytes.reset(new unsigned char[kBlockSize]);
            block->index = UINT64_MAX; // until it is read whole
            const std::uint64_t start = index * kBlockSize;
            preadAll(start, block->bytes.get(),
                     static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, size_ - start)));
            block->index = index;
        }
        block->used = ++clock_;
        last_ = static_cast<std::size_t>(block - cache_.data());
        const std::size_t n = std::min(size, kBlockSize - at);
        std::memcpy(bytes, block->bytes.get() + at, n);
        bytes += n;
        offset += n;
        size -= n;
    }
}

int HeldFile::LetGo() {
    std::lock_guard keep(keepMutex_);
    if (copied_.load())
        return 0;
    return copyAside();
}

void HeldFile::markLost(int err) {
    if (unheld_.exchange(Unheld::Lost) != Unheld::Lost)
        tell({HeldFileNews::Kind::Lost, path_, err, this});
}

void SetHeldFileListener(std::function<void(const HeldFileNews&)> l) {
    std::lock_guard lock(listenerMutex);
    listener = std::move(l);
}

} // namespace vendramo
