/*
 * Turns one finished AI call into a single stored row that shows what was sent, what came back,
 * what it cost and which checks it passed. The entry point at the end gathers references to the
 * call's records, builds the parts as JSON from them, and hands them to one insert. Nothing is
 * checked again except the length of the message: the stage and claim reports are derived from the
 * issues, output and context the result already holds. Secret-like fields are redacted and known
 * keys masked partly while a part is built and partly at the insert, so a new part needs one of
 * the two. The budget part reads the store and expects the call's own cost to be counted there
 * already.
 */
#include "ai/execution/debug_snapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "ai/execution/redaction.h"
#include "ai/model_catalogue.h"
#include "ai/record_ids.h"
#include "ai/spending.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/statement.h"
#include "support/saturating.h"
#include "support/text.h"

namespace tovik::ai::execution {

namespace {

using nlohmann::json;

// JSON has no form for NaN or infinity, so a non-finite amount is written as null, just like one
// that is not set.
json money_value(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? json(*value) : json(nullptr);
}

json remaining_amount(const std::optional<double>& ceiling, const std::optional<double>& spent) {
    if (!ceiling || !spent)
        return nullptr;
    return std::max(0.0, *ceiling - *spent);
}

// Keeps the order of the context, and answers an empty array, not null, when no item passes the
// test.
json items_where(const std::vector<records::AiContextItem>& items, auto&& keep) {
    json list = json::array();
    for (const records::AiContextItem& item : items)
        if (keep(item))
            list.push_back(records::to_value(item));
    return list;
}

bool category_listed(const std::vector<std::string>& list, const std::string& value) {
    return std::ranges::find(list, value) != list.end();
}

// Takes the first issue in recorded order whose category is listed and copies its message to
// `reason`. Without a match `reason` stays untouched, so callers may read it only after a true
// answer.
bool has_issue(const records::AiSkillResult& result, std::initializer_list<std::string_view> categories,
               std::optional<std::string>& reason) {
    for (const records::AiValidationIssue& issue : result.validation.issues)
        if (std::ranges::find(categories, std::string_view(issue.category)) != categories.end()) {
            reason = issue.message;
            return true;
        }
    return false;
}

// Counts the changes from white space to text, so runs of spaces and spaces at either end add
// nothing: "  two  words " gives 2. The text is decoded first because white space is judged by
// code point, and some of it takes several bytes in UTF-8.
std::size_t word_count(std::string_view text) {
    std::size_t words = 0;
    bool inside = false;
    for (char32_t code_point : support::decode_utf8(text)) {
        bool space = support::is_white_space(code_point);
        if (!space && !inside)
            ++words;
        inside = !space;
    }
    return words;
}

json timeline_entry(std::string event, std::int64_t timestamp) { return json{{"event", std::move(event)}, {"timestamp", timestamp}}; }

// The rendered prompt as stored: the input and context texts it embeds replaced by their
// redacted forms, and any key of the call masked.
std::string stored_prompt(std::string prompt, const records::AiSkillRequest& request,
                          const records::AiSkillResult& result, const std::vector<std::string>& secrets) {
    // An empty `from` would match at every position and the loop would not end. The search resumes
    // after the inserted text, so a replacement that itself contains `from` is not replaced again.
    auto replace_all = [&](const std::string& from, const std::string& to) {
        if (from.empty() || from == to)
            return;
        for (std::size_t at = prompt.find(from); at != std::string::npos; at = prompt.find(from, at + to.size()))
            prompt.replace(at, from.size(), to);
    };
    // The match is textual: it finds the input only where the prompt embeds it exactly as
    // `to_text` writes it. A change to how prompts serialize their input or context has to be made
    // here as well.
    replace_all(tovik::json::to_text(request.input), tovik::json::to_text(redact_secret_fields(request.input)));
    json context = records::to_value(result.assembled_context);
    replace_all(tovik::json::to_text(context), tovik::json::to_text(redact_secret_fields(context)));
    return mask_known_secrets(std::move(prompt), secrets);
}

std::string stored_raw_text(const std::string& text, const std::vector<std::string>& secrets) {
    // Text that parses as an object or array can be redacted field by field, and is then stored in
    // its re-serialized form. Other text, including a bare JSON number or string, has no fields to
    // redact and keeps its own form apart from masked keys.
    json parsed = tovik::json::parse_or_discarded(text);
    if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array()))
        return mask_known_secrets(tovik::json::to_text(redact_secret_fields(parsed)), secrets);
    return mask_known_secrets(text, secrets);
}

