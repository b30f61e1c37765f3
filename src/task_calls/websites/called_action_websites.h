#pragma once
// Whether a called action's website fields stay inside the websites that both the parent
// and the child were reviewed for. Pure; any thread.

#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::task_calls {

// Reads "url", "sourceUrl" and "/locators/pageOrigin" of `settings`, in that order; absent,
// null and empty fields are skipped. A field that is no text fails with "A called website
// must be a text address."; an address outside `origins` with "A called action is outside
// the websites reviewed for this parent and child. Review permissions before starting a
// new run."
Result<> check_called_action_websites(const nlohmann::json& settings, const std::set<std::string>& origins);

}  // namespace tovik::task_calls
