// Trying another version of an installed library task beside it, and the installation
// review that compares a release with the one the user already has.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "marketplace/library_commands_fixture.h"

namespace tovik::marketplace::testing {
namespace {

using nlohmann::json;

// Version 2 renames the reading step, adds a setup requirement and reads a second site.
records::PortableMarketplaceTask second_version() {
    // The other address changes the opening step's settings without touching its title, so the
    // reviews below can report that step as updated under its old name.
    records::PortableMarketplaceTask task = deals_task("https://deals.example.org/today");
    // The step is still matched with its counterpart in version 1: the comparison below reports
    // "Updated Collect every offer", not one step removed and another added.
    task.plan.steps[1].title = "Collect every offer";
    task.setup_requirements = {"website_session"};
    task.release_notes = "Reads today's deals.";
    return task;
}

class LibraryTrialsTest : public LibraryCommandsTest {
protected:
    std::string first_digest;
    std::string second_digest;
    std::string installed;  // the worker installed from version 1

    // The base store has to exist before releases are added, and the install needs version 1's
    // digest. Version 2 is already in the library when version 1 is installed, so the tests start
    // with a task that is one release behind.
    void SetUp() override {
        LibraryCommandsTest::SetUp();
        first_digest = add_release("pkg", 1, deals_task());
        second_digest = add_release("pkg", 2, second_version());
        installed = install("pkg", 1, first_digest)["worker"]["id"].get<std::string>();
    }
    json stage(uint32_t version, const std::string& digest, const std::string& worker) {
        return ok("stage_marketplace_version",
                  {{"workerId", worker}, {"packageId", "pkg"}, {"version", version}, {"reviewedDigest", digest}});
    }
    // Gives the task's name, active plan, package version and digest as one text, to compare
    // before and after a command. In SQL, joining NULL with || gives NULL, and group_concat skips
    // it, so the text is meaningful only while the plan and digest are both set.
    std::string installed_state() {
        return text("SELECT group_concat(x, ';') FROM (SELECT w.name||','||w.active_plan_version_id||','||"
                    "i.package_version||','||i.reviewed_digest AS x FROM workers w JOIN task_library_installations i "
                    "ON i.worker_id=w.id WHERE w.id=?1)",
                    installed);
    }
};

TEST_F(LibraryTrialsTest, StagingInstallsOneTrialBesideTheTaskAndLeavesTheTaskAsItWas) {
    std::string before = installed_state();
    // The trial is a worker of its own. Its origin records version 2 and the task it was staged
    // from, while the task keeps its name, plan, version and digest.
    json trial = stage(2, second_digest, installed);
    std::string trial_id = trial["worker"]["id"].get<std::string>();
    EXPECT_NE(trial_id, installed);
    EXPECT_EQ(trial["libraryOrigin"]["packageVersion"], 2);
    EXPECT_EQ(trial["libraryOrigin"]["trialSourceWorkerId"], installed);
    EXPECT_EQ(installed_state(), before);

    // Staging the same version again hands the same trial back and installs nothing.
    int64_t workers = count("SELECT COUNT(*) FROM workers");
    EXPECT_EQ(stage(2, second_digest, installed)["worker"]["id"], trial_id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), workers);
    EXPECT_EQ(installed_state(), before);

