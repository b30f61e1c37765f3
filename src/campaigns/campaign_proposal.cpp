/*
 * Asks the AI planner for a campaign and refuses an answer that goes beyond what it was offered.
 * The request path trims, measures and screens the description, gathers the offered task ids and
 * runs the planner with fixed limits. The answer is then checked slot by slot and assignment by
 * assignment against the same kinds and ids that went into the request. The first problem found
 * becomes the error sentence, and an accepted proposal is returned as it came.
 */
#include "campaigns/campaign_proposal.h"

#include <nlohmann/json.hpp>

#include "campaigns/campaign_credentials.h"
#include "campaigns/campaign_type_definitions.h"
#include "campaigns/custom_decision_fields.h"
#include "grounding/proposals/proposal_fields.h"
#include "grounding/proposals/proposal_request.h"
#include "store/sqlite/connection.h"
#include "support/text.h"

namespace tovik::campaigns {

namespace {

using nlohmann::json;

// The planner's prompt carries its output schema and the whole catalogue of campaign kinds,
// about 3,400 tokens before the description and the offered tasks are added, so a ceiling of
// 2,800 input tokens would refuse every proposal before it is sent. The ceiling leaves room
// for the longest description and a few dozen offered tasks; the 3-cent ceilings still bound
// what one proposal may cost.
constexpr grounding::proposals::ProposalLimits k_campaign_limits{
    .max_input_tokens = 6000, .max_output_tokens = 900, .max_cost_usd = 0.03};

// The array under `key` of `object`, or nullptr when there is none.
const json* array_member(const json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    // The pointer leads into `object` itself, so it is valid only while that object lives
    // unchanged.
    auto value = object.find(key);
    return value != object.end() && value->is_array() ? &*value : nullptr;
}

// Checks the kind first, because the permitted fields depend on it, then the task, the custom
// fields and last the decisions. Returns the first refusal, or nothing when the assignment passes.
std::optional<std::string> check_assignment(const json& assignment, const json& definitions,
                                            const std::set<std::string>& offered_task_ids) {
    auto member = [&](const char* key) -> const json* {
        if (!assignment.is_object())
            return nullptr;
        auto value = assignment.find(key);
        return value != assignment.end() ? &*value : nullptr;
    };
    const json* task_kind = member("task_kind");
    if (!task_kind || !task_kind->is_string())
        return "Tovik returned a Task assignment without a type";
    const std::string kind = task_kind->get<std::string>();
    std::optional<json> definition = find_campaign_type_definition(kind, definitions);
    if (!definition)
        return "Tovik proposed an unsupported Task type";
    // An assignment may leave its task open: a missing or non-text `worker_id` passes, and only a
    // text id must be among the offered ones.
    if (const json* worker = member("worker_id"); worker && worker->is_string() &&
                                                  !offered_task_ids.contains(worker->get<std::string>()))
        return "Tovik referenced a Task that was not offered to the campaign planner.";

    // Starting from an empty array keeps the `get_ref` to an array below valid when the planner
    // sent no list. The keys are renamed on this copy, so the proposal itself is not altered.
    json custom = json::array();
    if (const json* proposed = array_member(assignment, "custom_fields"))
        custom = *proposed;
    grounding::proposals::rename_field_type_keys(custom);
    auto normalised = normalize_campaign_custom_fields(custom.get_ref<const json::array_t&>());
    if (!normalised)
        return normalised.error();
    // An empty list is accepted for every kind; only actual custom fields are reserved for
    // "custom".
    if (kind != "custom" && !normalised->empty())
        return "Tovik may only add decisions to a custom Task assignment.";

    // Decisions may name the kind's own fields or the custom fields accepted just above. If a
    // "custom" assignment adds a field with the id "tone", a value for "tone" passes, while one
    // for an undeclared "budget" is refused.
    const std::set<std::string> allowed =
        grounding::proposals::collect_item_ids({array_member(*definition, "fields"), &*normalised});
    // Only the field names are checked here, not the values given for them. An assignment without
    // `field_values` passes.
    if (const json* values = array_member(assignment, "field_values")) {
        for (const json& value : *values) {
            const json* field_id = nullptr;
            if (value.is_object())
                if (auto id = value.find("field_id"); id != value.end() && id->is_string())
                    field_id = &*id;
            if (!field_id)
                return "Tovik returned a campaign decision without a field name";
            if (!allowed.contains(field_id->get<std::string>()))
                return "Tovik proposed a decision outside the selected Task type.";
        }
    }
    return std::nullopt;
}

}  // namespace

// Screens the whole output for credentials before looking at its structure, so that refusal comes
// first. An empty `slots` array passes, and so does a slot without an `assignments` array.
std::optional<std::string> check_campaign_proposal(const json& output, const json& definitions,
                                                   const std::set<std::string>& offered_task_ids) {
    if (auto credential = reject_campaign_credentials(output, "campaign proposal"))
        return credential;
    const json* slots = array_member(output, "slots");
    if (!slots)
        return "Tovik did not return scheduled campaign slots";
    for (const json& slot : *slots)
        if (const json* assignments = array_member(slot, "assignments"))
            for (const json& assignment : *assignments)
                if (auto refusal = check_assignment(assignment, definitions, offered_task_ids))
                    return refusal;
    return std::nullopt;
}

Result<records::AiSkillResult> propose_campaign_from_description(const records::CampaignBuilderAiInput& input,
                                                                 const ai::execution::AiExecutionServices& services) {
    const std::string description(support::trim_white_space(input.description));
    // Length is counted in decoded characters after trimming, not in bytes: "Café été" takes 11
    // bytes but counts as 8 characters, which is just enough. Both 8 and 2,400 are accepted.
    const std::size_t characters = support::decode_utf8(description).size();
    if (characters < 8)
        return fail("Describe the initiative you want Tovik to manage.");
    if (characters > 2400)
        return fail("Keep this campaign description under 2,400 characters.");
    // This must stay ahead of the planner call, so that a description with a credential is refused
    // before it is sent.
    if (auto credential = reject_campaign_credentials(json{{"description", description}}, "campaign"))
        return fail(std::move(*credential));

    // One copy of the kinds serves both the request and the check of the answer, so the planner is
    // judged by exactly the list it was given.
    const json definitions = list_campaign_type_definitions();
    std::set<std::string> offered;
    // A task without a text `workerId` still goes to the planner but adds no id here, so it cannot
    // be assigned by id.
    for (const json& task : input.available_tasks)
        if (task.is_object())
            if (auto id = task.find("workerId"); id != task.end() && id->is_string())
                offered.insert(id->get<std::string>());

    json skill_input = {{"description", description},
                        {"campaign_types", definitions},
                        {"available_tasks", json(input.available_tasks)}};
    store::Database connection = TRY(store::open_database());
    records::AiSkillResult result = TRY(ai::execution::run_ai_execution(
        connection,
        grounding::proposals::proposal_request("campaign-configuration-planner", std::move(skill_input),
                                               k_campaign_limits, input.worker_id, "campaign-builder",
                                               "campaign_builder"),
        std::nullopt, services));
    // A refused proposal is not returned at all, though the coordinator has recorded the
    // call and its cost.
    if (result.output.is_null())
        return result;
    if (auto refusal = check_campaign_proposal(result.output, definitions, offered))
        return fail(std::move(*refusal));
    return result;
}

}  // namespace tovik::campaigns
