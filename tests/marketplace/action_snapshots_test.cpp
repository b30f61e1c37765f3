// The action snapshots of a signed run checked before admission: their number, their
// stored form, a bundle member's grant and the websites they reach.

#include "marketplace/action_snapshots.h"

#include <gtest/gtest.h>

#include "store/upgraded_database.h"

namespace tovik::marketplace {
namespace {

// Worker w1 with run r1, whose only action opens https://example.com/prices.
class ActionSnapshotsTest : public tovik::testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        sql("INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('w1', 'Task', 'Reads', 1, 1)");
        add_run("r1");
        add_step_run("r1", 0, "open_page", R"({"url":"https://example.com/prices"})");
    }

    template <class... Args>
    void sql(const std::string& text, const Args&... args) {
        store::Statement statement = MUST(db.prepare(text));
        MUST(statement.bind_all(args...));
        MUST(statement.run());
    }

    void add_run(const std::string& id) {
        sql("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, created_at) "
            "VALUES (?1, 'w1', 'running', 1, 'manual', 1)",
            id);
    }

    void add_step_run(const std::string& run, int position, const std::optional<std::string>& type,
                      const std::optional<std::string>& settings) {
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "step_type_snapshot, config_json_snapshot) VALUES (?1 || '-' || ?2, ?1, 'step', ?2, 'queued', 1, ?3, ?4)",
            run, position, type, settings);
    }
};

TEST_F(ActionSnapshotsTest, TheSnapshotCountIsBounded) {
    const std::set<std::string> allowed = {"https://example.com"};
    add_run("empty");
    EXPECT_EQ(check_run_action_snapshots(db, "empty", allowed, std::nullopt, "").error(),
              "The signed run needs a bounded immutable action snapshot before admission.");

    add_run("many");
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
        "step_type_snapshot, config_json_snapshot) SELECT 'many-' || i, 'many', 'step', i, 'queued', 1, "
        "'scroll', '{}' FROM n");
    EXPECT_TRUE(check_run_action_snapshots(db, "many", allowed, std::nullopt, ""));
    add_step_run("many", 10001, "scroll", "{}");
    EXPECT_EQ(check_run_action_snapshots(db, "many", allowed, std::nullopt, "").error(),
              "The signed run needs a bounded immutable action snapshot before admission.");
}

TEST_F(ActionSnapshotsTest, TheFirstUnfitSnapshotDecides) {
    const std::set<std::string> allowed = {"https://example.com"};
    struct Case {
        const char* name;
        std::optional<std::string> type;
        std::optional<std::string> settings;
        const char* message;
    } cases[] = {
        {"no type", std::nullopt, "{}", "This older run is missing its action-type snapshot. Start a fresh reviewed run."},
        {"no settings", "scroll", std::nullopt,
         "This older run is missing its action settings. Start a fresh reviewed run."},
        {"settings not JSON", "scroll", "{", "The run's action settings are unreadable."},
        {"settings not an object", "scroll", "[]", "The task action settings are unreadable."},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string id = "bad" + std::to_string(run++);
        add_run(id);
        add_step_run(id, 0, c.type, c.settings);
        add_step_run(id, 1, "open_page", R"({"url":"https://other.example/"})");
        EXPECT_EQ(check_run_action_snapshots(db, id, allowed, std::nullopt, "").error(), c.message);
    }
}

TEST_F(ActionSnapshotsTest, AGrantLimitsTheActionsOfABundleMember) {
    const std::set<std::string> allowed = {"https://example.com"};
    records::Grant grant;
    grant.member = "child-1";
    grant.capabilities = {"website.read"};
    grant.action_types = {"open_page"};
    EXPECT_TRUE(check_run_action_snapshots(db, "r1", allowed, grant, "digest"));
    add_step_run("r1", 1, "click", R"({"selector":"#buy"})");
    EXPECT_EQ(check_run_action_snapshots(db, "r1", allowed, grant, "digest").error(),
              "This Worker’s signed release does not permit click. Review its original actions before running it.");
}

}  // namespace
}  // namespace tovik::marketplace
