#pragma once
// The user's requests about grounded messages to sellers, and the answer to a request
// to send one.

#include <optional>
#include <string>
#include <type_traits>

#include "records/record_spec.h"

namespace tovik::records {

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

const RecordSpec& record_spec(std::type_identity<EditMessageDraftInput>);
const RecordSpec& record_spec(std::type_identity<MessageSendRequestResult>);

}  // namespace tovik::records
