// Grounded seller message drafts prepared through `compose_grounded_message_draft`, JSON in
// and JSON out, with the local providers: the refusals before any AI call, the setup and
// revision stops, the stored versions and their checks, the question a missing fact opens,
// the continuation of an answered question, and the draft listing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/execution/coordinator.h"
#include "grounding/commands.h"
#include "grounding/message_draft_checks.h"
#include "grounding/message_draft_preparation.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "items/commands.h"
#include "questions/missing_information_detection.h"
#include "questions/missing_information_request.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::grounding {
namespace {

using nlohmann::json;

// Builds the services the commands run with, using only detection and check functions from this
// program, so no test needs a network. The result is shared: the fixture hands it to the command
// registration and keeps it, because the continuation test calls `prepare_message_draft` directly
// with the same object.
std::shared_ptr<ai::execution::AiExecutionServices> test_services() {
    auto services = std::make_shared<ai::execution::AiExecutionServices>();
    services->detector_input_schema = questions::missing_information_detector_input_schema();
    services->deterministic_detector = [](const json& input, std::span<const records::AiContextItem> context) {
        return questions::detect_missing_information_deterministically(input, context);
    };
    services->grounding_checks.message_draft = run_deterministic_draft_checks;
    return services;
}

// Gives each test its own store in a temporary folder, with the commands registered on a local
// table. `folder` must stay declared before `data_home`, whose initialiser reads `folder.path()`;
// destruction runs the other way, so the environment variable is restored while the folder still
// exists. The helpers open a fresh connection per call and find the store through `XDG_DATA_HOME`,
// never through a path of their own.
class MessageDraftPreparationTest : public ::testing::Test {
protected:
    tovik::testing::TempFolder folder;
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    ipc::CommandTable table;
    std::shared_ptr<ai::execution::AiExecutionServices> services = test_services();

    // The parent folders must exist first, since SQLite creates a database file but not its
    // directories. The rows are chosen for the tests: listing `a` has a description and an
    // address, `b` has neither, and `c` belongs to the other worker. Run `r1` is still running, so
    // a blocking question has something to pause, while `r9` belongs to `w2`.
    void SetUp() override {
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_current_database(path);
        MUST(db.execute_batch(R"sql(
INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) VALUES
    ('w1', 'Bike Deals', 'Finds bikes', 'active', 'manual', '{}', 1, 1),
    ('w2', 'Rentals', 'Finds flats', 'active', 'manual', '{}', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
    ('r1', 'w1', 'running', 1, 'manual', 'live', 1), ('r2', 'w1', 'completed', 2, 'manual', 'live', 2),
    ('r9', 'w2', 'running', 3, 'manual', 'live', 3);
INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, source_url, is_saved, is_dismissed,
    created_at) VALUES
    ('a', 'w1', 'r1', 'Cargo bike', 'Blue cargo bike with a child seat', 'https://market.example/a', 0, 0, 10),
    ('b', 'w1', 'r1', 'Road bike', NULL, NULL, 0, 0, 20),
    ('c', 'w2', 'r9', 'Flat', NULL, NULL, 0, 0, 30);
)sql"));
        // Registration comes after the store is filled, and only the drafting commands receive the
        // services. The table and the services live as long as the fixture, so a test can dispatch
        // several commands in a row.
        grounding::register_commands(table, services);
        items::register_commands(table);
    }

    // Sends one command through the dispatcher and returns its answer as text, starting with "ok:"
    // or "error:". The body is kept in a named local so that the pointer given to `make_call`
    // stays valid until the answer has been waited for and described.
    std::string call(const char* command, const json& body) {
        std::string text = body.dump();
        auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, command, text.c_str());
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        EXPECT_TRUE(test_call.answer->wait());
        return test_call.answer->describe();
    }
    // Expects success and returns the parsed draft. An error is recorded with its full text and
    // gives a null value, so a test's simple field comparisons fail after it instead of stopping
    // on a parse error.
    json compose(const json& input) {
        std::string answer = call("compose_grounded_message_draft", {{"input", input}});
        EXPECT_TRUE(answer.starts_with("ok:")) << answer;
        return answer.starts_with("ok:") ? json::parse(answer.substr(3)) : json();
    }
    // Expects a refusal and returns its sentence without the six characters of "error:". An
    // unexpected success comes back whole, so the caller's comparison shows what was answered.
    std::string refused(const json& input) {
        std::string answer = call("compose_grounded_message_draft", {{"input", input}});
        EXPECT_TRUE(answer.starts_with("error:")) << answer;
        return answer.starts_with("error:") ? answer.substr(6) : answer;
    }
    void execute(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(sql));
    }
    // Reads the first integer of a query, so it also serves for a plain column such as
    // `blocks_worker`, not only for counts.
    std::int64_t count(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        return MUST(store::query_integer(db, sql));
    }
    // Returns the first column of the first row, or an empty string when there is no row.
    // Comparing with a non-empty text therefore also proves that a row exists. Without a WHERE
    // clause the result is only definite while the table holds a single row.
    std::string text(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        store::Statement statement = MUST(db.prepare(sql));
        return MUST(statement.step()) ? MUST(statement.row().text(0)) : "";
    }
};

