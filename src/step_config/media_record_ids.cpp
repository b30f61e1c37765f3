/*
 * Builds record ids that the counter keeps distinct within a process, while the time and process
 * id separate runs and processes.
 */
#include "step_config/media_record_ids.h"

#include <atomic>
#include <chrono>

#include <unistd.h>

namespace tovik::step_config {

std::string new_media_record_id(std::string_view prefix) {
    static std::atomic<std::uint64_t> counter{0};
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0, so no minus sign enters the id.
    const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    const std::uint64_t value = counter.fetch_add(1);
    return std::string(prefix)
        .append("_")
        .append(std::to_string(ms))
        .append("_")
        .append(std::to_string(::getpid()))
        .append("_")
        .append(std::to_string(value));
}

}  // namespace tovik::step_config
