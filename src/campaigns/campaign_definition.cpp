/*
 * Turns a campaign definition into a normalized copy, or gives the first reason it cannot be saved
 * or activated. Validation goes from the definition to its slots, their assignments and the
 * decisions in them, and each level builds a new object from the members it knows, so others are
 * dropped. The same DefinitionCheck travels down: saving accepts unfinished parts, activating also
 * demands workers, required decisions and an exact schedule. The lookups at the end read
 * definitions without validating them and skip whatever has the wrong shape.
 */
#include "campaigns/campaign_definition.h"

#include <array>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_credentials.h"
#include "campaigns/campaign_type_definitions.h"
#include "campaigns/custom_decision_fields.h"
#include "grounding/proposals/proposal_fields.h"
#include "json/writer.h"
#include "support/text.h"
#include "workers/schedules/schedule_validation.h"

namespace tovik::campaigns {

namespace {

using nlohmann::json;

// The kinds a slot may be saved with. This is wider than what activation accepts: "monthly" is
// listed here, but read_campaign_schedule refuses it.
constexpr std::array<std::string_view, 9> k_schedule_kinds = {"once",    "daily",    "hourly",   "weekly",    "manual",
                                                               "monthly", "weekdays", "interval", "recurrence"};

// Gives a pointer into `object`, valid only while that object lives and is not changed. A value
// that is not an object gives null as well, so callers need no check of their own. A member
// holding JSON null is found and gives a pointer.
const json* member(const json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found != object.end() ? &*found : nullptr;
}

// The trimmed text under `key`; empty when absent or not text.
std::string trimmed_text(const json& object, std::string_view key) {
    const json* value = member(object, key);
    if (!value || !value->is_string())
        return {};
    return std::string(support::trim_white_space(value->get_ref<const std::string&>()));
}

// Whether a required decision counts as answered. Blank text and an empty list do not; false, 0
// and an empty object do, since they may be deliberate answers.
bool filled_in(const json* value) {
    if (!value || value->is_null())
        return false;
    if (value->is_string())
        return !support::is_blank(value->get_ref<const std::string&>());
    if (value->is_array())
        return !value->empty();
    return true;
}

// Normalizes one assignment. `seen` belongs to the slot and collects the ids across calls. The
// result has all seven keys even when the input lacks some, and check_dependency_references relies
// on that.
Result<json> check_assignment(const json& assignment, std::set<std::string>& seen, const std::string& slot_title,
                              DefinitionCheck check) {
    if (!assignment.is_object())
        return fail("Each Task assignment must be structured");
    std::string id = trimmed_text(assignment, "id");
    // The id is trimmed before the insert, so "a" and " a " are duplicates.
    if (id.empty() || !seen.insert(id).second)
        return fail("Each Task assignment needs a unique name");

    std::vector<json> custom_input;
    if (const json* custom = member(assignment, "customFields"); custom && custom->is_array())
        custom_input.assign(custom->begin(), custom->end());
    json custom_fields = TRY(normalize_campaign_custom_fields(custom_input));
    const json* kind_value = member(assignment, "taskKind");
    std::string task_kind = kind_value && kind_value->is_string() ? kind_value->get<std::string>() : std::string();
    // Tested on the normalized fields, so an empty list, or a value that is not a list, is
    // accepted for the other kinds.
    if (task_kind != "custom" && !custom_fields.empty())
        return fail("Only a custom Task assignment may add custom decisions");

    // Missing decisions are read as an empty object. That is enough for saving; on activation it
    // fails as soon as the type has a required field.
    const json* decisions_value = member(assignment, "decisions");
    json decisions = TRY(check_assignment_decisions(task_kind, decisions_value ? *decisions_value : json::object(),
                                                    custom_fields, check));

    json variants = json::array();
    if (const json* input = member(assignment, "decisionVariants"); input && input->is_array()) {
        if (input->size() > 50)
            return fail("Keep each Task to 50 Campaign directions or fewer");
        std::set<std::string> variant_ids;
        std::size_t position = 0;
        for (const json& variant : *input) {
            // Counted from 1, because the number is shown in the message below.
            ++position;
            if (!variant.is_object())
                return fail("Each Campaign direction must be structured");
            std::string variant_id = trimmed_text(variant, "id");
            std::string label = trimmed_text(variant, "label");
            if (variant_id.empty() || label.empty() || !variant_ids.insert(variant_id).second)
                return fail("Each Campaign direction needs a unique name");
            const json* variant_decisions = member(variant, "decisions");
            // A direction holds only what it changes, so it is checked as for saving even during
            // activation. Required fields have to be complete in the assignment's own decisions
            // instead.
            json checked = TRY(check_assignment_decisions(
                task_kind, variant_decisions ? *variant_decisions : json::object(), custom_fields,
                DefinitionCheck::saving));
            if (checked.empty())
                return fail("Add at least one change to Campaign direction " + std::to_string(position));
            variants.push_back({{"id", variant_id}, {"label", label}, {"decisions", std::move(checked)}});
        }
    }

    const json* worker = member(assignment, "workerId");
    // An assignment may be saved before a worker is chosen; its "workerId" is then stored as null,
    // unless it is a text, which is kept as it is.
    if (check == DefinitionCheck::activating &&
        (!worker || !worker->is_string() || support::is_blank(worker->get_ref<const std::string&>())))
        return fail("Choose an existing Task for each assignment in " + slot_title);

    // Copied as it stands. Whether it is a list, and whether its entries name assignments, can be
    // judged only when all ids of the slot are known.
    const json* depends_on = member(assignment, "dependsOn");
    return json{{"id", id},
                {"workerId", worker && worker->is_string() ? *worker : json(nullptr)},
                {"taskKind", kind_value ? *kind_value : json("")},
                {"decisions", std::move(decisions)},
                {"decisionVariants", std::move(variants)},
                {"customFields", std::move(custom_fields)},
                {"dependsOn", depends_on ? *depends_on : json::array()}};
}

// Takes the normalized assignments: it indexes "id" and "dependsOn" without looking for them, so
// both must be present.
Result<> check_dependency_references(const json& assignments) {
    // The ids are collected in a pass of their own, so an assignment may depend on one that comes
    // later in the list.
    std::set<std::string> ids;
    for (const json& assignment : assignments)
        ids.insert(assignment["id"].get<std::string>());
    for (const json& assignment : assignments) {
        const json& depends_on = assignment["dependsOn"];
        if (!depends_on.is_array())
            return fail("Choose dependencies from the Tasks in this part");
        for (const json& entry : depends_on) {
            if (!entry.is_string())
                return fail("Each dependency needs a Task assignment ID");
            const auto& name = entry.get_ref<const std::string&>();
            // An assignment that depends on itself is refused here; longer loops are left to
            // assignment_dependencies_form_loop.
            if (name == assignment["id"].get_ref<const std::string&>() || !ids.contains(name))
                return fail("Task dependencies must reference another Task in the same scheduled part");
        }
    }
    return {};
}

// Normalizes one slot. `slot_ids` is shared by the whole definition, while the assignment ids
// start afresh here, so two slots may use the same assignment id.
Result<json> check_slot(const json& slot, std::set<std::string>& slot_ids, DefinitionCheck check) {
    if (!slot.is_object())
        return fail("Each campaign slot must be structured");
    std::string id = trimmed_text(slot, "id");
    std::string title = trimmed_text(slot, "title");
    if (id.empty() || title.empty() || !slot_ids.insert(id).second)
        return fail("Each campaign slot needs a unique name");
    const json* schedule_value = member(slot, "schedule");
    json schedule = TRY(check_campaign_slot_schedule(schedule_value ? *schedule_value : json(nullptr)));
    // Run for its refusals alone. The slot keeps the schedule as entered, without the time zone
    // that reading would add.
    if (check == DefinitionCheck::activating)
        TRY(read_campaign_schedule(schedule));
    const json* assignments_value = member(slot, "assignments");
    if (!assignments_value || !assignments_value->is_array())
        return fail("Each campaign slot needs a Task list");
    if (check == DefinitionCheck::activating && assignments_value->empty())
        return fail("Add a Task to " + title);
    json assignments = json::array();
    std::set<std::string> assignment_ids;
    for (const json& assignment : *assignments_value)
        assignments.push_back(TRY(check_assignment(assignment, assignment_ids, title, check)));
    // References are checked before loops, so the loop search meets only text entries that name an
    // assignment of this slot.
    TRY(check_dependency_references(assignments));
    if (assignment_dependencies_form_loop(assignments))
        return fail("Task dependencies cannot form a loop");
    const json* inherit = member(slot, "inheritDefaults");
    // A missing or non-boolean "inheritDefaults" becomes true; a slot has to say false to opt out.
    return json{{"id", id},
                {"title", title},
                {"schedule", std::move(schedule)},
                {"inheritDefaults", inherit && inherit->is_boolean() ? inherit->get<bool>() : true},
                {"assignments", std::move(assignments)}};
}

}  // namespace

Result<json> validate_campaign_definition(const json& definition, DefinitionCheck check) {
    // Comes before any check of structure and covers the whole input, so a credential is refused
    // even in a member that the normalized copy would drop.
    if (auto credential = reject_campaign_credentials(definition, "campaign"))
        return fail(*credential);
    if (!definition.is_object())
        return fail("A campaign must have a structured definition");
    const json* slots = member(definition, "slots");
    if (!slots || !slots->is_array())
        return fail("A campaign needs scheduled slots");
    if (slots->size() > 100)
        return fail("Keep a campaign to 100 scheduled slots or fewer");
    // An empty slot list may be saved, so a campaign can be started before anything is scheduled.
    if (check == DefinitionCheck::activating && slots->empty())
        return fail("Add at least one scheduled campaign slot before activation");
    json normalized_slots = json::array();
    std::set<std::string> slot_ids;
    for (const json& slot : *slots)
        normalized_slots.push_back(TRY(check_slot(slot, slot_ids, check)));
    const json* summary = member(definition, "summary");
    // Shared decisions are copied without a check of their type or keys; only the credential
    // screen above has seen them.
    const json* shared = member(definition, "sharedDecisions");
    return json{{"slots", std::move(normalized_slots)},
                {"summary", summary && summary->is_string() ? *summary : json("")},
                {"sharedDecisions", shared ? *shared : json::object()}};
}

Result<CampaignSchedule> read_campaign_schedule(const json& schedule) {
    if (!schedule.is_object())
        return fail("Campaign schedule is missing");
    const json* kind = member(schedule, "kind");
    if (!kind || !kind->is_string())
        return fail("Campaign schedule type is missing");
    // Refused by name here because the saved kinds include it.
    if (*kind == "monthly")
        return fail("Choose a supported exact schedule before activating this Campaign");
    // Works on a copy, since the kind is returned separately from the configuration. {"kind":
    // "manual"} is passed to validation as the type "manual" with {"timezone": "UTC"}.
    json configuration = schedule;
    configuration.erase("kind");
    // The default applies only when the key is absent. A "timezone" that is present, even as null,
    // goes on to validation unchanged.
    if (!configuration.contains("timezone"))
        configuration["timezone"] = "UTC";
    const auto& type = kind->get_ref<const std::string&>();
    TRY(workers::validate_schedule_config(type, configuration));
    return CampaignSchedule{type, tovik::json::to_text(configuration)};
}

Result<json> check_campaign_slot_schedule(const json& schedule) {
    if (!schedule.is_object())
        return fail("Each campaign slot needs a schedule");
    const json* kind = member(schedule, "kind");
    // The kind has to match exactly, including letter case: "Daily" is refused. The other schedule
    // members are not examined at this stage.
    if (!kind || !kind->is_string() ||
        std::ranges::find(k_schedule_kinds, std::string_view(kind->get_ref<const std::string&>())) ==
            k_schedule_kinds.end())
        return fail("Choose a supported schedule for each campaign slot");
    return schedule;
}

// Checks decisions against the fields of the Task type plus the custom ones. A key outside them is
// refused in both modes; a missing required answer is refused only on activation. The decisions
// come back unchanged.
Result<json> check_assignment_decisions(std::string_view task_kind, const json& decisions, const json& custom_fields,
                                        DefinitionCheck check) {
    if (!decisions.is_object())
        return fail("Campaign decisions must be structured");
    std::optional<json> type = find_campaign_type_definition(task_kind, list_campaign_type_definitions());
    if (!type)
        return fail("Choose a supported Task type");
    json fields = json::array();
    if (const json* own = member(*type, "fields"); own && own->is_array())
        fields = *own;
    for (const json& custom : custom_fields)
        fields.push_back(custom);
    // Custom fields are already in the list at this point, so their ids are allowed, and the loop
    // below applies their "required" flag as well.
    const std::set<std::string> allowed = grounding::proposals::collect_item_ids({&fields});
    for (const auto& [key, value] : decisions.items())
        if (!allowed.contains(key))
            return fail("An assignment contains a decision outside its Task type");
    if (check == DefinitionCheck::activating) {
        for (const json& field : fields) {
            const json* required = member(field, "required");
            if (!required || !required->is_boolean() || !required->get<bool>())
                continue;
            const json* id = member(field, "id");
            // With a required field whose id is "goal", the decisions {"goal": "  "} fall through
            // to the refusal, because blank text is not an answer. A required field without a text
            // id cannot be answered and is refused too.
            if (id && id->is_string() && filled_in(member(decisions, id->get_ref<const std::string&>())))
                continue;
            const json* label = member(field, "label");
            // The message uses the label, or the id when there is no text label.
            std::string name = label && label->is_string() ? label->get<std::string>()
                               : id && id->is_string()     ? id->get<std::string>()
                                                           : std::string();
            return fail("Complete " + name + " before activating this campaign");
        }
    }
    return decisions;
}

// Searches depth first along "dependsOn". It also takes lists that were not normalized: items
// without a text id and entries that are not text are skipped.
bool assignment_dependencies_form_loop(const json& assignments) {
    if (!assignments.is_array())
        return false;
    // `visiting` holds the ids on the current path and `done` those whose dependencies were
    // followed to the end without a loop. For a to b to c to a, the second a is still in
    // `visiting`, which proves the loop.
    std::set<std::string> visiting;
    std::set<std::string> done;
    // Each id is visited once, so the search is bounded by the slot's assignments; the
    // depth is bounded by the same count, which the definition's own size limits.
    std::function<bool(const std::string&)> visit = [&](const std::string& id) -> bool {
        // Two assignments may share a dependency without forming a loop. If b and c both depend on
        // d, the second visit to d ends here.
        if (done.contains(id))
            return false;
        if (visiting.contains(id))
            return true;
        visiting.insert(id);
        for (const json& assignment : assignments) {
            const json* own = member(assignment, "id");
            if (!own || !own->is_string() || *own != id)
                continue;
            if (const json* depends_on = member(assignment, "dependsOn"); depends_on && depends_on->is_array())
                for (const json& entry : *depends_on)
                    if (entry.is_string() && visit(entry.get<std::string>()))
                        return true;
            // Only the first assignment with this id is followed; check_slot has already refused
            // duplicates.
            break;
        }
        // The id leaves the path before it is marked done; left in `visiting`, it would stay there
        // as if still being followed. An id that no assignment has also ends here, as one without
        // dependencies.
        visiting.erase(id);
        done.insert(id);
        return false;
    };
    // Starts from each assignment in turn, because a loop may not be reachable from the first one.
    // `done` is kept between starts, so finished parts are not searched again.
    for (const json& assignment : assignments)
        if (const json* id = member(assignment, "id"); id && id->is_string() && visit(id->get<std::string>()))
            return true;
    return false;
}

// Returns a copy of the first slot whose id equals `slot_id` exactly, so changing the result does
// not change the definition.
std::optional<json> find_campaign_slot(const json& definition, std::string_view slot_id) {
    const json* slots = member(definition, "slots");
    if (!slots || !slots->is_array())
        return std::nullopt;
    for (const json& slot : *slots)
        if (const json* id = member(slot, "id"); id && id->is_string() && *id == slot_id)
            return slot;
    return std::nullopt;
}

// Ids come in slot order, and slots without a text id are left out, so positions in the result
// need not match positions in "slots".
std::vector<std::string> definition_slot_ids(const json& definition) {
    std::vector<std::string> ids;
    if (const json* slots = member(definition, "slots"); slots && slots->is_array())
        for (const json& slot : *slots)
            if (const json* id = member(slot, "id"); id && id->is_string())
                ids.push_back(id->get<std::string>());
    return ids;
}

// A worker appears once per assignment that names it, so the result can hold duplicates.
// Assignments saved without a worker hold null and are skipped.
std::vector<std::string> definition_worker_ids(const json& definition) {
    std::vector<std::string> ids;
    if (const json* slots = member(definition, "slots"); slots && slots->is_array())
        for (const json& slot : *slots)
            if (const json* assignments = member(slot, "assignments"); assignments && assignments->is_array())
                for (const json& assignment : *assignments)
                    if (const json* worker = member(assignment, "workerId"); worker && worker->is_string())
                        ids.push_back(worker->get<std::string>());
    return ids;
}

bool definition_assigns_worker(const json& definition, std::string_view worker_id) {
    for (const auto& id : definition_worker_ids(definition))
        if (id == worker_id)
            return true;
    return false;
}

// Takes the record around the definition. A program that is not an object or has no "definition"
// assigns nobody and gives false.
bool campaign_assigns_worker(const json& program, std::string_view worker_id) {
    const json* definition = member(program, "definition");
    return definition && definition_assigns_worker(*definition, worker_id);
}

}  // namespace tovik::campaigns
