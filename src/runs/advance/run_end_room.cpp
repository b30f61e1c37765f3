#include "runs/advance/run_end_room.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include "store/sqlite/query.h"

namespace tovik::runs {

std::filesystem::path run_end_room_file(const std::filesystem::path& data_dir) {
    return data_dir / ".run-end-room";
}

void keep_run_end_room(const std::filesystem::path& data_dir, std::uintmax_t row_bytes) {
    try {
        const std::uintmax_t wanted = run_end_room_bytes(row_bytes);
        const std::filesystem::path file = run_end_room_file(data_dir);
        struct stat status {};
        // Allocated blocks, not the length alone, tell that the room is held.
        const std::uintmax_t held =
            ::stat(file.c_str(), &status) == 0 ? static_cast<std::uintmax_t>(status.st_blocks) * 512 : 0;
        if (held >= wanted)
            return;
        struct statvfs disk {};
        if (::statvfs(data_dir.c_str(), &disk) != 0 ||
            static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize + held <
                wanted + k_free_room_beside_run_end_room)
            return;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        // A disk without the room keeps none of it: a file holding part of it would take the
        // last room that the work under way needs.
        const bool made = ::posix_fallocate(fd, 0, static_cast<off_t>(wanted)) == 0;
        ::close(fd);
        if (!made)
            ::unlink(file.c_str());
    } catch (...) {
    }
}

Result<std::uintmax_t> run_row_bytes(store::Database& connection, std::string_view run_id) {
    auto bytes = TRY(store::query_row(
        connection, "SELECT COALESCE(length(CAST(plan_json_snapshot AS BLOB)),0) FROM worker_runs WHERE id=?1",
        [](const store::Row& row) { return row.integer(0); }, run_id));
    return static_cast<std::uintmax_t>(bytes.value_or(0));
}

bool give_up_run_end_room(const std::filesystem::path& data_dir) {
    try {
        return ::unlink(run_end_room_file(data_dir).c_str()) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace tovik::runs
