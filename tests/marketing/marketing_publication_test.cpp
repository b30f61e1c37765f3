// Delivery through the dispatcher and the scheduler's publication pass: the destinations
// and foundation, the refusal of automatic publishing and, with destinations a test makes
// available, scheduling itself; the pass that settles due jobs without publishing,
// cancelling, a draft's own delivery plan, and finishing handoffs.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "marketing/handoffs/handoff_authorization.h"
#include "marketing/publication/destinations.h"
#include "marketing/publication/publication_jobs.h"
#include "marketing_content_fixture.h"
#include "store/foreign_store_lock.h"
#include "store/time_and_ids/clock.h"
#include "support/crypto.h"

namespace tovik::testing {
namespace {

using MarketingPublicationTest = MarketingContentFixture;

// Builds the text for a job's authorization_json column, as one approval to publish a single draft
// version. The type and the creatives are parameters so that a test can store an authorization the
// publication pass must refuse, such as one of type "explicit_handoff". By default it names no
// images or videos.
std::string authorization(const std::string& version, const std::string& type = "explicit_schedule",
                          nlohmann::json creatives = nlohmann::json::array()) {
    return nlohmann::json{{"approvedCreativeVersions", creatives},
                          {"approvedDraftVersionId", version},
                          {"authorizationType", type},
                          {"authorizedAt", 1},
                          {"mayPublishOnce", true}}
        .dump();
}

// Two separate answers are kept apart here: whether an account is ready, which follows from its
// stored row, and whether a destination can publish at all, which no connector claims. The first
// half reads an empty store; the second replaces the single account once per case.
TEST_F(MarketingPublicationTest, TheFoundationReportsConnectionsApartFromTheUnavailableDestinations) {
    // The command is sent an argument it has no use for and must still answer.
    nlohmann::json empty = ok("get_marketing_delivery_foundation", {{"ignored", 1}});
    EXPECT_EQ(empty["connections"], nlohmann::json::array());
    EXPECT_EQ(empty["scheduledPostingAvailable"], false);
    ASSERT_EQ(empty["connectors"].size(), 6u);
    // The connectors are read by position, so reordering the destinations breaks these two checks
    // even when the formats themselves are unchanged.
    EXPECT_EQ(empty["connectors"][3]["formats"], nlohmann::json({"x_post", "x_thread"}));
    EXPECT_EQ(empty["connectors"][5]["formats"], nlohmann::json({"tiktok_text", "short_video_script"}));
    for (const nlohmann::json& connector : empty["connectors"])
        EXPECT_EQ(connector["available"], false);
    EXPECT_EQ(empty["safety"]["secretsInSqlite"], false);

    // An account is ready when its status is exactly "ready", it is enabled, and its capabilities
    // parse as an array holding exactly "publish". Each later row breaks one of these: case
    // matters, "publish:posts" does not count as "publish", and a bare JSON text is no array.
    // Capabilities that do not parse mean not ready, while the command itself still succeeds.
    struct Case {
        const char* name;
        const char* status;
        int enabled;
        const char* capabilities;
        bool ready;
    } cases[] = {
        {"ready and publishing", "ready", 1, R"(["read","publish"])", true},
        {"capital P", "ready", 1, R"(["Publish"])", false},
        {"a scoped capability", "ready", 1, R"(["publish:posts"])", false},
        {"a single text", "ready", 1, R"("publish")", false},
        {"capital R", "Ready", 1, R"(["publish"])", false},
        {"disabled", "ready", 0, R"(["publish"])", false},
        {"not JSON", "ready", 1, "[publish", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The account of the previous case has to go first. Otherwise the ready one from the first
        // row could keep the flag true, and connections[0] might not be the account under test.
        run("DELETE FROM marketing_social_connections");
        add_connection("k1", c.status, c.enabled, c.capabilities);
        nlohmann::json foundation = ok("get_marketing_delivery_foundation", nlohmann::json::object());
        EXPECT_EQ(foundation["scheduledPostingAvailable"], c.ready);
        EXPECT_EQ(foundation["connections"][0]["secretPersistedInSqlite"], false);
        // The workspace carries the same flag as the foundation, so both are checked against the
        // same row and cannot drift apart.
        EXPECT_EQ(ok("get_marketing_workspace", {{"workerId", "w1"}})["publication"]["scheduledPostingAvailable"],
                  c.ready);
    }
}

// The draft is approved and the account could publish, so neither explains the refusal. The
// requested time, 1, is long past and the draft sits on no campaign item, yet the answer speaks of
// availability: that check comes before the ones on the input.
TEST_F(MarketingPublicationTest, AutomaticPublishingIsRefusedWhateverTheInput) {
    add_draft("d1", true);
    add_connection("k1", "ready", 1, R"(["publish"])");
    EXPECT_EQ(refusal("schedule_marketing_publication",
                      {{"input", {{"draftId", "d1"}, {"connectionId", "k1"}, {"scheduledFor", 1}}}}),
              "Automatic publishing is not available in this build. Choose a scheduled handoff instead.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_publication_jobs"), 0);
}

// As a build with a publisher would be: LinkedIn and Instagram can publish. A draft "d1"
// attached to the campaign item of run "r1", an Instagram draft "insta" attached to the
// same item, and a ready LinkedIn account "k1".
class PublicationSchedulingTest : public MarketingContentFixture {
protected:
    // The UPDATE has no WHERE clause and relies on "r1" being the one run added so far. Runs a
    // test adds afterwards get their own campaign item, which this line has not touched.
    void SetUp() override {
        MarketingContentFixture::SetUp();
        marketing::make_destinations_available_for_tests({"linkedin_pages", "instagram"});
        add_draft("d1", true);
        add_draft("insta", true, "w1", "instagram_post");
        add_connection("k1", "ready", 1, R"(["publish"])");
        add_marketing_run("r1", "e1");
        run("UPDATE marketing_campaign_occurrences SET draft_id='d1'");
    }
    // The available destinations are set through a free function and not held by the fixture, so
    // they would outlast the test. Without this reset, later tests in the same process that expect
    // publishing to be unavailable could find it available.
    void TearDown() override { marketing::make_destinations_available_for_tests({}); }

