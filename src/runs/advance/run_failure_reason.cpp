/*
 * Swaps a full disk's failure for the platform's own sentence; other failures pass through by
 * reference.
 */
#include "runs/advance/run_failure_reason.h"

#include "platform/no_room_text.h"

namespace tovik::runs {

RunFailureReason::RunFailureReason(const Error& failure) : m_failure(failure) {
    if (failure.is(ErrorKind::no_room))
        m_no_room.emplace(ErrorKind::no_room, platform::no_room_text("try again"));
}

}  // namespace tovik::runs
