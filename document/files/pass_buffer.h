// A buffer for one pass over a big file: reads go into it a few megabytes
// at a time. Each thread keeps the buffers its passes used and hands them to
// its next passes, because fresh memory costs more to touch than the reads
// themselves; a pass started inside another (a nested read) gets a buffer
// of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace vendramo {

class PassBuffer {
public:
    PassBuffer();
    ~PassBuffer();
    PassBuffer(const PassBuffer&) = delete;
    PassBuffer& operator=(const PassBuffer&) = delete;

    // Room for at least `size` bytes; what the buffer held is kept.
    unsigned char* reserve(std::size_t size) {
        if (bytes_->size() < size)
            bytes_->resize(size);
        return bytes_->data();
    }
    unsigned char* data() noexcept { return bytes_->data(); }
    std::size_t size() const noexcept { return bytes_->size(); }

private:
    std::unique_ptr<std::vector<unsigned char>> bytes_;
};

} // namespace vendramo
