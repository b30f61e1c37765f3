/*
 * Multiplies the free block count from statvfs by the block size, in 64 bits.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

#include "platform/os_error.h"

namespace tovik::platform {

Result<std::uint64_t> available_disk_bytes(const std::filesystem::path& path) {
    struct statvfs status {};
    int answer;
    do {
        answer = ::statvfs(path.c_str(), &status);
    } while (answer != 0 && errno == EINTR);
    if (answer != 0)
        return fail(file_error_text("inspect", path, errno));
    // f_bavail counts units of f_frsize, so 1000 blocks of 4096 give 4096000 bytes; f_bsize serves
    // only when that is zero.
    const std::uint64_t block = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
    const std::uint64_t blocks = status.f_bavail;
    // Dividing tests the product without overflowing; one too large answers the maximum.
    if (block != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block)
        return std::numeric_limits<std::uint64_t>::max();
    return blocks * block;
}

}  // namespace tovik::platform
