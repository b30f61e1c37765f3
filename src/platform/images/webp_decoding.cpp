// WebP through libwebp's advanced interface, decoding every pixel of a still picture into
// a small scaled output rather than a full-size one, and every frame of an animation
// composed on its canvas through libwebp's animation decoder.

#include <algorithm>
#include <cstdint>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>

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

// The memory a picture's decode keeps in proportion to its pixels rather than its data:
// libwebp holds a lossless picture whole in 32-bit pixels, and a lossy picture's alpha
// plane in two bytes a pixel; a lossy picture's colour is decoded row by row.
std::uint64_t webp_kept_bytes(const WebPBitstreamFeatures& features, std::uint64_t pixels) {
    if (features.format == 2)
        return pixels * k_webp_bytes_per_pixel;
    return features.has_alpha ? pixels * 2 : 0;
}

// Fails when the memory a decode keeps whatever its data holds passes what a file of
// `file_bytes` may take.
Result<> check_kept_memory(std::uint64_t kept, std::uint64_t file_bytes, const PictureBudget& budget) {
    const std::uint64_t allowed = std::max(budget.kept_bytes_floor, file_bytes * budget.kept_bytes_per_file_byte);
    if (kept > allowed)
        return fail(ErrorKind::too_large, "WebP: it declares pixels that keep about " + std::to_string(kept) +
                                              " bytes, more than the " + std::to_string(allowed) +
                                              " a file of " + std::to_string(file_bytes) + " bytes may take");
    return {};
}

struct WebPOutput {
    WebPDecBuffer* buffer;
    ~WebPOutput() { WebPFreeDecBuffer(buffer); }
};

Result<> check_webp_work(std::uint64_t work, const PictureBudget& budget) {
    if (work > budget.webp_work)
        return fail(ErrorKind::too_large, "WebP: its data takes the work of about " + std::to_string(work) +
                                              " pixels, more than the " + std::to_string(budget.webp_work) +
                                              " a decode may take");
    return {};
}

// The animation decoder keeps the canvas twice in 32-bit pixels (the frame being composed
// and the one before it, for the next frame's disposal), and copies it whole for every
// frame, two canvas pixels costing it about what a lossy pixel does; each frame costs a
// fixed amount besides, however few pixels it has. libwebp's demuxer finds each frame by
// walking its list of frames from the first, so that frames also cost by their count
// squared: 10,000 frames of one pixel take a third of a second, 20,000 take 1.4 s, where
// the walks to a frame cost a lossy pixel and a half for each frame before it.
constexpr std::uint64_t k_webp_canvas_copies = 2;
constexpr std::uint64_t k_canvas_pixels_per_lossy_pixel = 2;
constexpr std::uint64_t k_webp_work_of_a_frame = 200;

std::uint64_t webp_frame_walks(std::uint64_t frames) { return frames * (frames - 1) / 2 / 2 * 3; }

struct WebPDemuxed {
    WebPDemuxer* demuxer;
    ~WebPDemuxed() { WebPDemuxDelete(demuxer); }
};

struct WebPAnimation {
    WebPAnimDecoder* decoder;
    ~WebPAnimation() { WebPAnimDecoderDelete(decoder); }
};

// An animation: every frame decoded and composed on the canvas, as a viewer shows it. The
// canvas, every frame's pixels and bytes and the canvas that each frame is composed on are
// weighed against the budget from the container before any frame is decoded.
// `size` is the canvas its header declares.
Result<PictureSize> decode_animated_webp(std::string_view bytes, const PictureSize& size,
                                         const PictureBudget& budget) {
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    const WebPDemuxed demuxed{WebPDemux(&data)};
    if (!demuxed.demuxer)
        return fail("WebP: the animation's container does not decode");
    const std::uint64_t canvas = std::uint64_t{size.width} * size.height;
    TRY(check_declared_pixels(canvas, budget));
    // The frames are counted, and their canvases and the walks to them weighed, before they
    // are read one by one, since reading them is a walk to each.
    const std::uint64_t frames = WebPDemuxGetI(demuxed.demuxer, WEBP_FF_FRAME_COUNT);
    if (frames == 0)
        return fail("WebP: the animation has no frame");
    TRY(check_declared_pixels(frames * canvas, budget));
    std::uint64_t work = webp_frame_walks(frames);
    TRY(check_webp_work(work, budget));
    std::uint64_t largest_frame = 0;
    std::uint64_t most_kept_by_a_frame = 0;
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demuxed.demuxer, 1, &frame))
        return fail("WebP: the animation has no frame");
    do {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) != VP8_STATUS_OK) {
            WebPDemuxReleaseIterator(&frame);
            return fail("WebP: a frame's header does not decode");
        }
        const std::uint64_t pixels = std::uint64_t(frame.width) * std::uint64_t(frame.height);
        largest_frame = std::max(largest_frame, pixels);
        most_kept_by_a_frame = std::max(most_kept_by_a_frame, webp_kept_bytes(features, pixels));
        work += webp_decoding_work(features, pixels, frame.fragment.size) + canvas / k_canvas_pixels_per_lossy_pixel +
                k_webp_work_of_a_frame;
    } while (WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
    TRY(check_decoder_memory(canvas * 4 * k_webp_canvas_copies + largest_frame * k_webp_bytes_per_pixel, budget));
    TRY(check_webp_work(work, budget));
    // The canvases are made whole however little of them the frames cover.
    TRY(check_kept_memory(canvas * 4 * k_webp_canvas_copies + most_kept_by_a_frame, bytes.size(), budget));

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return fail("WebP: the decoder does not match its header");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPAnimation animation{WebPAnimDecoderNew(&data, &options)};
    if (!animation.decoder)
        return fail("WebP: the animation does not decode");
    while (WebPAnimDecoderHasMoreFrames(animation.decoder)) {
        std::uint8_t* canvas_pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(animation.decoder, &canvas_pixels, &timestamp))
            return fail("WebP: a frame of the animation does not decode");
    }
    return size;
}

}  // namespace

Result<PictureSize> decode_webp(std::string_view bytes, const PictureBudget& budget) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return fail("WebP: the decoder does not match its header");
    if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK)
        return fail("WebP: the header does not decode");
    // An animation's header gives its canvas.
    const PictureSize size{static_cast<std::uint32_t>(config.input.width),
                           static_cast<std::uint32_t>(config.input.height)};
    if (is_below_smallest_side(size, budget))
        return size;
    if (config.input.has_animation)
        return decode_animated_webp(bytes, size, budget);
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    TRY(check_declared_pixels(pixels, budget));
    TRY(check_decoder_memory(pixels * k_webp_bytes_per_pixel, budget));
    TRY(check_webp_work(webp_decoding_work(config.input, pixels, bytes.size()), budget));
    TRY(check_kept_memory(webp_kept_bytes(config.input, pixels), bytes.size(), budget));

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
