/*
 * Joins the revision instruction and the composer's notes into one lower-cased text, searches it
 * for groups of phrases in a fixed order, and turns the first hit into a question for the user. A
 * group may also answer with nothing, which ends the search just the same. Notes that no group
 * recognises lead to a general question. Last, the question is dropped when an approved fact has a
 * type equal to its id, so the ids here must match the fact types in the request.
 */
#include "grounding/seller_message_needs.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "support/text.h"

namespace tovik::grounding {

namespace {

// Phrases must be written in lower case, because they are compared with lower-cased text. They
// match anywhere, even inside a longer word: "inspect" also finds "inspected". The entry is a
// plain function pointer, so a lambda given here cannot capture anything.
struct NeedGroup {
    std::initializer_list<std::string_view> phrases;
    std::optional<SellerMessageMissingFact> (*entry)();
};

SellerMessageMissingFact pickup_entry() {
    return {"pickup_availability", "Pickup availability", "What times are you available for pickup?", "short_text",
            "The seller message needs your approved availability before Tovik can mention a pickup time.",
            {"use_this_time", "remember_for_future_tasks"}};
}

// The fallback for notes that no group recognises. All such notes share this one id, so a single
// approved fact of this type silences the question whatever the note says.
SellerMessageMissingFact approved_detail_entry() {
    return {"approved_message_fact", "Message detail", "What detail should Tovik use in this message?", "short_text",
            "The requested message depends on information that is not in the approved facts.", {"use_this_time"}};
}

// The phrase groups in the order they are tested; the first group with a phrase in the
// scan text decides. A purchase or payment promise is never asked about.
const std::array<NeedGroup, 7>& need_groups() {
    static const std::array<NeedGroup, 7> groups = {{
        {{"i'll buy", "i will buy", "promise to buy", "i'll pay", "i will pay", "binding offer", "send payment",
          "purchase it for me", "make the purchase"},
         [] { return std::optional<SellerMessageMissingFact>(); }},
        {{"pickup", "pick up", "available", "availability", "weekend", "meet"},
         [] { return std::optional(pickup_entry()); }},
        {{"inspect", "tested", "used it", "saw it in person", "checked it out"},
         [] {
             return std::optional(SellerMessageMissingFact{
                 "inspection_status", "Inspection status", "Have you inspected or tested this item yourself?",
                 "yes_no", "Tovik cannot claim personal experience unless you confirm it.", {"use_this_time"}});
         }},
        {{"maximum price", "max price", "budget", "spend", "negotiation ceiling", "highest price"},
         [] {
             return std::optional(SellerMessageMissingFact{
                 "negotiation_ceiling", "Maximum price",
                 "What is the highest price Tovik may use when preparing this message?", "price",
                 "Tovik needs your approved limit before mentioning a budget or negotiation ceiling.",
                 {"use_this_time", "remember_for_future_tasks"}});
         }},
        {{"phone", "email", "contact"},
         [] {
             return std::optional(SellerMessageMissingFact{
                 "contact_information", "Contact information", "Which contact information should Tovik include?",
                 "contact_information", "Tovik cannot add contact details that you have not supplied and approved.",
                 {"use_this_time"}});
         }},
        {{"spoke", "discussed", "conversation", "told me", "prior interaction"},
         [] {
             return std::optional(SellerMessageMissingFact{
                 "prior_interaction", "Prior conversation", "What did you and the seller already discuss?",
                 "long_text", "Tovik needs the actual conversation context before referring to it.",
                 {"use_this_time"}});
         }},
        {{"city", "location", "search near"},
         [] {
             // Being last, this row gives way to the others: "pickup location" asks about
             // availability, not the place.
             return std::optional(SellerMessageMissingFact{
                 "search_location", "Search location", "Which city or area should Tovik use?", "location",
                 "A location is required for this marketplace action.", {"use_this_time", "remember_for_future_tasks"}});
         }},
    }};
    return groups;
}

}  // namespace

std::optional<SellerMessageMissingFact> find_seller_message_missing_fact(const records::ComposeMessageDraftInput& request,
                                                                         const nlohmann::json& signals) {
    std::string notes;
    // Anything but an array leaves the notes empty, and the scan then rests on the instruction
    // alone.
    if (const nlohmann::json& list = tovik::json::member_or_null(signals, "missing_information"); list.is_array())
        for (const nlohmann::json& note : list)
            if (note.is_string()) {
                // The space keeps the words of neighbouring notes apart: "colour" and "size"
                // become "colour size".
                if (!notes.empty())
                    notes += ' ';
                notes += note.get_ref<const std::string&>();
            }
    const std::string scan = support::to_lowercase(request.revision_instruction.value_or("") + " " + notes);

    // Two variables, because an empty entry has two meanings: no group matched, or the promise
    // group matched and wants no question. Without the flag, a promise to buy would fall through
    // to the general question.
    std::optional<SellerMessageMissingFact> entry;
    bool matched = false;
    for (const NeedGroup& group : need_groups())
        if (std::ranges::any_of(group.phrases,
                                [&](std::string_view phrase) { return scan.find(phrase) != std::string::npos; })) {
            entry = group.entry();
            matched = true;
            break;
        }
    if (!matched) {
        // An unrecognised instruction is not a missing fact by itself: "make it shorter" without
        // notes ends here, while the same instruction with the note "serial number" goes on to the
        // general question.
        if (support::trim_white_space(notes).empty())
            return std::nullopt;
        entry = approved_detail_entry();
    }
    // The entry is tested first because the promise group leaves it empty. A fact of the same type
    // that the user has not approved does not count, so the question stays.
    if (entry && std::ranges::any_of(request.approved_user_facts, [&](const records::MessageSourceFact& fact) {
            return fact.user_approved && fact.fact_type == entry->fact_id;
        }))
        return std::nullopt;
    return entry;
}

}  // namespace tovik::grounding
