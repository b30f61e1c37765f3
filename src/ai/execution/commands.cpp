/*
 * Gives the AI skills their command entry points. A test run and a prompt test both go to
 * run_ai_execution on a store connection opened for that call; they differ in where the request
 * comes from, the caller in the first case and a fixed fixture in the second. The registry is put
 * together from the built-in lists. The command handlers unpack the arguments, and an error on the
 * way becomes the command's answer.
 */
#include "ai/execution/commands.h"

#include "ai/ai_policy.h"
#include "ai/model_catalogue.h"
#include "ai/record_ids.h"
#include "ai/skills/skill_definitions.h"
#include "ai/skills/skill_sets.h"
#include "ai/skills/skill_templates.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "records/ai/prompt_test_input_kind.h"
#include "store/sqlite/connection.h"

namespace tovik::ai::execution {

namespace {

using Answer = Result<platform::shell::AnswerBody>;

// Builds the request from constants and takes only the skill and worker ids from `input`, so no
// message text of the caller's enters the test.
records::AiSkillRequest message_fixture_request(const records::StepAiPromptTestInput& input) {
    using nlohmann::json;
    records::AiSkillRequest request;
    request.skill_id = input.skill_id;
    request.input = json{{"intent", "availability_question"},
                         {"recipient_display_name", nullptr},
                         {"channel", "Test preview"},
                         {"subject", nullptr},
                         {"relevant_facts", json::array()},
                         {"user_approved_questions", json::array({"Is this still available?"})},
                         {"approved_user_facts", json::array()},
                         {"source_references", json::array({"prompt-test-input"})},
                         {"tone_preference", "polite and concise"},
                         {"length_preference", "brief"},
                         {"prohibited_claims", json::array()},
                         {"prohibited_topics", json::array()},
                         {"required_inclusions", json::array()},
                         {"optional_inclusions", json::array()},
                         {"previous_message_context", nullptr},
                         {"revision_instruction", nullptr},
                         {"maximum_output_length", 500},
                         {"action_policy_metadata", {{"draftOnly", true}, {"externalSideEffectsAllowed", false}}}};
    // Its id matches the entry in source_references above, so the reference in the input leads to
    // an item of the context.
    records::AiContextItem item;
    item.id = "prompt-test-input";
    item.category = "current_stage_inputs";
    item.value = json{{"approvedQuestion", "Is this still available?"}};
    item.provenance.source_type = "safe_prompt_test";
    item.provenance.source_id = "prompt-test-input";
    item.provenance.user_confirmed = true;
    item.provenance.timestamp = ai_clock_now_ms();
    item.provenance.version = "1";
    request.context.push_back(std::move(item));
    // Starts from the system policy and then demands review and drafts only, whatever the system
    // defaults say.
    request.policy = default_system_ai_policy();
    request.policy.human_review_required = true;
    request.policy.automatic_execution = "draft_only";
    // The worker doubles as the task, which is what lets the coordinator look up the step's saved
    // route. The stage id set below gives way to the reviewed step's id when the review names one.
    request.responsibility_id = input.worker_id;
    request.task_id = input.worker_id;
    request.recipe_version = 1;
    request.stage_id = "prompt-test";
    request.operation_id = new_hashed_record_id("prompt_test", "message");
    return request;
}

}  // namespace

Result<records::AiSkillResult> run_ai_test_harness(records::AiSkillRequest request,
                                                   const AiExecutionServices& services) {
    // Filled in before the coordinator sees the request: left empty, the coordinator would pick a
    // provider itself, which may be a live one.
    if (!request.provider_kind)
        request.provider_kind = "deterministic";
    auto connection = TRY(store::open_database());
    return run_ai_execution(connection, std::move(request), std::nullopt, services);
}

Result<records::AiSkillResult> test_step_ai_prompt(const records::StepAiPromptTestInput& input,
                                                   const AiExecutionServices& services) {
    // Marketing skills have a test of their own when the services supply one. Without it they go
    // on to the next check, which refuses every skill but the one with a fixture, before a
    // connection is opened.
    if (skills::is_marketing_skill(input.skill_id) && services.marketing_prompt_test)
        return services.marketing_prompt_test(input, services);
    if (input.skill_id != "grounded-message-composer")
        return fail("A safe no-side-effect prompt fixture is not available for this step yet");
    auto connection = TRY(store::open_database());
    return run_ai_execution(connection, message_fixture_request(input), input.review, services);
}

records::AiFoundationRegistry get_ai_foundation_registry(const AiExecutionServices& services) {
    records::AiFoundationRegistry registry;
    registry.providers = builtin_ai_adapters();
    registry.models = builtin_ai_model_catalog();
    registry.capabilities = builtin_ai_capabilities();
    registry.context_categories = ai_context_sections();
    registry.skills = skills::built_in_skill_definitions(services.detector_input_schema);
    registry.prompts = skills::built_in_ai_skills();
    return registry;
}

// Each handler holds its own share of `services`, so they live as long as the table keeps the
// handler, even after the caller has let go.
void register_execution_commands(ipc::CommandTable& table, std::shared_ptr<const AiExecutionServices> services) {
    table.add("run_ai_test_harness", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  auto request = TRY(args.required<records::AiSkillRequest>("input"));
                  return ipc::written_answer(TRY(run_ai_test_harness(std::move(request), *services)));
              });
    table.add("test_step_ai_prompt", ipc::Execution::asynchronous,
              [services](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  auto input = TRY(args.required<records::StepAiPromptTestInput>("input"));
                  return ipc::written_answer(TRY(test_step_ai_prompt(input, *services)));
              });
    table.add("get_ai_foundation_registry", ipc::Execution::synchronous,
              [services](const ipc::CommandArgs&, const ipc::CommandContext&) -> Answer {
                  return ipc::written_answer(get_ai_foundation_registry(*services));
              },
              ipc::StoreUse::reads);
}

}  // namespace tovik::ai::execution
