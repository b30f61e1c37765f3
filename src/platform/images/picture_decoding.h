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
    // The work that a JPEG's scans may do together, in 8 x 8 blocks of a Huffman-coded scan.
    // Each scan passes over every block of its components, and a scan of nothing new takes
    // a few bytes, so a small file of a large picture and hundreds of scans would otherwise
    // hold a core for many seconds. Each byte of the file counts as a block, for the bits
    // it codes, and a block of an arithmetic-coded scan as one block, and half a block for
    // each coefficient the scan covers (33 for a baseline scan's 64), since that decoder
    // makes a decision for each of them however few bits they take.
    std::uint64_t jpeg_scan_blocks = 0;
    // The bytes that a PNG's rows inflate to, each weighed by the costliest filter for its
    // pixels (four or five times an unfiltered byte), each row's filter byte and a fixed
    // cost per row counted beside them, all seven passes of an interlaced picture together.
    // Inflating and unfiltering is the decode's work, and compressed zeros put a gigabyte
    // of rows in less than a megabyte of file.
    std::uint64_t png_row_bytes = 0;
    // The lines of all a GIF's frames together, and 160 for each frame: a line costs its
    // decoder about as much as a pixel twice over, so frames of one column a line would
    // take twice the time of their pixels' budget, and each frame as much as 160 lines
    // however few pixels it has.
    std::uint64_t gif_lines = 0;
    // The work of a WebP, in pixels of a lossy picture: its coded bytes, its pixels, and
    // the pixels of a lossy picture's alpha plane, which cost more than the picture's own;
    // for an animation, every frame's and the canvas that each frame is composed on.
    std::uint64_t webp_work = 0;
    // The least width and height worth decoding: a caller that takes nothing smaller
    // learns the size from the header rather than after every frame is decoded.
    std::uint32_t smallest_side = 0;
    // The memory that a decode keeps whatever the data holds, for pixels the header
    // declares (a lossless WebP held whole, an alpha plane, an animation's canvases), is
    // held in proportion to the file: this many bytes for each byte of it, and at least
    // `kept_bytes_floor`. A file of a few bytes can declare a canvas of 64 megapixels,
    // which would otherwise cost 512 MB to compose however little fills it.
    std::uint64_t kept_bytes_per_file_byte = 1024;
    std::uint64_t kept_bytes_floor = 64ull * 1024 * 1024;
};

// 100 megapixels, 512 MiB, 33 million blocks of JPEG scans, 800 MiB of PNG rows, 25
// million GIF lines and 200 million WebP pixels. The 20 MB file limit already keeps
// ordinary photos below about 60 megapixels, generated pictures are at most 2K, and a
// lossless WebP or a progressive JPEG of 100 megapixels keeps 300 to 400 MB while it
// decodes. Each work budget keeps a decode within about a second on a busy machine:
// a progressive colour JPEG of 100 megapixels in an encoder's usual ten scans and 20 MB
// weighs about 32.5 million blocks, a 4000 x 3000 photo under 5 million, whereas 499 scans
// of 100 megapixels, a 276 KB file, take twenty seconds, and a 20 MB arithmetic-coded
// CMYK one of 74 megapixels five. 800 MiB of PNG rows takes 100 megapixels of 8-bit grey,
// 8000 x 8000 of 8-bit colour, 8000 x 6000 of colour and alpha and 7680 x 4320 of colour
// and alpha, and refuses 10000 x 10000 of colour. A GIF's 100 megapixels take giflib about
// half a second, and 25 million lines beside them a fifth of a second more. 200 million
// WebP pixels take 100 megapixels of lossy colour in a file of 7 MB, a phone's
// 48-megapixel photo in 10 MB, and refuse a lossy picture of 100 megapixels with an alpha
// plane. What a WebP keeps for its declared pixels is held besides to 1,024 times its file
// and 64 MiB: a lossless picture of 100 megapixels is taken from a file of 400 KB on.
inline constexpr PictureBudget k_picture_budget{100'000'000,          512ull * 1024 * 1024, 33'000'000,
                                                800ull * 1024 * 1024, 25'000'000,           200'000'000};

// Decodes every pixel of every frame (an animated WebP composed frame by frame on its
// canvas, as a viewer shows it), so a file whose header is fine but whose data is cut
// or corrupt fails, and a picture over `budget` fails from its header before any pixel is
// decoded; a JPEG whose scans pass the budget fails from its markers before any scan is
// decoded, or failing that at the start of the scan that would pass it; a PNG wider or
// taller than libpng takes fails from its header. A GIF measures as its logical screen,
// the canvas its frames are drawn on. An allocation that fails while decoding is a
// failure, never an abort. A picture refused for passing the budget
// (its size, memory or work) or libpng's limits fails with ErrorKind::too_large, so that
// callers can answer their size sentence; a buffer of ours that memory could not be found
// for fails with k_out_of_memory_text (of kind ErrorKind::out_of_memory), for callers to pass on; any other failure is
// unreadable data. The failure text names the decoder's complaint; callers answer their
// own sentence. Any thread; shares nothing. A picture narrower or shorter than the budget's smallest side
// is answered with the size its header declares, undecoded: its caller refuses it for
// that size whatever its data holds.
Result<PictureSize> decode_picture(std::string_view bytes, const PictureBudget& budget = k_picture_budget);

}  // namespace tovik::platform::images
