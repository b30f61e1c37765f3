#pragma once
// The managed media folder and the type check of a saved media file, as the handoff
// export reads approved images and videos.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::marketing::handoffs {

struct MediaFileType {
    std::string kind;       // "image", "video" or "document"
    std::string extension;  // "png", "jpg", ...
    std::uint64_t size_limit = 0;
};

// The kind, extension and size limit of a file from its stored MIME type and first bytes
// (PNG, JPEG, WebP, GIF, MP4, MOV, WebM, PDF), or "Choose a PNG, JPEG, WebP, GIF, MP4, MOV,
// WebM, or PDF file whose contents match its file type".
Result<MediaFileType> classify_media_file(std::string_view mime_type, std::string_view first_bytes);

// "content-assets" beside the store, created when missing.
Result<std::filesystem::path> content_assets_dir();

}  // namespace tovik::marketing::handoffs
