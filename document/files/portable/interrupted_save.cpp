#include "document/files/interrupted_save.h"

#include <cerrno>

namespace vendramo {

// Nothing here saves in place, so no save leaves a copy behind.

std::optional<InterruptedSave> FindInterruptedSave(const std::string&, std::optional<UnprovenRecord>*) {
    return std::nullopt;
}

std::optional<InterruptedSave> FindInterruptedSave(const ReadOnlyFile&, std::optional<UnprovenRecord>*) {
    return std::nullopt;
}

RestoreResult RestoreInterruptedSave(const InterruptedSave&, const Progress&) { return {ENOSYS, 0}; }

int KeepCopyAsFile(const InterruptedSave&, const std::string&, const Progress&) { return ENOSYS; }

int DiscardInterruptedSave(const InterruptedSave&) { return ENOSYS; }

} // namespace vendramo