// A request for the listing `a` of w1, with the mock provider unless `changes` say else.
json listing_request(const json& changes = json::object()) {
    json request = {{"workerId", "w1"},   {"resultId", "a"},           {"intent", "initial_inquiry"},
                    {"channel", "Marketplace"}, {"providerKind", "mock"}};
    // `update` replaces or adds top-level keys but cannot remove one. A test that needs a field to
    // be absent has to erase it from the returned request.
    request.update(changes);
    return request;
}

TEST_F(MessageDraftPreparationTest, RequestsRefusedBeforeAnyAiCall) {
    // The dismissed draft is planted directly in the table, because the request under test must
    // find it already in that state.
    execute("INSERT INTO message_drafts (id, worker_id, destination_type, destination_label, intent, status, "
            "grounding_status, source_summary, approved_input_json, dismissed, created_at, updated_at) VALUES "
            "('gone', 'w1', 'Marketplace', 'Marketplace', 'initial_inquiry', 'dismissed', 'grounded', '', '{}', 1, 1, 1)");
    // The value and the approval are in order and only the source is blank, which shows that a
    // source made of spaces counts as no source.
    const json blank_source = json::array({{{"sourceId", "   "}, {"factType", "note"}, {"value", "x"}, {"userApproved", true}}});
    struct Case {
        const char* name;
        json changes;
        const char* sentence;
    } cases[] = {
        {"capitalised intent", {{"intent", "Initial_inquiry"}}, "Choose a supported message intent"},
        {"hyphenated intent", {{"intent", "follow-up"}}, "Choose a supported message intent"},
        {"unknown draft", {{"draftId", "missing"}}, "Message draft not found"},
        {"dismissed draft", {{"draftId", "gone"}}, "Restore the dismissed draft before editing, regenerating, or revising it"},
        {"listing of another worker", {{"resultId", "c"}}, "The selected listing is unavailable"},
        {"fact without a source", {{"approvedUserFacts", blank_source}}, "Every message fact needs a source reference"},
    };
    // Each case changes one field of a request that other tests see accepted, so the refusal can
    // only come from that field.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused(listing_request(c.changes)), c.sentence);
    }
    // Both counts are taken after all the cases. The single draft is the planted `gone`, so no
    // refusal left a new draft behind, nor a recorded request.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_drafts"), 1);
}

TEST_F(MessageDraftPreparationTest, WithoutAnOpenAiOrAnthropicConnectionTheDraftWaitsForSetup) {
    // A connection that is ready and enabled, but of another provider. The draft must still wait
    // for setup, so the mere presence of some ready connection is not enough.
    execute("INSERT INTO ai_provider_configurations (id, provider_id, display_name, status, secret_reference, "
            "base_url, enabled, created_at, updated_at) VALUES ('g', 'google', 'Google', 'ready', 'ref', "
            "'https://example.invalid', 1, 1, 1)");
    json request = listing_request();
    // With the mock provider named, the request would be answered locally and never reach the
    // setup stop.
    request.erase("providerKind");
    json draft = compose(request);
    EXPECT_EQ(draft["status"], "setup_required");
    EXPECT_EQ(draft["groundingStatus"], "provider_not_configured");
    EXPECT_EQ(draft["versions"], json::array());
    // Listing `a` supplies three facts: its title, its description and its address. The request
    // brings no user facts, hence the zero.
    EXPECT_EQ(draft["sourceSummary"], "3 approved listing facts and 0 approved user facts");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE event_type='message_draft_setup_required'"),
              "Message drafting needs an AI connection in Settings → Advanced.");
    // The whole object is compared, so an extra key in the metadata fails the test as much as a
    // missing one. The query has no filter and relies on this stop writing a single event.
    EXPECT_EQ(json::parse(text("SELECT metadata_json FROM activity_events")),
              (json{{"draftId", draft["id"]}, {"resultId", "a"}}));
}

