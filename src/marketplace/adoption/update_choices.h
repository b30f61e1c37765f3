#pragma once
// The differences a person decides when adopting a library update: one choice per plan
// step that differs between the original task and its trial, and one each for the step
// order, the connections, the workstreams and the category. Each choice suggests the side
// that changed against the installed release (a three-way merge), or none when both did.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "marketplace/adoption/library_task_state.h"
#include "records/marketplace/portable_task.h"
#include "records/task_calls/callable_types.h"
#include "records/workers/plan_definition.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace::adoption {

// An installed child version and the release member it was installed from.
struct InstallationBinding {
    records::CallableVersionPin pin;
    std::string content;  // the member reference, as a release call names it
};

struct UpdateChoice {
    std::string key;       // "node:" and the step id, "order", "connections", "workstreams", "category"
    std::string label;
    std::string original;  // the option that keeps the original's version
    std::string trial;     // the option that takes the trial's
    std::optional<std::string> suggested;  // "original" or "trial"
    std::optional<std::string> called_workers;  // JSON text, on choices of call steps only
};

// By version digest, the snapshot of each callable version a call step of the review pins.
using CalledVersions = std::map<std::string, nlohmann::json>;

// One side of a plan step as it is compared: the step without its order and its local
// run and editor state, and its actions' comparison forms in listed order.
struct StepComparisonEntry {
    nlohmann::json step;
    std::vector<nlohmann::json> actions;
};
using OptionalEntry = std::optional<StepComparisonEntry>;

struct ChoiceSides {
    const records::ResponsibilityPlanDefinition& base_plan;  // its steps list release action ids
    const std::vector<records::PortableMarketplaceStep>& base_steps;
    const LibraryTaskState& original;
    const LibraryTaskState& trial;
    const std::vector<InstallationBinding>& bindings;
};

// Reads the called versions of call steps on the caller's connection. Fails with "The
// original release is missing an action.", "The task references a missing action.", "The
// task has unreadable action settings.", the call configuration's and the callable
// version's refusals, or the store's text.
Result<std::vector<UpdateChoice>> build_update_choices(store::Database& connection, const ChoiceSides& sides,
                                                       CalledVersions& called_versions);

// {"type","label","enabled","config"}: an action as actions are compared.
nlohmann::json action_comparison_form(std::string_view type, std::string_view label, bool enabled,
                                      nlohmann::json config);

// The short names of the aspects in which `side` differs from `base`, in a fixed order.
std::vector<std::string> describe_step_changes(const StepComparisonEntry& base, const StepComparisonEntry& side);

// "<side> · As installed", "<side> · Changed <aspects>", "<side> · Added step" or
// "<side> · Leave step out".
std::string describe_step_side(std::string_view side, const OptionalEntry& base, const OptionalEntry& entry);

// The merge rule: none when the sides agree (no choice), else the side that moved away
// from the base, else no suggestion. `equal` compares two values of one kind.
template <class T, class Equal>
std::optional<std::optional<std::string>> merge_suggestion(const T& base, const T& original, const T& trial,
                                                           Equal equal) {
    if (equal(original, trial))
        return std::nullopt;
    if (equal(original, base))
        return std::optional<std::string>("trial");
    if (equal(trial, base))
        return std::optional<std::string>("original");
    return std::optional<std::string>();
}

// {"key","label","original","trial","suggested"[,"calledWorkers"]}, compact, in that order.
std::string write_update_choice_json(const UpdateChoice& choice);

}  // namespace tovik::marketplace::adoption
