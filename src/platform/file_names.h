#pragma once
// Which file a path or descriptor names, what kind it is and how many names it has, looked
// at without asking for its times. Since Linux 6.13 a file's change and modification times
// stay coarse until someone reads them, and a read makes the file's next write stamp fine
// times in its inode: a stat of the store's log between two commits made the next commit's
// flush write the log's inode too (about 40 microseconds a commit on an ordinary disk).
// These looks ask statx for the kind, the links and the identity alone.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tovik::platform {

enum class FileKind { regular, symbolic_link, directory, other };

struct FileNames {
    FileKind kind = FileKind::other;
    std::uint64_t links = 0;  // its hard links: 0 once its last name is gone
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Whether a symbolic link at the path is looked at itself or followed to its file.
enum class LastLink { followed, looked_at };

// The file at `path`, or nothing when it cannot be looked at (missing, not permitted).
// Any thread.
std::optional<FileNames> file_names_of(const std::filesystem::path& path, LastLink last);

// The file open at `fd`, or nothing when it cannot be looked at. Any thread.
std::optional<FileNames> file_names_of(int fd);

// The file `name` names in the folder open at `folder` (an O_PATH open serves), or nothing
// when it cannot be looked at: one name looked up rather than every folder of a path.
// Any thread.
std::optional<FileNames> file_names_in(int folder, const char* name, LastLink last);

}  // namespace tovik::platform
