#pragma once
// Opening a picture file held in memory (PNG, JPEG, WebP or GIF, told apart by its
// content) far enough to know that it decodes and how large it is.

#include <cstdint>
#include <string_view>

#include "support/result.h"

namespace tovik::platform::images {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes every pixel of the first frame, so a file whose header is fine but whose data
// is cut or corrupt fails. The failure text names the decoder's complaint; callers answer
// their own sentence. Any thread; shares nothing.
Result<PictureSize> decode_picture(std::string_view bytes);

}  // namespace tovik::platform::images
