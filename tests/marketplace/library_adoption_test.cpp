// Adopting a newer library release that was tried as a separate trial into the task it
// was staged from: the review and its choices, the preview of the merged task, the
// adoption in one transaction with its receipt, and the undo that brings the earlier
// release back with the earlier plan.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "marketplace/adoption/adopted_plan.h"
#include "marketplace/adoption/library_adoption.h"
#include "marketplace/library_commands_fixture.h"

namespace tovik::marketplace::testing {
namespace {

using nlohmann::json;

// Version 2 renames the reading step and adds a step that saves the offers.
records::PortableMarketplaceTask offers_release() {
    // Starting from version 1 keeps everything not edited below equal in both releases, so the
    // review's choices come from these few edits and from nothing else.
    records::PortableMarketplaceTask task = deals_task();
    task.plan.steps[1].title = "Collect every offer";
    // The portable id "save" given here has to match the id listed by the plan step below; that
    // list is the link between a plan step and its actions. Position 2 follows the two actions, 0
    // and 1, of version 1.
    task.steps.push_back({"save", 2, "extract_text", "Save offers", json{{"selector", ".offer"}}, true});
    task.plan.steps.push_back(shown_step("keep", 2, "extract", {"save"}, "Keep the offers"));
    task.release_notes = "Keeps the offers.";
    return task;
}

// Starts each test with one task in two states: the original installed from version 1 and the
// trial staged from it at version 2. Both are ordinary rows in `workers`, so the helpers below
// take either id.
class LibraryAdoptionTest : public LibraryCommandsTest {
protected:
    std::string first_digest;
    std::string second_digest;
    std::string original;  // installed from version 1
    std::string trial;     // version 2 staged beside it

