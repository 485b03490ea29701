#include "document/files/file_steps.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace vendramo::file_steps {

int FollowLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec)
            return 0; // no link (or nothing at all): this is the file
        fs::path next = fs::read_symlink(path, ec);
        if (ec)
            return ErrnoOf(ec);
        if (next.is_relative())
            next = fs::path(path).parent_path() / next;
        path = next.string();
    }
    return ELOOP;
}

// Standard C++ has no way to sync a folder: the names last when the system
// writes them.
void SyncFolder(const std::string&) noexcept {}

} // namespace vendramo::file_steps
