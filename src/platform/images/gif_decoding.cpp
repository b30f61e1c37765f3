// GIF through giflib's record interface: every frame decoded line by line into one line
// buffer, where giflib's whole-file reader would keep a raster for each frame.

#include <algorithm>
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
    TRY(check_declared_pixels(std::uint64_t{size.width} * size.height, budget));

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
        decoded_lines += static_cast<std::uint64_t>(frame.Height);
        if (decoded_lines > budget.gif_lines)
            return fail(ErrorKind::too_large, "GIF: its frames hold more than the " + std::to_string(budget.gif_lines) +
                                                  " lines a decode may take");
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
