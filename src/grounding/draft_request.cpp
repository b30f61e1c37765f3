/*
 * Rebuilds a composer input from three origins: the draft's row gives the ids, recipient and
 * channel, the approved input gives the content, and the caller gives the options of this one run.
 * The helpers absorb missing and malformed members, so there is no error path and a caller cannot
 * tell the two apart. The keys must match the stored JSON exactly, since a mismatch shows up only
 * as a fallback value.
 */
#include "grounding/draft_request.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "records/engine/json_forms.h"

namespace tovik::grounding {

namespace {

using nlohmann::json;

// An empty string counts as present: {"subject": ""} gives an empty subject, while {"subject": 7}
// gives none.
std::optional<std::string> stored_text(const json& input, std::string_view key) {
    const json& value = tovik::json::member_or_null(input, key);
    return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
}

// Works element by element, unlike `stored_facts`: ["price", null, "refunds"] still gives two
// texts.
std::vector<std::string> stored_texts(const json& input, std::string_view key) {
    std::vector<std::string> texts;
    if (const json& list = tovik::json::member_or_null(input, key); list.is_array())
        for (const json& element : list)
            if (element.is_string())
                texts.push_back(element.get<std::string>());
    return texts;
}

// The list is read in one go, so two good facts beside one unreadable fact give no facts at all,
// never a partial list.
std::vector<records::MessageSourceFact> stored_facts(const json& input, std::string_view key) {
    const json& list = tovik::json::member_or_null(input, key);
    if (!list.is_array())
        return {};
    auto facts = records::read_from_value<std::vector<records::MessageSourceFact>>(list);
    return facts ? std::move(*facts) : std::vector<records::MessageSourceFact>{};
}

}  // namespace

// Members not assigned here keep their defaults. A new composer field that should survive into
// later versions has to be copied here as well.
records::ComposeMessageDraftInput composer_input_from_draft(const StoredDraft& draft, const json& approved_input,
                                                            const std::optional<std::string>& instruction,
                                                            const std::optional<std::string>& provider_kind,
                                                            const std::optional<std::string>& fixture_id) {
    records::ComposeMessageDraftInput input;
    input.worker_id = draft.worker_id;
    input.worker_run_id = draft.worker_run_id;
    input.result_id = draft.result_id;
    input.draft_id = draft.id;
    input.recipient_display_name = draft.recipient_display_name;
    input.channel = draft.destination_type;
    // The default replaces only a missing or non-string intent; a stored empty string is passed on
    // as it is.
    input.intent = stored_text(approved_input, "intent").value_or("general_reply");
    input.subject = stored_text(approved_input, "subject");
    input.relevant_facts = stored_facts(approved_input, "relevant_facts");
    input.approved_user_facts = stored_facts(approved_input, "approved_user_facts");
    input.user_approved_questions = stored_texts(approved_input, "user_approved_questions");
    input.prohibited_claims = stored_texts(approved_input, "prohibited_claims");
    input.prohibited_topics = stored_texts(approved_input, "prohibited_topics");
    input.required_inclusions = stored_texts(approved_input, "required_inclusions");
    input.optional_inclusions = stored_texts(approved_input, "optional_inclusions");
    input.tone_preference = stored_text(approved_input, "tone_preference");
    input.length_preference = stored_text(approved_input, "length_preference");
    input.previous_message_context = stored_text(approved_input, "previous_message_context");
    input.maximum_output_length =
        tovik::json::non_negative_integer(tovik::json::member_or_null(approved_input, "maximum_output_length"));
    // These three come from the caller alone. When one is unset it stays unset, and no value from
    // the approved input takes its place.
    input.revision_instruction = instruction;
    input.provider_kind = provider_kind;
    input.fixture_id = fixture_id;
    return input;
}

}  // namespace tovik::grounding
