// Handoff reminders from scheduling to delivery: the live status and its refresh, the
// loader behind get_marketing_handoff, the request journal that makes changes safe to
// retry, the table of changes each status allows, and the details the reminder dialog
// shows.

#include <gtest/gtest.h>

#include "handoff_fixture.h"
#include "marketing/handoffs/handoff_records.h"

namespace tovik::marketing::handoffs {
namespace {

using nlohmann::json;

// Tests change reminders through the dispatcher and then read the rows with SQL, so an answer can
// be compared with what was stored. Rows are edited directly with run() where a test needs a state
// its commands do not produce, such as a completed reminder or an altered authorization.
class HandoffRemindersTest : public tovik::testing::HandoffFixture {
protected:
    // Moves stored statuses on at the moment a test chooses, judged against the fixture's now().
    // It opens a connection of its own, so it works from what the commands and run() have already
    // committed.
    void refresh() {
        store::Database db = MUST(tables::open_database_with_foreign_keys());
        MUST(refresh_marketing_handoffs(db, now()));
    }
    // Reads the stored column, which can lag behind the status that marketing_handoff_details
    // works out from the current approvals. The replacement test below depends on that difference.
    std::string status_of(const std::string& id) {
        return text("SELECT status FROM marketing_handoffs WHERE id='" + id + "'");
    }
    // The request id is the key of the journal. The same id with the same edit is answered from
    // the record, and the same id with a different edit is refused, so every new change in a test
    // needs an id of its own.
    json change(const std::string& id, const std::string& request, const json& edit) {
        return json{{"input", {{"id", id}, {"requestId", request}, {"edit", edit}}}};
    }
};

// A reminder can be read as soon as its time has come, without waiting for a refresh to mark it
// ready: the first read below happens while the last status seen is still "scheduled".
TEST_F(HandoffRemindersTest, ADueReminderHandsOverItsFrozenCopyAndMedia) {
    std::string due = schedule(now() - 30'000);
    std::string later = schedule(now() + 3'600'000, "schedule-request-0002");
    EXPECT_EQ(status_of(due), "scheduled");

    json handoff = ok("get_marketing_handoff", {{"id", due}});
    EXPECT_EQ(handoff["content"], "Fresh loaves at 7am.\n\nOrder today");
    EXPECT_EQ(handoff["versionId"], "dv1");
    EXPECT_EQ(handoff["completed"], false);
    EXPECT_EQ(handoff["publicationPerformed"], false);
    ASSERT_EQ(handoff["media"].size(), 1u);
    EXPECT_EQ(handoff["media"][0], (json{{"approvedVersionId", "av1"}, {"artifactId", "a1"}, {"mediaType", "image"},
                                         {"role", "primary"}, {"title", "Loaf photo"}}));
    // A reminder that is not yet due gets the general refusal even though its approvals hold,
    // while an id without a row gets a different text.
    EXPECT_EQ(call("get_marketing_handoff", {{"id", later}}),
              "error:This handoff is unavailable. Check its scheduled time and the approval of its copy and media.");
    EXPECT_EQ(call("get_marketing_handoff", {{"id", "handoff_missing"}}),
              "error:That handoff is no longer available.");

    // The refresh turns only the due reminder into "ready"; the one 3'600'000 ahead keeps its
    // status.
    refresh();
    EXPECT_EQ(status_of(due), "ready");
    EXPECT_EQ(status_of(later), "scheduled");

    // Completion does not close a reminder to reading. The same command still answers and reports
    // completed as true.
    run("UPDATE marketing_handoffs SET status='completed' WHERE id='" + due + "'");
    EXPECT_EQ(ok("get_marketing_handoff", {{"id", due}})["completed"], true);
}

// Two causes lead to review here: an authorization that no longer says what was stored at
// scheduling, which affects one row, and a creative whose current version has moved on, which
// affects every reminder that froze the old one.
TEST_F(HandoffRemindersTest, AWithdrawnApprovalSendsEveryOpenReminderToReviewForGood) {
    std::string due = schedule(now() - 30'000);
    std::string later = schedule(now() + 3'600'000, "schedule-request-0002");
    std::string forged = schedule(now() + 7'200'000, "schedule-request-0003");
    // The SQL replace() matches the exact text of the stored JSON, without a space after the
    // colon. If the serialization changed, it would alter nothing, the row would stay valid and
    // the needs_review check below would fail.
    run("UPDATE marketing_handoffs SET authorization_json=replace(authorization_json, '\"mayPublishOnce\":false', "
        "'\"mayPublishOnce\":true') WHERE id='" + forged + "'");
    refresh();
    EXPECT_EQ(status_of(forged), "needs_review");
    EXPECT_EQ(status_of(later), "scheduled");

    // The reminders froze media version av1, so making av2 current breaks both the due and the
    // later one. Being due makes no difference.
    run("UPDATE creative_artifacts SET current_version_id='av2' WHERE id='a1'");
    refresh();
    EXPECT_EQ(status_of(due), "needs_review");
    EXPECT_EQ(status_of(later), "needs_review");
    EXPECT_EQ(call("get_marketing_handoff", {{"id", due}}),
              "error:This handoff is unavailable. Check its scheduled time and the approval of its copy and media.");
    // Restoring the approval does not bring a reminder back from review.
    run("UPDATE creative_artifacts SET current_version_id='av1' WHERE id='a1'");
    refresh();
    EXPECT_EQ(status_of(due), "needs_review");
}

// Repeating a schedule for the same draft and time is not an error, and it adds no row even when
// no request id is given. Both calls answer "w1", so the row count is what proves there is only
// one reminder.
TEST_F(HandoffRemindersTest, SchedulingTwiceKeepsOneReminder) {
    std::int64_t at = now() + 3'600'000;
    store::Database db = MUST(tables::open_database_with_foreign_keys());
    records::ScheduleMarketingHandoffInput input{"d1", at, std::nullopt, std::nullopt};
    EXPECT_EQ(MUST(insert_scheduled_marketing_handoff(db, input)), "w1");
    EXPECT_EQ(MUST(insert_scheduled_marketing_handoff(db, input)), "w1");
    EXPECT_EQ(text("SELECT count(*) || '' FROM marketing_handoffs"), "1");

    // The first and last cases reuse the draft and time already scheduled, so they also show that
    // these checks are not skipped for a repeat. In the first, dv1 is the right copy, but the
    // empty media list does not match the bundle, which includes av1. The second lies 61'000 in
    // the past and is refused, whereas other tests here schedule 30'000 in the past without
    // trouble.
    struct Case {
        const char* name;
        records::ScheduleMarketingHandoffInput input;
        std::string refusal;
    } cases[] = {
        {"versions the user did not see", {"d1", at, records::DeliveryVersions{"dv1", {}}, std::nullopt},
         "The copy or its assigned media changed. Reopen delivery and review the current bundle."},
        {"a time long past", {"d1", now() - 61'000, std::nullopt, std::nullopt},
         "Choose a reminder time that has not passed."},
        {"a draft that is not approved", {"d9", at, std::nullopt, std::nullopt},
         "Approve this exact draft before sharing it."},
        {"a short request id", {"d1", at, std::nullopt, std::string("short-id")},
         "Reopen the reminder to start a new request."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scheduled = insert_scheduled_marketing_handoff(db, c.input);
        ASSERT_FALSE(scheduled.has_value());
        EXPECT_EQ(scheduled.error(), c.refusal);
    }
    // The count is still the one from the accepted schedule, so no refusal left a row behind.
    EXPECT_EQ(text("SELECT count(*) || '' FROM marketing_handoffs"), "1");
}

// A move does not edit the reminder in place. It marks the old row "replaced", creates a new one
// and answers the new id, which the journal keeps for retries.
TEST_F(HandoffRemindersTest, AChangeIsCarriedOutOnceAndItsRetryAnsweredFromTheJournal) {
    std::string first = schedule(now() + 3'600'000);
    std::int64_t later = now() + 7'200'000;
    // Kept in a variable because the retry further down has to send exactly the same request.
    json move = change(first, "move-request-000001", {{"action", "move"}, {"scheduledFor", later}});
    json moved = ok("change_marketing_handoff", move);
    // Stops the test here if the answer is no string, because the lines below convert it to
    // std::string to look up the row.
    ASSERT_TRUE(moved.is_string());
    EXPECT_NE(moved, first);
    EXPECT_EQ(status_of(first), "replaced");
    EXPECT_EQ(status_of(moved), "scheduled");

    // The moved reminder is cancelled since; the retry still answers what it produced.
    ok("change_marketing_handoff", change(moved, "cancel-request-0001", {{"action", "cancel"}}));
    // Without the journal this would be a fresh move of a reminder that is already "replaced". The
    // recorded id comes back instead, and the count of two rows shows that no third reminder was
    // made.
    EXPECT_EQ(ok("change_marketing_handoff", move), moved);
    EXPECT_EQ(text("SELECT count(*) || '' FROM marketing_handoffs"), "2");
    EXPECT_EQ(call("change_marketing_handoff",
                   change(first, "move-request-000001", {{"action", "move"}, {"scheduledFor", later + 1}})),
              "error:These details changed after the request was sent. Review them again.");
    // Cancelling a cancelled reminder is accepted and answers the same id.
    EXPECT_EQ(ok("change_marketing_handoff", change(moved, "cancel-request-0002", {{"action", "cancel"}})), moved);

    json details = ok("marketing_handoff_details", {{"id", first}});
    EXPECT_EQ(details["status"], "replaced");
    EXPECT_EQ(details["replacementId"], moved);
    // The key is left out altogether, not set to null, for a reminder that was never replaced.
    EXPECT_FALSE(ok("marketing_handoff_details", {{"id", moved}}).contains("replacementId"));
}

// Each case is one request against a reminder in a known state, and the table pairs it with the
// exact answer. None of the five may alter a reminder or enter the journal.
TEST_F(HandoffRemindersTest, EachStatusAllowsOnlyItsChanges) {
    const std::string changed = "error:This reminder has changed. Reopen it in Updates to see the current options.";
    std::string scheduled = schedule(now() + 3'600'000);
    std::string finished = schedule(now() + 9'000'000, "schedule-request-0002");
    run("UPDATE marketing_handoffs SET status='completed' WHERE id='" + finished + "'");
    json current_versions = {{"draftVersionId", "dv2"}, {"mediaVersionIds", json::array({"av1"})}};
    struct Case {
        const char* name;
        std::string id;
        json edit;
        std::string answer;  // empty: accepted
    } cases[] = {
        {"replace a scheduled reminder", scheduled,
         {{"action", "replace"}, {"scheduledFor", now() + 60'000}, {"versions", current_versions}}, changed},
        {"move to the same time", scheduled, {{"action", "move"}, {"scheduledFor", nullptr}}, ""},
        {"cancel a completed reminder", finished, {{"action", "cancel"}}, changed},
        {"an unknown reminder", "handoff_none", {{"action", "cancel"}}, "error:This reminder is unavailable."},
        {"a move with a stray member", scheduled,
         {{"action", "move"}, {"scheduledFor", now() + 1}, {"versions", current_versions}}, "invalid"},
    };
    // The case needs the very time the reminder already has. It is read back from the row because
    // a second call of now() could give another value, and it fills in the null that stands in the
    // table.
    cases[1].edit["scheduledFor"] = std::stoll(text("SELECT scheduled_for || '' FROM marketing_handoffs WHERE id='" +
                                                    scheduled + "'"));
    cases[1].answer = "error:Choose a different reminder time.";
    // Numbers the requests from table-request-0010 to table-request-0014, so no case can be
    // answered from the journal entry of another.
    int request = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = call("change_marketing_handoff",
                                  change(c.id, "table-request-00" + std::to_string(10 + request++), c.edit));
        // Only the start of the message is compared, because what follows is the detail of the
        // failed parse.
        if (c.answer == "invalid")
            EXPECT_TRUE(answer.starts_with("error:invalid args `input` for command `change_marketing_handoff`"))
                << answer;
        else
            EXPECT_EQ(answer, c.answer);
    }
    // Only the two schedules left request rows: a refused change leaves no trace.
    EXPECT_EQ(text("SELECT count(*) || '' FROM marketing_handoff_requests"), "2");
    EXPECT_EQ(status_of(scheduled), "scheduled");
}

// The reminder froze dv1, and then dv2 was approved in its place. Such a reminder can no longer be
// moved; it can only be replaced, and only by the bundle the user has just been shown.
TEST_F(HandoffRemindersTest, AReminderNeedingReviewIsReplacedByTheBundleNowApproved) {
    std::string old = schedule(now() - 30'000);
    reapprove_draft("dv2", "Fresh rye at 8am.");
    // No refresh has run, so the details compare the frozen versions with the current approval
    // themselves. They offer the new bundle under "replacement" and leave out the outdated copy.
    json details = ok("marketing_handoff_details", {{"id", old}});
    EXPECT_EQ(details["status"], "needs_review");  // the stored status is still "scheduled"
    EXPECT_EQ(details["replacement"]["versionId"], "dv2");
    EXPECT_EQ(details["replacement"]["content"], "Fresh rye at 8am.");
    EXPECT_FALSE(details.contains("content"));

    // The versions shown as the replacement. A replace has to name them, which is how a bundle
    // that changed after it was shown is noticed.
    json seen = {{"draftVersionId", "dv2"}, {"mediaVersionIds", json::array({"av1"})}};
    // A move is refused on the status worked out now, although the stored status would still allow
    // it.
    EXPECT_EQ(call("change_marketing_handoff",
                   change(old, "review-request-0001", {{"action", "move"}, {"scheduledFor", now() + 60'000}})),
              "error:This reminder has changed. Reopen it in Updates to see the current options.");
    EXPECT_EQ(call("change_marketing_handoff",
                   change(old, "review-request-0002",
                          {{"action", "replace"}, {"scheduledFor", now() + 60'000},
                           {"versions", {{"draftVersionId", "dv1"}, {"mediaVersionIds", json::array({"av1"})}}}})),
              "error:The copy or its assigned media changed. Reopen delivery and review the current bundle.");
    // The versions are right this time, so the refusal comes from the reminder time alone.
    EXPECT_EQ(call("change_marketing_handoff",
                   change(old, "review-request-0003",
                          {{"action", "replace"}, {"scheduledFor", now() - 61'000}, {"versions", seen}})),
              "error:Choose a reminder time that has not passed.");
    EXPECT_EQ(status_of(old), "scheduled");  // the refused replace was rolled back

    // Scheduling for now() makes the new reminder due at once, so its content can be read straight
    // afterwards.
    json fresh = ok("change_marketing_handoff", change(old, "review-request-0004",
                                                       {{"action", "replace"}, {"scheduledFor", now()}, {"versions", seen}}));
    EXPECT_EQ(status_of(old), "replaced");
    EXPECT_EQ(ok("get_marketing_handoff", {{"id", fresh}})["content"], "Fresh rye at 8am.");

    // With the draft no longer approved, the details give the reason why the reminder cannot go
    // ahead.
    run("UPDATE marketing_drafts SET status='review_required' WHERE id='d1'");
    json without = ok("marketing_handoff_details", {{"id", fresh}});
    EXPECT_EQ(without["status"], "needs_review");
    EXPECT_EQ(without["reason"], "Approve this exact draft before sharing it.");
}

// The id and the edit are valid, so the refusal can come only from the name of the calling page.
// The unchanged status shows that the cancel was stopped before it did anything.
TEST_F(HandoffRemindersTest, TheWindowedCommandsAnswerOnlyTheWorkspacePage) {
    std::string id = schedule(now() + 3'600'000);
    const std::string refused = "error:This action is available only from the local Tovik workspace.";
    EXPECT_EQ(call("marketing_handoff_details", {{"id", id}}, "website-pane"), refused);
    EXPECT_EQ(call("change_marketing_handoff", change(id, "pane-request-00001", {{"action", "cancel"}}), "website-pane"),
              refused);
    EXPECT_EQ(status_of(id), "scheduled");
}

}  // namespace
}  // namespace tovik::marketing::handoffs