    // The review of version 2 for the installed task names the open trial.
    json review = ok("get_marketplace_release", {{"packageId", "pkg"}, {"version", 2}, {"installedWorkerId", installed}});
    // The link to the trial lets the page open it instead of staging another. The previous version
    // is the one the installed worker runs.
    EXPECT_EQ(review["trialWorkerId"], trial_id);
    EXPECT_EQ(review["previousVersion"], 1);
}

TEST_F(LibraryTrialsTest, StagingRefusesWhatCannotBeTried) {
    // This worker has no installation row, so nothing ties it to the listing.
    sql("INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('by-hand', 'Mine', 'Reads', 1, 1)");
    struct Case {
        const char* name;
        std::string worker;
        uint32_t version;
        std::string digest;
        const char* refusal;
    };
    // The staging that works is version 2, its own digest and the installed worker. The last three
    // rows each change one of these; the first asks for the version the task already runs, with
    // that version's correct digest, so the digest cannot be the cause.
    const Case cases[] = {
        {"the version it runs", installed, 1, first_digest, "This task already uses the selected release."},
        {"another text", installed, 2, first_digest, "The release changed. Review its details again."},
        {"a task made by hand", "by-hand", 2, second_digest, "This task did not come from the selected listing."},
        {"no such version", installed, 3, second_digest, "This library release is no longer available."},
    };
    std::string before = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("stage_marketplace_version", {{"workerId", c.worker},
                                                        {"packageId", "pkg"},
                                                        {"version", c.version},
                                                        {"reviewedDigest", c.digest}}),
                  c.refusal);
    }
    // Compared once, after all four refusals, so a difference here does not tell which case wrote.
    EXPECT_EQ(dump(), before);
}

TEST_F(LibraryTrialsTest, AFormerTrialStaysLinkedWhenItMovedToAnotherVersion) {
    std::string old_trial = stage(2, second_digest, installed)["worker"]["id"].get<std::string>();
    // The trial worker has since been moved to version 3 of the package.
    std::string third = add_release("pkg", 3, second_version());
    // The old trial no longer runs version 2, so it cannot be handed back as the trial of that
    // version. This is what makes the next staging create a new worker, unlike the repeated
    // staging in the first test.
    sql("UPDATE task_library_installations SET package_version=3, reviewed_digest=?2 WHERE worker_id=?1", old_trial,
        third);
    std::string fresh = stage(2, second_digest, installed)["worker"]["id"].get<std::string>();
    EXPECT_NE(fresh, old_trial);
    // Two tables hold the link. The origins table is asked by trial and still ties the old one to
    // its source, while the version trials table is asked by source and now names the fresh
    // worker.
    EXPECT_EQ(text("SELECT source_worker_id FROM task_library_trial_origins WHERE trial_worker_id=?1", old_trial),
              installed);
    EXPECT_EQ(text("SELECT trial_worker_id FROM task_library_version_trials WHERE source_worker_id=?1", installed),
              fresh);
}

TEST_F(LibraryTrialsTest, TheReviewComparesWithTheReleaseTheUserHas) {
    // Version 1 has nothing before it, which is not an error: the previous version and the
    // comparison error are null, and the changes are an empty array rather than null.
    json first = ok("get_marketplace_release", {{"packageId", "pkg"}, {"version", 1}});
    EXPECT_EQ(first["digest"], first_digest);
    EXPECT_TRUE(first["previousVersion"].is_null());
    EXPECT_TRUE(first["comparisonError"].is_null());
    EXPECT_EQ(first["changes"], json::array());
    EXPECT_EQ(first["scope"]["websites"], json::array({"example.com"}));

    // Without a worker, against the highest earlier active version.
    json second = ok("get_marketplace_release", {{"packageId", "pkg"}, {"version", 2}});
    EXPECT_EQ(second["previousVersion"], 1);
    // Losses and gains are reported apart. Updated steps and the origin that went away are listed
    // as changes; the new setup requirement and the new origin are scope changes, as they widen
    // what the task asks for.
    EXPECT_EQ(second["changes"], json::array({"Updated Open the deals page", "Updated Collect every offer",
                                              "Configured origin removed: https://example.com"}));
    EXPECT_EQ(second["scopeChanges"], json::array({"New setup requirement: website_session",
                                                   "Configured origin added: https://deals.example.org"}));
    // Websites are given as bare hosts, while the change sentences above name origins with their
    // scheme.
    EXPECT_EQ(second["addedWebsites"], json::array({"deals.example.org"}));

    // For the installed worker, against the text it was installed from, proved by its fingerprint.
    sql("UPDATE task_marketplace_packages SET package_json=package_json||' ' WHERE id='pkg' AND version=1");
    json tampered = ok("get_marketplace_release", {{"packageId", "pkg"}, {"version", 2}, {"installedWorkerId", installed}});
    EXPECT_EQ(tampered["comparisonError"], "The saved release differs from the installed fingerprint.");
    EXPECT_EQ(tampered["previousVersion"], 1);
    EXPECT_EQ(tampered["changes"], json::array());
    // Version 1's text is still altered at this point. With no digest recorded there is nothing to
    // check it against, so the answer is the sentence about older installations and not the
    // mismatch.
    sql("UPDATE task_library_installations SET reviewed_digest=NULL WHERE worker_id=?1", installed);
    EXPECT_EQ(ok("get_marketplace_release", {{"packageId", "pkg"}, {"version", 2}, {"installedWorkerId", installed}})
                  ["comparisonError"],
              "This installation predates recorded release fingerprints.");
}

