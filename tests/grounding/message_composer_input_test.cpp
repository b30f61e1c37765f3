// The approved input of the message composer built from a request.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "grounding/message_composer_input.h"
#include "records/engine/json_forms.h"

namespace tovik::grounding {
namespace {

using nlohmann::json;

// The smallest request used here has three fields, and the changes are laid over them. Going
// through the record reader means the camel-case names are parsed as well, and an unreadable
// request fails in MUST before the builder is called.
records::ComposeMessageDraftInput request(const json& changes = json::object()) {
    json value = {{"workerId", "w1"}, {"intent", "initial_inquiry"}, {"channel", "Marketplace"}};
    value.update(changes);
    return MUST(records::read_from_value<records::ComposeMessageDraftInput>(value));
}

// The value is fixed because the tests using this fact look at its source id, its type and its
// approval.
json composer_fact(const char* id, const char* type, bool approved) {
    return {{"sourceId", id}, {"factType", type}, {"value", "yes"}, {"userApproved", approved}};
}

TEST(MessageComposerInput, DefaultsAndTheFixedActionPolicy) {
    json input = build_message_composer_input(request());
    // The exact number of keys is part of the test: a field added to or removed from the composer
    // input fails here even if no other line mentions it.
    EXPECT_EQ(input.size(), 18u);
    EXPECT_EQ(input["tone_preference"], "polite, concise, natural, direct, not overly enthusiastic, not robotic");
    EXPECT_EQ(input["length_preference"], "brief");
    EXPECT_EQ(input["maximum_output_length"], 1200);
    EXPECT_EQ(input["subject"], nullptr);
    EXPECT_EQ(input["prohibited_claims"],
              json::array({"I promise to purchase", "I promise to pay", "I already inspected it", "binding offer"}));
    EXPECT_EQ(input["action_policy_metadata"],
              (json{{"generationOnly", true}, {"humanReviewRequired", true}, {"sendingAllowed", false}}));
    // An empty tone is a given value and is kept. The default applies when the field is absent.
    EXPECT_EQ(build_message_composer_input(request({{"tonePreference", ""}}))["tone_preference"], "");
}

TEST(MessageComposerInput, OutputLengthIsCappedAt1500) {
    // The cap takes the smaller of the given length and 1500: 5000 becomes 1500 and 800 stays.
    // Null counts as not given and yields 1200, while zero is a real value and stays 0.
    struct Case {
        json given;
        json expected;
    } cases[] = {{5000, 1500}, {800, 800}, {nullptr, 1200}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.dump());
        EXPECT_EQ(build_message_composer_input(request({{"maximumOutputLength", c.given}}))["maximum_output_length"],
                  c.expected);
    }
}

TEST(MessageComposerInput, ItemExperienceLiftsOnlyTheInspectionClaim) {
    const json three = json::array({"I promise to purchase", "I promise to pay", "binding offer"});
    // Four default claims drop to three when an approved user fact has the exact type
    // inspection_status. An unapproved fact, the same fact among the relevant ones and a capital
    // in the type each leave all four in place.
    struct Case {
        const char* name;
        json changes;
        size_t claims;
    } cases[] = {
        {"approved inspection fact", {{"approvedUserFacts", {composer_fact("u1", "inspection_status", true)}}}, 3},
        {"not approved", {{"approvedUserFacts", {composer_fact("u1", "inspection_status", false)}}}, 4},
        {"as a relevant fact", {{"relevantFacts", {composer_fact("u1", "inspection_status", true)}}}, 4},
        {"another case", {{"approvedUserFacts", {composer_fact("u1", "Inspection_status", true)}}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json claims = build_message_composer_input(request(c.changes))["prohibited_claims"];
        EXPECT_EQ(claims.size(), c.claims);
        if (c.claims == 3) {
            EXPECT_EQ(claims, three);
        }
    }
    // Claims given by the request replace the default list entirely, they are not added to it.
    EXPECT_EQ(build_message_composer_input(request({{"prohibitedClaims", {"no haggling"}}}))["prohibited_claims"],
              json::array({"no haggling"}));
}

TEST(MessageComposerInput, SourceReferencesKeepOrderAndRepeats) {
    json input = build_message_composer_input(request({{"relevantFacts", {composer_fact("s", "a", true), composer_fact("s", "b", true)}},
                                                       {"approvedUserFacts", {composer_fact("u", "c", true)}}}));
    // Relevant facts come before user facts, and "s" appears twice because two facts share that
    // source. One entry stands for each fact, not for each distinct source.
    EXPECT_EQ(input["source_references"], json::array({"s", "s", "u"}));
    // Facts pass through unchanged, so their keys stay in camel case inside an input whose own
    // keys use underscores.
    EXPECT_EQ(input["relevant_facts"][0], composer_fact("s", "a", true));
}

TEST(MessageComposerInput, ContextItemCarriesTheApprovedInput) {
    json approved = build_message_composer_input(request());
    records::AiContextItem item = build_message_composer_context(approved);
    EXPECT_EQ(item.id, "message-approved-input");
    EXPECT_EQ(item.category, "current_stage_inputs");
    EXPECT_EQ(item.value, approved);
    EXPECT_EQ(item.provenance.source_type, "action_contract");
    EXPECT_EQ(item.provenance.source_id, "grounded-message-composer");
    EXPECT_TRUE(item.provenance.user_confirmed);
    // The input is confirmed by the user for this action, but that does not approve it for reuse
    // elsewhere, so the two flags differ.
    EXPECT_FALSE(item.provenance.approved_for_automatic_reuse);
    // A missing timestamp becomes 0 and fails this comparison too, so the line checks both that it
    // is present and that it is positive.
    EXPECT_GT(item.provenance.timestamp.value_or(0), 0);
}

}  // namespace
}  // namespace tovik::grounding
