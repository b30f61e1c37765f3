#pragma once
// What a seller message may say: the approved input of the grounded message composer,
// built from the user's request, and the one context item that carries it to the skill
// and its checks. Pure, any thread.

#include <nlohmann/json.hpp>

#include "records/ai/ai_skill_request.h"
#include "records/grounding/grounded_message_inputs.h"

namespace tovik::grounding {

// The composer's input object (18 snake_case keys): the request's texts and lists copied
// as they are, the defaults for tone, length, prohibited claims and the 1200-character
// limit (a given limit is capped at 1500), every fact's source id in order, and the fixed
// review-only action policy. The caller attaches the selected listing's facts first.
nlohmann::json build_message_composer_input(const records::ComposeMessageDraftInput& request);

// The "message-approved-input" item of category "current_stage_inputs": a copy of the
// approved input, user-confirmed, stamped with the current time.
records::AiContextItem build_message_composer_context(const nlohmann::json& approved_input);

}  // namespace tovik::grounding
