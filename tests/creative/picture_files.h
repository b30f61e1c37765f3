#pragma once
// Small picture files made in memory for the decoding and import tests, hostile ones
// among them: headers that declare far more pixels than their few bytes hold.

#include <cstdint>
#include <string>

namespace tovik::testing {

// A PNG of the given size, every pixel grey; interlaced (Adam7) when asked.
std::string make_png(std::uint32_t width, std::uint32_t height);
std::string make_interlaced_png(std::uint32_t width, std::uint32_t height);

// A PNG header for a one-bit grey picture of the given size, followed by one tiny IDAT of
// compressed zeros and IEND: a few dozen bytes declaring any size.
std::string make_png_header_only(std::uint32_t width, std::uint32_t height, int bit_depth = 1,
                                 int colour_type = 0);

// A JPEG of grey-and-white stripes: baseline, progressive in libjpeg's ten scans, or
// progressive in 631 scans (each coefficient sent bit by bit), the most a valid script holds.
enum class JpegKind { baseline, progressive, bit_by_bit };
std::string make_jpeg(std::uint32_t width, std::uint32_t height, JpegKind kind = JpegKind::baseline);

// `jpeg` with the frame header's height and width replaced.
std::string with_jpeg_frame_size(std::string jpeg, std::uint16_t width, std::uint16_t height);

// A lossy WebP made by libwebp's encoder.
std::string make_lossy_webp(std::uint32_t width, std::uint32_t height);

// A lossless WebP written bit by bit: every prefix code has one symbol, so each pixel takes
// no bits and 30 bytes declare up to 16383 x 16383 pixels that all decode.
std::string make_one_colour_lossless_webp(std::uint32_t width, std::uint32_t height);

// A GIF whose logical screen is `screen_width` x `screen_height`, with `frames` frames of
// `frame_width` x `frame_height` pixels at the top left corner.
std::string make_gif(std::uint16_t screen_width, std::uint16_t screen_height, std::uint16_t frame_width,
                     std::uint16_t frame_height, int frames = 1);

}  // namespace tovik::testing
