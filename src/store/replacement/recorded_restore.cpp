#include "store/replacement/recorded_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/descriptor_read.h"
#include "platform/os_error.h"
#include "platform/pending_file.h"

namespace tovik::store {

namespace {

// A request is a few hundred bytes; anything much larger is not one this program wrote.
constexpr off_t k_request_limit = 64 * 1024;

// The whole text of the regular file at `path`, or nothing when it is missing, is no
// regular file, is over the limit or cannot be read.
std::optional<std::string> small_file_text(const std::filesystem::path& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<std::string> text;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= k_request_limit)
        if (auto read = platform::read_to_end(descriptor))
            text = std::move(*read);
    ::close(descriptor);
    return text;
}

}  // namespace

RecordedRestore recorded_restore(const std::filesystem::path& data_dir) {
    struct stat status {};
    if (::lstat((data_dir / restore_request_file).c_str(), &status) != 0)
        return errno == ENOENT ? RecordedRestore::none : RecordedRestore::cannot_tell;
    auto request = small_file_text(data_dir / restore_request_file);
    auto mark = small_file_text(data_dir / restore_left_for_later_file);
    if (request && mark && *request == *mark)
        return RecordedRestore::left_for_later;
    return RecordedRestore::waiting_for_a_start;
}

Result<> mark_restore_left_for_later(const std::filesystem::path& data_dir) {
    auto request = small_file_text(data_dir / restore_request_file);
    if (!request)
        return fail("The restore request could not be read, so it was not marked as left for later.");
    return platform::write_whole_file_in(data_dir, restore_left_for_later_file, *request,
                                         platform::ExistingFile::replace);
}

Result<> clear_restore_left_for_later(const std::filesystem::path& data_dir) {
    auto mark = data_dir / restore_left_for_later_file;
    if (::unlink(mark.c_str()) != 0 && errno != ENOENT)
        return fail(platform::file_error_text("remove", mark, errno));
    return {};
}

}  // namespace tovik::store