    // Leaves out "versions", the list of what the user saw. Scheduling accepts a request without
    // it, and tests add it when they want the seen bundle compared with the stored one.
    static nlohmann::json request(const std::string& draft, std::int64_t at, const std::string& account = "k1") {
        return {{"input", {{"draftId", draft}, {"connectionId", account}, {"scheduledFor", at}}}};
    }
};

// Each row satisfies the checks that come before its own, so the sentence shows which check
// refused. The counts at the end show that no refusal left a job, a step run or a delivery plan
// behind.
TEST_F(PublicationSchedulingTest, EachCheckRefusesWithItsSentenceAndStoresNothing) {
    // An hour ahead, so the check on the time passes in every row but the one that tests it.
    const std::int64_t soon = store::now_ms() + 3'600'000;
    // Moving the current version to "edited-v2" leaves the approval on the first version. The
    // draft is still approved, just not at the text it now holds.
    add_draft("edited", true);
    // Inserted directly, because this draft must have no current version at all.
    run("UPDATE marketing_drafts SET current_version_id='edited-v2' WHERE id='edited';"
        "INSERT INTO marketing_drafts(id,worker_id,format,title,status,created_at,updated_at) "
        "VALUES('empty','w1','linkedin_post','Empty','draft',1,1)");
    add_draft("loose", true);
    add_draft("thread", true, "w1", "x_thread");
    // This account has the "publish" capability, so its status alone is the cause of the refusal.
    add_connection("setup", "setup_required", 1, R"(["publish"])");
    // A provider without an entry among the destinations accepts no format, which is why its row
    // expects the same sentence as a format mismatch.
    run("INSERT INTO marketing_social_connections(id,provider_id,display_name,status,enabled,capabilities_json,"
        "created_at,updated_at) VALUES('nowhere','myspace','Old','ready',1,'[\"publish\"]',1,1)");
    add_marketing_run("r2", "e2");
    // The Instagram draft gets a campaign item of its own here. Without it the request would be
    // refused as not attached and would never reach the check for missing media.
    run("UPDATE marketing_campaign_occurrences SET draft_id='insta' WHERE id='occ-e2'");
    add_creative("img", "image");
    // The time row goes 61,000 ms back, beyond the minute that scheduling tolerates; the next test
    // shows that 59,000 ms is accepted. Time passing between building the table and sending the
    // request only makes the chosen moment older, so the row cannot turn valid.
    struct Case {
        const char* name;
        nlohmann::json body;
        std::string sentence;
    } cases[] = {
        {"no draft", request("gone", soon), "Marketing draft not found"},
        {"no version", request("empty", soon), "This draft has no saved version"},
        {"edited after approval", request("edited", soon), "Approve the exact draft version before scheduling it"},
        {"no account", request("d1", soon, "none"), "Connect that social account before scheduling this post"},
        {"account not ready", request("d1", soon, "setup"), "That social account is not ready to publish"},
        {"format the network does not take", request("thread", soon),
         "This draft format is not compatible with that destination"},
        {"network not in the table", request("d1", soon, "nowhere"),
         "This draft format is not compatible with that destination"},
        {"a minute and a millisecond ago", request("d1", store::now_ms() - 61'000),
         "Choose a time that has not already passed"},
        {"not on a campaign item", request("loose", soon), "This draft is not attached to a campaign item"},
        {"Instagram without media", request("insta", soon, "insta-k"),
         "Choose an approved image or video for this Instagram post before scheduling it"},
    };
    // The table above holds this account only as an id, so the row may be added later, as long as
    // it exists before the loop sends the requests.
    run("INSERT INTO marketing_social_connections(id,provider_id,display_name,status,enabled,capabilities_json,"
        "created_at,updated_at) VALUES('insta-k','instagram','Shop','ready',1,'[\"publish\"]',1,1)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("schedule_marketing_publication", c.body), c.sentence);
    }

    // The media the user saw must be the media approved now, and they must still be approved.
    run("INSERT INTO marketing_campaign_occurrence_creatives(occurrence_id,artifact_id,artifact_version_id,media_type,"
        "created_at) VALUES('occ-e1','img','img-v1','image',1)");
    // The item now carries img-v1, while the request says the user saw no media. The draft version
    // matches, so the difference in media alone refuses it.
    nlohmann::json seen = request("d1", soon);
    seen["input"]["versions"] = {{"draftVersionId", "d1-v1"}, {"mediaVersionIds", nlohmann::json::array()}};
    EXPECT_EQ(refusal("schedule_marketing_publication", seen),
              "The copy or its assigned media changed. Reopen delivery and review the current bundle.");
    // The item still points at img-v1 but the image has moved on to img-v2. This request names no
    // seen versions, so the refusal comes from comparing the stored rows, not from what the client
    // sent.
    run("UPDATE creative_artifacts SET current_version_id='img-v2' WHERE id='img'");
    EXPECT_EQ(refusal("schedule_marketing_publication", request("d1", soon)),
              "An assigned image or video has changed. Review and reattach its current version or remove it from the "
              "campaign item.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_publication_jobs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_step_runs"), 0);
    EXPECT_EQ(text("SELECT intended_destination FROM marketing_drafts WHERE id='d1'"), "<null>");
}

// One accepted request writes three things: the job, a completed step run and the draft's delivery
// plan. The job's idempotency key then decides whether a later request is a repeat.
TEST_F(PublicationSchedulingTest, AJobAuthorizesTheExactBundleOnceAndARepeatFindsIt) {
    add_creative("img", "image");
    run("INSERT INTO marketing_campaign_occurrence_creatives(occurrence_id,artifact_id,artifact_version_id,media_type,"
        "role,created_at) VALUES('occ-e1','img','img-v1','image','primary',1)");
    // A minute ago is still accepted: the user chose it a moment before.
    const std::int64_t at = store::now_ms() - 59'000;
    nlohmann::json body = request("d1", at);
    // The listed versions equal the stored ones, so the comparison that refused in the previous
    // test passes here. The braces around "img-v1" make a JSON array with one element.
    body["input"]["versions"] = {{"draftVersionId", "d1-v1"}, {"mediaVersionIds", {"img-v1"}}};
    nlohmann::json workspace = ok("schedule_marketing_publication", body);
    ASSERT_EQ(workspace["publication"]["jobs"].size(), 1u);
    // The key joins the account, the draft version, a SHA-1 of the media versions and the time.
    // With one image the hashed text is just "img-v1". A change in any of these parts makes a
    // different publication.
    EXPECT_EQ(text("SELECT idempotency_key FROM marketing_publication_jobs"),
              "marketing-publication:k1:d1-v1:" + support::sha1_hex("img-v1") + ":" + std::to_string(at));
    EXPECT_EQ(text("SELECT status||' '||provider_id||' '||draft_version_id FROM marketing_publication_jobs"),
              "scheduled linkedin_pages d1-v1");
    nlohmann::json authorization = nlohmann::json::parse(text("SELECT authorization_json FROM marketing_publication_jobs"));
    EXPECT_EQ(authorization["authorizationType"], "explicit_schedule");
    EXPECT_EQ(authorization["mayPublishOnce"], true);
    EXPECT_EQ(authorization["approvedCreativeVersions"][0]["approvedVersionId"], "img-v1");
    // The scheduler's pass accepts what scheduling stored.
    store::Database db = MUST(store::open_database());
    EXPECT_TRUE(MUST(marketing::handoffs::check_scheduled_post_authorization(db, "d1", "d1-v1", authorization.dump())));
    // The step is completed because scheduling is done, not because anything was posted. SQLite's
    // json_extract returns false as 0, hence the last word of the expected text.
    EXPECT_EQ(text("SELECT label_snapshot||' '||status||' '||approval_state||' '||"
                   "json_extract(output_json,'$.publicationPerformed') FROM worker_step_runs WHERE "
                   "plan_step_id='schedule-social-post'"),
              "Schedule approved posts completed approved 0");
    EXPECT_EQ(text("SELECT intended_destination||' '||intended_time FROM marketing_drafts WHERE id='d1'"),
              "linkedin_pages " + std::to_string(at));

    // The same request, also after its job was cancelled, finds the first job.
    ok("schedule_marketing_publication", body);
    // A cancelled job keeps its row and with it its key, so asking again for the same account,
    // versions and time adds no new job. The second request leaves out the seen versions and still
    // matches, since the key is built from the stored bundle.
    run("UPDATE marketing_publication_jobs SET status='cancelled'");
    ok("schedule_marketing_publication", request("d1", at));
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_publication_jobs"), 1);
    // The repeats add no step run either, so the run's history shows the scheduling once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_step_runs WHERE plan_step_id='schedule-social-post'"), 1);
    // A millisecond later is another publication.
    ok("schedule_marketing_publication", request("d1", at + 1));
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_publication_jobs"), 2);
}

// Six due jobs each end in "needs_attention" with a sentence the user can act on. Two more must
// stay as they are: one is not due yet, the other is due but cancelled.
TEST_F(MarketingPublicationTest, ThePassSettlesDueJobsWithTheSentenceThatFitsAndNeverPublishes) {
    add_draft("d1", true);
    add_draft("edited", true);
    run("UPDATE marketing_drafts SET current_version_id='edited-v2' WHERE id='edited'");
    add_creative("img", "image");
    add_creative("old-img", "image");
    run("UPDATE creative_artifacts SET current_version_id='old-img-v2' WHERE id='old-img'");
    add_connection("ready", "ready", 1, R"(["publish"])");
    add_connection("setup", "setup_required", 1, R"(["publish"])");
    // These capabilities are not valid JSON. The pass treats the account as one that must be
    // connected again and goes on with the remaining jobs.
    add_connection("broken", "ready", 1, "{");
    // The outer braces make an array with one object, the form in which an authorization lists its
    // approved creatives. The first names the image's current version, the second a version that
    // has since been replaced.
    nlohmann::json image = {{{"artifactId", "img"}, {"approvedVersionId", "img-v1"}}};
    nlohmann::json replaced = {{{"artifactId", "old-img"}, {"approvedVersionId", "old-img-v1"}}};
    std::int64_t now = store::now_ms();
    // The first job has nothing wrong with its draft, image or account and still stops, because no
    // publisher is enabled. The last one names the right version but carries the authorization
    // type of a handoff, which the pass answers like changed content.
    struct Case {
        const char* job;
        const char* draft;
        const char* connection;
        std::string authorization;
        std::string sentence;
    } cases[] = {
        {"publishable", "d1", "ready", authorization("d1-v1", "explicit_schedule", image),
         "The connected publisher is not enabled in this build. Reconnect after the provider adapter is installed."},
        {"needs-setup", "d1", "setup", authorization("d1-v1"),
         "The social account needs to be connected again before this post can be published."},
        {"bad-capabilities", "d1", "broken", authorization("d1-v1"),
         "The social account needs to be connected again before this post can be published."},
        {"draft-edited", "edited", "ready", authorization("edited-v1"),
         "The approved text or media changed after this post was scheduled. Review it and schedule the exact version "
         "again."},
        {"image-replaced", "d1", "ready", authorization("d1-v1", "explicit_schedule", replaced),
         "The approved text or media changed after this post was scheduled. Review it and schedule the exact version "
         "again."},
        {"handoff-authorization", "d1", "ready", authorization("d1-v1", "explicit_handoff"),
         "The approved text or media changed after this post was scheduled. Review it and schedule the exact version "
         "again."},
    };
    for (const Case& c : cases)
        add_job(c.job, c.draft, c.connection, now - 1000, c.authorization);
    add_job("later", "d1", "ready", now + 3'600'000, authorization("d1-v1"));
    add_job("cancelled", "d1", "ready", now - 1000, authorization("d1-v1"), "cancelled");

    // The pass returns how many jobs it settled: the six from the table, without the later and the
    // cancelled one.
    EXPECT_EQ(MUST(marketing::run_publication_tick()), 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        std::string where = " FROM marketing_publication_jobs WHERE id='" + std::string(c.job) + "'";
        EXPECT_EQ(text("SELECT status" + where), "needs_attention");
        EXPECT_EQ(text("SELECT error_message" + where), c.sentence);
        // Settling counts as an attempt even though nothing was sent: the counter goes to 1 and
        // the attempt time is set, while published_at stays NULL.
        EXPECT_EQ(text("SELECT attempt_count||','||(last_attempt_at>0)||','||(published_at IS NULL)" + where),
                  "1,1,1");
    }
    EXPECT_EQ(text("SELECT status FROM marketing_publication_jobs WHERE id='later'"), "scheduled");
    EXPECT_EQ(text("SELECT status FROM marketing_publication_jobs WHERE id='cancelled'"), "cancelled");
    // A job in "needs_attention" is not picked up again, so a second pass finds nothing and the
    // attempt counters do not climb.
    EXPECT_EQ(MUST(marketing::run_publication_tick()), 0);
}

// The 51 jobs are due at 1000 to 1050, in the order of their ids. The first pass takes j100 to
// j149 and leaves j150, the latest; the second takes that one. A pass thus has a bounded amount of
// work however long the backlog is.
TEST_F(MarketingPublicationTest, ABacklogDrainsFiftyOfTheEarliestJobsPerPass) {
    add_draft("d1", true);
    add_connection("ready", "ready", 1, "[]");
    std::string sql;
    for (int i = 0; i < 51; ++i)
        add_job("j" + std::to_string(100 + i), "d1", "ready", 1000 + i, authorization("d1-v1"));
    EXPECT_EQ(MUST(marketing::run_publication_tick()), 50);
    EXPECT_EQ(text("SELECT group_concat(id) FROM marketing_publication_jobs WHERE status='scheduled'"), "j150");
    EXPECT_EQ(MUST(marketing::run_publication_tick()), 1);
}

TEST_F(MarketingPublicationTest, OnlyScheduledOrAttentionJobsCanBeCancelled) {
    add_draft("d1", true);
    add_connection("ready", "ready", 1, "[]");
    add_job("scheduled", "d1", "ready", 1, authorization("d1-v1"));
    add_job("attention", "d1", "ready", 1, authorization("d1-v1"), "needs_attention");
    add_job("done", "d1", "ready", 1, authorization("d1-v1"), "cancelled");
    // The order of the rows matters. The fourth cancels the same job as the first, so by then it
    // is already cancelled and must be refused like the one stored that way.
    struct Case {
        const char* id;
        std::string answer;
    } cases[] = {
        {"scheduled", "ok"},
        {"attention", "ok"},
        {"done", "error:This scheduled post can no longer be cancelled"},
        {"scheduled", "error:This scheduled post can no longer be cancelled"},
        {"nowhere", "error:Scheduled post not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A successful answer goes on with data after "ok", so only as many characters as the
        // expected text has are compared. For an error that covers the whole sentence.
        std::string answer = call("cancel_marketing_publication", {{"id", c.id}});
        EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer);
    }
    // Cancelling changes the status and deletes nothing, so all three jobs are still listed. A
    // missing account label is sent as null, and the job's message is named errorMessage, never
    // error.
    nlohmann::json jobs = ok("get_marketing_workspace", {{"workerId", "w1"}})["publication"]["jobs"];
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0]["connectionName"], "Shop page");
    EXPECT_TRUE(jobs[0]["accountLabel"].is_null());
    EXPECT_TRUE(jobs[0].contains("errorMessage") && !jobs[0].contains("error"));
}