// What one snapshot is made of: the recorded call and what the inspector resolved for it.
struct SnapshotSources {
    // These are references, not copies, so the records must outlive this struct. It is built and
    // used within one recording call and should not be kept beyond it.
    const records::AiSkillRequest& request;
    const records::AiSkillResult& result;
    const records::AiSkillDefinition& skill;
    const records::AiPromptTemplate& prompt;
    const AiExecutionTrace& trace;    // empty when the call kept none
    const records::AiPolicy& policy;  // no limit when the call had none
    const std::vector<std::string>& secrets;

    // A value as it is stored: secret-like fields redacted and the call's keys masked.
    json stored(const json& value) const { return mask_known_secrets(redact_secret_fields(value), secrets); }
};

// The assembled context and the parts of it the skill requires, allows and grounds on.
struct SnapshotContext {
    // The lists may overlap: an item can be both required and grounding, and one whose category
    // the skill names nowhere appears in `assembled` alone. The values are not redacted yet; that
    // happens when they are rendered or written.
    json assembled;
    json required;
    json optional;
    json grounding;
};

SnapshotContext snapshot_context(const SnapshotSources& sources) {
    const auto& context = sources.result.assembled_context;
    // The returned test refers to the skill's own category list, which lives as long as the
    // sources, so the list is not copied.
    auto of_categories = [](const std::vector<std::string>& categories) {
        return [&categories](const records::AiContextItem& item) { return category_listed(categories, item.category); };
    };
    return {
        items_where(context, [](const auto&) { return true; }),
        items_where(context, of_categories(sources.skill.required_context_sources)),
        items_where(context, of_categories(sources.skill.optional_context_sources)),
        items_where(context, [](const records::AiContextItem& item) {
            // Either mark is enough to count as grounding, whatever the item's category.
            return item.provenance.user_confirmed || item.provenance.approved_for_automatic_reuse;
        }),
    };
}

// The context items left out for the input-token limit, in the order of their removal.
json pruned_context(const SnapshotSources& sources) {
    // The omitted items are looked up in the request, since the assembled context holds what was
    // left after pruning. Each is redacted here because the insert writes this list as it stands.
    // Numbering starts at 1, and an id the request does not contain keeps its place with a null
    // item.
    json pruned = json::array();
    std::int64_t order = 0;
    for (const std::string& id : sources.result.observability.omitted_context_ids) {
        auto item = std::ranges::find(sources.request.context, id, &records::AiContextItem::id);
        pruned.push_back(json{{"identifier", id},
                              {"reason", "Removed to satisfy the configured input-token limit"},
                              {"pruningOrder", ++order},
                              {"item", item == sources.request.context.end() ? json(nullptr)
                                                                             : sources.stored(records::to_value(*item))}});
    }
    return pruned;
}

// The prompt the provider was sent, or, when the call kept none, the one its template and
// inputs make.
std::string rendered_prompt(const SnapshotSources& sources, const json& assembled) {
    const records::AiPromptTemplate& prompt = sources.prompt;
    // The trace's prompt is preferred because it is what was really rendered. The rebuilt one
    // redacts the input and context before joining them, as the result is plain text that the
    // insert no longer redacts by field.
    if (sources.trace.rendered_prompt)
        return stored_prompt(*sources.trace.rendered_prompt, sources.request, sources.result, sources.secrets);
    return prompt.template_text + "\nGrounding: " + prompt.grounding_instructions + "\nPolicy: " +
           prompt.policy_instructions +
           "\nStructured input: " + tovik::json::to_text(sources.stored(sources.request.input)) +
           "\nApproved context: " + tovik::json::to_text(sources.stored(assembled));
}

