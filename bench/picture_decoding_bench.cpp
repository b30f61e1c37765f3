// The picture decoder on the heaviest pictures of each format that it accepts, and on
// those it refuses, each beside the budget that decides (every accepted picture is
// meant to decode within about a second, and every refused one at once). Each picture is
// made here, the larger ones on the first run and kept in bench-data/ of the build folder
// (they take a minute or two to encode). At the end the bench prints, for each format, the
// slowest picture it accepted and the slowest it refused, by the median of their decodes.
//   JPEG  10000 x 10000 grey in 499 scans (276 KB), decoded with the scan budget off (the
//         decoder as it was before that budget) and with it; 10000 x 10000 colour in
//         libjpeg's ten progressive scans (20 MB); 10000 x 10000 flat grey in 13 and 20
//         scans, Huffman- and arithmetic-coded, and striped grey in 13 and 20 scans,
//         arithmetic-coded; busy CMYK baseline pictures of about 19 MB,
//         Huffman-coded (6200 x 6200) and arithmetic-coded (8600 x 8600), and arithmetic-
//         coded ones of 3900 x 3900 and 3600 x 3600; colour in libjpeg's ten scans,
//         arithmetic-coded, at 10000, 5000 and 3500 pixels a side; grey in libjpeg's
//         progressive scans whose every block is one block of noise, arithmetic-coded, at
//         10000, 5000 (also with the scan budget off) and 3800 a side; a phone's 4000 x 3000
//         colour photo, baseline and progressive;
//   PNG   10000 x 10000 8-bit RGB of zeros, plain and interlaced; 10000 x 10000 16-bit
//         RGBA, interlaced (760 KB), with the row budget off and on; pictures whose every
//         row is Paeth-filtered, of each pixel size (grey, grey and alpha, RGB and RGBA of
//         8 and 16 bits) just within the row budget and past it, a phone's 8000 x 6000
//         photo with alpha and a 7680 x 4320 RGBA screenshot;
//   WebP  10000 x 10000 lossless of one colour (36 bytes), refused for the 400 MB it
//         would keep for so small a file, as is an animation of one 64 x 64 frame of one colour on a
//         canvas of 8000 x 8000 (under a kilobyte, 512 MB of canvases); lossy pictures of detail:
//         9000 x 6000 at quality 30 (just under 20 MB), 10000 x 10000 at quality 0 (5.5 MB)
//         and 7000 x 7000 at quality 5 (9 MB); lossy with an alpha plane: 10000 x 10000 of
//         17 MB and of 4 MB, 7000 x 7000 of 12 MB and of 2 MB;
//   GIF   25 frames of 2000 x 2000; 380 frames of 4 x 65535 (the most the line budget
//         takes); 1,525 frames of 1 x 65535; 50 frames of 2000 x 2000; 1,150,000 frames of
//         one pixel and 155,000 (the most the line budget takes).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "creative/picture_files.h"
#include "platform/images/picture_decoding.h"

