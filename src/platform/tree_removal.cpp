#include "platform/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace tovik::platform {

namespace {

// The layout of one entry that getdents64 writes (linux_dirent64).
struct DirectoryEntry {
    ino64_t inode;
    off64_t next;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Folders deeper than this are left in place rather than risk the stack; the program's own
// work folders are a few levels deep.
constexpr int k_deepest = 32;

// Empties the open folder `fd`; true when it is empty.
bool empty_folder(int fd, int depth) noexcept;

// Removes the entry `name` of the open folder `parent`.
bool remove_entry(int parent, const char* name, unsigned char type, int depth) noexcept {
    if (type != DT_DIR && type != DT_UNKNOWN)
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    if (type == DT_UNKNOWN) {
        struct stat status {};
        if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (!S_ISDIR(status.st_mode))
            return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    }
    if (depth >= k_deepest)
        return false;
    const int child = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0)
        return errno == ENOENT;
    const bool emptied = empty_folder(child, depth + 1);
    ::close(child);
    return emptied && (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool empty_folder(int fd, int depth) noexcept {
    // Removing entries while reading the listing may make it skip some, so the listing is
    // read again from its start until a pass finds nothing left to remove.
    for (int pass = 0; pass < 16; ++pass) {
        if (::lseek(fd, 0, SEEK_SET) != 0)
            return false;
        alignas(8) char buffer[4096];
        bool found = false;
        bool failed = false;
        for (;;) {
            const long read = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (read < 0)
                return false;
            if (read == 0)
                break;
            for (long at = 0; at < read;) {
                const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer + at);
                at += entry->length;
                if (is_dot_or_dot_dot(entry->name))
                    continue;
                found = true;
                if (!remove_entry(fd, entry->name, entry->type, depth))
                    failed = true;
            }
        }
        if (!found)
            return true;
        if (failed)
            return false;
    }
    return false;
}

}  // namespace

bool remove_tree_without_allocating(const char* folder) noexcept {
    struct stat status {};
    if (::lstat(folder, &status) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return ::unlink(folder) == 0 || errno == ENOENT;
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool emptied = empty_folder(fd, 0);
    ::close(fd);
    return emptied && (::rmdir(folder) == 0 || errno == ENOENT);
}

}  // namespace tovik::platform
