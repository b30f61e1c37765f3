#pragma once
// Releasing the work that waited for an answered question, right after the answer and
// again when the user asks to try once more.

#include <string_view>

#include "records/runs/information_request.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::clarifications {

enum class Retry { no, yes };

// Gives the saved answer to the operation the question paused (a paused draft is revised
// with it), then in one immediate transaction closes the question as "resumed" (with the
// downstream result, completing its paused run when nothing else blocks it) or
// "resolved", sends the worker back to its schedule when this was its last blocking
// question, sets its recipe's configuration state and records the activity. Holds the
// question's update claim throughout. A failure leaves the question "answered", to be
// tried again. Answers the question as it then is.
Result<records::InformationRequest> continue_after_answer(store::Database& connection, std::string_view request_id,
                                                          Retry retry);

// `continue_after_answer` on a connection of its own, as a retry.
Result<records::InformationRequest> retry_information_request(std::string_view request_id);

}  // namespace tovik::clarifications
