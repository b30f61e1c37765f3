/*
 * Checks a plan against the known step types and capabilities and rewrites it in place into its
 * normal form. The validate functions all end in PlanValidator::run, whose passes build on each
 * other: defaults and merge connections first, then each step with its ports, then implied
 * connections, the checks over the wiring and the template rules. The first refusal ends the check
 * with a sentence for the person, and the plan keeps the edits made until then. The entry points
 * differ in whether unavailable steps are refused or switched off with a warning, and in how
 * reusable calls are resolved beforehand. plan_services lets the task call code call back into
 * this validation.
 */
#include "workers/plans/plan_validation.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "records/workers/step_catalogue.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/callable_configuration.h"
#include "steps/capability_lookup.h"
#include "steps/list_predicates.h"
#include "steps/plan_node_settings.h"
#include "steps/plan_step_types.h"
#include "steps/task_capabilities.h"
#include "steps/vocabulary.h"
#include "support/text.h"
#include "support/text_lists.h"
#include "workers/editor/custom_nodes.h"
#include "workers/plans/plan_graph.h"
#include "workers/schedules/schedule_validation.h"
#include "workers/templates/templates.h"
#include "workers/plans/typographic_quotes.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

using Keys = std::span<const std::string_view>;

// A data key as a person reads it.
std::string spaced(std::string_view key) {
    // Only underscores change, so a list that was already joined can be passed too: "items and
    // web_page" becomes "items and web page".
    std::string text(key);
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

// The input keys that take a group of items: the plain one and the two sides of a merge. A
// required item connection into one of these must come from a list output and be the sole source
// of that input.
bool is_item_input(std::string_view key) {
    return key == "items" || key == "first_items" || key == "second_items";
}

// The schedule types a step may follow on its own; "manual" is a worker's, never a step's.
bool is_separate_schedule_type(std::string_view type) {
    return is_supported_schedule_type(type) && type != "manual";
}

// A closed set: any other kind, a blank one too, makes check_connections call the connection
// incomplete. The connections this validator adds itself are of the kind "artifact".
bool is_connection_kind(std::string_view kind) {
    return kind == "context" || kind == "control" || kind == "reference" || kind == "artifact";
}

// What a step needs from earlier steps and what it hands on: its type's ports, or for a
// custom node its function's.
struct Ports {
    // Both are views that own nothing, so the key arrays behind them must live as long as the
    // validator's m_ports. That is why the keys for calls below are a constant at namespace scope
    // and not a local.
    Keys required;
    Keys produced;
};

// What a call step hands on to later steps: items, when one of its outputs is a list.
constexpr std::string_view k_call_items[] = {"items"};

// The body steps are JSON inside the repeat's settings, not steps of the plan, so they are looked
// through here. A missing body or one that is not an array counts as holding no browser step, and
// an entry without a text stepType is passed over.
bool repeat_holds_website_step(const records::ResponsibilityPlanStep& step) {
    if (step.display_type != records::step_types::repeat_items || !step.configuration.is_object())
        return false;
    auto body = step.configuration.find("bodySteps");
    if (body == step.configuration.end() || !body->is_array())
        return false;
    return std::any_of(body->begin(), body->end(), [](const nlohmann::json& entry) {
        const std::string* type = json::text_member(entry, "stepType");
        return type && records::is_website_step_type(*type);
    });
}

// Nothing for a step that is not a custom node, for one whose settings name no function type, and
// for a function type that no executor action carries out.
std::optional<steps::NodeFunction> custom_function(const records::ResponsibilityPlanStep& step) {
    if (step.display_type != records::step_types::custom_action)
        return std::nullopt;
    const std::string* function_type = json::text_member(step.configuration, "functionType");
    return function_type ? steps::executor_action_for_node_type(*function_type) : std::nullopt;
}

// A repeated group of browser steps leaves the page wherever its last item took it, so
// the first later step that needs the page must open one again.
Result<> check_browser_context_after_repeat(const records::ResponsibilityPlanDefinition& plan,
                                            std::span<const steps::PlanStepType> types) {
    // The latest browser repeat after which no page has been opened yet. For example, open page,
    // browser repeat, read page is refused at the third step, while a second open page between the
    // last two sets this back to null and lets the plan pass.
    const records::ResponsibilityPlanStep* repeat = nullptr;
    for (const records::ResponsibilityPlanStep& step : plan.steps) {
        if (!step.enabled)
            continue;
        auto function = custom_function(step);
        // Two kinds of step open a page of their own: the search step, and a custom node whose
        // function is the open page one and has an executor action.
        bool opens_page = step.display_type == records::step_types::search_collect ||
                          (function && json::text_member(step.configuration, "functionType") &&
                           *json::text_member(step.configuration, "functionType") == records::step_types::open_page);
        if (opens_page) {
            repeat = nullptr;
            continue;
        }
        bool needs_page = false;
        if (step.display_type == records::step_types::custom_action) {
            // A custom node's need follows from the executor of its function, because its step
            // type is shared by functions with and without a browser. Other steps are judged by
            // the inputs their type declares.
            needs_page = function && function->executor == "website";
        } else if (const steps::PlanStepType* type = steps::find_plan_step_type(types, step.display_type)) {
            needs_page = support::contains(type->required_outputs, "web_page");
        }
        // Tested before this step can itself become the remembered repeat, so a browser repeat is
        // measured against an earlier one and not against itself.
        if (needs_page && repeat)
            return fail(curly_quoted(step.title) + " needs a new Open a website action after " + curly_quoted(repeat->title) +
                        ". A browser repeat does not return a stable page context. Add an explicit outer "
                        "navigation, or keep this browser action inside the repeated group.");
        // A later browser repeat replaces the earlier one, so the refusal names the repeat nearest
        // to the step that needs the page.
        if (repeat_holds_website_step(step))
            repeat = &step;
    }
    return {};
}

// One object checks one plan once: the ports, lookup tables and warnings build up during run and
// are not reset. Many helpers rely on an earlier pass, so a new check has to be placed after the
// passes that fill what it reads.
class PlanValidator {
public:
    // The plan and the calls are referred to, not copied, and must outlive the object. Null
    // `calls` means that nobody resolved the plan's calls, which is not the same as an empty set,
    // where they were resolved and there were none.
    PlanValidator(records::ResponsibilityPlanDefinition& plan, PlannedSteps planned_steps,
                  const task_calls::ResolvedCalls* calls)
        : m_plan(plan),
          m_planned_steps(planned_steps),
          m_calls(calls),
          m_types(steps::list_plan_step_types()),
          m_capabilities(steps::list_task_capabilities()) {}

    Result<> run() {
        // Without resolved calls the outputs of a call step are unknown, so a plan with one is
        // refused, even if the step is off, before anything in the plan has been changed.
        if (!m_calls)
            for (const records::ResponsibilityPlanStep& step : m_plan.steps)
                if (step.display_type == records::step_types::call_task)
                    return fail(
                        "Reusable calls require verified local versions; portable callable dependencies are not "
                        "supported yet.");
        if (m_plan.steps.empty())
            return fail("Keep at least one step in this plan");

        // These two come first because the later passes check what they fill in. The merge inputs
        // must also be settled before the first use of m_incoming: that table holds positions in
        // the connection list, and erasing connections would shift them.
        add_default_workstream();
        connect_merge_sources();
        TRY(check_workstreams());
        TRY(check_steps());
        // Runs after check_steps because it passes over disabled steps, and check_steps may just
        // have switched some off.
        TRY(check_browser_context_after_repeat(m_plan, m_types));
        // Needs the ports that check_steps worked out, and comes before check_connections so that
        // the added connections meet the same rules as those the plan came with.
        TRY(add_implied_connections());
        TRY(check_connections());
        TRY(check_merge_sources());
        // The order of steps does not rule out loops by itself: check_connections demands an
        // earlier source only for required item and page connections, so two context connections,
        // A to B and B to A, get as far as this. The merge and implied connections are in the list
        // by now and are searched too.
        if (plan_connections_form_loop(m_plan))
            return fail("Task connections cannot form a loop. Add an explicit repeat or schedule instead.");
        TRY(check_explicit_inputs());
        TRY(check_template_and_approval_rules());
        TRY(check_template_version());
        // Comes last because it reads the steps and connections as the passes above have left
        // them.
        if (m_calls)
            TRY(task_calls::validate_callable_plan(*m_calls, m_plan, plan_services()));

        // Warnings come from switch_off alone, so a plan checked with PlannedSteps::refuse is
        // "valid" whenever it gets here. The state is chosen before the move empties the list, and
        // messages from an earlier check are replaced.
        m_plan.validation_state = m_warnings.empty() ? "valid" : "draft";
        m_plan.validation_messages = std::move(m_warnings);
        return {};
    }

private:
    // Null for an unknown type. check_steps refuses a plan with such a step, so the passes after
    // it may use the answer without a test, as produces_output does.
    const steps::PlanStepType* type_of(const records::ResponsibilityPlanStep& step) const {
        return steps::find_plan_step_type(m_types, step.display_type);
    }

    // The checks ask for a step by its id once per connection, and for the connections into
    // a step once per step or connection: both come from tables made on first use, since a
    // search of the whole plan for each would make a long plan's check cost its length
    // squared. The steps never change in number or id while the plan is checked; the
    // connections change only before the first use (the merge inputs) and by additions that
    // add_implied_connections enters in the table too.
    const records::ResponsibilityPlanStep* step_by_id(std::string_view id) const {
        // An empty table can stand for "not made yet" because run has refused a plan without
        // steps. The keys are views of the ids inside the plan's steps, so neither the ids nor the
        // step list may be moved or changed once the table is filled.
        if (m_step_positions.empty())
            for (size_t index = 0; index < m_plan.steps.size(); ++index)
                m_step_positions.try_emplace(m_plan.steps[index].id, index);
        auto found = m_step_positions.find(id);
        return found == m_step_positions.end() ? nullptr : &m_plan.steps[found->second];
    }

    // The connections into the step `step_id`, in the plan's order.
    const std::vector<size_t>& incoming(const std::string& step_id) const {
        // The optional tells a table not yet made from one made for a plan without connections. It
        // holds positions and not pointers, since adding a connection can move the whole list in
        // memory.
        if (!m_incoming) {
            m_incoming.emplace();
            for (size_t index = 0; index < m_plan.connections.size(); ++index)
                (*m_incoming)[m_plan.connections[index].to_step_id].push_back(index);
        }
        // A shared empty list lets a step without connections be answered by reference, without
        // adding an entry to the table from a lookup.
        static const std::vector<size_t> none;
        auto found = m_incoming->find(step_id);
        return found == m_incoming->end() ? none : found->second;
    }

    // The position is taken before the push: with five connections in the plan, the new one is
    // entered as 5 and then lands there. If the table is not made yet, its first use will find the
    // connection in the plan.
    void add_connection(records::ResponsibilityNodeConnection connection) {
        if (m_incoming)
            (*m_incoming)[connection.to_step_id].push_back(m_plan.connections.size());
        m_plan.connections.push_back(std::move(connection));
    }

    // Whether a connection into `step` makes `matches` (of a one-connection list) hold.
    template <class Matches>
    bool any_incoming(const records::ResponsibilityPlanStep& step, Matches matches) const {
        // The predicate gets a list of one because the shared predicates take lists of
        // connections. Giving them the step's own connections one by one avoids a search of the
        // whole plan for each input.
        return std::ranges::any_of(incoming(step.id), [&](size_t index) {
            return matches(std::span(&m_plan.connections[index], 1));
        });
    }

    // Worked out from the address, so `step` must be an element of m_plan.steps itself; a copy of
    // a step would give a meaningless index.
    size_t index_of(const records::ResponsibilityPlanStep& step) const {
        return static_cast<size_t>(&step - m_plan.steps.data());
    }

    // Usable only after check_steps has sized and filled m_ports.
    const Ports& ports_of(const records::ResponsibilityPlanStep& step) const { return m_ports[index_of(step)]; }

    static bool is_call(const records::ResponsibilityPlanStep& step) {
        return step.display_type == records::step_types::call_task;
    }

    // The outputs that a call step's pinned version declares.
    Result<std::vector<std::string>> call_output_names(const records::ResponsibilityPlanStep& step) const {
        // A call that is missing from the resolved set is an error and not a step without outputs,
        // so the person is told to resolve it instead of reading that an output does not exist.
        if (!m_calls || !m_calls->contains(step.id))
            return fail("Resolve this reusable task's exact local version before using its outputs.");
        return task_calls::step_output_names(*m_calls, step, plan_services());
    }

    // For an ordinary step the name settles it: "items" is the list and nothing else is. A call
    // names its outputs freely, so the declaration of its pinned version decides.
    Result<bool> output_is_item_list(const records::ResponsibilityPlanStep& step, std::string_view output) const {
        if (!is_call(step))
            return output == "items";
        if (!m_calls || !m_calls->contains(step.id))
            return fail("Resolve this reusable task's exact local version before using its outputs.");
        return task_calls::step_output_is_list(*m_calls, step, output, plan_services());
    }

    // The list outputs of a call step, in interface order.
    Result<std::vector<std::string>> call_list_outputs(const records::ResponsibilityPlanStep& step) const {
        std::vector<std::string> lists;
        for (std::string& output : TRY(call_output_names(step)))
            if (TRY(output_is_item_list(step, output)))
                lists.push_back(std::move(output));
        return lists;
    }

    // The default workstream is added only when the plan has none, while each step without a
    // workstream is given the default id. In a plan with workstreams of its own, such a step
    // passes check_steps only if one of them has that id.
    void add_default_workstream() {
        if (m_plan.workstreams.empty())
            m_plan.workstreams.push_back({default_workstream_id(), "Task", m_plan.title, 0, "active"});
        for (records::ResponsibilityPlanStep& step : m_plan.steps)
            if (step.workstream_id.empty())
                step.workstream_id = default_workstream_id();
    }

    // A merge step's inputs are exactly the two groups its settings name.
    void connect_merge_sources() {
        for (const MergeNodeSources& merge : merge_node_sources(m_plan.steps)) {
            std::vector<records::ResponsibilityNodeConnection> set_aside;
            // Connections into either side of the merge are taken out, and only those that agree
            // with the settings go back. Say the settings name A and B, and the plan holds A to
            // first_items and C to second_items: A's connection returns unchanged, C's is dropped
            // and a new one from B is made.
            std::erase_if(m_plan.connections, [&](const records::ResponsibilityNodeConnection& connection) {
                bool into_merge = connection.to_step_id == merge.step_id &&
                                  (connection.input_key == "first_items" || connection.input_key == "second_items");
                if (into_merge)
                    set_aside.push_back(connection);
                return into_merge;
            });
            for (const auto& [input_key, source] :
                 {std::pair<std::string_view, const std::string&>{"first_items", merge.first_source},
                  std::pair<std::string_view, const std::string&>{"second_items", merge.second_source}}) {
                // A side that is not chosen gets no connection here. check_merge_sources refuses
                // it later if the merge is enabled, so a merge that is off may stay unfinished.
                if (source.empty())
                    continue;
                bool kept = false;
                for (const records::ResponsibilityNodeConnection& connection : set_aside) {
                    // The output is not compared, so a connection from a call's list output of
                    // another name, such as "leads", is kept as it was. If two connections match,
                    // both return, and check_required_connection refuses required item connections
                    // that share one input of an enabled merge.
                    if (connection.from_step_id == source && connection.input_key == input_key) {
                        m_plan.connections.push_back(connection);
                        kept = true;
                    }
                }
                if (!kept) {
                    records::ResponsibilityNodeConnection connection;
                    // Built from the merge and its side, so the same plan gets the same id at
                    // every check and the two sides never share one: a merge "m1" gets
                    // "connection:m1:first_items" and "connection:m1:second_items".
                    connection.id = "connection:" + merge.step_id + ":" + std::string(input_key);
                    connection.from_step_id = source;
                    connection.output_key = "items";
                    connection.to_step_id = merge.step_id;
                    connection.input_key = input_key;
                    connection.data_type = "items";
                    connection.connection_kind = "artifact";
                    connection.required = true;
                    m_plan.connections.push_back(std::move(connection));
                }
            }
        }
    }

    Result<> check_workstreams() {
        std::unordered_set<std::string> ids;
        for (const records::ResponsibilityWorkstream& workstream : m_plan.workstreams) {
            // The insert reports whether the id was new, so this one test refuses both blank and
            // repeated ids.
            if (support::is_blank(workstream.id) || !ids.insert(workstream.id).second)
                return fail("Every workstream needs a stable identity.");
            if (support::is_blank(workstream.title) ||
                (workstream.status != "active" && workstream.status != "planned"))
                return fail("Every workstream needs a clear name and availability state.");
        }
        // Kept for check_steps, which refuses a step whose workstream is not among these.
        m_workstream_ids = std::move(ids);
        return {};
    }

    // The warning makes the plan a "draft" at the end of run. The step stays required or optional
    // as it was, which matters to the check of required steps later in the same pass.
    void switch_off(records::ResponsibilityPlanStep& step, std::string warning) {
        step.enabled = false;
        step.validation_state = "planned";
        m_warnings.push_back(std::move(warning));
    }

    Result<> check_steps() {
        std::unordered_set<std::string> step_ids;
        std::unordered_set<std::string> single_types;
        // What the enabled steps before the current one hand on. As it grows along the loop, an
        // input counts as met only by an earlier step, whatever the connections say; those are
        // checked in later passes.
        std::unordered_set<std::string_view> produced;
        m_ports.resize(m_plan.steps.size());
        for (size_t index = 0; index < m_plan.steps.size(); ++index) {
            records::ResponsibilityPlanStep& step = m_plan.steps[index];
            // The lookup by id relies on this: with ids that are unique and not blank, the first
            // step with an id is the only one.
            if (support::is_blank(step.id) || !step_ids.insert(step.id).second)
                return fail("Every plan step needs a stable identity");
            if (!m_workstream_ids.contains(step.workstream_id))
                return fail(curly_quoted(step.title) + " belongs to a workstream that is no longer available.");
            const steps::PlanStepType* type = type_of(step);
            if (!type)
                return fail(curly_quoted(step.title) + " uses a step type this version of Tovik cannot safely run.");
            const records::StepCapability* capability =
                steps::find_capability_by_id(m_capabilities, type->capability_id);
            if (!capability)
                return fail(curly_quoted(step.title) + " uses an unavailable capability.");

            // Two separate gates: the capability may be only planned, or the type itself may not
            // be ready. This one concerns enabled steps, the next one disabled steps too. A step
            // that meets both while switching off is allowed leaves two warnings. Calls pass both,
            // since their pinned versions are checked elsewhere.
            if (!is_call(step) && step.enabled && capability->availability_state == "planned") {
                if (m_planned_steps == PlannedSteps::refuse)
                    return fail(curly_quoted(step.title) + " is designed, but its production executor is not available yet.");
                switch_off(step, curly_quoted(step.title) + " will remain off until its production executor is available.");
            }
            if (!is_call(step) && !type->production_ready) {
                if (m_planned_steps == PlannedSteps::refuse)
                    return fail(curly_quoted(step.title) + " is not available for production tasks yet.");
                switch_off(step, curly_quoted(step.title) +
                                     " is saved for planning and will remain off until its executor is available.");
            }

            // A step that is off counts as well, so a second step of a single type is refused even
            // when one of the two is disabled.
            if (type->singleton && !single_types.insert(step.display_type).second)
                return fail("Keep only one " + curly_quoted(type->title) + " step in this plan.");

            // Order, version and capability are set from the position and the type table, whatever
            // the plan stored. The third step gets order 2, so later comparisons of `order` are
            // comparisons of position.
            step.order = static_cast<int64_t>(index);
            step.step_version = type->version;
            step.required_capabilities = {std::string(type->capability_id)};

            // The settings of a call that is off, and those of a type that is not ready, are not
            // checked here, so unfinished ones do not stop the plan. A ready step of another type
            // is checked even when it is off.
            if (is_call(step)) {
                if (step.enabled)
                    TRY(steps::check_callable_configuration(step.configuration));
            } else if (type->production_ready) {
                TRY(steps::validate_plan_node_settings(step));
            }
            TRY(normalize_timing(step));

            // These ports are a starting point. A custom node's are replaced by its function's,
            // along with the capability, and those of an enabled call with list outputs are
            // changed further down.
            m_ports[index] = {type->required_outputs, type->produces_outputs};
            if (step.display_type == records::step_types::custom_action) {
                CustomFunctionContract contract = TRY(validate_custom_node_config(step));
                step.required_capabilities = {std::string(contract.capability_id)};
                m_ports[index] = {contract.required_data_keys, contract.produced_data_keys};
            }

            // Read after the gates above, so a message step that was just switched off does not
            // count. check_template_and_approval_rules uses the answer.
            if (step.display_type == records::step_types::prepare_message && step.enabled)
                m_has_message_step = true;
            // A required step may be off only if its type is not ready for production. If the type
            // is ready and just the capability is planned, the step is refused here even though
            // switch_off has only now turned it off.
            if (!step.optional && !step.enabled && (type->production_ready || is_call(step)))
                return fail(curly_quoted(step.title) + " is required for this task and cannot be turned off.");
            if (support::is_blank(step.title) || support::is_blank(step.description))
                return fail("Every plan step needs a clear title and description");

            // A step that is off neither needs inputs nor supplies later steps, so turning off the
            // one source of an input makes the steps that depend on it fail here.
            if (step.enabled) {
                std::vector<std::string_view> missing;
                for (std::string_view key : m_ports[index].required)
                    if (!produced.contains(key))
                        missing.push_back(key);
                if (!missing.empty()) {
                    std::string joined;
                    for (std::string_view key : missing)
                        joined += (joined.empty() ? "" : " and ") + std::string(key);
                    return fail(curly_quoted(step.title) + " needs " + spaced(joined) +
                                " from an earlier step. Add or restore that step first.");
                }
                // A call with any list output counts as a source of "items", whatever the list is
                // called, so later steps that need items pass this check. Which of its outputs
                // feeds them is settled by the connections. It comes after the check of needs, so
                // a call cannot meet its own.
                if (is_call(step) && !TRY(call_list_outputs(step)).empty())
                    m_ports[index].produced = k_call_items;
                for (std::string_view key : m_ports[index].produced)
                    produced.insert(key);
            }
        }
        return {};
    }

    // Puts the timing into one of two forms. A step that follows its task loses any schedule left
    // from an earlier choice, so that the stored plan does not hold one that is not in use.
    Result<> normalize_timing(records::ResponsibilityPlanStep& step) {
        records::PlanStepTimingPolicy& timing = step.timing_policy;
        if (timing.mode == "inherit_task") {
            timing.schedule_type.reset();
            timing.schedule_config = nlohmann::json::object();
            timing.execution_state = "active";
            return {};
        }
        if (timing.mode != "separate_schedule")
            return fail("Choose how " + curly_quoted(step.title) + " should be timed.");
        if (!timing.schedule_type)
            return fail("Choose a schedule for " + curly_quoted(step.title) + ".");
        if (!is_separate_schedule_type(*timing.schedule_type))
            return fail("Choose a supported separate schedule for " + curly_quoted(step.title) + ".");
        // The step is named in front of the schedule check's own sentence, which is given only the
        // type and the settings and cannot tell which step they belong to.
        if (auto checked = validate_schedule_config(*timing.schedule_type, timing.schedule_config); !checked)
            return fail(step.title + ": " + checked.error());
        // A step with its own schedule is marked "planned", not "active". It stays enabled and
        // adds no warning, so this alone does not make the plan a draft.
        timing.execution_state = "planned";
        return {};
    }

    // Items are recognised by the input side, because the output of a call that feeds them may
    // have any name. Other keys are recognised by the name of the output.
    bool input_connected(const records::ResponsibilityPlanStep& step, std::string_view key) const {
        return std::ranges::any_of(incoming(step.id), [&](size_t index) {
            const records::ResponsibilityNodeConnection& connection = m_plan.connections[index];
            if (key == "items")
                return connection.input_key == "items" && connection.data_type == "items";
            return connection.output_key == key;
        });
    }

    // An input that only one earlier enabled step can feed is connected to it; for the
    // page, the most recent page wins.
    Result<> add_implied_connections() {
        for (size_t index = 0; index < m_plan.steps.size(); ++index) {
            // A merge is left out because its inputs come from its settings, and
            // connect_merge_sources has already connected those.
            if (!m_plan.steps[index].enabled || m_plan.steps[index].display_type == records::step_types::merge_items)
                continue;
            for (std::string_view key : m_ports[index].required) {
                if (input_connected(m_plan.steps[index], key))
                    continue;
                // Each candidate is a step and the output it would feed the input from; a call
                // offers each of its list outputs for items and nothing else.
                std::vector<std::pair<std::string, std::string>> candidates;
                for (size_t earlier = 0; earlier < index; ++earlier) {
                    const records::ResponsibilityPlanStep& source = m_plan.steps[earlier];
                    if (!source.enabled)
                        continue;
                    if (is_call(source)) {
                        if (key == "items")
                            for (std::string& output : TRY(call_list_outputs(source)))
                                candidates.emplace_back(source.id, std::move(output));
                    } else if (support::contains(m_ports[earlier].produced, key)) {
                        candidates.emplace_back(source.id, std::string(key));
                    }
                }
                // Candidates are in plan order, so the last is the latest page: with pages opened
                // by steps 1, 3 and 5, only step 5 remains. check_required_connection would refuse
                // an older one.
                if (key == "web_page" && candidates.size() > 1)
                    candidates.erase(candidates.begin(), candidates.end() - 1);
                // With two candidates the choice is the person's and nothing is added: two earlier
                // steps that produce items, or one call with two list outputs, leave the input
                // open. check_explicit_inputs then reports it if the plan has any connection or an
                // enabled call.
                if (candidates.size() == 1) {
                    std::string to = m_plan.steps[index].id;
                    // Goes through add_connection and not straight into the plan, because the
                    // lookup in input_connected has already made the table of incoming
                    // connections.
                    add_connection(new_node_connection(candidates.front().first, candidates.front().second, to, key,
                                                       key, "artifact", true));
                }
            }
        }
        return {};
    }

    Result<> check_connections() {
        std::unordered_set<std::string> ids;
        for (const records::ResponsibilityNodeConnection& connection : m_plan.connections) {
            if (support::is_blank(connection.id) || !ids.insert(connection.id).second)
                return fail("Every connection between nodes needs a stable identity.");
            if (connection.from_step_id == connection.to_step_id)
                return fail("A node cannot feed its own output back into itself.");
            const records::ResponsibilityPlanStep* source = step_by_id(connection.from_step_id);
            if (!source)
                return fail("A node connection starts from a missing node.");
            const records::ResponsibilityPlanStep* target = step_by_id(connection.to_step_id);
            if (!target)
                return fail("A node connection ends at a missing node.");
            if (!type_of(*source))
                return fail("A connected node type is unavailable.");
            // Applies to each connection, also an optional one or one into a step that is off, so
            // a stored connection cannot name an output that its source lacks.
            if (!TRY(produces_output(*source, connection.output_key)))
                return fail(curly_quoted(source->title) + " does not produce the connected " + spaced(connection.output_key) +
                            " output.");
            // The rules about order, lists and single sources hold only for what a run needs. An
            // optional connection, or one into a step that is off, may break them without stopping
            // the plan.
            if (target->enabled && connection.required)
                TRY(check_required_connection(connection, *source, *target));
            if (support::is_blank(connection.input_key) || support::is_blank(connection.data_type) ||
                !is_connection_kind(connection.connection_kind))
                return fail("The connection into " + curly_quoted(target->title) + " is incomplete.");
        }
        return {};
    }

    // Whether the step makes the output: an enabled call by its pinned version's outputs,
    // any other step (a disabled call too) by its ports.
    Result<bool> produces_output(const records::ResponsibilityPlanStep& step, std::string_view output) const {
        // An enabled call is asked for its real output names and not for the "items" that
        // check_steps may have put in its ports: a call whose one output is the list "leads"
        // passes for "leads" and fails for "items".
        if (is_call(step) && step.enabled) {
            std::vector<std::string> outputs = TRY(call_output_names(step));
            return std::ranges::find(outputs, output) != outputs.end();
        }
        if (is_call(step))
            return support::contains(type_of(step)->produces_outputs, output);
        return support::contains(ports_of(step).produced, output);
    }

    Result<> check_required_connection(const records::ResponsibilityNodeConnection& connection,
                                       const records::ResponsibilityPlanStep& source,
                                       const records::ResponsibilityPlanStep& target) const {
        if (connection.data_type == "items" && is_item_input(connection.input_key)) {
            // `order` was set to the step's position in check_steps, so this holds whatever order
            // values the plan arrived with.
            if (!source.enabled || source.order >= target.order)
                return fail(curly_quoted(target.title) + " needs items from the enabled earlier step " + curly_quoted(source.title) +
                            ". Turn that step on or reconnect this input before running.");
            bool list = is_call(source) ? TRY(output_is_item_list(source, connection.output_key))
                                        : connection.output_key == "items";
            if (!list)
                return fail(curly_quoted(target.title) + " needs a declared list output; the selected source is not a list.");
            // Counts each connection into the same input, optional ones too. The connection being
            // checked is among them, so the count is at least 1 and anything else means a second
            // source.
            size_t sources = static_cast<size_t>(std::ranges::count_if(incoming(target.id), [&](size_t index) {
                return m_plan.connections[index].input_key == connection.input_key;
            }));
            if (sources != 1)
                return fail(curly_quoted(target.title) +
                            " has more than one source for the same input. Use a merge step to combine item groups.");
        }
        if (connection.output_key == "web_page") {
            // A page connection must be called "web_page" at all three places, output, input and
            // data type, besides coming from an enabled earlier step.
            if (!source.enabled || source.order >= target.order || connection.input_key != "web_page" ||
                connection.data_type != "web_page")
                return fail(curly_quoted(target.title) + " needs its website context from an enabled earlier browser action.");
            if (steps::count_web_page_entries_named(m_plan.connections, target.id) > 1)
                return fail(curly_quoted(target.title) + " needs one current website context, not multiple browser inputs.");
            // Compared by address, which works because both the search and step_by_id look in
            // m_plan.steps. If steps 1 and 3 each supply a page, step 4 must be connected to step
            // 3, even though step 1 comes earlier and is enabled too.
            if (steps::find_previous_web_page_step(m_plan.steps, target, m_types) != &source)
                return fail(curly_quoted(target.title) +
                            " must use the most recent website context. Reconnect it to the latest earlier browser "
                            "action.");
        }
        return {};
    }

    // A required item connection from the source into the merge input: from its output
    // "items", or for a call from one of its list outputs.
    Result<bool> has_required_items_connection(const records::ResponsibilityPlanStep& source,
                                               const records::ResponsibilityPlanStep& merge,
                                               std::string_view input_key) const {
        for (const records::ResponsibilityNodeConnection& connection : m_plan.connections) {
            if (!connection.required || connection.data_type != "items" || connection.from_step_id != source.id ||
                connection.to_step_id != merge.id || connection.input_key != input_key)
                continue;
            // A call's connection from an output that is not a list does not end the search, since
            // a later connection may still fit.
            if (is_call(source) ? TRY(output_is_item_list(source, connection.output_key)) : connection.output_key == "items")
                return true;
        }
        return false;
    }

    Result<> check_merge_sources() const {
        for (const MergeNodeSources& merge_sources : merge_node_sources(m_plan.steps)) {
            // The merges were listed from these same steps, so the lookup finds each one and the
            // result needs no test for null.
            const records::ResponsibilityPlanStep& merge = *step_by_id(merge_sources.step_id);
            if (!merge.enabled)
                continue;
            struct Group {
                const std::string& source;
                std::string_view label;
                std::string_view input_key;
            };
            for (const Group& group : {Group{merge_sources.first_source, "first item group", "first_items"},
                                       Group{merge_sources.second_source, "second item group", "second_items"}}) {
                const records::ResponsibilityPlanStep* source = step_by_id(group.source);
                if (!source)
                    return fail("Choose an available " + std::string(group.label) + " for " + curly_quoted(merge.title) +
                                ".");
                if (index_of(*source) >= index_of(merge) || !source->enabled)
                    return fail("The " + std::string(group.label) + " for " + curly_quoted(merge.title) +
                                " must come from an enabled earlier node.");
                if (!type_of(*source))
                    return fail("A selected item source is unavailable");
                // The ports of a call tell only that it has some list, so for a call the
                // connection itself is asked. For other steps the ports answer first, which keeps
                // "does not produce items" apart from "is not connected" in the test below.
                bool produces_items = is_call(*source) ? TRY(has_required_items_connection(*source, merge, group.input_key))
                                                       : support::contains(ports_of(*source).produced, "items");
                if (!produces_items)
                    return fail("The selected " + std::string(group.label) + " does not produce a group of items.");
                if (!TRY(has_required_items_connection(*source, merge, group.input_key)))
                    return fail("The " + std::string(group.label) + " is not connected to " + curly_quoted(merge.title) +
                                ".");
            }
        }
        return {};
    }

    Result<> check_explicit_inputs() const {
        // If there are still no connections after the implied ones were added, and no call is
        // enabled, the order of steps that check_steps verified is enough. A single connection
        // anywhere in the plan makes each required input of each enabled step need one of its own.
        if (m_plan.connections.empty() && !steps::has_enabled_call_task_step(m_plan.steps))
            return {};
        for (const records::ResponsibilityPlanStep& step : m_plan.steps) {
            if (!step.enabled)
                continue;
            for (std::string_view key : ports_of(step).required)
                if (!any_incoming(step, [&](steps::PlanConnections one) {
                        return steps::any_connection_to_input(one, step, key);
                    }))
                    return fail(curly_quoted(step.title) + " needs an explicit " + spaced(key) +
                                " connection before it can run.");
        }
        return {};
    }

    Result<> check_template_and_approval_rules() const {
        // The marketing template has a rule of its own in place of the one about a missing message
        // step. The loop below holds for both, so an approval step there must still follow its
        // message directly.
        if (m_plan.template_id == "marketing-assistant") {
            if (steps::has_campaign_image_from_marketing_input(m_plan.connections))
                return fail(
                    "Campaign imagery must stay independent from written copy unless the user adds an explicit "
                    "supported media transformation.");
        } else if (!m_has_message_step && steps::any_enabled_wait_approval_node(m_plan.steps)) {
            return fail("The approval step must stay attached to the message it governs.");
        }
        // Steps that are off are passed over, so "immediately after" means among the enabled ones:
        // message, a disabled step, approval passes, while message, an enabled step, approval does
        // not.
        const records::ResponsibilityPlanStep* previous_enabled = nullptr;
        for (const records::ResponsibilityPlanStep& step : m_plan.steps) {
            if (!step.enabled)
                continue;
            if (step.display_type == records::step_types::wait_approval) {
                if (!previous_enabled || previous_enabled->display_type != records::step_types::prepare_message)
                    return fail("Keep " + curly_quoted("Ask before continuing") +
                                " immediately after the message it governs.");
                break;
            }
            previous_enabled = &step;
        }
        return {};
    }

    Result<> check_template_version() const {
        // A plan that does not name both a template and its version is not held to any template.
        if (!m_plan.template_id || !m_plan.template_version)
            return {};
        auto found = find_starter_template(*m_plan.template_id, *m_plan.template_version);
        if (!found)
            return fail(
                "This responsibility's template version is unavailable. Keep the current task unchanged and review its "
                "setup.");
        for (const records::PlanTemplateStep& required : found->steps) {
            if (!required.required)
                continue;
            // Steps are matched by type, so a renamed step still counts. A step that the template
            // turns on by default must be enabled in the plan; for other required steps it is
            // enough to be present, even when off.
            bool present = steps::any_matching_plan_step(m_plan.steps, required.display_type,
                                                         required.enabled_by_default
                                                             ? steps::RequiredEnablement::enabled
                                                             : steps::RequiredEnablement::any);
            if (!present) {
                // The template may name a type that the table lacks, so the sentence falls back to
                // a general word instead of using a null type.
                const steps::PlanStepType* type = steps::find_plan_step_type(m_types, required.display_type);
                return fail("This responsibility needs " +
                            curly_quoted(type ? std::string(type->title) : std::string("required step")) +
                            " before the plan can be activated.");
            }
        }
        return {};
    }

    records::ResponsibilityPlanDefinition& m_plan;
    PlannedSteps m_planned_steps;
    // Null when the calls were not resolved; run then refuses any call step, and the helpers that
    // ask for a call's outputs fail.
    const task_calls::ResolvedCalls* m_calls;
    std::vector<steps::PlanStepType> m_types;
    std::vector<records::StepCapability> m_capabilities;
    std::unordered_set<std::string> m_workstream_ids;
    std::vector<Ports> m_ports;  // by step index
    mutable std::unordered_map<std::string_view, size_t> m_step_positions;  // by id, the first of an id
    mutable std::optional<std::unordered_map<std::string, std::vector<size_t>>> m_incoming;  // by target id
    // In the order the steps were switched off; moved into the plan's validation messages at the
    // end of run.
    std::vector<std::string> m_warnings;
    bool m_has_message_step = false;
};

// Copies the keys into strings of its own, so the caller's list does not depend on the contract,
// which ends with this call. Fails with the validator's sentence when the node's settings are not
// valid.
Result<std::vector<std::string>> custom_node_produced_keys(const records::ResponsibilityPlanStep& step) {
    CustomFunctionContract contract = TRY(validate_custom_node_config(step));
    return std::vector<std::string>(contract.produced_data_keys.begin(), contract.produced_data_keys.end());
}

// A callable's own plan holds no call, so it is validated strictly without resolved calls.
Result<> validate_callable_source_plan(records::ResponsibilityPlanDefinition& plan) {
    // Passing no calls makes PlanValidator refuse a plan that contains one, so checking a called
    // task's plan does not go on to resolve further calls.
    return validate_worker_plan(plan, PlannedSteps::refuse);
}

}  // namespace

