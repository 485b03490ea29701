// How much more memory this process may take before the system refuses it
// or kills the process for it. A copy of a file kept in memory (an unnamed
// memory file, or a file in a tmpfs) that does not fit gets the program
// killed, and every unsaved edit with it: such a copy is made only when it
// fits well within what is left.
#pragma once

#include <cstdint>
#include <optional>

namespace vendramo {

// The bytes this process may still take: the least of what its memory
// cgroups leave (limit less usage, for its own group and every group above
// it, cgroup v2 and v1 alike), what its address-space limit (RLIMIT_AS)
// leaves, and the system's available memory (MemAvailable). A cgroup's
// usage counts the files it cached, which could be given back: the reading
// errs on the side of too little. 0 when the system's available memory
// cannot be read: nothing is known to fit then.
std::uint64_t MemoryRoom();

// Whether `bytes` more fit well within MemoryRoom(): at most half of it, so
// that the program's own work, and whatever else grows meanwhile in the
// same limits, keep room.
bool FitsInMemory(std::uint64_t bytes);

// For tests: MemoryRoom() is `room` from now on; nullopt reads the
// system's again.
void SetMemoryRoomForTesting(std::optional<std::uint64_t> room);

} // namespace vendramo
