// The buyer listing watch: search identities, what later reads of a search record about
// the listings saved from it, their price changes, the one-time fill of old runs, and the
// annotation the result lists show.

#include "items/listings/buyer_listing_watch.h"

#include "items/listings/buyer_watch.h"
#include "items/results/worker_results.h"
#include "items/live_step_store.h"

namespace tovik::items {
namespace {

// Runs the buyer listing watch over a store that holds one saved listing at $150. A test writes
// completed runs whose search step lists cards, applies them through record or through the
// one-time fill, and then reads the columns and tables they leave behind. The time given to
// read_run matters most: it comes back as the time the listing was last seen, and it decides
// whether a read is newer than the one already applied. Two tests check a single function and use
// no store.
constexpr const char* k_search = "https://www.craigslist.org/search/area/portland?cat=sss&query=bike";
constexpr const char* k_listing = "https://www.craigslist.org/view/d/blue-bike/abcd1234";

// The default address is that of the saved listing, so a card built from a price alone is about
// the saved result. The price is the text of the card, not a number, which lets a test pass
// wording such as "$99 or best offer".
nlohmann::json card_item(const std::string& price, const std::string& url = k_listing) {
    return {{"url", url},
            {"title", "Blue bike"},
            {"sourcePageUrl", k_search},
            {"craigslistCard", {{"price", price}, {"location", "Portland"}, {"currency", "USD"}}}};
}

class BuyerWatchTest : public testing::LiveStepStore {
protected:
    // The base set-up goes first because the inserts need its open store, and worker w1 is not
    // inserted here.
    void SetUp() override {
        LiveStepStore::SetUp();
        // The card text and the money entry both say 150, with minimum equal to maximum, so a
        // first read at $120 has an exact price to compare with and reports a change from 150 to
        // 120.
        nlohmann::json metadata = {
            {"resultKind", "marketplace_match"},
            {"item", card_item("$150")},
            {"criteria", {{"budget", nullptr}, {"location", nullptr}}},
            {"visibleDetails",
             {{"money", {{"status", "explicit_visible_text"}, {"currency", "USD"}, {"minimum", 150}, {"maximum", 150}}}}}};
        execute("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) "
                "VALUES ('saved-run', 'w1', 'completed', 0, 'manual', 'live', 0)");
        // The result starts with is_new at 0, so a test can tell a listing marked new by a price
        // change from one that was left alone.
        sql("INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, metadata_json, is_new, "
            "created_at) VALUES ('bike', 'w1', 'saved-run', ?1, 'Blue bike', ?2, 0, 100)",
            k_listing, json::to_text(metadata));
    }