TEST_F(MessageDraftPreparationTest, AGroundedAnswerBecomesTheCurrentVersionOfTheListingsOneDraft) {
    // The recipient's name is given only here, and it must turn up in the greeting of the stored
    // body below.
    json first = compose(listing_request({{"recipientDisplayName", "Alex"}}));
    EXPECT_TRUE(first["id"].get<std::string>().starts_with("message_draft_"));
    EXPECT_EQ(first["status"], "ready_for_review");
    EXPECT_EQ(first["groundingStatus"], "grounded_review_required");
    EXPECT_EQ(first["listingTitle"], "Cargo bike");
    EXPECT_EQ(first["listingUrl"], "https://market.example/a");
    // The request names no run. `r1` is the run that found listing `a`, so the draft takes it from
    // the listing.
    EXPECT_EQ(first["workerRunId"], "r1");
    EXPECT_EQ(first["destinationType"], "Marketplace");
    ASSERT_EQ(first["versions"].size(), 1u);
    const json& version = first["versions"][0];
    EXPECT_EQ(version["origin"], "generation");
    EXPECT_EQ(version["versionNumber"], 1);
    EXPECT_EQ(version["messageBody"], "Hi Alex, I'm interested in Cargo bike. Is this still available?");
    EXPECT_EQ(version["subject"], "Cargo bike");
    // The references follow the pattern `result:<listing id>:<field>`, one for each of the three
    // listing facts the message was given.
    EXPECT_EQ(version["sourceRefs"], json::array({"result:a:title", "result:a:description", "result:a:url"}));
    EXPECT_EQ(first["currentVersionId"], version["id"]);
    // The version and the draft must point at the same recorded request. Reading it without a
    // filter works here because only one version exists yet.
    EXPECT_EQ(text("SELECT ai_request_id FROM message_draft_versions"), first["aiRequestId"].get<std::string>());
    EXPECT_EQ(text("SELECT stage_id FROM ai_requests"), "prepare-seller-message");
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE event_type='message_draft_created'"), 1);

    // The same listing again, without a draft id: the same draft, a second version.
    json second = compose(listing_request());
    // The draft is found again by its listing. Versions are listed newest first, so index 0 now
    // holds number 2.
    EXPECT_EQ(second["id"], first["id"]);
    ASSERT_EQ(second["versions"].size(), 2u);
    EXPECT_EQ(second["versions"][0]["versionNumber"], 2);
    EXPECT_EQ(second["versions"][0]["origin"], "generation");

    // Naming the draft is what turns the origin into "regeneration". The second request reached
    // the same draft through its listing alone and was still stored as "generation".
    json regenerated = compose(listing_request({{"draftId", first["id"]}}));
    EXPECT_EQ(regenerated["versions"][0]["origin"], "regeneration");
    EXPECT_EQ(regenerated["versions"][0]["versionNumber"], 3);
}

