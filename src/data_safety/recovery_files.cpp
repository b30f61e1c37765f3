#include "data_safety/recovery_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace tovik::data_safety {

Result<> check_not_symbolic_link(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        return fail(platform::file_error_text("inspect", path, errno));
    }
    if (S_ISLNK(status.st_mode))
        return fail("Recovery paths cannot be symbolic links.");
    return {};
}

Result<> flush_to_disk(const std::filesystem::path& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return fail(platform::file_error_text("open", path, errno));
    int flushed = ::fsync(descriptor);
    int error = errno;
    ::close(descriptor);
    if (flushed != 0)
        return fail(platform::file_error_text("flush", path, error));
    return {};
}

Result<> refuse_while_restore_pending(const std::filesystem::path& data_dir) {
    auto record = data_dir / "pending-restore.json";
    TRY(check_not_symbolic_link(record));
    struct stat status {};
    if (::stat(record.c_str(), &status) == 0)
        return fail("A restore is already waiting for restart. Restart Tovik before changing backups.");
    if (errno != ENOENT)
        return fail(platform::file_error_text("inspect", record, errno));
    return {};
}

}  // namespace tovik::data_safety
