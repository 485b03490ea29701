// BigBuffer's memory on Linux: big buffers are mapped, with transparent huge
// pages, and grow by moving their pages; small ones come from the heap.
#include "document/files/big_buffer.h"

#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace vendramo {

namespace {
// Below this, the ordinary heap is as fast and wastes less.
constexpr std::size_t kMapThreshold = 4u << 20;
} // namespace

BigBuffer::BigBuffer(std::size_t size) : size_(size) {
    if (size == 0)
        return;
    if (size >= kMapThreshold) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        madvise(p, size, MADV_HUGEPAGE);
        data_ = static_cast<unsigned char*>(p);
        mapped_ = size;
        return;
    }
    data_ = new unsigned char[size];
}

void BigBuffer::resize(std::size_t size) {
    if (size <= size_ || (mapped_ && size <= mapped_)) {
        size_ = size;
        return;
    }
    if (mapped_) {
        void* p = mremap(data_, mapped_, size, MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        madvise(p, size, MADV_HUGEPAGE);
        data_ = static_cast<unsigned char*>(p);
        mapped_ = size_ = size;
        return;
    }
    BigBuffer bigger(size);
    if (size_ > 0)
        std::memcpy(bigger.data_, data_, size_);
    *this = std::move(bigger);
}

void BigBuffer::release() noexcept {
    if (mapped_) {
        munmap(data_, mapped_);
        data_ = nullptr;
        mapped_ = 0;
        return;
    }
    delete[] data_;
    data_ = nullptr;
}

} // namespace vendramo
