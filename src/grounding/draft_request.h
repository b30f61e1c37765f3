#pragma once
// A stored draft's request rebuilt from its row and its approved input, for a new version
// of it (the continuation of an answered question, a revision). Pure, any thread.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "records/grounding/grounded_message_inputs.h"

namespace tovik::grounding {

// The stored row fields a rebuilt request takes.
struct StoredDraft {
    std::string id;
    std::string worker_id;
    std::optional<std::string> worker_run_id;
    std::optional<std::string> result_id;
    std::optional<std::string> recipient_display_name;
    std::string destination_type;
};

// Every malformed member of `approved_input` falls back (intent "general_reply", empty
// lists, absent texts); a fact list with one unreadable element is empty as a whole.
records::ComposeMessageDraftInput composer_input_from_draft(const StoredDraft& draft,
                                                            const nlohmann::json& approved_input,
                                                            const std::optional<std::string>& instruction,
                                                            const std::optional<std::string>& provider_kind,
                                                            const std::optional<std::string>& fixture_id);

}  // namespace tovik::grounding
