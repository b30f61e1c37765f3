#pragma once
// The reusable calls of a plan: every enabled "call_task" step resolved against the
// installed callable version it pins, and the typed data flow into and out of those calls
// checked over the whole plan. Nothing is written; the first failure is the answer.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/task_calls/callable_types.h"
#include "records/workers/plan_definition.h"
#include "records/marketplace/portable_task.h"
#include "records/task_calls/task_calls.h"
#include "records/task_calls/task_interfaces.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/callables/plan_services.h"

namespace tovik::task_calls {

// One enabled call step: the configuration that passed the configuration check, with the
// interface of the version it pins.
struct ResolvedCall {
    records::CallConfiguration configuration;
    records::Interface interface;
};

// By step id, one entry per enabled call step of one plan. Lives only as long as the
// operation that asked for it; never stored.
using ResolvedCalls = std::map<std::string, ResolvedCall>;

// Resolves every enabled call of the plan against the installed version it pins (at most
// 25 calls, no call of the plan's own task, each distinct pin loaded and measured once,
// 8 MiB of distinct snapshots in all), then runs `validate_callable_plan`.
Result<ResolvedCalls> check_reusable_calls(store::Database& connection,
                                           const records::ResponsibilityPlanDefinition& plan,
                                           const PlanServices& services);

// The same resolution against the versions as this device keeps them, whether or not
// their tasks are still installed: for checking a plan that records what a task was
// built against, never one that is about to run or be saved.
Result<ResolvedCalls> check_kept_reusable_calls(store::Database& connection,
                                                const records::ResponsibilityPlanDefinition& plan,
                                                const PlanServices& services);

// The child tasks that travel inside a bundle under review, by task id.
using BundledChildren = std::map<std::string, records::PortableMarketplaceTask>;

// The same resolution for a plan whose callees are the bundle's children: each pinned task
// must be a child with a reusable interface, and its portable document counts toward the
// 8 MiB total. Reads no store.
Result<ResolvedCalls> check_bundle_reusable_calls(const records::ResponsibilityPlanDefinition& plan,
                                                  const BundledChildren& children,
                                                  const PlanServices& services);

// The typed data flow into and out of the plan's calls: every binding names a declared
// input fed by an enabled earlier node with a compatible recorded value, every required
// input is mapped, and list results reach item inputs only through explicit connections.
Result<> validate_callable_plan(const ResolvedCalls& calls, const records::ResponsibilityPlanDefinition& plan,
                                const PlanServices& services);

// The step's resolved call, refused when the step is no enabled call, was not resolved,
// or changed since it was resolved. The result points into `calls`.
Result<const ResolvedCall*> resolved_call_for_step(const ResolvedCalls& calls,
                                                   const records::ResponsibilityPlanStep& step);

// The declared type of a call step's output; none for an ordinary step's declared output.
Result<std::optional<records::DataType>> callable_source_output_type(const ResolvedCalls& calls,
                                                                     const records::ResponsibilityPlanStep& step,
                                                                     std::string_view output_key,
                                                                     const PlanServices& services);

// The outputs a step offers: a call step's pinned outputs in interface order, an ordinary
// step's declared outputs.
Result<std::vector<std::string>> step_output_names(const ResolvedCalls& calls,
                                                   const records::ResponsibilityPlanStep& step,
                                                   const PlanServices& services);

// Whether that output is a list: a declared array type, or "items" without a declared type.
Result<bool> step_output_is_list(const ResolvedCalls& calls, const records::ResponsibilityPlanStep& step,
                                 std::string_view output_key, const PlanServices& services);

// Whether the plan step is an enabled "call_task" step: a call the plan makes when it runs.
bool is_enabled_call(const records::ResponsibilityPlanStep& step);

// Whether a value of the source type always fits the target type (bounds included).
bool data_type_accepts(const records::DataType& source, const records::DataType& target);

// Same wait flag, pin, bindings (input and whole source, JSON values by JSON equality)
// and failure behaviour.
bool call_configurations_equal(const records::CallConfiguration& left, const records::CallConfiguration& right);

}  // namespace tovik::task_calls
