#pragma once
// SQLite's file change counter (bytes 24 to 27 of the header, big-endian). In the store's
// rollback-journal mode every commit that writes the file raises it by exactly one, and a
// transaction that changed nothing leaves it alone.

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace tovik::testing {

inline std::uint32_t file_change_counter(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[28] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return std::uint32_t{header[24]} << 24 | std::uint32_t{header[25]} << 16 | std::uint32_t{header[26]} << 8 |
           header[27];
}

}  // namespace tovik::testing
