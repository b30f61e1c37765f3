/*
 * Turns the user's drafting request into the JSON object that the composer skill receives and the
 * draft checks later read. The builder copies the request's texts and lists, fills in defaults
 * where the request gives nothing, and gathers the source ids of both fact lists. The context
 * builder then wraps the finished object in an item that the checks find by its category. No state
 * is kept between calls.
 */
#include "grounding/message_composer_input.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "json/value_helpers.h"
#include "records/engine/json_forms.h"
#include "store/time_and_ids/clock.h"

namespace tovik::grounding {

namespace {

using nlohmann::json;

constexpr std::string_view k_default_tone = "polite, concise, natural, direct, not overly enthusiastic, not robotic";
constexpr std::uint64_t k_default_output_length = 1200;
constexpr std::uint64_t k_largest_output_length = 1500;

// A fact type that says the user has handled the item themselves.
bool is_item_experience(std::string_view fact_type) {
    // The draft checks test for the same four names when they decide whether a message may speak
    // of inspecting or using the item, so the two lists have to stay in step.
    constexpr std::array<std::string_view, 4> types = {"used_item", "tested_item", "item_experience",
                                                       "inspection_status"};
    return std::ranges::find(types, fact_type) != types.end();
}

json texts(const std::vector<std::string>& values) {
    return json(values);
}

// These phrases are later searched for in the draft body. With an approved tested_item fact the
// list has three entries; without one, or with one that isn't approved, it has four, including the
// inspection phrase.
json default_prohibited_claims(const std::vector<records::MessageSourceFact>& user_facts) {
    bool experienced = std::ranges::any_of(user_facts, [](const records::MessageSourceFact& fact) {
        return fact.user_approved && is_item_experience(fact.fact_type);
    });
    json claims = json::array({"I promise to purchase", "I promise to pay"});
    if (!experienced)
        claims.push_back("I already inspected it");
    claims.push_back("binding offer");
    return claims;
}

}  // namespace

json build_message_composer_input(const records::ComposeMessageDraftInput& request) {
    json relevant = json::array();
    json approved = json::array();
    // Relevant facts come before the user's own, and a source id shared by two facts appears
    // twice.
    json references = json::array();
    for (const records::MessageSourceFact& fact : request.relevant_facts) {
        relevant.push_back(records::to_value(fact));
        references.push_back(fact.source_id);
    }
    for (const records::MessageSourceFact& fact : request.approved_user_facts) {
        approved.push_back(records::to_value(fact));
        references.push_back(fact.source_id);
    }
    // A request for 2000 becomes 1500, one for 900 stays 900, and no request gives 1200. The
    // default lies below the cap, so it needs no clamping.
    std::uint64_t length = request.maximum_output_length
                               ? std::min(*request.maximum_output_length, k_largest_output_length)
                               : k_default_output_length;
    // An empty list of prohibited claims counts as not given and brings in the defaults, while a
    // non-empty one replaces them instead of adding to them.
    return json{
        {"intent", request.intent},
        {"channel", request.channel},
        {"subject", tovik::json::text_or_null(request.subject)},
        {"recipient_display_name", tovik::json::text_or_null(request.recipient_display_name)},
        {"relevant_facts", std::move(relevant)},
        {"approved_user_facts", std::move(approved)},
        {"user_approved_questions", texts(request.user_approved_questions)},
        {"tone_preference", request.tone_preference ? *request.tone_preference : std::string(k_default_tone)},
        {"length_preference", request.length_preference.value_or("brief")},
        {"prohibited_claims", request.prohibited_claims.empty() ? default_prohibited_claims(request.approved_user_facts)
                                                                : texts(request.prohibited_claims)},
        {"prohibited_topics", texts(request.prohibited_topics)},
        {"required_inclusions", texts(request.required_inclusions)},
        {"optional_inclusions", texts(request.optional_inclusions)},
        {"source_references", std::move(references)},
        {"previous_message_context", tovik::json::text_or_null(request.previous_message_context)},
        {"revision_instruction", tovik::json::text_or_null(request.revision_instruction)},
        {"maximum_output_length", length},
        {"action_policy_metadata", {{"generationOnly", true}, {"humanReviewRequired", true}, {"sendingAllowed", false}}},
    };
}

records::AiContextItem build_message_composer_context(const json& approved_input) {
    records::AiContextItem item;
    item.id = "message-approved-input";
    // The draft checks find the approved input by this category; under another name they would
    // find no item and report nothing.
    item.category = "current_stage_inputs";
    item.value = approved_input;
    item.provenance.source_type = "action_contract";
    item.provenance.source_id = "grounded-message-composer";
    item.provenance.entered_by_user = false;
    item.provenance.imported = false;
    item.provenance.ai_generated = false;
    item.provenance.user_confirmed = true;
    item.provenance.approved_for_automatic_reuse = false;
    item.provenance.timestamp = std::max<std::int64_t>(store::now_ms(), 0);
    item.provenance.version = "1";
    return item;
}

}  // namespace tovik::grounding
