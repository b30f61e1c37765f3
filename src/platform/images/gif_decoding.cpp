// GIF through giflib's record interface: every frame decoded line by line into one line
// buffer, where giflib's whole-file reader would keep a raster for each frame.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "platform/images/picture_formats.h"

namespace tovik::platform::images {

namespace {

struct GifSource {
    std::string_view bytes;
    std::size_t offset = 0;
};

int read_gif_bytes(GifFileType* file, GifByteType* into, int wanted) {
    auto* source = static_cast<GifSource*>(file->UserData);
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(wanted), source->bytes.size() - source->offset);
    std::memcpy(into, source->bytes.data() + source->offset, count);
    source->offset += count;
    return static_cast<int>(count);
}

struct GifFile {
    GifFileType* file;
    ~GifFile() {
        int ignored = 0;
        DGifCloseFile(file, &ignored);
    }
};

std::string gif_problem(int error) {
    const char* text = GifErrorString(error);
    return std::string("GIF: ") + (text ? text : "the data does not decode");
}

// Skips an extension block by block; nothing in them changes whether the frames decode.
Result<> skip_gif_extension(GifFileType* file) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(file, &code, &block) == GIF_ERROR)
        return fail(gif_problem(file->Error));
    while (block)
        if (DGifGetExtensionNext(file, &block) == GIF_ERROR)
            return fail(gif_problem(file->Error));
    return {};
}

// The pixels and the work in lines of all frames of a GIF, read from its blocks without
// decoding any: a frame's descriptor gives its size, and every other block is skipped by
// its lengths. Reading stops at the trailer or where the blocks stop making sense; the
// decode then answers for the file.
struct GifFrameTotals {
    std::uint64_t pixels = 0;
    std::uint64_t lines = 0;
};

// Each frame costs giflib about as much as 160 lines: its records are read, and its
// decompressor is set up and ended, however few pixels it holds. A million frames of one
// pixel each take it a second and a half.
constexpr std::uint64_t k_lines_of_a_frame = 160;

// The work of a frame of `height` lines, counted in lines.
std::uint64_t gif_frame_work(std::uint64_t height) { return height + k_lines_of_a_frame; }

GifFrameTotals gif_frame_totals(std::string_view bytes) {
    GifFrameTotals totals;
    const auto byte_at = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const auto colour_table = [&](std::size_t packed_at) -> std::size_t {
        const unsigned packed = byte_at(packed_at);
        return (packed & 0x80) ? 3u << ((packed & 0x07) + 1) : 0;
    };
    // Sub-blocks: a length byte and that many bytes each, ended by a length of zero.
    const auto after_sub_blocks = [&](std::size_t at) -> std::size_t {
        while (at < bytes.size() && byte_at(at) != 0)
            at += 1 + byte_at(at);
        return at < bytes.size() ? at + 1 : std::string_view::npos;
    };
    constexpr std::size_t k_screen_end = 13;  // signature and logical screen descriptor
    if (bytes.size() < k_screen_end)
        return totals;
    std::size_t at = k_screen_end + colour_table(10);
    while (at < bytes.size()) {
        const unsigned introducer = byte_at(at);
        if (introducer == 0x21 && at + 1 < bytes.size()) {
            at = after_sub_blocks(at + 2);
        } else if (introducer == 0x2C && at + 10 < bytes.size()) {
            const std::uint64_t width = byte_at(at + 5) | (byte_at(at + 6) << 8);
            const std::uint64_t height = byte_at(at + 7) | (byte_at(at + 8) << 8);
            totals.pixels += width * height;
            totals.lines += gif_frame_work(height);
            // The descriptor, its colour table and the code size byte, then the data.
            at = after_sub_blocks(at + 10 + colour_table(at + 9) + 1);
        } else {
            break;
        }
        if (at == std::string_view::npos)
            break;
    }
    return totals;
}

Result<> check_gif_lines(std::uint64_t lines, const PictureBudget& budget) {
    if (lines > budget.gif_lines)
        return fail(ErrorKind::too_large, "GIF: its frames take more work than the " + std::to_string(budget.gif_lines) +
                                              " lines a decode may take");
    return {};
}

}  // namespace

Result<PictureSize> decode_gif(std::string_view bytes, const PictureBudget& budget) {
    GifSource source{bytes};
    int error = 0;
    GifFileType* opened = DGifOpen(&source, read_gif_bytes, &error);
    if (!opened)
        return fail(gif_problem(error));
    const GifFile gif{opened};
    GifFileType* file = gif.file;
    // The picture is its logical screen: frames are drawn onto it at their own offsets.
    const PictureSize size{static_cast<std::uint32_t>(file->SWidth), static_cast<std::uint32_t>(file->SHeight)};
    if (is_below_smallest_side(size, budget))
        return size;
    TRY(check_declared_pixels(std::uint64_t{size.width} * size.height, budget));
    // All frames are counted before any is decoded, so a file whose frames pass the budget
    // together is refused at once rather than after decoding those that fit.
    const GifFrameTotals totals = gif_frame_totals(bytes);
    TRY(check_declared_pixels(totals.pixels, budget));
    TRY(check_gif_lines(totals.lines, budget));

    std::vector<GifPixelType> line;
    std::uint64_t decoded_pixels = 0;
    std::uint64_t decoded_lines = 0;
    int frames = 0;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(file, &record) == GIF_ERROR)
            return fail(gif_problem(file->Error));
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            TRY(skip_gif_extension(file));
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        // The header alone, not giflib's saved-image list, which grows with every frame.
        if (DGifGetImageHeader(file) == GIF_ERROR)
            return fail(gif_problem(file->Error));
        const GifImageDesc& frame = file->Image;
        if (frame.Width <= 0 || frame.Height <= 0)
            return fail("GIF: a frame has no pixels");
        decoded_pixels += std::uint64_t(frame.Width) * std::uint64_t(frame.Height);
        TRY(check_declared_pixels(decoded_pixels, budget));
        // Counted again as decoded: the count from the blocks stops where they stop making
        // sense, and giflib may read on.
        decoded_lines += gif_frame_work(static_cast<std::uint64_t>(frame.Height));
        TRY(check_gif_lines(decoded_lines, budget));
        TRY(check_decoder_memory(std::uint64_t(frame.Width) * sizeof(GifPixelType), budget));
        if (line.size() < static_cast<std::size_t>(frame.Width))
            line.resize(static_cast<std::size_t>(frame.Width));
        for (int y = 0; y < frame.Height; ++y)
            if (DGifGetLine(file, line.data(), frame.Width) == GIF_ERROR)
                return fail(gif_problem(file->Error));
        ++frames;
    }
    if (frames == 0)
        return fail("GIF: the file has no frame");
    return size;
}

}  // namespace tovik::platform::images
