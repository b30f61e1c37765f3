#pragma once
// A wait for SQLite's write lock that lasts as long as the writers ahead of it keep
// committing: at least a floor, and beyond it while the store's log keeps changing (each
// commit writes to it, a checkpoint may cut it), up to a ceiling. Calls that waited out a
// call stopped inside its start all go on at once, unordered, and on loaded cores their
// commits, one after another, outlast any fixed short wait; a holder that makes no progress
// (stopped in its commit or in a checkpoint, holding the lock) changes nothing in the log,
// and the wait then ends after the floor as a busy timeout would.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace tovik::store {

class LogProgressWait {
public:
    // Set as `connection`'s busy handler, in place of its busy timeout, for the store whose
    // file SQLite names `store_file`, until the object ends (the caller then sets the
    // connection's busy timeout again, which replaces the handler). Nothing when the memory
    // for the log's name cannot be had (the caller keeps a plain timeout then).
    static std::unique_ptr<LogProgressWait> set_on(sqlite3* connection, std::string_view store_file,
                                                   std::chrono::milliseconds floor,
                                                   std::chrono::milliseconds ceiling) noexcept;

    LogProgressWait(const LogProgressWait&) = delete;
    LogProgressWait& operator=(const LogProgressWait&) = delete;

    // SQLite's busy handler: `count` is the number of calls so far in this busy wait.
    static int on_busy(void* wait, int count) noexcept;

private:
    LogProgressWait() = default;

    // The log's size and last change, or zeros when it cannot be looked at.
    struct Look {
        std::int64_t size = 0;
        std::int64_t changed_ns = 0;
        bool operator==(const Look&) const = default;
    };
    Look look() const noexcept;

    std::string m_log;
    std::chrono::milliseconds m_floor{0};
    std::chrono::milliseconds m_ceiling{0};
    std::chrono::steady_clock::time_point m_began;
    std::chrono::steady_clock::time_point m_last_progress;
    Look m_last_look;
};

}  // namespace tovik::store
