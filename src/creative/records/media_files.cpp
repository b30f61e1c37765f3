/*
 * Ties a file's declared type to its leading bytes and keeps artifact folders and managed reads
 * within the content folder. One table drives the type check, and its matching row also supplies
 * the extension and size limit. A managed read makes sure the content folder exists, resolves both
 * paths and compares them before it opens the file. The plain whole-file read and write at the end
 * check no location, so their callers answer for the path.
 */
#include "creative/records/media_files.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/folders.h"
#include "platform/uncommitted_file.h"

namespace tovik::creative {

namespace {

struct KnownType {
    std::string_view mime_type;
    // Built from a literal, so its length ends at the first zero byte; a signature containing one
    // would be cut short.
    std::string_view signature;
    std::size_t signature_offset;
    std::size_t minimum_bytes;
    MediaFileType type;
};

// MP4 and QuickTime share the same mark at offset 4, so between those two the declared type alone
// decides the extension.
constexpr std::array<KnownType, 8> k_known_types = {{
    {"image/png", "\x89PNG\r\n\x1a\n", 0, 8, {"image", "png", k_image_byte_limit}},
    {"image/jpeg", "\xff\xd8\xff", 0, 3, {"image", "jpg", k_image_byte_limit}},
    {"image/webp", "RIFF", 0, 12, {"image", "webp", k_image_byte_limit}},
    {"image/gif", "GIF8", 0, 6, {"image", "gif", k_image_byte_limit}},
    {"video/mp4", "ftyp", 4, 12, {"video", "mp4", k_video_byte_limit}},
    {"video/quicktime", "ftyp", 4, 12, {"video", "mov", k_video_byte_limit}},
    {"video/webm", "\x1a\x45\xdf\xa3", 0, 4, {"video", "webm", k_video_byte_limit}},
    {"application/pdf", "%PDF-", 0, 5, {"document", "pdf", k_image_byte_limit}},
}};

constexpr std::string_view k_type_refusal =
    "Choose a PNG, JPEG, WebP, GIF, MP4, MOV, WebM, or PDF file whose contents match its file type";

bool has_at(std::string_view bytes, std::size_t offset, std::string_view part) {
    // The size test must come first: substr throws when the offset lies past the end.
    return bytes.size() >= offset + part.size() && bytes.substr(offset, part.size()) == part;
}

// The fixed signature at its offset, and the second marks of WebP and GIF.
bool signature_matches(const KnownType& known, std::string_view bytes) {
    if (bytes.size() < known.minimum_bytes || !has_at(bytes, known.signature_offset, known.signature))
        return false;
    if (known.mime_type == "image/webp")
        return has_at(bytes, 8, "WEBP");
    if (known.mime_type == "image/gif")
        return has_at(bytes, 0, "GIF87a") || has_at(bytes, 0, "GIF89a");
    return true;
}

// Expects both paths resolved already, as it compares names only. Going by components,
// "/d/content-assets-old/a" is not inside "/d/content-assets", which a text prefix test would
// accept. The folder itself does not count as inside.
bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& file) {
    auto folder_part = folder.begin();
    auto file_part = file.begin();
    for (; folder_part != folder.end(); ++folder_part, ++file_part)
        if (file_part == file.end() || *folder_part != *file_part)
            return false;
    return file_part != file.end();
}

}  // namespace

Result<MediaFileType> check_media_file_type(std::string_view mime_type, std::string_view bytes) {
    for (const KnownType& known : k_known_types) {
        if (known.mime_type != mime_type)
            continue;
        // Leaves the loop for the shared refusal, so a wrong signature and an unknown type give
        // the same sentence.
        if (!signature_matches(known, bytes))
            break;
        // A file of exactly the limit passes.
        if (bytes.size() > known.type.byte_limit)
            return fail(std::string("That ")
                            .append(known.type.media_type)
                            .append(" is too large. Images and documents may be up to 20 MB; videos may be up to "
                                    "100 MB."));
        return known.type;
    }
    return fail(std::string(k_type_refusal));
}

Result<std::filesystem::path> prepare_content_folder() {
    const std::filesystem::path data = TRY(platform::app_data_dir());
    const std::filesystem::path database = data / "tovik.sqlite";
    // The file name only serves to reach the parent. An empty data directory would leave the bare
    // name "tovik.sqlite", which has no parent and is refused.
    if (!database.has_parent_path())
        return fail("Tovik's application data directory is unavailable");
    std::filesystem::path folder = database.parent_path() / "content-assets";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail("Could not prepare Tovik's content folder: " + error.message());
    return folder;
}

Result<std::filesystem::path> prepare_artifact_folder(std::string_view artifact_id, std::string_view failure_prefix) {
    platform::UncommittedFolders kept;
    auto folder = prepare_artifact_folder(artifact_id, failure_prefix, kept);
    // Marked as committed at once, whatever the outcome, so that the destructor of `kept` does not
    // remove folders the caller is about to use.
    kept.committed();
    return folder;
}

Result<std::filesystem::path> prepare_artifact_folder(std::string_view artifact_id, std::string_view failure_prefix,
                                                      platform::UncommittedFolders& made) {
    const std::filesystem::path name(artifact_id);
    // Artifact ids are made by the program; this refuses anything that could step out.
    if (artifact_id.empty() || name.has_parent_path() || name.is_absolute() || artifact_id == "." ||
        artifact_id == ".." || artifact_id.find('/') != std::string_view::npos)
        return fail(std::string(failure_prefix) + "the content's name is not a plain file name");
    // The path is built here instead of through prepare_content_folder, so that a content folder
    // made now is noted in `made` too.
    const std::filesystem::path content = TRY(platform::app_data_dir()) / "content-assets";
    if (auto ready = made.make(content); !ready)
        return fail("Could not prepare Tovik's content folder: " + ready.error());
    std::filesystem::path folder = content / name;
    if (auto ready = made.make(folder); !ready)
        return fail(std::string(failure_prefix) + ready.error());
    return folder;
}

ManagedFileRead read_managed_file(std::string_view stored_path) {
    ManagedFileRead read;
    auto folder = prepare_content_folder();
    if (!folder) {
        read.folder_error = folder.error();
        return read;
    }
    std::error_code error;
    const std::filesystem::path canonical_folder = std::filesystem::canonical(*folder, error);
    if (error) {
        read.folder_error = error.message();
        return read;
    }
    // canonical needs the path to exist, so it fails for a deleted file; any other failure to
    // resolve is also reported as missing.
    const std::filesystem::path file = std::filesystem::canonical(std::filesystem::path(stored_path), error);
    if (error) {
        read.problem = ManagedFileProblem::missing;
        return read;
    }
    if (!lies_inside(canonical_folder, file)) {
        read.problem = ManagedFileProblem::outside;
        return read;
    }
    // Opens the resolved path that was just compared, not the stored text.
    auto bytes = read_whole_file(file);
    if (!bytes) {
        read.problem = ManagedFileProblem::unreadable;
        return read;
    }
    read.bytes = std::move(*bytes);
    read.ok = true;
    return read;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(std::strerror(errno));
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return fail(std::strerror(errno));
    return bytes;
}

Result<> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return fail(std::strerror(errno));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, and a full disk may show only then, so the stream is tested
    // after the close.
    out.close();
    if (!out)
        return fail(std::strerror(errno));
    return {};
}

}  // namespace tovik::creative
