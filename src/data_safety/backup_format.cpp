/*
 * Makes and checks the names that backups go by, and turns a checked name into a path. A new
 * identity is built from the clock, while one given by a caller must pass the identity rule before
 * it becomes part of a path.
 */
#include "data_safety/backup_format.h"

#include <ctime>
#include <limits>

#include "data_safety/recovery_files.h"
#include "platform/folders.h"

namespace tovik::data_safety {

bool is_managed_folder(std::string_view name) {
    for (auto folder : managed_folders)
        if (folder == name)
            return true;
    return false;
}

bool is_backup_identity(std::string_view text) {
    if (text.size() < 8 || text.size() > 100 || !text.starts_with("backup-"))
        return false;
    for (char c : text) {
        // Without "." and "/", an identity cannot leave "backups", and names such as
        // ".removing-backup-1" never count as backups.
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

Result<std::int64_t> current_time_ns() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return fail("Clock unavailable");
    constexpr std::int64_t billion = 1'000'000'000;
    std::int64_t seconds = now.tv_sec;
    // Tested before multiplying, since signed overflow is undefined: 9223372036 seconds pass with
    // 854775807 nanoseconds but not with 854775808.
    if (seconds > (std::numeric_limits<std::int64_t>::max() - now.tv_nsec) / billion ||
        seconds < std::numeric_limits<std::int64_t>::min() / billion + 1)
        return fail("Clock unavailable");
    return seconds * billion + now.tv_nsec;
}

Result<std::string> new_backup_identity() {
    auto now = TRY(current_time_ns());
    return "backup-" + std::to_string(now);
}

Result<std::filesystem::path> backup_folder_for_identity(std::string_view identity) {
    if (!is_backup_identity(identity))
        return fail(invalid_identity_text);
    std::filesystem::path data_dir = TRY(platform::app_data_dir());
    TRY(check_not_symbolic_link(data_dir));
    // The identity's own folder gets no link check here; read_backup_manifest makes one.
    TRY(check_not_symbolic_link(data_dir / backups_folder));
    return data_dir / backups_folder / std::string(identity);
}

}  // namespace tovik::data_safety
