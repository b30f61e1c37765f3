#pragma once
// The commits that a store's write-ahead log holds since it was last started again: the
// frames that end a commit, among those that carry the log's current salt. In this mode the
// file's own change counter (file_change_counter.h) stays still between checkpoints. The
// log is gone once the last connection closes (its content is then in the file), so a test
// keeps a connection open while it counts.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tovik::testing {

inline int logged_commits(const std::filesystem::path& database) {
    std::ifstream file(database.string() + "-wal", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(file)), {});
    auto word = [&](std::size_t at) {
        return std::uint32_t{static_cast<unsigned char>(log[at])} << 24 |
               std::uint32_t{static_cast<unsigned char>(log[at + 1])} << 16 |
               std::uint32_t{static_cast<unsigned char>(log[at + 2])} << 8 | static_cast<unsigned char>(log[at + 3]);
    };
    constexpr std::size_t header = 32;
    constexpr std::size_t frame_header = 24;
    if (log.size() < header)
        return 0;
    const std::size_t frame = frame_header + word(8);
    int commits = 0;
    for (std::size_t at = header; at + frame <= log.size(); at += frame) {
        if (word(at + 8) != word(16) || word(at + 12) != word(20))
            break;
        if (word(at + 4) != 0)
            ++commits;
    }
    return commits;
}

}  // namespace tovik::testing
