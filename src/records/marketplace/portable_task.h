#pragma once
// The shareable form of one task (the `package_json` of a library package and the
// "tovik-task.json" export), its steps, the actions of a callable snapshot and the
// references to packages that a pack holds. Digests are taken over the task's text form,
// so that form is fixed byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/workers/plan_definition.h"
#include "records/engine/record_declaration.h"
#include "records/task_calls/task_interfaces.h"

namespace tovik::records {

struct PortableMarketplaceStep {
    std::string portable_id;
    int64_t position = 0;
    std::string step_type;
    std::string label;
    nlohmann::json config;  // null is a value
    bool enabled = false;
};

// One action of a callable snapshot: a portable step with `id` for `portableId`.
struct ActionSnapshot {
    std::string id;
    int64_t position = 0;
    std::string step_type;
    std::string label;
    nlohmann::json config;
    bool enabled = false;
};

struct MarketplacePackItemReference {
    std::string package_id;
    uint32_t package_version = 0;
};

// The package format follows from the content: 1 plain, 2 with a reusable interface, 3
// with children. Reading accepts any number; the package check judges it.
struct PortableMarketplaceTask {
    std::vector<PortableMarketplaceTask> children;  // written only when not empty
    std::optional<Interface> reusable_interface;    // written only when present
    uint32_t schema_version = 0;
    std::string name;
    std::string purpose;
    std::optional<std::string> description;  // installation notes
    std::string category;
    std::vector<PortableMarketplaceStep> steps;
    std::string release_notes;
    nlohmann::json evidence;
    ResponsibilityPlanDefinition plan;  // its `workerId` is "portable"
    std::vector<std::string> setup_requirements;
};

const RecordSpec& record_spec(std::type_identity<PortableMarketplaceTask>);
const RecordSpec& record_spec(std::type_identity<PortableMarketplaceStep>);
// Refuses unknown keys.
const RecordSpec& record_spec(std::type_identity<ActionSnapshot>);
const RecordSpec& record_spec(std::type_identity<MarketplacePackItemReference>);

// The compact text that packages store and digests are taken over.
std::string serialize_portable_marketplace_task(const PortableMarketplaceTask& task);
nlohmann::json portable_marketplace_task_to_value(const PortableMarketplaceTask& task);

}  // namespace tovik::records