// The plan is edited in place, also when the answer is a refusal, so a caller that needs the plan
// as it was has to keep a copy. Each check gets a validator of its own, which keeps tables and
// warnings from reaching the next.
Result<> validate_worker_plan(records::ResponsibilityPlanDefinition& plan, PlannedSteps planned_steps,
                              const task_calls::ResolvedCalls* calls) {
    return PlanValidator(plan, planned_steps, calls).run();
}

// For a caller that needs only the verdict and the normalised plan; the resolved calls are
// dropped.
Result<> validate_plan_with_reusable_calls(store::Database& connection, records::ResponsibilityPlanDefinition& plan) {
    TRY(validate_plan_resolving_reusable_calls(connection, plan));
    return {};
}

Result<task_calls::ResolvedCalls> validate_plan_resolving_reusable_calls(store::Database& connection,
                                                                         records::ResponsibilityPlanDefinition& plan) {
    // The calls are resolved from the plan as it was given, before the validator edits it, because
    // the validator needs their outputs to judge connections. They are handed back so that the
    // caller can go on with exactly the calls that were checked, as the run check does.
    task_calls::ResolvedCalls calls = TRY(task_calls::check_reusable_calls(connection, plan, plan_services()));
    TRY(validate_worker_plan(plan, PlannedSteps::refuse, &calls));
    return calls;
}

