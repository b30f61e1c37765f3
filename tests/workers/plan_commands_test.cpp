// The plan commands through the dispatcher: the editor's draft, activation, the reviewed
// undo, custom nodes, compatible steps and the template catalogue, each with its main
// path, its refusals and its guards.

#include <gtest/gtest.h>

#include "records/engine/json_forms.h"
#include "task_calls/callable_test_support.h"
#include "workers/plan_store_support.h"

namespace tovik::workers {
namespace {

using nlohmann::json;
using testing::plan_step;

// A website monitor made from its starter: open a page, collect links, save them.
class PlanCommands : public testing::PlanStore {
protected:
    // Seeds the steps but no plan version. The first `begin_plan_edit` builds version 1 from these
    // rows, and the plan step for `links` then has the id `plan-links`.
    void SetUp() override {
        add_worker({.id = "w1", .template_id = "website-monitor", .template_version = 1});
        add_step("open", "w1", 0, "open_page", R"({"url":"https://example.com/deals"})", true, "Open deals");
        add_step("links", "w1", 1, "extract_links", R"({"selector":"a.offer"})", true, "Collect offers");
        add_step("save", "w1", 2, "save_result", "{}", true, "Save offers");
    }

    // Sends the command and expects success. A failed command is reported with its error but does
    // not stop the test, because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    json ok(const std::string& command, const json& body) {
        testing::Answer answer = call(command, body.dump());
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return answer.value;
    }
    // The counterpart of `ok`: expects a refusal and returns its sentence. If the command succeeds
    // after all, the answer is printed.
    std::string refused(const std::string& command, const json& body) {
        testing::Answer answer = call(command, body.dump());
        EXPECT_FALSE(answer.ok) << command << " answered " << answer.value.dump();
        return answer.error;
    }

    // Returns the open draft when there is one, so the tests also use it to read a draft again
    // after a save.
    json begin() { return ok("begin_plan_edit", {{"workerId", "w1"}}); }

    // The draft's steps with a filter between collecting and saving.
    static json with_filter(const json& draft) {
        // Index 2 lies between `plan-links` and `plan-save`. The order numbers are not adjusted
        // here; activation places the saving step at position 3. The new step's title is its id,
        // `keep-cheap`, which later messages quote.
        json steps = draft["plan"]["steps"];
        json filter = records::to_value(plan_step("keep-cheap", "filter_items"));
        steps.insert(steps.begin() + 2, filter);
        return steps;
    }

    // The least that a save or an activation needs. Connections go into this object, while
    // `openedRevision` goes beside `input`; tests add them where they matter.
    json draft_input(const json& draft, json steps) {
        return {{"workerId", "w1"}, {"draftVersionId", draft["id"]}, {"steps", std::move(steps)}};
    }

    std::string active_id() { return text("SELECT active_plan_version_id FROM workers WHERE id='w1'"); }
};

TEST_F(PlanCommands, BeginningAnEditOpensOneDraftNextToTheFirstActiveVersion) {
    json draft = begin();
    // The worker had no saved plan, so one call made two rows: version 1 from the steps, already
    // active, and this draft as version 2.
    EXPECT_EQ(draft["versionNumber"], 2);
    EXPECT_EQ(draft["status"], "draft");
    EXPECT_EQ(draft["source"], "plan_editor");
    EXPECT_EQ(draft["changeSummary"], "Draft changes");
    EXPECT_EQ(draft["parentVersionId"], active_id());
    EXPECT_EQ(text("SELECT version_number||' '||source FROM responsibility_plan_versions WHERE id=?1", active_id()),
              "1 legacy_adapter");
    ASSERT_EQ(draft["plan"]["steps"].size(), 3u);
    // The plan shows the `open_page` action under another display type, while the title is taken
    // from the label of the step row.
    EXPECT_EQ(draft["plan"]["steps"][0]["displayType"], "search_collect");
    EXPECT_EQ(draft["plan"]["steps"][0]["title"], "Open deals");
    // A second call returns the same draft and adds no row, so the count stays at two.
    EXPECT_EQ(begin()["id"], draft["id"]);
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 2);

    EXPECT_EQ(refused("begin_plan_edit", {{"workerId", "nobody"}}), "Task not found");
    EXPECT_EQ(refused("begin_plan_edit", json::object()),
              "invalid args `workerId` for command `begin_plan_edit`: command begin_plan_edit missing required key "
              "workerId");
}

TEST_F(PlanCommands, SavingADraftKeepsItsParentsLayoutUnlessReplaced) {
    json draft = begin();
    // The input names no workstreams, yet the saved plan has `primary`: the layout comes from the
    // parent version.
    json saved = ok("save_plan_draft", {{"input", draft_input(draft, with_filter(draft))}});
    EXPECT_EQ(saved["id"], draft["id"]);
    EXPECT_EQ(saved["changeSummary"], "Saved task draft");
    EXPECT_EQ(saved["plan"]["steps"].size(), 4u);
    EXPECT_EQ(saved["plan"]["workstreams"][0]["id"], "primary");
    // Saving touches the draft alone; the version in force stays active.
    EXPECT_EQ(text("SELECT status FROM responsibility_plan_versions WHERE id=?1", active_id()), "active");

    // A step that cannot run yet is switched off and leaves the draft in the draft state.
    json steps = with_filter(draft);
    steps.push_back(records::to_value(plan_step("summary", "summarize_text")));
    saved = ok("save_plan_draft", {{"input", draft_input(draft, steps)}});
    EXPECT_EQ(saved["plan"]["validationState"], "draft");
    EXPECT_EQ(saved["plan"]["steps"][4]["enabled"], false);

    // A title of just a space counts as empty, so the whole save is refused.
    json bad = with_filter(draft);
    bad[1]["title"] = " ";
    EXPECT_EQ(refused("save_plan_draft", {{"input", draft_input(draft, bad)}}),
              "Every plan step needs a clear title and description");
    // The steps are still the bad ones, but the answer is about the draft, so a draft that is gone
    // is reported ahead of faults in its steps.
    EXPECT_EQ(refused("save_plan_draft", {{"input", draft_input({{"id", "plan_gone"}}, bad)}}),
              "This plan draft is no longer available");
}

TEST_F(PlanCommands, CancellingDeletesOnlyTheDraft) {
    json draft = begin();
    json cancel = {{"workerId", "w1"}, {"draftVersionId", draft["id"]}};
    // A successful cancel answers null. Repeating it is refused, because the row no longer exists.
    EXPECT_TRUE(ok("cancel_plan_edit", cancel).is_null());
    EXPECT_EQ(refused("cancel_plan_edit", cancel), "This plan draft is no longer available");
    // The id of the active version is refused in the same words, so this command cannot delete the
    // plan in force.
    EXPECT_EQ(refused("cancel_plan_edit", {{"workerId", "w1"}, {"draftVersionId", active_id()}}),
              "This plan draft is no longer available");
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 1);
}