// The input goes in unredacted here; `write_snapshot` redacts the whole object when it turns it
// into text.
json prompt_parts(const SnapshotSources& sources) {
    const records::AiPromptTemplate& prompt = sources.prompt;
    const records::AiSkillDefinition& skill = sources.skill;
    return {{"staticPromptText", prompt.template_text},
            {"insertedVariables", sources.request.input},
            {"systemInstructions", {{"grounding", prompt.grounding_instructions}, {"policy", prompt.policy_instructions}}},
            {"skillInstructions",
             {{"skillId", skill.id}, {"skillVersion", skill.version}, {"validationRules", skill.validation_rules}}}};
}

// The amount the last attempt dispatched, when its cost names one.
std::optional<double> last_dispatched_amount(const AiExecutionTrace& trace) {
    // Only the final attempt counts, so after a retry the amount of the earlier one is not added.
    // No attempts, or a cost without a numeric `amountUsd`, gives no amount, which the budget then
    // shows as null.
    if (trace.attempts.empty())
        return std::nullopt;
    const json& cost = trace.attempts.back().cost;
    if (cost.is_object() && cost.contains("amountUsd") && cost["amountUsd"].is_number())
        return cost["amountUsd"].get<double>();
    return std::nullopt;
}

// Each budget's ceiling and what remained of it before and after the call, beside the
// call's costs. Reads the account's spending from the store.
Result<json> budget_snapshot(store::Database& connection, const SnapshotSources& sources) {
    const records::AiPolicy& policy = sources.policy;
    const records::AiOperationObservability& seen = sources.result.observability;
    const records::AiSkillResult& result = sources.result;
    // Asked for with no scope column and no scope values, so the sum is not narrowed to a run or
    // session. A failed read ends the recording before anything is written.
    double committed = TRY(spent_in_budget_scope(connection, BudgetScopeColumn::None, std::nullopt, std::nullopt));
    const std::optional<double> last_dispatched = last_dispatched_amount(sources.trace);
    // The sources of the figures differ. Request and operation budgets start full, so their
    // remainder before the call is the ceiling itself; run and session remainders were measured
    // during the call and are copied. The account's are worked out from the stored sum, which must
    // already include this call: with a ceiling of 10, 4 committed and 1 accounted to the call, 7
    // remained before and 6 after.
    return json{
        {"requestBudget",
         {{"ceilingUsd", money_value(policy.max_request_cost_usd)},
          {"estimatedAttemptCeilingUsd", money_value(seen.request_cost_ceiling_usd)},
          {"lastDispatchedAmountUsd", money_value(last_dispatched)},
          {"remainingBeforeUsd", money_value(policy.max_request_cost_usd)},
          {"remainingAfterUsd", remaining_amount(policy.max_request_cost_usd, last_dispatched)}}},
        {"operationBudget",
         {{"ceilingUsd", money_value(seen.operation_cost_ceiling_usd)},
          {"remainingBeforeUsd", money_value(seen.operation_cost_ceiling_usd)},
          {"remainingAfterUsd", remaining_amount(seen.operation_cost_ceiling_usd, seen.accounted_cost_usd)}}},
        {"runBudget",
         {{"ceilingUsd", money_value(policy.max_run_cost_usd)},
          {"remainingBeforeUsd", money_value(seen.run_budget_remaining_before_usd)},
          {"remainingAfterUsd", money_value(seen.run_budget_remaining_after_usd)}}},
        {"acceptanceSessionBudget",
         {{"ceilingUsd", money_value(policy.max_acceptance_session_cost_usd)},
          {"remainingBeforeUsd", money_value(seen.acceptance_budget_remaining_before_usd)},
          {"remainingAfterUsd", money_value(seen.acceptance_budget_remaining_after_usd)}}},
        {"accountBudget",
         {{"ceilingUsd", money_value(policy.max_cost_usd)},
          {"remainingBeforeUsd", remaining_amount(policy.max_cost_usd, committed - seen.accounted_cost_usd)},
          {"remainingAfterUsd", remaining_amount(policy.max_cost_usd, committed)}}},
        {"estimatedCostUsd", money_value(result.usage.estimated_cost_usd)},
        {"actualCostUsd", money_value(result.usage.actual_cost_usd)},
        {"accountedCostUsd", seen.accounted_cost_usd},
        {"costUnknown", seen.cost_unknown},
        {"blockedReason", result.error_category ? json(*result.error_category) : json(nullptr)},
        {"blockedPolicyLayer", seen.blocked_policy_layer ? json(*seen.blocked_policy_layer) : json(nullptr)},
    };
}

