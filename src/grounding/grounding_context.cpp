/*
 * Wraps a confirmed candidate profile as an AI context item and filters fact segments down to
 * descriptive sentences. The two jobs share no state and do not call each other. A refused profile
 * gives no item, and a refused segment gives false, so callers never see an error from here.
 */
#include "grounding/grounding_context.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "facts/match_text.h"
#include "support/text.h"

namespace tovik::grounding {

namespace {

// Shop and form texts that pages repeat around real descriptions, in their matching form.
constexpr std::array<std::string_view, 8> k_boilerplate_phrases = {
    "add to cart", "default title",      "register to receive",     "notify me",
    "notification when", "email is required", "phone number is required", "select a method"};

// Decides on the first code point that is not white space: "  Mugs" passes, "7 mugs" does not, and
// a blank text gives false.
bool starts_with_letter(std::string_view text) {
    for (char32_t code_point : support::decode_utf8(text)) {
        if (support::is_white_space(code_point))
            continue;
        if (code_point < 0x80)
            return (code_point >= U'a' && code_point <= U'z') || (code_point >= U'A' && code_point <= U'Z');
        return code_point >= 0xAA && support::is_alphabetic(code_point);
    }
    return false;
}

}  // namespace

std::optional<records::AiContextItem> candidate_profile_context_item(std::int64_t timestamp_ms,
                                                                     const nlohmann::json& profile) {
    if (!profile.is_object())
        return std::nullopt;
    // The id serves both as the item's id and as its provenance source, so a profile without a
    // string id is refused.
    auto id = profile.find("id");
    if (id == profile.end() || !id->is_string())
        return std::nullopt;
    records::AiContextItem item;
    item.id = id->get<std::string>();
    item.category = "candidate_profile";
    item.value = profile;
    item.provenance.source_type = "confirmed_candidate_evidence";
    item.provenance.source_id = item.id;
    item.provenance.entered_by_user = true;
    item.provenance.imported = false;
    item.provenance.ai_generated = false;
    item.provenance.user_confirmed = true;
    item.provenance.approved_for_automatic_reuse = true;
    item.provenance.timestamp = timestamp_ms;
    item.provenance.version = "1";
    return item;
}

bool marketing_segment_is_usable(const records::ApprovedFact& segment) {
    const std::string_view text = segment.evidence;
    const std::size_t characters = support::character_count(text);
    // Both ends are included: texts of exactly 35 or 360 characters pass.
    if (characters < 35 || characters > 360)
        return false;
    if (!starts_with_letter(text) || support::split_words(text).size() < 7)
        return false;
    if (text.find('?') != std::string_view::npos)
        return false;
    // The phrases are stored in lower case, so the text is normalized before the search. A phrase
    // found anywhere in it rejects the whole segment.
    const std::string matching = facts::normalize_match_text(text);
    for (std::string_view phrase : k_boilerplate_phrases)
        if (matching.find(phrase) != std::string::npos)
            return false;
    return !segment.relation.empty() && !segment.object.empty();
}

}  // namespace tovik::grounding
