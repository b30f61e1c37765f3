// Undoing and redoing a plan change that moved a task to another library release: the
// installation follows the plan back and forward, each move is recorded, and an undo
// whose earlier release is gone, altered or no longer installed changes nothing.

#include <gtest/gtest.h>

#include "marketplace/library_plan_updates.h"
#include "marketplace/plan_rollback.h"
#include "support/crypto.h"
#include "workers/library_release_support.h"

namespace tovik::marketplace {
namespace {

using nlohmann::json;

// The website monitor installed from the private library package "pkg" at version 3, with
// version 4 saved beside it; `adopt` writes a second plan version that moved it from 3 to 4.
class LibraryUndo : public workers::testing::InstalledTaskStore {
protected:
    // The exact text of both releases is kept because every digest in these tests is computed from
    // it, and because the refusal cases write release 3 back from it.
    std::string release3;
    std::string release4;

    // The installation row is written directly rather than through an install command, so it
    // starts at version 3 with the digest of release 3. Version 4 is only saved beside it; nothing
    // points to it until adopt runs.
    void SetUp() override {
        InstalledTaskStore::SetUp();
        release3 = release_text("Watch deals");
        release4 = release_text("Watch deals and offers");
        // The pairs hold pointers to the two members set just above, so the texts are not copied.
        // Visibility and status are not named in the insert, so both rows get the table's
        // defaults, which the refusal cases later overwrite.
        for (auto [version, text] : {std::pair{3, &release3}, std::pair{4, &release4}})
            sql("INSERT INTO task_marketplace_packages (id, version, category, name, summary, package_json, "
                "created_at, updated_at) VALUES ('pkg', ?1, 'Research', 'Watch', 'Reads', ?2, 1, 1)",
                version, *text);
        sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, reviewed_digest, "
            "installed_at) VALUES ('w1', 'pkg', 3, ?1, 1)",
            support::sha256_hex(release3));
    }

    // The plan version comes from an ordinary edit, is then relabelled as a library update, and is
    // last recorded as a move from 3 to 4. The recording call is what moves the installation row,
    // from pkg:3:10 to pkg:4:01. The returned id is also the active plan version.
    std::string adopt() {
        std::string version = edit();
        sql("UPDATE responsibility_plan_versions SET source='library_update' WHERE id=?1", version);
        MUST(marketplace::record_library_plan_update(
            db, "w1", version, {"pkg", 3, support::sha256_hex(release3), 4, support::sha256_hex(release4)}));
        return version;
    }

    // Folds version and digest into one string. Each comparison gives 1 or 0, so pkg:3:10 means
    // version 3 with the digest of release 3, and pkg:4:01 means version 4 with that of release 4.
    // A version that moved without its digest would read pkg:4:10.
    std::string installation() {
        return text("SELECT package_id||':'||package_version||':'||(reviewed_digest=?1)||(reviewed_digest=?2) "
                    "FROM task_library_installations WHERE worker_id='w1'",
                    support::sha256_hex(release3), support::sha256_hex(release4));
    }
    // Counts the moves of the whole store, which holds none after SetUp; adopt adds the first.
    int64_t updates() { return number("SELECT COUNT(*) FROM task_library_plan_updates"); }
};

// Calls build_plan_rollback on the fixture's own connection, because each change is made inside an
// open savepoint that a command on another connection would not see.
TEST_F(LibraryUndo, AHistoryThatIsNotTheTasksOwnIsRefused) {
    struct Case {
        const char* name;
        const char* change;
        const char* refusal;
    };
    const Case cases[] = {
        {"no active pointer", "UPDATE workers SET active_plan_version_id=NULL WHERE id='w1'",
         "This task has no active plan."},
        {"earlier plan of another task", "UPDATE responsibility_plan_versions SET plan_json=json_set(plan_json,"
                                         "'$.workerId','w9') WHERE id=(SELECT parent_version_id FROM "
                                         "responsibility_plan_versions WHERE id=(SELECT active_plan_version_id FROM "
                                         "workers WHERE id='w1'))",
         "The saved plan history does not match this task."},
        {"active version not active", "UPDATE responsibility_plan_versions SET status='superseded' WHERE id=(SELECT "
                                      "active_plan_version_id FROM workers WHERE id='w1')",
         "The saved plan history does not match this task."},
    };
    // The edit gives the active version a parent, which the second case finds through
    // parent_version_id.
    edit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MUST(db.execute_batch("SAVEPOINT arranged"));
        MUST(db.execute_batch(c.change));
        auto rollback = build_plan_rollback(db, "w1");
        ASSERT_FALSE(rollback.has_value());
        EXPECT_EQ(rollback.error(), c.refusal);
        // ROLLBACK TO undoes the change but leaves the savepoint open, so RELEASE has to follow
        // before the next case opens its own.
        MUST(db.execute_batch("ROLLBACK TO arranged; RELEASE arranged"));
    }
}

// An edit that recorded no library move has no release to go back to, so the review leaves both
// library fields null and the undo adds no move.
TEST_F(LibraryUndo, UndoingAnOrdinaryEditLeavesTheInstallationAlone) {
    edit();
    json review = ok("review_plan_rollback", {{"workerId", "w1"}, {"expectedPlanId", active_id()}});
    EXPECT_TRUE(review["libraryVersion"].is_null());
    EXPECT_TRUE(review["restoredScope"].is_null());
    ok("undo_plan_change", {{"workerId", "w1"}, {"reviewedDigest", review["digest"]}});
    EXPECT_EQ(installation(), "pkg:3:10");
    EXPECT_EQ(updates(), 0);
}

