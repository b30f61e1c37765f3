#pragma once
// A live run bound to a browser profile, built row by row in a fresh store: a worker, its
// profile, a running run with step runs, and the profile's runtime state. The run engine's
// acceptance of a live step is stood in for by the step run's own type and attempt.

#include <string>

#include "browser/browser_commands_fixture.h"
#include "browser/live_run_services.h"
#include "ipc/window_labels.h"
#include "store/sqlite/query.h"

namespace tovik::browser::testing {

class LiveRunTest : public BrowserCommandsTest {
protected:
    static constexpr const char* profile = "profile_1";
    static constexpr const char* worker = "worker_1";
    static constexpr const char* run = "run_1";

    void SetUp() override {
        BrowserCommandsTest::SetUp();
        LiveRunServices services;
        // No task call or signed release restricts the run unless a test says so.
        auto unrestricted = [](store::Database&, std::string_view) -> Result<std::optional<ScopeAuthority>> {
            return std::optional<ScopeAuthority>{};
        };
        services.child_call_authority = unrestricted;
        services.signed_release_authority = unrestricted;
        services.accept_live_step_response = [](store::Database& connection, std::string_view, std::string_view run_id,
                                                std::string_view step_run_id, std::int64_t attempt) -> Result<std::string> {
            auto type = TRY(store::query_row(
                connection,
                "SELECT step_type_snapshot FROM worker_step_runs s JOIN worker_runs r ON r.id=s.worker_run_id "
                "WHERE s.id=?2 AND s.worker_run_id=?1 AND s.attempt_count=?3 AND s.status='running' AND "
                "r.status IN ('running','paused')",
                [](const store::Row& row) { return row.text(0); }, run_id, step_run_id, attempt));
            if (!type)
                return fail("This step attempt is no longer current.");
            return *type;
        };
        customise(services);
        install_live_run_services(std::move(services));

        sql("INSERT INTO workers (id,name,purpose,created_at,updated_at,browser_profile_id) "
            "VALUES (?1,'Price Watch','watch',1,1,?2)",
            worker, profile);
        sql("INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,created_at,updated_at) "
            "VALUES (?1,'Shop','shop.example.com','https://shop.example.com/start',?2,1,1)",
            profile, ipc::browser_profile_key(profile));
        sql("INSERT INTO worker_runs (id,worker_id,status,started_at,trigger_type,created_at) "
            "VALUES (?1,?2,'running',1,'manual',1)",
            run, worker);
        sql("INSERT INTO browser_runtime_state (profile_id,worker_id,run_id,control_state,updated_at) "
            "VALUES (?1,?2,?3,'running',1)",
            profile, worker, run);
    }

    // The work the test left to the application (a page block on the blocking pool, say)
    // ends before the services it reads go away, and with them the test's own members that
    // the services of customise() read.
    void TearDown() override {
        if (m_application)
            m_application->end();
        install_live_run_services({});
    }

    // For tests that add authorities or page-load services.
    virtual void customise(LiveRunServices&) {}

    void add_step_run(const std::string& id, int position, const std::string& type, const std::string& config,
                      const std::string& status = "running", int attempt = 1) {
        sql("INSERT INTO worker_step_runs (id,worker_run_id,worker_step_id,position,status,started_at,attempt_count,"
            "step_type_snapshot,config_json_snapshot) VALUES (?1,?2,?3,?4,?5,1,?6,?7,?8)",
            id, run, "step_" + id, position, status, attempt, type, config);
    }

    // A repeated group whose settings are `config`, active, with `child` as one of its step runs.
    void add_group(const std::string& group_step_run, const std::string& config, const std::string& child) {
        add_step_run(group_step_run, 90, "repeat_items", config);
        sql("INSERT INTO repeat_item_runs (parent_step_run_id,worker_run_id,profile_id,attempt_number,config_json,"
            "item_count,failure_policy,status,created_at) VALUES (?1,?2,?3,1,?4,1,'stop','active',1)",
            group_step_run, run, profile, config);
        if (!child.empty())
            sql("INSERT INTO repeat_item_children (step_run_id,parent_step_run_id,iteration_index,body_step_id,kind) "
                "VALUES (?1,?2,0,'body','step')",
                child, group_step_run);
    }

    std::string site_label() const { return ipc::focused_site_label(profile); }
};

}  // namespace tovik::browser::testing
