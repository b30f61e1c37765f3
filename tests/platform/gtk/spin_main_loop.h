#pragma once
// Runs the GTK main loop in a test until a condition holds. The bound only keeps a broken
// test from hanging; nothing here measures speed.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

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

// Writes `text` to the file at `path` once the main loop runs, for a parent that signals this
// process as soon as the file is there: the shell takes SIGTERM as its request to end when
// its loop starts, and a SIGTERM that came before would end the process as the signal's
// default does.
inline void write_file_once_the_loop_runs(std::filesystem::path path, std::string text) {
    auto* file = new std::pair<std::filesystem::path, std::string>(std::move(path), std::move(text));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            const auto* written = static_cast<const std::pair<std::filesystem::path, std::string>*>(data);
            std::ofstream(written->first) << written->second;
            return G_SOURCE_REMOVE;
        },
        file, [](gpointer data) { delete static_cast<std::pair<std::filesystem::path, std::string>*>(data); });
}

}  // namespace tovik::testing
