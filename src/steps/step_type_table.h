#pragma once
// The step type table: one row for each step type id the program knows, in the order of
// records/workers/step_type.h (the plan step types first, in catalogue order). A row says which
// capability family and role the type has, where a step of it runs and whether a
// browser-free run may carry it, what its node function is (for the built-in node types a
// custom node is made of), its catalogue entry (for plan step types), its settings form and
// how the pages offer it as one action, its settings checks, whether a repeated group or a
// callable task may hold it (and the setting a caller may fill), what it does with items
// (a local item operation, the inputs it takes items by, what its output hands on, the
// provenance its items carry), and for a plan step type whether its node is one action of
// its own settings or keeps a browser target. The vocabulary lookups, the plan step
// catalogue, the node type contracts, the starting settings of new steps, the settings
// checks, the run engine's choices, the callables' scope and the pages' step forms and step
// type sets are all read from these rows.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "items/live/item_carry.h"
#include "records/workers/step_type.h"
#include "steps/plan_step_types.h"
#include "steps/forms/step_form.h"
#include "support/result.h"

namespace tovik::steps {

struct StepValidationOutcome;  // steps/step_config_validation.h

// Where a step of the type runs when a run reaches it.
enum class StepExecutor {
    local,          // in this process: the run engine's runner for the type carries it out
    local_on_page,  // in this process, from what the run's pane shows (handed to the pane)
    website,        // in the run's website pane
    plan,           // nowhere by itself: a plan step type that the worker steps it lists carry out
};

// Whether a run without a browser (a browser-free run) may carry a step of the type. A
// step that runs in this process may still need a browser run: the job documents and the
// job queue are carried only by a run that has the task's browser.
enum class BrowserFreeRun {
    refused,      // only a run with a browser carries it
    as_action,    // a local action: a browser-free run, and a repeated group inside one, may hold it
    as_run_step,  // a step of a browser-free run itself, never an action inside another (a question, a call)
};

// The settings check of a worker step of the type (validate_step_config): its preview, or
// the first failure sentence. `now` (milliseconds since the Unix epoch) is the reference
// time of a timed wait.
using StepSettingsCheck = Result<StepValidationOutcome> (*)(std::string_view step_type,
                                                            const nlohmann::json& settings, std::int64_t now);
// The rules of the type's own settings for a plan node of it (validate_plan_node_settings),
// after the rules every node follows; nothing when they hold, else the first sentence.
using NodeSettingsCheck = Result<> (*)(const records::ResponsibilityPlanStep& node);

struct SettingsChecks {
    StepSettingsCheck step = nullptr;  // none: "This step type is not supported"
    NodeSettingsCheck node = nullptr;  // none: a node of the type has no rules of its own
};

// The one setting of an action that the caller of a callable task may fill, and the kind of
// value written there (the callable interface's type of it follows from the kind).
enum class CallerValue {
    whole_number,
    page_address,  // a web address
    entered_text,  // text typed into a page
    item_list,     // the items a person provides
};
struct CallerSetting {
    std::string_view pointer;  // a JSON pointer into the action's settings, such as "/maxItems"
    CallerValue value;
};

// What a built-in node type does with the data it takes; who runs it is the row's executor.
struct BuiltInNode {
    std::string_view family;  // "browser", "data" or "media"
    std::string_view action;  // a capability id such as "browser.open_page"
    std::span<const std::string_view> accepts;
    std::span<const std::string_view> produces;  // always exactly one kind
    bool asks_first = false;  // a node of it runs only after the person approves the exact run
};

struct StepTypeRow {
    records::StepType type;
    std::string_view family;  // the `CapabilityFamily`
    std::string_view role;    // the `StepRole`
    StepExecutor executor = StepExecutor::plan;
    std::optional<PlanCatalogueEntry> catalogue;
    std::optional<BuiltInNode> node_function;
    const StepForm* form = nullptr;
    const ActionForm* action_form = nullptr;  // for the worker step types the pages offer as one action
    SettingsChecks checks;
    BrowserFreeRun browser_free = BrowserFreeRun::refused;
    // Carried out by items::run_local_item_operation on the step's input items.
    bool local_item_operation = false;
    // A repeated group's body may hold a step of it.
    bool repeatable = false;
    // A callable task may hold an action of it, which needs the capability its catalogue
    // entry or its node function names (callable_capability).
    bool callable = false;
    // The setting of such an action that a caller may fill, if any.
    std::optional<CallerSetting> caller_setting;
    // The inputs a step of it takes items by, in order ("items"; a merge's two sides).
    std::span<const std::string_view> item_inputs;
    // What its output carries for later steps: "items" (an item list), "calculation",
    // "comparison".
    std::span<const std::string_view> output_kinds;
    // The provenance its output items carry from the items it took.
    items::ItemCarry provenance = items::ItemCarry::none;
    // A plan node of it may keep a saved browser target for the one website action it lists.
    bool holds_browser_target = false;
    // A plan node of it is carried out by one action of its own type whose settings are the
    // node's configuration, so a test of the node or a callable takes them whole.
    bool single_action_node = false;
    // A step run of it can wait inside its run until a set time (the step run's and the
    // run's resume_at), when the scheduler carries the run on in the pane it kept open: a
    // timed wait, and a question once its answer has been given.
    bool waits_in_place = false;
};

// Every row, in table order: the built-in rows, then those a StepTypeTableExtension adds.
// The span and the rows stay valid for the whole program. Any thread.
std::span<const StepTypeRow> step_type_rows();

// The row whose id equals `id` exactly (case-sensitive, no trimming), or nullptr.
const StepTypeRow* find_step_type_row(std::string_view id);

// Adds rows after the built-in ones while it lives, for a test build that describes a step
// type of its own; the table reads as before once it ends (the rows stay allocated, so a
// row found meanwhile stays readable). Requires: no id of `rows` is in the table, and
// extensions end in the reverse order of their start. Any thread; a reader sees the table
// either with or without the rows.
class StepTypeTableExtension {
public:
    explicit StepTypeTableExtension(std::span<const StepTypeRow> rows);
    ~StepTypeTableExtension();
    StepTypeTableExtension(const StepTypeTableExtension&) = delete;
    StepTypeTableExtension& operator=(const StepTypeTableExtension&) = delete;

private:
    const std::vector<StepTypeRow>* m_previous;
};

// True for the step types a browser-free run can execute, as an action or as a run step
// of its own.
bool is_local_step_type(std::string_view id);
// True for the step types a browser-free run executes as local actions (not a question or
// a task call).
bool is_local_action_type(std::string_view id);
// True for the step types the run engine carries out in this process by their runner.
bool runs_in_process(std::string_view id);
// True for the step types handed to the run's website pane (its page or what it shows).
bool runs_in_pane(std::string_view id);
bool is_local_item_operation(std::string_view id);
bool is_repeatable_step_type(std::string_view id);
// Whether a step of the type takes items by the input `input_key`.
bool takes_items_by(std::string_view id, std::string_view input_key);
// Whether the output of a step of the type carries `kind` ("items", "calculation",
// "comparison") for later steps.
bool step_type_produces_kind(std::string_view id, std::string_view kind);
// The capability a callable action of the type needs, or nothing when no callable task may
// hold one.
std::optional<std::string_view> callable_capability(std::string_view id);
// True for the step types that read items from a page: each item names the page observed.
bool reads_items_from_page(std::string_view id);
// True for the plan step types whose node may keep a saved browser target.
bool holds_browser_target(std::string_view id);
// True for the plan step types whose node is one action of its own type with the node's
// configuration as its settings.
bool is_single_action_node_type(std::string_view id);
// The ids of the step types whose step runs wait in place, as a statement's list of text
// values (records::sql_id_list).
std::string sql_list_of_types_that_wait_in_place();
// What the live item steps need of the type (nothing of either for an id outside the table).
items::ItemStep item_step_of(std::string_view id);

// True for the plan step types that are worker step types too: a plan step of such a type
// is carried out by exactly one worker step of its own type.
bool is_plan_and_worker_step_type(std::string_view id);

}  // namespace tovik::steps
