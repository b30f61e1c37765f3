// The finishing of a provider's answer: citation markers cut from the ends of texts of the
// grounded content skills, and the detector's validation metadata.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/execution/execution_state.h"
#include "store/temp_folder.h"
#include "store/test_database.h"

namespace tovik::ai::execution {
namespace {

using nlohmann::json;

// A marker is cut only where it closes the text and its id is among the given ids, so "[s9]"
// stays. More than one can go from the same end: "Open late (source: s2) [s1]" loses both markers
// and the space before them, leaving "Open late".
TEST(ResultFinishingTest, TrailingCitationMarkersOfAssembledSourcesAreCut) {
    const std::vector<std::string> ids = {"s1", "s2"};
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"bracketed id after a space", "Fresh bread daily [s1]", "Fresh bread daily"},
        {"marker in the middle stays", "Fresh [s1] bread", "Fresh [s1] bread"},
        {"source then bracket", "Open late (source: s2) [s1]", "Open late"},
        {"unknown id stays", "Open late [s9]", "Open late [s9]"},
        {"parenthesised id with unicode space", "Family run\u00a0(s2)", "Family run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same text sits at the top level and in an object inside a list, so the cutting has
        // to reach nested strings too.
        json output = {{"items", json::array({json{{"title", c.text}}})}, {"strategy", c.text}};
        strip_trailing_citation_markers(output, ids);
        EXPECT_EQ(output["strategy"], c.expected);
        EXPECT_EQ(output["items"][0]["title"], c.expected);
    }
    json keys = {{"[s1]", 1}};
    strip_trailing_citation_markers(keys, ids);
    EXPECT_TRUE(keys.contains("[s1]"));  // member names are never touched
}

TEST(ResultFinishingTest, TheDetectorAnswerCarriesHowItWasMade) {
    tovik::testing::TempFolder folder;
    store::Database connection = tovik::testing::create_database(folder.path() / "unused.sqlite");
    AiExecutionServices services;
    // Only the provider id changes between calls. The input's three required facts and its
    // requirement with an id give the count 3 and the flag true expected below.
    auto state_for = [&](const char* provider) {
        CallState state{.connection = connection, .services = services};
        state.skill.id = "missing-information-detector";
        state.routing.provider_id = provider;
        state.request.input = json{{"deterministic_requirement", {{"fact_id", "f"}}},
                                   {"required_facts", json::array({1, 2, 3})}};
        return state;
    };
    // Metadata that came with the answer is overwritten, so a provider's own account of the checks
    // doesn't survive.
    json provided = {{"validation_metadata", "provider's own"}};
    post_process_output(state_for("deterministic"), provided);
    EXPECT_EQ(provided["validation_metadata"],
              json({{"provider_invoked", false}, {"deterministic_requirement_used", true}, {"validated_requirement_count", 3}}));
    // A null answer turns into an object that holds the metadata.
    json live = nullptr;
    post_process_output(state_for("openai"), live);
    EXPECT_EQ(live["validation_metadata"]["provider_invoked"], true);
    // For a replay the stored metadata stays as it was recorded.
    json replayed = {{"validation_metadata", "stored"}};
    post_process_output(state_for("replay"), replayed);
    EXPECT_EQ(replayed["validation_metadata"], "stored");
    // A string has no members to set, so it comes back unchanged.
    json text = "not an object";
    post_process_output(state_for("openai"), text);
    EXPECT_EQ(text, "not an object");
}

}  // namespace
}  // namespace tovik::ai::execution
