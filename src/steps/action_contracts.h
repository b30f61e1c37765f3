#pragma once
// The action contracts of this version: for each consequential action, what it needs,
// what it guarantees, what may follow it and how it is approved.

#include <vector>

#include "records/workers/step_catalogue.h"

namespace tovik::steps {

// A new list of the 11 contracts in their fixed order, on every call.
std::vector<records::ActionContract> list_action_contracts();

}  // namespace tovik::steps
