/*
 * Builds MP4 bytes in memory; size must be at least 12.
 */
#include "media_fixture.h"

#include <cstring>

namespace tovik::testing {

std::string make_mp4(std::size_t size) {
    std::string bytes(size, '\0');
    std::memcpy(bytes.data() + 4, "ftypisom", 8);
    return bytes;
}

}  // namespace tovik::testing
