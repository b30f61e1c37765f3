#pragma once
// Proving that a reusable interface shared in a release writes only into actions of that
// release, and naming those actions by their identities in the release.

#include <functional>
#include <map>
#include <string>

#include "records/task_calls/task_interfaces.h"
#include "support/result.h"

namespace tovik::library {

// From an action identity as the source knows it to its identity in the release.
using ActionIdentities = std::map<std::string, std::string, std::less<>>;

// The interface with every `action_config` input target renamed through `identities`;
// `step_input` targets and the outputs are kept as they are. Fails with "A reusable input
// references an action outside this release." at the first `action_config` target whose
// action is not a key of `identities`. Pure; any thread.
Result<records::Interface> check_reusable_inputs_in_release(const records::Interface& interface,
                                                             const ActionIdentities& identities);

}  // namespace tovik::library
