#pragma once
// The names in a folder, read with readdir: std::filesystem's directory iterator allocates
// inside functions that may not throw, so a failed allocation there ends the process,
// where ours throws std::bad_alloc for the work to answer.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tovik::platform {

// The names of the entries of `folder`, "." and ".." left out, in the order the system
// lists them; or the errno of a listing that failed. Throws std::bad_alloc. Any thread.
std::expected<std::vector<std::string>, int> folder_entry_names(const std::filesystem::path& folder);

}  // namespace tovik::platform
