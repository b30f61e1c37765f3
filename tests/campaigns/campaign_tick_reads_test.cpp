// What the campaign tick reads: programs whose slot rows lag behind their active version
// are found by their stamp and refreshed, and every statement of a pass reaches the
// campaign tables through an index, so idle programs and old occurrences cost it nothing.

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "campaign_store_support.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/time_and_ids/clock.h"

namespace tovik::campaigns {
namespace {

using nlohmann::json;
using testing::custom_assignment;
using testing::definition;
using testing::slot;

constexpr std::int64_t k_now = 1'780'000'000'000;

json hourly_definition(const std::string& worker) {
    return definition(json::array({slot("s1", {{"kind", "hourly"}}, json::array({custom_assignment("a", worker)}))}));
}

// Every statement run on the connections opened while it lives, parameters written in.
// SQLite calls the auto extension for each new connection of the process; the kept idle
// connections are closed on both ends, so none escapes it and none stays traced.
class StatementCapture {
public:
    StatementCapture() {
        s_capture = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&StatementCapture::attach));
        // Kept connections were opened before the capture: the pass must open its own.
        store::close_idle_connections();
    }
    ~StatementCapture() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&StatementCapture::attach));
        store::close_idle_connections();
        s_capture = nullptr;
    }
    std::set<std::string> statements() {
        std::lock_guard lock(m_mutex);
        return m_statements;
    }

private:
    static int attach(sqlite3* db, char**, const void*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementCapture::record, nullptr);
        return SQLITE_OK;
    }
    static int record(unsigned, void*, void* statement, void*) {
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql && s_capture) {
            std::lock_guard lock(s_capture->m_mutex);
            s_capture->m_statements.insert(sql);
        }
        sqlite3_free(sql);
        return 0;
    }

    static inline StatementCapture* s_capture = nullptr;
    std::mutex m_mutex;
    std::set<std::string> m_statements;
};

class CampaignTickReads : public testing::CampaignStore {
protected:
    std::int64_t tick(std::int64_t now) {
        auto started = run_campaign_tick(app(), now, fake_starter());
        EXPECT_TRUE(started) << started.error();
        return started.value_or(-1);
    }
};

TEST_F(CampaignTickReads, AProgramWhoseRowsLagBehindItsActiveVersionIsRefreshedByTheNextPass) {
    add_task("w1");
    add_task("w2");
    struct Case {
        const char* name;
        const char* change;
        const char* slots_after;
    } cases[] = {
        // A store from before the stamp: the programs carry none, and their rows may be gone.
        {"an older store", "UPDATE campaign_programs SET slot_schedule_version_id=NULL;"
                           "DELETE FROM campaign_slot_schedule_state",
         "s1 v1"},
        // A version made active by something other than a save.
        {"a new active version", "UPDATE campaign_programs SET active_version_id=(SELECT id FROM "
                                 "campaign_program_versions WHERE version_number=2)",
         "s1 v2 | s2 v2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM campaign_programs");
        const std::string id = save(blueprint(hourly_definition("w1"), "active"));
        json second = hourly_definition("w1");
        second["slots"].push_back(slot("s2", {{"kind", "manual"}}, json::array({custom_assignment("a", "w2")})));
        // Saved as a draft, the second version does not become the active one's schedule.
        sql("INSERT INTO campaign_program_versions(id,campaign_id,version_number,creation_mode,definition_json,"
            "created_at) VALUES(?1||'-2',?1,2,'manual',?2,1)",
            id, second.dump());
        sql(c.change);
        tick(k_now);
        EXPECT_EQ(rows("SELECT s.slot_id||' v'||v.version_number AS line FROM campaign_slot_schedule_state s JOIN "
                       "campaign_program_versions v ON v.id=s.campaign_version_id ORDER BY s.slot_id"),
                  c.slots_after);
        EXPECT_EQ(number("SELECT slot_schedule_version_id IS active_version_id FROM campaign_programs"), 1);
    }
}

TEST_F(CampaignTickReads, EveryStatementOfAPassReachesTheCampaignTablesThroughAnIndex) {
    add_task("w1");
    for (int i = 0; i < 3; ++i)
        save(blueprint(hourly_definition("w1"), "active"));
    const std::string lagging = save(blueprint(hourly_definition("w1"), "active"));
    sql("UPDATE campaign_programs SET slot_schedule_version_id=NULL WHERE id=?1", lagging);
    // Old occurrences and their task runs, as a history leaves them. The slots were
    // scheduled from the store's clock, so the passes run an hour and two after it.
    constexpr std::int64_t hour = 3'600'000;
    const std::int64_t saved_at = store::now_ms();
    EXPECT_EQ(tick(saved_at + hour + 60'000), 4);
    sql("UPDATE worker_runs SET status='completed'");
    tick(saved_at + hour + 120'000);

    std::set<std::string> statements;
    {
        StatementCapture capture;
        EXPECT_EQ(tick(saved_at + 2 * hour + 180'000), 4);
        statements = capture.statements();
    }
    ASSERT_FALSE(statements.empty());
    // No read walks the programs by status. A full scan is allowed only of the schema, of the sync's own rows, and of the partial
    // index that holds just the task runs still waiting for their worker run. Sorting the
    // few rows an index found is no scan.
    const std::vector<std::string> allowed_scans = {"sqlite_master", "SCAN observed", "SCAN CONSTANT ROW",
                                                    "INDEX idx_campaign_task_run_unlinked"};
    for (const std::string& statement : statements) {
        auto plan = db.prepare("EXPLAIN QUERY PLAN " + statement);
        if (!plan)
            continue;  // transaction control and DDL have no plan
        while (MUST(plan->step())) {
            const std::string line = MUST(plan->row().text(3));
            // The status index finds every active program: the list pages' read, not a pass's.
            EXPECT_EQ(line.find("idx_campaign_program_status"), std::string::npos) << line << "\n  in: " << statement;
            if (!line.starts_with("SCAN "))
                continue;
            bool allowed = false;
            for (const std::string& scan : allowed_scans)
                allowed = allowed || line.find(scan) != std::string::npos;
            EXPECT_TRUE(allowed) << line << "\n  in: " << statement;
        }
    }
}

}  // namespace
}  // namespace tovik::campaigns
