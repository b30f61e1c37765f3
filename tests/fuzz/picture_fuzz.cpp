// The picture decoder that media imports, generated images and reviews use to tell that a
// file decodes and how large it is, on any bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/images/picture_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tovik::platform::images::decode_picture(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