// The model chosen and what the skill, the prompt, the policy and the budgets asked of it.
json routing_trace(const SnapshotSources& sources) {
    const records::AiSkillDefinition& skill = sources.skill;
    const records::AiPromptTemplate& prompt = sources.prompt;
    const records::AiPolicy& policy = sources.policy;
    // The model may be absent from the catalogue, for instance when the routing names none; its
    // capabilities are then null, not an empty list.
    const records::AiModel* model = find_catalogue_model(sources.result.routing.model_id);
    return {{"selected", records::to_value(sources.result.routing)},
            {"skill", {{"id", skill.id}, {"version", skill.version}, {"requiredCapabilities", skill.required_capabilities}}},
            {"prompt", {{"id", prompt.id}, {"version", prompt.version}, {"modelRequirements", prompt.model_requirements}}},
            {"modelCapabilities", model ? json(model->capabilities) : json(nullptr)},
            {"policyRestrictions",
             {{"allowedProviders", policy.allowed_providers},
              {"allowedModels", policy.allowed_models},
              {"allowedCapabilities", policy.allowed_capabilities},
              {"generationAllowed", policy.generation_allowed ? json(*policy.generation_allowed) : json(nullptr)}}},
            {"budgetRestrictions",
             {{"requestUsd", money_value(policy.max_request_cost_usd)},
              {"operationUsd", money_value(policy.max_operation_cost_usd)},
              {"runUsd", money_value(policy.max_run_cost_usd)},
              {"sessionUsd", money_value(policy.max_acceptance_session_cost_usd)},
              {"accountUsd", money_value(policy.max_cost_usd)}}}};
}

// The call's events in order: the preparation at its start (its latency before `now`),
// each attempt's request and response, and the checks and the replay at its end.
json snapshot_timeline(const SnapshotSources& sources, std::int64_t now) {
    const records::AiSkillResult& result = sources.result;
    // The latency is unsigned, and a value above the signed maximum would turn negative in a plain
    // cast and put the start after the end. It is capped at that maximum instead.
    std::int64_t latency = result.latency_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                               ? std::numeric_limits<std::int64_t>::max()
                               : static_cast<std::int64_t>(result.latency_ms);
    // The start is counted back from the time of recording, so a `now` of 10000 and a latency of
    // 1500 give a start of 8500 and an end of 10000. The additions saturate because a capped
    // latency could otherwise overflow.
    std::int64_t start = support::saturating_add(now, -latency);
    std::int64_t end = support::saturating_add(start, latency);
    // Preparation and validation events share the computed start and end; only the attempts carry
    // times of their own. Entries stay in the order they are appended and are not sorted by
    // timestamp.
    json timeline = json::array({timeline_entry("Context assembled", start)});
    if (!result.observability.omitted_context_ids.empty())
        timeline.push_back(timeline_entry("Optional context pruned", start));
    for (const char* event : {"Budget validated", "Provider selected", "Prompt rendered"})
        timeline.push_back(timeline_entry(event, start));
    for (const AiAttempt& attempt : sources.trace.attempts) {
        timeline.push_back(timeline_entry("Provider request \u00b7 attempt " + std::to_string(attempt.attempt_number), attempt.started_at));
        timeline.push_back(timeline_entry("Provider response \u00b7 " + attempt.outcome, attempt.completed_at));
    }
    for (const char* event : {"Schema validation", "Grounding validation", "Policy validation"})
        timeline.push_back(timeline_entry(event, end));
    timeline.push_back(timeline_entry(result.output.is_null() ? "Request finished without replay" : "Replay stored", end));
    return timeline;
}