TEST_F(PlanCommands, ActivationWritesThePlanIntoTheStepsAndRecordsTheChange) {
    json draft = begin();
    // Read before activation, which moves the worker's pointer to the draft.
    std::string previous = active_id();
    json detail = ok("activate_plan_draft", {{"input", draft_input(draft, with_filter(draft))}});

    // The draft row itself becomes the active version and keeps its id; no further version is
    // made.
    EXPECT_EQ(detail["plan"]["id"], draft["id"]);
    EXPECT_EQ(detail["plan"]["status"], "active");
    // The saving step moved one place down.
    EXPECT_EQ(detail["plan"]["changeSummary"], "Added 1 step \u00B7 Updated 1 step");
    EXPECT_EQ(active_id(), draft["id"].get<std::string>());
    EXPECT_EQ(text("SELECT status FROM responsibility_plan_versions WHERE id=?1", previous), "superseded");
    ASSERT_EQ(detail["steps"].size(), 4u);
    EXPECT_EQ(detail["steps"][2]["stepType"], "filter_items");
    // The saving step keeps its row and id and just moves to position 3. Runs and questions that
    // refer to a step by its id can still find it.
    EXPECT_EQ(detail["steps"][3]["id"], "save");
    EXPECT_EQ(detail["steps"][3]["position"], 3);
    // The filter had no action yet. Activation creates one and writes its id back into the plan
    // step, which binds the two.
    EXPECT_EQ(detail["plan"]["plan"]["steps"][2]["workerStepIds"][0], detail["steps"][2]["id"]);
    EXPECT_EQ(text("SELECT group_concat(event_type) FROM (SELECT event_type FROM plan_change_events WHERE "
                   "plan_version_id=?1 ORDER BY id)",
                   draft["id"].get<std::string>()),
              "step_added,step_reordered,plan_activated");
    EXPECT_EQ(text("SELECT metadata_json FROM activity_events WHERE event_type='plan_activated'"),
              R"({"parentVersionId":")" + previous + R"(","planVersionId":")" + draft["id"].get<std::string>() +
                  R"(","summary":"Added 1 step )" "\u00B7" R"( Updated 1 step"})");
    // The steps as they stood under the replaced version are kept under that version's id, not
    // under the new one.
    EXPECT_EQ(number("SELECT COUNT(*) FROM plan_action_snapshots WHERE plan_version_id=?1", previous), 1);

    // The id is now that of an active version, so applying it a second time finds no draft.
    EXPECT_EQ(refused("activate_plan_draft", {{"input", draft_input(draft, with_filter(draft))}}),
              "This plan draft is no longer available");
}

