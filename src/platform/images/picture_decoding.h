#pragma once
// Opening a picture file held in memory (PNG, JPEG, WebP or GIF, told apart by its
// content) far enough to know that it decodes and how large it is.

#include <cstdint>
#include <string_view>

#include "support/result.h"

namespace tovik::platform::images {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// How much work one decode may do. A few bytes of header can declare billions of pixels
// (a lossless WebP of one repeated colour, a PNG or GIF of compressed zeros, a JPEG whose
// frame header lies), so the declared size is checked against this before the decoder
// allocates anything.
struct PictureBudget {
    // Pixels the picture may declare; for a GIF, also the pixels of all its frames together.
    std::uint64_t pixels = 0;
    // The working memory the decoder may take, estimated from the header: rows, the whole
    // image where the format keeps one (lossless WebP, progressive JPEG), frame records.
    std::uint64_t bytes = 0;
    // The 8 x 8 blocks that a JPEG's scans may decode together. Each scan passes over every
    // block of its components, and a scan of nothing new takes a few bytes, so a small file
    // of a large picture and hundreds of scans would otherwise hold a core for many seconds.
    std::uint64_t jpeg_scan_blocks = 0;
    // The bytes that a PNG's rows inflate to, each row's filter byte and a fixed cost per
    // row counted beside them, all seven passes of an interlaced picture together. Inflating
    // and unfiltering is the decode's work, and compressed zeros put a gigabyte of rows in
    // less than a megabyte of file.
    std::uint64_t png_row_bytes = 0;
    // The lines of all a GIF's frames together: each costs its decoder about as much as a
    // pixel twice over, so frames of one column a line would take twice the time of their
    // pixels' budget.
    std::uint64_t gif_lines = 0;
};

// 100 megapixels, 512 MiB, 32 million scan blocks, 320 MiB of PNG rows and 25 million GIF
// lines. The 20 MB file
// limit already keeps ordinary photos below about 60 megapixels, generated pictures are at
// most 2K, and a lossless WebP or a progressive JPEG of 100 megapixels keeps 300 to 400 MB
// while it decodes. A progressive colour picture of 100 megapixels in an encoder's usual
// ten scans decodes about 11 million blocks (under a second for a 20 MB file); 32 million
// blocks of scans that carry little take libjpeg under half a second, arithmetic-coded ones
// under a second, whereas 499 such scans of 100 megapixels, a 276 KB file, take twelve.
// libpng inflates and unfilters about 350 MB of rows a second, so 320 MiB keeps every PNG
// under a second and still takes 100 megapixels of 8-bit colour; 16-bit colour or any
// alpha at that size (600 to 800 MB of rows in a file of under a megabyte) is refused.
// A GIF's 100 megapixels take giflib about half a second, and 25 million lines beside them
// a fifth of a second more.
inline constexpr PictureBudget k_picture_budget{100'000'000, 512ull * 1024 * 1024, 32'000'000,
                                                320ull * 1024 * 1024, 25'000'000};

// Decodes every pixel of every frame, so a file whose header is fine but whose data is cut
// or corrupt fails, and a picture over `budget` fails from its header before any pixel is
// decoded; a JPEG whose scans pass the budget fails at the start of the scan that would
// pass it. A GIF measures as its logical screen, the canvas its frames are drawn on. An
// allocation that fails while decoding is a failure, never an abort. A picture refused for
// passing the budget (its size, memory or work) fails with ErrorKind::too_large, so that
// callers can answer their size sentence; any other failure is unreadable data. The
// failure text names the decoder's complaint; callers answer their own sentence. Any
// thread; shares nothing.
Result<PictureSize> decode_picture(std::string_view bytes, const PictureBudget& budget = k_picture_budget);

}  // namespace tovik::platform::images
