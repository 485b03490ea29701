// A block of bytes for whole files. Files of hundreds of megabytes are read
// into it at once, so on Linux it is mapped with transparent huge pages:
// first-touch page faults dominate such reads otherwise.
//
// Its memory is taken as the system's files are used (see system_files.h):
// mapped in document/files/linux/, from the heap alone in document/files/portable/.
#pragma once

#include <cstddef>

namespace vendramo {

class BigBuffer {
public:
    BigBuffer() = default;
    explicit BigBuffer(std::size_t size); // uninitialised; throws std::bad_alloc
    ~BigBuffer();
    BigBuffer(BigBuffer&& other) noexcept;
    BigBuffer& operator=(BigBuffer&& other) noexcept;
    BigBuffer(const BigBuffer&) = delete;
    BigBuffer& operator=(const BigBuffer&) = delete;

    unsigned char* data() noexcept { return data_; }
    const unsigned char* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    // Makes room for `size` bytes, keeping the bytes there are. A mapped
    // buffer grows by moving its pages, not by copying them, so a text of
    // hundreds of megabytes can be written into a buffer that grows as it
    // goes. Throws std::bad_alloc.
    void resize(std::size_t size);
    // Makes the buffer look shorter; the memory stays until destruction.
    void truncate(std::size_t size) noexcept {
        if (size < size_)
            size_ = size;
    }

private:
    void release() noexcept;

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // bytes mapped, 0 when allocated with new[]
};

} // namespace vendramo
