// Settling a restored copy, on a store that holds only the tables and columns the settling
// reads and writes (and none of the campaign or marketing tables, whose statements are
// skipped): what closes, with which message, and what keeps its state.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "data_safety/restored_database.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"

namespace tovik::data_safety {
namespace {

// Rows come in contrasting sets, some the settling must change and some it must leave. Four runs
// start as 'failed', and only their links separate them: 'in-group' belongs to the active group,
// 'parent' and 'child' to the call in 'needs_review', and 'plain-failure' to nothing. 'done' is
// linked too, but to a completed group and a completed call. The inserts name no columns, so a new
// or reordered column means editing each row of that table.
constexpr const char* settled_schema = R"sql(
CREATE TABLE workers(id TEXT PRIMARY KEY, status TEXT NOT NULL);
CREATE TABLE worker_runs(id TEXT PRIMARY KEY, status TEXT NOT NULL, completed_at INTEGER, resume_at INTEGER,
                         error_summary TEXT);
CREATE TABLE worker_step_runs(id TEXT PRIMARY KEY, status TEXT NOT NULL, completed_at INTEGER, resume_at INTEGER,
                              error_message TEXT);
CREATE TABLE worker_step_attempts(id TEXT PRIMARY KEY, status TEXT NOT NULL, completed_at INTEGER,
                                  error_message TEXT);
CREATE TABLE repeat_item_runs(id TEXT PRIMARY KEY, worker_run_id TEXT, status TEXT NOT NULL, completed_at INTEGER);
CREATE TABLE task_call_invocations(id TEXT PRIMARY KEY, parent_run_id TEXT, child_run_id TEXT, status TEXT NOT NULL,
                                   settled_at INTEGER, updated_at INTEGER, error_message TEXT);
CREATE TABLE browser_runtime_state(id TEXT PRIMARY KEY);
CREATE TABLE agent_question_links(token_hash TEXT PRIMARY KEY);
CREATE TABLE agent_question_grants(token_hash TEXT PRIMARY KEY);

INSERT INTO workers VALUES ('draft', 'draft'), ('attention', 'needs_attention'), ('active', 'active'),
                           ('running', 'running');
INSERT INTO worker_runs VALUES
  ('in-group', 'failed', 7, 9, 'the group failed'),
  ('parent', 'failed', NULL, NULL, 'the child failed'),
  ('child', 'failed', NULL, NULL, 'it failed'),
  ('live', 'running', NULL, 9, NULL),
  ('done', 'completed', 5, NULL, NULL),
  ('plain-failure', 'failed', 6, NULL, 'kept');
INSERT INTO worker_step_runs VALUES ('waiting', 'waiting', NULL, 9, NULL), ('ended-early', 'waiting', 1234, 9, NULL),
                                    ('finished', 'completed', 3, NULL, 'fine');
INSERT INTO worker_step_attempts VALUES ('attempt', 'running', NULL, NULL), ('old', 'failed', 2, 'no');
INSERT INTO repeat_item_runs VALUES ('group', 'in-group', 'active', NULL), ('closed', 'done', 'completed', 4);
INSERT INTO task_call_invocations VALUES ('call', 'parent', 'child', 'needs_review', NULL, 1, NULL),
                                         ('settled', 'done', NULL, 'completed', 8, 8, NULL);
INSERT INTO browser_runtime_state VALUES ('browser');
INSERT INTO agent_question_links VALUES ('link');
INSERT INTO agent_question_grants VALUES ('grant');
)sql";

// A ":memory:" database belongs to its connection alone, so each call builds a separate store and
// nothing carries over between tests.
store::Database settled_store() {
    auto db = MUST(store::Database::open_with_flags(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    MUST(db.execute_batch(settled_schema));
    return db;
}

// GoogleTest constructs the fixture anew for each test, so a test may drop tables or settle the
// store without affecting the other.
class SettlingTest : public ::testing::Test {
protected:
    store::Database db = settled_store();

    // One row's columns joined with "|", NULL written as "-".
    std::string row(const std::string& columns, const std::string& table, const std::string& id) {
        // Only column 0 is read, so the joining and the "-" for NULL have to come from the SQL
        // expression passed as `columns`. Table and column names cannot be bound as parameters and
        // are concatenated; the id is bound. The table needs an `id` column, which the two
        // agent_question tables lack.
        auto query = MUST(db.prepare("SELECT " + columns + " FROM " + table + " WHERE id = ?1"));
        MUST(query.bind_all(id));
        EXPECT_TRUE(MUST(query.step())) << table << " " << id;
        return MUST(query.row().text(0));
    }

    std::int64_t count(const std::string& table) {
        // An aggregate without GROUP BY yields one row even for an empty table, so the step
        // succeeds there and the result is 0.
        auto query = MUST(db.prepare("SELECT count(*) FROM " + table));
        EXPECT_TRUE(MUST(query.step()));
        return MUST(query.row().integer(0));
    }
};

// A time the settling wrote shows as 1 when it is whole seconds; a kept time as itself.
constexpr const char* run_columns =
    "status || '|' || CASE WHEN completed_at > 1000000 THEN completed_at % 1000 = 0 ELSE completed_at END || '|' || "
    "ifnull(resume_at, '-') || '|' || ifnull(error_summary, '-')";

// The expected strings show which fields are replaced and which survive. 'in-group' goes from
// failed, 7, 9 to "cancelled|7|-": its completion time stays, its resume time is cleared and its
// summary is overwritten. 'live' had no completion time, so it gets a new one, shown as 1.
TEST_F(SettlingTest, UnfinishedWorkClosesWithItsReasonAndFinishedWorkStaysAsItWas) {
    ASSERT_TRUE(settle_restored_database(db));
    // Autocommit is on only when no transaction is open, so this shows the settling left none
    // behind.
    EXPECT_TRUE(db.is_autocommit());
    struct Case {
        const char* table;
        const char* id;
        const char* columns;
        // Owns its text because some expectations are built by concatenation; a pointer into such
        // a temporary would dangle once the array is initialised.
        std::string expected;
    };
    const std::string group_summary =
        "Backup restored; this unfinished repeated group will not be replayed. Review external outcomes before "
        "starting a new run.";
    const std::string call_summary =
        "Backup restored; this unfinished child call will not be replayed. Review external outcomes before "
        "starting a new run.";
    // In SQLite `||` binds tighter than `%`, `=` and `>`, hence the parentheses around each
    // comparison. One NULL operand turns the whole concatenation NULL, so columns that may be
    // empty go through ifnull. For 'call', updated_at starts at 1, so `updated_at > 1` holds only
    // if the settling rewrote it.
    const Case cases[] = {
        {"workers", "draft", "status", "draft"},
        {"workers", "attention", "status", "needs_attention"},
        {"workers", "active", "status", "paused"},
        {"workers", "running", "status", "paused"},
        {"worker_runs", "in-group", run_columns, "cancelled|7|-|" + group_summary},
        {"worker_runs", "parent", run_columns, "cancelled|1|-|" + call_summary},
        {"worker_runs", "child", run_columns, "cancelled|1|-|" + call_summary},
        {"worker_runs", "live", run_columns,
         "cancelled|1|-|Backup restored; historical execution will not be replayed. Review external outcomes before "
         "starting a new run."},
        {"worker_runs", "done", run_columns, "completed|5|-|-"},
        {"worker_runs", "plain-failure", run_columns, "failed|6|-|kept"},
        {"worker_step_runs", "waiting",
         "status || '|' || (completed_at % 1000 = 0) || '|' || ifnull(resume_at, '-') || '|' || error_message",
         "skipped|1|-|Backup restored; start a new run after reviewing external outcomes."},
        {"worker_step_runs", "ended-early", "status || '|' || completed_at || '|' || ifnull(resume_at, '-')",
         "skipped|1234|-"},
        {"worker_step_runs", "finished", "status || '|' || completed_at || '|' || error_message", "completed|3|fine"},
        {"worker_step_attempts", "attempt", "status || '|' || (completed_at > 0) || '|' || error_message",
         "skipped|1|Backup restored; unfinished attempts will not be replayed."},
        {"worker_step_attempts", "old", "status || '|' || completed_at || '|' || error_message", "failed|2|no"},
        {"repeat_item_runs", "group", "status || '|' || (completed_at % 1000 = 0)", "cancelled|1"},
        {"repeat_item_runs", "closed", "status || '|' || completed_at", "completed|4"},
        {"task_call_invocations", "call",
         "status || '|' || (settled_at % 1000 = 0) || '|' || (updated_at > 1) || '|' || error_message",
         "cancelled|1|1|Backup restored; unfinished child calls will not be replayed."},
        {"task_call_invocations", "settled", "status || '|' || settled_at || '|' || updated_at", "completed|8|8"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the trace names
    // the table and row that differed.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.id);
        EXPECT_EQ(row(c.columns, c.table, c.id), c.expected);
    }
    // Each of these tables starts with one row, so a count of 0 means the settling deleted it.
    for (const char* table : {"browser_runtime_state", "agent_question_links", "agent_question_grants"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(table), 0);
    }
}

TEST_F(SettlingTest, AFailingStatementLeavesTheCopyAsItWas) {
    // The replacement table lacks completed_at and error_message, so a statement that uses them
    // fails inside SQLite while the other tables remain valid.
    MUST(db.execute_batch("DROP TABLE worker_step_attempts; CREATE TABLE worker_step_attempts(id TEXT, status TEXT);"));
    auto settled = settle_restored_database(db);
    ASSERT_FALSE(settled);
    // This is SQLite's own wording, passed through unchanged. It names the first column found
    // missing, so it depends on how the failing statement is written.
    EXPECT_EQ(settled.error(), "no such column: completed_at");
    EXPECT_TRUE(db.is_autocommit());
    // A successful settling would give 'paused', 'skipped' and 0 for these three checks. The
    // starting values show that no partial change to those tables outlives the failure.
    EXPECT_EQ(row("status", "workers", "active"), "active");
    EXPECT_EQ(row("status", "worker_step_runs", "waiting"), "waiting");
    EXPECT_EQ(count("agent_question_grants"), 1);
}

}  // namespace
}  // namespace tovik::data_safety
