#include "platform/held_byte_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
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

bool byte_write_locked_by_another_process(const std::filesystem::path& path, std::uint64_t offset) try {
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
} catch (const std::bad_alloc&) {
    return false;
}

}  // namespace tovik::platform
