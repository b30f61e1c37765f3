#pragma once
// What a release of one task is made from (the plan version, its plan and steps, and the
// reusable interface it offers) and what the portable export makes of it: the shareable
// plan and steps, the setup the installer must provide, and the release source digest that
// the user reviews before the release is saved.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/workers/plan_definition.h"
#include "records/workers/plan_version.h"
#include "records/marketplace/portable_task.h"
#include "records/task_calls/task_interfaces.h"
#include "records/workers/worker_records.h"

namespace tovik::library {

// Whether the user's own items (the items of item-list steps and the default values of
// reusable inputs) travel with a release.
enum class InputRecords { left_out, included };

struct ReleaseSource {
    std::optional<int64_t> plan_version_number;
    std::string plan_version_id;
    records::ResponsibilityPlanDefinition plan;
    std::vector<records::WorkerStep> steps;  // in position order
    std::optional<records::Interface> reusable_interface;
    // The worker's active plan version, or none when the release is taken from a pinned
    // callable version of the worker.
    std::optional<records::ResponsibilityPlanVersion> active_plan_version;
};

struct ExportedRelease {
    std::optional<int64_t> plan_version_number;
    records::ResponsibilityPlanDefinition plan;  // under the task identity "portable"
    std::vector<records::PortableMarketplaceStep> steps;
    std::vector<std::string> setup_requirements;  // ascending byte order, each once
    std::optional<records::Interface> reusable_interface;  // targets named by portable ids
    std::vector<records::PortableMarketplaceTask> children;  // the called tasks a bundle embeds
    std::string digest;                                      // the release source digest
    int64_t input_default_count = 0;  // reusable inputs that had a default value
    int64_t input_record_count = 0;   // items of the item-list steps, counted before any were left out
    int64_t completed_with_release_settings = 0;
    bool input_records_left_out = false;  // an enabled item-list step's items were left out
};

}  // namespace tovik::library
