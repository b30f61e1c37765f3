// The stored output of finished live steps: item steps and extractions get provenance,
// everything else is kept byte for byte.

#include "items/live/live_item_actions.h"

#include "items/live_step_store.h"

namespace tovik::items {
namespace {

// Puts the action's three outcomes into one comparable text: an error with its message, the text
// to store, or "none" when there is no output to store.
class LiveItemActionTest : public testing::LiveStepStore {
protected:
    // The type is passed on its own and not taken from the recorded step run, so rows can use a
    // step run that does not exist.
    std::string applied(const std::string& step_run, const std::string& type, std::optional<std::string> output,
                        const std::string& run = "r1") {
        auto stored = apply_live_item_action(db, services(), run, step_run, type, output);
        if (!stored)
            return "error:" + stored.error();
        return *stored ? **stored : "none";
    }
    nlohmann::json parsed(const std::string& text) { return MUST(json::parse(text)); }
};

// Unreadable text is an error only for item steps; a page step's text is not parsed for it.
// Spacing in the expected texts matters, as it would be lost if the output were parsed and written
// again.
TEST_F(LiveItemActionTest, OutputsThatAreNoItemListsComeBackAsReported) {
    struct Case {
        const char* name;
        const char* type;
        std::optional<std::string> output;
        const char* expected;
    };
    const Case cases[] = {
        {"no output at all", "sort_items", std::nullopt, "none"},
        {"a page step keeps even unreadable text", "open_page", "{not json", "{not json"},
        {"the save step's receipt", "save_result", "{ \"saved\" : 1 }", "{ \"saved\" : 1 }"},
        {"a number", "sort_items", "42", "42"},
        {"an object without items", "sort_items", "{\"summary\": {}}", "{\"summary\": {}}"},
        {"an extraction object without items", "extract_links", "{\"links\": 3}", "{\"links\": 3}"},
        {"an unreadable item output", "sort_items", "[1,", "error:The item output is unreadable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No step run "missing" is recorded, so these answers must be reached before the step run
        // is looked up. A real list would fail here with "Query returned no rows".
        EXPECT_EQ(applied("missing", c.type, c.output), c.expected);
    }
    // The fixture counts input reads; output without items must not cause one.
    EXPECT_EQ(input_reads, 0);
}

TEST_F(LiveItemActionTest, ItemStepsCarryTheProvenanceOfTheirInputItems) {
    step_run("s1", 1, "sort_items", "running", std::nullopt, R"({"field":"price"})");
    nlohmann::json observed = parsed(R"({"sourcePageUrl":"https://shop.example/list","items":[{"price":2},{"price":1}]})");
    // The preceding extraction's stored output names the page its items were read on.
    std::string extracted = applied("x", "extract_links", observed.dump());
    // The extraction works although no step run "x" was recorded: its provenance comes from
    // sourcePageUrl in its own output.
    nlohmann::json extracted_value = parsed(extracted);
    EXPECT_EQ(extracted_value["itemProvenance"][0]["sources"][0]["url"], "https://shop.example/list");
    // Makes the extraction's stored output the input that s1 will find.
    preceding["s1"] = extracted_value;

    // The items come back in another order than they were read, and the text has spaces and
    // unsorted keys, so both the matching to input items and the rewriting are put to work.
    std::string stored = applied("s1", "sort_items", R"({ "summary": {}, "items": [{"price":1},{"price":2}] })");
    nlohmann::json value = parsed(stored);
    EXPECT_EQ(stored, json::to_text(value)) << "stored compact with keys ascending";
    // Checked with ASSERT because the entries are indexed below.
    ASSERT_EQ(value["itemProvenance"].size(), 2u);
    EXPECT_EQ(value["itemProvenance"][0]["sources"][0]["url"], "https://shop.example/list");
    EXPECT_EQ(value["itemProvenance"][0]["complete"], true);
}

// Created items have no page behind them, so they get an entry with an empty source list that is
// marked incomplete, rather than no entry.
TEST_F(LiveItemActionTest, CreatedItemsKeepTheirBareProvenanceWithoutReadingAnInput) {
    step_run("t", 0, "create_items", "running", std::nullopt, R"({"items":[{"title":"Z"}]})", "t1");
    nlohmann::json value = parsed(applied("t", "create_items", R"({"items":[{"title":"Z"}]})", "t1"));
    ASSERT_EQ(value["itemProvenance"].size(), 1u);
    EXPECT_EQ(value["itemProvenance"][0]["sources"], nlohmann::json::array());
    EXPECT_EQ(value["itemProvenance"][0]["complete"], false);
    EXPECT_EQ(input_reads, 0) << "a test of a first step has no earlier run to read from";
}

TEST_F(LiveItemActionTest, InputsComeFromConnectionsPrecedingStepsOrAnEarlierRunInATest) {
    step_run("s1", 1, "filter_items", "running");
    step_run("t", 1, "filter_items", "running", std::nullopt, "{}", "t1");
    nlohmann::json input = parsed(R"({"items":[{"a":1}]})");

    // No input at all: the items are their own bare provenance.
    EXPECT_FALSE(parsed(applied("s1", "filter_items", R"([{"a":1}])"))["itemProvenance"][0]["complete"]);

    // An earlier run's output is used only when the last argument allows it: the same call gives
    // the stored input with true and nothing with false.
    prior_for_test["t"] = input;
    auto loaded = MUST(load_item_action_input(db, services(), "t1", "t", true));
    EXPECT_EQ(loaded, input) << "a test run without preceding output reads an earlier run's";
    EXPECT_EQ(MUST(load_item_action_input(db, services(), "t1", "t", false)), std::nullopt);

    // From here on the fixture reports connections, so the input is taken from the one stored
    // under step run and input name, "s1/items". This comes last because the flag would also
    // affect the loads above.
    has_connections = true;
    connected["s1/items"] = parsed(R"({"items":[{"b":2}]})");
    EXPECT_EQ(MUST(load_item_action_input(db, services(), "r1", "s1", false)), connected["s1/items"]);
}

// Only first_items is given a value. The missing second side must neither fail the merge nor hide
// the source found through the first.
TEST_F(LiveItemActionTest, AMergeJoinsBothSidesAndASideWithoutValueAddsNothing) {
    step_run("m", 1, "merge_items", "running");
    nlohmann::json first = parsed(R"({"sourcePageUrl":"https://a.example/","items":[{"n":1}]})");
    connected["m/first_items"] = parsed(applied("x", "extract_text", first.dump()));
    std::string stored = applied("m", "merge_items", R"({"items":[{"n":1}],"summary":{}})");
    EXPECT_EQ(parsed(stored)["itemProvenance"][0]["sources"][0]["url"], "https://a.example/");
}

// The output "[]" is a readable list, so these calls get past the output check and fail on what is
// read after it.
TEST_F(LiveItemActionTest, UnreadableSettingsAndUnknownStepRunsFail) {
    step_run("bad", 1, "sort_items", "running", std::nullopt, "{oops");
    EXPECT_EQ(applied("bad", "sort_items", "[]"), "error:The item action settings are unreadable.");
    EXPECT_EQ(applied("nowhere", "sort_items", "[]"), "error:Query returned no rows");
    // The step run "bad" exists, but not in run o1. It is looked up together with its run, so the
    // failure is the missing row and not the unreadable settings.
    EXPECT_EQ(applied("bad", "sort_items", "[]", "o1"), "error:Query returned no rows");
}

}  // namespace
}  // namespace tovik::items