namespace {

using namespace tovik::platform::images;
using namespace tovik::testing;

const std::string& kept_file(const std::string& name, const std::function<std::string()>& make) {
    static std::map<std::string, std::string> files;
    auto found = files.find(name);
    if (found != files.end())
        return found->second;
    const std::filesystem::path path = std::filesystem::path(TOVIK_BENCH_DATA) / name;
    std::string bytes;
    if (std::ifstream in{path, std::ios::binary}) {
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        bytes = make();
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    return files.emplace(name, std::move(bytes)).first->second;
}

// The median decode of each picture, by format, for the summary at the end. Pictures
// decoded with a budget turned off are left out of it.
struct Measured {
    std::string name;
    double median_ms = 0;
    bool accepted = false;
};
std::map<std::string, std::vector<Measured>>& measured_by_format() {
    static std::map<std::string, std::vector<Measured>> measured;
    return measured;
}

enum class Expect { accepted, refused };

// The name of the benchmark being run, for the summary.
std::string& running_name() {
    static std::string name;
    return name;
}

void decode(benchmark::State& state, const char* format, const std::string& bytes, const PictureBudget& budget,
            Expect expect, bool summarised = true) {
    state.counters["file_kb"] = static_cast<double>(bytes.size()) / 1024;
    std::vector<double> times;
    std::string outcome;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto size = decode_picture(bytes, budget);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        outcome = size ? "accepted" : "refused: " + size.error();
        if (size.has_value() != (expect == Expect::accepted))
            state.SkipWithError(size ? "accepted" : size.error().c_str());
        benchmark::DoNotOptimize(size);
    }
    state.SetLabel(outcome);
    if (!summarised || times.empty())
        return;
    std::sort(times.begin(), times.end());
    measured_by_format()[format].push_back({running_name(), times[times.size() / 2], expect == Expect::accepted});
}

// JPEG

const std::string& jpeg_of_499_scans() {
    return kept_file("progressive-flat-10000x10000-499-scans.jpg",
                     [] { return make_jpeg_of_scans(10000, 10000, 499, JpegPixels::flat_grey); });
}

void JpegOf499Scans_WithoutScanBudget(benchmark::State& state) {
    PictureBudget unbounded = k_picture_budget;
    unbounded.jpeg_scan_blocks = std::numeric_limits<std::uint64_t>::max();
    decode(state, "JPEG", jpeg_of_499_scans(), unbounded, Expect::accepted, false);
}

void JpegOf499Scans(benchmark::State& state) {
    decode(state, "JPEG", jpeg_of_499_scans(), k_picture_budget, Expect::refused);
}

void ColourJpeg100Mp(benchmark::State& state) {
    const std::string& bytes = kept_file("progressive-colour-10000x10000.jpg",
                                         [] { return make_jpeg(10000, 10000, JpegKind::colour_progressive); });
    decode(state, "JPEG", bytes, k_picture_budget, Expect::accepted);
}

void GreyJpeg100Mp(benchmark::State& state, JpegPixels pixels, int scans, JpegCoding coding, Expect expect) {
    const std::string name = std::string(coding == JpegCoding::arithmetic ? "arithmetic" : "huffman") +
                             (pixels == JpegPixels::flat_grey ? "-flat" : "-striped") + "-10000x10000-" +
                             std::to_string(scans) + "-scans.jpg";
    const std::string& bytes = kept_file(name, [&] { return make_jpeg_of_scans(10000, 10000, scans, pixels, coding); });
    decode(state, "JPEG", bytes, k_picture_budget, expect);
}

void FlatJpeg100Mp(benchmark::State& state, int scans, JpegCoding coding, Expect expect) {
    GreyJpeg100Mp(state, JpegPixels::flat_grey, scans, coding, expect);
}

void StripedJpeg100Mp(benchmark::State& state, int scans, JpegCoding coding, Expect expect) {
    GreyJpeg100Mp(state, JpegPixels::stripes, scans, coding, expect);
}

void CmykJpeg(benchmark::State& state, std::uint32_t side, JpegCoding coding, Expect expect) {
    const std::string name = std::string(coding == JpegCoding::arithmetic ? "arithmetic" : "huffman") + "-cmyk-" +
                             std::to_string(side) + ".jpg";
    const std::string& bytes = kept_file(name, [&] { return make_cmyk_jpeg(side, side, 2, coding); });
    decode(state, "JPEG", bytes, k_picture_budget, expect);
}

void ArithmeticColourJpeg(benchmark::State& state, std::uint32_t side, Expect expect) {
    const std::string name = "arithmetic-progressive-colour-" + std::to_string(side) + ".jpg";
    const std::string& bytes =
        kept_file(name, [&] { return make_jpeg(side, side, JpegKind::colour_progressive, JpegCoding::arithmetic); });
    decode(state, "JPEG", bytes, k_picture_budget, expect);
}

const std::string& tiled_noise_jpeg(std::uint32_t side) {
    const std::string name = "arithmetic-tiled-noise-" + std::to_string(side) + ".jpg";
    return kept_file(name, [&] { return make_tiled_noise_jpeg(side, side, JpegCoding::arithmetic); });
}

void TiledNoiseJpeg(benchmark::State& state, std::uint32_t side, Expect expect) {
    decode(state, "JPEG", tiled_noise_jpeg(side), k_picture_budget, expect);
}

// How long the refused picture would take: the weight of its scans against their time.
void TiledNoiseJpeg25Mp_WithoutScanBudget(benchmark::State& state) {
    PictureBudget unbounded = k_picture_budget;
    unbounded.jpeg_scan_blocks = std::numeric_limits<std::uint64_t>::max();
    decode(state, "JPEG", tiled_noise_jpeg(5000), unbounded, Expect::accepted, false);
}

void PhonePhoto12Mp(benchmark::State& state, JpegKind kind) {
    const std::string name = std::string(kind == JpegKind::baseline ? "baseline" : "progressive") + "-4000x3000.jpg";
    const std::string& bytes = kept_file(name, [&] { return make_jpeg(4000, 3000, kind); });
    decode(state, "JPEG", bytes, k_picture_budget, Expect::accepted);
}

// PNG

// Refused since any of its rows might be Paeth-filtered, though none of these is.
void Png100MpRgb8(benchmark::State& state) {
    static const std::string bytes = make_blank_png(10000, 10000, 8, 2, false);
    decode(state, "PNG", bytes, k_picture_budget, Expect::refused);
}

void Png100MpRgb8_Interlaced(benchmark::State& state) {
    static const std::string bytes = make_blank_png(10000, 10000, 8, 2, true);
    decode(state, "PNG", bytes, k_picture_budget, Expect::refused);
}

const std::string& png_100mp_rgba16() {
    static const std::string bytes = make_blank_png(10000, 10000, 16, 6, true);
    return bytes;
}

void Png100MpRgba16_WithoutRowBudget(benchmark::State& state) {
    PictureBudget unbounded = k_picture_budget;
    unbounded.png_row_bytes = std::numeric_limits<std::uint64_t>::max();
    decode(state, "PNG", png_100mp_rgba16(), unbounded, Expect::accepted, false);
}

void Png100MpRgba16(benchmark::State& state) {
    decode(state, "PNG", png_100mp_rgba16(), k_picture_budget, Expect::refused);
}

void PaethPng(benchmark::State& state, std::uint32_t side_x, std::uint32_t side_y, int bit_depth, int colour_type,
              Expect expect) {
    const std::string name = "paeth-" + std::to_string(side_x) + "x" + std::to_string(side_y) + "-" +
                             std::to_string(bit_depth) + "-" + std::to_string(colour_type) + ".png";
    const std::string& bytes =
        kept_file(name, [&] { return make_paeth_png(side_x, side_y, bit_depth, colour_type); });
    decode(state, "PNG", bytes, k_picture_budget, expect);
}

// WebP

void WebpLossless100Mp(benchmark::State& state) {
    static const std::string bytes = make_one_colour_lossless_webp(10000, 10000);
    decode(state, "WebP", bytes, k_picture_budget, Expect::refused);
}

void WebpLossy54Mp(benchmark::State& state) {
    const std::string& bytes = kept_file("lossy-9000x6000-q30.webp", [] { return make_lossy_webp(9000, 6000, 30); });
    decode(state, "WebP", bytes, k_picture_budget, Expect::refused);
}

void WebpLossy(benchmark::State& state, std::uint32_t side, float quality, Expect expect) {
    const std::string name = "lossy-" + std::to_string(side) + "-q" + std::to_string(int(quality)) + ".webp";
    const std::string& bytes = kept_file(name, [&] { return make_lossy_webp(side, side, quality); });
    decode(state, "WebP", bytes, k_picture_budget, expect);
}

void WebpLossyWithAlpha(benchmark::State& state, std::uint32_t side, float quality, Expect expect) {
    const std::string name = "lossy-alpha-" + std::to_string(side) + "-q" + std::to_string(int(quality)) + ".webp";
    const std::string& bytes = kept_file(name, [&] { return make_lossy_webp_with_alpha(side, side, quality); });
    decode(state, "WebP", bytes, k_picture_budget, expect);
}

void AnimatedWebp(benchmark::State& state, std::uint32_t canvas, std::uint32_t side, int frames, WebpFrames kind,
                  Expect expect) {
    const std::string name = "animated-" + std::to_string(frames) + "-of-" + std::to_string(side) + "-on-" +
                             std::to_string(canvas) + (kind == WebpFrames::lossy ? "-lossy" : "-lossless") + ".webp";
    const std::string& bytes =
        kept_file(name, [&] { return make_animated_webp(canvas, canvas, side, side, frames, kind); });
    decode(state, "WebP", bytes, k_picture_budget, expect);
}

// PNG whose data goes on after its rows

void PngWithTrailingZeros(benchmark::State& state, std::uint64_t trailing) {
    const std::string name = "grey-64-trailing-" + std::to_string(trailing >> 20) + "MiB.png";
    const std::string& bytes = kept_file(name, [&] { return make_png_with_trailing_data(64, 64, trailing); });
    decode(state, "PNG", bytes, k_picture_budget, Expect::accepted);
}

// GIF

void Gif(benchmark::State& state, std::uint16_t width, std::uint16_t height, int frames, Expect expect,
         std::uint32_t smallest_side = 0) {
    const std::string name = "frames-" + std::to_string(frames) + "-of-" + std::to_string(width) + "x" +
                             std::to_string(height) + ".gif";
    const std::string& bytes = kept_file(name, [&] { return make_gif(width, height, width, height, frames); });
    PictureBudget budget = k_picture_budget;
    budget.smallest_side = smallest_side;
    decode(state, "GIF", bytes, budget, expect);
}

constexpr Expect accepted = Expect::accepted;
constexpr Expect refused = Expect::refused;

void register_pictures() {
    const auto add = [](const char* name, void (*run)(benchmark::State&), int iterations = 5) {
        benchmark::RegisterBenchmark(name, [name, run](benchmark::State& state) {
            running_name() = name;
            run(state);
        })->Unit(benchmark::kMillisecond)->Iterations(iterations);
    };
    using S = benchmark::State;
    add("JpegOf499Scans_WithoutScanBudget", JpegOf499Scans_WithoutScanBudget, 2);
    add("JpegOf499Scans", JpegOf499Scans);
    add("ColourJpeg100Mp", ColourJpeg100Mp);
    add("FlatJpeg100Mp_13HuffmanScans", [](S& s) { FlatJpeg100Mp(s, 13, JpegCoding::huffman, accepted); });
    add("FlatJpeg100Mp_20HuffmanScans", [](S& s) { FlatJpeg100Mp(s, 20, JpegCoding::huffman, accepted); });
    add("FlatJpeg100Mp_13ArithmeticScans", [](S& s) { FlatJpeg100Mp(s, 13, JpegCoding::arithmetic, accepted); });
    add("FlatJpeg100Mp_20ArithmeticScans", [](S& s) { FlatJpeg100Mp(s, 20, JpegCoding::arithmetic, refused); });
    add("StripedJpeg100Mp_13ArithmeticScans",
        [](S& s) { StripedJpeg100Mp(s, 13, JpegCoding::arithmetic, accepted); });
    add("StripedJpeg100Mp_20ArithmeticScans",
        [](S& s) { StripedJpeg100Mp(s, 20, JpegCoding::arithmetic, refused); });
    add("TiledNoiseJpeg100Mp", [](S& s) { TiledNoiseJpeg(s, 10000, refused); });
    add("TiledNoiseJpeg25Mp_WithoutScanBudget", TiledNoiseJpeg25Mp_WithoutScanBudget, 2);
    add("TiledNoiseJpeg25Mp", [](S& s) { TiledNoiseJpeg(s, 5000, refused); });
    add("TiledNoiseJpeg14Mp", [](S& s) { TiledNoiseJpeg(s, 3800, accepted); });
    add("CmykJpeg_Huffman6200", [](S& s) { CmykJpeg(s, 6200, JpegCoding::huffman, accepted); });
    add("CmykJpeg_Arithmetic8600", [](S& s) { CmykJpeg(s, 8600, JpegCoding::arithmetic, refused); });
    add("CmykJpeg_Arithmetic3900", [](S& s) { CmykJpeg(s, 3900, JpegCoding::arithmetic, refused); });
    add("CmykJpeg_Arithmetic3600", [](S& s) { CmykJpeg(s, 3600, JpegCoding::arithmetic, accepted); });
    add("ArithmeticColourJpeg100Mp", [](S& s) { ArithmeticColourJpeg(s, 10000, refused); });
    add("ArithmeticColourJpeg25Mp", [](S& s) { ArithmeticColourJpeg(s, 5000, refused); });
    add("ArithmeticColourJpeg12Mp", [](S& s) { ArithmeticColourJpeg(s, 3500, accepted); });
    add("PhonePhoto12Mp_Baseline", [](S& s) { PhonePhoto12Mp(s, JpegKind::baseline); });
    add("PhonePhoto12Mp_Progressive", [](S& s) { PhonePhoto12Mp(s, JpegKind::progressive); });

    add("Png100MpRgb8", Png100MpRgb8);
    add("Png100MpRgb8_Interlaced", Png100MpRgb8_Interlaced);
    add("Png100MpRgba16_WithoutRowBudget", Png100MpRgba16_WithoutRowBudget, 2);
    add("Png100MpRgba16", Png100MpRgba16);
    add("PaethPng_Grey8_10000", [](S& s) { PaethPng(s, 10000, 10000, 8, 0, accepted); });
    add("PaethPng_GreyAlpha8_10000", [](S& s) { PaethPng(s, 10000, 10000, 8, 4, refused); });
    add("PaethPng_GreyAlpha8_9000", [](S& s) { PaethPng(s, 9000, 9000, 8, 4, accepted); });
    add("PaethPng_Rgb8_10000", [](S& s) { PaethPng(s, 10000, 10000, 8, 2, refused); });
    add("PaethPng_Rgb8_8000", [](S& s) { PaethPng(s, 8000, 8000, 8, 2, accepted); });
    add("PaethPng_Rgba8_9000", [](S& s) { PaethPng(s, 9000, 9000, 8, 6, refused); });
    add("PaethPng_Rgba8_8000", [](S& s) { PaethPng(s, 8000, 8000, 8, 6, refused); });
    add("PaethPng_Rgba8_PhonePhoto48Mp", [](S& s) { PaethPng(s, 8000, 6000, 8, 6, accepted); });
    add("PaethPng_Rgb16_7400", [](S& s) { PaethPng(s, 7400, 7400, 16, 2, refused); });
    add("PaethPng_Rgb16_6400", [](S& s) { PaethPng(s, 6400, 6400, 16, 2, refused); });
    add("PaethPng_Rgb16_5900", [](S& s) { PaethPng(s, 5900, 5900, 16, 2, accepted); });
    add("PaethPng_Rgba16_5900", [](S& s) { PaethPng(s, 5900, 5900, 16, 6, refused); });
    add("PaethPng_Rgba16_5100", [](S& s) { PaethPng(s, 5100, 5100, 16, 6, accepted); });
    add("PaethPng_Screenshot8K", [](S& s) { PaethPng(s, 7680, 4320, 8, 6, accepted); });

    add("WebpLossless100Mp", WebpLossless100Mp);
    add("WebpLossy54Mp", WebpLossy54Mp);
    add("WebpLossy100Mp_Small", [](S& s) { WebpLossy(s, 10000, 0, accepted); });
    add("WebpLossy49Mp", [](S& s) { WebpLossy(s, 7000, 5, accepted); });
    add("WebpLossyWithAlpha100Mp", [](S& s) { WebpLossyWithAlpha(s, 10000, 5, refused); });
    add("WebpLossyWithAlpha100Mp_Small", [](S& s) { WebpLossyWithAlpha(s, 10000, 0, refused); });
    add("WebpLossyWithAlpha49Mp", [](S& s) { WebpLossyWithAlpha(s, 7000, 20, refused); });
    add("WebpLossyWithAlpha49Mp_Small", [](S& s) { WebpLossyWithAlpha(s, 7000, 0, accepted); });

    add("AnimatedWebp_10FramesOf200", [](S& s) { AnimatedWebp(s, 200, 200, 10, WebpFrames::lossy, accepted); });
    add("AnimatedWebp_300FramesOf300", [](S& s) { AnimatedWebp(s, 300, 300, 300, WebpFrames::lossy, refused); });
    add("AnimatedWebp_200FramesOf300", [](S& s) { AnimatedWebp(s, 300, 300, 200, WebpFrames::lossy, accepted); });
    add("AnimatedWebp_1FrameOf6000_Lossless",
        [](S& s) { AnimatedWebp(s, 6000, 6000, 1, WebpFrames::one_colour_lossless, refused); });
    add("AnimatedWebp_1FrameOf64On8000",
        [](S& s) { AnimatedWebp(s, 8000, 64, 1, WebpFrames::one_colour_lossless, refused); });
    add("AnimatedWebp_25FramesOf2000_Lossless",
        [](S& s) { AnimatedWebp(s, 2000, 2000, 25, WebpFrames::one_colour_lossless, accepted); });
    add("AnimatedWebp_25FramesOf64On2000",
        [](S& s) { AnimatedWebp(s, 2000, 64, 25, WebpFrames::lossy, accepted); });
    add("AnimatedWebp_300000FramesOfOnePixel",
        [](S& s) { AnimatedWebp(s, 1, 1, 300'000, WebpFrames::one_colour_lossless, refused); });
    add("AnimatedWebp_20000FramesOfOnePixel",
        [](S& s) { AnimatedWebp(s, 1, 1, 20'000, WebpFrames::one_colour_lossless, refused); });
    add("AnimatedWebp_15000FramesOfOnePixel",
        [](S& s) { AnimatedWebp(s, 1, 1, 15'000, WebpFrames::one_colour_lossless, accepted); });
    add("AnimatedWebp_5000FramesOf64",
        [](S& s) { AnimatedWebp(s, 64, 64, 5'000, WebpFrames::one_colour_lossless, accepted); });

    add("PngOf64_Trailing1GiB", [](S& s) { PngWithTrailingZeros(s, 1ull << 30); }, 2);
    add("PngOf64_Trailing8GiB", [](S& s) { PngWithTrailingZeros(s, 8ull << 30); }, 2);

    add("Gif_25FramesOf2000", [](S& s) { Gif(s, 2000, 2000, 25, accepted); });
    add("Gif_380FramesOfFourColumns", [](S& s) { Gif(s, 4, 65535, 380, accepted); });
    // As the import decodes it, taking no side under 64 pixels.
    add("Gif_380FramesOfFourColumns_ForImport", [](S& s) { Gif(s, 4, 65535, 380, accepted, 64); });
    add("Gif_1525FramesOfOneColumn", [](S& s) { Gif(s, 1, 65535, 1525, refused); });
    add("Gif_50FramesOf2000", [](S& s) { Gif(s, 2000, 2000, 50, refused); });
    add("Gif_1150000FramesOfOnePixel", [](S& s) { Gif(s, 1, 1, 1'150'000, refused); });
    add("Gif_155000FramesOfOnePixel", [](S& s) { Gif(s, 1, 1, 155'000, accepted); });
}

void print_slowest() {
    std::printf("\nSlowest picture of each format (median decode):\n");
    for (const auto& [format, pictures] : measured_by_format()) {
        for (bool accepted : {true, false}) {
            const Measured* slowest = nullptr;
            for (const Measured& picture : pictures)
                if (picture.accepted == accepted && (!slowest || picture.median_ms > slowest->median_ms))
                    slowest = &picture;
            if (slowest)
                std::printf("  %-5s %-9s %8.1f ms  %s\n", format.c_str(), accepted ? "accepted" : "refused",
                            slowest->median_ms, slowest->name.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_pictures();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_slowest();
    return 0;
}
