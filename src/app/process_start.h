#pragma once
// What every program (the window, the agent server, tovik-invoke) prepares first in `main`,
// before any command and any thread of its own: the pieces that would otherwise be made at
// their first use in the middle of some command, where a failed allocation cannot be
// answered as a command's (it ends the process, or leaves a library half set up).

namespace tovik::app {

// When OpenSSL is set up: a program that keeps running (the window, the agent server) sets
// it up at its start; a tool call, which ends after one command and most of whose commands
// never digest anything, leaves it to the first use (about a quarter of a call's work).
enum class CryptoSetUp { at_start, at_first_use };

// The answers that calls give when memory ran out, and OpenSSL's one-time set-up if asked
// for now. Answers false when memory ran out, a failure of the start: the caller then prints
// k_out_of_memory_text and ends the process at once (std::_Exit), as OpenSSL may be left
// half set up. Call it once, first thing in main. Never throws.
bool prepare_process_start(CryptoSetUp crypto) noexcept;

}  // namespace tovik::app