// Lenient about steps that are not available yet: they are turned off and the plan becomes a
// "draft". Its calls are resolved just as in the strict check, and a failure there still refuses
// the plan.
Result<> validate_plan_with_call_checks(store::Database& connection, records::ResponsibilityPlanDefinition& plan) {
    task_calls::ResolvedCalls calls = TRY(task_calls::check_reusable_calls(connection, plan, plan_services()));
    return validate_worker_plan(plan, PlannedSteps::switch_off, &calls);
}

// Differs from validate_plan_with_call_checks only in how the calls are resolved; unavailable
// steps are switched off in the same way.
Result<> validate_plan_with_kept_call_checks(store::Database& connection,
                                             records::ResponsibilityPlanDefinition& plan) {
    task_calls::ResolvedCalls calls = TRY(task_calls::check_kept_reusable_calls(connection, plan, plan_services()));
    return validate_worker_plan(plan, PlannedSteps::switch_off, &calls);
}

// The task call code receives these two functions as values, so it can ask for a custom node's
// outputs or have a called task's plan checked without naming this validator. The table is a
// static constant, so the reference stays good for the whole run of the program.
const task_calls::PlanServices& plan_services() {
    static constexpr task_calls::PlanServices k_services{custom_node_produced_keys, validate_callable_source_plan};
    return k_services;
}

}  // namespace tovik::workers
