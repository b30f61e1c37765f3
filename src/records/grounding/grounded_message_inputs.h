#pragma once
// The user's requests about grounded messages to sellers, and the answer to a request
// to send one.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/grounding/grounding_facts.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `compose_grounded_message_draft`, and the `draft` of a deterministic draft:
// a message drafted (or drafted again, or revised) from approved facts and preferences.
struct ComposeMessageDraftInput {
    std::string worker_id;
    std::optional<std::string> worker_run_id;
    std::optional<std::string> result_id;  // the listing the message is about
    std::string intent;
    std::optional<std::string> recipient_display_name;
    std::string channel;
    std::optional<std::string> subject;
    std::vector<MessageSourceFact> relevant_facts;
    std::vector<std::string> user_approved_questions;
    std::vector<MessageSourceFact> approved_user_facts;
    std::optional<std::string> tone_preference;
    std::optional<std::string> length_preference;
    std::vector<std::string> prohibited_claims;
    std::vector<std::string> prohibited_topics;
    std::vector<std::string> required_inclusions;
    std::vector<std::string> optional_inclusions;
    std::optional<std::string> previous_message_context;
    std::optional<std::string> revision_instruction;
    std::optional<uint64_t> maximum_output_length;
    std::optional<std::string> draft_id;  // none starts a new draft
    std::optional<std::string> provider_kind;
    std::optional<std::string> fixture_id;
};

// Input of `edit_message_draft`: the user's direct edit of a draft's text.
struct EditMessageDraftInput {
    std::string draft_id;
    std::string message_body;
    std::optional<std::string> subject;
};

// The answer of `request_message_send`; only written, every key always present.
struct MessageSendRequestResult {
    std::string mode;     // how the message is to be sent, such as "copy_required"
    std::string message;  // the sentence shown to the user
    std::optional<std::string> destination_url;
    std::string message_body;
};

const RecordSpec& record_spec(std::type_identity<ComposeMessageDraftInput>);
const RecordSpec& record_spec(std::type_identity<EditMessageDraftInput>);
const RecordSpec& record_spec(std::type_identity<MessageSendRequestResult>);

}  // namespace tovik::records
