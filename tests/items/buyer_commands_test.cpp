// The buyer shortlist, the price history and the rental check through the dispatcher.

#include "items/commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "store/sqlite/statement.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::items {
namespace {

// Gives each test a store of its own in a temporary folder. `data_home` points XDG_DATA_HOME at
// that folder, so the commands and the fixture's `db` work on the same file. The order of the
// members matters: `folder` must exist before `data_home` reads its path, and `db` is destroyed
// first, before the environment and the folder go.
class BuyerCommandsTest : public ::testing::Test {
protected:
    tovik::testing::TempFolder folder;
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    ipc::CommandTable table;
    std::optional<store::Database> db;

    void SetUp() override {
        register_commands(table);
        // The commands find the store by this folder and file name under XDG_DATA_HOME, so the
        // path must be exactly this one.
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        std::filesystem::create_directories(path.parent_path());
        db.emplace(tovik::testing::create_current_database(path));
        // 'buyer' comes from the marketplace-buyer template and 'plain' from none, so a test can
        // tell what depends on the template. Each has one completed run for its results to name.
        MUST(db->execute_batch(R"sql(
INSERT INTO workers (id, name, purpose, template_id, template_version, created_at, updated_at) VALUES
    ('buyer', 'Bikes', 'Finds bikes', 'marketplace-buyer', 1, 1, 1),
    ('plain', 'Plain', 'Finds things', NULL, NULL, 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
    ('r1', 'buyer', 'completed', 1, 'manual', 'live', 1), ('p1', 'plain', 'completed', 1, 'manual', 'live', 1);
)sql"));
    }

    // Runs one statement on the fixture's own connection, past the commands, with `args` bound to
    // ?1, ?2 and so on. Any failure stops at MUST.
    template <class... Args>
    void sql(std::string_view text, const Args&... args) {
        store::Statement statement = MUST(db->prepare(text));
        MUST(statement.bind_all(args...));
        MUST(statement.run());
    }

    // Returns the answer as text, "ok:" and JSON or "error:" and a sentence. `label` lets a test
    // call from a window other than the workspace.
    std::string call(const char* command, const std::string& body, std::string label = "workspace-shell") {
        auto test_call = ipc::testing::make_call(std::move(label), "tovik://localhost/index.html", command, body.c_str());
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        test_call.answer->wait();
        return test_call.answer->describe();
    }
    // For calls that must succeed: cuts off the three characters of "ok:" and parses the rest. On
    // an error the test is marked failed and a null value comes back instead of a parse exception.
    nlohmann::json answer(const char* command, const std::string& body) {
        std::string text = call(command, body);
        EXPECT_TRUE(text.starts_with("ok:")) << text;
        return text.starts_with("ok:") ? nlohmann::json::parse(text.substr(3)) : nlohmann::json();
    }
    // Every id is followed by a blank, so the expected texts end in one too.
    static std::string ids(const nlohmann::json& list) {
        std::string text;
        for (const nlohmann::json& result : list)
            text += result.at("id").get<std::string>() + " ";
        return text;
    }

    // 30 listings: score i % 10, created at i; the first five saved.
    void thirty_listings() {
        // Three listings share each score: 29, 19 and 9 all have score 9. Number 7 alone has
        // "BIKE" in its title, for the search.
        for (int i = 0; i < 30; ++i) {
            char id[8];
            // Two digits keep the ids equally long; "l29" and its closing zero take four of the
            // eight characters.
            std::snprintf(id, sizeof id, "l%02d", i);
            nlohmann::json metadata = {{"resultKind", "marketplace_match"}, {"match", {{"matchScore", i % 10}}}};
            sql("INSERT INTO worker_results (id, worker_id, worker_run_id, title, metadata_json, is_saved, created_at) "
                "VALUES (?1, 'buyer', 'r1', ?2, ?3, ?4, ?5)",
                std::string(id), i == 7 ? "Red BIKE" : "Listing", metadata.dump(), i < 5 ? 1 : 0, i);
        }
    }
    // `extra` goes straight before the closing brace, so it must be empty or begin with a comma.
    std::string shortlist(const std::string& extra) {
        return R"({"workerId":"buyer","query":"","savedOnly":false,"selectedIds":[])" + extra + "}";
    }
};

TEST_F(BuyerCommandsTest, TheShortlistPagesBestMatchFirstWithItsCounts) {
    thirty_listings();
    nlohmann::json first = answer("buyer_shortlist_page", shortlist(""));
    // Ordered by score, then newest first within a score. A page holds 12, which is the scores 9
    // to 6 with three listings each.
    EXPECT_EQ(ids(first["items"]), "l29 l19 l09 l28 l18 l08 l27 l17 l07 l26 l16 l06 ");
    // The cursor repeats all the sort values of the page's last listing, l06, and is passed back
    // unchanged as `before`.
    EXPECT_EQ(first["nextCursor"].dump(), R"({"createdAt":6,"id":"l06","score":6.0})");
    EXPECT_EQ(first["summary"]["total"], 30);
    EXPECT_EQ(first["summary"]["saved"], 5);
    nlohmann::json second = answer("buyer_shortlist_page", shortlist(",\"before\":" + first["nextCursor"].dump()));
    nlohmann::json third = answer("buyer_shortlist_page", shortlist(",\"before\":" + second["nextCursor"].dump()));
    // The second page took the scores 5 to 2, so six listings are left. A page that reaches the
    // end has no cursor.
    EXPECT_EQ(ids(third["items"]), "l21 l11 l01 l20 l10 l00 ");
    EXPECT_TRUE(third["nextCursor"].is_null());

    // The blanks around the search are dropped and case is ignored, so "  bike " finds "Red BIKE".
    // The selected id that no listing has is left out without an error.
    nlohmann::json saved = answer("buyer_shortlist_page",
                                  R"({"workerId":"buyer","query":"  bike ","savedOnly":false,"selectedIds":["l03","l01","gone"]})");
    EXPECT_EQ(ids(saved["items"]), "l07 ");
    EXPECT_EQ(ids(saved["summary"]["selected"]), "l03 l01 ") << "the selection comes back from outside the search";
    // The total counts the worker's whole shortlist, not what the search found.
    EXPECT_EQ(saved["summary"]["total"], 30);
    nlohmann::json only_saved = answer("buyer_shortlist_page",
                                       R"({"workerId":"buyer","query":"","savedOnly":true,"selectedIds":[]})");
    // Saved listings 0 to 4 have their own number as score, so the best comes first here as well.
    EXPECT_EQ(ids(only_saved["items"]), "l04 l03 l02 l01 l00 ");
}

TEST_F(BuyerCommandsTest, TheShortlistHoldsOnlyBuyerListingsAndRefusesOversizedRequests) {
    // Only 'legacy' belongs on the list: it has no result kind, but a live run and a web address
    // are enough. 'local' has a file address, 'hidden' was dismissed, and 'broken' has metadata
    // that is not JSON, which must not make the whole page fail.
    sql("INSERT INTO worker_results (id, worker_id, worker_run_id, title, source_url, metadata_json, is_dismissed, "
        "created_at) VALUES ('legacy', 'buyer', 'r1', 'Old', 'https://x.example/1', '{\"executionMode\":\"live\"}', 0, 1), "
        "('local', 'buyer', 'r1', 'Old', 'file:///x', '{\"executionMode\":\"live\"}', 0, 2), "
        "('hidden', 'buyer', 'r1', 'Gone', NULL, '{\"resultKind\":\"marketplace_match\"}', 1, 3), "
        "('broken', 'buyer', 'r1', 'Odd', NULL, 'not json', 0, 4)");
    // The right kind of result under a worker without the buyer template: its page stays empty,
    // and even selecting the id does not bring it back.
    sql("INSERT INTO worker_results (id, worker_id, worker_run_id, title, metadata_json, created_at) VALUES "
        "('other', 'plain', 'p1', 'Thing', '{\"resultKind\":\"marketplace_match\"}', 5)");
    nlohmann::json page = answer("buyer_shortlist_page", shortlist(""));
    EXPECT_EQ(ids(page["items"]), "legacy ");
    nlohmann::json plain = answer("buyer_shortlist_page",
                                  R"({"workerId":"plain","query":"","savedOnly":false,"selectedIds":["other"]})");
    EXPECT_EQ(plain.dump(), R"({"items":[],"nextCursor":null,"summary":{"saved":0,"selected":[],"total":0}})");

    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // The search is one character over the limit without its outer blanks. The five ids are all
    // the same, so the limit of four counts entries, not different listings.
    const Case cases[] = {
        {"a long search", R"({"workerId":"buyer","query":" )" + std::string(257, 'a') + R"( ","savedOnly":false,"selectedIds":[]})",
         "error:Search with 256 characters or fewer."},
        {"five listings to compare", R"({"workerId":"buyer","query":"","savedOnly":false,"selectedIds":["a","a","a","a","a"]})",
         "error:Compare up to four listings at a time."},
        {"a cursor without its score", shortlist(R"(,"before":{"createdAt":1,"id":"x"})"),
         "error:invalid args `before` for command `buyer_shortlist_page`: missing field `score`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call("buyer_shortlist_page", c.body), c.expected);
    }
    // Exactly 256 characters still pass.
    EXPECT_TRUE(call("buyer_shortlist_page", R"({"workerId":"buyer","query":")" + std::string(256, 'a') +
                                                 R"(","savedOnly":false,"selectedIds":[]})")
                    .starts_with("ok:"));
    // The page address is the workspace's own; the window label alone causes this refusal, which
    // comes before any word about the unknown result.
    EXPECT_EQ(call("buyer_price_history", R"({"resultId":"x"})", "website-pane"),
              "error:This action is available only from the local Tovik workspace.");
}

TEST_F(BuyerCommandsTest, ThePriceHistoryPagesNewestFirst) {
    sql("INSERT INTO worker_results (id, worker_id, worker_run_id, title, created_at) VALUES ('bike', 'buyer', 'r1', 'B', 1)");
    // One change more than a page holds. `i` is both the row and the time, so the position of a
    // change can be read from its `at`.
    for (int i = 1; i <= 13; ++i)
        sql("INSERT INTO buyer_price_changes (result_id, run_id, step_row, change_json) VALUES ('bike', 'r1', ?1, ?2)", i,
            nlohmann::json{{"at", i}, {"direction", "down"}, {"from", nlohmann::json::object()},
                           {"to", nlohmann::json::object()}}.dump());
    nlohmann::json first = answer("buyer_price_history", R"({"resultId":"bike"})");
    // Stops the test here if the page is short, since the next line reads its first entry.
    ASSERT_EQ(first["items"].size(), 12u);
    EXPECT_EQ(first["items"][0]["at"], 13);
    // The first page holds 13 down to 2, and the cursor names its last change. Asking for what
    // comes before 2 leaves only 1.
    EXPECT_EQ(first["nextCursor"], 2);
    nlohmann::json second = answer("buyer_price_history", R"({"resultId":"bike","before":2})");
    EXPECT_EQ(second.dump(), R"({"items":[{"at":1,"direction":"down","from":{},"to":{}}],"nextCursor":null})");
    // An unknown result has an empty history, not an error.
    EXPECT_EQ(answer("buyer_price_history", R"({"resultId":"none"})").dump(), R"({"items":[],"nextCursor":null})");
}

// Adds one rental finding, 'flat', with its saved terms and criteria. A test then writes board
// reads with board_read and asks check() what they say about that home.
class RentalCheckTest : public BuyerCommandsTest {
protected:
    static constexpr const char* k_board = "https://oakhomes.appfolio.com/listings";
    static constexpr const char* k_home = "https://oakhomes.appfolio.com/listings/detail/0a1b2c3d-1111-2222-3333-444455556666";

