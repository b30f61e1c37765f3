#pragma once
// The words stored in a seller message draft's rows: the draft's review state, the
// grounding of a draft or version, and how a version came about. Stored and shown as
// their texts; pure, any thread.

#include <string_view>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

enum class MessageDraftStatus {
    ready_for_review,
    needs_attention,
    dismissed,
    needs_information,
    setup_required,
};

// Only `grounded` and `grounded_review_required` let a version become current or a draft
// be handed off for sending.
enum class GroundingStatus {
    grounded,
    grounded_review_required,
    missing_information,
    unsupported_claim,
    policy_violation,
    provider_unavailable,
    provider_not_configured,
};

enum class MessageVersionOrigin {
    generation,
    regeneration,
    revision,
    manual_edit,
    fixed_message,
    template_adaptation,
};

const EnumSpec& enum_spec(std::type_identity<MessageDraftStatus>);
const EnumSpec& enum_spec(std::type_identity<GroundingStatus>);
const EnumSpec& enum_spec(std::type_identity<MessageVersionOrigin>);

// The stored text of each word.
std::string_view text_of(MessageDraftStatus status);
std::string_view text_of(GroundingStatus status);
std::string_view text_of(MessageVersionOrigin origin);

// Whether a stored grounding text is one of the two accepted ones (exact comparison).
bool is_accepted_grounding(std::string_view grounding_status);

}  // namespace tovik::records
