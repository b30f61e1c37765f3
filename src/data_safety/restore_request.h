#pragma once
// The restore request: "pending-restore.json" beside the store (in the data directory that
// holds the store's file), recorded by request_local_restore for the next start, and the
// checks other operations make of it.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "store/replacement/recorded_restore.h"
#include "support/result.h"

namespace tovik::data_safety {

inline constexpr const char* pending_restore_file = store::restore_request_file;
inline constexpr const char* pending_restore_writing_file = "pending-restore.writing";
inline constexpr const char* restore_waiting_text =
    "A restore is already waiting for restart. Restart Tovik before changing backups.";
// The same refusal for a restore that a start left for later (store/replacement/
// recorded_restore.h), which a restart alone does not apply: it says what the restore
// waits for.
inline constexpr const char* restore_left_for_later_text =
    "A restore is waiting until the other Tovik processes now using its data have ended; Tovik restores it at its "
    "first start after that. Backups cannot change until then.";

// The exit code with which the event loop ends when a restore was recorded: the program
// then releases the instance lock and starts itself again.
inline constexpr int restart_exit_code = 75;

// 1 to 40 ASCII digits: the form of a restore's operation number.
bool is_operation_number(std::string_view text);

// The refusal of a restore request in a data folder whose store is a link into
// `store_folder`: the restore would replace the store and the files beside it there.
std::string restore_through_linked_store_text(const std::filesystem::path& store_folder);

// Fails with restore_waiting_text while "pending-restore.json" exists beside the store of
// `data_dir` or in `data_dir` itself (store::recorded_restore; its content is not read),
// with restore_left_for_later_text instead when a start left that request for later, and
// with symbolic_link_text when it is a link.
Result<> refuse_while_restore_pending(const std::filesystem::path& data_dir);

struct NoRestorePending {};
struct RestoreUnverifiable {};
struct RestorePending {
    std::string id;
    std::string rollback_id;
};
using RestoreProtection = std::variant<NoRestorePending, RestoreUnverifiable, RestorePending>;

// Which backups a waiting restore needs, read where refuse_while_restore_pending looks. A
// lone "pending-restore.writing", a request that cannot be read or trusted, or two
// requests, make every backup protected. Never fails.
RestoreProtection read_pending_restore_protection(const std::filesystem::path& data_dir);

// Whether the restore recorded beside the store of `data_dir` was requested through another
// data folder than `data_dir`, one that reaches the same store by another path (a data
// folder that is a link to the store's folder, or the store's folder seen through such a
// link): a start in `data_dir` then leaves the restore for the folder that asked for it.
// The folder that asked, named by another path through a link above it (a linked
// XDG_DATA_HOME), is the same folder, so any start there applies the restore. A request
// recorded by a build before this one names no folder; then only a `data_dir` that is
// itself a symbolic link is another folder. Never fails.
bool restore_requested_in_another_folder(const std::filesystem::path& data_dir);

// The refusal of a restore request in a data folder that is itself a link to `real_folder`:
// the restore sets aside and replaces the folder's own entries, never through a link.
std::string restore_through_linked_folder_text(const std::filesystem::path& real_folder);

// Verifies backup `id`, makes a rollback backup of the current state and records the
// request beside the store, with the data folder it was requested in. Fails, before
// anything else, with restore_through_linked_store_text in a data folder whose store lies in
// another folder, and with restore_through_linked_folder_text in one that is itself a link.
// Requires: the caller holds DataSafetyLock.
Result<> request_local_restore(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace tovik::data_safety
