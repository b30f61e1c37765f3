// The envelope a seller-message composer must answer with, checked against the skill's
// output schema.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/json_schema.h"
#include "ai/skills/skill_output_schemas.h"

namespace tovik::grounding {
namespace {

using nlohmann::json;

// A valid answer with the given top-level keys replaced. Each case can then break one rule at a
// time, so a refusal points at that rule.
json envelope(const json& changes = json::object()) {
    json value = {{"message_body", "Hi, is it still available?"},
                  {"subject", nullptr},
                  {"intent", "initial_inquiry"},
                  {"used_source_ids", json::array()},
                  {"claim_annotations", json::array()},
                  {"missing_information", json::array()},
                  {"requires_review", true},
                  {"validation_notes", json::array()},
                  {"suggested_questions", json::array()},
                  {"generation_summary", "Short."}};
    // update replaces a key's whole value and adds keys that are new, but it cannot remove one.
    // Cases that need a missing key erase it themselves.
    value.update(changes);
    return value;
}

// The validator reports by appending to the list, so an empty list is what marks a value as
// conforming. "$" is the path given for the root of the value.
bool conforms(const json& value) {
    std::vector<records::AiValidationIssue> issues;
    ai::validate_json_schema(ai::skills::grounded_message_composer_output_schema(), value, "$", issues);
    return issues.empty();
}

// The length limits are tested on both sides of the edge where a pair is given: 300 characters
// pass and 301 fail for the subject, 1500 and 1501 for the body.
TEST(ComposerOutputSchema, EnvelopesThatConformAndThatDoNot) {
    // A null subject conforms but an absent one does not, so the key has to be erased here and not
    // set to null.
    json without_subject = envelope();
    without_subject.erase("subject");
    json with_extra = envelope();
    with_extra["tone"] = "warm";
    // Holds just the three required keys. Its empty source list is allowed by the schema, which
    // checks the shape of a claim and not whether it is supported.
    const json claim = {{"claim", "Blue"}, {"source_ids", json::array()}, {"claim_type", "colour"}};
    json claim_without_type = claim;
    claim_without_type.erase("claim_type");
    // Copied from the complete claim, so the extra key is its only fault.
    json claim_with_extra = claim;
    claim_with_extra["confidence"] = 1;
    struct Case {
        const char* name;
        json value;
        // The expected answer. It shares its name with the function above, which is still the one
        // called in the loop because the member is reached through c.
        bool conforms;
    } cases[] = {
        {"a null subject", envelope(), true},
        {"no subject at all", without_subject, false},
        {"a 300-character subject", envelope({{"subject", std::string(300, 's')}}), true},
        {"a 301-character subject", envelope({{"subject", std::string(301, 's')}}), false},
        {"a 1500-character body", envelope({{"message_body", std::string(1500, 'b')}}), true},
        {"a 1501-character body", envelope({{"message_body", std::string(1501, 'b')}}), false},
        {"an empty body", envelope({{"message_body", ""}}), true},
        {"a 501-character summary", envelope({{"generation_summary", std::string(501, 'g')}}), false},
        {"a follow-up", envelope({{"intent", "follow_up"}}), true},
        {"an unknown intent", envelope({{"intent", "haggle"}}), false},
        {"a null intent", envelope({{"intent", nullptr}}), false},
        {"a claim with no sources", envelope({{"claim_annotations", {claim}}}), true},
        {"a claim without its type", envelope({{"claim_annotations", {claim_without_type}}}), false},
        {"a claim with an extra key", envelope({{"claim_annotations", {claim_with_extra}}}), false},
        {"review as a text", envelope({{"requires_review", "true"}}), false},
        {"review false", envelope({{"requires_review", false}}), true},
        {"an extra key", with_extra, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(conforms(c.value), c.conforms);
    }
}

// Arrays compare position by position, so moving a name within "required" fails this test even
// though validation would accept the same values.
TEST(ComposerOutputSchema, RequiredNamesKeepTheirOrder) {
    const json schema = ai::skills::grounded_message_composer_output_schema();
    // Building the schema twice must give equal results, so nothing may be left over from an
    // earlier call.
    EXPECT_EQ(schema, ai::skills::grounded_message_composer_output_schema());
    // The lookups need these keys to exist, because operator[] on a const json object does not
    // insert a missing one.
    EXPECT_EQ(schema["required"],
              json::array({"message_body", "subject", "intent", "used_source_ids", "claim_annotations",
                           "missing_information", "requires_review", "validation_notes", "suggested_questions",
                           "generation_summary"}));
    // The rule for the entries of the list is separate from the one for the envelope, so it has
    // its own expectation.
    EXPECT_EQ(schema["properties"]["claim_annotations"]["items"]["required"],
              json::array({"claim", "source_ids", "claim_type"}));
    // Covers the top level only. Extra keys inside a claim are covered by a row of the table
    // above.
    EXPECT_EQ(schema["additionalProperties"], false);
}

}  // namespace
}  // namespace tovik::grounding
