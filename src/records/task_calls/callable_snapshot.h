#pragma once
// The frozen content of one published callable version: the task's plan, its actions,
// its interface, its permissions and the versions its own call actions call. Stored as
// `snapshot_json`; read only from text.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/task_calls/callable_types.h"
#include "records/task_calls/permission_requirements.h"
#include "records/marketplace/portable_task.h"
#include "records/engine/record_declaration.h"
#include "records/task_calls/task_interfaces.h"

namespace tovik::records {

struct Snapshot {
    uint32_t schema_version = 0;
    std::string task_id;
    std::string plan_version_id;
    std::string title;
    nlohmann::json plan;  // the plan document as a whole; null is a value
    std::vector<ActionSnapshot> actions;
    Interface interface;
    PermissionRequirements permissions;
    std::vector<DependencyPin> dependencies;
};

// Refuses unknown keys.
const RecordSpec& record_spec(std::type_identity<Snapshot>);

}  // namespace tovik::records
