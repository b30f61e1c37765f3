// PNG through libpng's row interface: one row buffer, never the whole image.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

#include "platform/images/picture_formats.h"
#include "platform/images/png_header.h"
#include "support/out_of_memory.h"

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
    // The rows still to be decoded, all passes together.
    std::uint64_t rows_left = 0;
    // An allocation of libpng's (or of zlib's, through libpng) found no memory: the decode
    // failed for want of memory, whatever libpng's message says.
    bool memory_ran_out = false;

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

// libpng's allocations go through these, so that one that fails is known as such.
png_voidp png_allocate(png_structp png, png_alloc_size_t size) {
    void* made = std::malloc(size);
    if (made == nullptr)
        static_cast<PngDecode*>(png_get_mem_ptr(png))->memory_ran_out = true;
    return made;
}

void png_release(png_structp, png_voidp block) { std::free(block); }

// The failure of a decode that libpng ended: the memory sentence when an allocation failed.
Error png_failure(const PngDecode& decode) {
    if (decode.memory_ran_out)
        return out_of_memory_error();
    return Error(std::string("PNG: ") + decode.problem);
}

// The value with which the decode jumps back from its last row.
constexpr int k_png_rows_done = 2;

// Called by libpng for each row once it is inflated and unfiltered, and before it reads
// on. After its last row libpng inflates whatever compressed data follows the rows, to
// check that nothing does: a few megabytes of compressed zeros there inflate to gigabytes
// and hold a core for many seconds, for pixels nobody sees. The decode ends at the last
// row instead, as it leaves the chunks after the pixels unread.
void png_row_decoded(png_structp png, png_row_infop, png_bytep) {
    auto* decode = static_cast<PngDecode*>(png_get_error_ptr(png));
    if (--decode->rows_left == 0)
        png_longjmp(png, k_png_rows_done);
}

bool read_png_header(PngDecode& decode) {
    if (setjmp(png_jmpbuf(decode.png)))
        return false;
    png_read_info(decode.png, decode.info);
    return true;
}

// The rows libpng decodes, pass by pass: an interlaced picture's seven passes are each a
// smaller picture of their own (a pass of no columns or no rows is skipped), a plain one is
// its one pass.
template <class Visit>
void for_each_pass(png_uint_32 width, png_uint_32 height, bool interlaced, Visit&& visit) {
    if (!interlaced) {
        visit(width, height);
        return;
    }
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
        const png_uint_32 columns = PNG_PASS_COLS(width, pass);
        const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
        if (columns != 0 && rows != 0)
            visit(columns, rows);
    }
}

// How many times an unfiltered row's cost libpng may take for each byte of a row: any row
// may be Paeth-filtered, and which rows are is known only as they are read. Undoing Paeth
// costs libpng about four and a half times an unfiltered byte at one or two bytes a pixel
// and three and a half to four at more.
std::uint64_t png_filter_weight(int bits_per_pixel) {
    const int bytes_per_pixel = (bits_per_pixel + 7) / 8;
    return bytes_per_pixel <= 2 ? 5 : 4;
}

// What the decode costs, in bytes of inflated and unfiltered rows, each weighed by the
// costliest filter for its pixels, with each row's filter byte and a fixed cost per row
// beside them. Each row is decoded once, however the picture is interlaced, since the rows
// of a pass are read as they are stored and never spread out over the picture.
std::uint64_t png_decoding_work(png_uint_32 width, png_uint_32 height, bool interlaced, int bits_per_pixel) {
    constexpr std::uint64_t k_cost_of_a_row = 64;
    const std::uint64_t weight = png_filter_weight(bits_per_pixel);
    std::uint64_t work = 0;
    for_each_pass(width, height, interlaced, [&](png_uint_32 columns, png_uint_32 rows) {
        const std::uint64_t row_bytes = (std::uint64_t{columns} * static_cast<std::uint64_t>(bits_per_pixel) + 7) / 8;
        work += std::uint64_t{rows} * (row_bytes * weight + 1 + k_cost_of_a_row);
    });
    return work;
}