TEST_F(LibraryTrialsTest, TheReviewNamesWhatTheUserChangedOnTheInstalledTask) {
    // Asks for the review afresh on each call, so the three checks below see the edits made
    // between them.
    auto installation_review = [&] {
        return ok("get_marketplace_release", {{"packageId", "pkg"}, {"version", 2}, {"installedWorkerId", installed}})
            ["installationReview"];
    };
    // Version 2 already differs from the installed release, yet both lists are empty: a creator's
    // change alone is not reported as something the user did.
    EXPECT_EQ(installation_review(), (json{{"available", true}, {"steps", json::array()}, {"settings", json::array()}}));

    // The user points the opening action elsewhere, drops the reading step in a plan of
    // their own, renames the task and schedules it; the creator changed both steps too.
    sql("UPDATE worker_steps SET config_json='{\"url\":\"https://example.com/mine\"}' "
        "WHERE worker_id=?1 AND step_type='open_page'",
        installed);
    // This has to come before the insert, as it marks every plan of the worker and would otherwise
    // supersede "mine" too. The insert then copies the worker's plan rows under one fixed ID,
    // which works because the installation left a single plan. '$.steps[1]' counts from zero and
    // drops the second step.
    sql("UPDATE responsibility_plan_versions SET status='superseded' WHERE worker_id=?1", installed);
    sql("INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,change_summary,source,"
        "actor,validation_state,created_at,activated_at) SELECT 'mine',worker_id,2,'active',"
        "json_remove(plan_json,'$.steps[1]'),'Mine','user','user',validation_state,2,2 "
        "FROM responsibility_plan_versions WHERE worker_id=?1",
        installed);
    sql("UPDATE workers SET active_plan_version_id='mine', name='My deals', schedule_type='daily' WHERE id=?1",
        installed);
    // Labels come from the installed release, so the removed step is "Collect the offers" and not
    // version 2's "Collect every offer". A removed step has no details of its own, and alsoChanged
    // marks steps that the user and the creator both touched.
    EXPECT_EQ(installation_review(),
              (json{{"available", true},
                    {"steps",
                     {{{"label", "Open the deals page"},
                       {"change", "edited"},
                       {"details", "actions"},
                       {"alsoChanged", true},
                       {"creatorDetails", "step settings"}},
                      {{"label", "Collect the offers"},
                       {"change", "removed"},
                       {"details", nullptr},
                       {"alsoChanged", true},
                       {"creatorDetails", "step settings"}}}},
                    {"settings", {"Task name changed", "Schedule set on this computer"}}}));

    // Without the plan the installation made there is nothing to compare with; the
    // review itself is still answered.
    sql("UPDATE responsibility_plan_versions SET source='user' WHERE worker_id=?1", installed);
    // The update turned the source of every plan into "user", so none is left that the
    // installation made. The equality is exact: the steps and settings keys must be absent, not
    // empty.
    EXPECT_EQ(installation_review(), (json{{"available", false}}));
}

}  // namespace
}  // namespace tovik::marketplace::testing
