// Which fact a seller message lacks, from the revision instruction and the composer's notes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "grounding/seller_message_needs.h"
#include "records/engine/json_forms.h"

namespace tovik::grounding {
namespace {

using nlohmann::json;

// Builds the request through the JSON reader rather than field by field. A null instruction leaves
// revisionInstruction out of the JSON altogether, which is how the cases resting on notes alone
// are made.
records::ComposeMessageDraftInput revision_request(const char* instruction, json user_facts = json::array()) {
    json value = {{"workerId", "w1"}, {"intent", "follow_up"}, {"channel", "Marketplace"},
                  {"approvedUserFacts", std::move(user_facts)}};
    if (instruction)
        value["revisionInstruction"] = instruction;
    return MUST(records::read_from_value<records::ComposeMessageDraftInput>(value));
}

// Called with empty braces, list is a JSON null and not an empty array, so those cases also cover
// notes whose missing_information is no list. With one text in the braces it is an array of that
// text.
json notes(json list) {
    return {{"missing_information", std::move(list)}};
}

// Gives an array of one fact, the form approvedUserFacts takes. The approved flag goes into the
// fact itself, so a fact can be listed there and still not count.
json user_fact(const char* type, bool approved) {
    return json::array({{{"sourceId", "u"}, {"factType", type}, {"value", "x"}, {"userApproved", approved}}});
}

// The cases fix both the order of the groups and the matching by substring, which is why
// "electricity" asks for search_location. The first group that matches ends the search even when
// its fact is already approved: with negotiation_ceiling approved, the phone number in the same
// instruction does not fall through to contact_information. The general approved_message_fact
// needs a note that is a text; an unrecognised instruction alone gives nothing.
TEST(SellerMessageNeeds, TheFirstMatchingGroupDecides) {
    struct Case {
        const char* name;
        const char* instruction;
        json notes;
        json user_facts;
        const char* fact;  // nullptr: nothing is missing
    } cases[] = {
        {"a payment promise wins over pickup", "I'll pay cash when I pick it up", notes({}), json::array(), nullptr},
        {"a note about availability", nullptr, notes({"seller asked when the buyer is available"}), json::array(),
         "pickup_availability"},
        {"already approved availability", nullptr, notes({"seller asked when the buyer is available"}),
         user_fact("pickup_availability", true), nullptr},
        {"an unapproved fact does not count", nullptr, notes({"seller asked when the buyer is available"}),
         user_fact("pickup_availability", false), "pickup_availability"},
        {"unavailable contains available", "say it is unavailable", notes({}), json::array(), "pickup_availability"},
        {"meeting contains meet", "mention the meeting", notes({}), json::array(), "pickup_availability"},
        {"electricity contains city", "ask about electricity", notes({}), json::array(), "search_location"},
        {"untested contains tested", "say it is untested", notes({}), json::array(), "inspection_status"},
        {"an instruction alone with nothing recognised", "make it friendlier", notes({}), json::array(), nullptr},
        {"a note with nothing recognised", "make it friendlier", notes({"the seller's first name"}), json::array(),
         "approved_message_fact"},
        {"notes that are not texts", nullptr, notes({3, {{"a", 1}}}), json::array(), nullptr},
        {"budget before contact", "Ask the seller for their phone number and whether the price is the highest price",
         notes({}), json::array(), "negotiation_ceiling"},
        {"an approved budget gives nothing, not contact",
         "Ask the seller for their phone number and whether the price is the highest price", notes({}),
         user_fact("negotiation_ceiling", true), nullptr},
        {"a prior conversation", "Refer to what we discussed", notes({}), json::array(), "prior_interaction"},
        {"contact details", nullptr, notes({"an email address"}), json::array(), "contact_information"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = find_seller_message_missing_fact(revision_request(c.instruction, c.user_facts), c.notes);
        // A null fact expects an empty result, so the loop moves on before the lines below
        // dereference it. The fact_id in the message is read only when the expectation fails, and
        // then found holds a value.
        if (!c.fact) {
            EXPECT_FALSE(found.has_value()) << found->fact_id;
            continue;
        }
        // Reading an empty result below would be undefined, so this ends the whole test, and the
        // cases after it do not run.
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->fact_id, c.fact);
    }
}

// Takes one entry of each kind: availability is a short text that may be remembered for later
// tasks, while an inspection is a yes or no that holds for this time only. The scopes are compared
// as vectors, so their order counts too.
TEST(SellerMessageNeeds, EntriesCarryTheirQuestionAndScopes) {
    auto pickup = find_seller_message_missing_fact(revision_request("mention pickup"), notes({}));
    ASSERT_TRUE(pickup.has_value());
    EXPECT_EQ(pickup->label, "Pickup availability");
    EXPECT_EQ(pickup->question, "What times are you available for pickup?");
    EXPECT_EQ(pickup->expected_answer_type, "short_text");
    EXPECT_EQ(pickup->allowed_answer_scopes, (std::vector<std::string>{"use_this_time", "remember_for_future_tasks"}));
    auto inspection = find_seller_message_missing_fact(revision_request("say I inspected it"), notes({}));
    ASSERT_TRUE(inspection.has_value());
    EXPECT_EQ(inspection->expected_answer_type, "yes_no");
    EXPECT_EQ(inspection->allowed_answer_scopes, std::vector<std::string>{"use_this_time"});
}

}  // namespace
}  // namespace tovik::grounding
