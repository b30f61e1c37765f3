#pragma once
// The reason a run stands failed with, made from the failure that ended it. A disk without
// room for the store's writes reads in a run's reason as it reads in a command's answer,
// saying where and what to do (platform/no_room_text.h), never as the store's own text
// ("database or disk is full"), which reads as failing hardware; every other failure is its
// own sentence.

#include <optional>

#include "support/result.h"

namespace tovik::runs {

// Holds the reason for as long as it lives; `failure` must outlive it. Allocates only for
// the full disk's sentence (std::bad_alloc), so the failures of memory that ran out pass
// through without a copy. Any thread.
class RunFailureReason {
public:
    explicit RunFailureReason(const Error& failure);
    RunFailureReason(const RunFailureReason&) = delete;
    RunFailureReason& operator=(const RunFailureReason&) = delete;

    // The reason, with the failure's kind.
    const Error& error() const { return m_no_room ? *m_no_room : m_failure; }

private:
    const Error& m_failure;
    std::optional<Error> m_no_room;
};

}  // namespace tovik::runs
