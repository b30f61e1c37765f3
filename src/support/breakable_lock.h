#pragma once
// A process-wide lock that stays broken once a holder ended abnormally (threw) while
// holding it: what it guards may be half changed, so every later acquisition refuses with
// the lock's own sentence until the process restarts.

#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "support/result.h"

namespace tovik::support {

class BreakableLock {
public:
    // `broken_sentence` is what acquire() fails with once the lock is broken.
    explicit BreakableLock(std::string broken_sentence) : m_broken_sentence(std::move(broken_sentence)) {}
    BreakableLock(const BreakableLock&) = delete;
    BreakableLock& operator=(const BreakableLock&) = delete;

    // The lock, held until this goes. Must not outlive its BreakableLock.
    class Held {
    public:
        // Breaks the lock before it is let go: every later acquisition fails.
        void mark_broken();

    private:
        friend class BreakableLock;
        Held(BreakableLock& lock, std::unique_lock<std::mutex> held) : m_lock(&lock), m_held(std::move(held)) {}
        BreakableLock* m_lock;
        std::unique_lock<std::mutex> m_held;
    };

    // Waits while another holder has the lock. Once it is broken, fails with the broken
    // sentence (having taken and let go of it). Any thread.
    Result<Held> acquire();

    // Runs `work` (which answers a Result) holding the lock and answers what it answers, or
    // the broken sentence without running it. A work that throws breaks the lock, and the
    // exception goes on to the caller. std::bad_alloc does not break it: a work out of
    // memory let go of what it held on the way out, as for a failure it returns, so what
    // the lock guards is whole. Any thread; never from inside a work of the same lock.
    template <class Work>
    std::invoke_result_t<Work&> run_holding(Work&& work) {
        Held held = TRY(acquire());
        try {
            return work();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            held.mark_broken();
            throw;
        }
    }

private:
    std::mutex m_mutex;
    bool m_broken = false;  // guarded by m_mutex; never cleared
    const std::string m_broken_sentence;
};

}  // namespace tovik::support
