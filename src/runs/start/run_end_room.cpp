#include "runs/start/run_end_room.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace tovik::runs {

std::filesystem::path run_end_room_file(const std::filesystem::path& data_dir) {
    return data_dir / ".run-end-room";
}

void keep_run_end_room(const std::filesystem::path& data_dir) {
    try {
        const std::filesystem::path file = run_end_room_file(data_dir);
        struct stat status {};
        // Allocated blocks, not the length alone, tell that the room is held.
        if (::stat(file.c_str(), &status) == 0 &&
            static_cast<std::uintmax_t>(status.st_blocks) * 512 >= k_run_end_room_bytes)
            return;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        // A disk without the room keeps none of it: a file holding part of it would take the
        // last room that the work under way needs.
        const bool held = ::posix_fallocate(fd, 0, static_cast<off_t>(k_run_end_room_bytes)) == 0;
        ::close(fd);
        if (!held)
            ::unlink(file.c_str());
    } catch (...) {
    }
}

bool give_up_run_end_room(const std::filesystem::path& data_dir) {
    try {
        return ::unlink(run_end_room_file(data_dir).c_str()) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace tovik::runs
