/*
 * Keeps one list of stored texts per enum. text_of finds a value's text by using its number as an
 * index into that list, so a list must keep the order in which the header declares the values.
 */
#include "records/grounding/message_draft_vocabulary.h"

namespace tovik::records {

namespace {

template <class E>
std::string_view variant_text(E value) {
    // GroundingStatus::missing_information is 2, so at(2) yields "missing_information"; a number
    // beyond the list makes at throw. The returned view stays valid because the spec is static.
    return enum_spec(std::type_identity<E>{}).variants.at(static_cast<std::size_t>(value));
}

}  // namespace

const EnumSpec& enum_spec(std::type_identity<MessageDraftStatus>) {
    static const EnumSpec spec{"MessageDraftStatus",
                               {"ready_for_review", "needs_attention", "dismissed", "needs_information",
                                "setup_required"}};
    return spec;
}

const EnumSpec& enum_spec(std::type_identity<GroundingStatus>) {
    static const EnumSpec spec{"GroundingStatus",
                               {"grounded", "grounded_review_required", "missing_information", "unsupported_claim",
                                "policy_violation", "provider_unavailable", "provider_not_configured"}};
    return spec;
}

const EnumSpec& enum_spec(std::type_identity<MessageVersionOrigin>) {
    static const EnumSpec spec{"MessageVersionOrigin",
                               {"generation", "regeneration", "revision", "manual_edit", "fixed_message",
                                "template_adaptation"}};
    return spec;
}

std::string_view text_of(MessageDraftStatus status) {
    return variant_text(status);
}

std::string_view text_of(GroundingStatus status) {
    return variant_text(status);
}

std::string_view text_of(MessageVersionOrigin origin) {
    return variant_text(origin);
}

bool is_accepted_grounding(std::string_view grounding_status) {
    // Compares through text_of so that the accepted words cannot drift from the stored ones;
    // "Grounded" with a capital is refused.
    return grounding_status == text_of(GroundingStatus::grounded) ||
           grounding_status == text_of(GroundingStatus::grounded_review_required);
}

}  // namespace tovik::records
