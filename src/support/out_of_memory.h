#pragma once
// The sentence that work answers when memory ran out under it, wherever the failure is
// caught: a command, a task on the blocking pool, a thread's entry or a program's main.

namespace tovik {

inline constexpr char k_out_of_memory_text[] =
    "There was not enough memory to finish this request. Close other programs and try again.";

// The answer of work that was saved when memory ran out as its answer was made: trying it
// again would do it twice.
inline constexpr char k_saved_without_memory_text[] =
    "This was saved, but there was not enough memory to show the result. Close other programs and reopen "
    "this view.";

}  // namespace tovik