// Names given to actions in the task editor survive applying a plan that did not rename
// them; a step renamed in the plan passes its new title on.
TEST_F(PlanCommands, ApplyingAPlanKeepsTheNamesItDidNotChange) {
    // Both labels differ from the step types and from any standard wording, so a label that was
    // generated anew would be noticed.
    const json steps = json::parse(R"([
        {"stepType":"create_items","label":"List the articles","configJson":"{\"items\":[{\"title\":\"A\"}]}"},
        {"stepType":"limit_items","label":"Keep ten","configJson":"{\"maximum\":10}"}])");
    struct Case {
        const char* name;
        const char* command;
        std::optional<std::string> renamed_title;
        std::vector<std::string> labels;
    } cases[] = {
        {"untouched draft applied", "activate_plan_draft", std::nullopt, {"List the articles", "Keep ten"}},
        {"untouched draft saved, then applied", "save_plan_draft", std::nullopt, {"List the articles", "Keep ten"}},
        {"first step renamed in the plan", "activate_plan_draft", "Articles to read", {"Articles to read", "Keep ten"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case saves a task of its own, so no case depends on the names or drafts left by
        // another.
        json detail = ok("save_worker", {{"input",
                                          {{"name", "Reading list"},
                                           {"purpose", "Lists articles"},
                                           {"scheduleType", "manual"},
                                           {"steps", steps}}}});
        ASSERT_TRUE(detail["worker"].is_object());
        const json id = detail["worker"]["id"];
        json draft = ok("begin_plan_edit", {{"workerId", id}});
        json plan_steps = draft["plan"]["steps"];
        ASSERT_EQ(plan_steps.size(), 2u);
        if (c.renamed_title)
            plan_steps[0]["title"] = *c.renamed_title;
        json input = {{"workerId", id}, {"draftVersionId", draft["id"]}, {"steps", plan_steps}};
        // After a save the steps are read back from the stored draft, so this case shows that the
        // names also survive being written and read once. The draft id in `input` stays right,
        // because the same draft is returned.
        if (std::string(c.command) == "save_plan_draft") {
            ok("save_plan_draft", {{"input", input}});
            draft = ok("begin_plan_edit", {{"workerId", id}});
            input["steps"] = draft["plan"]["steps"];
        }
        ok("activate_plan_draft", {{"input", input}});

        json read = ok("get_worker", {{"id", id}});
        std::vector<std::string> labels;
        // The labels are read from the task's steps and not from its plan, since those are what an
        // apply might overwrite.
        for (const json& step : read["steps"])
            labels.push_back(step["label"].get<std::string>());
        EXPECT_EQ(labels, c.labels);
    }
}

TEST_F(PlanCommands, ActivationIsGuarded) {
    json draft = begin();
    // The live run alone blocks the activation: the same draft and filter are accepted below once
    // the run is completed.
    add_run({.id = "live", .worker_id = "w1", .status = "running"});
    EXPECT_EQ(refused("activate_plan_draft", {{"input", draft_input(draft, with_filter(draft))}}),
              "This worker already has a live run.");
    sql("UPDATE worker_runs SET status='completed'");

    // Removing a step whose question still waits is refused until the question is settled.
    json steps = with_filter(draft);
    // The stage id links the filter to the question added below. Without it the question would not
    // be found to belong to this step.
    steps[2]["recipeStageIds"] = json::array({"stage-keep"});
    ok("activate_plan_draft", {{"input", draft_input(draft, steps)}});
    // An answered question still counts as open. Removal becomes possible when it is resolved.
    add_question("q1", "w1", "stage-keep", "answered");
    json next = begin();
    json without_filter = next["plan"]["steps"];
    // Index 2 is the filter, placed there by `with_filter`.
    without_filter.erase(2);
    json removal = draft_input(next, without_filter);
    removal["connections"] = json::array();  // the inputs are connected afresh
    EXPECT_EQ(refused("activate_plan_draft", {{"input", removal}}),
              "Answer or cancel the open question for \u201Ckeep-cheap\u201D before removing it.");
    // The refusal came before anything was kept: the draft is still a draft, and no change events
    // exist for it.
    EXPECT_EQ(text("SELECT status FROM responsibility_plan_versions WHERE id=?1", next["id"].get<std::string>()),
              "draft");
    EXPECT_EQ(number("SELECT COUNT(*) FROM plan_change_events WHERE plan_version_id=?1", next["id"].get<std::string>()),
              0);
    sql("UPDATE worker_information_requests SET status='resolved'");
    ok("activate_plan_draft", {{"input", removal}});
    // The previous draft has become the active version, so a new one is needed for the next
    // attempt.
    draft = begin();

    // A failure in the step writer leaves everything as it was.
    json bad_search = draft["plan"]["steps"];
    // The address has a scheme that is not supported, which is found while the plan is being
    // turned into steps.
    bad_search[0]["configuration"]["sourceUrl"] = "ftp://example.com/";
    EXPECT_EQ(refused("activate_plan_draft", {{"input", draft_input(draft, bad_search)}}),
              "Only http and https websites are supported");
    // The action keeps its old address and the draft stays open, so the failed activation did not
    // leave half of its work behind.
    EXPECT_EQ(text("SELECT config_json FROM worker_steps WHERE id='open'"), R"({"url":"https://example.com/deals"})");
    EXPECT_EQ(text("SELECT status FROM responsibility_plan_versions WHERE id=?1", draft["id"].get<std::string>()),
              "draft");
}

// Applied changes take effect at once for an active task, so they may not leave it a wait
// its next run could only fail on; a paused task is checked when it is enabled again.
TEST_F(PlanCommands, AnActiveTasksChangesMayNotLeaveAWaitItsRunCouldNotStart) {
    // The wait lies far in the future, so the task can be saved as active. It is the plan's change
    // below that moves the time into the past.
    const json steps = json::parse(R"([{"stepType":"wait_until","label":"Later",
        "configJson":"{\"waitMode\":\"date_time\",\"dateTime\":\"2099-06-01T09:00:00+02:00\"}"}])");
    // Both rounds save the task as active first, and the second then pauses it. The only
    // difference between them at the time of applying is the status.
    for (const std::string status : {"active", "paused"}) {
        SCOPED_TRACE(status);
        json detail = ok("save_worker", {{"input",
                                          {{"name", "Pause"},
                                           {"purpose", "Waits"},
                                           {"scheduleType", "manual"},
                                           {"status", "active"},
                                           {"steps", steps}}}});
        const json id = detail["worker"]["id"];
        if (status == "paused")
            ok("set_worker_status", {{"id", id}, {"status", "paused"}});
        json draft = ok("begin_plan_edit", {{"workerId", id}});
        json plan_steps = draft["plan"]["steps"];
        ASSERT_EQ(plan_steps.size(), 1u);
        // Changes the time in the draft alone; the step of the task still has the future one until
        // the draft is applied.
        plan_steps[0]["configuration"]["dateTime"] = "2001-01-01T09:00:00Z";
        json input = {{"workerId", id}, {"draftVersionId", draft["id"]}, {"steps", plan_steps}};
        // The active task refuses the change and keeps its draft. The paused one takes it, and the
        // same sentence then appears when it is to be enabled. `Later` at its start is the step's
        // label.
        if (status == "active") {
            EXPECT_EQ(refused("activate_plan_draft", {{"input", input}}),
                      "Later could not start: Choose a time in the future");
            EXPECT_EQ(text("SELECT status FROM responsibility_plan_versions WHERE id=?1", draft["id"].get<std::string>()),
                      "draft");
        } else {
            ok("activate_plan_draft", {{"input", input}});
            EXPECT_EQ(refused("set_worker_status", {{"id", id}, {"status", "active"}}),
                      "Later could not start: Choose a time in the future");
        }
    }
}

