#include "document/files/pass_buffer.h"

namespace vendramo {

namespace {

// A buffer grown past this for one long line is not kept for the next pass.
constexpr std::size_t kLargestKept = 16u << 20;

std::vector<std::unique_ptr<std::vector<unsigned char>>>& spareBuffers() {
    thread_local std::vector<std::unique_ptr<std::vector<unsigned char>>> spare;
    return spare;
}

} // namespace

PassBuffer::PassBuffer() {
    auto& spare = spareBuffers();
    if (spare.empty()) {
        bytes_ = std::make_unique<std::vector<unsigned char>>();
    } else {
        bytes_ = std::move(spare.back());
        spare.pop_back();
    }
}

PassBuffer::~PassBuffer() {
    if (bytes_->size() <= kLargestKept)
        spareBuffers().push_back(std::move(bytes_));
}

} // namespace vendramo
