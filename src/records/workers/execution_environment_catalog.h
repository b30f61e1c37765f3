#pragma once
// The registry of where work may execute: the execution locations, the executors that
// serve them, the connection types and the contracts a remote executor would follow.

#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/workers/execution_host.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

struct ExecutionLocation {
    std::string id;  // a location id
    std::string name;
    std::string description;
    bool theoretically_supported = false;
    bool currently_available = false;
    bool requires_user_presence = false;
    std::string current_release_behavior;  // "selected_and_enforced" or "metadata_only"
};

struct ExecutionEnvironmentCatalog {
    std::vector<ExecutionLocation> execution_locations;
    std::vector<ExecutionHost> executors;
    nlohmann::json connection_types;    // JSON objects {id, credentialKind, storage, cloudEligible[, implemented]}
    nlohmann::json scheduler_contract;  // JSON object
    nlohmann::json handoff_contract;    // JSON object
    std::vector<std::string> safety_invariants;
};

const RecordSpec& record_spec(std::type_identity<ExecutionLocation>);
const RecordSpec& record_spec(std::type_identity<ExecutionEnvironmentCatalog>);

}  // namespace tovik::records
