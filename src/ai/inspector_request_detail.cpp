/*
 * Gathers one request's data through a fixed sequence of reads and joins it into one JSON object.
 * The overview comes first, since the plan and replay lookups take their ids and values from it.
 * The snapshot must precede the replay comparison, which uses its context, and the draft versions
 * must be loaded before they are merged into the snapshot's timeline. Row readers work by column
 * position and so depend on the column order of their queries. Plan and step lookups shrink to
 * smaller answers on failure, while an error in the other reads ends the load.
 */
#include "ai/inspector_request_detail.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "ai/inspector_plan_diagnostics.h"
#include "ai/inspector_replay_match.h"
#include "ai/inspector_values.h"
#include "json/integer_key_order.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "store/sqlite/query.h"

namespace tovik::ai {

namespace {

// JSON has no NaN or infinity, so such an amount becomes null, just like a missing one.
nlohmann::json amount_or_null(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? nlohmann::json(*value) : nlohmann::json();
}

// Reads by position from the query in load_ai_inspector_request: 0 to 34 are request columns, 35
// to 39 usage columns, and 40 is the cost receipt. A column inserted in the middle of that query
// shifts the later indexes here.
Result<nlohmann::json> read_overview_row(const store::Row& row) {
    // The five usage values are read as optional because they come from a LEFT JOIN: a request
    // without a usage record has NULL in all of them and shows nulls, not zeros.
    nlohmann::json overview = {
        {"id", TRY(row.text(0))},
        {"operationId", text_or_null(TRY(row.optional_text(1)))},
        {"acceptanceSessionId", text_or_null(TRY(row.optional_text(2)))},
        {"runId", text_or_null(TRY(row.optional_text(3)))},
        {"responsibility", text_or_null(TRY(row.optional_text(4)))},
        {"recipeId", text_or_null(TRY(row.optional_text(5)))},
        {"recipeVersion", integer_or_null(TRY(row.optional_integer(6)))},
        {"taskId", text_or_null(TRY(row.optional_text(7)))},
        {"stage", text_or_null(TRY(row.optional_text(8)))},
        {"skillId", TRY(row.text(9))},
        {"skillVersion", TRY(row.integer(10))},
        {"promptId", TRY(row.text(11))},
        {"promptVersion", TRY(row.integer(12))},
        {"providerId", TRY(row.text(13))},
        {"modelId", TRY(row.text(14))},
        {"requestedCapability", TRY(row.text(15))},
        {"routingReason", TRY(row.text(16))},
        {"startedAt", TRY(row.integer(17))},
        {"completedAt", integer_or_null(TRY(row.optional_integer(18)))},
        {"durationMs", integer_or_null(TRY(row.optional_integer(19)))},
        {"retryCount", TRY(row.integer(20))},
        {"status", TRY(row.text(21))},
        {"validation", decoded_or(TRY(row.optional_text(22)), nlohmann::json::object())},
        {"errorCategory", text_or_null(TRY(row.optional_text(23)))},
        {"fallbackUsed", TRY(row.boolean(24))},
        {"input", decoded_or(TRY(row.optional_text(25)), nlohmann::json::object())},
        {"output", decoded_or(TRY(row.optional_text(26)), nullptr)},
        {"replayMetadata", decoded_or(TRY(row.optional_text(27)), nlohmann::json::object())},
        {"createdAt", TRY(row.integer(28))},
        {"providerAttemptCount", TRY(row.integer(29))},
        {"timeoutOutcome", TRY(row.text(30))},
        {"cancellationOutcome", TRY(row.text(31))},
        {"costUnknown", TRY(row.boolean(32))},
        {"blockedPolicyLayer", text_or_null(TRY(row.optional_text(33)))},
        {"accountedCostUsd", amount_or_null(TRY(row.optional_real(34)))},
        {"usage",
         {{"inputTokens", integer_or_null(TRY(row.optional_integer(35)))},
          {"outputTokens", integer_or_null(TRY(row.optional_integer(36)))},
          {"cachedTokens", integer_or_null(TRY(row.optional_integer(37)))},
          {"estimatedCostUsd", amount_or_null(TRY(row.optional_real(38)))},
          {"actualCostUsd", amount_or_null(TRY(row.optional_real(39)))}}},
    };
    // The other JSON columns go through decoded_or with a fallback value. The receipt doesn't: one
    // that fails to parse fails this row, and with it the whole inspector request.
    auto receipt = tovik::json::parse(TRY(row.text(40)));
    if (!receipt)
        return fail("The cost receipt of the request could not be read: " + receipt.error());
    overview["costReceipt"] = std::move(*receipt);
    return overview;
}

// The fallback passed to decoded_or keeps the shape of a section: an empty array for lists, an
// empty object for maps. Provider request and response fall back to null instead, so their absence
// doesn't look like an empty message.
Result<nlohmann::json> read_snapshot_row(const store::Row& row) {
    const nlohmann::json empty_array = nlohmann::json::array();
    const nlohmann::json empty_object = nlohmann::json::object();
    // compare_with_earlier_replay finds the context under /context/assembled. Renaming either key
    // here would make it search with an empty context, without an error.
    return nlohmann::json{
        {"captureAvailable", true},
        {"context",
         {{"assembled", decoded_or(TRY(row.optional_text(0)), empty_array)},
          {"required", decoded_or(TRY(row.optional_text(1)), empty_array)},
          {"optional", decoded_or(TRY(row.optional_text(2)), empty_array)},
          {"pruned", decoded_or(TRY(row.optional_text(3)), empty_array)},
          {"groundingSources", decoded_or(TRY(row.optional_text(4)), empty_array)},
          {"approvedUserFacts", decoded_or(TRY(row.optional_text(5)), empty_array)},
          {"policyInstructions", TRY(row.text(6))},
          {"outputSchema", decoded_or(TRY(row.optional_text(7)), empty_object)}}},
        {"prompt",
         {{"rendered", text_or_null(TRY(row.optional_text(8)))},
          {"parts", decoded_or(TRY(row.optional_text(9)), empty_object)}}},
        {"providerRequest", decoded_or(TRY(row.optional_text(10)), nullptr)},
        {"providerResponse", decoded_or(TRY(row.optional_text(11)), nullptr)},
        {"rawProviderText", text_or_null(TRY(row.optional_text(12)))},
        {"parserFailure", text_or_null(TRY(row.optional_text(13)))},
        {"validationStages", decoded_or(TRY(row.optional_text(14)), empty_array)},
        {"groundingClaims", decoded_or(TRY(row.optional_text(15)), empty_array)},
        {"budgets", decoded_or(TRY(row.optional_text(16)), empty_object)},
        {"retries", decoded_or(TRY(row.optional_text(17)), empty_array)},
        {"routing", decoded_or(TRY(row.optional_text(18)), empty_object)},
        {"timeline", decoded_or(TRY(row.optional_text(19)), empty_array)},
    };
}

// The result has no "available" key. Only the two failure answers of load_step_execution carry
// one, set to false, so a reader has to take its absence as success.
Result<nlohmann::json> read_step_execution_row(const store::Row& row) {
    const nlohmann::json empty_array = nlohmann::json::array();
    const nlohmann::json empty_object = nlohmann::json::object();
    return nlohmann::json{
        {"planStepId", text_or_null(TRY(row.optional_text(0)))},
        {"credentialDisplayName", text_or_null(TRY(row.optional_text(1)))},
        {"selectionSources", decoded_or(TRY(row.optional_text(2)), empty_object)},
        {"effectivePromptLayers", decoded_or(TRY(row.optional_text(3)), empty_array)},
        {"generationParameters", decoded_or(TRY(row.optional_text(4)), empty_object)},
        {"budget", decoded_or(TRY(row.optional_text(5)), empty_object)},
        {"fallback", decoded_or(TRY(row.optional_text(6)), empty_array)},
        {"outputSchemaVersion", TRY(row.integer(7))},
        {"policyConflicts", decoded_or(TRY(row.optional_text(8)), empty_array)},
        {"customPromptValidation", decoded_or(TRY(row.optional_text(9)), empty_object)},
    };
}

// Returns plain JSON rather than a Result, so trouble with these columns can't fail the rest of
// the inspector request.
nlohmann::json load_step_execution(store::Database& connection, std::string_view request_id) {
    // plan_step_id stands for the whole group of per-step columns. These are queried apart from
    // the overview because naming a missing column there would make that query fail, and the
    // request couldn't be shown at all.
    auto present = store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM pragma_table_info('ai_requests') WHERE name='plan_step_id')");
    if (!present || !*present)
        return {{"available", false}, {"reason", "This request predates per-step execution configuration."}};
    auto row = store::query_row(
        connection,
        "SELECT plan_step_id,credential_display_name,selection_sources_json,effective_prompt_layers_json,"
        "generation_parameters_json,budget_source_json,fallback_configuration_json,output_schema_version,"
        "policy_conflicts_json,custom_prompt_validation_json FROM ai_requests WHERE id=?1",
        read_step_execution_row, request_id);
    // A store error and a missing row give the same answer, without a reason text.
    if (!row || !*row)
        return {{"available", false}};
    return std::move(**row);
}

// merge_draft_timeline reads versionNumber and createdAt from these objects, so both keys must
// stay present under these names.
Result<nlohmann::json> read_draft_version_row(const store::Row& row) {
    return nlohmann::json{
        {"id", TRY(row.text(0))},
        {"versionNumber", TRY(row.integer(1))},
        {"origin", TRY(row.text(2))},
        {"messageBody", TRY(row.text(3))},
        {"subject", text_or_null(TRY(row.optional_text(4)))},
        {"validationStatus", TRY(row.text(5))},
        {"validationJson", decoded_or(TRY(row.optional_text(6)), nlohmann::json::object())},
        {"sourceRefs", decoded_or(TRY(row.optional_text(7)), nlohmann::json::array())},
        {"userModified", TRY(row.boolean(8))},
        {"revisionInstruction", text_or_null(TRY(row.optional_text(9)))},
        {"createdAt", TRY(row.integer(10))},
    };
}

// The draft of the newest version this request created, else the most recently updated
// draft that names the request.
Result<nlohmann::json> load_request_message_draft(store::Database& connection, std::string_view request_id) {
    // The two version ids are optional and end up as null in the answer when their columns are
    // NULL.
    struct DraftRow {
        std::string id;
        std::optional<std::string> current_version_id;
        std::optional<std::string> sent_version_id;
        bool dismissed = false;
        std::int64_t updated_at = 0;
    };
    // COALESCE turns to message_drafts only when no version names the request. If the request
    // created a version of draft A and is also named by draft B, A is chosen, even if B was
    // updated later. When both subqueries find nothing, the id is compared with NULL, which
    // matches no row. ?1 appears twice but is one parameter, so request_id is bound once.
    auto draft = TRY(store::query_row(
        connection,
        "SELECT draft.id,draft.current_version_id,draft.sent_version_id,draft.dismissed,draft.updated_at FROM "
        "message_drafts draft WHERE draft.id=COALESCE((SELECT draft_id FROM message_draft_versions WHERE "
        "ai_request_id=?1 ORDER BY created_at DESC LIMIT 1),(SELECT id FROM message_drafts WHERE ai_request_id=?1 "
        "ORDER BY updated_at DESC LIMIT 1)) LIMIT 1",
        [](const store::Row& row) -> Result<DraftRow> {
            return DraftRow{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.optional_text(2)),
                            TRY(row.boolean(3)), TRY(row.integer(4))};
        },
        request_id));
    // A request without a draft is a normal case, not an error. "versions" is present in both
    // answers, so the caller can pass it on without looking at "available".
    if (!draft)
        return nlohmann::json{{"available", false}, {"versions", nlohmann::json::array()}};
    // Selects by draft and not by request, so the list also holds versions of the same draft that
    // came from elsewhere. The order must match read_draft_version_row.
    store::Statement statement = TRY(connection.prepare(
        "SELECT id,version_number,origin,message_body,subject,validation_status,validation_json,source_refs_json,"
        "user_modified,revision_instruction,created_at FROM message_draft_versions WHERE draft_id=?1 ORDER BY "
        "version_number DESC"));
    TRY(statement.bind_all(draft->id));
    auto versions = TRY(store::list_rows(statement, read_draft_version_row));
    return nlohmann::json{{"available", true},
                          {"draftId", draft->id},
                          {"currentVersionId", text_or_null(draft->current_version_id)},
                          {"sentVersionId", text_or_null(draft->sent_version_id)},
                          {"dismissed", draft->dismissed},
                          {"updatedAt", draft->updated_at},
                          {"versions", std::move(versions)}};
}

