// The approved marketing material of a worker as grounding items and context entries: the
// order, what is left out, the refused references, and the structured form of confirmed
// facts stored back once it is computed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "marketing/grounding_items.h"
#include "marketing_store.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::marketing {
namespace {

using nlohmann::json;

// Runs the loader of marketing grounding items against a real store in a temporary folder and
// checks the list it returns, its form as context entries and what it writes back. Each test
// starts from the same rows, put in by SetUp, and loads through the one shared connection. A load
// is not a pure read: it can store computed fact forms, which changes the reference ids that the
// next load in the same test answers with. The ids and text helpers reduce results to strings that
// can be compared whole.
class GroundingItemsTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: data_home needs the folder's path,
    // and the connection in db goes before the folder that holds its file.
    tovik::testing::TempFolder folder;
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    // Empty until SetUp fills it, because the store file has to be created first.
    std::optional<store::Database> db;

    void SetUp() override {
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        // SQLite does not create missing parent folders, so this must come before the store is
        // created.
        std::filesystem::create_directories(path.parent_path());
        db.emplace(tovik::testing::create_current_database(path));
        MUST(db->execute_batch(tovik::testing::k_marketing_rows));
    }
    std::vector<std::string> ids(const std::vector<MarketingGroundingItem>& items) {
        std::vector<std::string> listed;
        for (const MarketingGroundingItem& item : items)
            listed.push_back(item.id);
        return listed;
    }
    // Answers the first column of the first row. A null value gives "NULL" and an empty result "no
    // row", so an assertion can tell the two apart.
    std::string text(const std::string& sql) {
        store::Statement statement = MUST(db->prepare(sql));
        return MUST(statement.step()) ? MUST(statement.row().optional_text(0)).value_or("NULL") : "no row";
    }
};

TEST_F(GroundingItemsTest, BusinessAudienceStandingFactsThenCitedVersions) {
    // Covers two kinds of repeat. v1 is cited twice but listed once, at its first place; f1@v2p2
    // is already a standing fact, so citing it adds nothing and it stays among the facts. Four
    // references therefore add two items, v1 and v2, to the five that are there without any.
    const std::vector<std::string> refs = {"v1", "v2", "v1", "f1@v2p2"};
    std::vector<MarketingGroundingItem> items = MUST(load_marketing_grounding_items(*db, "w1", refs));
    EXPECT_EQ(ids(items), (std::vector<std::string>{"business-name:w1", "business-audience:w1", "f3@v1p0", "f1@v2p2",
                                                    "f4@v1p1", "v1", "v2"}));
    EXPECT_EQ(items[0].label, "Your business");
    EXPECT_EQ(items[0].text, "Hillside Bakery bakes sourdough in Leeds");
    EXPECT_EQ(items[0].role, GroundingRole::identity);
    EXPECT_EQ(items[1].label, "Who this is for");
    EXPECT_EQ(items[1].text, "Office managers in Leeds");
    EXPECT_EQ(items[1].role, GroundingRole::audience);
    EXPECT_EQ(items[3].label, "You confirmed this");
    EXPECT_EQ(items[3].text, "We deliver to local offices.");
    ASSERT_EQ(items[3].structured.size(), 1u);
    // The suffix "#0" marks a form read back from the store; one computed during the load ends in
    // "#f0", as the next test shows.
    EXPECT_EQ(items[3].structured[0]["id"], "f1@v2p2#0");
    EXPECT_EQ(items[3].structured[0]["relation"], "deliver");
    EXPECT_EQ(items[5].label, "Our website");
    EXPECT_EQ(items[5].role, GroundingRole::evidence);
    // A cited source has no structured form. It stays null here instead of becoming an empty
    // array, and the context entry below shows null for the audience item in the same way.
    EXPECT_TRUE(items[5].structured.is_null());

    std::vector<records::AiContextItem> context = marketing_grounding_context_items(items, 77);
    ASSERT_EQ(context.size(), items.size());
    // Compares the whole entry, so an added, missing or renamed field fails too. The 77 given to
    // the conversion comes back as the provenance timestamp.
    EXPECT_EQ(records::to_value(context[1]),
              json::parse(R"({"id":"business-audience:w1","category":"current_stage_inputs",
                  "value":{"label":"Who this is for","text":"Office managers in Leeds","role":"audience","structured":null},
                  "provenance":{"sourceType":"marketing_audience","sourceId":"business-audience:w1",
                      "enteredByUser":false,"imported":true,"aiGenerated":false,"userConfirmed":true,
                      "approvedForAutomaticReuse":true,"timestamp":77,"version":"1"}})"));
    EXPECT_EQ(context[3].value["structured"], items[3].structured);
    EXPECT_EQ(context[3].provenance.source_type, "marketing_evidence");
}

