#pragma once
// Small picture files made in memory for the decoding and import tests, hostile ones
// among them: headers that declare far more pixels than their few bytes hold.

#include <cstdint>
#include <string>

namespace tovik::testing {

// A PNG of the given size, every pixel grey; interlaced (Adam7) when asked.
std::string make_png(std::uint32_t width, std::uint32_t height);
std::string make_interlaced_png(std::uint32_t width, std::uint32_t height);

// A PNG of zeros, unfiltered and compressed hard: 100 megapixels of 16-bit RGBA take less
// than a megabyte and hundreds of megabytes to inflate.
std::string make_blank_png(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                           bool interlaced);

// A PNG of zeros like make_blank_png whose every row is written with the Paeth filter,
// the costliest for libpng to undo.
std::string make_paeth_png(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type);

// A PNG header for a one-bit grey picture of the given size (or of the given depth and
// colour type, interlaced when asked), followed by one tiny IDAT of compressed zeros and
// IEND: a few dozen bytes declaring any size.
std::string make_png_header_only(std::uint32_t width, std::uint32_t height, int bit_depth = 1,
                                 int colour_type = 0, bool interlaced = false);

// A JPEG of grey-and-white stripes: baseline, progressive in libjpeg's scans (grey, or
// colour in YCbCr with halved chroma in ten scans), or progressive in 631 scans (each
// coefficient sent bit by bit), the most a valid script holds. Huffman-coded unless
// arithmetic coding is asked for.
enum class JpegKind { baseline, progressive, colour_progressive, bit_by_bit };
enum class JpegCoding { huffman, arithmetic };
std::string make_jpeg(std::uint32_t width, std::uint32_t height, JpegKind kind = JpegKind::baseline,
                      JpegCoding coding = JpegCoding::huffman);

// A grey progressive JPEG of the first `scans` (1 to 631) scans of the bit-by-bit script:
// a valid script, each scan a pass over every block of the picture. Of one flat grey, a
// scan takes a few bytes: 10000 x 10000 pixels in 499 scans fit in 276 KB.
enum class JpegPixels { stripes, flat_grey };
std::string make_jpeg_of_scans(std::uint32_t width, std::uint32_t height, int scans,
                               JpegPixels pixels = JpegPixels::stripes, JpegCoding coding = JpegCoding::huffman);

// A grey JPEG in libjpeg's progressive scans whose every 8 x 8 block is the same block of
// noise, so that each block holds all 64 coefficients and every scan that covers them
// decodes each of them.
std::string make_tiled_noise_jpeg(std::uint32_t width, std::uint32_t height, JpegCoding coding);

// A baseline CMYK JPEG (four components, none subsampled) of busy pixels that code to
// many bits, at `quality` (0 to 100).
std::string make_cmyk_jpeg(std::uint32_t width, std::uint32_t height, int quality, JpegCoding coding);

// A progressive `jpeg` whose last scan is sent `times` more times before its end: a few
// bytes a scan, and libjpeg only warns of such a script and decodes every repeat.
std::string with_last_jpeg_scan_repeated(const std::string& jpeg, int times);

// `jpeg` with the frame header's height and width replaced.
std::string with_jpeg_frame_size(std::string jpeg, std::uint16_t width, std::uint16_t height);

// A lossy WebP of fine detail made by libwebp's encoder at `quality` (0 to 100).
std::string make_lossy_webp(std::uint32_t width, std::uint32_t height, float quality = 80.0f);

// A lossy WebP of fine detail with an alpha plane of fine detail beside it.
std::string make_lossy_webp_with_alpha(std::uint32_t width, std::uint32_t height, float quality = 80.0f);

// A lossless WebP written bit by bit: every prefix code has one symbol, so each pixel takes
// no bits and 30 bytes declare up to 16383 x 16383 pixels that all decode.
std::string make_one_colour_lossless_webp(std::uint32_t width, std::uint32_t height);

// An animated WebP of `frames` frames of `frame_width` x `frame_height` at the top left
// corner of a canvas of `canvas_width` x `canvas_height`, each frame the same lossy picture
// of fine detail (make_lossy_webp), or the same one-colour lossless one
// (make_one_colour_lossless_webp), which takes a few dozen bytes whatever its size.
enum class WebpFrames { lossy, one_colour_lossless };
std::string make_animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t frame_width,
                               std::uint32_t frame_height, int frames, WebpFrames kind = WebpFrames::lossy);

// A grey PNG whose image data goes on after its last row: the rows, then `trailing` bytes
// of compressed zeros in the same stream (a megabyte of them inflates to a gigabyte), in
// IDAT chunks of a megabyte at most; cut when asked, so that the file ends inside the
// data after the rows.
enum class TrailingData { whole, cut };
std::string make_png_with_trailing_data(std::uint32_t width, std::uint32_t height, std::uint64_t trailing,
                                        TrailingData ending = TrailingData::whole);

// A GIF whose logical screen is `screen_width` x `screen_height`, with `frames` frames of
// `frame_width` x `frame_height` pixels at the top left corner.
std::string make_gif(std::uint16_t screen_width, std::uint16_t screen_height, std::uint16_t frame_width,
                     std::uint16_t frame_height, int frames = 1);

}  // namespace tovik::testing
