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

#include "records/plan_definition.h"
#include "records/record_spec.h"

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

const RecordSpec& record_spec(std::type_identity<PortableMarketplaceStep>);
// Refuses unknown keys.
const RecordSpec& record_spec(std::type_identity<ActionSnapshot>);
const RecordSpec& record_spec(std::type_identity<MarketplacePackItemReference>);

}  // namespace tovik::records
