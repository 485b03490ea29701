#include "document/files/linux/memory_room.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace vendramo {

namespace {

constexpr std::uint64_t kNoLimit = UINT64_MAX;

// -1: none set; else the room the tests asked for.
std::atomic<std::int64_t> roomForTesting{-1};

std::uint64_t bytesLeft(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The first number in a file of the system's ("max" and what cannot be
// read are kNoLimit: no limit known).
std::uint64_t limitNumberIn(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return kNoLimit;
    try {
        return std::stoull(word);
    } catch (const std::exception&) {
        return kNoLimit;
    }
}

// A path as mountinfo writes it: spaces and the like as \ooo.
std::string mountinfoPath(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                           std::all_of(field.begin() + long(i) + 1, field.begin() + long(i) + 4,
                                       [](char c) { return c >= '0' && c <= '7'; });
        if (octal) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool commaListHas(const std::string& commaList, const std::string& item) {
    std::stringstream items(commaList);
    std::string each;
    while (std::getline(items, each, ','))
        if (each == item)
            return true;
    return false;
}

// Where a cgroup hierarchy is mounted: the folder, and which of the
// hierarchy's groups it shows.
struct Hierarchy {
    std::string mountPoint;
    std::string root;
};

// The mounts of cgroup v2, and of cgroup v1's memory controller.
void findHierarchies(std::vector<Hierarchy>& v2, std::vector<Hierarchy>& v1) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        // id parent dev root mount-point options [optional fields...] - type source super-options
        const auto dash = std::find(words.begin(), words.end(), "-");
        if (words.size() < 5 || dash == words.end() || words.end() - dash < 4)
            continue;
        const std::string& type = dash[1];
        const Hierarchy hierarchy{mountinfoPath(words[4]), mountinfoPath(words[3])};
        if (type == "cgroup2")
            v2.push_back(hierarchy);
        else if (type == "cgroup" && commaListHas(dash[3], "memory"))
            v1.push_back(hierarchy);
    }
}

// The room left by the groups of one hierarchy, from the process's own
// group up to the one the mount shows: each limit binds everything below it.
std::uint64_t roomInGroups(const Hierarchy& hierarchy, const std::string& group, const char* limitFile,
                           const char* usageFile) {
    std::string relative;
    if (hierarchy.root == "/")
        relative = group;
    else if (group.compare(0, hierarchy.root.size(), hierarchy.root) == 0)
        relative = group.substr(hierarchy.root.size());
    // else the process's group is not under the mount: only the group the
    // mount shows can be read
    while (relative.size() > 1 && relative.back() == '/')
        relative.pop_back();
    std::uint64_t room = kNoLimit;
    for (;;) {
        const std::string folder = hierarchy.mountPoint + (relative == "/" ? "" : relative);
        const std::uint64_t limit = limitNumberIn(folder + "/" + limitFile);
        if (limit != kNoLimit) {
            const std::uint64_t usage = limitNumberIn(folder + "/" + usageFile);
            room = std::min(room, bytesLeft(limit, usage == kNoLimit ? 0 : usage));
        }
        if (relative.empty() || relative == "/")
            break;
        const auto slash = relative.rfind('/');
        relative = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    }
    return room;
}

// What the memory cgroups of the process leave it.
std::uint64_t roomInCgroups() {
    std::vector<Hierarchy> v2, v1;
    findHierarchies(v2, v1);
    std::uint64_t room = kNoLimit;
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    // id:controllers:path; "0::path" is the group in cgroup v2.
    while (std::getline(in, line)) {
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            for (const Hierarchy& h : v2)
                room = std::min(room, roomInGroups(h, group, "memory.max", "memory.current"));
        } else if (commaListHas(controllers, "memory")) {
            for (const Hierarchy& h : v1)
                room = std::min(room, roomInGroups(h, group, "memory.limit_in_bytes", "memory.usage_in_bytes"));
        }
    }
    return room;
}

// What the address-space limit leaves.
std::uint64_t roomInAddressSpace() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kNoLimit;
    std::ifstream in("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(in >> pages))
        return 0; // a limit of unknown use: nothing is known to fit
    return bytesLeft(static_cast<std::uint64_t>(limit.rlim_cur),
                     pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
}

// The system's memory available without swapping, or 0.
std::uint64_t availableMemory() {
    std::ifstream in("/proc/meminfo");
    std::string name, unit;
    std::uint64_t kib = 0;
    while (in >> name >> kib) {
        std::getline(in, unit);
        if (name == "MemAvailable:")
            return kib * 1024;
    }
    return 0;
}

} // namespace

std::uint64_t MemoryRoom() {
    if (const std::int64_t set = roomForTesting.load(); set >= 0)
        return static_cast<std::uint64_t>(set);
    return std::min({availableMemory(), roomInCgroups(), roomInAddressSpace()});
}

bool FitsInMemory(std::uint64_t bytes) { return bytes <= MemoryRoom() / 2; }

void SetMemoryRoomForTesting(std::optional<std::uint64_t> room) {
    roomForTesting = room ? static_cast<std::int64_t>(std::min<std::uint64_t>(*room, INT64_MAX)) : -1;
}

} // namespace vendramo
