#include "task_calls/callables/callable_versions.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "records/engine/json_forms.h"
#include "task_calls/callable_test_support.h"
#include "task_calls/callables/installed_callable_versions.h"
#include "workers/plans/plan_validation.h"

namespace tovik::task_calls {
namespace {

class CallableVersions : public testing::CallableStore {
protected:
    int64_t next_number = 100;

    void insert_row(const std::string& id, const std::string& task_id, const std::string& digest,
                    const std::string& text) {
        sql("INSERT INTO task_callable_versions (id, task_id, version_number, digest, snapshot_json, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 10)",
            id, task_id, next_number++, digest, text);
    }

    std::string load_error(const records::CallableVersionPin& pin) {
        auto loaded = load_callable_snapshot(db, pin);
        return loaded.has_value() ? "" : loaded.error();
    }
};

TEST_F(CallableVersions, ThePinnedVersionLoadsWhateverItsTextLayout) {
    records::Snapshot snapshot = testing::callable_snapshot();
    records::CallableVersionPin pin = publish(snapshot, "v1", 3);
    LoadedCallableVersion loaded = MUST(load_pinned_callable_version(db, pin));
    EXPECT_EQ(loaded.version_number, 3);
    EXPECT_EQ(loaded.created_at, 10);
    EXPECT_EQ(loaded.snapshot.title, snapshot.title);

    // The declared-order text with spaces describes the same content.
    std::string spaced = records::write_text(snapshot);
    spaced.insert(1, " ");
    insert_row("v2", "callee", pin.digest, spaced);
    EXPECT_EQ(load_error({"callee", "v2", pin.digest}), "");
}

TEST_F(CallableVersions, RowsThatDoNotProveThePin) {
    records::Snapshot snapshot = testing::callable_snapshot();
    records::CallableVersionPin pin = publish(snapshot, "v1");
    records::Snapshot retitled = snapshot;
    retitled.title = "Edited";
    insert_row("edited", "callee", pin.digest, MUST(canonical_callable_snapshot_json(retitled)));
    insert_row("large", "callee", pin.digest, std::string(2097153, ' '));
    insert_row("unreadable", "callee", pin.digest, "{}");

    struct Case {
        const char* name;
        records::CallableVersionPin pin;
        const char* error;
    };
    const Case cases[] = {
        {"missing row", {"callee", "v9", pin.digest},
         "The pinned callable version is missing. Install or restore the exact dependency before running."},
        {"upper-case digest", {"callee", "v1", std::string(64, 'A')}, "A callable version needs its exact SHA-256 digest."},
        {"other task", {"other", "v1", pin.digest}, "The pinned callable identity or digest does not match the stored version."},
        {"other digest", {"callee", "v1", std::string(64, 'a')},
         "The pinned callable identity or digest does not match the stored version."},
        {"oversized text", {"callee", "large", pin.digest},
         "The pinned callable identity or digest does not match the stored version."},
        {"edited content", {"callee", "edited", pin.digest}, "The callable snapshot failed its content digest check."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load_error(c.pin), c.error);
    }
    EXPECT_TRUE(load_error({"callee", "unreadable", pin.digest}).starts_with("The callable snapshot is unreadable: "));
}

TEST_F(CallableVersions, TheDependencyWalk) {
    records::CallableVersionPin callee = publish(testing::callable_snapshot("callee"), "callee-v1");
    records::CallableVersionPin caller = publish(testing::calling_snapshot("caller", callee), "caller-v1");
    EXPECT_EQ(load_error(caller), "");

    // The same task twice on one path, and a pinned version that is not installed.
    records::CallableVersionPin looping = publish(testing::calling_snapshot("callee", callee), "callee-v2", 2);
    EXPECT_EQ(load_error(looping), "Callable dependencies contain a task cycle or exceed four nested calls.");
    records::CallableVersionPin dangling =
        publish(testing::calling_snapshot("caller", {"callee", "callee-v9", callee.digest}), "caller-v2", 2);
    EXPECT_EQ(load_error(dangling),
              "The pinned callable version is missing. Install or restore the exact dependency before running.");

    // A call that leaves a required input of the called version unmapped.
    nlohmann::json value = records::to_value(testing::calling_snapshot("caller", callee));
    value["actions"][2]["config"]["inputBindings"].erase(1);
    records::CallableVersionPin unmapped =
        publish(MUST(records::read_from_value<records::Snapshot>(value)), "caller-v3", 3);
    EXPECT_EQ(load_error(unmapped), "Map every required callable input before running.");
}

TEST_F(CallableVersions, FourNestedCallsAtMost) {
    // t0 calls t1 ... calls t5; the walk from t1 meets four nested calls, from t0 five.
    records::CallableVersionPin pin = publish(testing::callable_snapshot("t5"), "t5-v1");
    for (int task = 4; task >= 0; --task) {
        std::string id = "t" + std::to_string(task);
        pin = publish(testing::calling_snapshot(id, pin), id + "-v1");
        if (task == 1) {
            EXPECT_EQ(load_error(pin), "");
        }
    }
    EXPECT_EQ(load_error(pin), "Callable dependencies contain a task cycle or exceed four nested calls.");
}

TEST_F(CallableVersions, OnlyInstalledTasksLoadTheirVersions) {
    records::CallableVersionPin pin = publish(testing::callable_snapshot(), "v1");
    auto missing = load_task_callable_version(db, pin, workers::plan_services());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "This task is not installed locally. Restore or install it before using its callable versions.");
    add_worker("callee");
    EXPECT_EQ(MUST(load_task_callable_version(db, pin, workers::plan_services())).task_id, "callee");
}

}  // namespace
}  // namespace tovik::task_calls
