#pragma once
// The sentence that work answers when memory ran out under it, wherever the failure is
// caught: a command, a task on the blocking pool, a thread's entry or a program's main.

namespace tovik {

inline constexpr char k_out_of_memory_text[] =
    "There was not enough memory to finish this request. Close other programs and try again.";

}  // namespace tovik
