// Reviewing marketing drafts and artifacts through the dispatcher: every refusal in the
// order it is checked, the approval guard on the reviewed version, and how each decision
// moves the execution that produced the version.

#include <gtest/gtest.h>

#include "marketing_content_fixture.h"

namespace tovik::testing {
namespace {

using MarketingReviewTest = MarketingContentFixture;

// The three values sit at the top level of the arguments, not inside an "input" object as in the
// scheduling and delivery commands.
nlohmann::json review(const std::string& entity, const std::string& id, const std::string& action) {
    return {{"entityType", entity}, {"id", id}, {"action", action}};
}

// Every draft here is unapproved and blocked in its own way, and the states are written straight
// into the tables. The status check after the loop shows that a refused decision leaves each draft
// as it was.
TEST_F(MarketingReviewTest, RefusalsComeInTheOrderTheyAreChecked) {
    add_draft("dismissed", false);
    run("UPDATE marketing_drafts SET dismissed=1,status='dismissed' WHERE id='dismissed'");
    add_draft("invalidated", false);
    run("UPDATE marketing_drafts SET status='invalidated' WHERE id='invalidated'");
    add_draft("rejected", false);
    // The verdict from preparation is stored on the version, not on the draft. The draft itself
    // still reads "review_required", so approval has to look at the version to refuse it.
    run("UPDATE marketing_draft_versions SET validation_json='{\"outcome\":\"permanently_invalid\"}' "
        "WHERE draft_id='rejected'");
    add_draft("no-version", false);
    run("UPDATE marketing_drafts SET current_version_id=NULL WHERE id='no-version';"
        "INSERT INTO marketing_artifacts(id,worker_id,artifact_type,created_at,updated_at) "
        "VALUES('brief','w1','brand_brief',1,1)");
    // The last two rows show that the action is checked before the version. "brief" has no version
    // and "rejected" has a bad one, yet both answers speak of the action. The action must match
    // exactly, so "approved" is not taken for "approve", and dismissing exists for drafts but not
    // for artifacts.
    struct Case {
        const char* name;
        nlohmann::json args;
        std::string refusal;
    } cases[] = {
        {"entity", review("campaign", "x", "approve"), "Unsupported marketing review entity"},
        {"missing item", review("draft", "gone", "approve"), "Marketing item not found"},
        {"dismissed draft", review("draft", "dismissed", "approve"), "Restore this draft before approving it"},
        {"no version", review("draft", "no-version", "approve"), "There is no prepared version to approve yet"},
        {"invalidated", review("draft", "invalidated", "approve"),
         "This version was set aside for changes. Prepare a new version before approving anything here."},
        {"rejected when prepared", review("draft", "rejected", "approve"),
         "Tovik rejected this version when it was prepared. It stays in history, but it cannot be approved."},
        {"artifact without a version", review("artifact", "brief", "approve"),
         "There is no prepared version to approve yet"},
        {"dismissing an artifact", review("artifact", "brief", "dismiss"), "Unsupported review action"},
        {"an unknown action", review("draft", "rejected", "approved"), "Unsupported review action"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("set_marketing_review_state", c.args), c.refusal);
    }
    // In order of id these are dismissed, invalidated, no-version and rejected.
    EXPECT_EQ(text("SELECT group_concat(status) FROM (SELECT status FROM marketing_drafts ORDER BY id)"),
              "dismissed,invalidated,review_required,review_required");

    // A claim that no approved source or fact carries refuses the approval with the first
    // finding's sentence.
    add_draft("ungrounded", false);
    // The text is changed after the version was prepared, so the guard has to examine the content
    // as it is stored at the moment of approval.
    run("UPDATE marketing_draft_versions SET content='Free shipping to every country.' WHERE draft_id='ungrounded'");
    // Only part of the sentence is looked for, as its beginning depends on the claim that was
    // found.
    EXPECT_NE(refusal("set_marketing_review_state", review("draft", "ungrounded", "approve"))
                  .find("cannot find that in your approved sources"),
              std::string::npos);
    EXPECT_EQ(text("SELECT status FROM marketing_drafts WHERE id='ungrounded'"), "review_required");
}

// Approving completes the execution, its run and its step. Asking for changes fails the run and
// the step and marks the execution "needs_revision". Dismissing moves the draft alone, so the
// other three go on waiting for a decision.
TEST_F(MarketingReviewTest, DecisionsMoveTheItemAndTheExecutionThatProducedIt) {
    struct Case {
        const char* action;
        const char* draft_status;
        const char* execution;
        const char* step;
        const char* run;
    } cases[] = {
        {"approve", "approved", "completed", "completed", "completed"},
        {"invalidate", "invalidated", "needs_revision", "failed", "failed"},
        {"dismiss", "dismissed", "waiting_for_approval", "approval_required", "approval_required"},
    };
    // Each case numbers its own draft, run, step and execution, so one decision cannot affect
    // another's rows. The checks after the loop depend on the order: 1 is approved, 2 invalidated
    // and 3 dismissed.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        std::string id = std::to_string(++n);
        add_draft("d" + id, false);
        add_marketing_run("r" + id, "e" + id);
        // The step waits for approval with its decision pending, the state from which a review can
        // move it.
        add_step_run("s" + id, "r" + id, "approval_required", "pending", "marketing-drafts",
                     R"({"status":"review_required"})");
        // This row ties version d1-v1, and likewise the others, to the execution that produced it.
        // A decision finds the execution through it; without such a row only the draft changes, as
        // the last test shows.
        run("INSERT INTO marketing_execution_items(execution_id,worker_run_id,stage_type,entity_type,entity_id,"
            "version_id,created_at) VALUES('e" + id + "','r" + id + "','marketing_drafts','draft','d" + id + "','d" +
            id + "-v1',5)");
        nlohmann::json workspace = ok("set_marketing_review_state", review("draft", "d" + id, c.action));
        EXPECT_EQ(text("SELECT status FROM marketing_drafts WHERE id='d" + id + "'"), c.draft_status);
        EXPECT_EQ(text("SELECT status FROM marketing_workflow_executions WHERE id='e" + id + "'"), c.execution);
        EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='s" + id + "'"), c.step);
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='r" + id + "'"), c.run);
        EXPECT_EQ(workspace["workerId"], "w1");
    }
    EXPECT_EQ(text("SELECT approved_version_id FROM marketing_drafts WHERE id='d1'"), "d1-v1");
    // Approving also keeps the result of the check made at that moment, next to the id of the
    // approved version.
    EXPECT_NE(text("SELECT approval_validation_json FROM marketing_drafts WHERE id='d1'"), "<null>");
    EXPECT_EQ(text("SELECT json_extract(output_json,'$.message') FROM worker_step_runs WHERE id='s2'"),
              "Changes requested for this marketing draft");

