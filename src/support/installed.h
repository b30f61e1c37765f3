#pragma once
// A value that the process installs once and reads at every use, from any thread: the
// services one area lends another, set at start-up, and the stand-ins a test puts in
// their place. A read answers a copy, so no lock is held while the caller uses it, and a
// value that is replaced is let go outside the lock.

#include <mutex>
#include <utility>

namespace tovik::support {

template <class Value>
class Installed {
public:
    Installed() = default;
    explicit Installed(Value value) : m_value(std::move(value)) {}

    // Replaces the value. Any thread.
    void install(Value value) {
        Value replaced;
        {
            std::lock_guard lock(m_mutex);
            replaced = std::exchange(m_value, std::move(value));
        }
    }

    // A copy of the value in force. Any thread.
    Value get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    Value m_value{};
};

}  // namespace tovik::support
