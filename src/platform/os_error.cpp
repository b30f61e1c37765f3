#include "platform/os_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "support/out_of_memory.h"

namespace tovik::platform {

std::string os_error_text(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

Error file_error_text(std::string_view action, const std::filesystem::path& path, int error) {
    if (error == ENOMEM)
        return out_of_memory_error();
    std::string text = "Could not ";
    text += action;
    text += ' ';
    text += path.string();
    text += ": ";
    text += os_error_text(error);
    return Error(error == ENOSPC ? ErrorKind::no_room : ErrorKind::unspecified, std::move(text));
}

}  // namespace tovik::platform
