#pragma once
// Custom nodes ("Build from scratch"): the proof that a node is the custom function it
// claims to be, answered as the function's contract.

#include <span>
#include <string_view>

#include "records/workers/plan_steps.h"
#include "support/result.h"

namespace tovik::workers {

// What a custom node needs and makes. The views refer to constant data.
struct CustomFunctionContract {
    std::string_view executor;       // "website" or "local"
    std::string_view capability_id;  // the dotted capability the node needs
    std::span<const std::string_view> required_data_keys;
    std::span<const std::string_view> produced_data_keys;
};

// Checks the node's `functionType`, `nodeKind`, `nodeType`, approval for website-changing
// functions and `functionConfig` (an object without secret-like keys that passes the
// ordinary check of a step of that type). Failures name the node by its title. Pure.
Result<CustomFunctionContract> validate_custom_node_config(const records::ResponsibilityPlanStep& step);

}  // namespace tovik::workers
