/*
 * Gives worker tests a fixture whose constructor points the data directory at a temporary folder,
 * creates the database file there and keeps its own connection open. A test arranges rows through
 * that connection, sends a command by name with a JSON body through the command table, then
 * inspects the answer or queries the tables again. Commands and test meet only in the database
 * file, so rows must be written before the call that should see them. The insert helpers fill the
 * columns a test seldom cares about with fixed values and take the rest from row structs or
 * arguments.
 */
#pragma once
// Shared pieces of the workers tests: a migrated store in a data directory of its own (the
// commands open it through the environment), rows written straight into its tables, and
// calls through the dispatcher.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "marketplace/commands.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "upgrade/upgrade_list.h"
#include "workers/commands.h"

namespace tovik::workers::testing {

// Holds either a success or a failure: on success `value` has the parsed answer and `error` is
// empty, on failure `value` is null. `text` is filled in both cases, so a test can still look at
// the raw failure.
struct Answer {
    bool ok = false;
    nlohmann::json value;
    std::string text;  // the answer as the page receives it
    std::string error;
};

// Sends one command and blocks until its answer has arrived, so the caller can inspect the
// database straight afterwards. The call is made as window "workspace-shell" from the page's own
// address; `app` stays default unless a test needs a handle. A dispatch that returns false or a
// wait that fails is recorded as a test failure without throwing.
inline Answer call_command(const ipc::CommandTable& table, const std::string& command, const std::string& body,
                           platform::shell::AppHandle app = {}) {
    auto test_call = ipc::testing::make_call("workspace-shell", "tovik://localhost/index.html", command, body.c_str());
    test_call.call.app = app;
    EXPECT_TRUE(table.dispatch_command(test_call.call));
    // The answer's kind, value and text are read only after this wait, because a command may
    // finish after dispatch has returned.
    EXPECT_TRUE(test_call.answer->wait());
    Answer answer;
    answer.ok = test_call.answer->kind == platform::shell::AnswerKind::Success;
    answer.value = test_call.answer->value();
    answer.text = test_call.answer->text();
    if (!answer.ok) {
        // The parsed value doubles as the error message on failure, so it must be copied out
        // before it is cleared. A failure that is not a JSON string gives an empty `error`.
        answer.error = answer.value.is_string() ? answer.value.get<std::string>() : "";
        answer.value = nullptr;
    }
    return answer;
}

// The columns of one workers row that tests vary. `id` has no useful default and has to be set.
// The defaults describe a manual draft worker with no run times, profile or template.
struct WorkerRow {
    std::string id;
    std::string name = "Watcher";
    std::string status = "draft";
    std::string schedule_type = "manual";
    std::string schedule_config = "{}";
    int64_t updated_at = 1000;
    std::optional<int64_t> next_run_at;
    std::optional<int64_t> last_run_at;
    std::optional<std::string> browser_profile_id;
    std::optional<std::string> template_id;
    std::optional<int64_t> template_version;
};

// The columns of one worker_runs row that tests vary; `id` and `worker_id` have to be set. The
// defaults describe a completed live run started by hand at time 1000, with no error and no
// planned time.
struct RunRow {
    std::string id;
    std::string worker_id;
    std::string status = "completed";
    int64_t started_at = 1000;
    std::string execution_mode = "live";
    std::string trigger_type = "manual";
    std::optional<std::string> error_summary;
    std::optional<std::string> failed_step_label;
    std::optional<std::string> plan_version_id;
    std::optional<int64_t> scheduled_for;
};

// A data directory of its own with tovik.sqlite at the current schema; `db` is a
// connection to it for arranging and inspecting rows.
class WorkerStore : public ::testing::Test {
protected:
    // Tests of what the upgrade list leaves in a new file pass NewStore::upgraded.
    explicit WorkerStore(tovik::testing::NewStore made = tovik::testing::NewStore::copied) : db(create(made)) {}

    // Declaration order matters from here to `db`: members are built top to bottom, and `create`
    // needs `path`, which needs `folder`. Destruction runs the other way, so the connection closes
    // and the environment variable is restored before the folder goes.
    tovik::testing::TempFolder folder;
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
    store::Database db;
    ipc::CommandTable table = commands();

    // The workers' commands, and the plan undo commands the app registers beside them.
    static ipc::CommandTable commands() {
        // Both registrations add to the same table, so a test can call a worker command and a plan
        // undo command through the one `call`.
        ipc::CommandTable commands;
        register_commands(commands);
        marketplace::register_commands(commands);
        return commands;
    }

    // Runs while `db` is being initialised. It may use `folder`, `data_home` and `path`, which
    // already exist, but not `db` or `table`, which do not yet. The parent directory is made first
    // because SQLite creates a missing file but not a missing folder.
    store::Database create(tovik::testing::NewStore made) {
        std::filesystem::create_directories(path.parent_path());
        return tovik::testing::create_current_database(path, made);
    }

    // An omitted body is sent as an empty JSON object, which suits commands without arguments.
    Answer call(const std::string& command, const std::string& body = "{}") {
        return call_command(table, command, body);
    }