// Adds one event for the draft and one for each version, then sorts, as versions arrive with the
// highest number first. Version 2 at 500 and version 1 at 300 add "Draft persisted" at 300,
// "Version 2 created" at 500 and "Version 1 created" at 300; sorting moves version 1 ahead of
// version 2. timeline must be an array, which the caller checks.
void merge_draft_timeline(nlohmann::json& timeline, const nlohmann::json& versions) {
    std::optional<std::int64_t> earliest;
    // Looks at each version instead of taking the last one, because the list is ordered by number
    // and not by time. A createdAt that isn't a whole number is passed over.
    for (const auto& version : versions)
        if (auto created = tovik::json::whole_number(tovik::json::member_or_null(version, "createdAt")))
            earliest = earliest ? std::min(*earliest, *created) : *created;
    // Added before the version events so that the stable sort keeps it ahead of the first version,
    // which has the same timestamp.
    if (!versions.empty() && earliest)
        timeline.push_back({{"event", "Draft persisted"}, {"timestamp", *earliest}});
    // versions is const, so operator[] relies on both keys being there; read_draft_version_row
    // sets them in each object.
    for (const auto& version : versions)
        timeline.push_back({{"event", "Version " + version["versionNumber"].dump() + " created"},
                            {"timestamp", version["createdAt"]}});
    sort_timeline_by_timestamp(timeline);
}

}  // namespace

