#pragma once
// Runs the GTK main loop in a test until a condition holds. The bound only keeps a broken
// test from hanging; nothing here measures speed.

#include <chrono>
#include <functional>
#include <thread>

#include <glib.h>

namespace tovik::testing {

inline bool spin_main_loop_until(const std::function<bool()>& done,
                                 std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tovik::testing