// Redo uses the same two commands as undo: an undo writes a new plan version, and undoing that
// version is the redo.
TEST_F(LibraryUndo, UndoMovesTheInstallationBackAndRedoForwardAgain) {
    std::string adopted = adopt();
    EXPECT_EQ(installation(), "pkg:4:01");
    EXPECT_EQ(updates(), 1);

    json review = ok("review_plan_rollback", {{"workerId", "w1"}, {"expectedPlanId", adopted}});
    // The review names the release the undo would restore, not the one installed now.
    EXPECT_EQ(review["libraryVersion"], 3);
    json undone = ok("undo_plan_change", {{"workerId", "w1"}, {"reviewedDigest", review["digest"]}});
    std::string undo_id = undone["plan"]["id"];
    EXPECT_EQ(installation(), "pkg:3:10");
    EXPECT_EQ(updates(), 2);
    // The undo's own plan version carries the move, with its ends swapped: from 4 to 3, where 11
    // says that the from digest is release 4's and the to digest is release 3's.
    EXPECT_EQ(text("SELECT package_id||':'||from_version||':'||to_version||':'||(from_digest=?2)||(to_digest=?3) "
                   "FROM task_library_plan_updates WHERE plan_version_id=?1",
                   undo_id, support::sha256_hex(release4), support::sha256_hex(release3)),
              "pkg:4:3:11");

    // The expected plan is now the version the undo wrote. Its review is marked as a redo and
    // points forward to release 4.
    json redo_review = ok("review_plan_rollback", {{"workerId", "w1"}, {"expectedPlanId", undo_id}});
    EXPECT_EQ(redo_review["redo"], true);
    EXPECT_EQ(redo_review["libraryVersion"], 4);
    json redone = ok("undo_plan_change", {{"workerId", "w1"}, {"reviewedDigest", redo_review["digest"]}});
    EXPECT_EQ(installation(), "pkg:4:01");
    EXPECT_EQ(updates(), 3);
    EXPECT_EQ(text("SELECT from_version||':'||to_version FROM task_library_plan_updates WHERE plan_version_id=?1",
                   redone["plan"]["id"].get<std::string>()),
              "3:4");
}

// One adoption serves all the cases, so each refusal must leave the plan, its versions, the
// recorded moves and the enabled steps as they were, or the following cases would start from a
// different state.
TEST_F(LibraryUndo, AnUndoWhoseEarlierReleaseCannotBeRestoredChangesNothing) {
    struct Case {
        const char* name;
        const char* change;
        const char* refusal;
    };
    // The first case adds a single space, so the release still parses and only its fingerprint
    // differs. The last leaves text that does not parse; its digest differs too, yet the answer is
    // that it is unreadable, so that problem is reported ahead of the fingerprint.
    const Case cases[] = {
        {"release text replaced", "UPDATE task_marketplace_packages SET package_json=replace(package_json,'Reads the',"
                                  "'Reads  the') WHERE version=3",
         "The saved release fingerprint changed."},
        {"release removed from the library", "UPDATE task_marketplace_packages SET status='deleted' WHERE version=3",
         "The release needed to restore this task is unavailable."},
        {"release row gone", "DELETE FROM task_marketplace_packages WHERE version=3",
         "The release needed to restore this task is unavailable."},
        {"release no longer private", "UPDATE task_marketplace_packages SET visibility='bundled' WHERE version=3",
         "The release needed to restore this task is unavailable."},
        {"installation moved on", "UPDATE task_library_installations SET package_version=5",
         "The installed version changed. Review the update again."},
        {"release text unreadable", "UPDATE task_marketplace_packages SET package_json='{' WHERE version=3",
         "This library release is unreadable."},
    };
    std::string adopted = adopt();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql(c.change);
        // Counted after the change and just before the command, so a plan version written by a
        // refused undo would show.
        int64_t versions = number("SELECT COUNT(*) FROM responsibility_plan_versions");
        EXPECT_EQ(refused("undo_plan_change", {{"workerId", "w1"}}), c.refusal);
        EXPECT_EQ(active_id(), adopted);
        EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), versions);
        EXPECT_EQ(updates(), 1);
        // The adopted plan has 4 enabled steps; a partly applied undo could change that count even
        // with the active id unchanged.
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_steps WHERE is_enabled=1"), 4);
        // The commands use connections of their own, so each case is put back by hand.
        sql("INSERT OR REPLACE INTO task_marketplace_packages (id, version, category, name, summary, package_json, "
            "created_at, updated_at) VALUES ('pkg', 3, 'Research', 'Watch', 'Reads', ?1, 1, 1)",
            release3);
        // Puts back the one value the "installation moved on" case changes; for the other cases it
        // writes the 4 already there. The replaced package row above gets its default status and
        // visibility again.
        sql("UPDATE task_library_installations SET package_version=4");
    }
    EXPECT_EQ(installation(), "pkg:4:01");
}

}  // namespace
}  // namespace tovik::marketplace
