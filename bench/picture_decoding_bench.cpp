// The picture decoder on the heaviest pictures of each format that it accepts, and on the
// small files it refuses, each beside the budget that decides (every accepted picture is
// meant to decode within about a second, every refused one at once):
//   JpegOf499Scans      10000 x 10000 grey in 499 scans (276 KB), within the pixel and scan
//                       limits, decoded with the scan-block budget off (the decoder as it
//                       was before the budget) and with it (refused at the scan that would
//                       pass 32 million blocks);
//   ColourJpeg100Mp     10000 x 10000 colour in libjpeg's ten progressive scans, accepted;
//   Png100MpRgb8        10000 x 10000 8-bit RGB, plain and interlaced: 300 MB of rows, the
//                       most the row budget takes at that size;
//   Png100MpRgba16      10000 x 10000 16-bit RGBA, interlaced (760 KB): 800 MB of rows,
//                       decoded with the row budget off and refused with it;
//   WebpLossless100Mp   10000 x 10000 of one colour, 36 bytes, accepted;
//   WebpLossy54Mp       9000 x 6000 of detail at quality 30, a file just under the 20 MB an
//                       import takes, accepted;
//   Gif100Mp            25 frames of 2000 x 2000 and 381 frames of 4 x 65535 (the most
//                       lines the line budget takes), accepted; 1,525 frames of 1 x 65535,
//                       refused when its lines pass the line budget; 50 frames of
//                       2000 x 2000, refused when its frames pass the pixel budget.
// The larger files take a minute to encode and are kept in bench-data/ of the build folder.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <limits>
#include <string>

#include "creative/picture_files.h"
#include "platform/images/picture_decoding.h"

namespace {

using namespace tovik::platform::images;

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

void decode(benchmark::State& state, const std::string& bytes, const PictureBudget& budget, bool accepted,
            const std::string& budget_label) {
    state.counters["file_kb"] = static_cast<double>(bytes.size()) / 1024;
    state.SetLabel(budget_label);
    for (auto _ : state) {
        auto size = decode_picture(bytes, budget);
        if (size.has_value() != accepted)
            state.SkipWithError(size ? "accepted" : size.error().c_str());
        benchmark::DoNotOptimize(size);
    }
}

std::string jpeg_label() { return "budget " + std::to_string(k_picture_budget.jpeg_scan_blocks) + " scan blocks"; }
std::string png_label(std::uint64_t rows) {
    return "rows " + std::to_string(rows) + " of the budget's " + std::to_string(k_picture_budget.png_row_bytes) +
           " bytes";
}
std::string pixel_label(std::uint64_t pixels) {
    return "pixels " + std::to_string(pixels) + " of the budget's " + std::to_string(k_picture_budget.pixels);
}

const std::string& jpeg_of_499_scans() {
    return kept_file("progressive-flat-10000x10000-499-scans.jpg", [] {
        return tovik::testing::make_jpeg_of_scans(10000, 10000, 499, tovik::testing::JpegPixels::flat_grey);
    });
}

void JpegOf499Scans_WithoutScanBudget(benchmark::State& state) {
    PictureBudget unbounded = k_picture_budget;
    unbounded.jpeg_scan_blocks = std::numeric_limits<std::uint64_t>::max();
    decode(state, jpeg_of_499_scans(), unbounded, true, "no scan budget");
}

void JpegOf499Scans_WithScanBudget(benchmark::State& state) {
    decode(state, jpeg_of_499_scans(), k_picture_budget, false, jpeg_label());
}

void ColourJpeg100Mp(benchmark::State& state) {
    const std::string& bytes = kept_file("progressive-colour-10000x10000.jpg", [] {
        return tovik::testing::make_jpeg(10000, 10000, tovik::testing::JpegKind::colour_progressive);
    });
    decode(state, bytes, k_picture_budget, true, jpeg_label());
}

// 10000 rows of 30000 bytes, their filter bytes and the cost of 64 a row.
constexpr std::uint64_t k_rgb8_rows = 10000ull * (30000 + 1 + 64);

void Png100MpRgb8(benchmark::State& state) {
    static const std::string bytes = tovik::testing::make_blank_png(10000, 10000, 8, 2, false);
    decode(state, bytes, k_picture_budget, true, png_label(k_rgb8_rows));
}

void Png100MpRgb8_Interlaced(benchmark::State& state) {
    static const std::string bytes = tovik::testing::make_blank_png(10000, 10000, 8, 2, true);
    decode(state, bytes, k_picture_budget, true, png_label(k_rgb8_rows + 568'750));
}

const std::string& png_100mp_rgba16() {
    static const std::string bytes = tovik::testing::make_blank_png(10000, 10000, 16, 6, true);
    return bytes;
}

void Png100MpRgba16_WithoutRowBudget(benchmark::State& state) {
    PictureBudget unbounded = k_picture_budget;
    unbounded.png_row_bytes = std::numeric_limits<std::uint64_t>::max();
    decode(state, png_100mp_rgba16(), unbounded, true, "no row budget");
}

void Png100MpRgba16_WithRowBudget(benchmark::State& state) {
    decode(state, png_100mp_rgba16(), k_picture_budget, false, png_label(801'218'750));
}

void WebpLossless100Mp(benchmark::State& state) {
    static const std::string bytes = tovik::testing::make_one_colour_lossless_webp(10000, 10000);
    decode(state, bytes, k_picture_budget, true, pixel_label(100'000'000));
}

void WebpLossy54Mp(benchmark::State& state) {
    const std::string& bytes =
        kept_file("lossy-9000x6000-q30.webp", [] { return tovik::testing::make_lossy_webp(9000, 6000, 30); });
    decode(state, bytes, k_picture_budget, true, pixel_label(54'000'000));
}

void Gif100Mp_25FramesOf2000(benchmark::State& state) {
    static const std::string bytes = tovik::testing::make_gif(2000, 2000, 2000, 2000, 25);
    decode(state, bytes, k_picture_budget, true, pixel_label(100'000'000));
}

std::string line_label(std::uint64_t lines) {
    return "lines " + std::to_string(lines) + " of the budget's " + std::to_string(k_picture_budget.gif_lines);
}

void Gif100Mp_381FramesOfFourColumns(benchmark::State& state) {
    static const std::string bytes = tovik::testing::make_gif(4, 65535, 4, 65535, 381);
    decode(state, bytes, k_picture_budget, true, line_label(381ull * 65535));
}

void Gif100Mp_1525FramesOfOneColumn(benchmark::State& state) {
    static const std::string bytes = tovik::testing::make_gif(1, 65535, 1, 65535, 1525);
    decode(state, bytes, k_picture_budget, false, line_label(1525ull * 65535));
}

void Gif200Mp_50FramesOf2000(benchmark::State& state) {
    static const std::string bytes = tovik::testing::make_gif(2000, 2000, 2000, 2000, 50);
    decode(state, bytes, k_picture_budget, false, pixel_label(200'000'000));
}

BENCHMARK(JpegOf499Scans_WithoutScanBudget)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(JpegOf499Scans_WithScanBudget)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ColourJpeg100Mp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Png100MpRgb8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Png100MpRgb8_Interlaced)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Png100MpRgba16_WithoutRowBudget)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Png100MpRgba16_WithRowBudget)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WebpLossless100Mp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WebpLossy54Mp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Gif100Mp_25FramesOf2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Gif100Mp_381FramesOfFourColumns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Gif100Mp_1525FramesOfOneColumn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Gif200Mp_50FramesOf2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
