#include "media_fixture.h"

#include <cstring>
#include <vector>

#include <png.h>

namespace tovik::testing {

std::string make_png(std::uint32_t width, std::uint32_t height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels(static_cast<std::size_t>(width) * height, 128);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
}

std::string make_mp4(std::size_t size) {
    std::string bytes(size, '\0');
    std::memcpy(bytes.data() + 4, "ftypisom", 8);
    return bytes;
}

}  // namespace tovik::testing