    // The order matters: the base class creates the store and the commands, the releases must be
    // rows before they can be installed or staged, and staging needs the id of the installed
    // original.
    void SetUp() override {
        LibraryCommandsTest::SetUp();
        first_digest = add_release("pkg", 1, deals_task());
        second_digest = add_release("pkg", 2, offers_release());
        original = install("pkg", 1, first_digest)["worker"]["id"].get<std::string>();
        // Staging answers with a worker of its own; its id, not the original's, is what the
        // review, preview and adoption requests carry.
        trial = ok("stage_marketplace_version",
                   {{"workerId", original}, {"packageId", "pkg"}, {"version", 2}, {"reviewedDigest", second_digest}})
                    ["worker"]["id"]
                        .get<std::string>();
    }
    // Computes the review from the current state at each call, so a test that edits the store has
    // to call it again to get a digest that matches.
    json review() { return ok("review_library_adoption", {{"trialWorkerId", trial}}); }
    // A choice left out falls back to the suggested side. In the state that SetUp leaves, each
    // suggestion is the trial, so an empty object means taking the whole new release.
    json request(const std::string& digest, const json& choices = json::object()) {
        return {{"trialWorkerId", trial}, {"reviewedDigest", digest}, {"choices", choices}};
    }
    // Gives the id of the plan in force at the moment of the call; tests that compare the plan
    // before and after a change must keep the earlier id themselves.
    std::string active_plan(const std::string& worker) {
        return text("SELECT active_plan_version_id FROM workers WHERE id=?1", worker);
    }
    // Folds the installation row into one string: the version, then a 1 or 0 for a match with each
    // release's digest. Version 1 with its own digest reads "1:10" and version 2 reads "2:01". The
    // parentheses are needed because || binds tighter than = in SQLite.
    std::string installation() {
        return text("SELECT package_version||':'||(reviewed_digest=?2)||(reviewed_digest=?3) FROM "
                    "task_library_installations WHERE worker_id=?1",
                    original, first_digest, second_digest);
    }
    // Writes each action as label, position and a plus or minus for enabled, so a fresh original
    // reads "Open deals@0+,Collect offers@1+". The inner query sorts by position to hand the rows
    // to group_concat in that order.
    std::string steps_of(const std::string& worker) {
        return text("SELECT group_concat(label||'@'||position||(CASE is_enabled WHEN 1 THEN '+' ELSE '-' END), ',') "
                    "FROM (SELECT * FROM worker_steps WHERE worker_id=?1 ORDER BY position)",
                    worker);
    }
};

// Compares the full list of choices, in order. The step "visit" is missing from it because both
// releases have it unchanged, and all suggestions are the trial because the original still is as
// it was installed.
TEST_F(LibraryAdoptionTest, TheReviewOffersEachDifferenceWithTheSideThatChanged) {
    json shown = review();
    EXPECT_EQ(shown["sourceId"], original);
    EXPECT_EQ(shown["fromVersion"], 1);
    EXPECT_EQ(shown["toVersion"], 2);
    EXPECT_TRUE(shown["signedRelease"].is_null());
    EXPECT_FALSE(shown.contains("calledVersions"));
    // 64 characters is the length of a SHA-256 digest in hex.
    EXPECT_EQ(shown["digest"].get<std::string>().size(), 64u);
    EXPECT_EQ(shown["choices"],
              json::parse(R"([
        {"key":"node:read","label":"Collect every offer","original":"Original · As installed",
         "trial":"Trial · Changed step name","suggested":"trial"},
        {"key":"node:keep","label":"Keep the offers","original":"Original · Leave step out",
         "trial":"Trial · Added step","suggested":"trial"},
        {"key":"order","label":"Step order","original":"Original order","trial":"Trial order","suggested":"trial"},
        {"key":"connections","label":"Step connections","original":"Original connections",
         "trial":"Trial connections","suggested":"trial"},
        {"key":"workstreams","label":"Workstreams","original":"Original workstreams",
         "trial":"Trial workstreams","suggested":"trial"}
    ])"));
    // The answer is written in its declared order, the digest first.
    EXPECT_TRUE(call("review_library_adoption", {{"trialWorkerId", trial}}).starts_with("ok:{\"digest\":"));

    // The same state gives the same digest; a change to the original gives another.
    EXPECT_EQ(review()["digest"], shown["digest"]);
    // The name is no part of any choice listed above, yet it counts for the digest: a review goes
    // stale even when the task changes outside the steps.
    sql("UPDATE workers SET name='Watch deals daily' WHERE id=?1", original);
    EXPECT_NE(review()["digest"], shown["digest"]);
}

// Shows the three-way comparison for one step: each side is compared with the release as
// installed, and the two sides with each other. One side moved gives that side as the suggestion;
// both moved to the same label leaves nothing to choose; both moved to different labels gives a
// choice with a null suggestion.
TEST_F(LibraryAdoptionTest, AStepSuggestsTheSideThatMovedAwayFromTheRelease) {
    struct Case {
        const char* name;
        const char* original_label;  // of the page opening action, null: as installed
        const char* trial_label;
        json choice;                 // of "node:visit", null: none offered
    };
    const Case cases[] = {
        {"as installed on both sides", nullptr, nullptr, nullptr},
        {"changed on the original", "Open the deals", nullptr,
         {{"original", "Original · Changed action label"}, {"trial", "Trial · As installed"}, {"suggested", "original"}}},
        {"changed on the trial", nullptr, "Open the deals",
         {{"original", "Original · As installed"}, {"trial", "Trial · Changed action label"}, {"suggested", "trial"}}},
        {"changed alike on both", "Open the deals", "Open the deals", nullptr},
        {"changed apart on both", "Open the deals", "Open every deal",
         {{"original", "Original · Changed action label"}, {"trial", "Trial · Changed action label"},
          {"suggested", nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both labels are written in each round, with the release's own "Open deals" standing for
        // null, so the labels of the previous case do not leak into the next one.
        for (auto [worker, label] : {std::pair{original, c.original_label}, std::pair{trial, c.trial_label}})
            sql("UPDATE worker_steps SET label=?2 WHERE worker_id=?1 AND step_type='open_page'", worker,
                std::string(label ? label : "Open deals"));
        // Stays null when the step is not offered, which is what the cases without a choice
        // compare against.
        json found = nullptr;
        // The review is kept in a variable because the loop below walks a reference into it;
        // before C++23 a temporary inside the range expression would be destroyed before the first
        // round.
        json shown = review();
        for (const json& choice : shown["choices"])
            if (choice["key"] == "node:visit")
                found = {{"original", choice["original"]}, {"trial", choice["trial"]}, {"suggested", choice["suggested"]}};
        EXPECT_EQ(found, c.choice);
    }
}

// Runs previews with different choices against one digest, then compares the store with its state
// before the first of them.
TEST_F(LibraryAdoptionTest, ThePreviewShowsTheMergedTaskAndChangesNothing) {
    std::string digest = review()["digest"];
    std::string before = dump();
    json merged = ok("preview_library_update", request(digest));
    // Three enabled actions: "open" and "links" from version 1 and the added "save".
    EXPECT_EQ(merged["enabledActions"], 3);
    EXPECT_EQ(merged["steps"], json::parse(R"([
        {"title":"Open the deals page","enabled":true,"actions":[{"label":"Open deals","enabled":true}]},
        {"title":"Collect every offer","enabled":true,"actions":[{"label":"Collect offers","enabled":true}]},
        {"title":"Keep the offers","enabled":true,"actions":[{"label":"Save offers","enabled":true}]}
    ])"));
    // Leaving "keep" out only works together with the original's connections, since the trial's
    // connections end at that step. "order" is not given and may stay on the trial's side. The
    // result has the two actions of version 1.
    json kept_choices = {{"node:keep", "original"}, {"node:read", "original"}, {"connections", "original"},
                         {"workstreams", "original"}};
    json kept = ok("preview_library_update", request(digest, kept_choices));
    EXPECT_EQ(kept["enabledActions"], 2);
    EXPECT_EQ(kept["steps"][1]["title"], "Collect the offers");
    // Repeating the first request after one with other choices gives the first answer again, so a
    // preview leaves no choices behind for the next.
    EXPECT_EQ(ok("preview_library_update", request(digest)), merged);
    // Leaving the added step out while taking the trial's connections to it is refused by
    // the plan check.
    EXPECT_EQ(refusal("preview_library_update", request(digest, {{"node:keep", "original"}})),
              "A node connection ends at a missing node.");
    // Covers the refused preview as well as the three that succeeded.
    EXPECT_EQ(dump(), before);
}

// Goes through refusals caused by the request first, with the store untouched, and then through
// refusals caused by the state of the store, each set up by one edit.
TEST_F(LibraryAdoptionTest, ReviewAndPreviewRefuseWhatCannotBeAdopted) {
    std::string digest = review()["digest"];
    struct Case {
        const char* name;
        const char* command;
        json body;
        std::string refusal;
    };
    // The stale digest has the right length but another value. Sides are matched by exact
    // spelling, so "Trial" is not "trial", and the message names the choice by its label rather
    // than by its key. The last case goes through adoption, which checks choices as the preview
    // does.
    const Case cases[] = {
        {"no trial", "review_library_adoption", {{"trialWorkerId", original}}, "Choose an installed version trial."},
        {"no trial, preview", "preview_library_update",
         {{"trialWorkerId", "nobody"}, {"reviewedDigest", digest}, {"choices", json::object()}},
         "Choose an installed version trial."},
        {"stale digest", "preview_library_update", request(std::string(64, 'a')),
         "The original task or the trial changed. Reopen the update review before applying it."},
        {"unknown key", "preview_library_update", request(digest, {{"node:gone", "trial"}}),
         "Review the current update choices again."},
        {"capitalised side", "preview_library_update", request(digest, {{"node:keep", "Trial"}}),
         "Choose which version to use for \u201CKeep the offers\u201D."},
        {"both", "adopt_library_update", request(digest, {{"order", "both"}}),
         "Choose which version to use for \u201CStep order\u201D."},
    };
    std::string before = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.command, c.body), c.refusal);
    }
    EXPECT_EQ(dump(), before);

    // The trial row's version no longer newer than the original's.
    sql("UPDATE task_library_version_trials SET target_version=1 WHERE trial_worker_id=?1", trial);
    // With the target set to 1 and the original installed from 1, the versions are equal; the
    // target has to be strictly greater.
    EXPECT_EQ(refusal("review_library_adoption", {{"trialWorkerId", trial}}),
              "This trial no longer represents a newer release for the original task.");
    // Puts the version back so that the next refusal can only come from the draft.
    sql("UPDATE task_library_version_trials SET target_version=2 WHERE trial_worker_id=?1", trial);

    // An open draft on the trial, and a live run of the original.
    sql("INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,change_summary,source,"
        "actor,validation_state,created_at) SELECT 'draft1',worker_id,9,'draft',plan_json,'',"
        "'user','user','draft',1 FROM responsibility_plan_versions WHERE id=?1",
        active_plan(trial));
    EXPECT_EQ(refusal("review_library_adoption", {{"trialWorkerId", trial}}),
              "Apply or discard the open task draft before reviewing this update.");
    // The draft has to go before the run is added, otherwise it would still be there as a second
    // reason to refuse.
    sql("DELETE FROM responsibility_plan_versions WHERE id='draft1'");
    // The run belongs to the original, the task that adoption would rewrite, and its status
    // "running" is what makes it live.
    sql("INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) VALUES('run1',?1,"
        "'running',1,'manual',1)",
        original);
    EXPECT_EQ(refusal("adopt_library_update", request(digest)), "This worker already has a live run.");
}

TEST_F(LibraryAdoptionTest, AdoptingMovesTheTaskToTheNewReleaseOnceAndLeavesTheTrialAlone) {
    std::string digest = review()["digest"];
    // Steps and plan id are joined into one string, enough to show by a single comparison that
    // adoption left the trial as it was.
    std::string trial_before = steps_of(trial) + active_plan(trial);
    // Has to be read before adopting, because afterwards the same query gives the adopted plan.
    std::string superseded = active_plan(original);
    // Keep the original's reading step: only the added step comes from the trial.
    json choices = {{"node:read", "original"}, {"node:keep", "trial"}};
    // The order, connections and workstreams are not named and so follow their suggestion, the
    // trial.
    json detail = ok("adopt_library_update", request(digest, choices));
    EXPECT_EQ(detail["worker"]["id"], original);

    std::string adopted = active_plan(original);
    EXPECT_NE(adopted, superseded);
    // The earlier plan is kept as a row and linked as the parent of the adopted one, which leaves
    // something for an undo to return to.
    EXPECT_EQ(text("SELECT status FROM responsibility_plan_versions WHERE id=?1", superseded), "superseded");
    EXPECT_EQ(text("SELECT source||'|'||change_summary||'|'||parent_version_id FROM responsibility_plan_versions "
                   "WHERE id=?1",
                   adopted),
              "library_update|Adopted library version 2.|" + superseded);
    // The installation moves to version 2 and its digest as a whole, even though the reading step
    // was kept from version 1.
    EXPECT_EQ(installation(), "2:01");
    // Keeping the original's reading step leaves its action in place, so "Save offers" is the only
    // row added. Taking the trial's reading step would bring a second "Collect offers" action, as
    // the undo test shows.
    EXPECT_EQ(steps_of(original), "Open deals@0+,Collect offers@1+,Save offers@2+");
    // Compared as text: nlohmann::json writes object keys in alphabetical order, so the stored
    // metadata must have them in that order too.
    EXPECT_EQ(text("SELECT metadata_json FROM activity_events WHERE event_type='library_update'"),
              json({{"fromVersion", 1}, {"planVersionId", adopted}, {"toVersion", 2}, {"trialWorkerId", trial}})
                  .dump());
    EXPECT_EQ(steps_of(trial) + active_plan(trial), trial_before);

    // The same request again, its choices written in another order, answers the same task
    // and writes nothing.
    std::string after = dump();
    // Original and trial are both at version 2 by now, so a new review would be refused. The
    // repeat succeeds because it is answered from the receipt of the first adoption before that
    // check can apply.
    json again = ok("adopt_library_update", request(digest, {{"node:keep", "trial"}, {"node:read", "original"}}));
    EXPECT_EQ(again["worker"]["id"], original);
    EXPECT_EQ(again["plan"]["id"], adopted);
    EXPECT_EQ(dump(), after);
    // Other choices for the same reviewed digest are a new request, which the review refuses.
    EXPECT_EQ(refusal("adopt_library_update", request(digest)),
              "This trial no longer represents a newer release for the original task.");
}

TEST_F(LibraryAdoptionTest, AnInstallationChangedSinceTheReviewIsRefusedWithNothingWritten) {
    std::string digest = review()["digest"];
    // Only the digest is changed, so the row says version 1 with the fingerprint of version 2. The
    // refusal is the specific one about fingerprints, not the general one about a changed task.
    sql("UPDATE task_library_installations SET reviewed_digest=?2 WHERE worker_id=?1", original, second_digest);
    // Taken after the edit above, so the comparison covers the adoption attempt alone.
    std::string before = dump();
    EXPECT_EQ(refusal("adopt_library_update", request(digest)),
              "The release fingerprints no longer match these installations.");
    EXPECT_EQ(dump(), before);
}

TEST_F(LibraryAdoptionTest, UndoingTheAdoptionRestoresTheEarlierReleaseAndPlan) {
    // Plan and steps are noted before the adoption, to compare with what the undo brings back.
    std::string first_plan = active_plan(original);
    std::string first_steps = steps_of(original);
    std::string digest = review()["digest"];
    ok("adopt_library_update", request(digest));
    std::string adopted = active_plan(original);
    EXPECT_EQ(installation(), "2:01");

    // The undo has a review of its own: the caller names the plan it expects to be active, and the
    // digest answered here, not the adoption's, is what the undo must send. `libraryVersion` tells
    // which release the task would return to.
    json rollback = ok("review_plan_rollback", {{"workerId", original}, {"expectedPlanId", adopted}});
    EXPECT_EQ(rollback["libraryVersion"], 1);
    ok("undo_plan_change", {{"workerId", original}, {"reviewedDigest", rollback["digest"]}});
    EXPECT_EQ(installation(), "1:10");
    // The trial's reading step came in with a fresh action, so both stay, the adopted ones
    // switched off behind the restored actions.
    EXPECT_EQ(steps_of(original), first_steps + ",Collect offers@2-,Save offers@3-");
    // SQLite compares the whole JSON text of the two plans, so a single differing character gives
    // "differs".
    EXPECT_EQ(text("SELECT CASE WHEN plan_json=(SELECT plan_json FROM responsibility_plan_versions WHERE id=?2) "
                   "THEN 'same' ELSE 'differs' END FROM responsibility_plan_versions WHERE id=?1",
                   active_plan(original), first_plan),
              "same");
    // The undo is recorded as a library update in its own right, running from 2 down to 1 and tied
    // to the plan active afterwards.
    EXPECT_EQ(text("SELECT from_version||'>'||to_version FROM task_library_plan_updates WHERE plan_version_id=?1",
                   active_plan(original)),
              "2>1");
    // The original is back where the review started, so the review reads as before.
    EXPECT_EQ(review()["digest"].get<std::string>().size(), 64u);
    // The receipt no longer answers: the adopted version is not active any more.
    EXPECT_EQ(refusal("adopt_library_update", request(digest)),
              "The original task or the trial changed. Reopen the update review before applying it.");
}

// The primary list fixes the relative order of its own steps. A step known only to the secondary
// list goes before the nearest later step of that list that already has a place, or to the end
// when there is none. In the last case "x" is followed by "b" in the secondary list, so it lands
// before "b" and the result is x, b, a.
TEST(MergeStepOrder, PlacesSecondaryStepsBeforeTheirNextPlacedStep) {
    struct Case {
        const char* name;
        // `included` only says which steps survive; its own order has no effect, as the last case
        // shows with a, b, x in and x, b, a out.
        std::vector<std::string> primary, secondary, included, merged;
    };
    const Case cases[] = {
        {"same order", {"a", "b"}, {"a", "b"}, {"a", "b"}, {"a", "b"}},
        {"added in the middle", {"a", "c"}, {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}},
        {"added last", {"a", "b"}, {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}},
        {"added first", {"b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}},
        {"left out", {"a", "b", "c"}, {"c", "b", "a"}, {"a", "c"}, {"a", "c"}},
        {"two added before one", {"a", "d"}, {"b", "c", "d"}, {"a", "b", "c", "d"}, {"a", "b", "c", "d"}},
        {"primary order wins", {"b", "a"}, {"a", "x", "b"}, {"a", "b", "x"}, {"x", "b", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(adoption::merge_step_order(c.primary, c.secondary, c.included), c.merged);
    }
}

}  // namespace
}  // namespace tovik::marketplace::testing
