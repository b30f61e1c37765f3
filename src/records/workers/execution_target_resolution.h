#pragma once
// Where a worker's plan can run and why: the locations its recipe allows, the one chosen,
// and the dependencies that decided it.

#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct ExecutionTargetResolution {
    std::string worker_id;
    std::vector<std::string> theoretical_support;  // location ids
    std::vector<std::string> currently_available;  // exactly the selected target
    std::string selected_target;
    std::string resolved_target;  // always the selected target
    bool requires_user_presence = false;
    bool browser_dependency = false;
    bool local_file_dependency = false;
    bool interactive_authentication_required = false;
    std::vector<std::string> connection_requirements;  // sorted, without duplicates
    nlohmann::json capability_resolution;              // {required, resolvedBy}
    nlohmann::json validation;                         // {valid, cloudSelectionAllowed, reason}
};

const RecordSpec& record_spec(std::type_identity<ExecutionTargetResolution>);

}  // namespace tovik::records
