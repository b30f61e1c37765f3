#pragma once
// What every program (the window, the agent server, tovik-invoke) prepares first in `main`,
// before any command and any thread of its own: the pieces that would otherwise be made at
// their first use in the middle of some command, where a failed allocation cannot be
// answered as a command's (it ends the process, or leaves a library half set up).

namespace tovik::app {

// OpenSSL's one-time set-up and the answers that calls give when memory ran out. Answers
// false when memory ran out, a failure of the start: the caller then prints
// k_out_of_memory_text and ends the process at once (std::_Exit), as OpenSSL may be left
// half set up. Call it once, first thing in main. Never throws.
bool prepare_process_start() noexcept;

}  // namespace tovik::app