// libpng refuses a header whose width or height passes its own limits (a million each) as
// an error like any other. Such a picture is well formed and only too large to take, so
// its header is read here first (`png_header_sides`). A size that no PNG may have (past
// 2^31 - 1) is left to libpng to refuse as bad data.
Result<> check_png_sides(std::string_view bytes, png_const_structrp png) {
    const std::optional<PngSides> sides = png_header_sides(bytes);
    if (!sides)
        return {};
    const auto [width, height] = *sides;
    const auto side_problem = [](std::uint32_t side, std::uint32_t limit, const char* what) -> Result<> {
        if (side <= limit || side > PNG_UINT_31_MAX)
            return {};
        return fail(ErrorKind::too_large, "PNG: it is " + std::to_string(side) + " " + what + ", more than the " +
                                              std::to_string(limit) + " a decode may take");
    };
    TRY(side_problem(width, png_get_user_width_max(png), "pixels wide"));
    return side_problem(height, png_get_user_height_max(png), "rows tall");
}

bool read_png_rows(PngDecode& decode, png_bytep row, bool interlaced) {
    const png_uint_32 width = png_get_image_width(decode.png, decode.info);
    const png_uint_32 height = png_get_image_height(decode.png, decode.info);
    decode.rows_left = 0;
    for_each_pass(width, height, interlaced, [&](png_uint_32, png_uint_32 rows) { decode.rows_left += rows; });
    if (const int jumped = setjmp(png_jmpbuf(decode.png)))
        return jumped == k_png_rows_done;
    png_set_read_user_transform_fn(decode.png, png_row_decoded);
    // Without libpng's interlace handling each pass is read as its own smaller picture,
    // row by row into the one buffer, so every row is decoded once and nothing spreads it
    // over the picture's width seven times.
    png_read_update_info(decode.png, decode.info);
    for_each_pass(width, height, interlaced, [&](png_uint_32, png_uint_32 rows) {
        for (png_uint_32 y = 0; y < rows; ++y)
            png_read_row(decode.png, row, nullptr);
    });
    // The last row jumps back above, so that the compressed data after it, and the chunks
    // after the pixels (IEND among them), are left unread, as viewers leave them.
    return true;
}

}  // namespace

Result<PictureSize> decode_png(std::string_view bytes, const PictureBudget& budget) {
    PngDecode decode;
    decode.bytes = bytes;
    decode.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &decode, png_failed, png_warned, &decode,
                                          png_allocate, png_release);
    if (decode.png)
        decode.info = png_create_info_struct(decode.png);
    if (!decode.png || !decode.info)
        return fail_out_of_memory();
    png_set_read_fn(decode.png, &decode, read_png_bytes);
    // Only the chunks the pixels need (header, palette, transparency, data) are read; text
    // and the other extras are skipped unread, so that a thousand compressed text chunks
    // cannot each inflate to megabytes.
    png_set_keep_unknown_chunks(decode.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    TRY(check_png_sides(bytes, decode.png));
    if (!read_png_header(decode))
        return fail(png_failure(decode));

    const PictureSize size{png_get_image_width(decode.png, decode.info),
                           png_get_image_height(decode.png, decode.info)};
    if (is_below_smallest_side(size, budget))
        return size;
    TRY(check_declared_pixels(std::uint64_t{size.width} * size.height, budget));
    // Our row, and libpng's current and previous rows, with zlib's window beside them.
    const std::uint64_t row_bytes = png_get_rowbytes(decode.png, decode.info);
    TRY(check_decoder_memory(3 * (row_bytes + 64) + 65'536, budget));
    const bool interlaced = png_get_interlace_type(decode.png, decode.info) == PNG_INTERLACE_ADAM7;
    const int bits_per_pixel = png_get_bit_depth(decode.png, decode.info) * png_get_channels(decode.png, decode.info);
    const std::uint64_t work = png_decoding_work(size.width, size.height, interlaced, bits_per_pixel);
    if (work > budget.png_row_bytes)
        return fail(ErrorKind::too_large, "PNG: its rows decode to about " + std::to_string(work) +
                                              " bytes, more than the " + std::to_string(budget.png_row_bytes) +
                                              " a decode may take");
    std::vector<png_byte> row(row_bytes);
    if (!read_png_rows(decode, row.data(), interlaced))
        return fail(png_failure(decode));
    return size;
}

}  // namespace tovik::platform::images
