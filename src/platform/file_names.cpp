/*
 * Turns one statx call into a FileNames; the three public lookups differ only in the folder, path
 * and flags they hand to names_at.
 */
#include "platform/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tovik::platform {

namespace {

// STATX_TYPE covers just the file-type bits of stx_mode, which is all the S_IS tests below need.
constexpr unsigned k_asked = STATX_TYPE | STATX_NLINK | STATX_INO;

std::optional<FileNames> names_at(int folder, const char* path, int flags) {
    struct statx status {};
    if (::statx(folder, path, flags, k_asked, &status) != 0)
        return std::nullopt;
    FileKind kind = FileKind::other;
    if (S_ISREG(status.stx_mode))
        kind = FileKind::regular;
    else if (S_ISLNK(status.stx_mode))
        kind = FileKind::symbolic_link;
    else if (S_ISDIR(status.stx_mode))
        kind = FileKind::directory;
    // An inode number is unique only within its device, so identity takes both fields.
    return FileNames{kind, status.stx_nlink,
                     static_cast<std::uint64_t>(makedev(status.stx_dev_major, status.stx_dev_minor)),
                     status.stx_ino};
}

}  // namespace

std::optional<FileNames> file_names_of(const std::filesystem::path& path, LastLink last) {
    return names_at(AT_FDCWD, path.c_str(), last == LastLink::looked_at ? AT_SYMLINK_NOFOLLOW : 0);
}

// With AT_EMPTY_PATH the empty path means `fd` itself, so a file whose last name is gone still
// answers, with zero links.
std::optional<FileNames> file_names_of(int fd) { return names_at(fd, "", AT_EMPTY_PATH); }

std::optional<FileNames> file_names_in(int folder, const char* name, LastLink last) {
    return names_at(folder, name, last == LastLink::looked_at ? AT_SYMLINK_NOFOLLOW : 0);
}

}  // namespace tovik::platform
