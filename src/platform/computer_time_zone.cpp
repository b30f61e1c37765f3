#include "platform/computer_time_zone.h"

#include <cstdlib>
#include <string_view>

namespace tovik::platform {

namespace {

// The zone name of a TZ value: glibc reads a leading colon as "a file of the zone database
// follows", and an absolute path under the database's folder names the zone after it. A POSIX
// rule ("CET-1CEST") names no zone of the database and is found in none.
std::string_view zone_name_of(std::string_view value) {
    if (value.starts_with(':'))
        value.remove_prefix(1);
    for (std::string_view folder : {"/usr/share/zoneinfo/", "/usr/lib/zoneinfo/", "/usr/share/lib/zoneinfo/"})
        if (value.starts_with(folder))
            return value.substr(folder.size());
    return value;
}

}  // namespace

Result<support::TimeZone> computer_time_zone() {
    if (const char* value = std::getenv("TZ"); value != nullptr && *value != '\0')
        if (auto zone = support::find_time_zone(zone_name_of(value)))
            return zone;
    return support::local_time_zone();
}

}  // namespace tovik::platform
