#pragma once
// Hiding a question from the pending lists, and showing it again.

#include <string_view>

#include "support/result.h"

namespace tovik::questions {

// Sets the question's dismissed flag; an open workflow question cannot be dismissed (its
// run waits for it), though it can be shown again. Neither status, run nor worker change.
// One statement on a connection of its own; "This question cannot be dismissed. If its
// Worker is waiting, answer it or stop the run." when no row changed.
Result<> dismiss_information_request(std::string_view request_id, bool dismissed);

}  // namespace tovik::questions
