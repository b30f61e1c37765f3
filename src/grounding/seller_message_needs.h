#pragma once
// Which one piece of information a seller message lacks: read from the user's revision
// instruction and the composer's missing-information notes. Pure, any thread.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/grounding/grounded_message_inputs.h"

namespace tovik::grounding {

struct SellerMessageMissingFact {
    std::string fact_id;
    std::string label;
    std::string question;
    std::string expected_answer_type;
    std::string why_required;
    std::vector<std::string> allowed_answer_scopes;
};

// The first kind of need the scan recognises (pickup, inspection, budget, contact, prior
// conversation, location, else any other noted detail), or nothing: when a purchase or
// payment promise is spoken of, when nothing is noted, or when the user already approved
// a fact of that kind. `signals` is an object whose "missing_information" strings are the
// composer's notes.
std::optional<SellerMessageMissingFact> find_seller_message_missing_fact(
    const records::ComposeMessageDraftInput& request, const nlohmann::json& signals);

}  // namespace tovik::grounding
