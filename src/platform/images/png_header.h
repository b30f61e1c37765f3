#pragma once
// The fixed start of a PNG, read without a decoder: the width and height its image header
// chunk gives. The picture decoder reads them to refuse a size before libpng sees it, and
// the screenshot writer to describe a capture.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik::platform::images {

// The four bytes at `at` as a big-endian number, as PNG writes every number.
// Requires: `bytes` holds at least `at + 4` bytes.
inline std::uint32_t big_endian_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

struct PngSides {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The width and height of the image header that follows the signature: the signature (8),
// the chunk's length (4) and type "IHDR" (4), then the width (4) and height (4). None when
// the bytes end first or the first chunk is no image header; the signature itself is not
// checked, and neither side is checked against any limit.
inline std::optional<PngSides> png_header_sides(std::string_view bytes) {
    constexpr std::size_t k_sides_end = 24;
    if (bytes.size() < k_sides_end || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    return PngSides{big_endian_u32(bytes, 16), big_endian_u32(bytes, 20)};
}

}  // namespace tovik::platform::images
