#pragma once
// A restore that the user asked for before the last exit, applied at start-up before
// anything opens the database. The restore is a state machine kept on disk (the request,
// the rollback folder "restore-rollback-{operation}" and its journal), so a crash at any
// moment leads the next start either to continue it or to stop with every file kept.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "data_safety/store_occupancy.h"
#include "support/result.h"

namespace tovik::data_safety {

inline constexpr const char* restore_success_notice =
    "Backup restored and verified. Tasks and campaigns are paused; unfinished historical runs were "
    "cancelled. Review external outcomes before starting new work. Your previous database and managed "
    "files are preserved in the restore rollback folder.";
inline constexpr const char* restore_failure_notice =
    "This backup could not be restored. Verification stopped before current data was changed. Your "
    "existing tasks and files are available; verify or choose another backup in Settings.";

// The notice and standard-error line of a start that left a recorded restore for later,
// and the sentence that ends a start which finds another process inside the store after
// the restore had begun to move its members.
inline constexpr const char* restore_deferred_notice =
    "The backup has not been restored yet, because another Tovik process was using the data. Tovik restores it "
    "at its next start once that process has ended; until then your current data stays as it is.";
inline constexpr const char* store_in_use_during_restore_text =
    "Another Tovik process is using the data in the middle of a restore; close it and start Tovik again.";

// What happens to a restore that a process which cannot restart (the developer tool) has
// just recorded, as one line: the next start applies it, or, while other processes are
// inside the store, the first start after they have left. In that case the restore is
// left for later at once, as a start that found them would leave it (apply_pending_restore),
// so that the processes beside it go on as they are and no start waits for them. Requires:
// this process holds no share of the store's occupancy lock, and no other start can run
// meanwhile (it holds the start-up and instance locks). Any thread.
inline constexpr const char* restore_at_next_start_text =
    "The backup will be restored at the next start of Tovik or call of tovik-invoke.";
inline constexpr const char* restore_after_others_text =
    "The backup will be restored at the first start of Tovik or call of tovik-invoke after the other Tovik "
    "processes now using its data have ended.";
const char* recorded_restore_outlook(const std::filesystem::path& data_dir);

// Runs one wait of a start that may last, telling the person `line` (what the start waits
// for) where the program can: the window shows it after a second. `wait` must not call GTK.
using StartWait = std::function<void(std::string_view line, const std::function<void()>& wait)>;
// The wait as it is, for a program that has no window to show.
void wait_unannounced(std::string_view line, const std::function<void()>& wait);

// The line of a start that waits for other processes before it can restore.
inline constexpr const char* restore_wait_notice_text =
    "Tovik is waiting for its other processes to finish with its data before it restores the backup.";

// Applies a waiting restore, holding the store's occupancy lock exclusively
// (store_occupancy.h), waiting for it up to `vacancy_wait`, and then ".agent-questions.lock"
// exclusively (waiting for running agent calls) when that file exists; both waits go
// through `waits` with restore_wait_notice_text. When other processes are still inside the
// store and nothing has moved yet, the request stays for a later start: the first look
// that finds so leaves it for later (restore_deferred_notice becomes the recovery notice,
// once, and the request is marked, store/replacement/recorded_restore.h) and a start prints
// the notice on standard error; a start that finds it left for later already looks once
// without waiting and says nothing. Either start goes on with the current data. A failure before
// current data changed sets the request aside as "failed-restore-{operation}.json", writes
// the failure notice, prints "Backup verification stopped: " and the text on standard
// error, and succeeds so the start goes on. Any other failure is answered: the start must
// stop and leave the request for the next one. Main thread, at start-up, with the instance
// lock held and before this process entered the store.
Result<> apply_pending_restore(std::chrono::milliseconds vacancy_wait = store_vacancy_wait,
                               const StartWait& waits = wait_unannounced);

// The restore proper for `data_dir`; succeeds at once when no request exists.
Result<> perform_restore(const std::filesystem::path& data_dir);

// True when some element is not the name of a restore member (the store, its journal,
// log and shared-memory companions, and the managed folders).
bool has_unexpected_original(const nlohmann::json& originals);

}  // namespace tovik::data_safety