// The attempts as one JSON array text, each written by `attempt_text`, the keys masked.
std::string retry_trace(const SnapshotSources& sources) {
    // `attempt_text` already yields serialized text, so the array is joined by hand, with a comma
    // before each entry but the first. No attempts gives "[]". Masking runs once over the joined
    // text.
    std::string trace = "[";
    for (std::size_t index = 0; index < sources.trace.attempts.size(); ++index)
        trace.append(index ? "," : "").append(attempt_text(sources.trace.attempts[index]));
    trace += "]";
    return mask_known_secrets(trace, sources.secrets);
}

// The parts of the snapshot made before it is written.
struct SnapshotParts {
    // Only `pruned` and `rendered_prompt` have had their call data redacted by this point; the
    // context lists and `prompt_parts` still need it at the insert.
    SnapshotContext context;
    json pruned;
    std::string rendered_prompt;
    json prompt_parts;
    json budget;
    json routing;
    json timeline;
};

// Writes the row in one statement. Values passed through `stored_text` are redacted and masked
// here, while the pruned list, the rendered prompt and the retry trace were treated when they were
// built and go in as they are.
Result<> write_snapshot(store::Database& connection, const SnapshotSources& sources, const SnapshotParts& parts) {
    const records::AiSkillRequest& request = sources.request;
    const AiExecutionTrace& trace = sources.trace;
    auto stored_text = [&](const json& value) { return tovik::json::to_text(sources.stored(value)); };
    // The facts are an optional field of the input. An input that is not an object, or lacks the
    // field, stores an empty array so that the column still holds valid JSON.
    json approved_facts = request.input.is_object() && request.input.contains("approved_user_facts")
                              ? request.input["approved_user_facts"]
                              : json::array();
    // A value the trace never captured stays absent instead of becoming the JSON text "null",
    // which keeps it apart from a captured null.
    auto optional_text = [&](const std::optional<json>& value) -> std::optional<std::string> {
        if (!value)
            return std::nullopt;
        return stored_text(*value);
    };
    auto optional_raw = [&](const std::optional<std::string>& value) -> std::optional<std::string> {
        if (!value)
            return std::nullopt;
        return stored_raw_text(*value, sources.secrets);
    };
    // OR REPLACE lets a repeated recording take the place of a row with the same unique key
    // instead of failing. The parameters are positional: the values bound below must keep the
    // order of this column list, from `request_id` as ?1 to `created_at` as ?22.
    auto statement = TRY(connection.prepare(
        "INSERT OR REPLACE INTO ai_request_debug_snapshots (request_id,assembled_context_json,required_context_json,"
        "optional_context_json,pruned_context_json,grounding_sources_json,approved_user_facts_json,policy_instructions,"
        "output_schema_json,rendered_prompt,prompt_parts_json,provider_request_json,provider_response_json,"
        "raw_provider_text,parser_failure,validation_stages_json,grounding_claims_json,budget_json,retry_trace_json,"
        "routing_trace_json,timeline_json,created_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,"
        "?17,?18,?19,?20,?21,?22)"));
    TRY(statement.bind_all(
        sources.result.request_id, stored_text(parts.context.assembled), stored_text(parts.context.required),
        stored_text(parts.context.optional), tovik::json::to_text(parts.pruned), stored_text(parts.context.grounding),
        stored_text(approved_facts), sources.prompt.policy_instructions, stored_text(sources.skill.output_schema),
        parts.rendered_prompt, stored_text(parts.prompt_parts), optional_text(trace.provider_request),
        optional_text(trace.provider_response), optional_raw(trace.raw_provider_text), optional_raw(trace.parser_failure),
        tovik::json::to_text(snapshot_validation_stages(sources.result)),
        stored_text(snapshot_grounding_claims(sources.result)), tovik::json::to_text(parts.budget), retry_trace(sources),
        tovik::json::to_text(parts.routing), tovik::json::to_text(parts.timeline), ai_clock_now_ms()));
    return statement.run();
}

}  // namespace

