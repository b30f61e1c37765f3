#pragma once
// The media files of creative artifacts: the check of a declared type against the bytes,
// the managed content folder (`content-assets` beside the store, one sub-folder per
// artifact), and reading a stored file back only from inside that folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::platform {
class UncommittedFolders;
}

namespace tovik::creative {

inline constexpr std::uint64_t k_image_byte_limit = 20ull * 1024 * 1024;
inline constexpr std::uint64_t k_video_byte_limit = 100ull * 1024 * 1024;

struct MediaFileType {
    std::string_view media_type;  // "image", "video" or "document"
    std::string_view extension;   // without the dot
    std::uint64_t byte_limit = 0;
};

// The declared type must be one of the eight supported types exactly (lower case, no
// parameters) and the bytes must start with its signature; only then is the size judged.
// Fails with "Choose a PNG, JPEG, WebP, GIF, MP4, MOV, WebM, or PDF file whose contents
// match its file type" or "That {media type} is too large. Images and documents may be up
// to 20 MB; videos may be up to 100 MB.".
Result<MediaFileType> check_media_file_type(std::string_view mime_type, std::string_view bytes);

// The content folder, created with its parents when missing; asked afresh by every
// operation. Fails with the data directory's text or "Could not prepare Tovik's content
// folder: " and the file system's text.
Result<std::filesystem::path> prepare_content_folder();

// The artifact's own folder inside the content folder, created when missing. An id that
// is not a single plain file name component is refused, so no id can name a folder
// elsewhere. Fails with `failure_prefix` followed by the file system's text.
Result<std::filesystem::path> prepare_artifact_folder(std::string_view artifact_id, std::string_view failure_prefix);
// The same, with the folders this call makes (the content folder too) noted in `made`, which
// removes them again unless the work that writes into them commits.
Result<std::filesystem::path> prepare_artifact_folder(std::string_view artifact_id, std::string_view failure_prefix,
                                                      platform::UncommittedFolders& made);

// Why a stored file could not be read back.
enum class ManagedFileProblem { folder, missing, outside, unreadable };

struct ManagedFileRead {
    std::string bytes;
    ManagedFileProblem problem = ManagedFileProblem::folder;
    std::string folder_error;  // the text of a `folder` problem
    bool ok = false;
};

// Reads the whole file at `stored_path` when, with links and ".." resolved, it lies inside
// the resolved content folder, compared component by component.
ManagedFileRead read_managed_file(std::string_view stored_path);

// Reads a whole file; fails with the system's text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Writes (creating or replacing) a whole file; fails with the system's text.
Result<> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tovik::creative
