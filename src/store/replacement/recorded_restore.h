#pragma once
// A restore recorded beside the store, as every process that uses the store must read it:
// the request "pending-restore.json", which the next start that finds no other process
// inside the store applies, and the mark "pending-restore.blocked" beside it, which says
// that a look found other processes inside and left the restore for later. Both lie beside
// the store's real file, its links followed (restore_record_folder), as the locks that keep
// the store's processes apart do: a process that reaches the store through a linked data
// folder sees the restore recorded in the store's own folder. A restore marked so changes
// nothing until a start applies it: every process goes on with the store as it is and says
// nothing of a restore under way. The mark holds the text of the request it was made for,
// so a mark left beside another request means nothing.

#include <filesystem>

#include "support/result.h"

namespace tovik::store {

inline constexpr const char* restore_request_file = "pending-restore.json";
inline constexpr const char* restore_left_for_later_file = "pending-restore.blocked";

enum class RecordedRestore {
    none,                 // no request
    waiting_for_a_start,  // a request that the next start applies, or one being applied
    left_for_later,       // a request that a look found blocked by other processes
    cannot_tell,          // the request's name could not be looked up
};

// The folder that holds the restore's record for the data folder `data_dir`: the one in
// which its store file really lies (store_locks_folder, connection.h), which is `data_dir`
// itself unless its tovik.sqlite is a link into another folder. Never fails. Any thread.
std::filesystem::path restore_record_folder(const std::filesystem::path& data_dir);

// Whether the store of `data_dir` lies in another folder (its tovik.sqlite is a link to a
// file there). A restore replaces the store with the files beside it (the backups, the
// managed folders, the rollback folder), so it is requested and applied only in the
// store's own folder. Never fails. Any thread.
bool store_lies_in_another_folder(const std::filesystem::path& data_dir);

// What is recorded for the store of `data_dir` now: beside the store's real file, and, for
// a data folder whose store lies elsewhere, in the data folder itself too, where builds
// before this one recorded a restore requested there (the one that says more counts: a
// request waiting, then one left for later). A mark that cannot be read, or that holds
// other text than the request, counts as none. Never fails. Any thread.
RecordedRestore recorded_restore(const std::filesystem::path& data_dir);

// Marks the request beside the store of `data_dir` as it stands left for later: its text
// goes into the mark through a file of its own and a rename, so a reader finds the whole
// mark or none. Fails with the file system's text, or when there is no request to mark.
// Any thread.
Result<> mark_restore_left_for_later(const std::filesystem::path& data_dir);

// Removes the mark beside the store of `data_dir` when there is one. Fails with the file
// system's text. Any thread.
Result<> clear_restore_left_for_later(const std::filesystem::path& data_dir);

}  // namespace tovik::store