// A fact stored before its structured form existed, or with one that no longer reads, gets
// it computed under the reference id it has now and stored with the current parser
// version; the next load reads it back under the new reference id, renumbered.
TEST_F(GroundingItemsTest, FactListsAreComputedOnceAndStoredBack) {
    std::vector<MarketingGroundingItem> first = MUST(load_marketing_grounding_items(*db, "w1", {}));
    ASSERT_EQ(first.size(), 5u);
    // Refers into `first`, which must stay unchanged until the comparison with the second load
    // below.
    const json& computed = first[2].structured;
    ASSERT_TRUE(computed.is_array());
    ASSERT_EQ(computed.size(), 1u);  // "Thanks!" states no fact, but keeps its position
    EXPECT_EQ(computed[0]["id"], "f3@v1p0#f0");
    EXPECT_EQ(computed[0]["confirmation"], "user_confirmed");
    EXPECT_EQ(first[4].structured[0]["id"], "f4@v1p1#f0");
    // The number is cast because the helper reads the column as text. f3 starts at parser version
    // 0 and f4 at 1, as the "p" part of their ids shows, and both end at 2; f1 was at 2 already.
    EXPECT_EQ(text("SELECT CAST(parser_version AS TEXT) FROM marketing_confirmed_facts WHERE id='f3'"), "2");
    EXPECT_EQ(text("SELECT CAST(parser_version AS TEXT) FROM marketing_confirmed_facts WHERE id='f4'"), "2");
    EXPECT_EQ(text("SELECT CAST(parser_version AS TEXT) FROM marketing_confirmed_facts WHERE id='f1'"), "2");
    // Neither "NULL" nor "no row" parses as JSON, so a form that was not stored fails the test
    // here.
    json stored = json::parse(text("SELECT structured_json FROM marketing_confirmed_facts WHERE id='f3'"));
    EXPECT_EQ(stored[0]["evidence"], "Our loaves are baked overnight.");

    std::vector<MarketingGroundingItem> second = MUST(load_marketing_grounding_items(*db, "w1", {}));
    // The id follows the stored parser version: f3@v1p0 becomes f3@v1p2, and its fact goes from
    // f3@v1p0#f0 to f3@v1p2#0. The evidence must survive that renumbering unchanged.
    EXPECT_EQ(second[2].id, "f3@v1p2");
    EXPECT_EQ(second[2].structured[0]["id"], "f3@v1p2#0");
    EXPECT_EQ(second[2].structured[0]["evidence"], computed[0]["evidence"]);
    EXPECT_EQ(second[4].id, "f4@v1p2");
}

TEST_F(GroundingItemsTest, WithoutAProfileOnlyFactsAndSourcesAndEveryUnknownReferenceIsRefused) {
    // v9 is accepted for w3 and refused for w1 below, so a reference counts only for the worker it
    // belongs to.
    EXPECT_EQ(ids(MUST(load_marketing_grounding_items(*db, "w3", std::vector<std::string>{"v9"}))),
              (std::vector<std::string>{"v9"}));
    std::vector<MarketingGroundingItem> florist = MUST(load_marketing_grounding_items(*db, "w2", {}));
    ASSERT_EQ(florist.size(), 2u);
    // An item with empty text is still listed, not dropped.
    EXPECT_EQ(florist[0].text, "");

    const std::string unavailable =
        "One of the approved sources behind this content is no longer available, so Tovik cannot confirm it.";
    for (std::string ref : {"v9", "", "missing", "f2@v3p2"}) {
        SCOPED_TRACE(ref);
        // Each bad reference is paired with the good v1: one that cannot be resolved refuses the
        // whole load instead of being left out of the list.
        auto refused = load_marketing_grounding_items(*db, "w1", std::vector<std::string>{"v1", ref});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), unavailable);
    }
    EXPECT_FALSE(load_marketing_grounding_items(*db, "nobody", std::vector<std::string>{"v1"}));
}

}  // namespace
}  // namespace tovik::marketing
