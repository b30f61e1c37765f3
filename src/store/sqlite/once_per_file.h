#pragma once
// A gate for schema work that has to run only once per process for each database file:
// later opens of a file that was brought up to date skip it, since repeating it would
// cost every connection the whole run (or rewrite what it wrote).

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>

#include "support/result.h"

namespace tovik::store {

class OncePerFile {
public:
    // Runs `step` unless it already succeeded in this gate for the file at `path`, told
    // by its canonical path (its lexically normal form when that cannot be found). The
    // gate is held for the whole step, so two threads never run it on one file at once;
    // a failed step is not remembered and runs again on the next call, whose failure text
    // is the step's own. Thread-safe; the gate must outlive every call.
    Result<> run(const std::filesystem::path& path, const std::function<Result<>()>& step);

private:
    std::mutex m_mutex;
    std::set<std::filesystem::path> m_done;  // guarded by m_mutex
};

}  // namespace tovik::store