TEST_F(PlanCommands, AStaleDraftCanNeitherBeSavedNorApplied) {
    // The first draft is applied, a second is opened on top of it, and an undo then puts another
    // version in force. The second draft's parent is no longer the active version, which is what
    // makes it stale.
    json first = begin();
    ok("activate_plan_draft", {{"input", draft_input(first, with_filter(first))}});
    json stale = begin();
    // The review supplies the digest that is handed to the undo on the next line.
    json review = ok("review_plan_rollback", {{"workerId", "w1"}, {"expectedPlanId", active_id()}});
    ok("undo_plan_change", {{"workerId", "w1"}, {"reviewedDigest", review["digest"]}});

    // The steps are sent unchanged, so the refusal is due to the draft's age alone. Saving and
    // applying use different sentences.
    EXPECT_EQ(refused("save_plan_draft", {{"input", draft_input(stale, stale["plan"]["steps"])}}),
              "This task changed after the draft was opened. Reopen it before saving so newer changes are preserved.");
    EXPECT_EQ(refused("activate_plan_draft", {{"input", draft_input(stale, stale["plan"]["steps"])}}),
              "This task changed after the draft was opened. Reopen it before applying changes so newer work is "
              "preserved.");
    // A successful save would have set the summary to `Saved task draft`, so the first wording
    // shows that nothing was written.
    EXPECT_EQ(text("SELECT change_summary FROM responsibility_plan_versions WHERE id=?1", stale["id"].get<std::string>()),
              "Draft changes");
}

