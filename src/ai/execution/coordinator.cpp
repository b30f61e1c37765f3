/*
 * Carries one AI skill request from its raw form to a recorded result. A CallState is filled stage
 * by stage with the step and skill, the provider and account, the policy, the route and the fitted
 * context; later stages read what earlier ones left there, so their order matters. A refusal found
 * after the policy is resolved becomes a failed result that is recorded and returned, while store
 * and setup failures return as errors. A request that passes goes through the attempt loop, and
 * its result is recorded in one transaction, then masked. Calls run one at a time under a
 * process-wide lock.
 */
#include "ai/execution/coordinator.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "ai/ai_policy.h"
#include "ai/execution/execution_state.h"
#include "ai/execution/redaction.h"
#include "ai/execution/request_records.h"
#include "ai/execution/skill_policies.h"
#include "ai/model_catalogue.h"
#include "ai/model_routing.h"
#include "ai/provider_connection_queries.h"
#include "ai/skills/skill_definitions.h"
#include "ai/skills/skill_preflight.h"
#include "ai/skills/skill_prompt.h"
#include "ai/skills/skill_sets.h"
#include "ai/skills/skill_templates.h"
#include "ai/spending.h"
#include "ai/stage_cancellation.h"
#include "store/app_tables/library_installations.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::ai::execution {

