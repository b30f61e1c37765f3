// Views of stored rows: runs, results, activity, profiles, status, questions, candidate
// records, library listings and the composite answers that gather them.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/marketplace/library_views.h"
#include "records/record_cases.h"
#include "records/workers/worker_detail.h"
#include "support/crypto.h"

namespace tovik::records {
namespace {

// Builds a finished run with no campaign origin and no failed browser profile, so the test can
// compare a key that is written as null with one that is left out.
WorkerRun sample_run() {
    WorkerRun run;
    run.runtime_kind = "browser";
    run.id = "r1";
    run.worker_id = "w1";
    run.status = "completed";
    run.started_at = 10;
    run.trigger_type = "manual";
    run.execution_mode = "live";
    run.requested_execution_location = "local_required";
    run.resolved_execution_location = "local";
    run.execution_host_type = "desktop_app";
    run.execution_target_validation_json = "{}";
    run.handoff_state = "not_requested";
    run.cancellation_state = "not_cancelled";
    run.capability_resolution_json = "{}";
    run.connection_resolution_json = "[]";
    run.created_at = 9;
    return run;
}

TEST(TaskModelViews, RunLeavesOutOnlyAMissingCampaignOrigin) {
    WorkerRun run = sample_run();
    const std::string text = write_text(run);
    // The failed profile leads the text even when empty, ahead of runtimeKind and id. This pins
    // the writer's own key order, which is not alphabetical.
    EXPECT_TRUE(text.starts_with(R"({"failedBrowserProfileId":null,"runtimeKind":"browser","id":"r1",)")) << text;
    // Members whose names end in Json hold text, so "{}" is written as a quoted string and not as
    // a nested object.
    EXPECT_NE(text.find(R"("executionTargetValidationJson":"{}")"), std::string::npos);
    EXPECT_EQ(text.find("campaignOrigin"), std::string::npos);
    // With campaignOrigin left out, the run is checked here for agreement between the writers; the
    // check for every key follows once the origin is set.
    expect_writers_agree(run);
    // The count excludes campaignOrigin. A new key that is written even when empty raises it, so
    // this number has to change along with the record.
    EXPECT_EQ(written_keys(text).size(), 28u);

    run.campaign_origin = CampaignOrigin{"c1", "o1"};
    expect_every_key_written(run);
    // Once present, the origin moves to the very front, before failedBrowserProfileId.
    EXPECT_TRUE(write_text(run).starts_with(R"({"campaignOrigin":{"campaignId":"c1","occurrenceId":"o1"},)"));
}

TEST(TaskModelViews, StepRunsAndAttempts) {
    WorkerStepRun step_run;
    step_run.id = "sr1";
    step_run.label = "Task step";
    step_run.step_type = "task_step";
    step_run.approval_state = "not_required";
    expect_every_key_written(step_run);
    // Nothing set started_at, and the text shows 0 rather than null: a step that has not started
    // is told apart by that zero.
    const std::string text = write_text(step_run);
    EXPECT_NE(text.find(R"("startedAt":0,)"), std::string::npos);
    EXPECT_TRUE(text.ends_with(R"("attemptCount":0,"targetRepairs":[]})")) << text;
    step_run.output_json = "{}";
    // The repair is a free JSON value whose beforeConfig is given as b then a. It comes out as a
    // then b, because keys inside such values are sorted while the record's own keys keep their
    // fixed order.
    step_run.target_repairs.push_back(
        json::parse(R"({"revision":1,"beforeConfig":{"b":1,"a":0},"afterConfig":{},"afterAttempt":2,"createdAt":5})").value());
    EXPECT_NE(write_text(step_run).find(R"("outputJson":"{}")"), std::string::npos);
    EXPECT_NE(write_text(step_run).find(R"("beforeConfig":{"a":0,"b":1})"), std::string::npos);
    expect_writers_agree(step_run);

    // The values are matched to members by position, so reordering the struct would shift them.
    // The two optional values at the end cover both outcomes: completedAt is written as null and
    // errorMessage as its text.
    WorkerStepAttempt attempt{"a1", "sr1", "r1", 1, "failed", 3, std::nullopt, "Timed out"};
    expect_every_key_written(attempt);
    EXPECT_EQ(write_text(attempt),
              R"({"id":"a1","workerStepRunId":"sr1","workerRunId":"r1","attemptNumber":1,"status":"failed",)"
              R"("startedAt":3,"completedAt":null,"errorMessage":"Timed out"})");
}

TEST(TaskModelViews, BrowserActionApprovalComesBack) {
    expect_generic_cases<BrowserActionApproval>(
        R"({"stepRunId":"sr1","attemptCount":2,"repairRevision":0,"requestedAt":77})");
    // The approval is sent out as a value and must come back equal, also when it has no request
    // time. Equality after the round trip is what lets a returned approval be compared with the
    // current one.
    BrowserActionApproval current{"sr1", 2, 1, std::nullopt};
    auto sent_back = read_from_value<BrowserActionApproval>(to_value(current));
    ASSERT_TRUE(sent_back.has_value()) << sent_back.error();
    EXPECT_EQ(*sent_back, current);
    // In object form a missing requestedAt reads the same as an empty one, so the result still
    // equals current.
    auto without_time = read_from_value<BrowserActionApproval>(
        json::parse(R"({"stepRunId":"sr1","attemptCount":2,"repairRevision":1})").value());
    ASSERT_TRUE(without_time.has_value());
    EXPECT_EQ(*without_time, current);
    // The array form has no such allowance. Three values fail even though the absent fourth is the
    // optional request time, because the length is checked against all four members.
    EXPECT_EQ(outcome(read_from_value<BrowserActionApproval>(json::parse(R"(["sr1",2,1])").value())),
              "invalid length 3, expected struct BrowserActionApproval with 4 elements");
}

TEST(TaskModelViews, ResultsActivityProfilesAndStatus) {
    // The first text is taken while the four optional members are empty; they are filled
    // afterwards so that the check for every key can pass.
    WorkerResult result;
    result.id = "res1";
    result.metadata_json = R"({"resultKind":"listing"})";
    result.is_new = true;
    // The buyer watch, its update time, the campaign occurrence and the resolved state
    // are left out when they hold nothing.
    const std::string text = write_text(result);
    // The metadata is JSON kept as a string, hence the escaped quotes. An empty fingerprint is
    // written as null, unlike the members that are left out.
    EXPECT_NE(text.find(R"("metadataJson":"{\"resultKind\":\"listing\"}","fingerprint":null,)"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("isNew":true,"isSaved":false,"isDismissed":false)"), std::string::npos);
    // Nothing follows createdAt here, so an empty optional member written at the end of the record
    // would break this line.
    EXPECT_TRUE(text.ends_with(R"("screenshotMetadataJson":null,"createdAt":0})")) << text;
    result.buyer_watch = {{"status", "watching"}};
    result.buyer_update_at = 5;
    result.campaign_occurrence_id = "occ1";
    result.resolved_state = "approved";
    expect_every_key_written(result);

    // The three empty values must still have their keys in the text, so a reader sees null and not
    // a missing key.
    expect_every_key_written(ActivityEvent{"e1", std::nullopt, std::nullopt, std::nullopt, "run_failed", "m", "{}", 4});
    BrowserProfile profile;
    profile.id = "p1";
    expect_every_key_written(profile);
    // A profile with nothing but an id ends with a worker count of 0 and a null inUseBy, so an
    // unused profile still carries both keys.
    EXPECT_TRUE(write_text(profile).ends_with(R"("lastUsedAt":null,"createdAt":0,"updatedAt":0,"workerCount":0,"inUseBy":null})"));

    // The path is the one value passed in, and it is written unchanged. The other three texts come
    // from app_status itself, so rewording any of them fails the exact comparison below.
    AppStatus status = app_status("/home/u/.local/share/app.tovik.desktop/tovik.sqlite");
    expect_every_key_written(status);
    EXPECT_EQ(write_text(status),
              R"({"browserIdentity":"WebKitGTK","databasePath":"/home/u/.local/share/app.tovik.desktop/tovik.sqlite",)"
              R"("executionMode":"Deterministic live browser runs with scoped step testing and local result persistence",)"
              R"("schedulerStatus":"Automatic while Tovik is open; due workers are checked every 15 seconds"})");
}

// A recognised text becomes an object with a code and the unchanged message; other text stays a
// plain JSON string. Callers must therefore handle both shapes.
TEST(TaskModelViews, PackCommandErrorsAreCodedOnlyOnExactTexts) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Two different messages share the code release_removed. The fourth case is the first text
    // plus one trailing space, which is enough to lose the code, so rewording a message where it
    // is raised means changing the match as well.
    const Case cases[] = {
        {"This pack has changed. Reopen the latest saved version before editing it.",
         R"({"code":"pack_changed","message":"This pack has changed. Reopen the latest saved version before editing it."})"},
        {"This pack was removed. Review its tasks before saving again.",
         R"({"code":"release_removed","message":"This pack was removed. Review its tasks before saving again."})"},
        {"This saved version was removed. Review the task before saving again.",
         R"({"code":"release_removed","message":"This saved version was removed. Review the task before saving again."})"},
        {"This pack has changed. Reopen the latest saved version before editing it. ",
         R"("This pack has changed. Reopen the latest saved version before editing it. ")"},
        {"Worker not found", R"("Worker not found")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::to_text(pack_command_error(c.text)), c.expected);
    }
}

// The review revision is left unset because it is derived from the other members; a test that
// needs it computes it after this call. The members ending in json hold JSON as text.
InformationRequest sample_question() {
    InformationRequest request;
    request.id = "q1";
    request.worker_id = "w1";
    request.question = "Which size?";
    request.context_json = "{}";
    request.status = "open";
    request.expected_answer_type = "short_text";
    request.allowed_answer_scopes_json = R"(["use_this_time"])";
    request.suggested_choices_json = "[]";
    request.provenance_json = "{}";
    request.created_at = 1700000000000;
    return request;
}

TEST(TaskModelViews, InformationRequestViewAndRevision) {
    InformationRequest request = sample_question();
    // The revision is computed before it is stored. The check further down hashes the request
    // again with the revision in place and gets the same result, so the revision is not part of
    // its own input.
    request.review_revision = information_request_review_revision(request);
    expect_every_key_written(request);
    // The hashed text is an array of two arrays: nine values that place the request, then ten that
    // make up what is asked. Empty members stay as null, so each value keeps its position and two
    // different requests cannot slide into the same text.
    EXPECT_EQ(information_request_revision_text(request),
              R"([["q1","w1",null,null,1700000000000,null,null,null,null],)"
              R"(["Which size?","short_text","[]","[\"use_this_time\"]",null,null,false,true,"{}","{}"]])");
    EXPECT_EQ(request.review_revision, support::sha256_hex(information_request_revision_text(request)));

