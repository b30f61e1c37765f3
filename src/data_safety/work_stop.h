#pragma once
// The stop of a backup under way when the program ends: the window's end (its close, or a
// request to end such as SIGTERM) asks for it, and the backup's steps (the copy of the
// store, the digests and copies of files, the check of the copy) look at it between
// steps, so that the end waits for a backup for a moment only. The backup then removes what
// it had written and leaves a notice that names it for the next start.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::data_safety {

// What a backup stopped by the program's end answers (ErrorKind::closing).
inline constexpr const char* backup_stopped_text =
    "Tovik was ending, so the backup was stopped and what it had copied was removed.";

// Asks the stoppable work of this process, under way and to come, to stop: the program is
// ending. Never undone while the process runs. Any thread; never fails.
void stop_stoppable_work() noexcept;

// Marks the calling thread's work as stoppable while the object lives: work_stop_asked()
// answers on this thread only inside such a scope, so a restore applied at start-up, which
// must run to its end or to its own rollback, is never stopped. Scopes nest.
class StoppableWork {
public:
    StoppableWork() noexcept;
    StoppableWork(const StoppableWork&) = delete;
    StoppableWork& operator=(const StoppableWork&) = delete;
    ~StoppableWork();
};

// True on a thread inside a StoppableWork once the program asked its work to stop
// (stop_stoppable_work, or a request to end taken by the program). Any thread.
bool work_stop_asked() noexcept;

// The notice that the next start shows for backup `identity`, which was not finished
// because the program ended while it was made (stopped, or killed) and whose partial copy
// was removed.
std::string unfinished_backup_notice(std::string_view identity);

// What a restore request stopped by the program's end answers (ErrorKind::closing): the
// backup of the current data that it makes first was stopped, and nothing was replaced.
inline constexpr const char* restore_stopped_text =
    "Tovik was ending, so the restore you asked for was not made and your data stays as it was.";

// The notice that the next start shows for a restore of backup `identity` that was asked for
// and not made, because the program ended while it saved the current data first.
std::string unmade_restore_notice(std::string_view identity);

// Adds unmade_restore_notice of `identity` to the recovery notice of `data_dir`, as
// note_unfinished_backup does.
Result<> note_unmade_restore(const std::filesystem::path& data_dir, std::string_view identity);

// Adds unfinished_backup_notice of `identity` to the recovery notice of `data_dir` (after
// the notice already there, if any), so that the next start names it. Fails with a sentence
// carrying the file system's text.
Result<> note_unfinished_backup(const std::filesystem::path& data_dir, std::string_view identity);

}  // namespace tovik::data_safety
