// File helpers shared by the document and window tests: the bytes of a file,
// the names in a folder, the message of a failure, the values of records.
#pragma once

#include "document/errors.h"
#include "document/table/record_block.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vendramo::test {

// The whole file; empty when it cannot be read.
inline std::string readBytes(const std::filesystem::path& path) {
    // In blocks: a character at a time takes seconds over the megabytes of
    // a big file under the sanitizers. No bigger than the file: a megabyte
    // made for each of thousands of small files takes as long there.
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    std::vector<char> block(ec ? 1u << 20 : std::clamp<std::uintmax_t>(size + 1, 4096, 1u << 20));
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, sorted; none for a folder that does not exist.
inline std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The message of the failure the action raised; empty when it raised none.
inline std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

inline std::vector<std::uint64_t> valuesOf(const RecordBlock& block) {
    std::vector<std::uint64_t> values;
    for (std::uint64_t i = 0; i < block.count(); ++i)
        values.push_back(block.at(i));
    return values;
}

} // namespace vendramo::test
