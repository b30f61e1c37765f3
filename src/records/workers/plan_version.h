#pragma once
// The view of one plan version row with its plan read out. Reviews of plan rollbacks and
// library updates hash its text form, so the bytes of that form are binding.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/plan_definition.h"
#include "records/engine/record_declaration.h"
#include "records/engine/shared.h"

namespace tovik::records {

struct ResponsibilityPlanVersion {
    std::string id;
    std::string worker_id;
    int64_t version_number = 0;
    std::optional<std::string> parent_version_id;
    std::string status;  // "draft", "active" or "superseded"
    // Read by every holder of the version and shared between them; see Shared::edit.
    Shared<ResponsibilityPlanDefinition> plan;
    std::string change_summary;
    std::string source;
    std::string actor;  // "user" or "system"
    std::string validation_state;
    int64_t created_at = 0;
    std::optional<int64_t> activated_at;
    // Of a draft only: the digest of its stored plan, which changes with every save, so that
    // an editor that opened an older state of the draft cannot save over a newer one.
    std::optional<std::string> draft_revision;
};

const RecordSpec& record_spec(std::type_identity<ResponsibilityPlanVersion>);

// The compact text form (the plan as a nested object in declaration order).
std::string write_responsibility_plan_version_json(const ResponsibilityPlanVersion& version);
// The same members as a JSON value (keys sorted, the plan's as well).
nlohmann::json serialize_plan_version(const ResponsibilityPlanVersion& version);

}  // namespace tovik::records
