/*
 * Joins fixed wording, the data folder and the caller's `next` into one message; the full stop is
 * added here, so `next` comes without one.
 */
#include "platform/no_room_text.h"

#include "platform/folders.h"

namespace tovik::platform {

std::string no_room_text(std::string_view next) {
    auto folder = app_data_dir();
    const std::string where = folder ? " (" + folder->string() + ")" : std::string();
    return "The disk that holds Tovik's data" + where + " has no room left. Free some space on that disk, then " +
           std::string(next) + ".";
}

}  // namespace tovik::platform
