/*
 * Gathers a descriptor's bytes in a string, up to 64 KiB per read.
 */
#include "platform/descriptor_read.h"

#include <cerrno>
#include <unistd.h>

namespace tovik::platform {

std::expected<std::string, int> read_to_end(int descriptor) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::unexpected(errno);
        // Only zero means the end: a pipe may deliver less than a full buffer and still have more.
        if (count == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace tovik::platform
