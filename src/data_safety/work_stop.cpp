/*
 * Combines one process-wide stop flag with a per-thread count of stoppable scopes, so that long
 * work can poll work_stop_asked between its steps. It also words the notices for work that the
 * program's end cut short and appends them to the recovery notice in the data directory. The two
 * halves share no state: setting the flag writes no notice, and the note functions never look at
 * it.
 */
#include "data_safety/work_stop.h"

#include <atomic>

#include "data_safety/recovery_files.h"
#include "data_safety/recovery_notice.h"
#include "platform/termination_signals.h"

namespace tovik::data_safety {

namespace {

std::atomic<bool> g_stop_asked{false};
// A count rather than a flag, so that the end of an inner scope leaves the outer one in force.
// Being thread_local, it changes only for the thread that makes or destroys the StoppableWork.
thread_local int t_stoppable_scopes = 0;

}  // namespace

void stop_stoppable_work() noexcept { g_stop_asked.store(true); }

StoppableWork::StoppableWork() noexcept { ++t_stoppable_scopes; }

StoppableWork::~StoppableWork() { --t_stoppable_scopes; }

bool work_stop_asked() noexcept {
    // Outside a scope the answer is false whatever has been asked. Inside one, a termination
    // request counts even when stop_stoppable_work has not been called.
    return t_stoppable_scopes > 0 && (g_stop_asked.load() || platform::termination_requested());
}

std::string unfinished_backup_notice(std::string_view identity) {
    return "The backup " + std::string(identity) +
           " was not finished: Tovik ended while it was being made, and what it had copied was removed. Make a new "
           "backup when you need one.";
}

std::string unmade_restore_notice(std::string_view identity) {
    return "The restore of the backup " + std::string(identity) +
           " that you asked for was not made: Tovik ended while it was saving your current data first, and your "
           "data stays as it was. Ask for the restore again when you need it.";
}

namespace {

Result<> add_to_recovery_notice(const std::filesystem::path& data_dir, const std::string& sentence) {
    // A notice that cannot be read ends the call here, before the write, so its text is not
    // replaced by the new sentence alone. An absent notice counts as empty text.
    std::string text = TRY(read_recovery_notice(data_dir)).value_or("");
    if (!text.empty())
        text += "\n\n";
    text += sentence;
    // Written beside the notice and renamed onto it, so that a reader finds the whole old
    // notice or the whole new one.
    return write_recovery_text_file(data_dir / recovery_notice_file, text);
}

}  // namespace

Result<> note_unfinished_backup(const std::filesystem::path& data_dir, std::string_view identity) {
    return add_to_recovery_notice(data_dir, unfinished_backup_notice(identity));
}

Result<> note_unmade_restore(const std::filesystem::path& data_dir, std::string_view identity) {
    return add_to_recovery_notice(data_dir, unmade_restore_notice(identity));
}

}  // namespace tovik::data_safety
