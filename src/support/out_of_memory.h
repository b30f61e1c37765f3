#pragma once
// The sentence that work answers when memory ran out under it, wherever the failure is
// caught: a command, a task on the blocking pool, a thread's entry or a program's main.

#include <new>
#include <string>

#include "support/result.h"

namespace tovik {

inline constexpr char k_out_of_memory_text[] =
    "There was not enough memory to finish this request. Close other programs and try again.";

// The answer of work that was saved when memory ran out as its answer was made: trying it
// again would do it twice.
inline constexpr char k_saved_without_memory_text[] =
    "This was saved, but there was not enough memory to show the result. Close other programs and reopen "
    "this view.";

// The memory sentence as an error of kind ErrorKind::out_of_memory, by which callers tell it
// from every other failure: they never compare the sentence.
inline Error out_of_memory_error() { return Error(ErrorKind::out_of_memory, k_out_of_memory_text); }
inline Failure fail_out_of_memory() { return Failure(out_of_memory_error()); }

// The answer of work that needs a library whose one-time set-up ran out of memory: the
// library never tries that set-up again in the same process (OpenSSL keeps the failure of
// its first initialisation), so trying the work again cannot help until Tovik restarts.
inline constexpr char k_restart_after_memory_text[] =
    "Tovik ran out of memory while preparing its encryption and cannot prepare it again until it is "
    "restarted. Close other programs, then restart Tovik.";

// Thrown for that failure. It is an allocation failure, so every guard that gives back what
// work held when memory runs out handles it as one; a command's guard answers its sentence.
class RestartNeeded : public std::bad_alloc {
public:
    const char* what() const noexcept override { return k_restart_after_memory_text; }
};

}  // namespace tovik
