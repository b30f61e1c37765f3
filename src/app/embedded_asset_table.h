#pragma once
// The shape of the asset table that tools/embed_assets generates from frontend/: read
// only by embedded_assets.cpp.

#include <cstddef>
#include <span>
#include <string_view>

namespace tovik::app::generated {

struct EmbeddedAsset {
    std::string_view path;        // "/index.html"
    std::string_view compressed;  // one brotli stream
    std::size_t decoded_size;
};

struct PageHashes {
    std::string_view path;
    std::span<const std::string_view> script_hashes;  // of the page's inline scripts
};

// Sorted by path, followed by one empty entry so that an empty frontend still compiles.
extern const EmbeddedAsset assets[];
extern const std::size_t asset_count;
// "'sha256-<base64>'" of every module's bytes as embedded, in path order.
extern const std::span<const std::string_view> module_hashes;
// One entry per page, sorted by path, followed by one empty entry.
extern const PageHashes page_hashes[];
extern const std::size_t page_count;
// 16 lower-case hex digits that change whenever any embedded file does.
extern const std::string_view build_id;

}  // namespace tovik::app::generated
