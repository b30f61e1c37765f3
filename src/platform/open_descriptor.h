#pragma once
// An open file descriptor closed with its owner (and so let go of, when it holds a flock),
// however the work that opened it ends.

#include <unistd.h>

#include <utility>

namespace tovik::platform {

class OpenDescriptor {
public:
    // Takes `fd`, which may be -1 (an open that failed).
    explicit OpenDescriptor(int fd) : m_fd(fd) {}
    OpenDescriptor(const OpenDescriptor&) = delete;
    OpenDescriptor& operator=(const OpenDescriptor&) = delete;
    ~OpenDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Hands the descriptor to the caller, who closes it.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

}  // namespace tovik::platform