TEST_F(MessageDraftPreparationTest, AnAnswerThatBreaksTheChecksIsKeptButNeverMadeCurrent) {
    struct Case {
        const char* fixture;
        const char* category;
    } cases[] = {
        {"purchase_promise", "binding_commitment"},
        {"invented_inspection", "invented_experience"},
        {"unsupported_price", "unsupported_price_or_time"},
        {"availability_available", "invented_availability"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Without this, the next round would add its version to the same listing's draft, and the
        // expectation of exactly one version would fail from the second case on.
        execute("DELETE FROM message_drafts");
        json draft = compose(listing_request({{"fixtureId", c.fixture}}));
        EXPECT_EQ(draft["status"], "needs_attention");
        EXPECT_EQ(draft["groundingStatus"], "unsupported_claim");
        // The rejected text is stored as a version, yet the draft points at none, so nothing is
        // offered as its current message.
        EXPECT_EQ(draft["currentVersionId"], nullptr);
        ASSERT_EQ(draft["versions"].size(), 1u);
        EXPECT_EQ(draft["versions"][0]["validationStatus"], "unsupported_claim");
        // An answer may break several checks at once. The expected category only has to be among
        // the issues, and the full validation is printed when it is not.
        bool found = false;
        for (const json& issue : draft["versions"][0]["validationJson"]["issues"])
            found = found || issue["category"] == c.category;
        EXPECT_TRUE(found) << draft["versions"][0]["validationJson"].dump();
    }

    // After a grounded version, a failing one leaves the grounded one current.
    execute("DELETE FROM message_drafts");
    json grounded = compose(listing_request());
    json failed = compose(listing_request({{"fixtureId", "purchase_promise"}}));
    EXPECT_EQ(failed["status"], "ready_for_review");
    EXPECT_EQ(failed["groundingStatus"], "grounded_review_required");
    EXPECT_EQ(failed["currentVersionId"], grounded["currentVersionId"]);
    // Index 0 is the newest version, the failing one. The history thus runs ahead of
    // `currentVersionId`, which still names the older grounded version, so the newest version must
    // not be taken for the current one.
    EXPECT_EQ(failed["versions"][0]["validationStatus"], "unsupported_claim");
}

TEST_F(MessageDraftPreparationTest, ARevisionNeedingAPersonalDetailAsksBeforeAnyAiCall) {
    json draft = compose(listing_request());
    // The instruction calls for a pickup time that neither the listing nor the request supplies,
    // so the revision has to stop with a question.
    json revised = compose(listing_request(
        {{"draftId", draft["id"]}, {"revisionInstruction", "Mention that I can pick up on Saturday"}}));
    EXPECT_EQ(revised["status"], "needs_information");
    EXPECT_EQ(revised["groundingStatus"], "missing_information");
    EXPECT_EQ(revised["versions"].size(), 1u);
    // The one composer request found comes from the first `compose`. The revision added neither a
    // request nor a version.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE skill_id='grounded-message-composer'"), 1);

    EXPECT_EQ(text("SELECT missing_fact_id FROM worker_information_requests"), "pickup_availability");
    EXPECT_EQ(text("SELECT question FROM worker_information_requests").empty(), false);
    json context = json::parse(text("SELECT context_json FROM worker_information_requests"));
    EXPECT_EQ(context["resumeKind"], "message_draft");
    EXPECT_EQ(context["draftId"], draft["id"]);
    // No composer request was made, so the question carries an identifier with this prefix in the
    // place where the blocked request is named.
    EXPECT_TRUE(context["blockedRequestId"].get<std::string>().starts_with("deterministic_preflight_"));
    // A grounded current version offers keeping it without pickup times.
    EXPECT_EQ(context["detectorInput"]["safe_alternatives"][0]["id"], "save_without_availability");
    // A revision outside a running run does not block the task.
    EXPECT_EQ(count("SELECT blocks_worker FROM worker_information_requests"), 0);
    // The draft's listing was found by `r1`, which is still running, but the revision itself named
    // no run. The question must not attach itself to the listing's run, or it would hold up work
    // that does not depend on it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_information_requests WHERE worker_run_id IS NULL"), 1);
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "active");

    // Asking again for the same draft and fact reuses the open question.
    compose(listing_request({{"draftId", draft["id"]}, {"revisionInstruction", "Say when I am available"}}));
    // The second instruction is worded differently, so reuse depends on the draft and the missing
    // fact, not on the text of the instruction.
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_information_requests"), 1);
}

TEST_F(MessageDraftPreparationTest, AComposerThatReportsMissingInformationOpensABlockingQuestion) {
    // Here the composer does run and reports the gap itself, and the request names the running
    // `r1`. Both matter: the answer is stored as a version, and the question has a run to pause.
    json draft = compose(listing_request({{"fixtureId", "unsupported_revision"}, {"workerRunId", "r1"}}));
    EXPECT_EQ(draft["groundingStatus"], "missing_information");
    ASSERT_EQ(draft["versions"].size(), 1u);
    EXPECT_EQ(draft["versions"][0]["validationStatus"], "missing_information");
    EXPECT_EQ(text("SELECT ai_request_id FROM message_draft_versions"), draft["aiRequestId"].get<std::string>());
    // A version is stored, but the activity list must not announce a created draft, since there is
    // no message to review.
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE event_type='message_draft_created'"), 0);
    EXPECT_EQ(text("SELECT missing_fact_id FROM worker_information_requests"), "approved_message_fact");
    EXPECT_EQ(text("SELECT worker_run_id FROM worker_information_requests"), "r1");
    // The run goes from running to paused and its worker from active to needing attention, so the
    // block shows on both.
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='r1'"), "paused");
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w1'"), "needs_attention");
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE event_type='information_needed'"), 1);
    std::string detector = text("SELECT detector_request_id FROM worker_information_requests");
    json timeline = json::parse(text("SELECT timeline_json FROM ai_request_debug_snapshots WHERE request_id='" +
                                     detector + "'"));
    // Guards the index below: sizes are unsigned, so with a single entry `size() - 2` would wrap
    // round to a huge number.
    ASSERT_GE(timeline.size(), 2u);
    EXPECT_EQ(timeline[timeline.size() - 2]["event"], "Clarification created");
    EXPECT_EQ(timeline.back()["event"], "Task paused for an answer");
}

