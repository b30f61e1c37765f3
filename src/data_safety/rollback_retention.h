#pragma once
// The rollback folders that finished restores leave in the data directory
// ("restore-rollback-{operation}": the journal, and everything that was current before the
// restore, a whole store among it). The newest is kept, as the success notice promises
// ("Your previous database and managed files are preserved in the restore rollback
// folder."); the older ones would otherwise pile up, one store's size per restore.

#include <filesystem>
#include <string_view>

namespace tovik::data_safety {

inline constexpr std::string_view restore_rollback_prefix = "restore-rollback-";
// The journal inside a rollback folder.
inline constexpr const char* restore_journal_file = "restore-state.json";
// "{prefix}{operation}" while an older rollback folder is removed: it leaves its name in
// one rename first, so a removal cut short leaves nothing that looks like a rollback
// folder, and the next start's sweep of work folders removes the rest.
inline constexpr std::string_view restore_rollback_removal_prefix = ".removing-restore-rollback-";

// Removes every rollback folder of a finished restore (its journal says "installed") but
// the one with the greatest operation number, which is the latest restore's. Folders of a
// restore that did not finish, links, and anything else are left alone, as is every
// folder while a restore is recorded. A folder that cannot be removed stays; the start
// goes on. Call it at start-up with the single-instance lock held, after the waiting
// restore, if any, was applied.
void remove_older_restore_rollbacks(const std::filesystem::path& data_dir);

}  // namespace tovik::data_safety
