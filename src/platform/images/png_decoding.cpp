// PNG through libpng's row interface: one row buffer, never the whole image.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "platform/images/picture_formats.h"

namespace tovik::platform::images {

namespace {

// The state of one decode lives in the caller's frame, outside the functions that set
// libpng's jump point, so a jump back leaves every field as it was last written.
struct PngDecode {
    std::string_view bytes;
    std::size_t offset = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Copied into a fixed buffer: nothing in libpng's error callback may allocate or throw.
    char problem[160] = "the data does not decode";

    ~PngDecode() { png_destroy_read_struct(&png, &info, nullptr); }
};

void read_png_bytes(png_structp png, png_bytep into, png_size_t wanted) {
    auto* decode = static_cast<PngDecode*>(png_get_io_ptr(png));
    if (decode->bytes.size() - decode->offset < wanted)
        png_error(png, "the data ends early");
    std::memcpy(into, decode->bytes.data() + decode->offset, wanted);
    decode->offset += wanted;
}

void png_failed(png_structp png, png_const_charp message) {
    auto* decode = static_cast<PngDecode*>(png_get_error_ptr(png));
    std::snprintf(decode->problem, sizeof decode->problem, "%s", message);
    png_longjmp(png, 1);
}

void png_warned(png_structp, png_const_charp) {}

bool read_png_header(PngDecode& decode) {
    if (setjmp(png_jmpbuf(decode.png)))
        return false;
    png_read_info(decode.png, decode.info);
    return true;
}

bool read_png_rows(PngDecode& decode, png_bytep row) {
    if (setjmp(png_jmpbuf(decode.png)))
        return false;
    // With interlace handling libpng asks for every row once per pass and fills in the
    // pixels of that pass, so all seven passes are decoded into the one row.
    const int passes = png_set_interlace_handling(decode.png);
    png_read_update_info(decode.png, decode.info);
    const png_uint_32 height = png_get_image_height(decode.png, decode.info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(decode.png, row, nullptr);
    // The chunks after the pixels (IEND among them) are left unread, as viewers leave them.
    return true;
}

}  // namespace

Result<PictureSize> decode_png(std::string_view bytes, const PictureBudget& budget) {
    PngDecode decode;
    decode.bytes = bytes;
    decode.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, png_failed, png_warned);
    if (decode.png)
        decode.info = png_create_info_struct(decode.png);
    if (!decode.png || !decode.info)
        return fail("PNG: there was not enough memory to start decoding");
    png_set_read_fn(decode.png, &decode, read_png_bytes);
    // Only the chunks the pixels need (header, palette, transparency, data) are read; text
    // and the other extras are skipped unread, so that a thousand compressed text chunks
    // cannot each inflate to megabytes.
    png_set_keep_unknown_chunks(decode.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    if (!read_png_header(decode))
        return fail(std::string("PNG: ") + decode.problem);

    const PictureSize size{png_get_image_width(decode.png, decode.info),
                           png_get_image_height(decode.png, decode.info)};
    TRY(check_declared_pixels(std::uint64_t{size.width} * size.height, budget));
    // Our row, and libpng's current and previous rows, with zlib's window beside them.
    const std::uint64_t row_bytes = png_get_rowbytes(decode.png, decode.info);
    TRY(check_decoder_memory(3 * (row_bytes + 64) + 65'536, budget));
    std::vector<png_byte> row(row_bytes);
    if (!read_png_rows(decode, row.data()))
        return fail(std::string("PNG: ") + decode.problem);
    return size;
}

}  // namespace tovik::platform::images
