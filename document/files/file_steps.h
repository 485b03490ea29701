// Small steps on files shared by the savers and by the recovery of an
// interrupted save. Failures come back as errno values.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace vendramo::file_steps {

// The errno value of a failure the standard library reports, or EIO where
// it has none.
inline int ErrnoOf(const std::error_code& ec) noexcept {
    const std::error_condition condition = ec.default_error_condition();
    return condition.category() == std::generic_category() && condition.value() != 0 ? condition.value() : EIO;
}

// Follows symbolic links to the file they name, which need not exist.
int FollowLinks(std::string& path);

// Makes the names made or removed in a folder last, where the system can.
void SyncFolder(const std::string& folder) noexcept;

} // namespace vendramo::file_steps
