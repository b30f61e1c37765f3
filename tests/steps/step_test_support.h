#pragma once
// Shared pieces of the step catalogue tests: calling commands through the dispatcher, a
// migrated store in a fresh data directory, and small record builders.

#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "records/workers/plan_steps.h"
#include "records/workers/worker_records.h"
#include "steps/commands.h"
#include "store/sqlite/connection.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "upgrade/upgrade_list.h"

namespace tovik::steps::testing {

// The answer of one call: the JSON value on success, the text on failure.
struct Answer {
    bool ok = false;
    nlohmann::json value;
    std::string text;  // the answer as the page receives it
    std::string error;
};

inline Answer call_command(const ipc::CommandTable& table, const std::string& command, const char* body) {
    auto test_call =
        ipc::testing::make_call("workspace-shell", "tovik://localhost/index.html", command, body);
    EXPECT_TRUE(table.dispatch_command(test_call.call));
    EXPECT_TRUE(test_call.answer->wait());
    Answer answer;
    answer.ok = test_call.answer->kind == platform::shell::AnswerKind::Success;
    answer.value = test_call.answer->value();
    answer.text = test_call.answer->text();
    if (!answer.ok) {
        answer.error = answer.value.is_string() ? answer.value.get<std::string>() : "";
        answer.value = nullptr;
    }
    return answer;
}

// "passed", or the failure text, so that a table row can compare one text.
template <class T>
std::string outcome(const Result<T>& result) {
    return result ? std::string("passed") : std::string(result.error());
}

inline ipc::CommandTable step_commands() {
    ipc::CommandTable table;
    register_commands(table);
    return table;
}

// A data directory of its own with tovik.sqlite at the current schema.
class MigratedStore : public ::testing::Test {
protected:
    tovik::testing::TempFolder folder;
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
    store::Database db = create();

    store::Database create() {
        std::filesystem::create_directories(path.parent_path());
        return tovik::testing::create_current_database(path);
    }

    void run(const std::string& sql) { MUST(db.execute_batch(sql)); }
};

inline records::ResponsibilityPlanStep plan_step(std::string display_type, nlohmann::json configuration,
                                                 std::string title = "Step") {
    records::ResponsibilityPlanStep step;
    step.id = "node-1";
    step.display_type = std::move(display_type);
    step.title = std::move(title);
    step.description = "Does one thing.";
    step.configuration = std::move(configuration);
    step.enabled = true;
    return step;
}

inline records::WorkerStep worker_step(std::string step_type, std::string config_json) {
    records::WorkerStep step;
    step.id = "step-1";
    step.worker_id = "worker-1";
    step.step_type = std::move(step_type);
    step.label = "Step";
    step.config_json = std::move(config_json);
    step.is_enabled = true;
    return step;
}

}  // namespace tovik::steps::testing
