// The picture decoder on small files made in memory, hostile ones among them: headers
// that declare far more than their bytes hold, data cut short, frames and screens of
// different sizes. Every decode runs in a child whose address space may grow by 256 MiB
// at most, so a decoder that allocates for the declared size fails there.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "picture_files.h"
#include "platform/images/picture_decoding.h"
#include "platform/limited_child.h"

namespace tovik::platform::images {
namespace {

using namespace tovik::testing;

constexpr std::uint64_t k_child_headroom = 256ull * 1024 * 1024;

std::string measured(const std::string& bytes, const PictureBudget& budget = k_picture_budget,
                     std::uint64_t headroom = k_child_headroom) {
    return in_limited_child(headroom, [&] {
        auto size = decode_picture(bytes, budget);
        if (!size)
            return "error: " + size.error();
        return std::to_string(size->width) + "x" + std::to_string(size->height);
    });
}

// A picture decoded under a budget of its own, and what that answers.
struct BudgetCase {
    const char* name;
    std::string bytes;
    PictureBudget budget;
    std::string answer;
};

std::string without_end(std::string bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

TEST(PictureDecodingTest, ReadsEveryFormatWholeAndMeasuresIt) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string answer;
    };
    const Case cases[] = {
        {"png", make_png(64, 80), "64x80"},
        {"interlaced png", make_interlaced_png(70, 65), "70x65"},
        {"baseline jpeg", make_jpeg(80, 72), "80x72"},
        {"progressive jpeg", make_jpeg(80, 72, JpegKind::progressive), "80x72"},
        // libjpeg warns of stray bytes between segments but decodes every pixel.
        {"jpeg with stray bytes before its end marker",
         without_end(make_jpeg(80, 72), 2) + std::string("\x12\x34\xff\xd9", 4), "80x72"},
        {"png without its end chunk", without_end(make_png(64, 64), 12), "64x64"},
        {"lossy webp", make_lossy_webp(100, 64), "100x64"},
        {"lossless webp", make_one_colour_lossless_webp(64, 65), "64x65"},
        {"animated webp", make_animated_webp(200, 200, 200, 200, 10), "200x200"},
        {"animated webp of lossless frames", make_animated_webp(64, 80, 64, 80, 3, WebpFrames::one_colour_lossless),
         "64x80"},
        // The picture is the canvas its frames are composed on.
        {"animated webp of frames smaller than its canvas", make_animated_webp(300, 200, 64, 64, 4), "300x200"},
        {"gif", make_gif(64, 66, 64, 66), "64x66"},
        {"animated gif", make_gif(64, 64, 64, 64, 3), "64x64"},
        // The picture is the canvas its frames are drawn on, whatever the frames cover.
        {"gif frame smaller than its screen", make_gif(64, 64, 1, 1), "64x64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measured(c.bytes), c.answer);
    }
}

TEST(PictureDecodingTest, RefusesDataThatIsCutOrLies) {
    const std::string jpeg = make_jpeg(80, 72);
    const std::string png = make_png(64, 64);
    struct Case {
        const char* name;
        std::string bytes;
        std::string answer;
    };
    const Case cases[] = {
        {"jpeg cut in its scan", jpeg.substr(0, jpeg.size() / 2), "error: JPEG: the data is corrupt or ends early"},
        {"jpeg cut before its end marker", without_end(jpeg, 2), "error: JPEG: the data is corrupt or ends early"},
        {"progressive jpeg cut in a scan", without_end(make_jpeg(80, 72, JpegKind::progressive), 40),
         "error: JPEG: the data is corrupt or ends early"},
        {"jpeg frame taller than its data", with_jpeg_frame_size(jpeg, 80, 200),
         "error: JPEG: the data is corrupt or ends early"},
        {"png cut in its data", png.substr(0, png.size() - 20), "error: PNG: the data ends early"},
        {"lossy webp cut", without_end(make_lossy_webp(100, 64), 30), "error: WebP: the data does not decode"},
        {"animated webp cut in its last frame", without_end(make_animated_webp(200, 200, 200, 200, 3), 30),
         "error: WebP: the animation's container does not decode"},
        {"gif cut in its frame", without_end(make_gif(64, 64, 64, 64), 10), "error: GIF: Failed to read from given file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measured(c.bytes), c.answer);
    }
}

TEST(PictureDecodingTest, RefusesFromTheHeaderWhatPassesTheBudget) {
    const PictureBudget small{64 * 64 * 2, k_picture_budget.bytes, k_picture_budget.jpeg_scan_blocks,
                              k_picture_budget.png_row_bytes, k_picture_budget.gif_lines, k_picture_budget.webp_work};
    const PictureBudget little_memory{k_picture_budget.pixels, 16ull * 1024 * 1024, k_picture_budget.jpeg_scan_blocks,
                                      k_picture_budget.png_row_bytes, k_picture_budget.gif_lines, k_picture_budget.webp_work};
    const BudgetCase cases[] = {
        {"png of 26000 x 26000 in a few bytes", make_png_header_only(26000, 26000), k_picture_budget,
         "error: The picture declares 676000000 pixels, more than the 100000000 a decode may take"},
        {"lossless webp of 16383 x 16383 in 36 bytes", make_one_colour_lossless_webp(16383, 16383), k_picture_budget,
         "error: The picture declares 268402689 pixels, more than the 100000000 a decode may take"},
        {"jpeg whose frame says 65500 x 65500", with_jpeg_frame_size(make_jpeg(80, 72), 65500, 65500),
         k_picture_budget, "error: The picture declares 4290250000 pixels, more than the 100000000 a decode may take"},
        {"gif screen of 60000 x 60000", make_gif(60000, 60000, 1, 1), k_picture_budget,
         "error: The picture declares 3600000000 pixels, more than the 100000000 a decode may take"},
        {"gif frames that pass the pixels together", make_gif(64, 64, 64, 64, 3), small,
         "error: The picture declares 12288 pixels, more than the 8192 a decode may take"},
        // libpng takes a million rows and a million columns at most; past them the picture
        // is too large, whatever its pixels.
        {"png of one column and 1000001 rows", make_png_header_only(1, 1'000'001), k_picture_budget,
         "error: PNG: it is 1000001 rows tall, more than the 1000000 a decode may take"},
        {"png of 1000001 columns and one row", make_png_header_only(1'000'001, 1), k_picture_budget,
         "error: PNG: it is 1000001 pixels wide, more than the 1000000 a decode may take"},
        {"png of one column and a million rows", make_png_header_only(1, 1'000'000), k_picture_budget,
         "error: PNG: Not enough image data"},
        {"png rows wider than the memory", make_png_header_only(1'000'000, 1, 16, 6), little_memory,
         "error: Decoding the picture needs about 24065728 bytes, more than the 16777216 a decode may take"},
        {"lossless webp larger than the memory", make_one_colour_lossless_webp(4096, 4096), little_memory,
         "error: Decoding the picture needs about 67108864 bytes, more than the 16777216 a decode may take"},
        // An animation's canvas, and the canvas that each of its frames is composed on.
        {"animated webp of a canvas of 16383 x 16383 in a few bytes",
         make_animated_webp(16383, 16383, 1, 1, 1, WebpFrames::one_colour_lossless), k_picture_budget,
         "error: The picture declares 268402689 pixels, more than the 100000000 a decode may take"},
        {"animated webp whose frames pass the pixels together", make_animated_webp(64, 64, 2, 2, 3), small,
         "error: The picture declares 12288 pixels, more than the 8192 a decode may take"},
        // Two canvases of 32-bit pixels and the largest frame's.
        {"animated webp whose canvas passes the memory",
         make_animated_webp(2048, 1024, 1024, 1024, 1, WebpFrames::one_colour_lossless), little_memory,
         "error: Decoding the picture needs about 20971520 bytes, more than the 16777216 a decode may take"},
        // Each scan is a pass over the whole picture, and a few bytes make one.
        {"jpeg of 631 scans", make_jpeg(64, 64, JpegKind::bit_by_bit), k_picture_budget,
         "error: JPEG: the file has too many scans"},
        {"progressive jpeg whose coefficients pass the memory", make_jpeg(1024, 1024, JpegKind::progressive),
         PictureBudget{k_picture_budget.pixels, 1024 * 1024, k_picture_budget.jpeg_scan_blocks,
                       k_picture_budget.png_row_bytes, k_picture_budget.gif_lines, k_picture_budget.webp_work},
         "error: JPEG: Backing store not supported"},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measured(c.bytes, c.budget), c.answer);
    }
    EXPECT_EQ(measured(make_gif(64, 64, 64, 64, 2), small), "64x64");
    EXPECT_EQ(measured(make_animated_webp(64, 64, 2, 2, 2), small), "64x64");
}

// What a WebP decode keeps for pixels whatever its data holds (a lossless picture held
// whole, a lossy picture's alpha plane, an animation's two canvases) is weighed against
// the file: 1,024 bytes for each of its bytes, and 64 MiB however small it is. A canvas
// of 8000 x 8000 in a kilobyte, which would take 512 MB to compose, is refused from its
// header, while a decode the same bytes of data fill is taken.
TEST(PictureDecodingTest, WeighsWhatADecodeKeepsAgainstTheFile) {
    const auto kept_over = [](std::uint64_t kept, std::uint64_t allowed, std::size_t file) {
        return "error: WebP: it declares pixels that keep about " + std::to_string(kept) + " bytes, more than the " +
               std::to_string(allowed) + " a file of " + std::to_string(file) + " bytes may take";
    };
    const std::string canvas = make_animated_webp(8000, 8000, 64, 64, 1, WebpFrames::one_colour_lossless);
    const std::string lossless = make_one_colour_lossless_webp(10000, 10000);
    ASSERT_LT(canvas.size(), 1024u);
    PictureBudget four_bytes_a_byte = k_picture_budget;
    four_bytes_a_byte.kept_bytes_per_file_byte = 4;
    four_bytes_a_byte.kept_bytes_floor = 0;
    const std::string alpha = make_lossy_webp_with_alpha(64, 64);
    const std::string flat = make_one_colour_lossless_webp(64, 64);
    ASSERT_GE(alpha.size() * 4, 64u * 64 * 2);
    const BudgetCase cases[] = {
        {"animated webp of an 8000 x 8000 canvas in a kilobyte", canvas, k_picture_budget,
         kept_over(8000ull * 8000 * 8 + 64 * 64 * 4, 64ull << 20, canvas.size())},
        {"lossless webp of 10000 x 10000 in 36 bytes", lossless, k_picture_budget,
         kept_over(10000ull * 10000 * 4, 64ull << 20, lossless.size())},
        {"the alpha plane that its data fills", alpha, four_bytes_a_byte, "64x64"},
        {"a lossless picture of one colour", flat, four_bytes_a_byte,
         kept_over(64 * 64 * 4, flat.size() * 4, flat.size())},
        {"the same at the least a decode may keep", flat, k_picture_budget, "64x64"},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measured(c.bytes, c.budget), c.answer);
    }
}

// A PNG's rows are its decode's work: the bytes they inflate to, each weighed by the
// costliest filter for its pixels (5 at one or two bytes a pixel, 4 at more), with each row's filter byte and a cost of 64 bytes a row beside them, every pass
// of an interlaced picture counted as the smaller picture it is. 64 x 80 grey is 80 rows
// of 64 x 5 + 1 + 64; 70 x 65 grey interlaced is passes of 9 x 9, 9 x 9, 18 x 8, 17 x 17,
// 35 x 16, 35 x 33 and 70 x 32 (columns x rows), 30,810 in all, where its rows read whole
// would be 26,975.
TEST(PictureDecodingTest, HoldsTheRowsOfAPngToTheBudget) {
    const auto with_row_bytes = [](std::uint64_t bytes) {
        return PictureBudget{k_picture_budget.pixels, k_picture_budget.bytes, k_picture_budget.jpeg_scan_blocks, bytes,
                             k_picture_budget.gif_lines, k_picture_budget.webp_work};
    };
    const auto over = [](std::uint64_t work, std::uint64_t budget) {
        return "error: PNG: its rows decode to about " + std::to_string(work) + " bytes, more than the " +
               std::to_string(budget) + " a decode may take";
    };
    const std::uint64_t budget = k_picture_budget.png_row_bytes;
    const BudgetCase cases[] = {
        {"grey, at the budget", make_png(64, 80), with_row_bytes(30800), "64x80"},
        {"grey, one byte over", make_png(64, 80), with_row_bytes(30799), over(30800, 30799)},
        {"interlaced grey, at the budget", make_interlaced_png(70, 65), with_row_bytes(30810), "70x65"},
        {"interlaced grey, one byte over", make_interlaced_png(70, 65), with_row_bytes(30809), over(30810, 30809)},
        // Less than a megabyte of compressed zeros each, refused from the header.
        {"16-bit RGBA of 10000 x 10000", make_png_header_only(10000, 10000, 16, 6), k_picture_budget,
         over(3'200'650'000, budget)},
        {"interlaced 16-bit RGBA of 10000 x 10000", make_png_header_only(10000, 10000, 16, 6, true), k_picture_budget,
         over(3'201'218'750, budget)},
        {"16-bit RGB of 10000 x 10000", make_png_header_only(10000, 10000, 16, 2), k_picture_budget,
         over(2'400'650'000, budget)},
        {"8-bit RGBA of 10000 x 10000", make_png_header_only(10000, 10000, 8, 6), k_picture_budget,
         over(1'600'650'000, budget)},
        {"16-bit grey and alpha of 10000 x 10000", make_png_header_only(10000, 10000, 16, 4), k_picture_budget,
         over(1'600'650'000, budget)},
        // Rows that libpng undoes in well over a second when every one is Paeth-filtered.
        {"8-bit RGB of 10000 x 10000", make_png_header_only(10000, 10000, 8, 2), k_picture_budget,
         over(1'200'650'000, budget)},
        {"8-bit grey and alpha of 10000 x 10000", make_png_header_only(10000, 10000, 8, 4), k_picture_budget,
         over(1'000'650'000, budget)},
        // Within the budget, so their rows are read, and the data holds none of them:
        // 100 megapixels of grey, 8000 x 8000 of colour, a phone's 48-megapixel photo with
        // alpha.
        {"8-bit grey of 10000 x 10000", make_png_header_only(10000, 10000, 8, 0), k_picture_budget,
         "error: PNG: Not enough image data"},
        {"8-bit RGB of 8000 x 8000", make_png_header_only(8000, 8000, 8, 2), k_picture_budget,
         "error: PNG: Not enough image data"},
        {"8-bit RGBA of 8000 x 6000", make_png_header_only(8000, 6000, 8, 6), k_picture_budget,
         "error: PNG: Not enough image data"},
        {"8-bit RGBA of 8000 x 8000", make_png_header_only(8000, 8000, 8, 6), k_picture_budget,
         over(1'024'520'000, budget)},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measured(c.bytes, c.budget), c.answer);
    }
}

// `gif` (a two-colour GIF as make_gif writes it) with its first frame's code size set to
// 12, which giflib refuses as it starts that frame's data: the frame's descriptor is the
// ten bytes from the first "," after the screen and its colour table, and the code size
// follows it.
std::string with_first_gif_frame_unreadable(std::string gif) {
    const std::size_t descriptor = gif.find(',', 13 + 6);
    gif.at(descriptor + 10) = 12;
    return gif;
}

// Each line of a GIF frame costs its decoder about two pixels' work, and each frame as much
// as 160 lines, so the lines of all frames together, with 160 for each frame, are held to a
// budget of their own, checked at each frame's header.
TEST(PictureDecodingTest, HoldsTheLinesOfAllGifFramesToTheBudget) {
    const auto with_lines = [](std::uint64_t lines) {
        return PictureBudget{k_picture_budget.pixels, k_picture_budget.bytes, k_picture_budget.jpeg_scan_blocks,
                             k_picture_budget.png_row_bytes, lines, k_picture_budget.webp_work};
    };
    const std::string over_448 = "error: GIF: its frames take more work than the 448 lines a decode may take";
    const BudgetCase cases[] = {
        {"two frames of 64 lines, at the budget", make_gif(64, 64, 64, 64, 2), with_lines(448), "64x64"},
        {"three frames of 64 lines", make_gif(64, 64, 64, 64, 3), with_lines(448), over_448},
        {"one column of 289 lines", make_gif(1, 289, 1, 289), with_lines(448), over_448},
        {"one column of 288 lines", make_gif(1, 288, 1, 288), with_lines(448), "1x288"},
        // Frames smaller than the screen count their own lines.
        {"four frames of 32 lines on a screen of 64", make_gif(64, 64, 64, 32, 4), with_lines(768), "64x64"},
        {"four frames of 32 lines on a screen of 64, one line over", make_gif(64, 64, 64, 32, 4), with_lines(767),
         "error: GIF: its frames take more work than the 767 lines a decode may take"},
        // Each frame costs its decoder the same however few pixels it has.
        {"two frames of one pixel, at the budget", make_gif(1, 1, 1, 1, 2), with_lines(322), "1x1"},
        {"three frames of one pixel", make_gif(1, 1, 1, 1, 3), with_lines(322),
         "error: GIF: its frames take more work than the 322 lines a decode may take"},
        // All frames are counted from their descriptors before any is decoded: the first
        // frame's data, which giflib refuses, is never reached.
        {"three frames of 64 lines, the first unreadable", with_first_gif_frame_unreadable(make_gif(64, 64, 64, 64, 3)),
         with_lines(448), over_448},
        {"two frames of 64 lines, the first unreadable", with_first_gif_frame_unreadable(make_gif(64, 64, 64, 64, 2)),
         with_lines(448), "error: GIF: Failed to read from given file"},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measured(c.bytes, c.budget), c.answer);
    }
}

// Callers answer their size sentence for a picture refused by the budget, and their
// sentence of unreadable data for any other.
TEST(PictureDecodingTest, ARefusalByTheBudgetIsToldApartFromUnreadableData) {
    const PictureBudget little_memory{k_picture_budget.pixels, 1024 * 1024, k_picture_budget.jpeg_scan_blocks,
                                      k_picture_budget.png_row_bytes, k_picture_budget.gif_lines, k_picture_budget.webp_work};
    const std::string jpeg = make_jpeg(80, 72);
    struct Case {
        const char* name;
        std::string bytes;
        PictureBudget budget;
        bool too_large;
    };
    const Case cases[] = {
        {"png rows", make_png_header_only(10000, 10000, 16, 6), k_picture_budget, true},
        {"png pixels", make_png_header_only(26000, 26000), k_picture_budget, true},
        {"png row memory", make_png_header_only(1'000'000, 1, 16, 6), little_memory, true},
        {"webp pixels", make_one_colour_lossless_webp(16383, 16383), k_picture_budget, true},
        {"gif frames together", make_gif(64, 64, 64, 64, 3),
         PictureBudget{64 * 64 * 2, k_picture_budget.bytes, k_picture_budget.jpeg_scan_blocks,
                       k_picture_budget.png_row_bytes, k_picture_budget.gif_lines, k_picture_budget.webp_work},
         true},
        {"gif lines", make_gif(1, 129, 1, 129),
         PictureBudget{k_picture_budget.pixels, k_picture_budget.bytes, k_picture_budget.jpeg_scan_blocks,
                       k_picture_budget.png_row_bytes, 128, k_picture_budget.webp_work},
         true},
        {"png taller than libpng takes", make_png_header_only(1, 1'000'001), k_picture_budget, true},
        {"png wider than libpng takes", make_png_header_only(1'000'001, 1), k_picture_budget, true},
        {"png rows that Paeth makes costly", make_png_header_only(10000, 10000, 8, 2), k_picture_budget, true},
        {"webp work", make_lossy_webp_with_alpha(64, 64),
         PictureBudget{k_picture_budget.pixels, k_picture_budget.bytes, k_picture_budget.jpeg_scan_blocks,
                       k_picture_budget.png_row_bytes, k_picture_budget.gif_lines, 4096},
         true},
        {"jpeg frame", with_jpeg_frame_size(jpeg, 65500, 65500), k_picture_budget, true},
        {"jpeg scan blocks", with_last_jpeg_scan_repeated(make_jpeg_of_scans(2560, 2048, 2), 401), k_picture_budget,
         true},
        {"jpeg of 631 scans", make_jpeg(64, 64, JpegKind::bit_by_bit), k_picture_budget, true},
        {"jpeg coefficients past the memory", make_jpeg(1024, 1024, JpegKind::progressive), little_memory, true},
        {"png cut", make_png(64, 64).substr(0, 60), k_picture_budget, false},
        {"jpeg cut", jpeg.substr(0, jpeg.size() / 2), k_picture_budget, false},
        {"gif cut", without_end(make_gif(64, 64, 64, 64), 10), k_picture_budget, false},
        {"not a picture", "GIF", k_picture_budget, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto size = decode_picture(c.bytes, c.budget);
        ASSERT_FALSE(size);
        EXPECT_EQ(size.error().is(ErrorKind::too_large), c.too_large) << size.error();
    }
}

// Each scan of a progressive JPEG passes over every block of its components, so the
// blocks of all scans together, with a block for each byte of the file, are held to a
// budget, checked at the start of each scan. An interleaved scan counts whole MCUs: 72 x 72
// in colour has 5 x 5 MCUs of six blocks (150) where its components hold 81 + 25 + 25.
TEST(PictureDecodingTest, HoldsTheBlocksOfAllScansToTheBudget) {
    const auto with_scan_blocks = [](std::uint64_t blocks) {
        return PictureBudget{k_picture_budget.pixels, k_picture_budget.bytes, blocks, k_picture_budget.png_row_bytes,
                             k_picture_budget.gif_lines, k_picture_budget.webp_work};
    };
    const auto over = [](std::uint64_t budget) {
        return "error: JPEG: its scans take more work than the " + std::to_string(budget) + " blocks a decode may take";
    };
    const std::string ten_scans = make_jpeg_of_scans(64, 64, 10);
    const std::string three_scans = make_jpeg_of_scans(70, 65, 3);
    const std::string colour = make_jpeg(72, 72, JpegKind::colour_progressive);
    // 320 x 256 blocks a scan, sent again and again: 402 scans are 32,931,840 blocks and
    // the file's few kilobytes, 403 are 33,013,760.
    const std::string two_scans = make_jpeg_of_scans(2560, 2048, 2);
    const BudgetCase cases[] = {
        {"grey, 10 scans of 64 blocks, at the budget", ten_scans, with_scan_blocks(640 + ten_scans.size()), "64x64"},
        {"grey, 10 scans of 64 blocks, one block over", ten_scans, with_scan_blocks(639 + ten_scans.size()),
         over(639 + ten_scans.size())},
        {"grey, 3 scans of 9 x 9 blocks, at the budget", three_scans, with_scan_blocks(243 + three_scans.size()),
         "70x65"},
        {"grey, 3 scans of 9 x 9 blocks, one block over", three_scans, with_scan_blocks(242 + three_scans.size()),
         over(242 + three_scans.size())},
        {"colour in ten scans, at the budget", colour, with_scan_blocks(724 + colour.size()), "72x72"},
        {"colour in ten scans, one block over", colour, with_scan_blocks(723 + colour.size()),
         over(723 + colour.size())},
        {"baseline, its one scan over", make_jpeg(64, 64), with_scan_blocks(63), over(63)},
        {"2560 x 2048 in 402 scans", with_last_jpeg_scan_repeated(two_scans, 400), k_picture_budget, "2560x2048"},
        {"2560 x 2048 in 403 scans", with_last_jpeg_scan_repeated(two_scans, 401), k_picture_budget, over(33'000'000)},
        // The scans that the markers declare are weighed before libjpeg takes the 300 MB
        // of coefficients that 100 megapixels of colour keep, which the child could not
        // hold: ten scans of 12.5 million blocks and 16 more of 1.56 million each.
        {"100 megapixels of colour whose scans pass the budget",
         with_last_jpeg_scan_repeated(with_jpeg_frame_size(colour, 10000, 10000), 16), k_picture_budget,
         over(33'000'000)},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measured(c.bytes, c.budget), c.answer);
    }
}

// The features that cost a decoder most weigh what they cost: a block of an arithmetic-
// coded scan counts one block, and half a block for each coefficient the scan covers (33
// for a baseline scan's 64), where a Huffman-coded one counts one; each frame of a GIF
// counts 160 lines; a lossy WebP's alpha plane counts a third more than its pixels, each
// byte 14 pixels; each frame of an animated WebP counts its own work, half a pixel for
// each pixel of the canvas it is composed on and 200 pixels, and every frame a pixel and a
// half for each frame before it. Each pair differs in that feature alone, and the budget
// takes one and refuses the other, where counting blocks, lines or pixels alone would take
// both.
TEST(PictureDecodingTest, WeighsTheCostlyFeaturesOfEachFormat) {
    const auto with = [](auto PictureBudget::*limit, std::uint64_t value) {
        PictureBudget changed = k_picture_budget;
        changed.*limit = value;
        return changed;
    };
    const auto jpeg_over = [](std::uint64_t limit) {
        return "error: JPEG: its scans take more work than the " + std::to_string(limit) + " blocks a decode may take";
    };
    // 32 x 32 blocks in each of ten scans of one coefficient: 10,240 blocks Huffman-coded,
    // 15,360 arithmetic-coded.
    const std::string huffman_scans = make_jpeg_of_scans(256, 256, 10, JpegPixels::flat_grey);
    const std::string arithmetic_scans =
        make_jpeg_of_scans(256, 256, 10, JpegPixels::flat_grey, JpegCoding::arithmetic);
    // Four components of 8 x 8 blocks in one baseline scan: 256 blocks Huffman-coded,
    // 8,448 arithmetic-coded.
    const std::string huffman_cmyk = make_cmyk_jpeg(64, 64, 10, JpegCoding::huffman);
    const std::string arithmetic_cmyk = make_cmyk_jpeg(64, 64, 10, JpegCoding::arithmetic);
    const std::string lossy = make_lossy_webp(64, 64);
    const std::string lossy_with_alpha = make_lossy_webp_with_alpha(64, 64);
    const std::uint64_t lossy_work = lossy.size() * 14 + 64 * 64;
    const std::uint64_t alpha_work = lossy_with_alpha.size() * 14 + 64 * 64 + 64 * 64 * 4 / 3;
    const auto webp_over = [](std::uint64_t work, std::uint64_t limit) {
        return "error: WebP: its data takes the work of about " + std::to_string(work) + " pixels, more than the " +
               std::to_string(limit) + " a decode may take";
    };
    // Three frames hold the still picture's image chunk each (all of it but the RIFF
    // header's 12 bytes) and walk to one frame before them and to two: three pixels in all.
    const std::uint64_t frame_work = (lossy.size() - 12) * 14 + 64 * 64;
    const std::uint64_t animation_work = 3 * (frame_work + 64 * 64 / 2 + 200) + 3;
    const std::uint64_t wide_animation_work = 3 * (frame_work + 256 * 64 / 2 + 200) + 3;
    const BudgetCase cases[] = {
        {"grey in ten Huffman-coded scans", huffman_scans, with(&PictureBudget::jpeg_scan_blocks, 12'800), "256x256"},
        {"grey in ten arithmetic-coded scans", arithmetic_scans, with(&PictureBudget::jpeg_scan_blocks, 12'800),
         jpeg_over(12'800)},
        {"Huffman-coded CMYK baseline", huffman_cmyk, with(&PictureBudget::jpeg_scan_blocks, 8'000), "64x64"},
        {"arithmetic-coded CMYK baseline", arithmetic_cmyk, with(&PictureBudget::jpeg_scan_blocks, 8'000),
         jpeg_over(8'000)},
        {"two frames of 2 x 100 pixels", make_gif(2, 100, 2, 100, 2), with(&PictureBudget::gif_lines, 520), "2x100"},
        {"200 frames of one pixel", make_gif(1, 1, 1, 1, 200), with(&PictureBudget::gif_lines, 520),
         "error: GIF: its frames take more work than the 520 lines a decode may take"},
        {"lossy webp, at the budget", lossy, with(&PictureBudget::webp_work, lossy_work), "64x64"},
        {"lossy webp, one pixel over", lossy, with(&PictureBudget::webp_work, lossy_work - 1),
         "error: WebP: its data takes the work of about " + std::to_string(lossy_work) + " pixels, more than the " +
             std::to_string(lossy_work - 1) + " a decode may take"},
        {"lossy webp with an alpha plane", lossy_with_alpha, with(&PictureBudget::webp_work, alpha_work),
         "64x64"},
        {"lossy webp with an alpha plane, within the budget of its colour alone", lossy_with_alpha,
         with(&PictureBudget::webp_work, alpha_work - 64 * 64 * 4 / 3),
         "error: WebP: its data takes the work of about " + std::to_string(alpha_work) + " pixels, more than the " +
             std::to_string(alpha_work - 64 * 64 * 4 / 3) + " a decode may take"},
        {"one-colour lossless webp of 64 x 64", make_one_colour_lossless_webp(64, 64),
         with(&PictureBudget::webp_work, 36 * 14 + 64 * 64 * 4 / 3), "64x64"},
        {"three lossy frames on a canvas of their size", make_animated_webp(64, 64, 64, 64, 3),
         with(&PictureBudget::webp_work, animation_work), "64x64"},
        {"three lossy frames, one pixel over", make_animated_webp(64, 64, 64, 64, 3),
         with(&PictureBudget::webp_work, animation_work - 1), webp_over(animation_work, animation_work - 1)},
        {"the same frames on a canvas four times as wide", make_animated_webp(256, 64, 64, 64, 3),
         with(&PictureBudget::webp_work, animation_work), webp_over(wide_animation_work, animation_work)},
        // Weighed from their count before any frame is read.
        {"2000 frames of one pixel", make_animated_webp(1, 1, 1, 1, 2000, WebpFrames::one_colour_lossless),
         with(&PictureBudget::webp_work, 1'000'000), webp_over(2'998'500, 1'000'000)},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measured(c.bytes, c.budget), c.answer);
    }
}

// A fresh process (the death-test child runs the program again), so that no heap space
// freed by earlier tests can serve the allocation that is meant to fail.
TEST(PictureDecodingTest, AnAllocationThatFailsIsARefusal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::string bytes;
        const char* answer;
    };
    const Case cases[] = {
        // Within the budget, but its 8 MB row cannot be had when 4 MiB are left.
        {"png row", make_png_header_only(1'000'000, 1, 16, 6),
         "There was not enough memory to finish this request. Close other programs and try again."},
        // libwebp's own allocation fails inside the library, which answers a failure.
        {"lossless webp", make_one_colour_lossless_webp(4096, 4096), "WebP: the data does not decode"},
        {"animated webp canvas", make_animated_webp(2048, 2048, 1, 1, 1, WebpFrames::one_colour_lossless),
         "WebP: the animation does not decode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                limit_address_space(4ull * 1024 * 1024);
                auto size = decode_picture(c.bytes);
                std::fputs(size ? "decoded" : size.error().c_str(), stderr);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), c.answer);
    }
}

// A caller that takes no picture narrower or shorter than a side learns the size from the
// header, whatever the data holds: a GIF of four columns in frames of 65535 lines takes a
// second to decode before its width refuses it. Each row's data cannot be decoded, so an
// answer of its size shows that none of it was read; at a side it has, each decodes.
TEST(PictureDecodingTest, APictureSmallerThanTheSmallestSideIsMeasuredFromItsHeader) {
    const std::string jpeg = make_jpeg(48, 72);
    struct Case {
        const char* name;
        std::string bytes;
        std::string below;  // the answer with a smallest side of 64
        std::string at;     // the answer with its own narrower side as the smallest
    } const cases[] = {
        {"png", make_png_header_only(40, 100), "40x100", "error: PNG: Not enough image data"},
        {"jpeg", jpeg.substr(0, jpeg.size() / 2), "48x72", "error: JPEG: the data is corrupt or ends early"},
        {"webp", without_end(make_lossy_webp(100, 60), 30), "100x60", "error: WebP: the data does not decode"},
        {"animated webp", without_end(make_animated_webp(200, 40, 200, 40, 3), 30), "200x40",
         "error: WebP: the animation's container does not decode"},
        {"gif of four columns", with_first_gif_frame_unreadable(make_gif(4, 65535, 4, 65535, 2)), "4x65535",
         "error: GIF: Failed to read from given file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureBudget budget = k_picture_budget;
        budget.smallest_side = 64;
        EXPECT_EQ(measured(c.bytes, budget), c.below);
        const std::size_t times = c.below.find('x');
        budget.smallest_side = static_cast<std::uint32_t>(
            std::min(std::stoul(c.below.substr(0, times)), std::stoul(c.below.substr(times + 1))));
        EXPECT_EQ(measured(c.bytes, budget), c.at);
    }
}

// After its last row a PNG's data is left unread, as the chunks after it are: libpng would
// otherwise inflate all of it to check that nothing follows, and 8 MB of compressed zeros
// there take it twenty seconds.
TEST(PictureDecodingTest, APngEndsAtItsLastRow) {
    const struct {
        const char* name;
        std::string bytes;
        std::string answer;
    } cases[] = {
        {"rows followed by data that is cut", make_png_with_trailing_data(64, 64, 1 << 20, TrailingData::cut), "64x64"},
        {"rows alone", make_png_with_trailing_data(64, 64, 0), "64x64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measured(c.bytes), c.answer);
    }
}

}  // namespace
}  // namespace tovik::platform::images
