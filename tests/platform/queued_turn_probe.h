#pragma once
// Looks at the writers' queue of a folder from outside (platform/turn_queue.h): the last
// number drawn, and whether the turn of a number is held now.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>

namespace tovik::testing {

// The number in the queue's `next` file: how many turns were drawn (0 before the first).
inline std::uint64_t last_turn_drawn(const std::filesystem::path& folder) {
    std::uint64_t last = 0;
    const int fd = ::open((folder / "next").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    unsigned char bytes[sizeof last] = {};
    if (::pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes))
        std::memcpy(&last, bytes, sizeof last);
    ::close(fd);
    return last;
}

// Whether someone holds a lock on `length` bytes of the queue's `turns` file from `start`
// (to its end, however far, for a length of 0).
inline bool turn_bytes_held(const std::filesystem::path& folder, off_t start, off_t length) {
    const int fd = ::open((folder / "turns").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Whether someone holds the turn numbered `number`: a turn under way, or one that a holder
// left locked.
inline bool queued_turn_held(const std::filesystem::path& folder, std::uint64_t number) {
    return turn_bytes_held(folder, static_cast<off_t>(number), 1);
}

// Whether any turn is held.
inline bool any_queued_turn_held(const std::filesystem::path& folder) { return turn_bytes_held(folder, 0, 0); }

}  // namespace tovik::testing
