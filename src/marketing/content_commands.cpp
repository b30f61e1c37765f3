/*
 * Connects sixteen command names to the marketing work functions. Each handler reads its arguments
 * by key, hands them to one work function and turns the result into an answer; the rules about
 * content live in those functions, not here. TRY ends a handler at the first failed step, so a
 * missing argument stops the command before any work starts. Handlers keep no state between calls,
 * and register_content_commands is the sole function visible outside.
 */
#include "marketing/content_commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "marketing/artifacts/artifact_save.h"
#include "marketing/campaigns/campaign_policies.h"
#include "marketing/handoffs/handoff_finishing.h"
#include "marketing/profile/content_formats.h"
#include "marketing/profile/profile_save.h"
#include "marketing/publication/destinations.h"
#include "marketing/publication/publication_jobs.h"
#include "marketing/publication/publication_scheduling.h"
#include "marketing/review/review_state.h"
#include "marketing/sources/source_refresh.h"
#include "marketing/sources/source_images.h"
#include "marketing/workspace/workspace.h"
#include "records/marketing/campaign_inputs.h"
#include "records/marketing/marketing_content_inputs.h"
#include "records/marketing/marketing_inputs.h"
#include "records/marketing/marketing_publication_input.h"

namespace tovik::marketing {

namespace {

using Answer = Result<platform::shell::AnswerBody>;

// The work function is a template argument, so each instantiation is a plain function with the
// signature the command table takes and needs no captured state. Input has to be a type that
// CommandArgs can read from the "input" key.
template <class Input, auto work>
Answer input_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto input = TRY(args.required<Input>("input"));
    // Unwrapping with TRY and returning the bare value lets work functions with different result
    // types share the one Answer type, while an error passes through as it is.
    return TRY(work(input));
}

// For work that takes a single string. The extra key parameter means this does not fit the table's
// handler signature, so each registration wraps it in a small lambda that supplies the key.
template <auto work>
Answer text_command(const ipc::CommandArgs& args, std::string_view key) {
    auto value = TRY(args.required<std::string>(key));
    return TRY(work(value));
}

// Arguments arrive as separate keys here rather than as one "input" object, so the choice is
// filled field by field. Keys read with optional may be left out and stay empty in the choice; the
// other four must be present. Nothing is saved until all of them have been read.
Answer campaign_policies_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    CampaignPolicyChoice choice;
    choice.campaign_id = TRY(args.required<std::string>("campaignId"));
    choice.copy_mode = TRY(args.required<std::string>("copyMode"));
    choice.visual_mode = TRY(args.required<std::string>("visualMode"));
    choice.visual_instructions = TRY(args.optional<std::string>("visualInstructions"));
    choice.allow_on_image_text = TRY(args.required<bool>("allowOnImageText"));
    choice.campaign_name = TRY(args.optional<std::string>("campaignName"));
    choice.cta_mode = TRY(args.optional<std::string>("ctaMode"));
    choice.cta_text = TRY(args.optional<std::string>("ctaText"));
    return TRY(save_marketing_campaign_policies(choice));
}

// The three texts are passed on unchecked, so an unknown entity type or action is for
// set_marketing_review_state to judge.
Answer review_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto entity_type = TRY(args.required<std::string>("entityType"));
    auto id = TRY(args.required<std::string>("id"));
    auto action = TRY(args.required<std::string>("action"));
    return TRY(set_marketing_review_state(entity_type, id, action));
}

Answer handoff_list_command(const ipc::CommandArgs&, const ipc::CommandContext&) {
    nlohmann::json list = nlohmann::json::array();
    // The loop variable is a non-const reference so that each handoff can be moved into the array
    // instead of copied. With no handoffs the answer is an empty array, not null.
    for (nlohmann::json& handoff : TRY(list_marketing_handoffs()))
        list.push_back(std::move(handoff));
    return list;
}

// This command reports success with a null body, so a caller that needs the new state has to ask
// for it separately.
Answer finish_handoff_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    TRY(finish_marketing_handoff(id));
    return nullptr;
}

}  // namespace

// The names and argument keys below are the contract with callers: changing one here breaks
// whoever sends the old one. StoreUse::reads belongs only on a command whose work writes nothing
// to the store.
void register_content_commands(ipc::CommandTable& table) {
    using ipc::Execution;
    // Not marked as a read despite its name, because reading the workspace also refreshes run
    // statuses, and that refresh writes.
    table.add("get_marketing_workspace", Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) {
                  return text_command<get_marketing_workspace>(args, "workerId");
              });
    table.add("save_marketing_profile", Execution::synchronous,
              input_command<records::MarketingProfileInput, save_marketing_profile>);
    // The formats come back as a plain value, not a Result, so there is nothing to unwrap. The
    // explicit Answer return type makes the lambda convert it.
    table.add("list_marketing_formats", Execution::synchronous,
              [](const ipc::CommandArgs&, const ipc::CommandContext&) -> Answer { return list_marketing_formats(); },
              ipc::StoreUse::reads);
    table.add("save_marketing_campaign_policies", Execution::synchronous, campaign_policies_command);
    table.add("set_campaign_occurrence_creative", Execution::synchronous,
              input_command<records::SetCampaignOccurrenceCreativeInput, set_campaign_occurrence_creative>);
    table.add("list_marketing_handoffs", Execution::synchronous, handoff_list_command, ipc::StoreUse::reads);
    table.add("schedule_marketing_handoff", Execution::synchronous,
              input_command<records::ScheduleMarketingHandoffInput, schedule_marketing_handoff>);
    table.add("finish_marketing_handoff", Execution::synchronous, finish_handoff_command);
    table.add("save_marketing_artifact", Execution::synchronous,
              input_command<records::MarketingArtifactInput, save_marketing_artifact>);
    table.add("refresh_marketing_source", Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) {
                  return text_command<refresh_marketing_source>(args, "id");
              });
    // Reading up to four product pages can take a while, so it runs on the pool rather
    // than holding the window.
    table.add("list_marketing_source_images", Execution::asynchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) {
                  return text_command<list_marketing_source_images>(args, "workerId");
              },
              ipc::StoreUse::reads);
    // The explicit return type is needed here because TRY can return an error from the lambda
    // while the last line returns a value, and both must become an Answer.
    table.add("get_marketing_delivery_foundation", Execution::synchronous,
              [](const ipc::CommandArgs&, const ipc::CommandContext&) -> Answer {
                  return TRY(get_marketing_delivery_foundation());
              },
              ipc::StoreUse::reads);
    table.add("schedule_marketing_publication", Execution::synchronous,
              input_command<records::ScheduleMarketingPublicationInput, schedule_marketing_publication>);
    table.add("cancel_marketing_publication", Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) {
                  return text_command<cancel_marketing_publication>(args, "id");
              });
    table.add("update_marketing_draft_delivery", Execution::synchronous,
              input_command<records::MarketingDraftDeliveryInput, update_marketing_draft_delivery>);
    table.add("set_marketing_review_state", Execution::synchronous, review_command);
}

}  // namespace tovik::marketing