void sort_timeline_by_timestamp(nlohmann::json& timeline) {
    // Anything but an array is left as it is, so callers may pass a decoded value of unknown
    // shape.
    if (!timeline.is_array())
        return;
    // The sort helper works on a vector, so the entries are copied out and the whole array is
    // replaced afterwards.
    std::vector<nlohmann::json> entries(timeline.begin(), timeline.end());
    tovik::json::sort_json_items_by_integer_key(entries, "timestamp");
    timeline = std::move(entries);
}

Result<nlohmann::json> load_ai_inspector_request(store::Database& connection, std::string_view request_id) {
    std::string sql =
        "SELECT r.id,r.operation_id,r.acceptance_session_id,r.run_id,r.responsibility_id,r.recipe_id,r.recipe_version,"
        "r.task_id,r.stage_id,r.skill_id,r.skill_version,r.prompt_id,r.prompt_version,r.provider_id,r.model_id,"
        "r.requested_capability,r.routing_reason,r.started_at,r.completed_at,r.latency_ms,r.retry_count,r.status,"
        "r.validation_json,r.error_category,r.fallback_used,r.input_snapshot_json,r.output_snapshot_json,"
        "r.replay_metadata_json,r.created_at,r.provider_attempt_count,r.timeout_outcome,r.cancellation_outcome,"
        "r.cost_unknown,r.blocked_policy_layer,r.accounted_cost_usd,u.input_tokens,u.output_tokens,u.cached_tokens,"
        "u.estimated_cost_usd,u.actual_cost_usd,";
    // The receipt has to be the last column, where read_overview_row expects index 40. The LEFT
    // JOIN keeps requests that have no usage record; an inner join would report them as not found.
    sql.append(k_cost_receipt_subselect)
        .append(" FROM ai_requests r LEFT JOIN ai_usage_records u ON u.request_id=r.id WHERE r.id=?1");
    auto overview = TRY(store::query_row(connection, sql, read_overview_row, request_id));
    if (!overview)
        return fail("AI request not found");

    // The plan and step results reach the answer only through the debug object, so they are
    // dropped when the request has no snapshot.
    nlohmann::json plan = load_responsibility_plan_diagnostics(connection, *overview);
    nlohmann::json step_execution = load_step_execution(connection, request_id);
    auto snapshot = TRY(store::query_row(
        connection,
        "SELECT assembled_context_json,required_context_json,optional_context_json,pruned_context_json,"
        "grounding_sources_json,approved_user_facts_json,policy_instructions,output_schema_json,rendered_prompt,"
        "prompt_parts_json,provider_request_json,provider_response_json,raw_provider_text,parser_failure,"
        "validation_stages_json,grounding_claims_json,budget_json,retry_trace_json,routing_trace_json,timeline_json "
        "FROM ai_request_debug_snapshots WHERE request_id=?1",
        read_snapshot_row, request_id));
    // Must run before the snapshot is moved into debug, since it reads the context through this
    // pointer. A null pointer makes it compare with an empty context.
    nlohmann::json replay =
        TRY(compare_with_earlier_replay(connection, request_id, *overview, snapshot ? &*snapshot : nullptr));
    nlohmann::json versions = TRY(load_request_message_draft(connection, request_id));

    nlohmann::json debug;
    if (snapshot) {
        // snapshot is moved from here on; the steps below must use debug.
        debug = std::move(*snapshot);
        // push_back throws on a value such as an object or a string, so a stored timeline of
        // another type is left unchanged and gets no draft events.
        if (debug["timeline"].is_array())
            merge_draft_timeline(debug["timeline"], versions["versions"]);
        debug["responsibilityPlan"] = std::move(plan);
        debug["stepExecution"] = std::move(step_execution);
    } else {
        // Only the debug part is reduced here; the overview, replay comparison and draft versions
        // are still returned.
        debug = {{"captureAvailable", false}, {"reason", "This request predates developer-inspector capture."}};
    }
    // The overview is moved only now because the plan and replay lookups read it by reference.
    return nlohmann::json{{"overview", std::move(*overview)},
                          {"debug", std::move(debug)},
                          {"replay", std::move(replay)},
                          {"versions", std::move(versions)}};
}

}  // namespace tovik::ai
