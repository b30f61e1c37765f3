#include "store/time_and_ids/clock.h"

#include "platform/clock.h"

namespace tovik::store {

std::int64_t now_ms() {
    std::int64_t milliseconds = platform::system_time_ms();
    return milliseconds < 0 ? 0 : milliseconds;
}

}  // namespace tovik::store
