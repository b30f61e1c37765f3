/*
 * Connects command names to the functions of this area and decides for each whether it runs
 * synchronously or on the pool, and whether it is marked as only reading the store. Functions that
 * need nothing but their input are bound through `ipc::input_command`. Lambdas serve the others:
 * those that need a service from the app, those that take no input, and the generation commands,
 * whose exceptions `pool_command` turns into answers.
 */
#include "creative/commands.h"

#include <exception>
#include <memory>

#include <nlohmann/json.hpp>

#include "creative/budgets/media_budgets.h"
#include "creative/catalogue/capability_catalogue.h"
#include "creative/images/image_generation.h"
#include "creative/records/content_input_mode.h"
#include "creative/video/video_generation.h"
#include "creative/video/video_jobs.h"
#include "records/ai/prompt_inputs.h"
#include "ipc/command_args.h"
#include "ipc/input_command.h"
#include "records/marketing/step_media_generation_inputs.h"

namespace tovik::creative {

namespace {

using Answer = Result<platform::shell::AnswerBody>;

// The background work of a pool command that throws (a library failure the work did not
// turn into a result) answers the command's own sentence rather than a bare exception text.
template <class Input, auto work>
Answer pool_command(const ipc::CommandArgs& args, const ipc::CommandContext&, std::string_view stopped) {
    // Read outside the try block, so a missing or malformed input answers with its own error and
    // without the `stopped` sentence.
    auto input = TRY(args.required<Input>("input"));
    try {
        // A failure that the work returns goes through TRY unchanged; only a thrown exception gets
        // the prefix.
        return TRY(work(input));
    } catch (const std::exception& error) {
        // The exception text is appended directly, which is why each `stopped` sentence passed in
        // ends with a colon and a space.
        return fail(std::string(stopped) + error.what());
    }
}

// Gives `pool_command` one function callable with the request alone. Its `auto` parameter needs a
// single function, and default arguments do not apply in a call through a template argument.
Result<nlohmann::json> refresh_video(const records::VideoGenerationJobRequest& request) {
    return refresh_step_video_generation(request);
}

}  // namespace

void register_commands(ipc::CommandTable& table, CreativeServices services) {
    using ipc::Execution;
    // The handlers outlive this call, so they cannot refer to the `services` parameter. The two
    // that need it each hold a share of this one copy, and as it is const, a synchronous and a
    // pool handler can read it at the same time.
    auto shared = std::make_shared<const CreativeServices>(std::move(services));
    table.add("set_step_content_input_mode", Execution::synchronous,
              ipc::input_command<records::SetStepContentModeInput, set_step_content_input_mode>);
    table.add("get_media_node_budget", Execution::synchronous,
              ipc::input_command<records::MediaNodeBudgetRequest, get_media_node_budget>, ipc::StoreUse::reads);
    table.add("save_media_node_budget", Execution::synchronous,
              ipc::input_command<records::SaveMediaNodeBudgetInput, save_media_node_budget>);
    table.add("save_media_account_budget", Execution::synchronous,
              ipc::input_command<records::SaveMediaAccountBudgetInput, save_media_account_budget>);
    // Both read, hash and may decode a picture of up to 20 MB (a preview reads a video of up
    // to 30 MB), which would hold the window still for as long: they run on the pool.
    table.add("get_creative_artifact_preview", Execution::asynchronous,
              ipc::input_command<records::CreativeArtifactRequest, get_creative_artifact_preview>,
              ipc::StoreUse::reads);
    table.add("import_step_media_input", Execution::asynchronous,
              ipc::input_command<records::ImportStepMediaInput, import_step_media_input>);
    // Written as a lambda because the catalogue function takes no input, while the table calls
    // every handler with the arguments and the context.
    table.add("get_creative_connector_foundation", Execution::synchronous,
              [](const ipc::CommandArgs&, const ipc::CommandContext&) -> Answer {
                  return creative_connector_foundation();
              },
              ipc::StoreUse::reads);
    // The callback is handed on as it is, even when empty; nothing here tests it, so the review
    // function has to cope with both cases.
    table.add("set_creative_artifact_review", Execution::synchronous,
              [shared](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  auto input = TRY(args.required<records::CreativeArtifactReviewInput>("input"));
                  return TRY(set_creative_artifact_review(input, shared->refresh_marketing_run));
              });
    // The download can take up to half a minute per request, so it runs on the pool.
    table.add("import_step_media_from_url", Execution::asynchronous,
              [shared](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Answer {
                  auto input = TRY(args.required<records::ImportStepMediaUrlInput>("input"));
                  return TRY(import_step_media_from_url(input, shared->public_image_fetch));
              });
    // Only this one of the three video commands runs synchronously and is marked as reading;
    // starting and refreshing go to the pool.
    table.add("get_pending_step_video_generation", Execution::synchronous,
              ipc::input_command<records::StepContentInputRequest, get_pending_step_video_generation>,
              ipc::StoreUse::reads);
    // The lambda supplies the third argument of `pool_command`, since a table handler receives
    // only two. The prefix differs per command, so the user can tell which piece of work stopped.
    table.add("start_step_video_generation", Execution::asynchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext& context) -> Answer {
                  return pool_command<records::StartStepVideoGenerationInput, start_step_video_generation>(
                      args, context, "Video generation stopped unexpectedly: ");
              });
    table.add("refresh_step_video_generation", Execution::asynchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext& context) -> Answer {
                  return pool_command<records::VideoGenerationJobRequest, refresh_video>(
                      args, context, "Video status check stopped unexpectedly: ");
              });
    table.add("generate_step_image", Execution::asynchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext& context) -> Answer {
                  return pool_command<records::GenerateStepImageInput, generate_step_image>(
                      args, context, "Image generation stopped unexpectedly: ");
              });
}

}  // namespace tovik::creative