    // Status, answer, dismissal and resume time change as a question is handled. They stay out of
    // the hash, so handling a question does not make its revision look outdated.
    InformationRequest answered = request;
    answered.status = "answered";
    answered.answer_json = R"({"text":"M"})";
    answered.dismissed = true;
    answered.resumed_at = 5;
    EXPECT_EQ(information_request_review_revision(answered), request.review_revision);
    // The reason shown with the question belongs to its content, so filling it in must give a new
    // revision.
    InformationRequest changed = request;
    changed.why_required = "The seller asks.";
    EXPECT_NE(information_request_review_revision(changed), request.review_revision);
}

TEST(TaskModelViews, InformationRequestInput) {
    expect_generic_cases<InformationRequestInput>(
        R"({"workerId":"w","workerRunId":"r","stageId":null,"question":"q","contextJson":"{}","operationId":null,)"
        R"("actionContractId":null,"detectorRequestId":null,"missingFactId":null,"expectedAnswerType":"choice",)"
        R"("allowedAnswerScopesJson":null,"suggestedChoicesJson":"[]","whyRequired":null,"safeAlternativeJson":null,)"
        R"("canContinueWithoutAnswer":true,"provenanceJson":null})");
    // The worker and the question are enough in object form. The unanswered boolean stays empty
    // rather than becoming false, so later code can tell "not given" from "no".
    auto minimal = read_from_value<InformationRequestInput>(json::parse(R"({"workerId":"w","question":"q"})").value());
    ASSERT_TRUE(minimal.has_value()) << minimal.error();
    EXPECT_FALSE(minimal->can_continue_without_answer.has_value());
    // A string is not turned into a boolean, even though the member is optional: it may be absent,
    // but a value of the wrong type fails.
    EXPECT_EQ(outcome(read_from_value<InformationRequestInput>(
                  json::parse(R"({"workerId":"w","question":"q","canContinueWithoutAnswer":"yes"})").value())),
              "invalid type: string \"yes\", expected a boolean");
    EXPECT_EQ(outcome(read_from_value<InformationRequestInput>(json::parse(R"({"workerId":"w","question":7})").value())),
              "invalid type: integer `7`, expected a string");
    // By position, the trailing optional value cannot be dropped: fifteen of sixteen values is a
    // length error, although the object form reads with two keys.
    EXPECT_EQ(outcome(read_from_value<InformationRequestInput>(
                  json::parse(R"(["w",null,null,"q",null,null,null,null,null,null,null,null,null,null,null])").value())),
              "invalid length 15, expected struct InformationRequestInput with 16 elements");
}

TEST(TaskModelViews, CandidateRecords) {
    expect_generic_cases<CandidateCareerEntryInput>(
        R"({"id":"e1","entryType":"job","title":"Engineer","organization":"Acme","location":null,"startDate":"2020",)"
        R"("endDate":null,"summary":null,"highlights":["Shipped"],"skills":["C++"]})");
    // Highlights and skills must be given even when they are empty, while the id, organization and
    // dates may be absent, as the next case shows.
    EXPECT_EQ(outcome(read_from_value<CandidateCareerEntryInput>(
                  json::parse(R"({"entryType":"job","title":"t","highlights":[]})").value())),
              "missing field `skills`");
    EXPECT_EQ(outcome(read_from_value<CandidateCareerEntryInput>(
                  json::parse(R"({"entryType":"job","title":"t","highlights":[],"skills":[]})").value())),
              "reads");
    // The array stops after highlights. The missing skills are reported as a wrong length here,
    // not as a missing field as in the object form.
    EXPECT_EQ(outcome(read_from_value<CandidateCareerEntryInput>(
                  json::parse(R"([null,"job","t",null,null,null,null,null,[]])").value())),
              "invalid length 9, expected struct CandidateCareerEntryInput with 10 elements");

    CandidateCareerEntry entry;
    entry.id = "e1";
    entry.title = "Engineer";
    expect_every_key_written(entry);
    TailoredResume resume;
    resume.validation = json::parse(R"({"outcome":"legacy"})").value();
    // The career entry is nested to show that a record inside a record is written in full as well.
    resume.selected_entries.push_back(entry);
    expect_every_key_written(resume);
    // The search covers the whole text, nested entry included, so neither record may write a key
    // or value containing "company".
    EXPECT_EQ(write_text(resume).find("company"), std::string::npos);
    // The letter is checked separately from the resume because its text must not contain
    // selectedEntries or selectionNotes.
    TailoredCoverLetter letter;
    letter.validation = nlohmann::json::object();
    expect_every_key_written(letter);
    EXPECT_EQ(write_text(letter).find("selectedEntries"), std::string::npos);
    EXPECT_EQ(write_text(letter).find("selectionNotes"), std::string::npos);
    expect_every_key_written(CandidateProfile{"p", "Me", "Entered manually", "text/plain", 0, "approved", 1, 2});
    // Default-built records must still write all their keys, so empty members appear with their
    // empty values instead of vanishing.
    expect_every_key_written(JobQueueItem{});
    expect_every_key_written(JobApplicationBatch{});
}

TEST(TaskModelViews, LibraryListings) {
    LibraryEntry entry;
    entry.id = "pkg";
    entry.version = 2;
    entry.status = "incompatible";
    expect_every_key_written(entry);
    // setupNotes comes first even when null, ahead of the id. The entry kind "private" is a
    // default, since the test does not set one.
    EXPECT_TRUE(write_text(entry).starts_with(R"({"setupNotes":null,"id":"pkg","version":2,"entryKind":"private",)"));

    // Apart from the id the pack is untouched, so the texts below show its defaults: no price is
    // null and not 0, and the item list is empty but present.
    MarketplacePack pack;
    pack.id = "pack";
    expect_every_key_written(pack);
    const std::string text = write_text(pack);
    EXPECT_NE(text.find(R"("priceMinor":null,)"), std::string::npos);
    EXPECT_NE(text.find(R"("items":[],)"), std::string::npos);
    // A new pack starts as not ready for sale, with six requirements blocking it. The list and its
    // order are part of the pinned text, so adding a requirement changes this expectation.
    EXPECT_NE(text.find(R"("saleReady":false,"blockingRequirements":["creator_identity","payout_account",)"
                        R"("creator_terms","marketplace_review","payment_backend","tax_configuration"],)"),
              std::string::npos)
        << text;
}

TEST(TaskModelViews, CompositeAnswersWriteEveryMember) {
    // Two ids are set and the rest is left at its defaults, so the texts below show how an empty
    // detail looks: lists as [], absent records as null.
    WorkerDetail detail;
    detail.worker.id = "w1";
    detail.plan.id = "v1";
    expect_every_key_written(detail);
    const std::string text = write_text(detail);
    EXPECT_TRUE(text.starts_with(R"({"hasSavedPlanDraft":false,"scheduleHistory":[],"employerBoardUpgrade":null,)"
                                 R"("taskCalls":null,)"))
        << text;
    EXPECT_NE(text.find(R"("historyCursor":null,)"), std::string::npos);
    EXPECT_NE(text.find(R"("candidateProfile":null,"candidateProfileFacts":[],"candidateCareerEntries":[],)"),
              std::string::npos);

    // The inner braces build a list of one board, whose seven values go by position from url to
    // filterNode; "digest" belongs to the upgrade around it.
    detail.employer_board_upgrade = EmployerBoardUpgrade{{{"u", "r", 200, "a", "b", "c", "d"}}, "digest"};
    EXPECT_NE(write_text(detail).find(R"("employerBoardUpgrade":{"boards":[{"url":"u","role":"r","limit":200,)"),
              std::string::npos);
    // Inside an import answer the detail is a value, its keys and its records' keys sorted.
    SignedDownloadImportResult imported{detail, true};
    // Written directly, the detail begins with hasSavedPlanDraft. Turned into a value, it begins
    // with candidateCareerEntries, so a reader must not rely on key order across the two routes.
    const std::string value_text = json::to_text(to_value(imported));
    EXPECT_TRUE(value_text.starts_with(R"({"alreadyImported":true,"detail":{"candidateCareerEntries":[],)")) << value_text;

    expect_every_key_written(Dashboard{});
    EXPECT_NE(write_text(Dashboard{}).find(R"("acceptanceWorkspace":false)"), std::string::npos);
    expect_every_key_written(CompatiblePlanStepChoices{});
    expect_every_key_written(RunHistoryPage{});
    // An empty page still has both keys, and the null cursor accompanies an empty list of runs.
    EXPECT_EQ(write_text(RunHistoryPage{}), R"({"runs":[],"nextCursor":null})");
}

TEST(TaskModelViews, CandidateLibraryRevision) {
    CandidateProfileFact fact{"f1", "p", "role", "Engineer", true, 1, 2};
    CandidateCareerEntry entry;
    entry.id = "e1";
    // Rebuilds the hashed text by hand: an array holding the facts and then the entries, each item
    // as its own written text. Any change in how either record is written therefore changes the
    // revision too.
    const std::string expected_text = "[[" + write_text(fact) + "],[" + write_text(entry) + "]]";
    EXPECT_EQ(candidate_library_revision({fact}, {entry}), support::sha256_hex(expected_text));
    // An empty library still hashes the two empty lists, not an empty string, so it has a revision
    // of its own.
    EXPECT_EQ(candidate_library_revision({}, {}), support::sha256_hex("[[],[]]"));
    // One trailing space is enough for a new revision: values are hashed as stored, without
    // trimming.
    fact.value = "Engineer ";
    EXPECT_NE(candidate_library_revision({fact}, {entry}), support::sha256_hex(expected_text));
}

}  // namespace
}  // namespace tovik::records
