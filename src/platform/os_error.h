#pragma once
// Turns an errno value into the operating system's own text, and a failed file
// operation into a sentence that carries it.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::platform {

// strerror's text for `error` ("Permission denied"); thread-safe.
std::string os_error_text(int error);

// "Could not {action} {path}: {os text}", for example
// "Could not open /home/u/.local/share/app.tovik.desktop/.instance.lock: Is a directory",
// of kind ErrorKind::no_room for ENOSPC. ENOMEM (the system had no memory for the
// operation) gives the memory sentence instead, of kind ErrorKind::out_of_memory: it says
// nothing of the file, and a person can act on it.
Error file_error_text(std::string_view action, const std::filesystem::path& path, int error);

}  // namespace tovik::platform