// Reports each stage from the issues already recorded. One issue can fail several stages:
// `required_field` fails the input, JSON and output schema stages together. The blocking layer
// belongs to the call as a whole, so it is repeated on each stage, passed ones included.
json snapshot_validation_stages(const records::AiSkillResult& result) {
    const json layer = result.observability.blocked_policy_layer ? json(*result.observability.blocked_policy_layer)
                                                                 : json(nullptr);
    const bool has_output = !result.output.is_null();
    // `d` is the default for stages that need no output, and `o` for those that do. A call that
    // failed with no provider attempt gets "not_run" for both; one that failed after an attempt
    // without output gets "passed" for `d` and "not_run" for `o`.
    const std::string d =
        result.status == "failed" && result.observability.provider_attempt_count == 0 ? "not_run" : "passed";
    const std::string o = has_output ? d : "not_run";
    json stages = json::array();
    auto stage = [&](const char* name, const char* rule, std::initializer_list<std::string_view> categories,
                     const std::string& fallback) {
        std::optional<std::string> reason;
        // A matching issue overrides the default, so a stage can read "failed" even where the
        // default is "not_run". A stage with no categories takes the status its caller worked out.
        bool failed = categories.size() > 0 && has_issue(result, categories, reason);
        stages.push_back(json{{"name", name},
                              {"rule", rule},
                              {"status", failed ? "failed" : fallback},
                              {"reason", failed ? json(*reason) : json(nullptr)},
                              {"blockingPolicyLayer", layer}});
    };
    stage("Input schema", "Declared skill input schema", {"source_allowlist", "required_field"}, d);
    stage("JSON schema", "Provider output parses as the declared JSON schema",
          {"malformed_response", "required_field", "allowed_values", "schema"}, o);
    stage("Grounding", "Claims are supported by approved sources",
          {"grounding", "invented_repair", "invented_contact", "unsupported_claim", "invented_condition",
           "invented_recipient", "invented_experience", "invented_availability", "invented_conversation",
           "unsupported_price_or_time"},
          o);
    stage("Provenance", "Every factual source has eligible provenance", {"unsupported_claim", "source_allowlist"}, o);
    stage("Policy", "Application safety policy permits the output",
          {"policy", "cancelled", "message_policy", "binding_commitment"}, o);
    // The limits apply only to an output object with a text `message_body`; other output is
    // "not_required". Both limits are inclusive: 250 words pass and 251 fail. Characters are
    // counted as code points, so an accented letter of two bytes counts once.
    std::string words = "not_run";
    std::string characters = "not_run";
    if (has_output) {
        words = characters = "not_required";
        if (result.output.is_object() && result.output.contains("message_body") &&
            result.output["message_body"].is_string()) {
            const std::string& body = result.output["message_body"].get_ref<const std::string&>();
            words = word_count(body) > 250 ? "failed" : "passed";
            characters = support::decode_utf8(body).size() > 1500 ? "failed" : "passed";
        }
    }
    stage("Word limit", "At most 250 words", {}, words);
    stage("Character limit", "At most 1,500 characters", {}, characters);
    stage("Cost limit", "Request cost remains within its ceiling", {"cost_limit", "request_budget", "unknown_pricing"},
          d);
    stage("Budget", "Operation, run, session, and account budgets remain available", {"budget"}, d);
    stage("Output schema", "Output matches the versioned skill contract",
          {"output_token_limit", "required_field", "schema"}, o);
    // The order of the cases matters: a result marked for human review passes whatever its skill,
    // and only then does a missing mark count as a failure for the message composer. Other skills
    // do not need the mark.
    std::string approval = !has_output                               ? "not_run"
                           : result.validation.human_review_required ? "passed"
                           : result.skill_id == "grounded-message-composer" ? "failed"
                                                                            : "not_required";
    stage("Approval state", "Consequential message output remains review-only", {}, approval);
    // Matched by the issue's path rather than its category, unlike the stages above. The extra
    // entry exists only when such an issue does, and goes in second place, after the input schema
    // stage, so readers should find stages by name and not by index.
    auto provider_issue = std::ranges::find(result.validation.issues, std::string_view("provider"),
                                            &records::AiValidationIssue::path);
    if (provider_issue != result.validation.issues.end())
        stages.insert(stages.begin() + 1, json{{"name", "AI execution"},
                                               {"rule", "The selected provider returned a usable result"},
                                               {"status", "failed"},
                                               {"reason", provider_issue->message},
                                               {"blockingPolicyLayer", layer}});
    return stages;
}

