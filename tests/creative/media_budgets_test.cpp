// Media budgets through the dispatcher, and the cost reservations that every billable
// media request makes against them: the refusals with their sentences, the duplicate
// check, and many requests at once against a small budget.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "creative/budgets/cost_reservations.h"
#include "media_fixture.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::creative {
namespace {

using nlohmann::json;

// Checks spending limits at two levels. Policy saves go in as JSON through the dispatcher and are
// judged by the sentence that comes back and the rows left in the store, while reservations call
// reserve_media_cost directly with a time the test picks. Rows written straight into
// media_cost_reservations stand for earlier spending, and a test then asks for one more
// reservation on top. Zero means an uncapped window in node limits and in stored account rows, but
// an account save refuses it as an amount.
constexpr const char* k_node_sentence =
    "Choose valid limits. When enabled, the 24-hour limit cannot exceed the 7-day limit, and the 7-day limit cannot "
    "exceed the 30-day limit.";

class MediaBudgetsTest : public tovik::testing::CreativeFixture {
protected:
    void SetUp() override {
        CreativeFixture::SetUp();
        register_all();
    }
    // Passing {} makes a null json, and update would throw on it. The check lets node({}) give a
    // body with just workerId and planStepId, which is what the read command is sent.
    static json node(json limits) {
        json input = {{"workerId", "w"}, {"planStepId", "image-1"}};
        if (limits.is_object())
            input.update(limits);
        return {{"input", input}};
    }
};

TEST_F(MediaBudgetsTest, NodeBudgetDefaultsSavesAndRefusals) {
    EXPECT_EQ(ok("get_media_node_budget", node({}).dump()),
              (json{{"maxRequestCostUsd", nullptr}, {"maxDailyCostUsd", 10}, {"max7DayCostUsd", 50},
                    {"max30DayCostUsd", 100}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_node_budget_policies"), 0);

    struct Case {
        const char* name;
        json limits;
        bool accepted;
    };
    // Zero takes a window out of the comparison. With 60 / 0 / 50 the open week is skipped and the
    // day is held against the month, 60 > 50, so it is refused; 60 / 0 / 0 has nothing to exceed
    // and passes. In the last case 1, 2 and 3 are in order, so the ceiling of -1 is the one reason
    // to refuse.
    const Case cases[] = {
        {"no window capped", {{"maxDailyCostUsd", 0}, {"max7DayCostUsd", 0}, {"max30DayCostUsd", 0}}, true},
        {"day over month, week open", {{"maxDailyCostUsd", 60}, {"max7DayCostUsd", 0}, {"max30DayCostUsd", 50}}, false},
        {"day alone", {{"maxDailyCostUsd", 60}, {"max7DayCostUsd", 0}, {"max30DayCostUsd", 0}}, true},
        {"day over week", {{"maxDailyCostUsd", 8}, {"max7DayCostUsd", 7}, {"max30DayCostUsd", 0}}, false},
        {"week over month", {{"maxDailyCostUsd", 0}, {"max7DayCostUsd", 70}, {"max30DayCostUsd", 60}}, false},
        {"equal limits", {{"maxDailyCostUsd", 5}, {"max7DayCostUsd", 5}, {"max30DayCostUsd", 5}}, true},
        {"negative window", {{"maxDailyCostUsd", -1}, {"max7DayCostUsd", 0}, {"max30DayCostUsd", 0}}, false},
        {"negative request ceiling",
         {{"maxRequestCostUsd", -1}, {"maxDailyCostUsd", 1}, {"max7DayCostUsd", 2}, {"max30DayCostUsd", 3}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error = refusal("save_media_node_budget", node(c.limits));
        EXPECT_EQ(error, c.accepted ? "" : k_node_sentence);
    }

    // The accepted cases have left a policy row. Marking its creation time with 7 shows whether
    // the next save updates that row or writes a new one with a fresh time.
    sql("UPDATE media_node_budget_policies SET created_at=7");
    json saved = ok("save_media_node_budget",
                    node({{"maxRequestCostUsd", 0}, {"maxDailyCostUsd", 1.5}, {"max7DayCostUsd", 4},
                          {"max30DayCostUsd", 9}})
                        .dump());
    EXPECT_EQ(saved, (json{{"maxRequestCostUsd", 0.0}, {"maxDailyCostUsd", 1.5}, {"max7DayCostUsd", 4.0},
                           {"max30DayCostUsd", 9.0}}));
    EXPECT_EQ(count("SELECT created_at FROM media_node_budget_policies"), 7);
    // maxRequestCostUsd is left out and the 0 saved just before comes back as null, so a save
    // replaces the whole policy instead of merging into it.
    EXPECT_EQ(ok("save_media_node_budget",
                 node({{"maxDailyCostUsd", 1}, {"max7DayCostUsd", 2}, {"max30DayCostUsd", 3}}).dump())
                  .at("maxRequestCostUsd"),
              nullptr);
    EXPECT_TRUE(refusal("save_media_node_budget", {{"input", {{"workerId", "gone"}, {"planStepId", "s"},
                                                               {"maxDailyCostUsd", 1}, {"max7DayCostUsd", 2},
                                                               {"max30DayCostUsd", 3}}}})
                    .find("FOREIGN KEY") != std::string::npos);
}

TEST_F(MediaBudgetsTest, AccountBudgetRefusalsAndSummary) {
    ready_openai("sk-test-1234567890abcdef");
    const std::string account = text("SELECT id FROM ai_provider_configurations");
    // A number is a limited window, null an unlimited one.
    auto limit = [](const json& amount) {
        return amount.is_null() ? json{{"mode", "unlimited"}} : json{{"mode", "limited"}, {"amount", amount}};
    };
    auto input = [&](json day, json week, json month, std::string reference = "") {
        return json{{"input",
                     {{"credentialReference", reference.empty() ? account : reference},
                      {"maxDailyCostUsd", limit(day)},
                      {"max7DayCostUsd", limit(week)},
                      {"max30DayCostUsd", limit(month)}}}};
    };
    struct Case {
        const char* name;
        json body;
        std::string error;
    };
    // A limited window of 0 is refused, unlike a node limit of 0: for an account, no limit must be
    // asked for through the mode. In 20 / unlimited / 10 the day is compared with the month across
    // the open week. The unknown account comes with valid limits, so the account lookup is what
    // fails.
    const Case cases[] = {
        {"zero", input(0, nullptr, nullptr), "Enter a positive spending limit or explicitly choose No limit"},
        {"negative month", input(nullptr, nullptr, -3), "Enter a positive spending limit or explicitly choose No limit"},
        {"day over month", input(20, nullptr, 10),
         "Choose valid account limits. Select No limit for any window you do not want capped."},
        {"unknown account", input(10, nullptr, 20, "nobody"), "That API account is no longer available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("save_media_account_budget", c.body), c.error);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_account_budget_policies"), 0);
    json summary = ok("save_media_account_budget", input(10, nullptr, 20).dump());
    EXPECT_EQ(summary.at("credentialReference"), account);
    EXPECT_EQ(summary.at("maxDailyCostUsd"), 10.0);
    EXPECT_EQ(text("SELECT printf('%.1f',max_7_day_cost_usd) FROM media_account_budget_policies"), "0.0");
}

class CostReservationsTest : public tovik::testing::CreativeFixture {
protected:
    // Taken once per test, so a row's age is exact however long the test runs: now - 9'999 is
    // 9,999 ms old for a reservation made at now.
    std::int64_t now = store::now_ms();

    // Uses a connection and transaction of its own, as separate requests would. Immediate takes
    // SQLite's write lock at the start, so no other writer comes between adding up past costs and
    // inserting the new row. With a deferred start two threads could read the same total and then
    // collide at the insert.
    Result<std::string> reserve(MediaReservationRequest request, std::int64_t at) {
        store::Database db = MUST(store::open_database());
        auto transaction = TRY(store::Transaction::begin(db, store::TransactionKind::Immediate));
        std::string id = TRY(reserve_media_cost(db, request, at));
        TRY(transaction.commit());
        return id;
    }
    static MediaReservationRequest google(double estimate, std::string_view fingerprint = "f") {
        return {"w", "image-1", "google", "acct", "image", "gemini-3.1-flash-image", fingerprint, estimate};
    }
    // Inserts directly, so no limit or duplicate check runs. The id is r plus the current row
    // count, which stays unique as long as tests delete all rows or none; deleting some could make
    // an id repeat.
    void reserved(double amount, std::int64_t at, const char* status = "reserved", const char* fingerprint = "old") {
        sql("INSERT INTO media_cost_reservations(id,worker_id,plan_step_id,provider_id,credential_reference,"
            "media_type,model_id,request_fingerprint,estimated_cost_usd,daily_limit_usd,monthly_limit_usd,status,"
            "created_at,updated_at) VALUES ('r" + std::to_string(count("SELECT COUNT(*) FROM media_cost_reservations")) +
            "','w','image-1','google','acct','image','m','" + fingerprint + "'," + std::to_string(amount) +
            ",10,100,'" + status + "'," + std::to_string(at) + "," + std::to_string(at) + ")");
    }
};

TEST_F(CostReservationsTest, RefusalsBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        MediaReservationRequest request;
        std::string error;
    };
    MediaReservationRequest anthropic = google(0.1);
    anthropic.provider_id = "anthropic";
    MediaReservationRequest day_over_default_week = google(0.1);
    day_over_default_week.daily_limit_usd = 60;
    MediaReservationRequest infinite = google(0.1);
    // Infinity would pass the ordering, 10 <= 50 <= infinity, so refusing it takes a check for
    // finite values. The NaN estimate below is similar: NaN <= 0 is false, so a plain test for
    // zero or less would let it by.
    infinite.thirty_day_limit_usd = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"zero estimate", google(0), "Tovik could not establish a safe generation cost"},
        {"not a number", google(std::nan("")), "Tovik could not establish a safe generation cost"},
        {"provider without a policy", anthropic, "Tovik has no media spending policy for that provider"},
        {"24 hours above the default 7 days", day_over_default_week,
         "Choose valid node media limits. Select No limit for any window you do not want capped."},
        {"infinite limit", infinite,
         "Choose valid node media limits. Select No limit for any window you do not want capped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = reserve(c.request, now);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error(), c.error);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_cost_reservations"), 0);
}

TEST_F(CostReservationsTest, NodeWindowsAndTheirSentences) {
    reserved(9.50, now - 1000);
    // 9.50 + 0.51 = 10.01 is over the default of 10.00. The next request makes 9.50 + 0.48 = 9.98
    // and fits, which also shows that the refused 0.51 was not added.
    EXPECT_EQ(reserve(google(0.51, "a"), now).error(),
              "This node reached the $10.00 rolling 24-hour limit you selected. Nothing was sent to the provider.");
    auto id = reserve(google(0.48, "b"), now);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(text("SELECT daily_limit_usd||','||seven_day_limit_usd||','||monthly_limit_usd||','||status FROM "
                   "media_cost_reservations WHERE id='" + *id + "'"),
              "10.0,50.0,100.0,reserved");

    // A failed reservation of two days ago still counts in the 30-day window.
    sql("DELETE FROM media_cost_reservations");
    // 99.9 + 0.2 = 100.1, over the 30-day limit of 100. Two days is also inside the 7-day window,
    // so the test fixes which limit the sentence names as well.
    reserved(99.9, now - 2 * 86'400'000, "failed");
    EXPECT_EQ(reserve(google(0.2, "c"), now).error(),
              "This node reached the $100.00 rolling 30-day limit you selected. Nothing was sent to the provider.");
    MediaReservationRequest open = google(0.2, "c");
    open.daily_limit_usd = 0;
    open.seven_day_limit_usd = 0;
    open.thirty_day_limit_usd = 0;
    EXPECT_TRUE(reserve(open, now));
}

TEST_F(CostReservationsTest, TheAccountLimitCountsEveryStepOfTheAccount) {
    sql("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w2','Two','p',1,1)");
    // Five steps of another worker at 9.9 make 49.5 on the same account. The node asking has spent
    // nothing and has room for 0.6 under its own limit of 10, so the refusal comes from the
    // account's total of 50.1.
    for (int i = 0; i < 5; ++i)
        sql("INSERT INTO media_cost_reservations(id,worker_id,plan_step_id,provider_id,credential_reference,"
            "media_type,model_id,request_fingerprint,estimated_cost_usd,daily_limit_usd,monthly_limit_usd,"
            "created_at,updated_at) VALUES ('o" + std::to_string(i) + "','w2','s" + std::to_string(i) +
            "','google','acct','image','m','x',9.9," + "0,0," + std::to_string(now - 5) + ",1)");
    EXPECT_EQ(reserve(google(0.6), now).error(),
              "This API account reached its combined text and media spending limit in Settings. Nothing was sent to "
              "the provider.");
    // An account row of zeros removes even the provider's default caps.
    sql("INSERT INTO media_account_budget_policies VALUES ('acct',0,0,0,1,1)");
    EXPECT_TRUE(reserve(google(0.6), now));
}

TEST_F(CostReservationsTest, IdenticalRequestsAreRefusedWhileUnderWay) {
    struct Case {
        const char* name;
        const char* status;
        std::int64_t age_ms;
        bool blocks;
    };
    // An open request blocks its twin longer than a finished one: provider_accepted still blocks
    // after 60 seconds, while completed blocks at 9,999 ms and no longer at 10,000. A failed
    // request may be repeated at once. A reserved row that is never settled must expire, or it
    // would hold that request back for good.
    const Case cases[] = {
        {"reserved", "reserved", 1000, true},
        {"accepted", "provider_accepted", 60'000, true},
        {"completed just now", "completed", 9'999, true},
        {"completed ten seconds ago", "completed", 10'000, false},
        {"failed", "failed", 10, false},
        {"reserved and never settled", "reserved", k_unsettled_reservation_expiry_ms + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM media_cost_reservations");
        // 0.01 and 0.05 are far below the limits, so the duplicate check alone decides.
        reserved(0.01, now - c.age_ms, c.status, "same");
        auto id = reserve(google(0.05, "same"), now);
        if (c.blocks)
            EXPECT_EQ(id.error(), "An identical generation request is already being handled. Tovik did not send "
                                  "another billable call.");
        else
            EXPECT_TRUE(id) << id.error();
    }
}

TEST_F(CostReservationsTest, FiftyConcurrentRequestsNeverPassASmallBudget) {
    MediaReservationRequest request = google(0.3);
    // Three requests of 0.3 make 0.9 and a fourth would make 1.2, so three of the fifty fit,
    // whatever order the threads run in.
    request.daily_limit_usd = 1.0;
    // Different fingerprints keep the duplicate check out of the result. Requests hold views of
    // these strings, so the vector is filled before the first thread starts and outlives them all.
    std::vector<std::string> fingerprints;
    for (int i = 0; i < 50; ++i)
        fingerprints.push_back("f" + std::to_string(i));
    std::atomic<int> reserved_count = 0;
    std::atomic<int> refused_by_limit = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([&, i] {
            MediaReservationRequest mine = request;
            mine.request_fingerprint = fingerprints[i];
            auto id = reserve(mine, now);
            // An error of another kind, such as a busy database, would raise neither counter, so 3
            // and 47 together account for all fifty threads.
            if (id)
                ++reserved_count;
            else if (id.error().starts_with("This node reached the $1.00 rolling 24-hour limit"))
                ++refused_by_limit;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(reserved_count.load(), 3);
    EXPECT_EQ(refused_by_limit.load(), 47);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_cost_reservations"), 3);
    EXPECT_EQ(text("SELECT printf('%.2f',SUM(estimated_cost_usd)) FROM media_cost_reservations"), "0.90");
}

TEST(RequestFingerprintTest, PartsAreDelimitedByTheirLengths) {
    // Both lists join to abc, so hashing the joined text would give two requests one fingerprint.
    // Their lengths, 2 and 1 against 1 and 2, keep them apart.
    EXPECT_NE(sha1_hex_of_parts({"ab", "c"}), sha1_hex_of_parts({"a", "bc"}));
    EXPECT_NE(sha1_hex_of_parts({"a", ""}), sha1_hex_of_parts({"a"}));
    EXPECT_EQ(sha1_hex_of_parts({"a", "b"}).size(), 40u);
    // SHA-1 of eight zero bytes: the length of the one empty part.
    EXPECT_EQ(sha1_hex_of_parts({""}), "05fe405753166f125559e7c9ac558654f107c7e9");
}

}  // namespace
}  // namespace tovik::creative
