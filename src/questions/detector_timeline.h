#pragma once
// The debug timeline of the detector call that raised a question: what later happened to
// the question is appended to it, so the request inspector tells the whole story.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::questions {

// Appends `events` in order to the timeline of the question's detector request. A question
// that no detector call raised, or whose call kept no debug snapshot, changes nothing; an
// unreadable timeline is replaced by the events alone. Runs inside the caller's
// transaction.
Result<> append_detector_timeline(store::Database& connection, std::string_view request_id,
                                  const std::vector<nlohmann::json>& events);

}  // namespace tovik::questions
