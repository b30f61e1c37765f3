/*
 * Turns what the provider loop left behind into the finished AiSkillResult. post_process_output
 * and check_call_output prepare and judge an output, and finish_ai_result settles status, usage
 * and validation from the LoopResult. It moves the validation and output out of that LoopResult,
 * so one loop can be finished once. The latency and cancellation checks come after the outcome is
 * settled and override it, cancellation last. Budget and cancellation notes gather in the
 * CallState's observability, which is copied into the result at the very end.
 */
#include <algorithm>

#include "ai/execution/execution_state.h"
#include "ai/execution/request_records.h"
#include "ai/failure_categories.h"
#include "ai/model_catalogue.h"
#include "ai/record_ids.h"
#include "ai/skills/skill_output_validation.h"
#include "ai/spending.h"
#include "ai/stage_cancellation.h"
#include "support/text.h"

namespace tovik::ai::execution {

namespace {

using nlohmann::json;
using records::AiValidationOutcome;

// An output that still waits for approval counts as accepted, so its call ends "completed" and no
// fallback is tried for it.
bool is_accepted(AiValidationOutcome outcome) {
    return outcome == AiValidationOutcome::valid || outcome == AiValidationOutcome::valid_requires_approval;
}

// Trailing Unicode white space cut from the end of `text`.
void trim_end(std::string& text) {
    // White space may take several bytes in UTF-8, so the cut is made on whole code points;
    // cutting bytes could split a character.
    std::u32string code_points = support::decode_utf8(text);
    std::size_t end = code_points.size();
    while (end > 0 && support::is_white_space(code_points[end - 1]))
        --end;
    // The text is encoded again only when something was cut, so otherwise it keeps its exact
    // bytes.
    if (end != code_points.size())
        text = support::encode_utf8(std::u32string_view(code_points).substr(0, end));
}

// Repeats whole passes over the ids until one cuts nothing, because removing one marker can expose
// another whose id was already tried. With ids a and b, "Fact [a] [b]" loses "[b]" in the first
// pass and "[a]" in the second, leaving "Fact"; the third pass changes nothing and ends the loop.
// White space is trimmed only after a cut, so a text without a marker stays as it was.
void strip_text(std::string& text, const std::vector<std::string>& ids) {
    bool changed = true;
    while (changed) {
        changed = false;
        for (const std::string& id : ids)
            for (const std::string& marker : {"(source: " + id + ")", "(" + id + ")", "[" + id + "]"})
                if (text.ends_with(marker)) {
                    text.resize(text.size() - marker.size());
                    trim_end(text);
                    changed = true;
                }
    }
}

// Ties a skill to the two traces a used fallback leaves: the suffix joins the routing reason, and
// the marker becomes the last attempt's termination reason.
struct FallbackMark {
    std::string_view skill, suffix, marker;
};

// finish_ai_result looks the skill up here before it asks for a fallback, so a skill without an
// entry gets none even when the service is set.
constexpr FallbackMark k_fallback_marks[] = {
    {"grounded-content-planner", "; deterministic grounded plan fallback after provider output validation",
     "grounded_plan_fallback_used"},
    {"grounded-marketing-content-composer", "; deterministic grounded draft fallback after provider output validation",
     "grounded_draft_fallback_used"},
    {"grounded-brand-brief-builder", "; deterministic exact-source brief fallback after provider output validation",
     "grounded_brand_brief_fallback_used"},
};

}  // namespace

// Walks arrays and object values down to each string and rewrites it in place. Member names,
// numbers, booleans and nulls stay untouched, and so does a marker in the middle of a text.
void strip_trailing_citation_markers(json& output, const std::vector<std::string>& ids) {
    if (output.is_string()) {
        std::string text = output.get<std::string>();
        strip_text(text, ids);
        output = std::move(text);
    } else if (output.is_array() || output.is_object()) {
        for (json& element : output)
            strip_trailing_citation_markers(element, ids);
    }
}

void post_process_output(const CallState& state, json& output) {
    if (skill_has_deterministic_fallback(state.skill.id)) {
        // Only ids of the assembled context count as citations, so other bracketed endings
        // survive.
        std::vector<std::string> ids;
        for (const records::AiContextItem& item : state.assembled)
            ids.push_back(item.id);
        strip_trailing_citation_markers(output, ids);
    } else if (state.skill.id == "missing-information-detector" && state.routing.provider_id != "replay") {
        // The input is const, and the const operator[] of nlohmann::json must not be asked for an
        // absent member, so each read is guarded by contains. A null deterministic_requirement
        // counts as not used, and required_facts that is no array counts as 0: {"required_facts":
        // ["x", "y"]} gives false and 2.
        const json& input = state.request.input;
        bool deterministic = input.is_object() && input.contains("deterministic_requirement") &&
                             !input["deterministic_requirement"].is_null();
        std::size_t required = input.is_object() && input.contains("required_facts") && input["required_facts"].is_array()
                                   ? input["required_facts"].size()
                                   : 0;
        json metadata{{"provider_invoked", !is_test_provider(state.routing.provider_id)},
                      {"deterministic_requirement_used", deterministic},
                      {"validated_requirement_count", required}};
        // Only an object or null can carry the member; any other answer is left as it is
        // and fails the schema check.
        if (output.is_null())
            output = json::object();
        // Replaces any validation_metadata the answer brought along, so these values come from the
        // call state and not from the model.
        if (output.is_object())
            output["validation_metadata"] = std::move(metadata);
    }
}

records::AiValidationResult check_call_output(const CallState& state, const json& output) {
    // A copy of the service's checks, so the pointer to this request's input never lands in the
    // shared settings. It points into `state`, which outlives the validation call.
    skills::GroundingChecks checks = state.services.grounding_checks;
    checks.request_input = &state.request.input;
    return skills::validate_skill_output(state.skill, output, state.assembled,
                                         state.policy.human_review_required.value_or(false), checks);
}

// An error from the store in either spending read or in the cancellation read ends this without a
// result, though `state` may already have been changed by then.
Result<records::AiSkillResult> finish_ai_result(CallState& state, LoopResult& loop) {
    records::AiOperationObservability& seen = state.observability;
    const records::AiPolicy& policy = state.policy;
    records::AiSkillResult result;
    // Measured first, so the store reads and the fallback below don't count towards the latency
    // limit.
    result.latency_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - loop.started).count());

    double run_spent = TRY(spent_in_budget_scope(state.connection, BudgetScopeColumn::RunId, state.request.run_id, std::nullopt));
    double session_spent = TRY(spent_in_budget_scope(state.connection, BudgetScopeColumn::AcceptanceSessionId,
                                                     state.request.acceptance_session_id, std::nullopt));
    // Clamped at zero: a limit of 0.25 with 0.30 spent leaves 0.0, not -0.05. Without a limit the
    // field isn't written.
    if (policy.max_run_cost_usd)
        seen.run_budget_remaining_after_usd = std::max(0.0, *policy.max_run_cost_usd - run_spent);
    if (policy.max_acceptance_session_cost_usd)
        seen.acceptance_budget_remaining_after_usd = std::max(0.0, *policy.max_acceptance_session_cost_usd - session_spent);

    if (loop.last && std::holds_alternative<ProviderSuccess>(*loop.last)) {
        ProviderSuccess& success = std::get<ProviderSuccess>(*loop.last);
        records::AiValidationResult validation = std::move(loop.success_validation);
        // A fallback is tried only for a rejected output, with the service present and the skill
        // in the table above.
        if (!is_accepted(validation.outcome) && state.services.grounded_fallback) {
            auto mark = std::ranges::find(k_fallback_marks, std::string_view(state.skill.id), &FallbackMark::skill);
            if (mark != std::end(k_fallback_marks)) {
                if (std::optional<json> fallback =
                        state.services.grounded_fallback(state.skill.id, state.request.input, state.assembled)) {
                    // The fallback has to pass the same check as the provider's answer. If it
                    // fails, the rejected output and its validation stay, and the call ends
                    // "validation_failed".
                    records::AiValidationResult checked = check_call_output(state, *fallback);
                    if (is_accepted(checked.outcome)) {
                        success.output = std::move(*fallback);
                        validation = std::move(checked);
                        state.routing.fallback_used = true;
                        state.routing.reason += mark->suffix;
                        // back() on an empty vector is undefined, hence the test before it.
                        if (!state.trace.attempts.empty())
                            state.trace.attempts.back().termination_reason = std::string(mark->marker);
                    }
                }
            }
        }
        result.status = is_accepted(validation.outcome) ? "completed" : "validation_failed";
        // A rejected output is handed on too; the status is what tells the caller not to rely on
        // it. The usage stays the provider's even when a fallback replaced the output.
        result.output = std::move(success.output);
        result.usage = success.usage;
        result.validation = std::move(validation);
    } else {
        ProviderFailure failure;
        if (loop.last)
            failure = std::get<ProviderFailure>(*loop.last);
        else {
            // Stands in when the loop ended without any attempt's outcome, so the result still
            // carries a category.
            failure.category = "provider_unavailable";
            failure.message = "Provider execution did not complete";
        }
        // A refusal recorded by the loop brings its own validation, which takes precedence over
        // one built from the failure.
        result.validation = loop.refusal ? *loop.refusal
                                         : provider_failure_validation(failure.category, failure.message, failure.retryable);
        result.status = failure.category == "cost_limit" ? "policy_failed"
                        : failure.category == "cancelled" ? "cancelled"
                                                          : "failed";
        result.error_category = failure.category;
        result.output = nullptr;
        if (failure.usage)
            result.usage = *failure.usage;
        // Usage the failure reported is priced here; without any, the default usage is. The
        // request count and the unknown-cost flag are then overwritten from the observability,
        // which counts the attempts of the whole call.
        result.usage.estimated_cost_usd = price_ai_usage(loop.current_model, result.usage);
        result.usage.requests = seen.provider_attempt_count;
        result.usage.cost_unknown = seen.cost_unknown;
    }
    // The first attempt is no retry. Raising the count to at least 1 keeps the unsigned
    // subtraction from wrapping: 0 and 1 attempts both give 0, 3 give 2.
    result.retry_count = std::max<std::uint32_t>(seen.provider_attempt_count, 1) - 1;
    // Read after the fallback step, which may have set this flag and extended the routing reason.
    result.fallback_used = state.routing.fallback_used;
    result.routing = state.routing;
    result.assembled_context = state.assembled;
    result.skill_id = state.skill.id;
    result.skill_version = state.skill.version;
    result.prompt_id = state.prompt.id;
    result.prompt_version = state.prompt.version;
    result.request_id = new_hashed_record_id("ai_request", state.skill.id);

    // Only a latency above the limit fails; one equal to it passes. The output is kept, but
    // status, category and validation are replaced, even for a call that had already failed.
    if (policy.max_latency_ms && result.latency_ms > *policy.max_latency_ms) {
        result.status = "policy_failed";
        result.error_category = "latency_limit";
        result.validation = records::AiValidationResult{
            AiValidationOutcome::disallowed, {{"policy", "latency", "The maximum latency policy was exceeded", false}}, false};
    }
    // Asked last, so a stage cancelled while the provider was working wins over every earlier
    // status, and its output is dropped.
    if (TRY(is_ai_stage_cancelled(state.connection, state.request.run_id, state.request.stage_id))) {
        result.status = "cancelled";
        result.error_category = "cancelled";
        result.output = nullptr;
        seen.cancellation_outcome = "cancelled_after_response";
        result.validation = records::AiValidationResult{
            AiValidationOutcome::disallowed,
            {{"cancelled", "request", "The AI stage was cancelled before its output could be used", false}},
            false};
    }
    // `seen` refers to the state's own record; copying it earlier would lose the cancellation
    // outcome set just above.
    result.observability = seen;
    return result;
}

}  // namespace tovik::ai::execution
