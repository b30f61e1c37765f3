// The picture decoder on the heaviest pictures it accepts or refuses, each a small file:
//   JpegOf499Scans      10000 x 10000 grey in 499 scans (276 KB), within the pixel and scan
//                       limits, decoded with the scan-block budget off (the decoder as it
//                       was before the budget) and with it (refused at the scan that would
//                       pass 32 million blocks);
//   ColourJpeg100Mp     10000 x 10000 colour in libjpeg's ten progressive scans, accepted;
//   Png100MpRgba16      10000 x 10000 16-bit RGBA, interlaced, accepted: one decode is what
//                       checking a generated image costs now that its read-back is compared
//                       byte by byte instead of decoded a second time.
// The JPEG files take a minute to encode and are kept in bench-data/ of the build folder.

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

void decode(benchmark::State& state, const std::string& bytes, const PictureBudget& budget, bool accepted) {
    state.counters["file_kb"] = static_cast<double>(bytes.size()) / 1024;
    for (auto _ : state) {
        auto size = decode_picture(bytes, budget);
        if (size.has_value() != accepted)
            state.SkipWithError(size ? "accepted" : size.error().c_str());
        benchmark::DoNotOptimize(size);
    }
}

const std::string& jpeg_of_499_scans() {
    return kept_file("progressive-flat-10000x10000-499-scans.jpg", [] {
        return tovik::testing::make_jpeg_of_scans(10000, 10000, 499, tovik::testing::JpegPixels::flat_grey);
    });
}

void JpegOf499Scans_WithoutScanBudget(benchmark::State& state) {
    PictureBudget unbounded = k_picture_budget;
    unbounded.jpeg_scan_blocks = std::numeric_limits<std::uint64_t>::max();
    decode(state, jpeg_of_499_scans(), unbounded, true);
}

void JpegOf499Scans_WithScanBudget(benchmark::State& state) {
    decode(state, jpeg_of_499_scans(), k_picture_budget, false);
}

void ColourJpeg100Mp(benchmark::State& state) {
    const std::string& bytes = kept_file("progressive-colour-10000x10000.jpg", [] {
        return tovik::testing::make_jpeg(10000, 10000, tovik::testing::JpegKind::colour_progressive);
    });
    decode(state, bytes, k_picture_budget, true);
}

void Png100MpRgba16(benchmark::State& state) {
    static const std::string bytes = tovik::testing::make_blank_png(10000, 10000, 16, 6, true);
    decode(state, bytes, k_picture_budget, true);
}

BENCHMARK(JpegOf499Scans_WithoutScanBudget)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(JpegOf499Scans_WithScanBudget)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ColourJpeg100Mp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Png100MpRgba16)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
