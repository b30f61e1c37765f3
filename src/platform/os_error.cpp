#include "platform/os_error.h"

#include <cstring>

namespace tovik::platform {

std::string os_error_text(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string file_error_text(std::string_view action, const std::filesystem::path& path,
                            int error) {
    std::string text = "Could not ";
    text += action;
    text += ' ';
    text += path.string();
    text += ": ";
    text += os_error_text(error);
    return text;
}

}  // namespace tovik::platform
