#pragma once
// "Describe it to Tovik" for campaigns: a plain-language initiative becomes a proposed
// campaign of scheduled slots assigning occurrences to tasks. The description is screened
// for credentials, the planner is offered the campaign kinds and the tasks the user chose,
// and an answer that reaches outside them is refused. Nothing is saved but the AI request
// records; saving a campaign is the blueprint editor's.

#include <optional>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ai/execution/coordinator.h"
#include "records/ai/ai_skill_result.h"
#include "records/marketing/campaign_builder_ai_input.h"
#include "support/result.h"

namespace tovik::campaigns {

// The first reason `output` (a planner's proposal) cannot be shown, or nothing: a
// credential anywhere, slots that are not an array, or an assignment without a kind of
// `definitions`, naming a task outside `offered_task_ids`, with invalid custom decisions
// or custom decisions on a kind other than "custom", or a decision outside its kind's and
// its custom fields. Pure.
std::optional<std::string> check_campaign_proposal(const nlohmann::json& output, const nlohmann::json& definitions,
                                                   const std::set<std::string>& offered_task_ids);

// Blocks for the provider round trip, so call it from the blocking pool. Answers the
// coordinator's result (a result without output unchanged) or the refusing sentence.
Result<records::AiSkillResult> propose_campaign_from_description(const records::CampaignBuilderAiInput& input,
                                                                 const ai::execution::AiExecutionServices& services);

}  // namespace tovik::campaigns
