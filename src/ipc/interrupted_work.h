#pragma once
// The wrapper of the commands that answer a fixed sentence when their work ends by an
// exception instead of an answer (a library throws), so the page is never left waiting and
// the process goes on.

#include <functional>
#include <string>

#include "ipc/command_table.h"

namespace tovik::ipc {

// `work`, answering `interrupted` when it throws. std::bad_alloc is thrown on unchanged:
// the command table answers every allocation failure with the out-of-memory sentence.
CommandWork answering_interruption(CommandWork work, std::string interrupted);

// For tests only: every work wrapped by answering_interruption runs `hook` first, inside
// the wrapper, so that a throwing hook stands for a work that throws; an empty function
// removes it. Any thread.
void run_before_interruptible_work_for_tests(std::function<void()> hook);

}  // namespace tovik::ipc
