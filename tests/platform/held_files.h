#pragma once
// Test helper: the files this process holds open, read from /proc/self/fd.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tovik::testing {

// The files under `folder` that a descriptor of this process names now, sorted.
inline std::vector<std::string> files_held_open_under(const std::filesystem::path& folder) {
    std::vector<std::string> held;
    const std::string prefix = folder.string() + "/";
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with(prefix))
            held.push_back(target);
    }
    std::sort(held.begin(), held.end());
    return held;
}

}  // namespace tovik::testing
