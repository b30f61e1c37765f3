#pragma once
// The answer of work whose writes have committed. Building that answer (reading the saved
// records back, writing their text) may find no memory; what was written stands then, and
// the call must not answer the out-of-memory sentence, which says that nothing was done.

#include <new>
#include <string>

#include "support/out_of_memory.h"
#include "support/result.h"

namespace tovik::support {

// Answers `build()`, called once the work it reports has committed. A build that runs out
// of memory, whichever allocator failed (std::bad_alloc thrown, or the memory sentence that
// a store read answers when SQLite's own allocation failed), is tried once more, after its
// unwinding has given back what it held; when that fails too, the answer is
// k_saved_without_memory_text. Any other failure that `build` answers is passed on. Any
// thread.
template <class Build>
auto answer_after_commit(Build&& build) -> decltype(build()) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            auto answer = build();
            if (answer || !answer.error().is(ErrorKind::out_of_memory))
                return answer;
        } catch (const std::bad_alloc&) {
        }
    }
    return fail(std::string(k_saved_without_memory_text));
}

}  // namespace tovik::support
