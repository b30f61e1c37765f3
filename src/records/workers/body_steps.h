#pragma once
// One step of the group that a repeat step runs for each item: read from the repeat
// step's `bodySteps` setting and stored per iteration as `body_json`.

#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct BodyStep {
    std::string id;
    std::string step_type;
    std::string label;
    nlohmann::json config;  // the step's settings; null is a value
    // Connections into this step, each an object whose `fromStepId` names "$item", another
    // body step or an earlier plan step; kept as given.
    std::vector<nlohmann::json> incoming;
};

// Refuses unknown keys.
const RecordSpec& record_spec(std::type_identity<BodyStep>);

}  // namespace tovik::records
