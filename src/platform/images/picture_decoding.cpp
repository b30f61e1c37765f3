#include "platform/images/picture_decoding.h"

#include <new>
#include <string>

#include "platform/images/picture_formats.h"
#include "support/out_of_memory.h"

namespace tovik::platform::images {

namespace {

bool has_signature(std::string_view bytes, std::string_view signature, std::size_t offset = 0) {
    return bytes.size() >= offset + signature.size() && bytes.substr(offset, signature.size()) == signature;
}

}  // namespace

Result<> check_declared_pixels(std::uint64_t pixels, const PictureBudget& budget) {
    if (pixels > budget.pixels)
        return fail(ErrorKind::too_large, "The picture declares " + std::to_string(pixels) + " pixels, more than the " +
                    std::to_string(budget.pixels) + " a decode may take");
    return {};
}

bool is_below_smallest_side(const PictureSize& size, const PictureBudget& budget) {
    return size.width < budget.smallest_side || size.height < budget.smallest_side;
}

Result<> check_decoder_memory(std::uint64_t working_bytes, const PictureBudget& budget) {
    if (working_bytes > budget.bytes)
        return fail(ErrorKind::too_large, "Decoding the picture needs about " + std::to_string(working_bytes) + " bytes, more than the " +
                    std::to_string(budget.bytes) + " a decode may take");
    return {};
}

Result<PictureSize> decode_picture(std::string_view bytes, const PictureBudget& budget) {
    // The libraries report a failed allocation as an error of their own; this catches the
    // few buffers made here, so that a picture too large for the memory left is refused
    // with the memory sentence, which says nothing against the picture.
    try {
        if (has_signature(bytes, "\x89PNG\r\n\x1a\n"))
            return decode_png(bytes, budget);
        if (has_signature(bytes, "\xff\xd8\xff"))
            return decode_jpeg(bytes, budget);
        if (has_signature(bytes, "RIFF") && has_signature(bytes, "WEBP", 8))
            return decode_webp(bytes, budget);
        if (has_signature(bytes, "GIF87a") || has_signature(bytes, "GIF89a"))
            return decode_gif(bytes, budget);
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
    return fail("The content is not a PNG, JPEG, WebP or GIF picture");
}

}  // namespace tovik::platform::images
