#pragma once
// What a person reads when the disk that holds Tovik's data has no room left: a store's own
// text for it ("database or disk is full", "disk I/O error") reads as failing hardware and
// says neither where nor what to do.

#include <string>
#include <string_view>

namespace tovik::platform {

// "The disk that holds Tovik's data ({folder}) has no room left. Free some space on that
// disk, then {next}." with the data folder of app_data_dir(), or without the folder and its
// parentheses where it cannot be named. `next` is what the person does once room is free
// ("try again", "start Tovik again"). Throws std::bad_alloc as any text does. Any thread.
std::string no_room_text(std::string_view next);

}  // namespace tovik::platform