// All cases write to the same draft, which is not approved: a delivery plan is a note on the draft
// and needs no approval.
TEST_F(MarketingPublicationTest, ADraftsDeliveryPlanIsTrimmedAndBounded) {
    add_draft("d1", false);
    std::string long_text;
    // This letter takes two bytes in UTF-8, so the text has 250 characters in 500 bytes. The
    // expected 400 bytes are 200 characters, which shows that the limit counts characters. A cut
    // at 200 bytes would keep only 100 of them.
    for (int i = 0; i < 250; ++i)
        long_text += "é";
    struct Case {
        const char* name;
        nlohmann::json destination;
        std::string stored;
    } cases[] = {
        {"spaces around", "  Manual handoff ", "Manual handoff"},
        {"only spaces", "   ", "<null>"},
        {"absent", nullptr, "<null>"},
        {"two hundred and fifty characters", long_text, long_text.substr(0, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json input = {{"id", "d1"}, {"intendedTime", 5}};
        // For the null case the key is left out of the request altogether instead of being sent as
        // null.
        if (!c.destination.is_null())
            input["intendedDestination"] = c.destination;
        nlohmann::json draft = ok("update_marketing_draft_delivery", {{"input", input}})["drafts"][0];
        EXPECT_EQ(text("SELECT intended_destination FROM marketing_drafts"), c.stored);
        // A time of 5 is long past and is stored as given. The refusal of past times belongs to
        // scheduling, not to the plan.
        EXPECT_EQ(draft["intendedTime"], 5);
    }
    EXPECT_EQ(refusal("update_marketing_draft_delivery", {{"input", {{"id", "gone"}}}}), "Marketing draft not found");
}

// A handoff of worker w1 for the draft's first version, authorized at that version; a
// completed one was completed at 42.
void add_handoff(const std::string& id, const std::string& draft, const std::string& status, std::int64_t at) {
    store::Database db = MUST(store::open_database());
    // The values bind by position: ?3 is the draft version, ?4 the time, ?5 the status and ?8 the
    // completion time. The key is derived from the id, so several handoffs can share a draft and a
    // version without sharing a key.
    MUST(store::execute(db,
                        "INSERT INTO marketing_handoffs(id,worker_id,draft_id,draft_version_id,scheduled_for,status,"
                        "authorization_json,content,idempotency_key,created_at,completed_at) "
                        "VALUES(?1,'w1',?2,?3,?4,?5,?6,'Boots',?7,1,?8)",
                        id, draft, draft + "-v1", at, status,
                        marketing::handoffs::build_handoff_authorization(draft + "-v1", {}), "key-" + id,
                        status == "completed" ? std::optional<std::int64_t>(42) : std::nullopt));
}

// A handoff can be finished when its status is "scheduled", its time has come and the draft is
// still approved at the version it was authorized for. One that is already completed answers
// success again.
TEST_F(MarketingPublicationTest, FinishingAHandoffNeedsItsTimeAndAStatusThatCanFinish) {
    add_draft("d1", true);
    std::int64_t now = store::now_ms();
    auto handoff = [&](const std::string& id, const std::string& status, std::int64_t at) {
        add_handoff(id, "d1", status, at);
    };
    handoff("ahead", "scheduled", now + 3'600'000);
    handoff("review", "needs_review", now - 1000);
    handoff("replaced", "replaced", now - 1000);
    handoff("done", "completed", now - 1000);
    handoff("due", "scheduled", now - 1000);
    handoff("due-2", "scheduled", now - 2000);
    // Here the whole answer is compared. "nowhere" shows that an unknown id comes back as the
    // store's own error and not as a sentence written for the user. "due-2" is left out on
    // purpose, since it must still be unfinished for the version check below.
    struct Case {
        const char* id;
        std::string answer;
    } cases[] = {
        {"ahead", "error:Review the current approved bundle before finishing its handoff"},
        {"review", "error:Review the current approved bundle before finishing its handoff"},
        {"replaced", "error:Review the current approved bundle before finishing its handoff"},
        {"done", "ok:null"},
        {"nowhere", "error:Query returned no rows"},
        {"due", "ok:null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(call("finish_marketing_handoff", {{"id", c.id}}), c.answer);
    }
    // Finishing a completed handoff changes nothing: the time stays 42 and is not replaced by the
    // present.
    EXPECT_EQ(text("SELECT completed_at||'' FROM marketing_handoffs WHERE id='done'"), "42");
    EXPECT_EQ(text("SELECT status FROM marketing_handoffs WHERE id='due'"), "completed");
    // Approved again at a newer version, the draft no longer matches the older handoff.
    run("INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,created_at) "
        "VALUES('d1-v2','d1',2,'user_edit','Boots v2',2);"
        "UPDATE marketing_drafts SET current_version_id='d1-v2',approved_version_id='d1-v2'");
    // This handoff is due and still scheduled, as "due" was when it finished. Only the approval
    // has moved, from d1-v1 to d1-v2, and that alone refuses it.
    EXPECT_EQ(call("finish_marketing_handoff", {{"id", "due-2"}}),
              "error:Review the current approved bundle before finishing its handoff");
    // Finished and replaced handoffs stay in the list, so all six come back, with the one that has
    // the latest time first.
    nlohmann::json list = ok("list_marketing_handoffs", {{"ignored", true}});
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0]["id"], "ahead");
    EXPECT_EQ(list[0]["title"], "Warm boots");
    EXPECT_TRUE(list[0]["completedAt"].is_null());
}

// Home and Updates poll the handoffs while other processes write. The list reads: beside
// another process that holds the store's write lock (a sqlite3 process in BEGIN
// IMMEDIATE, for longer than the store's busy wait) it answers while that lock is still
// held, with each due handoff shown as ready or needing review, and writes nothing.
TEST_F(MarketingPublicationTest, TheHandoffListReadsBesideAnotherProcessesWrite) {
    add_draft("d1", true);
    add_draft("d2", true);
    const std::int64_t now = store::now_ms();
    add_handoff("ahead", "d1", "scheduled", now + 3'600'000);
    add_handoff("due", "d1", "scheduled", now - 1000);
    add_handoff("changed", "d2", "scheduled", now - 2000);
    // The second draft is approved at a newer version, so its handoff no longer holds.
    run("INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,created_at) "
        "VALUES('d2-v2','d2',2,'user_edit','Boots v2',2);"
        "UPDATE marketing_drafts SET current_version_id='d2-v2',approved_version_id='d2-v2' WHERE id='d2'");

    LockHolder holder(folder.path() / "app.tovik.desktop" / "tovik.sqlite", folder.path(), std::chrono::seconds(6));
    // The wait ends when the holder has settled, whether or not it got the lock, or after ten
    // seconds. The assertion below tells these apart, so a lock that was never taken cannot pass
    // as a fast list.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holder.settled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(holder.holds()) << "sqlite3 did not take the store's write lock";
    const std::string answer = call("list_marketing_handoffs", nlohmann::json::object());
    // Asked straight after the call, before anything else takes time. If the holder had already
    // ended, the list could have been waiting for its lock.
    EXPECT_TRUE(holder.running()) << "the list waited for the other process's write";
    ASSERT_TRUE(answer.starts_with("ok:")) << answer;
    std::vector<std::string> shown;
    // The answer starts with the three characters "ok:", which are dropped before the rest is
    // parsed.
    for (const nlohmann::json& view : nlohmann::json::parse(answer.substr(3)))
        shown.push_back(view.at("id").get<std::string>() + ":" + view.at("status").get<std::string>());
    EXPECT_EQ(shown, (std::vector<std::string>{"ahead:scheduled", "due:ready", "changed:needs_review"}));
    // All three rows are still stored as "scheduled", so "ready" and "needs_review" are worked out
    // while reading. A list that saved them would need the lock held by the other process.
    EXPECT_EQ(count("SELECT COUNT(*) FROM marketing_handoffs WHERE status='scheduled'"), 3);
}

}  // namespace
}  // namespace tovik::testing