    // A completed live run whose search read saw `items` at `at`.
    void read_run(const std::string& run, std::int64_t at, const nlohmann::json& items, std::int64_t started = 10) {
        // The start time also serves as the creation time and is 10 unless given. Runs of one test
        // therefore differ in the completion time of their step, not in their start.
        sql("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) "
            "VALUES (?1, 'w1', 'completed', ?2, 'manual', 'live', ?2)",
            run, started);
        nlohmann::json output = {{"sourcePageUrl", k_search}, {"items", items}};
        // The completion time is what the tests later find as seenAt and checkedAt. The step id is
        // built from the run id, so several runs can sit in the store together.
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, completed_at, "
            "step_type_snapshot, config_json_snapshot, output_json) VALUES (?1, ?2, 'read', 0, 'completed', 0, ?3, "
            "'extract_links', ?4, ?5)",
            run + "-read", run, at, json::to_text(nlohmann::json{{"craigslistSearch", k_search}}), json::to_text(output));
    }
    // The answer tells only whether the call succeeded. An ignored read succeeds as well, so a
    // test has to look at the tables to learn what was written.
    Result<> record(const std::string& run, MarkNew mark = MarkNew::on_price_change) {
        return record_buyer_search_checks(db, "w1", run, mark);
    }
    // Meant for use after a read has been applied. Where the column may still be NULL, the test
    // asks for it through IFNULL instead.
    nlohmann::json watch() { return MUST(json::parse(column("SELECT buyer_watch_json FROM worker_results WHERE id=?1", "bike"))); }
    // A table name cannot be bound as an SQL parameter, so it is joined into the text; pass
    // literal names.
    std::int64_t count(const std::string& table) {
        return MUST(store::query_integer(db, "SELECT COUNT(*) FROM " + table));
    }
};

// Two addresses are the same search when their canonical forms are equal. The query keys are put
// in order, and the fragment and the default port 443 are dropped.
TEST(CanonicalBuyerSearch, OneSearchWhateverTheOrderOfItsQuery) {
    struct Case {
        const char* address;
        std::optional<std::string> canonical;
    };
    const std::string canonical = "https://www.craigslist.org/search/area/portland?cat=sss&query=bike";
    // The slash at the end of a path is kept, so /portland/ and /portland stay two searches. The
    // refused rows each change one thing: no category, a query that decodes to a blank, plain
    // http, another port, a user name, a capital in the area, and a path without the area part.
    const Case cases[] = {
        {"https://www.craigslist.org/search/area/portland?cat=sss&query=bike", canonical},
        {"https://www.craigslist.org/search/area/portland?query=bike&cat=sss#results", canonical},
        {"https://www.craigslist.org:443/search/area/portland?query=bike&cat=sss", canonical},
        {"https://www.craigslist.org/search/area/portland/?query=red+bike&cat=sss",
         "https://www.craigslist.org/search/area/portland/?cat=sss&query=red+bike"},
        {"https://www.craigslist.org/search/area/portland?query=bike", std::nullopt},
        {"https://www.craigslist.org/search/area/portland?cat=sss&query=+", std::nullopt},
        {"http://www.craigslist.org/search/area/portland?cat=sss&query=bike", std::nullopt},
        {"https://www.craigslist.org:8443/search/area/portland?cat=sss&query=bike", std::nullopt},
        {"https://me@www.craigslist.org/search/area/portland?cat=sss&query=bike", std::nullopt},
        {"https://www.craigslist.org/search/area/Portland?cat=sss&query=bike", std::nullopt},
        {"https://www.craigslist.org/search/portland?cat=sss&query=bike", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(canonical_buyer_search_url(c.address), c.canonical);
    }
}

TEST_F(BuyerWatchTest, AVerifiedPriceDropIsRecordedOnceAndMarksTheListingNew) {
    read_run("a", 1000, nlohmann::json::array({card_item("$120")}));
    ASSERT_TRUE(record("a"));
    nlohmann::json seen = watch();
    EXPECT_EQ(seen["seenAt"], 1000);
    EXPECT_EQ(seen["priceChange"]["direction"], "down");
    EXPECT_EQ(seen["priceChange"]["from"]["minimum"], 150);
    EXPECT_EQ(seen["priceChange"]["to"]["minimum"], 120);
    EXPECT_EQ(seen["lastVerifiedPrice"]["minimum"], 120);
    // The update time is the time of the read, 1000, and is_new has gone from 0 to 1.
    EXPECT_EQ(column("SELECT buyer_update_at || '|' || is_new FROM worker_results WHERE id=?1", "bike"), "1000|1");
    EXPECT_EQ(count("buyer_price_changes"), 1);
    ASSERT_TRUE(record("a"));
    EXPECT_EQ(count("buyer_price_changes"), 1) << "the same run applied twice writes nothing";

    // The same price again, then a price with words after it: no change, the drop stays shown.
    read_run("b", 2000, nlohmann::json::array({card_item("$120")}));
    ASSERT_TRUE(record("b"));
    // This text is not one exact price, so 120 stays the last verified price, yet the listing was
    // still seen and seenAt moves on to 3000.
    read_run("c", 3000, nlohmann::json::array({card_item("$99 or best offer")}));
    ASSERT_TRUE(record("c"));
    EXPECT_EQ(count("buyer_price_changes"), 1);
    EXPECT_EQ(watch()["priceChange"]["to"]["minimum"], 120);
    EXPECT_EQ(watch()["lastVerifiedPrice"]["minimum"], 120);
    EXPECT_EQ(watch()["seenAt"], 3000);
    // This is the time of the last price change, so the later reads at 2000 and 3000 leave it at
    // 1000.
    EXPECT_EQ(column("SELECT CAST(buyer_update_at AS TEXT) FROM worker_results WHERE id=?1", "bike"), "1000");

    // An older read moves nothing back.
    read_run("old", 900, nlohmann::json::array({card_item("$80")}));
    ASSERT_TRUE(record("old"));
    EXPECT_EQ(watch()["seenAt"], 3000);
    EXPECT_EQ(column("SELECT CAST(checked_at AS TEXT) FROM buyer_search_checks WHERE worker_id=?1", "w1"), "3000");

    // A rise on a dismissed listing is recorded without marking it new.
    execute("UPDATE worker_results SET is_dismissed=1, is_new=0");
    read_run("d", 4000, nlohmann::json::array({card_item("$200")}));
    ASSERT_TRUE(record("d"));
    EXPECT_EQ(watch()["priceChange"]["direction"], "up");
    EXPECT_EQ(column("SELECT CAST(is_new AS TEXT) FROM worker_results WHERE id=?1", "bike"), "0");
}

// One bad card spoils the whole read: the good $120 card beside it must not be recorded as a drop
// from 150.
TEST_F(BuyerWatchTest, AnUnusableReadIsIgnoredWhole) {
    nlohmann::json no_card = card_item("$120");
    no_card.erase("craigslistCard");
    const std::pair<const char*, nlohmann::json> reads[] = {
        {"without a card", nlohmann::json::array({card_item("$120", k_listing), no_card})},
        {"one listing twice", nlohmann::json::array({card_item("$120"), card_item("$110")})},
    };
    read_run("x", 1000, reads[0].second);
    read_run("y", 1100, reads[1].second);
    ASSERT_TRUE(record("x"));
    ASSERT_TRUE(record("y"));
    // Not even a check is stored, so such a read cannot later make the listing look missing.
    EXPECT_EQ(count("buyer_search_checks"), 0);
    EXPECT_EQ(column("SELECT IFNULL(buyer_watch_json,'none') FROM worker_results WHERE id=?1", "bike"), "none");

    // This read is usable and is stored as a check, but 120 in EUR cannot be compared with the
    // saved 150 in USD.
    nlohmann::json euros = card_item("$120");
    euros["craigslistCard"]["currency"] = "EUR";
    read_run("z", 1200, nlohmann::json::array({euros}));
    ASSERT_TRUE(record("z"));
    EXPECT_TRUE(watch()["priceChange"].is_null()) << "another currency is no change";
    EXPECT_EQ(count("buyer_search_checks"), 1);
}

TEST_F(BuyerWatchTest, ListedResultsTellWhetherTheLatestReadSawThem) {
    // Queries again on each call, so it shows the state after the latest record. Index 0 is enough
    // because the store holds one result.
    auto annotated = [&]() {
        auto results = MUST(query_worker_results(db, "w1", 10, std::nullopt));
        return json::to_text(results.at(0).buyer_watch);
    };
    EXPECT_EQ(annotated(), "null");
    read_run("a", 1000, nlohmann::json::array({card_item("$150")}));
    ASSERT_TRUE(record("a"));
    EXPECT_EQ(MUST(json::parse(annotated()))["seenInLatest"], true);
    // The read holds one card, for another listing, so cardsRead is 1 while the saved bike counts
    // as not seen.
    read_run("b", 2000, nlohmann::json::array({card_item("$90", "https://www.craigslist.org/view/d/red-bike/zzzz9999")}));
    ASSERT_TRUE(record("b"));
    nlohmann::json missing = MUST(json::parse(annotated()));
    EXPECT_EQ(missing["seenInLatest"], false);
    EXPECT_EQ(missing["cardsRead"], 1);
    EXPECT_EQ(missing["checkedAt"], 2000);

    // A read by the run that saved the result says nothing about it.
    execute("UPDATE buyer_search_checks SET run_id='saved-run'");
    EXPECT_FALSE(MUST(json::parse(annotated())).contains("checkedAt"));
}

TEST_F(BuyerWatchTest, TheOneTimeFillAppliesOldRunsWithoutMarkingResultsNew) {
    // The run is written but not passed to record, which leaves it as an old run for the fill to
    // find.
    read_run("a", 1000, nlohmann::json::array({card_item("$120")}));
    // Without this row the fill counts as not yet done and can run.
    execute("DELETE FROM tovik_schema_migrations WHERE version=54");
    ASSERT_TRUE(apply_regional_buyer_listing_observations(db));
    EXPECT_EQ(count("buyer_price_changes"), 1);
    EXPECT_EQ(column("SELECT CAST(is_new AS TEXT) FROM worker_results WHERE id=?1", "bike"), "0");
    // Emptying the table makes a second fill visible: if it ran again, the drop to 120 would come
    // back.
    execute("DELETE FROM buyer_price_changes");
    ASSERT_TRUE(apply_regional_buyer_listing_observations(db));
    EXPECT_EQ(count("buyer_price_changes"), 0) << "a recorded fill never runs again";
}

TEST(VerifiedListingPrice, OnlyOneExactPriceWithItsCurrencyCounts) {
    // Parsing from text keeps 5 an integer and 5.0 a floating-point number, so the first check
    // also covers a minimum and maximum of different number types.
    auto money = [](const char* text) { return MUST(json::parse(text)); };
    EXPECT_EQ(verified_listing_price(money(R"({"status":"explicit_visible_text","currency":"USD","minimum":5,"maximum":5.0})")),
              std::make_optional(std::make_pair(std::string("USD"), 5.0)));
    EXPECT_FALSE(verified_listing_price(money(R"({"status":"explicit_visible_text","currency":"USD","minimum":5,"maximum":6})")));
    EXPECT_FALSE(verified_listing_price(money(R"({"status":"explicit_visible_text","currency":"usd","minimum":5,"maximum":5})")));
    EXPECT_FALSE(verified_listing_price(money(R"({"status":"explicit_visible_text","currency":null,"minimum":5,"maximum":5})")));
    EXPECT_FALSE(verified_listing_price(money(R"({"status":"not_verified","currency":"USD","minimum":5,"maximum":5})")));
}

}  // namespace
}  // namespace tovik::items