    // A listing as a board read reports it. With a rent up to 1600 it meets the criteria saved in
    // SetUp, so a test changes only the rent.
    static nlohmann::json home(double rent) {
        return {{"url", k_home}, {"title", "Flat"}, {"address", "1 Oak St"}, {"city", "Portland"}, {"zip", "97201"},
                {"rentUsd", rent}, {"bedrooms", 2}, {"listedAvailable", true}, {"availability", "Now"},
                {"boardUrl", k_board}, {"sourcePageUrl", k_board}};
    }
    void SetUp() override {
        // Must come first: it opens the store and adds the worker and run that the finding below
        // refers to.
        BuyerCommandsTest::SetUp();
        nlohmann::json metadata = {{"resultKind", "rental_listing"},
                                   {"item", home(1500)},
                                   {"criteria", {{"location", "97201"}, {"maximumRentUsd", 1600}, {"minimumBedrooms", 2}}}};
        // Created at 1, so the reads the tests add from 100 on are newer than the finding.
        sql("INSERT INTO worker_results (id, worker_id, worker_run_id, title, source_url, metadata_json, created_at) "
            "VALUES ('flat', 'buyer', 'r1', 'Flat', ?1, ?2, 1)",
            k_home, metadata.dump());
    }
    // A board read at `at` in a run of `status`, with `items` and `checked` of `seen` cards.
    void board_read(const std::string& run, std::int64_t at, const nlohmann::json& items, int seen, int checked,
                    const std::string& status = "completed") {
        // The run goes in before the step that names it. `at` serves as its start and creation
        // time and as the step's completion time, which is the `checkedAt` the answer gives.
        sql("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) "
            "VALUES (?1, 'buyer', ?2, ?3, 'manual', 'live', ?3)",
            run, status, at);
        nlohmann::json output = {{"sourcePageUrl", k_board},
                                 {"items", items},
                                 {"rentalCoverage", {{"cardsSeen", seen}, {"cardsChecked", checked}}}};
        // The step's id is the run's id with "-read" added; the test of capped reads finds the row
        // again by it.
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, completed_at, "
            "step_type_snapshot, config_json_snapshot, output_json) VALUES (?1, ?2, 'read', 0, 'completed', 0, ?3, "
            "'extract_links', ?4, ?5)",
            run + "-read", run, at, nlohmann::json{{"appfolioBoard", k_board}}.dump(), output.dump());
    }
    std::string check() { return call("latest_rental_check", R"({"resultId":"flat"})"); }
};

TEST_F(RentalCheckTest, TheNewestVerifiedReadTellsWhetherTheHomeIsStillListed) {
    EXPECT_EQ(check(), "ok:null") << "no read since the home was found";
    // An unknown result gives the same null as a home with no read.
    EXPECT_EQ(call("latest_rental_check", R"({"resultId":"nothing"})"), "ok:null");
    // The rent fell from the saved 1500 to 1450, so the terms changed; 1450 is within 1600 and two
    // bedrooms are enough, so the criteria still match.
    board_read("a", 100, nlohmann::json::array({home(1450)}), 1, 1);
    // Compared as text because it fixes the order of the fields, which the parsed value below,
    // sorted by name, cannot show.
    EXPECT_TRUE(check().ends_with(R"("newerUnverified":false,"terms":{"rentUsd":1450.0,"address":"1 Oak St",)"
                                  R"("bedrooms":2,"listedAvailable":true,"availability":"Now"},"changed":true,)"
                                  R"("matchesSavedCriteria":true})"))
        << check();
    nlohmann::json found = nlohmann::json::parse(check().substr(3));
    EXPECT_EQ(found["changed"], true);
    EXPECT_EQ(found["terms"]["rentUsd"], 1450.0);
    EXPECT_EQ(found["matchesSavedCriteria"], true);
    EXPECT_EQ(found["newerUnverified"], false);

    // A newer read whose coverage does not add up is passed over and reported.
    board_read("b", 200, nlohmann::json::array({home(1500)}), 1, 0);
    found = nlohmann::json::parse(check().substr(3));
    // The answer falls back to the read at 100, and newerUnverified tells that a later one exists.
    EXPECT_EQ(found["checkedAt"], 100);
    EXPECT_EQ(found["newerUnverified"], true);

    // A still newer completed read without the home: absent.
    board_read("c", 300, nlohmann::json::array(), 0, 0);
    // None seen and none checked adds up, so the read counts. Null terms mean the home is gone,
    // and with nothing to compare, `changed` is false and the criteria are left open. The
    // unverified read at 200 is now older and no longer reported.
    EXPECT_EQ(check(), R"(ok:{"checkedAt":300,"runStatus":"completed","cardsSeen":0,"cardsChecked":0,)"
                       R"("newerUnverified":false,"terms":null,"changed":false,"matchesSavedCriteria":null})");
}

TEST_F(RentalCheckTest, ACappedReadIsVerifiedOnlyWhenItCheckedUpToItsLimit) {
    struct Case {
        const char* name;
        nlohmann::json max_items;
        int seen;
        int checked;
        bool verified;
    };
    // With a limit of 50 and 120 cards seen, exactly 50 must be checked. The last two rows checked
    // every card they saw, one of one, so the limit outside its range is what spoils them.
    const Case cases[] = {
        {"checked up to the limit", 50, 120, 50, true},
        {"checked past the limit", 50, 120, 120, false},
        {"a limit of zero", 0, 1, 1, false},
        {"a limit above 200", 250, 1, 1, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = "cap" + std::to_string(++run);
        board_read(id, 100 + run, nlohmann::json::array({home(1500)}), c.seen, c.checked);
        // board_read writes no limit, so the step's configuration is replaced by one that has it.
        sql("UPDATE worker_step_runs SET config_json_snapshot=?2 WHERE id=?1", id + "-read",
            nlohmann::json{{"appfolioBoard", k_board}, {"maxItems", c.max_items}}.dump());
        std::string answer = check();
        EXPECT_EQ(answer.starts_with("ok:{"), c.verified) << answer;
        // Otherwise the first case's verified read would answer for the unverified ones after it.
        sql("DELETE FROM worker_runs WHERE id=?1", id);
    }
}

TEST_F(RentalCheckTest, OnlyUnverifiableReadsFailAndBoardsHaveOneKey) {
    nlohmann::json odd = home(1500);
    // The counts add up, one of one, but the listing's address ends in a slash, which the read may
    // not have.
    odd["url"] = std::string(k_home) + "/";
    board_read("a", 100, nlohmann::json::array({odd}), 1, 1);
    // A newer read exists but none can be trusted as a fallback, so this is an error and not the
    // null of a home without reads.
    EXPECT_EQ(check(), "error:The rental board coverage could not be verified.");

    struct Case {
        const char* address;
        bool has_key;
    };
    // Capitals in the host, a slash at the end and a doubled `listings` still give a key. A deeper
    // path, a query, a port, plain http or a second name before the domain gives none.
    const Case cases[] = {
        {"https://OakHomes.appfolio.com/listings/listings/", true}, {"https://oakhomes.appfolio.com/listings/", true},
        {"https://oakhomes.appfolio.com/listings/search", false},   {"https://oakhomes.appfolio.com/listings?x=1", false},
        {"https://oakhomes.appfolio.com:8443/listings", false},     {"http://oakhomes.appfolio.com/listings", false},
        {"https://a.b.appfolio.com/listings", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        nlohmann::json metadata = {{"resultKind", "rental_listing"}, {"item", {{"boardUrl", c.address}}}};
        sql("UPDATE worker_results SET metadata_json=?1 WHERE id='flat'", metadata.dump());
        // The metadata now holds little more than the address, so the check may end in several
        // ways; the test asks only whether it got past reading the address.
        EXPECT_EQ(check() != "error:The rental finding has an unreadable board address.", c.has_key);
    }
}

}  // namespace
}  // namespace tovik::items