// Answers an empty array when the output has no list of annotations, so callers need not tell a
// missing list from an empty one.
json snapshot_grounding_claims(const records::AiSkillResult& result) {
    json claims = json::array();
    if (!result.output.is_object() || !result.output.contains("claim_annotations") ||
        !result.output["claim_annotations"].is_array())
        return claims;
    for (const json& annotation : result.output["claim_annotations"]) {
        json sources = annotation.is_object() && annotation.contains("source_ids") && annotation["source_ids"].is_array()
                           ? annotation["source_ids"]
                           : json::array();
        json provenance = json::array();
        // A claim that cites nothing starts as unsupported. One unknown id is enough to turn the
        // verdict, but the loop goes on to collect the rest: citing "a" and "b" with only "a" in
        // the context lists the provenance of "a" and reports the claim as unsupported.
        bool supported = !sources.empty();
        for (const json& source : sources) {
            if (!source.is_string())
                continue;
            // The search covers the assembled context, not the request's, so an item that was
            // pruned before the call does not count as a source.
            auto item = std::ranges::find(result.assembled_context, source.get<std::string>(), &records::AiContextItem::id);
            if (item == result.assembled_context.end()) {
                supported = false;
                continue;
            }
            provenance.push_back(json{{"sourceId", item->id},
                                      {"category", item->category},
                                      {"provenance", records::to_value(item->provenance)}});
        }
        json claim = annotation.is_object() && annotation.contains("claim") ? annotation["claim"] : json(nullptr);
        claims.push_back(json{{"claim", claim},
                              {"sources", sources},
                              {"provenance", provenance},
                              {"supported", supported},
                              {"validationResult", supported ? "supported" : "missing or ineligible source"}});
    }
    return claims;
}

// The skill and the prompt are required, because the parts read them throughout; a missing trace
// or policy is replaced by an empty one. An error means no snapshot was written, and the caller
// decides what that means for the call.
Result<> record_ai_request_debug_snapshot(store::Database& connection, const records::AiSkillRequest& request,
                                          const records::AiSkillResult& result, const RecordingInputs& inputs) {
    if (!inputs.skill)
        return fail("Inspector could not resolve the skill");
    if (!inputs.prompt)
        return fail("Inspector could not resolve the built-in prompt contract");
    static const AiExecutionTrace empty_trace;
    static const records::AiPolicy no_policy;
    const SnapshotSources sources{request,
                                  result,
                                  *inputs.skill,
                                  *inputs.prompt,
                                  inputs.trace ? *inputs.trace : empty_trace,
                                  inputs.policy ? *inputs.policy : no_policy,
                                  inputs.known_secrets};
    SnapshotParts parts;
    // The context comes first because a rebuilt prompt embeds the assembled list. The insert comes
    // last, so a failure in the budget read leaves no partial row.
    parts.context = snapshot_context(sources);
    parts.pruned = pruned_context(sources);
    parts.rendered_prompt = rendered_prompt(sources, parts.context.assembled);
    parts.prompt_parts = prompt_parts(sources);
    parts.budget = TRY(budget_snapshot(connection, sources));
    parts.routing = routing_trace(sources);
    parts.timeline = snapshot_timeline(sources, ai_clock_now_ms());
    return write_snapshot(connection, sources, parts);
}

}  // namespace tovik::ai::execution
