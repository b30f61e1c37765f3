#pragma once
// A store holding one signed marketplace installation: worker w1 installed from the
// signed release hosted:pkg1 version 1, with run r1 whose one action opens a page of the
// release's website; and the ordinary task w2 with run r2.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "marketplace/signed_release_maker.h"
#include "store/sqlite/statement.h"
#include "store/upgraded_database.h"
#include "support/crypto.h"

namespace tovik::marketplace::testing {

inline constexpr const char* k_plan_snapshot = R"({"steps":[]})";

// Worker w1 is installed from the signed release hosted:pkg1 version 1 and has run r1
// with one open_page action on the release's website. Worker w2 is an ordinary task with
// run r2.
class SignedInstallationStore : public tovik::testing::UpgradedDatabaseTest {
public:
    SignedReleaseMaker maker;
    records::TrustConfiguration trust = maker.trust();
    std::string signed_json = maker.download();

    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        for (const char* worker : {"w1", "w2"}) {
            sql("INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES (?1, 'Task', 'Reads', 1, 1)",
                worker);
            sql("INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, is_enabled, "
                "created_at, updated_at) VALUES (?1 || '-open', ?1, 0, 'open_page', 'Open', '{}', 1, 1, 1)",
                worker);
        }
        maker.install_as(db, "w1");
        add_run("r1", "w1");
        add_step_run("r1", 0, "open_page", R"({"url":"https://example.com/prices"})");
        add_run("r2", "w2");
        add_step_run("r2", 0, "open_page", R"({"url":"https://elsewhere.example/"})");
    }

    template <class... Args>
    void sql(const std::string& text, const Args&... args) {
        store::Statement statement = MUST(db.prepare(text));
        MUST(statement.bind_all(args...));
        MUST(statement.run());
    }

    std::string text(const std::string& query) {
        store::Statement statement = MUST(db.prepare(query));
        if (!MUST(statement.step()))
            return "no row";
        return MUST(statement.row().optional_text(0)).value_or("null");
    }

    void add_run(const std::string& id, const std::string& worker,
                 const std::optional<std::string>& plan_version = std::nullopt) {
        sql("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, created_at, "
            "plan_json_snapshot, plan_version_id) VALUES (?1, ?2, 'running', 1, 'manual', 1, ?3, ?4)",
            id, worker, k_plan_snapshot, plan_version);
    }

    void add_step_run(const std::string& run, int position, const std::optional<std::string>& type,
                      const std::optional<std::string>& settings) {
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "step_type_snapshot, config_json_snapshot) VALUES (?1 || '-' || ?2, ?1, 'w1-open', ?2, 'queued', 1, "
            "?3, ?4)",
            run, position, type, settings);
    }
};

}  // namespace tovik::marketplace::testing