// Two editors open the same draft: the first save changes its revision, so the second
// editor's save, Apply or discard, made from the older state, is refused and changes
// nothing; an editor that opens the draft again saves over it. A save without a revision
// is taken.
TEST_F(PlanCommands, ADraftSavedElsewhereIsNotWrittenOver) {
    // Both variables hold the same draft, and their revisions are equal because nothing has been
    // saved in between.
    json first = begin();
    json second = begin();
    ASSERT_EQ(first["draftRevision"], second["draftRevision"]);
    const std::string elsewhere =
        "This plan draft was saved elsewhere after you opened it. Reload the task to continue from that draft; your "
        "edits here were not saved.";
    // The revision goes beside `input` and not into it. It still matches here, so the save is
    // taken and the draft gets a new revision.
    json saved = ok("save_plan_draft", {{"input", draft_input(first, with_filter(first))},
                                        {"openedRevision", first["draftRevision"]}});
    EXPECT_NE(saved["draftRevision"], first["draftRevision"]);
    // Three steps with a new title, against the four steps the first editor saved. The number of
    // steps therefore tells whose version is stored.
    json renamed = second["plan"]["steps"];
    renamed[0]["title"] = "Open the other deals";
    for (const char* command : {"save_plan_draft", "activate_plan_draft"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(refused(command, {{"input", draft_input(second, renamed)}, {"openedRevision", second["draftRevision"]}}),
                  elsewhere);
        // `begin` reads the stored draft again. Four steps mean that the refused command did not
        // replace the first editor's work.
        EXPECT_EQ(begin()["plan"]["steps"].size(), 4u);
    }
    // Nor is it discarded from under the first.
    EXPECT_EQ(refused("cancel_plan_edit",
                      {{"workerId", "w1"}, {"draftVersionId", second["id"]}, {"openedRevision", second["draftRevision"]}}),
              elsewhere);
    // The refused discard left the draft in place: a deleted one would have come back under a new
    // id.
    EXPECT_EQ(begin()["id"], first["id"]);
    json reopened = begin();
    EXPECT_EQ(reopened["draftRevision"], saved["draftRevision"]);
    // Same steps as those refused before, now with the current revision, so they replace the
    // four-step draft.
    ok("save_plan_draft", {{"input", draft_input(reopened, renamed)}, {"openedRevision", reopened["draftRevision"]}});
    EXPECT_EQ(begin()["plan"]["steps"][0]["title"], "Open the other deals");
    // This sends the first editor's old steps without a revision. The draft has changed twice
    // since it was opened, but without a revision there is nothing to compare.
    ok("save_plan_draft", {{"input", draft_input(first, with_filter(first))}});

    // A revision of a draft that is gone says so.
    ok("cancel_plan_edit", {{"workerId", "w1"}, {"draftVersionId", first["id"]}});
    // The revision `x` would not match either, but a draft that no longer exists is reported
    // first.
    EXPECT_EQ(refused("save_plan_draft", {{"input", draft_input(first, renamed)}, {"openedRevision", "x"}}),
              "This plan draft is no longer available");
}

TEST_F(PlanCommands, UndoRestoresTheEarlierPlanAndItsStepsAndRedoReappliesIt) {
    json draft = begin();
    ok("activate_plan_draft", {{"input", draft_input(draft, with_filter(draft))}});
    // Kept because the undo below moves the pointer on, and the new version must name this one as
    // its parent.
    std::string applied = active_id();

    // The caller states which plan it is looking at. If another one is active, the review is
    // refused instead of describing a change the user did not see.
    EXPECT_EQ(refused("review_plan_rollback", {{"workerId", "w1"}, {"expectedPlanId", "plan_other"}}),
              "The task changed. Reopen it to review its current plan.");
    json review = ok("review_plan_rollback", {{"workerId", "w1"}, {"expectedPlanId", applied}});
    EXPECT_EQ(review["fromVersion"], 2);
    EXPECT_EQ(review["toVersion"], 1);
    EXPECT_EQ(review["redo"], false);
    // Counts the actions that will be enabled after the undo: three of the four, as the filter is
    // to be switched off.
    EXPECT_EQ(review["enabledActions"], 3);
    EXPECT_TRUE(review["libraryVersion"].is_null());
    EXPECT_EQ(review["digest"].get<std::string>().size(), 64u);
    // Activation wrote the reading settings into the collect step; the filter came with it.
    EXPECT_EQ(review["actionChanges"], json::array({"Collect offers \u00B7 restore settings",
                                                    "Save offers \u00B7 restore position",
                                                    "keep-cheap \u00B7 disable, restore position"}));

    // This digest has the right length but other contents, so the undo is refused and the plan
    // stays as it was. The real digest is accepted just after.
    EXPECT_EQ(refused("undo_plan_change", {{"workerId", "w1"}, {"reviewedDigest", std::string(64, '0')}}),
              "The task or its saved actions changed after your review. Review the current version before "
              "continuing.");
    // An undo does not bring the old row back into force. It adds version 3 with the earlier steps
    // and names the undone version as its parent, so the history only grows.
    json detail = ok("undo_plan_change", {{"workerId", "w1"}, {"reviewedDigest", review["digest"]}});
    EXPECT_EQ(detail["plan"]["versionNumber"], 3);
    EXPECT_EQ(detail["plan"]["source"], "undo");
    EXPECT_EQ(detail["plan"]["parentVersionId"], applied);
    EXPECT_EQ(detail["plan"]["plan"]["steps"].size(), 3u);
    EXPECT_EQ(text("SELECT status FROM responsibility_plan_versions WHERE id=?1", applied), "superseded");
    // The filter's row is kept, switched off and moved behind the others, while the saving step
    // returns to position 2. The id of the filter was generated on activation, so it is read from
    // the answer.
    EXPECT_EQ(text("SELECT group_concat(id||':'||position||':'||is_enabled) FROM (SELECT * FROM worker_steps ORDER "
                   "BY position)"),
              "open:0:1,links:1:1,save:2:1," + detail["steps"][3]["id"].get<std::string>() + ":3:0");

    // Without a digest the guard is skipped; undoing the undo reapplies the change.
    json redo = ok("undo_plan_change", {{"workerId", "w1"}});
    // The version in force came from an undo, so undoing it is recorded as `redo`. The plan has
    // four steps again and the four actions are enabled.
    EXPECT_EQ(redo["plan"]["source"], "redo");
    EXPECT_EQ(redo["plan"]["changeSummary"], "Reapplied the saved plan changes.");
    EXPECT_EQ(redo["plan"]["plan"]["steps"].size(), 4u);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_steps WHERE is_enabled=1"), 4);
    // Events with the same time are put in order by row id, which keeps the comparison steady when
    // the commands run within one tick of the clock.
    EXPECT_EQ(text("SELECT group_concat(event_type) FROM (SELECT event_type FROM activity_events WHERE event_type "
                   "LIKE 'plan_%' ORDER BY created_at, rowid)"),
              "plan_activated,plan_undo,plan_redo");
}

TEST_F(PlanCommands, UndoNeedsAnEarlierPlanAndNoLiveRun) {
    // Called for its effect: it creates version 1, which `active_id` needs on the next line. That
    // version has no parent, so there is nothing to go back to.
    begin();
    EXPECT_EQ(refused("review_plan_rollback", {{"workerId", "w1"}, {"expectedPlanId", active_id()}}),
              "This task has no earlier saved plan.");
    EXPECT_EQ(refused("undo_plan_change", {{"workerId", "w1"}}), "This task has no earlier saved plan.");
    // There is still no earlier plan, yet the answer now names the live run, so that check comes
    // before the search for an earlier plan.
    add_run({.id = "live", .worker_id = "w1", .status = "paused"});
    EXPECT_EQ(refused("undo_plan_change", {{"workerId", "w1"}}), "This worker already has a live run.");
}

TEST_F(PlanCommands, BuildingACustomNode) {
    json draft = begin();
    // A complete and valid request. The cases further down each replace a few of its keys, so a
    // refusal can be traced to that change.
    json input = {{"workerId", "w1"},        {"draftVersionId", draft["id"]}, {"afterStepId", "plan-links"},
                  {"currentSteps", draft["plan"]["steps"]}, {"builderMode", "guided"},  {"nodeType", "website"},
                  {"functionType", "click"}, {"title", "  Press more  "}, {"functionConfig", {{"selector", "#more"}}},
                  {"approvalPolicy", "automatic"}, {"recoveryPolicy", "retry"}};
    json node = ok("build_custom_plan_step", {{"input", input}});
    EXPECT_EQ(node["displayType"], "custom_action");
    // The spaces around the title are removed.
    EXPECT_EQ(node["title"], "Press more");
    // The request said `automatic`, but a click changes the page, so the node asks first whatever
    // was requested.
    EXPECT_EQ(node["approvalPolicy"], "ask_first");
    // The settings gain `contractVersion` and `nodeKind`, which the request did not contain. The
    // recovery policy appears as `onFailure`.
    EXPECT_EQ(node["configuration"],
              json({{"builderMode", "guided"}, {"contractVersion", 1}, {"functionConfig", {{"selector", "#more"}}},
                    {"functionType", "click"}, {"nodeKind", "browser"}, {"nodeType", "website"},
                    {"onFailure", "retry"}}));
    EXPECT_EQ(node["requiredCapabilities"], json::array({"browser.interact"}));
    EXPECT_EQ(node["setupRequirements"].back(), "Connect the website before running this node.");
    EXPECT_EQ(node["safeFailureBehavior"],
              "Tries this node again within the task's retry limits, then pauses clearly.");
    // Still the active version and the draft: building a node stores nothing. The caller receives
    // the step and has to save it with the draft.
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 2);
    // The step is written by its record's writer: its keys in declared order.
    std::string written = call("build_custom_plan_step", json{{"input", input}}.dump()).text;
    // The raw text is checked because the parsed value would have its keys sorted, which hides the
    // order in which they were written.
    EXPECT_TRUE(written.starts_with(R"({"id":")")) << written;
    EXPECT_NE(written.find(R"(","displayType":"custom_action","title":"Press more","description":)"), std::string::npos)
        << written;

    struct Case {
        const char* name;
        json change;
        const char* expected;
    };
    // Each entry gives the keys to change and the sentence expected. Some need two or three
    // changes to reach their check: the approval case first has to become a valid local node with
    // `save_result`.
    const Case cases[] = {
        {"unsafe function", {{"functionType", "submit_form"}},
         "That function cannot be used in a custom node yet. Choose a read-only or local function."},
        {"kind mismatch", {{"functionType", "open_page"}, {"nodeKind", "media"}},
         "The selected node type and action do not match"},
        {"executor mismatch", {{"nodeType", "local"}}, "The selected executor and action do not match"},
        {"unknown mode", {{"builderMode", "magic"}}, "Choose how this custom node should be configured"},
        {"blank name", {{"title", "   "}}, "Node name is required"},
        {"approval of a local node", {{"functionType", "save_result"}, {"nodeType", "local"}, {"approvalPolicy", "inherit"}},
         "Choose a supported approval policy"},
        {"recovery", {{"recoveryPolicy", "ignore"}}, "Choose a supported recovery policy"},
        {"active version", {{"draftVersionId", active_id()}}, "Open this task's editor again before adding a custom node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a fresh copy, so the change of one case is not carried into the next. `update`
        // replaces whole top-level keys and does not merge nested objects.
        json changed = input;
        changed.update(c.change);
        EXPECT_EQ(refused("build_custom_plan_step", {{"input", changed}}), c.expected);
    }
}

TEST_F(PlanCommands, CompatibleStepsAreCheckedInPlace) {
    json draft = begin();
    json steps = draft["plan"]["steps"];
    // The extra step is sent in `currentSteps` and never saved. The choices are worked out from
    // what the editor shows, so this unsaved step is enough to block a second visual record.
    steps.push_back(records::to_value(plan_step("shot", "capture_record")));
    json place = {{"workerId", "w1"}, {"draftVersionId", draft["id"]}, {"currentSteps", steps}};

    json after_collect = place;
    after_collect["afterStepId"] = "plan-links";
    json choices = ok("list_compatible_plan_steps", after_collect);
    // Tells whether a display type is among the choices of an answer.
    auto offered = [](const json& answer, const std::string& type) {
        for (const json& choice : answer["choices"])
            if (choice["displayType"] == type)
                return true;
        return false;
    };
    EXPECT_TRUE(offered(choices, "filter_items"));
    EXPECT_EQ(choices["choices"][0]["workstreamId"], "primary");
    // The expectations inside the loop run only when the entry is found. This flag makes the test
    // fail if `capture_record` is not in the blocked list at all.
    bool blocked_capture = false;
    for (const json& blocked : choices["blocked"])
        if (blocked["displayType"] == "capture_record") {
            blocked_capture = true;
            EXPECT_EQ(blocked["reason"], "This plan already has \u201CSave a visual record\u201D.");
            EXPECT_EQ(blocked["recommendation"], "Edit or turn off the existing step instead.");
        }
    EXPECT_TRUE(blocked_capture);
    // At the start nothing is there to filter.
    EXPECT_FALSE(offered(ok("list_compatible_plan_steps", place), "filter_items"));

    json replace = place;
    replace["stepId"] = "plan-save";
    json replacements = ok("list_compatible_plan_step_replacements", replace);
    // Every replacement carries the id of the step it replaces, so it can be put in its place.
    for (const json& choice : replacements["choices"])
        EXPECT_EQ(choice["id"], "plan-save");
    // This id is not among the steps sent, as when the step was deleted in the editor in the
    // meantime.
    replace["stepId"] = "plan-removed";
    EXPECT_EQ(refused("list_compatible_plan_step_replacements", replace),
              "The node to replace is no longer in this plan");
    // The active version is not an open draft, so the editor has to be opened again. `stepId`
    // still has the unknown id, but the draft is what gets reported.
    replace["draftVersionId"] = active_id();
    EXPECT_EQ(refused("list_compatible_plan_steps", replace), "Open this task's plan editor again");
}

// A custom node may become a custom node of another function: each is offered first, in
// the node's place and with its timing, named and described as the builder shows its
// function and with no settings yet;
// a function that changes a website asks first.
TEST_F(PlanCommands, ACustomNodeIsOfferedItsOtherFunctions) {
    json draft = begin();
    // No approval or recovery policy is given, so this request is accepted without them.
    json input = {{"workerId", "w1"},           {"draftVersionId", draft["id"]}, {"afterStepId", "plan-links"},
                  {"currentSteps", draft["plan"]["steps"]}, {"builderMode", "guided"}, {"nodeType", "website"},
                  {"functionType", "extract_text"}, {"title", "Read prices"}, {"functionConfig", {{"selector", "b"}}}};
    json node = ok("build_custom_plan_step", {{"input", input}});
    // A timing set by hand, so that the comparison in the loop proves it was carried over from
    // this node and is not a default.
    node["timingPolicy"] = {{"mode", "separate_schedule"}, {"scheduleType", "daily"},
                            {"scheduleConfig", {{"time", "09:00"}}}, {"executionState", "planned"}};
    json steps = draft["plan"]["steps"];
    // Inserted in the list that is sent, while the stored draft stays unchanged.
    steps.insert(steps.begin() + 2, node);

    json replacements =
        ok("list_compatible_plan_step_replacements",
           {{"workerId", "w1"}, {"draftVersionId", draft["id"]}, {"stepId", node["id"]}, {"currentSteps", steps}});
    std::vector<std::string> functions;
    // Collects the custom choices at the head of the list and stops at the first other type. If
    // they did not come first, `functions` would be too short and the comparison below would fail.
    for (const json& choice : replacements["choices"]) {
        if (choice["displayType"] != "custom_action")
            break;
        SCOPED_TRACE(choice["title"].get<std::string>());
        EXPECT_EQ(choice["id"], node["id"]);
        EXPECT_EQ(choice["order"], node["order"]);
        EXPECT_EQ(choice["workstreamId"], node["workstreamId"]);
        EXPECT_EQ(choice["timingPolicy"], node["timingPolicy"]);
        // The selector `b` belongs to reading text and is not passed on to a node with another
        // function.
        EXPECT_EQ(choice["configuration"]["functionConfig"], json::object());
        const std::string function = choice["configuration"]["functionType"];
        // Clicking and entering text act on the website, so these two ask first. The others on the
        // list may run on their own.
        EXPECT_EQ(choice["approvalPolicy"], function == "click" || function == "enter_text" ? "ask_first" : "automatic");
        functions.push_back(function + ": " + choice["title"].get<std::string>());
    }
    EXPECT_EQ(replacements["choices"][0]["description"], "Go to a specific page.");
    // The node's own function, `extract_text`, is not offered. The order is compared as well, so
    // moving a function in the offered list changes this test.
    EXPECT_EQ(functions, (std::vector<std::string>{
                             "open_page: Open a website", "wait: Wait for the page", "scroll: Move through a page",
                             "check_session: Check sign-in", "click: Click something", "enter_text: Enter text",
                             "extract_links: Collect links", "save_result: Save an update",
                             "capture_screenshot: Capture a screenshot"}));
    // The other step types follow, each as it was offered before.
    EXPECT_GT(replacements["choices"].size() + replacements["blocked"].size(), functions.size());

    // A node of another type is offered no custom node: it never had a function to change.
    json others = ok("list_compatible_plan_step_replacements",
                     {{"workerId", "w1"}, {"draftVersionId", draft["id"]}, {"stepId", "plan-save"}, {"currentSteps", steps}});
    // Goes through the entire list, not just its head, because a custom node anywhere in it would
    // be wrong.
    for (const json& choice : others["choices"])
        EXPECT_NE(choice["displayType"], "custom_action") << choice["title"];
}

// A call step is offered like any other, switched off; a plan that already calls an
// installed task version has its call resolved for every candidate.
TEST_F(PlanCommands, CallStepsAreOfferedAndPlansWithCallsGetTheOtherCandidates) {
    // The called task needs its own worker row besides the installed version that is stored below.
    add_worker({.id = "callee"});
    records::Snapshot snapshot = task_calls::testing::callable_snapshot("callee");
    // The pin names the task, the version and the digest of the snapshot. The row inserted next
    // has the same digest and the snapshot's canonical text, so the call can be resolved and
    // checked against it.
    records::CallableVersionPin pin{"callee", "v1", MUST(task_calls::callable_snapshot_digest(snapshot))};
    sql("INSERT INTO task_callable_versions (id, task_id, version_number, digest, snapshot_json, created_at) "
        "VALUES ('v1', 'callee', 1, ?1, ?2, 10)",
        pin.digest, MUST(task_calls::canonical_callable_snapshot_json(snapshot)));

    json draft = begin();
    json place = {{"workerId", "w1"},
                  {"draftVersionId", draft["id"]},
                  {"afterStepId", "plan-links"},
                  {"currentSteps", draft["plan"]["steps"]}};
    // Returns the first entry of the given type, or null. The callers check `is_object`, and on
    // failure print the blocked entries, where the reason can be read.
    auto find = [](const json& list, const std::string& type) -> json {
        for (const json& entry : list)
            if (entry["displayType"] == type)
                return entry;
        return nullptr;
    };
    json offered = ok("list_compatible_plan_steps", place);
    // This local hides the fixture's `call` function for the rest of the test; `ok` can still use
    // it.
    json call = find(offered["choices"], "call_task");
    ASSERT_TRUE(call.is_object()) << find(offered["blocked"], "call_task").dump();
    EXPECT_EQ(call["enabled"], false);

    // A call step with a working pin, placed in the workstream of the first step so that it
    // belongs to the plan's layout.
    records::ResponsibilityPlanStep calling = testing::plan_step("ask-callee", "call_task");
    calling.title = "Ask the callee";
    calling.configuration = task_calls::testing::call_configuration(pin);
    calling.workstream_id = draft["plan"]["steps"][0]["workstreamId"];
    place["currentSteps"].push_back(records::to_value(calling));
    // The same question as before, with the call step now among the steps. A call that could not
    // be resolved would block other candidates too, so the filter must still be offered.
    offered = ok("list_compatible_plan_steps", place);
    EXPECT_TRUE(find(offered["choices"], "filter_items").is_object()) << offered["blocked"].dump();
    // None of the blocked types may be blocked because of the call. Other reasons are allowed.
    for (const json& blocked : offered["blocked"])
        EXPECT_NE(blocked["reason"], "Reusable calls require verified local versions; portable callable "
                                     "dependencies are not supported yet.")
            << blocked["displayType"];
}

// The keys of one object of a written answer, in the order they were written.
std::vector<std::string> written_keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// Commands whose answer is a record's text form write the keys in declared order, nested
// records included; sorted keys would show a JSON value instead.
TEST_F(PlanCommands, ViewAnswersKeepTheirDeclaredKeyOrder) {
    using Keys = std::vector<std::string>;
    // Adding, removing or moving a field of one of these records means changing its list here. The
    // lists for the plan version and the worker are used for several commands.
    const Keys plan_version = {"id", "workerId", "versionNumber", "parentVersionId", "status", "plan",
                               "changeSummary", "source", "actor", "validationState", "createdAt", "activatedAt"};
    const Keys plan = {"version", "workerId", "title", "templateId", "templateVersion", "responsibilityCategory",
                       "steps", "workstreams", "connections", "validationState", "validationMessages"};
    const Keys worker = {"id", "templateId", "templateVersion", "name", "purpose", "description",
                         "status", "scheduleType", "scheduleConfig", "nextRunAt", "lastRunAt", "createdAt",
                         "updatedAt", "recentResultCount", "browserProfileId", "currentRun", "scheduleDelay"};

    // Parses the raw text of the answer with the ordered type. `ok` is of no use here, as it
    // returns the value already sorted.
    auto written = [&](const std::string& command, const json& body) {
        testing::Answer answer = call(command, body.dump());
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return nlohmann::ordered_json::parse(answer.text);
    };
    auto draft = written("begin_plan_edit", {{"workerId", "w1"}});
    // A draft also says which saved state of it the editor opened.
    Keys draft_version = plan_version;
    // Added to a copy, because `get_worker` is compared with the plain list further down: its
    // active plan has no such key.
    draft_version.push_back("draftRevision");
    EXPECT_EQ(written_keys(draft), draft_version);
    EXPECT_EQ(written_keys(draft["plan"]), plan);
    EXPECT_EQ(written_keys(draft["plan"]["steps"][0]).front(), "id");
    EXPECT_EQ(written_keys(draft["plan"]["steps"][0])[1], "displayType");

    // The draft is an ordered value and the request a plain one. The steps are written out and
    // parsed again to get from one type to the other.
    json place = {{"workerId", "w1"},
                  {"draftVersionId", draft["id"].get<std::string>()},
                  {"currentSteps", json::parse(draft["plan"]["steps"].dump())}};
    EXPECT_EQ(written_keys(written("list_compatible_plan_steps", place)), (Keys{"choices", "blocked"}));
    EXPECT_EQ(written_keys(written("list_workers", json::object())[0]), worker);
    // Changing the status answers with the worker itself, in the same form as an entry of the
    // list.
    EXPECT_EQ(written_keys(written("set_worker_status", {{"id", "w1"}, {"status", "paused"}})), worker);
    auto detail = written("get_worker", {{"id", "w1"}});
    // In the detail answer the worker and the plan are nested records, and each of them must keep
    // its own order too.
    EXPECT_EQ(written_keys(detail).front(), "hasSavedPlanDraft");
    EXPECT_EQ(written_keys(detail["worker"]), worker);
    EXPECT_EQ(written_keys(detail["plan"]), plan_version);
    EXPECT_EQ(written_keys(written("get_tovik_overview", json::object())).front(), "websitePermissionIssues");
    EXPECT_EQ(written_keys(written("list_activity_events", json::object())[0]),
              (Keys{"id", "workerId", "workerRunId", "workerName", "eventType", "message", "metadataJson", "createdAt"}));
    EXPECT_EQ(written_keys(written("list_template_plan_definitions", json::object())[0]).front(), "id");
}

TEST_F(PlanCommands, TheTemplateCatalogue) {
    json templates = ok("list_template_plan_definitions", json::object());
    // The number and order of the templates are fixed here. The checks below use indexes, so a
    // template added or moved changes them.
    ASSERT_EQ(templates.size(), 7u);
    EXPECT_EQ(templates[0]["id"], "apartment-hunter");
    EXPECT_TRUE(templates[0]["steps"][0]["approvalPolicy"].is_null());
    // A step without default settings has an empty object, and a template without requirements an
    // empty list, so a reader can go through both without testing for null.
    EXPECT_EQ(templates[0]["steps"][0]["defaultConfiguration"], json::object());
    EXPECT_EQ(templates[1]["setupRequirements"], json::array());
}

}  // namespace
}  // namespace tovik::workers
