// A month of campaign slots on a clock the test owns: two daily slots in two time zones,
// each across its own clock change, ticked every quarter hour with a restart in the middle.
// Every slot starts once a day at its local time, none twice; twelve slots due together
// start eight in one tick and four in the next.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "campaign_store_support.h"
#include "campaigns/marketing_campaign_programs.h"
#include "campaigns/slot_schedules.h"
#include "store/sqlite/transaction.h"

namespace tovik::campaigns {
namespace {

using nlohmann::json;
using testing::custom_assignment;
using testing::definition;
using testing::slot;

constexpr std::int64_t k_minute = 60'000;
constexpr std::int64_t k_hour = 60 * k_minute;
constexpr std::int64_t k_day = 24 * k_hour;
// 2025-03-01T00:00:00Z. New York moves its clocks forward on 9 March, Paris on 30 March.
constexpr std::int64_t k_march_first = 1'740'787'200'000;

class CampaignMonth : public testing::CampaignStore {
protected:
    // An active program whose slot schedules are counted from `now` on the test's clock.
    std::string active_program(const json& slots, std::int64_t now) {
        const std::string id = save(blueprint(definition(slots), "active"));
        sql("DELETE FROM campaign_slot_schedule_state WHERE campaign_id=?1", id);
        auto transaction = MUST(store::Transaction::begin(db, store::TransactionKind::Immediate));
        MUST(refresh_campaign_slot_schedules(db, id, now));
        MUST(transaction.commit());
        return id;
    }

    std::int64_t tick(std::int64_t now) {
        auto started = run_campaign_tick(app(), now, fake_starter());
        EXPECT_TRUE(started) << started.error();
        // Every run ends before the next quarter hour.
        sql("UPDATE worker_runs SET status='completed'");
        return started.value_or(-1);
    }
};

TEST_F(CampaignMonth, EverySlotStartsOnceAtItsLocalTimeAcrossAClockChangeAndARestart) {
    add_task("paris");
    add_task("newyork");
    const json daily_paris = {{"kind", "daily"}, {"time", "09:00"}, {"timezone", "Europe/Paris"}};
    const json daily_new_york = {{"kind", "daily"}, {"time", "09:00"}, {"timezone", "America/New_York"}};
    active_program(json::array({slot("paris", daily_paris, json::array({custom_assignment("a", "paris")}))}),
                   k_march_first);
    active_program(json::array({slot("newyork", daily_new_york, json::array({custom_assignment("a", "newyork")}))}),
                   k_march_first);

    const std::int64_t month_end = k_march_first + 31 * k_day;
    for (std::int64_t now = k_march_first; now < month_end; now += 15 * k_minute) {
        tick(now);
        if (now == k_march_first + 15 * k_day + 9 * k_hour) {
            // A restart: the start-up reset, then the same tick again at the same time.
            ASSERT_TRUE(reset_running_campaign_occurrences());
            tick(now);
        }
    }

    std::map<std::string, std::vector<std::int64_t>> planned;
    for (const auto& start : fake.starts)
        planned[start.worker_id].push_back(start.planned_for.value_or(0));
    ASSERT_EQ(planned["paris"].size(), 31u);
    ASSERT_EQ(planned["newyork"].size(), 31u);
    for (int day = 0; day < 31; ++day) {
        SCOPED_TRACE(day + 1);
        const std::int64_t midnight = k_march_first + day * k_day;
        // 09:00 in Paris is 08:00 UTC until 30 March, 07:00 UTC from then on; in New York
        // 14:00 UTC until 9 March, 13:00 UTC from then on.
        EXPECT_EQ(planned["paris"][day], midnight + (day + 1 < 30 ? 8 : 7) * k_hour);
        EXPECT_EQ(planned["newyork"][day], midnight + (day + 1 < 9 ? 14 : 13) * k_hour);
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_occurrences"), 62);
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_occurrences WHERE status<>'completed'"), 0);
    // Each slot's occurrence started at the first tick at or after its time.
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_occurrence_task_runs t JOIN campaign_occurrences o ON "
                     "o.id=t.occurrence_id WHERE t.created_at<o.scheduled_for OR t.created_at>=o.scheduled_for+?1",
                     15 * k_minute),
              0);
}

TEST_F(CampaignMonth, TwelveSlotsDueTogetherStartEightThenFour) {
    const std::int64_t at = k_march_first + 9 * k_hour;
    json slots = json::array();
    for (int i = 0; i < 12; ++i) {
        const std::string worker = "w" + std::to_string(i);
        add_task(worker);
        slots.push_back(slot("s" + std::to_string(i),
                             {{"kind", "once"}, {"date", "2025-03-01"}, {"time", "09:00"}, {"timezone", "UTC"}},
                             json::array({custom_assignment("a", worker)})));
    }
    active_program(slots, k_march_first);
    EXPECT_EQ(tick(at - k_minute), 0);
    EXPECT_EQ(tick(at), 8);
    EXPECT_EQ(tick(at + 15 * k_minute), 4);
    EXPECT_EQ(tick(at + 30 * k_minute), 0);
    EXPECT_EQ(fake.starts.size(), 12u);
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_slot_schedule_state WHERE next_run_at IS NULL AND "
                     "last_scheduled_for=?1", at),
              12);
}

TEST_F(CampaignMonth, APausedProgramIsNoLongerPlannedWhileItsOpenRunsAreFollowed) {
    add_task("w1");
    const std::string id = active_program(
        json::array({slot("s1", {{"kind", "hourly"}}, json::array({custom_assignment("a", "w1")}))}), k_march_first);
    EXPECT_EQ(tick(k_march_first + k_hour), 1);
    sql("UPDATE campaign_programs SET status='paused' WHERE id=?1", id);
    EXPECT_EQ(tick(k_march_first + 3 * k_hour), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_occurrences"), 1);
    EXPECT_EQ(text("SELECT status FROM campaign_occurrences"), "completed");
}

}  // namespace
}  // namespace tovik::campaigns
