#include "marketplace/release_bundle.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/bundle_calls.h"
#include "library/portable_task_digest.h"
#include "library/portable_task_export.h"
#include "marketplace/library_publishing.h"
#include "records/engine/json_forms.h"
#include "records/task_calls/task_calls.h"
#include "records/workers/step_type.h"
#include "store/text_checks/secret_scans.h"
#include "support/text.h"
#include "workers/definition/worker_queries.h"

namespace tovik::marketplace {
namespace {

constexpr size_t k_most_children = 25;
constexpr size_t k_largest_bundle = 1024 * 1024;
// Children carry no local identity: the installer publishes each child again and pins the
// parent's calls to the versions it made.
constexpr const char* k_bundled_version = "bundled";

bool calls_other_tasks(const library::ReleaseSource& source) {
    return std::ranges::any_of(source.plan.steps,
                               [](const auto& step) { return step.display_type == records::step_types::call_task; }) ||
           std::ranges::any_of(source.steps,
                               [](const auto& step) { return step.step_type == records::step_types::call_task; });
}

using PinKey = std::tuple<std::string, std::string, std::string>;

PinKey key_of(const records::CallableVersionPin& pin) { return {pin.task_id, pin.version_id, pin.digest}; }

// The called version as a child of the bundle: its own portable release, taken from the
// version the call pins (never from the called task's current plan), with its inputs'
// defaults kept as the parent's calls were reviewed with them.
Result<records::PortableMarketplaceTask> export_child(store::Database& connection,
                                                      const records::CallableVersionPin& pin) {
    auto called = TRY(workers::query_worker_summary(connection, pin.task_id));
    if (!called)
        return fail("A called Worker is missing.");
    library::ReleaseSource source = TRY(build_release_source(connection, *called, pin));
    library::ExportedRelease release =
        TRY(library::export_portable_task(connection, *called, library::InputRecords::included, pin, source));
    records::PortableMarketplaceTask child;
    child.schema_version = 2;
    child.name = called->name;
    child.purpose = called->purpose;
    child.category = "other";
    if (release.plan.responsibility_category && !support::is_blank(*release.plan.responsibility_category))
        child.category = *release.plan.responsibility_category;
    child.steps = std::move(release.steps);
    child.evidence = nullptr;
    child.plan = std::move(release.plan);
    child.setup_requirements = std::move(release.setup_requirements);
    child.reusable_interface = std::move(release.reusable_interface);
    return child;
}

struct BundledCall {
    records::ResponsibilityPlanStep* step;
    records::CallConfiguration configuration;
};

// Every call step of the exported plan with its settings, the enabled ones first so that
// the children are numbered by the calls that run.
Result<std::vector<BundledCall>> read_calls(records::ResponsibilityPlanDefinition& plan) {
    std::vector<BundledCall> calls;
    for (bool enabled : {true, false})
        for (records::ResponsibilityPlanStep& step : plan.steps)
            if (step.display_type == records::step_types::call_task && step.enabled == enabled)
                calls.push_back({&step, TRY(records::read_from_value<records::CallConfiguration>(step.configuration))});
    return calls;
}

// Pins the plan step and the one call action it lists to `configuration`.
Result<> pin_call(library::ExportedRelease& release, records::ResponsibilityPlanStep& step,
                  const records::CallConfiguration& configuration) {
    auto action = std::ranges::find_if(release.steps, [&](const records::PortableMarketplaceStep& candidate) {
        return candidate.step_type == records::step_types::call_task &&
               std::ranges::find(step.worker_step_ids, candidate.portable_id) != step.worker_step_ids.end();
    });
    if (action == release.steps.end())
        return fail("Missing call action.");
    nlohmann::json pinned = records::to_value(configuration);
    step.configuration = pinned;
    action->config = std::move(pinned);
    return {};
}

}  // namespace

Result<library::ExportedRelease> build_release_bundle(store::Database& connection, const records::Worker& worker,
                                                      library::InputRecords input_records,
                                                      const std::optional<records::CallableVersionPin>& pin,
                                                      const library::ReleaseSource& source) {
    if (!calls_other_tasks(source))
        return library::export_portable_task(connection, worker, input_records, pin, source);
    if (input_records == library::InputRecords::left_out || pin)
        return fail("Review the complete parent and its configured input data before saving a bundled release.");

    // What the parent hands to the tasks it calls is judged as such before the exporter
    // judges the call's settings as a whole.
    for (const records::ResponsibilityPlanStep& step : source.plan.steps)
        if (step.display_type == records::step_types::call_task) {
            auto configuration = TRY(records::read_from_value<records::CallConfiguration>(step.configuration));
            if (!store::json_has_no_secret_fields(records::to_value(configuration.input_bindings)))
                return fail("Remove private references from the inputs to called Workers before saving.");
        }
    library::ExportedRelease release = TRY(library::export_portable_task(connection, worker, input_records, pin, source));
    std::map<PinKey, size_t> child_of_pin;
    for (BundledCall& call : TRY(read_calls(release.plan))) {
        PinKey key = key_of(call.configuration.target);
        auto known = child_of_pin.find(key);
        if (known == child_of_pin.end()) {
            // A switched-off call would carry a child that nothing runs, which no
            // installer could check against a call that uses it.
            if (!call.step->enabled)
                return fail("Turn on or remove the switched-off calls before saving a bundled release.");
            if (release.children.size() == k_most_children)
                return fail("A bundle can include up to 25 child versions.");
            release.children.push_back(TRY(export_child(connection, call.configuration.target)));
            known = child_of_pin.emplace(key, release.children.size() - 1).first;
        }
        const records::PortableMarketplaceTask& child = release.children[known->second];
        call.configuration.target = {library::bundle_child_key(known->second), k_bundled_version,
                                     library::portable_task_digest(child)};
        TRY(pin_call(release, *call.step, call.configuration));
    }

    records::PortableMarketplaceTask measured;
    measured.schema_version = 3;
    measured.steps = release.steps;
    measured.plan = release.plan;
    measured.setup_requirements = release.setup_requirements;
    measured.children = release.children;
    if (records::serialize_portable_marketplace_task(measured).size() > k_largest_bundle)
        return fail("A bundled release must fit within 1 MiB.");
    release.digest = library::release_source_digest(source, pin, input_records, release);
    return release;
}

}  // namespace tovik::marketplace
