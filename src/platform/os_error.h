#pragma once
// Turns an errno value into the operating system's own text, and a failed file
// operation into a sentence that carries it.

#include <filesystem>
#include <string>
#include <string_view>

namespace tovik::platform {

// strerror's text for `error` ("Permission denied"); thread-safe.
std::string os_error_text(int error);

// "Could not {action} {path}: {os text}", for example
// "Could not open /home/u/.local/share/app.tovik.desktop/.instance.lock: Is a directory".
std::string file_error_text(std::string_view action, const std::filesystem::path& path,
                            int error);

}  // namespace tovik::platform
