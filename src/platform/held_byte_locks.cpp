#include "platform/held_byte_locks.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptor_read.h"
#include "platform/open_descriptor.h"

namespace tovik::platform {

namespace {

// The next word of `line` (blanks between words), taken off its front.
std::string_view next_word(std::string_view& line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

}  // namespace

namespace {

// The look through the file itself, asked of the kernel as SQLite asks it (F_GETLK on the
// byte), made on a thread of its own with a descriptor table of its own, emptied in the
// call that makes it (close_range with CLOSE_RANGE_UNSHARE). The kernel ties a POSIX lock
// to the descriptor table it was taken through and lets go of a table's locks on a file when
// a descriptor of that table on the file is closed; the thread's open and close of the file
// therefore let go of nothing this process holds on it. A table copied with every
// descriptor (unshare(CLONE_FILES)) would keep the process's open files open until the
// thread's end, after its join: a file the process closed after a look kept the lock that
// lives as long as its open file (a writers' turn's) for that long.
// CLOSE_RANGE_UNSHARE of <linux/close_range.h>.
constexpr unsigned k_close_range_unshare = 1U << 1;

struct FileLook {
    const char* path = nullptr;
    std::uint64_t offset = 0;
    std::optional<bool> locked;  // none: the look could not be made
};

void* look_through_the_file(void* argument) {
    auto& look = *static_cast<FileLook*>(argument);
    if (::syscall(SYS_close_range, 0U, ~0U, k_close_range_unshare) != 0)
        return nullptr;
    const int fd = ::open(look.path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            look.locked = false;
        return nullptr;
    }
    struct flock range {};
    range.l_type = F_RDLCK;  // only a write lock is in the way of a read lock
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(look.offset);
    range.l_len = 1;
    if (::fcntl(fd, F_GETLK, &range) == 0)
        // A lock of this process's own other descriptor table is listed too: not another's.
        look.locked = range.l_type != F_UNLCK && range.l_pid != ::getpid();
    ::close(fd);
    return nullptr;
}

std::optional<bool> looked_at_through_the_file(const std::filesystem::path& path, std::uint64_t offset) {
    FileLook look{path.c_str(), offset, std::nullopt};
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return std::nullopt;
    ::pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    const bool started = ::pthread_create(&thread, &attributes, look_through_the_file, &look) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!started)
        return std::nullopt;
    ::pthread_join(thread, nullptr);
    return look.locked;
}

// The look in the kernel's list of every lock (/proc/locks), where the file cannot be
// looked at itself. The list is read a page at a time and shifts between pages as other
// processes take and let go of locks, so a lock held all along can be missed while many
// processes lock files.
bool listed_in_the_kernels_locks(const std::filesystem::path& path, std::uint64_t offset) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return false;
    const OpenDescriptor list(::open("/proc/locks", O_RDONLY | O_CLOEXEC));
    if (list.get() < 0)
        return false;
    auto text = read_to_end(list.get());
    if (!text)
        return false;
    // Each line: "N: POSIX  ADVISORY  WRITE PID MAJOR:MINOR:INODE START END", the device's
    // numbers in hexadecimal; a lock waited for is listed with "->" before its type.
    char identity[64];
    std::snprintf(identity, sizeof identity, "%02x:%02x:%llu", ::major(file.st_dev), ::minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    const std::string offset_text = std::to_string(offset);
    const std::string own_pid = std::to_string(::getpid());
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        next_word(line);  // the line's number
        if (next_word(line) != "POSIX")
            continue;
        next_word(line);  // ADVISORY or MANDATORY
        if (next_word(line) != "WRITE")
            continue;
        const std::string_view pid = next_word(line);
        if (pid == own_pid || next_word(line) != identity)
            continue;
        if (next_word(line) == offset_text && next_word(line) == offset_text)
            return true;
    }
    return false;
}

}  // namespace

bool byte_write_locked_by_another_process(const std::filesystem::path& path, std::uint64_t offset) try {
    if (const std::optional<bool> locked = looked_at_through_the_file(path, offset))
        return *locked;
    return listed_in_the_kernels_locks(path, offset);
} catch (const std::bad_alloc&) {
    return false;
}

}  // namespace tovik::platform