namespace {

constexpr std::string_view k_step_changed = "This saved step changed. Reopen the step before testing its prompt.";

// One AI call at a time in the process. A call that ends by an unexpected exception
// leaves the lock poisoned for the rest of the process, as a half-finished call may have
// left its reservations and records in a state no later call should build on.
std::mutex g_execution_lock;
bool g_execution_poisoned = false;  // guarded by g_execution_lock

bool is_live_provider(std::string_view provider) { return provider == "openai" || provider == "anthropic"; }

// Builds a validation with a single issue. routing_failure overrides the default outcome, so that
// a missing route can be told apart from a refusal.
records::AiValidationResult disallowed(std::string category, std::string path, std::string message,
                                       records::AiValidationOutcome outcome = records::AiValidationOutcome::disallowed) {
    records::AiValidationResult validation;
    validation.outcome = outcome;
    validation.issues.push_back({std::move(category), std::move(path), std::move(message), false});
    return validation;
}

// Everything the recorder writes besides the result, borrowed from the call's state.
RecordingInputs recording_inputs(const CallState& state, const nlohmann::json& metadata, const nlohmann::json* output) {
    // The pointers reach into `state`, `metadata` and `output`, so the inputs must be used before
    // any of these ends; callers build them inside the record_ai_request call itself. A null
    // `output` means the call produced none, a null `resolved` that no saved step stands behind
    // it.
    RecordingInputs inputs;
    inputs.output = output;
    inputs.replay_metadata = &metadata;
    inputs.policy = &state.policy;
    inputs.trace = &state.trace;
    inputs.resolved = state.resolved ? &*state.resolved : nullptr;
    inputs.skill = &state.skill;
    inputs.prompt = &state.prompt;
    inputs.known_secrets = state.known_secrets;
    return inputs;
}

// The result as its caller may pass it on: a key of the call that the model repeated, or
// that a message or the context quotes, is masked as it is in the stored records.
void mask_result_secrets(records::AiSkillResult& result, const std::vector<std::string>& secrets) {
    if (secrets.empty())
        return;
    result.output = mask_known_secrets(result.output, secrets);
    for (records::AiValidationIssue& issue : result.validation.issues) {
        issue.path = mask_known_secrets(std::move(issue.path), secrets);
        issue.message = mask_known_secrets(std::move(issue.message), secrets);
    }
    result.routing.reason = mask_known_secrets(std::move(result.routing.reason), secrets);
    for (records::AiContextItem& item : result.assembled_context)
        item.value = mask_known_secrets(item.value, secrets);
}

// Ends a call before its provider is asked. The refusal is an ordinary result with a failed
// validation, not an error, and it takes the routing and observability the state holds by then, so
// callers set those fields first.
Result<records::AiSkillResult> early_outcome(CallState& state, records::AiValidationResult validation,
                                             std::string category, const nlohmann::json& metadata) {
    records::AiSkillResult result =
        new_failed_ai_skill_result(state.request, state.skill, state.prompt, state.routing, std::move(validation),
                                   std::move(category), state.observability);
    // The request's records are one change: in a transaction of their own unless the
    // caller's connection is already in one.
    std::optional<store::Transaction> transaction;
    if (state.connection.is_autocommit())
        transaction.emplace(TRY(store::Transaction::begin(state.connection, store::TransactionKind::Immediate)));
    TRY(record_ai_request(state.connection, state.request, result, recording_inputs(state, metadata, nullptr)));
    // Inside a caller's transaction `transaction` is empty, and the records become final only when
    // the caller commits.
    if (transaction)
        TRY(transaction->commit());
    return result;
}

Result<records::AiSkillResult> routing_failure(CallState& state, std::string message, std::string category) {
    // No model was chosen, so the routing holds placeholders. The message is needed twice, as
    // routing reason and as validation issue, and is therefore copied, not moved.
    state.routing = records::AiRoutingDecision{"unresolved", "unresolved", state.capability, message, false};
    return early_outcome(state,
                         disallowed("routing", "model", message, records::AiValidationOutcome::provider_unavailable),
                         std::move(category), nlohmann::json{{"sanitized", true}, {"routingFailed", true}});
}

// The first half of a call's setup. A prompt test of a plan step must still find that step
// with the account and model the user reviewed; the step's saved route then supplies the
// provider, model override and approval policy; last, the skill, its prompt version and its
// first required capability are looked up. Fails with the sentence of the first check that
// does not hold.
Result<> resolve_step_and_skill(CallState& state, const std::optional<records::PromptTestReview>& review) {
    records::AiSkillRequest& request = state.request;
    const bool reviewing_step = review && review->plan_step_id;
    // The reviewed step replaces the stage id the request came with, such as "prompt-test" from
    // the message fixture, before the route lookup below uses it. Without a task there is no saved
    // step to look up.
    if (reviewing_step) {
        request.stage_id = review->plan_step_id;
        if (!request.task_id)
            return fail(std::string(k_step_changed));
    }
    // Without a task or a resolver `resolved` stays empty, and the request's own provider, model
    // and policy stand.
    if (request.task_id && state.services.resolve_step_route)
        state.resolved = TRY(state.services.resolve_step_route(state.connection, *request.task_id, request.skill_id,
                                                               request.run_id, request.stage_id));
    if (reviewing_step) {
        if (!state.resolved || state.resolved->step_id != *review->plan_step_id)
            return fail(std::string(k_step_changed));
        // Only the presence of an account can be checked here; whether it is still the one to be
        // billed is compared in resolve_provider_and_account, once the account is chosen.
        if (!review->expected_account || review->expected_account->empty())
            return fail("Choose a billing account before testing this prompt.");
        // Compares optional values: a step that no longer names a model also differs from the
        // reviewed one, while a review without a model skips the check.
        if (review->expected_model && state.resolved->model_id != review->expected_model)
            return fail("The saved model changed. Reopen the step before testing its prompt.");
    }
    if (state.resolved) {
        const records::ResolvedAiExecution& resolved = *state.resolved;
        // A request that names a test provider keeps it, so a test run on a real task does not
        // turn into a live call; otherwise the step's provider replaces the request's.
        if (!request.provider_kind || !is_test_provider(*request.provider_kind))
            request.provider_kind = resolved.provider_id;
        if (resolved.model_id)
            request.model_selection.stage_override = resolved.model_id;
        // Only tightens: any other approval policy leaves a review that the request already
        // demands in place.
        if (resolved.approval_policy == "ask_first")
            request.policy.human_review_required = true;
    }
    std::vector<records::AiSkillDefinition> skills =
        skills::built_in_skill_definitions(state.services.detector_input_schema);
    auto skill = std::ranges::find(skills, request.skill_id, &records::AiSkillDefinition::id);
    if (skill == skills.end())
        return fail("AI skill not found");
    state.skill = std::move(*skill);
    auto prompt = skills::find_prompt_template(skills::built_in_ai_skills(), state.skill.prompt_id,
                                               state.skill.prompt_version);
    if (!prompt)
        return fail("The skill prompt version is unavailable");
    state.prompt = std::move(*prompt);
    if (state.skill.required_capabilities.empty())
        return fail("Skill has no required capability");
    state.capability = state.skill.required_capabilities.front();
    return {};
}

// The second half: which providers are ready, the provider kind (the first enabled live
// model of the selection that has the capability, else the preferred configured provider),
// and the account to bill, which a task installed from the library must have chosen for
// itself. A prompt test fails when the account differs from the one reviewed; the account's
// default models fill the selection's gaps. Answers whether the installed task lacks an
// account of its own.
Result<bool> resolve_provider_and_account(CallState& state, const std::optional<records::PromptTestReview>& review) {
    records::AiSkillRequest& request = state.request;
    for (const std::string& provider : TRY(list_ready_ai_provider_ids(state.connection)))
        state.available_providers.insert(provider);
    for (std::string_view provider : {"mock", "deterministic", "replay"})
        state.available_providers.insert(std::string(provider));
    state.connections = TRY(list_ai_provider_configurations(state.connection));

    if (!request.provider_kind) {
        const records::AiModelSelection& selection = request.model_selection;
        // Goes from the most specific choice to the most general, and the first usable model wins.
        // With no stage override, a task override naming a disabled model and a usable capability
        // default, the provider comes from the capability default. The chosen account's own
        // defaults are not in the selection yet, since that account is found by the provider
        // settled here.
        for (const std::optional<std::string>* model_id :
             {&selection.stage_override, &selection.task_override, &selection.capability_account_default,
              &selection.general_account_default}) {
            if (!*model_id)
                continue;
            const records::AiModel* model = find_catalogue_model(**model_id);
            if (model && model->enabled && is_live_provider(model->provider_id) &&
                std::ranges::find(model->capabilities, state.capability) != model->capabilities.end()) {
                request.provider_kind = model->provider_id;
                break;
            }
        }
        if (!request.provider_kind)
            request.provider_kind = TRY(preferred_configured_ai_provider(state.connection));
    }
    const std::string& kind = *request.provider_kind;

    bool needs_own_account = false;
    // An installed task may not fall back on an account it was not given: without a resolved step,
    // or with one whose credential was not chosen for the task, `account` stays empty. Test
    // providers skip the question.
    if (is_live_provider(kind) && request.task_id &&
        (state.resolved || request.run_id || skills::is_grounded_skill_id(request.skill_id))) {
        if (TRY(store::worker_has_library_installation(state.connection, *request.task_id)))
            needs_own_account = !state.resolved || records::credential_not_chosen_for_task(*state.resolved);
    }
    if (!needs_own_account) {
        auto account = std::ranges::find_if(state.connections, [&](const AiProviderConfiguration& connection) {
            if (connection.provider_id != kind || !connection.enabled || connection.status != "ready")
                return false;
            // With a saved step only the account it refers to will do; without one, the first
            // enabled and ready account of the provider in list order is taken.
            return !state.resolved || state.resolved->credential_reference == connection.id;
        });
        if (account != state.connections.end())
            state.account = *account;
    }
    // Also catches the case in which no account was found at all.
    if (review && review->expected_account && (!state.account || state.account->id != *review->expected_account))
        return fail("The billing account changed. Reopen the step to review its account before testing.");
    if (state.account) {
        records::AiModelSelection& selection = request.model_selection;
        const nlohmann::json& defaults = state.account->capability_defaults;
        // The checks must come before the read: indexing a constant JSON object by a key it lacks
        // is undefined, and reading a non-string as a string throws, which would poison the
        // coordinator.
        if (!selection.capability_account_default && defaults.is_object() && defaults.contains(state.capability) &&
            defaults[state.capability].is_string())
            selection.capability_account_default = defaults[state.capability].get<std::string>();
        if (!selection.general_account_default)
            selection.general_account_default = state.account->general_model;
    }
    return needs_own_account;
}

// Layers the limits: the skill's base, the request's policy merged into it, then the budget of the
// saved step. Flattening comes last, as its result is what the later stages read.
void resolve_policy(CallState& state) {
    records::AiPolicy policy = skill_base_ai_policy(state.skill.id, state.request.acceptance_session_id);
    merge_ai_policy(policy, state.request.policy);
    if (state.resolved)
        apply_stage_budget_policy(policy, state.resolved->budget_policy);
    state.policy = flatten_ai_policy(policy);
}

Result<records::AiSkillResult> run_stages(CallState& state, const std::optional<records::PromptTestReview>& review) {
    TRY(resolve_step_and_skill(state, review));
    bool needs_own_account = TRY(resolve_provider_and_account(state, review));
    resolve_policy(state);
    // Made once the setup has filled in the request, and before the first failure that can be
    // recorded, because early_outcome puts it into the result.
    state.observability = new_ai_operation_observability(state.request);
    const records::AiPolicy& policy = state.policy;
    records::AiSkillRequest& request = state.request;

    // Comes before the general account check, since an installed task without its own account has
    // an empty `account` too and would otherwise be told to reconnect one.
    if (needs_own_account)
        return routing_failure(state,
                               "Choose and save a billing account in this installed task\u2019s AI model settings before "
                               "running the step.",
                               "provider_not_configured");
    if (state.resolved && is_live_provider(*request.provider_kind) && !state.account)
        return routing_failure(state,
                               "The selected AI account is unavailable. Reconnect it in Settings, or choose a ready "
                               "account in the step and start a new run.",
                               "provider_not_configured");
    auto routed = route_ai_model(state.capability, request.model_selection, policy, state.available_providers,
                                 request.provider_kind);
    if (!routed)
        return routing_failure(state, routed.error(), "routing_failure");
    state.routing = *routed;

    double run_spent = TRY(spent_in_budget_scope(state.connection, BudgetScopeColumn::RunId, request.run_id, std::nullopt));
    double session_spent = TRY(spent_in_budget_scope(state.connection, BudgetScopeColumn::AcceptanceSessionId,
                                                     request.acceptance_session_id, std::nullopt));
    // What is left never goes below zero: with a limit of 2.00 and 2.30 spent it is 0, not -0.30.
    // Without a limit the field is not filled in.
    if (policy.max_run_cost_usd)
        state.observability.run_budget_remaining_before_usd = std::max(0.0, *policy.max_run_cost_usd - run_spent);
    if (policy.max_acceptance_session_cost_usd)
        state.observability.acceptance_budget_remaining_before_usd =
            std::max(0.0, *policy.max_acceptance_session_cost_usd - session_spent);
    state.observability.operation_cost_ceiling_usd = policy.max_operation_cost_usd;
    state.observability.configured_max_output_tokens = policy.max_output_tokens.value_or(600);

    // Checked ahead of input and policy, so a cancelled stage is reported as cancelled even when
    // its input would have been refused as well.
    if (TRY(is_ai_stage_cancelled(state.connection, request.run_id, request.stage_id))) {
        state.observability.cancellation_outcome = "cancelled_before_request";
        state.observability.blocked_policy_layer = "operation";
        return early_outcome(state, disallowed("cancelled", "request", "The AI stage was cancelled"), "cancelled",
                             nlohmann::json{{"sanitized", true}, {"cancelled", true}});
    }
    const nlohmann::json sanitized{{"sanitized", true}};
    records::AiValidationResult preflight = skills::preflight_ai_skill_input(state.skill, request.input);
    if (preflight.outcome != records::AiValidationOutcome::valid) {
        state.observability.blocked_policy_layer = "skill";
        return early_outcome(state, std::move(preflight), "missing_information", sanitized);
    }
    records::AiValidationResult checked = check_ai_policy(state.capability, policy);
    if (checked.outcome == records::AiValidationOutcome::disallowed) {
        state.observability.blocked_policy_layer = "operation";
        return early_outcome(state, std::move(checked), "policy_failure", sanitized);
    }
    // Holds either the items the skill may use or the validation that says what is missing; the
    // items are moved out below, once the refusal is ruled out.
    EligibleContext eligible = select_eligible_context(state.skill, request.context);
    if (auto* missing = std::get_if<records::AiValidationResult>(&eligible)) {
        state.observability.blocked_policy_layer = "skill";
        return early_outcome(state, std::move(*missing), "missing_information", sanitized);
    }

    // The tighter limit applies: 8000 and 6000 give 6000, and one alone is taken as it is. With
    // neither, the limit stays empty and the assembly below gets the largest 64-bit value, in
    // effect no limit.
    if (policy.max_tokens && policy.max_input_tokens)
        state.input_token_limit = std::min(*policy.max_tokens, *policy.max_input_tokens);
    else if (policy.max_tokens || policy.max_input_tokens)
        state.input_token_limit = policy.max_tokens ? policy.max_tokens : policy.max_input_tokens;
    // A provider receives, beside the prompt, the input as the user message and the output
    // schema; the prompt does not carry the input again, so each is counted once.
    if (!is_test_provider(state.routing.provider_id))
        state.base_estimate =
            skills::estimate_json_tokens(request.input) + skills::estimate_json_tokens(state.skill.output_schema);
    // Passed both to the assembly, which fits the context to the limit, and to the rendering, so
    // that both work from the same prompt text.
    const std::optional<std::string> step_prompt = state.resolved ? state.resolved->prompt_body : std::nullopt;
    auto assembled = skills::assemble_skill_context(
        state.prompt, state.skill.optional_context_sources,
        std::move(std::get<std::vector<records::AiContextItem>>(eligible)),
        state.input_token_limit.value_or(std::numeric_limits<std::uint64_t>::max()), step_prompt, state.base_estimate);
    if (auto* too_large = std::get_if<skills::ContextTooLarge>(&assembled)) {
        state.observability.blocked_policy_layer = "skill";
        state.observability.omitted_context_ids = too_large->dropped_ids;
        state.observability.input_token_estimate = too_large->input_token_estimate;
        return early_outcome(state, std::move(too_large->validation), "context_too_large", sanitized);
    }
    auto& fitted = std::get<skills::AssembledSkillContext>(assembled);
    state.observability.omitted_context_ids = std::move(fitted.dropped_ids);
    state.observability.input_token_estimate = fitted.input_token_estimate;
    state.assembled = std::move(fitted.items);
    state.rendered_prompt = skills::build_skill_prompt(state.prompt, state.assembled, step_prompt);
    state.trace.rendered_prompt = state.rendered_prompt;

    LoopResult loop = TRY(run_attempt_loop(state));
    records::AiSkillResult result = TRY(finish_ai_result(state, loop));

    // A step with a prompt of its own is reported under that prompt's id and version instead of
    // the template's. This must precede the recording, which is given the result.
    if (state.resolved && state.resolved->prompt_body) {
        result.prompt_id = state.resolved->prompt_id;
        result.prompt_version = static_cast<std::uint32_t>(state.resolved->prompt_version);
    }
    // The link, the request record and the account name are one change: a failure before the
    // commit leaves none of them. The reservations are found by the loop's execution id and get
    // the request id that the finished result carries.
    auto transaction = TRY(store::Transaction::begin(state.connection, store::TransactionKind::Immediate));
    auto link = TRY(state.connection.prepare("UPDATE ai_cost_reservations SET request_id=?2 WHERE execution_id=?1"));
    TRY(link.bind_all(loop.execution_id, result.request_id));
    TRY(link.run());
    const nlohmann::json metadata{
        {"providerReference", loop.provider_reference ? nlohmann::json(*loop.provider_reference) : nlohmann::json()},
        {"sanitized", true}};
    TRY(record_ai_request(state.connection, request, result,
                          recording_inputs(state, metadata, result.output.is_null() ? nullptr : &result.output)));
    // Without a saved step the recorder is given no route that could name the account, so it is
    // added here, and only after an attempt at a live provider; otherwise the request would name
    // an account that had no part in it.
    if (!state.resolved && !is_test_provider(state.routing.provider_id) &&
        state.observability.provider_attempt_count > 0 && state.account) {
        auto credential = TRY(state.connection.prepare(
            "UPDATE ai_requests SET credential_reference=?2,credential_display_name=?3 WHERE id=?1"));
        TRY(credential.bind_all(result.request_id, state.account->id, state.account->display_name));
        TRY(credential.run());
    }
    TRY(transaction.commit());
    // Comes after the recording, which is handed the secrets and does its own masking.
    mask_result_secrets(result, state.known_secrets);
    return result;
}

}  // namespace

Result<records::AiSkillResult> run_ai_execution(store::Database& connection, records::AiSkillRequest request,
                                                const std::optional<records::PromptTestReview>& review,
                                                const AiExecutionServices& services) {
    // Held until the result is returned, the wait for the provider included, so other calls queue
    // here.
    std::lock_guard lock(g_execution_lock);
    if (g_execution_poisoned)
        return fail("The AI execution coordinator is unavailable");
    try {
        CallState state{.connection = connection, .services = services, .request = std::move(request)};
        return run_stages(state, review);
    } catch (...) {
        // Failures returned as a Result do not come this way; only an exception does, such as a
        // failed allocation. The guard stands outside the try block, so the lock is still held for
        // this write. Nothing resets the flag, so later calls are refused until the process
        // restarts.
        g_execution_poisoned = true;
        return fail("The AI execution coordinator is unavailable");
    }
}

}  // namespace tovik::ai::execution
