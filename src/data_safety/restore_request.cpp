#include "data_safety/restore_request.h"

#include <sys/stat.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "data_safety/backup_creation.h"
#include "data_safety/backup_format.h"
#include "data_safety/backup_verification.h"
#include "data_safety/recovery_files.h"
#include "json/parse.h"
#include "platform/os_error.h"

namespace tovik::data_safety {

namespace {
constexpr std::size_t request_limit = 65536;
}

bool is_operation_number(std::string_view text) {
    if (text.empty() || text.size() > 40)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

Result<> refuse_while_restore_pending(const std::filesystem::path& data_dir) {
    auto record = data_dir / pending_restore_file;
    TRY(check_not_symbolic_link(record));
    struct stat status {};
    if (::stat(record.c_str(), &status) == 0) {
        if (store::recorded_restore(data_dir) == store::RecordedRestore::left_for_later)
            return fail(restore_left_for_later_text);
        return fail(restore_waiting_text);
    }
    if (errno != ENOENT)
        return fail(platform::file_error_text("inspect", record, errno));
    return {};
}

RestoreProtection read_pending_restore_protection(const std::filesystem::path& data_dir) {
    struct stat status {};
    if (::lstat((data_dir / pending_restore_writing_file).c_str(), &status) == 0 || errno != ENOENT)
        return RestoreUnverifiable{};
    auto record = data_dir / pending_restore_file;
    if (::lstat(record.c_str(), &status) != 0)
        return errno == ENOENT ? RestoreProtection(NoRestorePending{}) : RestoreUnverifiable{};
    if (!S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > request_limit)
        return RestoreUnverifiable{};
    auto text = read_small_file(record, request_limit, "too large");
    if (!text)
        return RestoreUnverifiable{};
    auto request = tovik::json::parse(*text);
    if (!request || !request->is_object())
        return RestoreUnverifiable{};
    auto text_at = [&](const char* key) -> std::optional<std::string> {
        auto found = request->find(key);
        if (found == request->end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    auto operation = text_at("operation");
    auto id = text_at("id");
    auto rollback = text_at("rollbackBackupId");
    if (!operation || !is_operation_number(*operation) || !id || !rollback || !is_backup_identity(*id) ||
        !is_backup_identity(*rollback) || *id == *rollback)
        return RestoreUnverifiable{};
    return RestorePending{*id, *rollback};
}

Result<> request_local_restore(const std::filesystem::path& data_dir, std::string_view id) {
    TRY(refuse_while_restore_pending(data_dir));
    auto folder = TRY(backup_folder_for_identity(id));
    TRY(verify_local_backup(folder, id));
    auto rollback_identity = TRY(new_backup_identity());
    auto rollback = TRY(create_local_backup(data_dir, rollback_identity));
    auto operation = TRY(current_time_ns());
    nlohmann::json request = {{"id", std::string(id)},
                              {"operation", std::to_string(operation)},
                              {"rollbackBackupId", rollback["id"]}};
    return write_recovery_json_file(data_dir / pending_restore_file, request);
}

}  // namespace tovik::data_safety
