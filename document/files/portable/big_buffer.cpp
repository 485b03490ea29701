// BigBuffer's memory in standard C++ alone: the heap, whatever the size,
// and a copy into a bigger block to grow. Nothing is ever mapped here.
#include "document/files/big_buffer.h"

#include <cstring>
#include <new>
#include <utility>

namespace vendramo {

BigBuffer::BigBuffer(std::size_t size) : size_(size) {
    if (size > 0)
        data_ = new unsigned char[size];
}

void BigBuffer::resize(std::size_t size) {
    if (size <= size_) {
        size_ = size;
        return;
    }
    BigBuffer bigger(size);
    if (size_ > 0)
        std::memcpy(bigger.data_, data_, size_);
    *this = std::move(bigger);
}

void BigBuffer::release() noexcept {
    delete[] data_;
    data_ = nullptr;
}

} // namespace vendramo
