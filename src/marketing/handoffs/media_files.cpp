/*
 * Decides what kind of media a file is by requiring its stated MIME type and its leading bytes to
 * agree, and separately prepares the folder that holds content files. The classifier only sees a
 * prefix of the file, so it returns the size limit for the matched type rather than applying it.
 * Both entry points report failure through Result, and neither shares state with the other.
 */
#include "marketing/handoffs/media_files.h"

#include <system_error>

#include "platform/folders.h"

namespace tovik::marketing::handoffs {

namespace {

// 20 MiB is 20,971,520 bytes; PDF files are given this limit too.
constexpr std::uint64_t k_image_limit = 20ull * 1024 * 1024;
constexpr std::uint64_t k_video_limit = 100ull * 1024 * 1024;

// The length test has to come first: substr throws when the offset lies past the end. With only
// "RIFF" read, a look for "WEBP" at offset 8 needs 12 bytes and answers false.
bool at(std::string_view bytes, std::size_t offset, std::string_view expected) {
    return bytes.size() >= offset + expected.size() && bytes.substr(offset, expected.size()) == expected;
}

}  // namespace

Result<MediaFileType> classify_media_file(std::string_view mime_type, std::string_view first) {
    using namespace std::string_view_literals;
    if (mime_type == "image/png" && at(first, 0, "\x89PNG\r\n\x1a\n"sv))
        return MediaFileType{"image", "png", k_image_limit};
    if (mime_type == "image/jpeg" && at(first, 0, "\xff\xd8\xff"sv))
        return MediaFileType{"image", "jpg", k_image_limit};
    // Bytes 4 to 7 hold the RIFF length, which differs per file, so they are skipped.
    if (mime_type == "image/webp" && at(first, 0, "RIFF") && at(first, 8, "WEBP"))
        return MediaFileType{"image", "webp", k_image_limit};
    if (mime_type == "image/gif" && (at(first, 0, "GIF87a") || at(first, 0, "GIF89a")))
        return MediaFileType{"image", "gif", k_image_limit};
    // MP4 and MOV pass the same byte test, so the MIME type alone tells them apart.
    if (mime_type == "video/mp4" && first.size() >= 12 && at(first, 4, "ftyp"))
        return MediaFileType{"video", "mp4", k_video_limit};
    if (mime_type == "video/quicktime" && first.size() >= 12 && at(first, 4, "ftyp"))
        return MediaFileType{"video", "mov", k_video_limit};
    if (mime_type == "video/webm" && at(first, 0, "\x1a\x45\xdf\xa3"sv))
        return MediaFileType{"video", "webm", k_video_limit};
    if (mime_type == "application/pdf" && at(first, 0, "%PDF-"))
        return MediaFileType{"document", "pdf", k_image_limit};
    return fail("Choose a PNG, JPEG, WebP, GIF, MP4, MOV, WebM, or PDF file whose contents match its file type");
}

Result<std::filesystem::path> content_assets_dir() {
    auto data = platform::app_data_dir();
    if (!data)
        return fail("Tovik's application data directory is unavailable");
    std::filesystem::path folder = *data / "content-assets";
    std::error_code error;
    // An existing folder is no error here, so repeated calls succeed; the error_code overload
    // reports failure without throwing.
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail("Could not prepare Tovik's content folder: " + error.message());
    return folder;
}

}  // namespace tovik::marketing::handoffs
