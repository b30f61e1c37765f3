#include "platform/images/picture_decoding.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace tovik::platform::images {

namespace {

bool starts_with(std::string_view bytes, std::string_view signature, std::size_t offset = 0) {
    return bytes.size() >= offset + signature.size() && bytes.substr(offset, signature.size()) == signature;
}

Result<PictureSize> decode_png(std::string_view bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(std::string("PNG: ") + image.message);
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return fail("PNG: " + message);
    }
    return PictureSize{image.width, image.height};
}

// libjpeg reports fatal errors through a callback that must not return: it jumps back to
// the decoder's frame, which then fails without touching the half-read state again.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpeg_fatal(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
void jpeg_silent(j_common_ptr, int) {}

Result<PictureSize> decode_jpeg(std::string_view bytes) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fatal;
    errors.manager.emit_message = jpeg_silent;
    // Declared before the jump point so that a jump leaves nothing to unwind.
    std::vector<JSAMPLE> row;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return fail("JPEG: the data is corrupt");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    row.resize(static_cast<std::size_t>(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    const bool truncated = errors.manager.num_warnings > 0;
    const PictureSize size{info.output_width, info.output_height};
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (truncated)
        return fail("JPEG: the data ends early");
    return size;
}

Result<PictureSize> decode_webp(std::string_view bytes) {
    int width = 0;
    int height = 0;
    std::uint8_t* pixels =
        WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width, &height);
    if (!pixels)
        return fail("WebP: the data does not decode");
    WebPFree(pixels);
    return PictureSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

struct GifSource {
    std::string_view bytes;
    std::size_t offset = 0;
};

int read_gif(GifFileType* file, GifByteType* into, int wanted) {
    auto* source = static_cast<GifSource*>(file->UserData);
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(wanted), source->bytes.size() - source->offset);
    std::memcpy(into, source->bytes.data() + source->offset, count);
    source->offset += count;
    return static_cast<int>(count);
}

Result<PictureSize> decode_gif(std::string_view bytes) {
    GifSource source{bytes};
    int error = 0;
    GifFileType* file = DGifOpen(&source, read_gif, &error);
    if (!file)
        return fail(std::string("GIF: ") + GifErrorString(error));
    const bool read = DGifSlurp(file) == GIF_OK && file->ImageCount > 0;
    const PictureSize size{static_cast<std::uint32_t>(file->SWidth), static_cast<std::uint32_t>(file->SHeight)};
    DGifCloseFile(file, &error);
    if (!read)
        return fail("GIF: the data does not decode");
    return size;
}

}  // namespace

Result<PictureSize> decode_picture(std::string_view bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"))
        return decode_png(bytes);
    if (starts_with(bytes, "\xff\xd8\xff"))
        return decode_jpeg(bytes);
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8))
        return decode_webp(bytes);
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a"))
        return decode_gif(bytes);
    return fail("The content is not a PNG, JPEG, WebP or GIF picture");
}

}  // namespace tovik::platform::images
