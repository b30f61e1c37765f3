// The action snapshots of a signed run checked before admission: their number, their
// stored form, a bundle member's grant and the websites they reach.

#include "marketplace/action_snapshots.h"

#include <gtest/gtest.h>

#include "marketplace/signed_installation_store.h"

namespace tovik::marketplace {
namespace {

// Run r1 of worker w1 has one action opening https://example.com/prices.
class ActionSnapshotsTest : public testing::SignedInstallationStore {
protected:
    // Returns the failure text whether preparing or running the statement failed. The "no error"
    // text makes a statement that unexpectedly succeeds fail the comparison with a readable value.
    std::string sql_error(const char* text) {
        auto statement = db.prepare(text);
        if (!statement)
            return statement.error();
        auto ran = statement->run();
        return ran ? "no error" : ran.error();
    }
};

TEST_F(ActionSnapshotsTest, TheSnapshotCountIsBounded) {
    const std::set<std::string> allowed = {"https://example.com"};
    // A run without any step is refused with the same sentence as one with too many, so the count
    // has a lower bound as well as an upper one.
    add_run("empty", "w1");
    EXPECT_EQ(check_run_action_snapshots(db, "empty", allowed, std::nullopt, "").error(),
              "The signed run needs a bounded immutable action snapshot before admission.");

    add_run("many", "w1");
    // The recursion starts at 1 and adds a row while i is below 10000, so it yields positions 1 to
    // 10000 in one statement. The steps only scroll and have empty settings, which leaves the
    // count as the one thing that can be refused.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
        "INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
        "step_type_snapshot, config_json_snapshot) SELECT 'many-' || i, 'many', 'w1-open', i, 'queued', 1, "
        "'scroll', '{}' FROM n");
    EXPECT_TRUE(check_run_action_snapshots(db, "many", allowed, std::nullopt, ""));
    // One more step brings the count to 10001, just past the largest accepted run.
    add_step_run("many", 10001, "scroll", "{}");
    EXPECT_EQ(check_run_action_snapshots(db, "many", allowed, std::nullopt, "").error(),
              "The signed run needs a bounded immutable action snapshot before admission.");
}

// Every run here has two unfit steps. The message must be that of position 0, so a check that
// looked at websites first, or went on to the last step, would fail.
TEST_F(ActionSnapshotsTest, TheFirstUnfitSnapshotDecides) {
    const std::set<std::string> allowed = {"https://example.com"};
    // An empty optional stands for a snapshot that is missing, which is reported differently from
    // one that is present but unusable. Likewise "{" cannot be parsed, while "[]" parses but is
    // not an object, and the two have separate sentences.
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
        // A fresh run for each case, bad0 to bad3, keeps the broken step of one case from deciding
        // the next.
        std::string id = "bad" + std::to_string(run++);
        add_run(id, "w1");
        add_step_run(id, 0, c.type, c.settings);
        // This website is not in the allowed set, so the step would be refused by itself if the
        // check ever reached it.
        add_step_run(id, 1, "open_page", R"({"url":"https://other.example/"})");
        EXPECT_EQ(check_run_action_snapshots(db, id, allowed, std::nullopt, "").error(), c.message);
    }
}

TEST_F(ActionSnapshotsTest, AGrantLimitsTheActionsOfABundleMember) {
    const std::set<std::string> allowed = {"https://example.com"};
    // The grant names a member and permits reading websites through open_page alone. Run r1 passes
    // at first because its single action is of that type.
    records::Grant grant;
    grant.member = "child-1";
    grant.capabilities = {"website.read"};
    grant.action_types = {"open_page"};
    EXPECT_TRUE(check_run_action_snapshots(db, "r1", allowed, grant, "digest"));
    // The new step sits after the permitted one, so the refusal also shows that a good first
    // action does not admit the rest. The sentence names the refused type, click.
    add_step_run("r1", 1, "click", R"({"selector":"#buy"})");
    EXPECT_EQ(check_run_action_snapshots(db, "r1", allowed, grant, "digest").error(),
              "This Worker’s signed release does not permit click. Review its original actions before running it.");
}

TEST_F(ActionSnapshotsTest, ABundleParentCallsOnlyTheChildVersionInstalledWithItsRelease) {
    const std::set<std::string> allowed = {"https://example.com"};
    const std::string child_digest(64, 'c');
    // No member is set, unlike in the test above, because the grant here belongs to the parent. It
    // permits call_task, so the refusals that follow come from the membership rows and not from
    // the action type.
    records::Grant grant;
    grant.capabilities = {"website.read", "worker.call"};
    grant.action_types = {"open_page", "call_task"};
    // The call pins its target by task, version and digest. A membership row has to agree with
    // these and with the release digest given to the check, here "payload".
    add_step_run("r1", 1, "call_task",
                 R"({"target":{"taskId":"w2","versionId":"v2","digest":")" + child_digest +
                     R"("},"inputBindings":[],"waitForResult":true,"failureBehavior":"stop"})");
    const char* refusal = "This parent can call only the exact child versions installed with its signed release.";
    EXPECT_EQ(check_run_action_snapshots(db, "r1", allowed, grant, "payload").error(), refusal);

    // The child task and child digest always match the call, so a row can differ only in its
    // version or in the digest of the release that installed it. Rows stay in the table, and each
    // new one is added to those before it.
    auto member = [&](const char* id, const char* version, const char* digest) {
        sql("INSERT INTO marketplace_signed_bundle_members (parent_worker_id, package_id, package_version, "
            "package_digest, member_id, child_task, child_version, child_digest, installed_at) "
            "VALUES ('w1', 'hosted:pkg1', 1, ?1, ?2, 'w2', ?3, ?4, 1)",
            digest, id, version, child_digest);
    };
    // Right release, wrong version: the row records v1 while the call asks for v2.
    member("child-1", "v1", "payload");
    EXPECT_EQ(check_run_action_snapshots(db, "r1", allowed, grant, "payload").error(), refusal);
    // Right version, wrong release: the row matches the call but was installed with another
    // package digest, so it gives this run no permission.
    member("child-2", "v2", "another release");
    EXPECT_EQ(check_run_action_snapshots(db, "r1", allowed, grant, "payload").error(), refusal);
    // This row agrees on both points and the run is admitted, even though the two unfit rows are
    // still there.
    member("child-3", "v2", "payload");
    EXPECT_TRUE(check_run_action_snapshots(db, "r1", allowed, grant, "payload"));

    // The rows decide which children a parent may call, so the database itself refuses to change
    // or remove them. Editing one would otherwise widen what an installed release can run.
    EXPECT_EQ(sql_error("UPDATE marketplace_signed_bundle_members SET child_version='v3'"),
              "Signed Worker membership is immutable");
    EXPECT_EQ(sql_error("DELETE FROM marketplace_signed_bundle_members"),
              "An installed Worker retains its signed membership");
    // The parent's installation holds the receipt too; without that guard the membership
    // still does.
    EXPECT_EQ(sql_error("DELETE FROM task_marketplace_signed_receipts"),
              "An installed release retains its original signed receipt");
    // The delete above has to run while this trigger exists, since it answers first. Once it is
    // gone the same delete meets the guard held by the membership rows, and its different sentence
    // proves that a second guard answered.
    MUST(db.execute_batch("DROP TRIGGER marketplace_signed_receipt_retained"));
    EXPECT_EQ(sql_error("DELETE FROM task_marketplace_signed_receipts"), "A bundled Worker retains its signed release");
}

}  // namespace
}  // namespace tovik::marketplace
