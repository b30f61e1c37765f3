// A library release that carries the tasks it calls, installed through the dispatcher:
// the children become draft tasks with published callable versions, the parent's calls
// are pinned to them, and the installed parent runs them as its children. Removing the
// release later leaves the installed tasks working; deleting a called task fails the
// caller's next call, while the versions it published stay for history.

#include <string>

#include "library/package_test_support.h"
#include "run_test_support.h"
#include "support/crypto.h"

namespace tovik::runs {
namespace {

using nlohmann::json;

class LibraryBundle : public testing::RunStore {
protected:
    void SetUp() override {
        records::PortableMarketplaceTask bundle = library::testing::bundle_of(
            {library::testing::reusable_package(), library::testing::reusable_package("Keep more listings")});
        std::string text = records::serialize_portable_marketplace_task(bundle);
        sql("INSERT INTO task_marketplace_packages(id,version,visibility,category,name,summary,status,package_json,"
            "created_at,updated_at) VALUES('bundle',1,'private','research',?1,?2,'active',?3,1,1)",
            bundle.name, bundle.purpose, text);
        json detail = ok("install_marketplace_task",
                         {{"packageId", "bundle"}, {"version", 1}, {"reviewedDigest", support::sha256_hex(text)}});
        parent = detail["worker"]["id"].get<std::string>();
    }

    json ok(const std::string& command, const json& body) {
        workers::testing::Answer answer = call_with_app(command, body.dump());
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return answer.value;
    }

    // Runs the parent to its end and answers its latest run.
    std::string run_parent() {
        run_live_to_end(parent);
        return text("SELECT id FROM worker_runs WHERE worker_id=?1 ORDER BY started_at DESC, rowid DESC", parent);
    }

    std::string parent;
};

TEST_F(LibraryBundle, ChildrenAreInstalledFirstAndTheParentCallsThem) {
    // Both children come before the parent, as drafts named after their own tasks, each
    // with one published version; the parent's calls are pinned to exactly those.
    EXPECT_EQ(rows("SELECT name||' '||status AS line FROM workers ORDER BY rowid"),
              "Keep the first listings draft | Keep more listings draft | Shortlist listings draft");
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_library_installations"), 1);
    EXPECT_EQ(text("SELECT worker_id FROM task_library_installations"), parent);
    EXPECT_EQ(rows("SELECT w.name||' '||v.version_number AS line FROM task_callable_versions v JOIN workers w ON "
                   "w.id=v.task_id ORDER BY w.rowid"),
              "Keep the first listings 1 | Keep more listings 1");
    EXPECT_EQ(rows("SELECT b.member_id||' '||w.name AS line FROM task_library_bundle_pins b JOIN task_callable_versions v "
                   "ON v.id=b.child_version AND v.task_id=b.child_task AND v.digest=b.child_digest JOIN workers w ON "
                   "w.id=v.task_id WHERE b.worker_id='" + parent + "' ORDER BY b.member_id"),
              "child-1 Keep the first listings | child-2 Keep more listings");
    // The active plan and the call actions carry the same installed pins.
    EXPECT_EQ(rows("SELECT v.task_id||' '||v.id AS line FROM responsibility_plan_versions p, "
                   "json_each(p.plan_json,'$.steps') s JOIN task_callable_versions v ON "
                   "v.id=json_extract(s.value,'$.configuration.target.versionId') AND "
                   "v.digest=json_extract(s.value,'$.configuration.target.digest') WHERE p.worker_id='" + parent +
                   "' AND p.status='active' ORDER BY json_extract(s.value,'$.order')"),
              rows("SELECT json_extract(config_json,'$.target.taskId')||' '||"
                   "json_extract(config_json,'$.target.versionId') AS line FROM worker_steps WHERE worker_id='" +
                   parent + "' AND step_type='call_task' ORDER BY position"));

    std::string run = run_parent();
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id=?1", run), "completed");
    EXPECT_EQ(rows("SELECT w.name||' '||r.status||' '||r.execution_mode AS line FROM worker_runs r JOIN workers w ON "
                   "w.id=r.worker_id WHERE r.worker_id<>'" + parent + "' ORDER BY w.rowid"),
              "Keep the first listings completed call_task | Keep more listings completed call_task");
    // Each call step received its child's typed output.
    EXPECT_EQ(rows("SELECT json(json_extract(output_json,'$.listings')) AS line FROM worker_step_runs WHERE "
                   "worker_run_id='" + run + "' AND step_type_snapshot='call_task' ORDER BY rowid"),
              R"([{"name":"Flat"}] | [{"name":"Flat"}])");
}

TEST_F(LibraryBundle, RemovingTheReleaseKeepsTheTasksButDeletingACalledTaskFailsTheNextCall) {
    ok("remove_marketplace_task", {{"id", "bundle"}, {"version", 1}});
    EXPECT_EQ(text("SELECT status FROM task_marketplace_packages WHERE id='bundle'"), "deleted");
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id=?1", run_parent()), "completed");

    std::string first_child = text("SELECT id FROM workers ORDER BY rowid");
    ok("delete_worker", {{"id", first_child}});
    // The run-start check resolves the caller's calls before anything runs.
    workers::testing::Answer started = call_with_app("start_live_worker", json{{"id", parent}}.dump());
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.error, "Review this task's plan before running it: This task is not installed locally. Restore "
                             "or install it before using its callable versions.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs WHERE worker_id=?1", parent), 1);
    // Callable versions are never deleted: the deleted task's version is still there.
    EXPECT_EQ(number("SELECT COUNT(*) FROM task_callable_versions WHERE task_id=?1", first_child), 1);
}

}  // namespace
}  // namespace tovik::runs
