#pragma once
// The plan document of one plan version (the `plan_json` of a plan version row): its
// steps, the workstreams that group them into lanes and the data connections between
// them. Its text form is part of the task library's package digests.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/workers/plan_steps.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

struct ResponsibilityWorkstream {
    std::string id;  // "primary" for the default workstream
    std::string title;
    std::string purpose;
    int64_t order = 0;
    std::string status;  // "active" or "planned"
};

struct ResponsibilityNodeConnection {
    std::string id;
    std::string from_step_id;
    std::string output_key;
    std::string to_step_id;
    std::string input_key;
    std::string data_type;
    std::string connection_kind;  // "artifact" or "context"
    bool required = false;
    // The switched-off steps an item connection goes round, by id: the editor gives a step
    // switched on again back the steps that took its items. Read and written by key alone
    // (the array form keeps its eight elements) and left out when empty, so that a plan
    // without such a connection keeps its text and digests.
    std::vector<std::string> around_step_ids;
};

struct ResponsibilityPlanDefinition {
    uint32_t version = 0;
    std::string worker_id;
    std::string title;
    std::optional<std::string> template_id;
    std::optional<uint32_t> template_version;
    std::optional<std::string> responsibility_category;
    std::vector<ResponsibilityPlanStep> steps;
    std::vector<ResponsibilityWorkstream> workstreams;
    std::vector<ResponsibilityNodeConnection> connections;
    std::string validation_state;
    std::vector<std::string> validation_messages;
};

const RecordSpec& record_spec(std::type_identity<ResponsibilityWorkstream>);
const RecordSpec& record_spec(std::type_identity<ResponsibilityNodeConnection>);
const RecordSpec& record_spec(std::type_identity<ResponsibilityPlanDefinition>);

// The compact text stored as `plan_json`: the keys in declaration order, absent values as null.
std::string serialize_plan_definition(const ResponsibilityPlanDefinition& plan);
// The same members as a JSON value (keys then in sorted order).
nlohmann::json responsibility_plan_definition_to_json_value(const ResponsibilityPlanDefinition& plan);

}  // namespace tovik::records