TEST_F(MessageDraftPreparationTest, ARunOfAnotherWorkerCannotCarryTheQuestion) {
    // The previous test sends the same request with `r1` and gets its question. Only the owner of
    // the run differs here, and no question may be left behind.
    EXPECT_EQ(refused(listing_request({{"fixtureId", "unsupported_revision"}, {"workerRunId", "r9"}})),
              "The source run does not belong to this task.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_information_requests"), 0);
}

TEST_F(MessageDraftPreparationTest, AContinuationLinksTheAnsweredQuestionOnce) {
    json draft = compose(listing_request());
    // The question is planted as already answered, the state from which a continuation starts, and
    // with the stage that is passed to the call below.
    execute("INSERT INTO worker_information_requests (id, worker_id, stage_id, question, context_json, status, "
            "created_at) VALUES ('q1', 'w1', 'prepare-seller-message', 'When?', '{}', 'answered', 1)");
    records::ComposeMessageDraftInput input =
        MUST(records::read_from_value<records::ComposeMessageDraftInput>(listing_request({{"draftId", draft["id"]}})));
    store::Database db = MUST(store::open_database());
    // The function is called directly because the stage and the question are separate arguments,
    // not fields of the request. Two versions result: one from the first `compose` and one from
    // the continuation.
    items::MessageDraft continued = MUST(prepare_message_draft(db, input, "prepare-seller-message", "q1", *services));
    EXPECT_EQ(continued.versions.size(), 2u);
    EXPECT_EQ(text("SELECT resulting_entity_id FROM worker_information_requests WHERE id='q1'"), draft["id"]);
    EXPECT_EQ(text("SELECT downstream_request_id FROM worker_information_requests WHERE id='q1'"),
              continued.ai_request_id.value_or(""));

    // The first continuation has linked its draft to `q1`. Repeating it with identical arguments
    // must stop on that link, or one answer would produce a version each time it is sent.
    auto again = prepare_message_draft(db, input, "prepare-seller-message", "q1", *services);
    // `error()` may only be read when there is no value, so an unexpected success has to end the
    // test here.
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "This question was already continued or cancelled.");
    // Both counts stay at two, the first draft and its one continuation, so the refused repeat
    // wrote neither a version nor an event.
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_draft_versions"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM activity_events WHERE event_type='message_draft_created'"), 2);
}

TEST_F(MessageDraftPreparationTest, DraftsWithoutAListingAndTheListingOfEveryWorker) {
    json facts = json::array({{{"sourceId", "f1"}, {"factType", "price"}, {"value", "$40"}, {"userApproved", true}},
                              {{"sourceId", "f2"}, {"factType", "size"}, {"value", "M"}, {"userApproved", true}}});
    json draft = compose({{"workerId", "w1"},
                          {"intent", "general_reply"},
                          {"channel", "Email"},
                          {"subject", "About the bike"},
                          {"relevantFacts", facts},
                          {"providerKind", "mock"}});
    // Without a listing the subject serves as the title, while the address and the listing id stay
    // null instead of being filled with a substitute.
    EXPECT_EQ(draft["listingTitle"], "About the bike");
    EXPECT_EQ(draft["listingUrl"], nullptr);
    EXPECT_EQ(draft["resultId"], nullptr);
    // Facts sent as `relevantFacts` count on the listing side even though each is marked as
    // approved by the user. The second number is for `approvedUserFacts`, which this request
    // lacks.
    EXPECT_EQ(draft["sourceSummary"], "2 approved listing facts and 0 approved user facts");
    // The stored approved input keeps what the message may say, nothing more.
    json approved = json::parse(text("SELECT approved_input_json FROM message_drafts"));
    EXPECT_EQ(approved["source_references"], json::array({"f1", "f2"}));

    // Listing `b` has no description and no address, and still gets a draft of its own beside the
    // one without a listing. Those are the two entries expected below.
    compose(listing_request({{"resultId", "b"}}));
    std::string all = call("list_message_drafts", {{"workerId", nullptr}});
    ASSERT_TRUE(all.starts_with("ok:")) << all;
    EXPECT_EQ(json::parse(all.substr(3)).size(), 2u);
}

}  // namespace
}  // namespace tovik::grounding
