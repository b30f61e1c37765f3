#include "store/replacement/recorded_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/descriptor_read.h"
#include "platform/folders.h"
#include "platform/os_error.h"
#include "platform/pending_file.h"
#include "store/sqlite/connection.h"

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

std::filesystem::path restore_record_folder(const std::filesystem::path& data_dir) {
    return store_locks_folder(data_dir);
}

bool store_lies_in_another_folder(const std::filesystem::path& data_dir) {
    return platform::real_location_of(data_dir) != restore_record_folder(data_dir);
}

namespace {

RecordedRestore recorded_in(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat((folder / restore_request_file).c_str(), &status) != 0)
        return errno == ENOENT ? RecordedRestore::none : RecordedRestore::cannot_tell;
    auto request = small_file_text(folder / restore_request_file);
    auto mark = small_file_text(folder / restore_left_for_later_file);
    if (request && mark && *request == *mark)
        return RecordedRestore::left_for_later;
    return RecordedRestore::waiting_for_a_start;
}

// How much a record says: a request that waits (or one that cannot be looked at) keeps
// processes out, one left for later keeps out only what it would erase, none nothing.
int weight_of(RecordedRestore restore) {
    switch (restore) {
    case RecordedRestore::none:
        return 0;
    case RecordedRestore::left_for_later:
        return 1;
    case RecordedRestore::waiting_for_a_start:
        return 2;
    case RecordedRestore::cannot_tell:
        return 3;
    }
    return 3;
}

}  // namespace

RecordedRestore recorded_restore(const std::filesystem::path& data_dir) {
    const RecordedRestore beside_store = recorded_in(restore_record_folder(data_dir));
    if (!store_lies_in_another_folder(data_dir))
        return beside_store;
    const RecordedRestore in_data_folder = recorded_in(data_dir);
    return weight_of(in_data_folder) > weight_of(beside_store) ? in_data_folder : beside_store;
}

Result<> mark_restore_left_for_later(const std::filesystem::path& data_dir) {
    const std::filesystem::path folder = restore_record_folder(data_dir);
    auto request = small_file_text(folder / restore_request_file);
    if (!request)
        return fail("The restore request could not be read, so it was not marked as left for later.");
    return platform::write_whole_file_in(folder, restore_left_for_later_file, *request,
                                         platform::ExistingFile::replace);
}

Result<> clear_restore_left_for_later(const std::filesystem::path& data_dir) {
    auto mark = restore_record_folder(data_dir) / restore_left_for_later_file;
    if (::unlink(mark.c_str()) != 0 && errno != ENOENT)
        return fail(platform::file_error_text("remove", mark, errno));
    return {};
}

}  // namespace tovik::store