    // Restoring the dismissed draft puts it back to review without its old approval.
    ok("set_marketing_review_state", review("draft", "d3", "restore"));
    EXPECT_EQ(text("SELECT status||','||dismissed FROM marketing_drafts WHERE id='d3'"), "review_required,0");
    // The step's decision is still open after dismissing and restoring, so the draft can be
    // approved or sent back again.
    EXPECT_EQ(text("SELECT approval_state FROM worker_step_runs WHERE id='s3'"), "pending");
}

// No execution item names this draft, and both decisions must still succeed and change the draft
// by itself.
TEST_F(MarketingReviewTest, AnItemWithoutAnExecutionItemChangesAloneAndApprovalsClearOnInvalidation) {
    add_draft("d1", false);
    ok("set_marketing_review_state", review("draft", "d1", "approve"));
    EXPECT_EQ(text("SELECT status FROM marketing_drafts"), "approved");
    // The draft is approved at this point, so invalidating it has to take back both the approved
    // version and the stored check result. Otherwise it would still carry an approval for text
    // that was set aside.
    ok("set_marketing_review_state", review("draft", "d1", "invalidate"));
    // In SQL, joining text with NULL gives NULL, which would hide the status as well. IFNULL turns
    // each cleared column into "-", so all three values can be read from one string.
    EXPECT_EQ(text("SELECT status||','||IFNULL(approved_version_id,'-')||','||IFNULL(approval_validation_json,'-') "
                   "FROM marketing_drafts"),
              "invalidated,-,-");
}

}  // namespace
}  // namespace tovik::testing
