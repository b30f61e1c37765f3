#include "data_safety/commands.h"

#include "browser/local_workspace_caller.h"
#include "data_safety/backup_creation.h"
#include "data_safety/backup_format.h"
#include "data_safety/backup_list.h"
#include "data_safety/backup_verification.h"
#include "data_safety/data_safety_lock.h"
#include "data_safety/recovery_notice.h"
#include "data_safety/recovery_storage.h"
#include "data_safety/safe_diagnostics.h"
#include "data_safety/restore_request.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "ipc/interrupted_work.h"
#include "platform/folders.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/shell.h"
#include "records/results/recovery_cleanup_input.h"
#include "support/answer_after_commit.h"

namespace tovik::data_safety {

namespace {

using nlohmann::json;

enum class DataDirectory { located_first, located_by_work };

// The frame of every asynchronous data-safety command, run on a pool thread after the
// arguments were read and the caller checked: the lock, its broken mark, the data
// directory, the work. A work that ends abnormally (a library throws) breaks the lock for
// the rest of the process, and its command, registered as interruptible work, answers its
// fixed sentence. One that ran out of memory is no fault of the work: it let go of what it
// held (its pending files too) on the way out, as for a failure it returns, so the lock
// stays whole and the command answers the out-of-memory sentence.
Result<json> run_under_lock(DataDirectory locate,
                            const std::function<Result<json>(const std::filesystem::path&)>& work) {
    return data_safety_lock().run_holding([&]() -> Result<json> {
        std::filesystem::path data_dir;
        if (locate == DataDirectory::located_first)
            data_dir = TRY(platform::app_data_dir());
        return work(data_dir);
    });
}

Result<> check_caller(const ipc::CommandContext& context) {
    return browser::require_local_workspace_caller(context.webview_label, context.page_url);
}

Result<json> get_recovery_notice(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(check_caller(context));
    auto data_dir = TRY(platform::app_data_dir());
    auto notice = TRY(read_recovery_notice(data_dir));
    if (!notice)
        return nullptr;
    return *notice;
}

Result<json> acknowledge_recovery_notice(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto expected = TRY(args.required<std::string>("expected"));
    TRY(check_caller(context));
    // Waits, on the in-order thread, while a backup or restore holds the lock, as it must:
    // the notice may only go once nothing else is changing the recovery files.
    auto lock = TRY(data_safety_lock().acquire());
    auto data_dir = TRY(platform::app_data_dir());
    TRY(remove_recovery_notice(data_dir, expected));
    return nullptr;
}

Result<platform::shell::AnswerBody> create_backup_command(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(check_caller(context));
    const json made = TRY(run_under_lock(DataDirectory::located_first,
                                         [](const std::filesystem::path& data_dir) -> Result<json> {
                                             TRY(refuse_while_restore_pending(data_dir));
                                             auto identity = TRY(new_backup_identity());
                                             return create_local_backup(data_dir, identity);
                                         }));
    // The backup is in place and listed: making the answer must not say that it is not.
    return support::answer_after_commit(
        [&]() -> Result<platform::shell::AnswerBody> { return platform::shell::AnswerBody(made); });
}

Result<json> verify_backup_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto id = TRY(args.required<std::string>("id"));
    TRY(check_caller(context));
    return run_under_lock(DataDirectory::located_by_work,
                          [&id](const std::filesystem::path&) -> Result<json> {
                              auto folder = TRY(backup_folder_for_identity(id));
                              auto manifest = TRY(verify_local_backup(folder, id));
                              return json{{"fileCount", manifest["files"].size()}, {"id", id}, {"verified", true}};
                          });
}

Result<json> list_backups_command(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(check_caller(context));
    return run_under_lock(DataDirectory::located_first,
                          [](const std::filesystem::path& data_dir) { return list_local_backups(data_dir); });
}

Result<json> delete_backup_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto id = TRY(args.required<std::string>("id"));
    TRY(check_caller(context));
    return run_under_lock(DataDirectory::located_first,
                          [&id](const std::filesystem::path& data_dir) -> Result<json> {
                              TRY(delete_local_backup(data_dir, id));
                              return nullptr;
                          });
}

Result<json> request_restore_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto id = TRY(args.required<std::string>("id"));
    TRY(check_caller(context));
    TRY(run_under_lock(DataDirectory::located_first,
                       [&id](const std::filesystem::path& data_dir) -> Result<json> {
                           TRY(request_local_restore(data_dir, id));
                           return nullptr;
                       }));
    // The event loop ends with the restart code; the program's entry then lets go of the
    // instance lock and starts again, and the new instance applies the restore.
    if (context.app.valid())
        context.app.shell().exit(restart_exit_code);
    return nullptr;
}

Result<json> list_recovery_storage_command(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(check_caller(context));
    return run_under_lock(DataDirectory::located_first,
                          [](const std::filesystem::path&) -> Result<json> { return recovery_storage_inventory(); });
}

Result<json> preview_recovery_cleanup_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    TRY(args.required<std::vector<std::string>>("ids"));
    TRY(check_caller(context));
    return run_under_lock(DataDirectory::located_first,
                          [](const std::filesystem::path&) -> Result<json> { return fail(recovery_cleanup_unsupported); });
}

Result<json> cleanup_recovery_storage_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    TRY(args.required<records::CleanupInput>("input"));
    TRY(check_caller(context));
    return run_under_lock(DataDirectory::located_first, [](const std::filesystem::path&) -> Result<json> {
        return fail(recovery_cleanup_unsupported);
    });
}

Result<json> get_safe_diagnostics(const ipc::CommandArgs&, const ipc::CommandContext& context) {
    TRY(check_caller(context));
    auto data_dir = TRY(platform::app_data_dir());
    return read_safe_diagnostics(data_dir);
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    using ipc::answering_interruption;
    table.add("get_recovery_notice", ipc::Execution::synchronous, get_recovery_notice, ipc::StoreUse::reads);
    table.add("acknowledge_recovery_notice", ipc::Execution::synchronous, acknowledge_recovery_notice);
    table.add("create_local_backup", ipc::Execution::asynchronous,
              answering_interruption(create_backup_command, "Backup creation was interrupted."));
    table.add("verify_local_backup", ipc::Execution::asynchronous,
              answering_interruption(verify_backup_command, "Backup verification was interrupted."));
    table.add("list_local_backups", ipc::Execution::asynchronous,
              answering_interruption(list_backups_command, "Loading saved backups was interrupted."),
              ipc::StoreUse::reads);
    table.add("delete_local_backup", ipc::Execution::asynchronous,
              answering_interruption(delete_backup_command, "Backup removal was interrupted."));
    table.add_unanswered_on_success(
        "request_local_restore", answering_interruption(request_restore_command, "Restore preparation was interrupted."));
    table.add("list_recovery_storage", ipc::Execution::asynchronous,
              answering_interruption(list_recovery_storage_command, "Recovery inventory was interrupted."),
              ipc::StoreUse::reads);
    table.add("preview_recovery_cleanup", ipc::Execution::asynchronous,
              answering_interruption(preview_recovery_cleanup_command, "Recovery cleanup review was interrupted."),
              ipc::StoreUse::reads);
    table.add("cleanup_recovery_storage", ipc::Execution::asynchronous,
              answering_interruption(
                  cleanup_recovery_storage_command,
                  "Recovery cleanup was interrupted. Reload recovery storage to review its recorded progress."));
    table.add("get_safe_diagnostics", ipc::Execution::synchronous, get_safe_diagnostics, ipc::StoreUse::reads);
}

}  // namespace tovik::data_safety