    // Runs one statement with its parameters bound in order.
    template <class... Args>
    void sql(std::string_view text, const Args&... args) {
        // Arguments match the numbered parameters by position: the first goes to ?1, the second to
        // ?2. Swapping two of the same type still compiles and puts values in the wrong columns.
        auto statement = MUST(db.prepare(text));
        MUST(statement.bind_all(args...));
        MUST(statement.run());
    }

    // The first column of the first row as text (null reads as "null").
    template <class... Args>
    std::string text(std::string_view query, const Args&... args) {
        // Only the first row is read, so a query that can match several needs its own ORDER BY. An
        // empty result gives "no row", which keeps a missing row apart from a null column; a
        // stored text "null" looks the same as a null.
        auto statement = MUST(db.prepare(query));
        MUST(statement.bind_all(args...));
        if (!MUST(statement.step()))
            return "no row";
        auto value = MUST(statement.row().optional_text(0));
        return value ? *value : "null";
    }

    template <class... Args>
    int64_t number(std::string_view query, const Args&... args) {
        // The first column of the first row as an integer. Null comes back as -1, so a column that
        // may really hold -1 cannot be told from null here. A query without a row fails the test.
        auto statement = MUST(db.prepare(query));
        MUST(statement.bind_all(args...));
        EXPECT_TRUE(MUST(statement.step()));
        return MUST(statement.row().optional_integer(0)).value_or(-1);
    }

    // The arguments follow the ?n numbers and not the order of the struct's fields: `updated_at`
    // is eighth, after both run times. Purpose is always 'Finds things' and created_at is 1,
    // earlier than the default updated_at of 1000.
    void add_worker(const WorkerRow& row) {
        sql("INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, next_run_at, "
            "last_run_at, created_at, updated_at, browser_profile_id, template_id, template_version) "
            "VALUES (?1, ?2, 'Finds things', ?3, ?4, ?5, ?6, ?7, 1, ?8, ?9, ?10, ?11)",
            row.id, row.name, row.status, row.schedule_type, row.schedule_config, row.next_run_at, row.last_run_at,
            row.updated_at, row.browser_profile_id, row.template_id, row.template_version);
    }

    // Position is given by the caller and not worked out from existing steps, so a test can write
    // gaps or an unusual order. Both times are fixed at 1.
    void add_step(const std::string& id, const std::string& worker_id, int64_t position, const std::string& type,
                  const std::string& config = "{}", bool enabled = true, const std::string& label = "Step") {
        sql("INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, is_enabled, "
            "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, 1)",
            id, worker_id, position, type, label, config, enabled);
    }

    // Ten arguments fill eleven columns, because ?4 is used twice: a run with `started_at` 1000
    // also gets created_at 1000. Adding a column means extending both the numbers and the argument
    // list.
    void add_run(const RunRow& row) {
        sql("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, "
            "error_summary, failed_step_label, plan_version_id, scheduled_for, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?4)",
            row.id, row.worker_id, row.status, row.started_at, row.trigger_type, row.execution_mode,
            row.error_summary, row.failed_step_label, row.plan_version_id, row.scheduled_for);
    }

    // Without a label, label_snapshot is left unset, which is how a test gets a step run that
    // carries no copy of its step's label.
    void add_step_run(const std::string& id, const std::string& run_id, const std::string& step_id,
                      int64_t position, const std::string& status, std::optional<std::string> label = std::nullopt) {
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "label_snapshot) VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6)",
            id, run_id, step_id, position, status, label);
    }

    void add_result(const std::string& id, const std::string& worker_id, const std::string& run_id,
                    int64_t created_at) {
        sql("INSERT INTO worker_results (id, worker_id, worker_run_id, title, created_at) VALUES (?1, ?2, ?3, "
            "'Found', ?4)",
            id, worker_id, run_id, created_at);
    }

    // The id is bound once and used three times: "p1" becomes the row's id, its name and its data
    // store identifier. Profiles with different ids therefore differ in all three.
    void add_profile(const std::string& id) {
        sql("INSERT INTO browser_profiles (id, name, site_name, start_url, data_store_identifier, created_at, "
            "updated_at) VALUES (?1, ?1, 'Site', 'https://example.com/', ?1, 1, 1)",
            id);
    }

    void add_runtime(const std::string& profile_id, const std::string& worker_id, const std::string& run_id,
                     const std::string& control_state = "running") {
        sql("INSERT INTO browser_runtime_state (profile_id, worker_id, run_id, control_state, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, 1)",
            profile_id, worker_id, run_id, control_state);
    }

    // `worker_id` may be empty for an event that belongs to no worker. `created_at` has no
    // default, so a test has to state where the event falls in time.
    void add_activity(const std::string& id, std::optional<std::string> worker_id, const std::string& type,
                      const std::string& message, int64_t created_at, const std::string& metadata = "{}") {
        sql("INSERT INTO activity_events (id, worker_id, event_type, message, metadata_json, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            id, worker_id, type, message, metadata, created_at);
    }
};

}  // namespace tovik::workers::testing
