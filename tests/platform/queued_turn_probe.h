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

// Whether someone holds the turn numbered `number`: a turn under way, or one that a holder
// left locked.
inline bool queued_turn_held(const std::filesystem::path& folder, std::uint64_t number) {
    const int fd = ::open((folder / "turns").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(number);
    range.l_len = 1;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// Whether any turn up to the last drawn is held.
inline bool any_queued_turn_held(const std::filesystem::path& folder) {
    const int fd = ::open((folder / "turns").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;  // the whole file, however far
    const bool held = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace tovik::testing
