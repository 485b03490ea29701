// What a held file tells the window (lost, changed, rows that could not be
// read), heard on whichever thread tells it, for a test to read back.
#pragma once

#include "document/files/held_file.h"

#include <mutex>
#include <utility>
#include <vector>

namespace vendramo::test {

class HeldFileNewsroom {
public:
    HeldFileNewsroom() {
        SetHeldFileListener([this](const HeldFileNews& news) {
            std::lock_guard lock(mutex_);
            heard_.push_back(news);
        });
    }
    ~HeldFileNewsroom() { SetHeldFileListener(nullptr); }
    HeldFileNewsroom(const HeldFileNewsroom&) = delete;
    HeldFileNewsroom& operator=(const HeldFileNewsroom&) = delete;

    // Everything heard so far.
    std::vector<HeldFileNews> heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    // Everything heard since the last take.
    std::vector<HeldFileNews> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(heard_, {});
    }

private:
    std::mutex mutex_;
    std::vector<HeldFileNews> heard_;
};

} // namespace vendramo::test
