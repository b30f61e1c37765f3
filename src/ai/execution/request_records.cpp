/*
 * Turns a finished AI call into database rows and finds earlier answers for replay. Recording
 * writes the request row first, then the resolved step's columns, the usage row, a replay row if
 * there is an output, and last the debug snapshot. Snapshots of input, output and context are
 * redacted before they are serialized. The replay lookup compares such serialized texts for
 * equality, so the way a snapshot is written is part of the lookup key. Two helpers prepare the
 * observability and the failed result that recording can take.
 */
#include "ai/execution/request_records.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "ai/execution/debug_snapshot.h"
#include "ai/execution/redaction.h"
#include "ai/record_ids.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/statement.h"

namespace tovik::ai::execution {

namespace {

using nlohmann::json;

// Redacts by member name before masking known texts, because masking may also rewrite keys and a
// changed key might no longer be recognized as a secret name.
std::string stored_text(const json& value, const std::vector<std::string>& secrets) {
    return tovik::json::to_text(mask_known_secrets(redact_secret_fields(value), secrets));
}

// An empty list is stored as "[]", not as null.
std::string strings_text(const std::vector<std::string>& texts) { return tovik::json::to_text(json(texts)); }

// Subtracts without signed overflow, stopping at the smallest 64-bit value: 1000 minus 250 is 750.
std::int64_t saturating_minus(std::int64_t value, std::uint64_t amount) {
    // An amount above the signed maximum could not be cast without changing its value, so it is
    // caught before the cast.
    if (amount > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::min();
    std::int64_t subtrahend = static_cast<std::int64_t>(amount);
    // Compares against the lower limit plus the amount, which cannot overflow as the amount is not
    // negative here; testing the difference itself would already be the overflow.
    if (value < std::numeric_limits<std::int64_t>::min() + subtrahend)
        return std::numeric_limits<std::int64_t>::min();
    return value - subtrahend;
}

// Unsigned counts above the signed range cannot be stored and fail as the store would.
Result<std::int64_t> signed_count(std::uint64_t value) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return fail("integer too large to convert to i64");
    return static_cast<std::int64_t>(value);
}

// Keeps "not reported" apart from zero: an absent count is bound as an empty optional, and a
// present one still has to fit the signed range.
Result<std::optional<std::int64_t>> optional_count(const std::optional<std::uint64_t>& value) {
    if (!value)
        return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(TRY(signed_count(*value)));
}

// Lists the prompt's layers in a fixed order. Only selected_prompt can be editable, and only when
// the resolved execution brings its own prompt body. The schema version 1 here is repeated as a
// literal in the UPDATE of write_step_execution, so the two must change together.
json prompt_layers(const records::AiSkillResult& result, const records::ResolvedAiExecution& resolved) {
    return json::array({
        json{{"layer", "tovik_system"}, {"editable", false}},
        json{{"layer", "selected_prompt"},
             {"promptId", result.prompt_id},
             {"version", result.prompt_version},
             {"editable", resolved.prompt_body.has_value()}},
        json{{"layer", "grounding_policy"}, {"editable", false}},
        json{{"layer", "output_schema"}, {"version", 1}, {"editable", false}},
    });
}

// Fills in columns of a request row that must already exist: an UPDATE whose id matches no row
// succeeds in SQLite without storing anything.
Result<> write_step_execution(store::Database& connection, const records::AiSkillResult& result,
                              const records::ResolvedAiExecution& resolved) {
    auto statement = TRY(connection.prepare(
        "UPDATE ai_requests SET plan_step_id=?2,credential_reference=?3,credential_display_name=?4,"
        "selection_sources_json=?5,effective_prompt_layers_json=?6,generation_parameters_json=?7,"
        "budget_source_json=?8,fallback_configuration_json=?9,output_schema_version=1,policy_conflicts_json=?10,"
        "custom_prompt_validation_json=?11 WHERE id=?1"));
    // The policy conflicts are stored twice, in their own column and within this validation
    // object, both from the same resolved value.
    json validation{{"lockedLayersRemainAuthoritative", true}, {"policyConflicts", resolved.policy_conflicts}};
    TRY(statement.bind_all(result.request_id, resolved.step_id, resolved.credential_reference,
                           resolved.credential_display_name, tovik::json::to_text(resolved.selection_sources),
                           tovik::json::to_text(prompt_layers(result, resolved)), tovik::json::to_text(resolved.parameters),
                           tovik::json::to_text(resolved.budget_policy), tovik::json::to_text(resolved.fallback_chain),
                           tovik::json::to_text(resolved.policy_conflicts), tovik::json::to_text(validation)));
    return statement.run();
}

}  // namespace

// Starts the record of an operation with neutral outcomes, so a call that ends early still has
// values to store.
records::AiOperationObservability new_ai_operation_observability(const records::AiSkillRequest& request) {
    records::AiOperationObservability observability;
    // An id given by the request is kept, which lets several requests share one operation;
    // otherwise a new one is made from the skill id.
    observability.operation_id = request.operation_id ? *request.operation_id
                                                      : new_hashed_record_id("ai_operation", request.skill_id);
    observability.acceptance_session_id = request.acceptance_session_id;
    observability.timeout_outcome = "not_timed_out";
    observability.cancellation_outcome = "not_cancelled";
    return observability;
}

// Builds the result of a call that ends without an answer. It gets its own request id and the
// skill and prompt versions, so it can be recorded like any other result; members not set here,
// such as latency and usage, keep their defaults.
records::AiSkillResult new_failed_ai_skill_result(const records::AiSkillRequest& request,
                                                  const records::AiSkillDefinition& skill,
                                                  const records::AiPromptTemplate& prompt,
                                                  records::AiRoutingDecision routing,
                                                  records::AiValidationResult validation, std::string error_category,
                                                  records::AiOperationObservability observability) {
    records::AiSkillResult result;
    result.request_id = new_hashed_record_id("ai_request", skill.id);
    result.status = "failed";
    result.skill_id = skill.id;
    result.skill_version = skill.version;
    result.prompt_id = prompt.id;
    result.prompt_version = prompt.version;
    result.routing = std::move(routing);
    // Takes the context as the request gave it, not one assembled by the coordinator.
    result.assembled_context = request.context;
    result.output = nullptr;
    result.validation = std::move(validation);
    result.error_category = std::move(error_category);
    result.observability = std::move(observability);
    return result;
}

// Makes the context text that is both stored with a replay and searched for later. Any change to
// its form keeps older replay rows from matching. The order of the items counts, as they go into
// an array.
std::string replay_context_snapshot_text(const std::vector<records::AiContextItem>& context) {
    json items = json::array();
    // Takes each item by value, so that dropping the timestamp leaves the caller's context
    // unchanged.
    for (records::AiContextItem item : context) {
        // Without this, the same material gathered at two different times would give two texts and
        // the replay would not be found.
        item.provenance.timestamp.reset();
        items.push_back(records::to_value(item));
    }
    return tovik::json::to_text(redact_secret_fields(items));
}

// Each step returns its error at once and the later ones are skipped. No transaction is opened
// here, so rows already written are undone only if the caller rolls back.
Result<> record_ai_request(store::Database& connection, const records::AiSkillRequest& request,
                           const records::AiSkillResult& result, const RecordingInputs& inputs) {
    const std::vector<std::string>& secrets = inputs.known_secrets;
    const records::AiOperationObservability& seen = result.observability;
    std::int64_t completed_at = ai_clock_now_ms();
    // The start is worked out backwards from the latency: completed at 10000 with a latency of
    // 1500 gives 8500. A latency beyond the signed range saturates here but then fails in
    // signed_count, so no row is written for it.
    std::int64_t started_at = saturating_minus(completed_at, result.latency_ms);

    std::string validation = mask_known_secrets(records::write_text(result.validation), secrets);
    std::string input = stored_text(request.input, secrets);
    // Stays empty when the call has no output; the column is then null and the replay row further
    // down is left out.
    std::optional<std::string> output;
    if (inputs.output)
        output = stored_text(*inputs.output, secrets);
    // Missing metadata is stored as an empty object, so the column holds JSON text either way.
    std::string metadata = inputs.replay_metadata ? stored_text(*inputs.replay_metadata, secrets) : "{}";

    // ?16 appears twice: created_at takes the same value as started_at. The numbering after it
    // therefore runs one behind the column list, which matters when a column is added.
    auto insert = TRY(connection.prepare(
        "INSERT INTO ai_requests (id,responsibility_id,recipe_id,recipe_version,task_id,run_id,stage_id,skill_id,"
        "skill_version,prompt_id,prompt_version,provider_id,model_id,requested_capability,routing_reason,started_at,"
        "completed_at,latency_ms,retry_count,status,validation_json,error_category,fallback_used,input_snapshot_json,"
        "output_snapshot_json,replay_metadata_json,created_at,operation_id,acceptance_session_id,input_token_estimate,"
        "configured_max_output_tokens,request_cost_ceiling_usd,operation_cost_ceiling_usd,"
        "run_budget_remaining_before_usd,run_budget_remaining_after_usd,acceptance_budget_remaining_before_usd,"
        "acceptance_budget_remaining_after_usd,provider_attempt_count,retry_reasons_json,timeout_outcome,"
        "cancellation_outcome,cost_unknown,blocked_policy_layer,omitted_context_json,accounted_cost_usd)\n"
        "      VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25,?26,"
        "?16,?27,?28,?29,?30,?31,?32,?33,?34,?35,?36,?37,?38,?39,?40,?41,?42,?43,?44)"));
    // Values are bound by position, so their order must follow the parameter numbers 1 to 44 and
    // not the column list.
    TRY(insert.bind_all(
        result.request_id, request.responsibility_id, request.recipe_id, request.recipe_version, request.task_id,
        request.run_id, request.stage_id, result.skill_id, result.skill_version, result.prompt_id,
        result.prompt_version, result.routing.provider_id, result.routing.model_id,
        result.routing.requested_capability, mask_known_secrets(result.routing.reason, secrets), started_at,
        completed_at, TRY(signed_count(result.latency_ms)), result.retry_count, result.status, validation,
        result.error_category, result.fallback_used, input, output, metadata, seen.operation_id,
        seen.acceptance_session_id, TRY(signed_count(seen.input_token_estimate)),
        TRY(signed_count(seen.configured_max_output_tokens)), seen.request_cost_ceiling_usd,
        seen.operation_cost_ceiling_usd, seen.run_budget_remaining_before_usd, seen.run_budget_remaining_after_usd,
        seen.acceptance_budget_remaining_before_usd, seen.acceptance_budget_remaining_after_usd,
        seen.provider_attempt_count, strings_text(seen.retry_reasons), seen.timeout_outcome,
        seen.cancellation_outcome, seen.cost_unknown, seen.blocked_policy_layer,
        strings_text(seen.omitted_context_ids), seen.accounted_cost_usd));
    TRY(insert.run());

    // Has to follow the insert, as it updates that row. Without a resolved execution these columns
    // keep what the insert left in them.
    if (inputs.resolved)
        TRY(write_step_execution(connection, result, *inputs.resolved));

    const records::AiUsage& usage = result.usage;
    // Usage gets a row of its own, tied to the request by request_id, and is written for failed
    // calls as well.
    auto usage_insert = TRY(connection.prepare(
        "INSERT INTO ai_usage_records (id,request_id,provider_id,model_id,input_tokens,output_tokens,cached_tokens,"
        "images,audio_seconds,video_seconds,embeddings,requests,estimated_cost_usd,created_at,actual_cost_usd,"
        "cost_unknown) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)"));
    // Token and other counts that the provider did not report stay null instead of becoming 0. The
    // clock is read again, so created_at can be later than the request's completed_at.
    TRY(usage_insert.bind_all(new_hashed_record_id("usage", result.request_id), result.request_id,
                              result.routing.provider_id, result.routing.model_id, TRY(optional_count(usage.input_tokens)),
                              TRY(optional_count(usage.output_tokens)), TRY(optional_count(usage.cached_tokens)),
                              TRY(optional_count(usage.images)), usage.audio_seconds, usage.video_seconds,
                              TRY(optional_count(usage.embeddings)), usage.requests, usage.estimated_cost_usd,
                              ai_clock_now_ms(), usage.actual_cost_usd, usage.cost_unknown));
    TRY(usage_insert.run());

    // Depends on the presence of an output and not on the status, so a result without one can
    // never be replayed.
    if (output) {
        auto replay_insert = TRY(connection.prepare(
            "INSERT INTO ai_replay_records (id,source_request_id,skill_id,skill_version,prompt_id,prompt_version,"
            "sanitized_output_json,usage_json,created_at,input_snapshot_json,context_snapshot_json) "
            "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)"));
        // Reuses the very texts stored in the request row for output and input, so the two rows
        // cannot differ in what was redacted.
        TRY(replay_insert.bind_all(new_hashed_record_id("replay", result.request_id), result.request_id,
                                   result.skill_id, result.skill_version, result.prompt_id, result.prompt_version,
                                   *output, records::write_text(usage), ai_clock_now_ms(), input,
                                   mask_known_secrets(replay_context_snapshot_text(result.assembled_context), secrets)));
        TRY(replay_insert.run());
    }
    // Comes last because the snapshot requires the request row to exist; its error becomes the
    // error of the whole recording.
    return record_ai_request_debug_snapshot(connection, request, result, inputs);
}

// Finds a stored answer by skill, prompt, input and context together, and returns it with its
// usage. A difference in any one of them, even a skill version, means no match.
Result<std::pair<records::AiUsage, json>> find_sanitized_replay(store::Database& connection,
                                                                 const records::AiSkillDefinition& skill,
                                                                 const json& input,
                                                                 const std::vector<records::AiContextItem>& context) {
    // Several calls may have recorded the same key; the newest by created_at is taken.
    auto statement = TRY(connection.prepare(
        "SELECT sanitized_output_json,usage_json FROM ai_replay_records WHERE skill_id=?1 AND skill_version=?2 AND "
        "prompt_id=?3 AND prompt_version=?4 AND input_snapshot_json=?5 AND context_snapshot_json=?6 "
        "ORDER BY created_at DESC LIMIT 1"));
    // The input and context pass through the same helpers used when recording, since the
    // comparison is on text and a secret left in place would not equal its stored "[redacted]".
    TRY(statement.bind_all(skill.id, skill.version, skill.prompt_id, skill.prompt_version,
                           tovik::json::to_text(redact_secret_fields(input)), replay_context_snapshot_text(context)));
    if (!TRY(statement.step()))
        return fail("No sanitized replay matches this exact skill, prompt, input, and approved context");
    std::optional<std::string> output_text = TRY(statement.row().optional_text(0));
    // A row with a null output is reported just like no row at all.
    if (!output_text)
        return fail("No sanitized replay matches this exact skill, prompt, input, and approved context");
    // Parsing yields a discarded value on bad text, so a damaged row ends in its own error. A
    // stored JSON null is valid and passes.
    json output = tovik::json::parse_or_discarded(*output_text);
    if (output.is_discarded())
        return fail("Replay output is invalid");
    records::AiUsage usage;
    // Usage is optional here: if its text is missing or unreadable, the answer is still returned
    // with default usage.
    if (std::optional<std::string> usage_text = TRY(statement.row().optional_text(1)))
        if (auto read = records::read_from_text<records::AiUsage>(*usage_text))
            usage = std::move(*read);
    return std::pair{std::move(usage), std::move(output)};
}

}  // namespace tovik::ai::execution
