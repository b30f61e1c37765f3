#include "data_safety/recovery_notice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "data_safety/recovery_files.h"
#include "data_safety/restore_request.h"
#include "platform/descriptor_read.h"
#include "platform/os_error.h"
#include "store/replacement/recorded_restore.h"
#include "support/text.h"

namespace tovik::data_safety {

namespace {

Result<std::string> read_text_file(const std::filesystem::path& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return fail(platform::file_error_text("open", path, errno));
    auto text = platform::read_to_end(descriptor);
    ::close(descriptor);
    if (!text)
        return fail(platform::file_error_text("read", path, text.error()));
    if (!support::is_valid_utf8(*text))
        return fail(platform::file_error_text("read", path, EILSEQ));
    return std::move(*text);
}

}  // namespace

Result<std::optional<std::string>> read_recovery_notice(const std::filesystem::path& data_dir) {
    auto path = data_dir / recovery_notice_file;
    if (!path_exists(path))
        return std::nullopt;
    return TRY(read_text_file(path));
}

Result<> remove_recovery_notice(const std::filesystem::path& data_dir, std::string_view expected) {
    // A restore left for later may be waiting for days, and its notice is the one that says
    // so: it may be dismissed. The start that applies the restore writes a notice of its own.
    if (store::recorded_restore(data_dir) != store::RecordedRestore::left_for_later)
        TRY(refuse_while_restore_pending(data_dir));
    auto path = data_dir / recovery_notice_file;
    TRY(check_not_symbolic_link(path));
    if (!path_exists(path))
        return {};
    auto text = TRY(read_text_file(path));
    if (text != expected)
        return fail("Recovery information changed. Reopen Settings to review the current notice.");
    if (::unlink(path.c_str()) != 0)
        return fail(platform::file_error_text("remove", path, errno));
    return flush_to_disk(data_dir);
}

}  // namespace tovik::data_safety
