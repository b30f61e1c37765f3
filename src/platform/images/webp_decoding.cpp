// WebP through libwebp's advanced interface, decoding every pixel into a small scaled
// output rather than a full-size one.

#include <cstdint>
#include <string>

#include <webp/decode.h>

#include "platform/images/picture_formats.h"

namespace tovik::platform::images {

namespace {

// libwebp's lossless decoder keeps the whole picture as 32-bit pixels, and a lossy
// picture's alpha plane takes two bytes a pixel; four a pixel covers both.
constexpr std::uint64_t k_webp_bytes_per_pixel = 4;

// Each side of the output is this many times smaller than the picture's. The rescaler
// still reads every decoded row, so nothing is skipped, and the output stays at a
// 256th of the pixels.
constexpr int k_webp_output_reduction = 16;

// What a WebP's decode costs, in pixels of a lossy picture: each byte of coded data costs
// libwebp about as much as 14 such pixels, and a pixel of a lossless picture or of a lossy
// picture's alpha plane (coded as a lossless one) about a third more than a lossy one.
// A lossy picture of 100 megapixels with an alpha plane, 17 MB, weighs 470 million.
std::uint64_t webp_decoding_work(const WebPBitstreamFeatures& features, std::uint64_t pixels, std::uint64_t bytes) {
    constexpr std::uint64_t k_pixels_of_a_byte = 14;
    const bool lossless = features.format == 2;
    std::uint64_t work = bytes * k_pixels_of_a_byte;
    if (lossless)
        work += pixels * 4 / 3;
    else
        work += pixels + (features.has_alpha ? pixels * 4 / 3 : 0);
    return work;
}

struct WebPOutput {
    WebPDecBuffer* buffer;
    ~WebPOutput() { WebPFreeDecBuffer(buffer); }
};

}  // namespace

Result<PictureSize> decode_webp(std::string_view bytes, const PictureBudget& budget) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return fail("WebP: the decoder does not match its header");
    if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK)
        return fail("WebP: the header does not decode");
    if (config.input.has_animation)
        return fail("WebP: animated pictures are not read");
    const PictureSize size{static_cast<std::uint32_t>(config.input.width),
                           static_cast<std::uint32_t>(config.input.height)};
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    TRY(check_declared_pixels(pixels, budget));
    TRY(check_decoder_memory(pixels * k_webp_bytes_per_pixel, budget));
    const std::uint64_t work = webp_decoding_work(config.input, pixels, bytes.size());
    if (work > budget.webp_work)
        return fail(ErrorKind::too_large, "WebP: its data takes the work of about " + std::to_string(work) +
                                              " pixels, more than the " + std::to_string(budget.webp_work) +
                                              " a decode may take");

    config.output.colorspace = MODE_RGBA;
    config.options.use_scaling = 1;
    config.options.scaled_width = (config.input.width + k_webp_output_reduction - 1) / k_webp_output_reduction;
    config.options.scaled_height = (config.input.height + k_webp_output_reduction - 1) / k_webp_output_reduction;
    const WebPOutput output{&config.output};
    if (WebPDecode(data, bytes.size(), &config) != VP8_STATUS_OK)
        return fail("WebP: the data does not decode");
    return size;
}

}  // namespace tovik::platform::images
