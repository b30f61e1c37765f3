// Video generation through the dispatcher against a loopback Google stand-in: the start's
// refusals and its three submission outcomes, the hold after an unconfirmed submission,
// the job a step shows, the refresh that marks a job running, failed or completed, and
// the answers whose body breaks off after their head.

#include <gtest/gtest.h>

#include "creative/video/video_exchanges.h"
#include "media_fixture.h"
#include "store/time_and_ids/clock.h"
#include "support/base64.h"

namespace tovik::creative {
namespace {

using nlohmann::json;

// Drives the video start, refresh and pending commands end to end: commands go in as JSON, a stub
// provider answers, and the tests read the outcome from the returned job, the database rows and
// the requests the stub recorded. A start creates a job row and a cost reservation; later
// refreshes move both on, so most tests queue a provider reply just before the command that will
// consume it. Many SQL statements have no WHERE clause and rely on the test having a single job at
// that point. The plain tests at the end call the response reader, the download and the
// interaction helpers directly, with no fixture.
class VideoGenerationTest : public tovik::testing::CreativeFixture {
protected:
    // The steps depend on their order: the configuration is saved through its command first, and
    // the UPDATE then marks it ready with the video capability. Run earlier, the UPDATE would find
    // no row from that save to change.
    void SetUp() override {
        CreativeFixture::SetUp();
        register_all();
        ok("save_google_provider_configuration", json{{"input", {{"apiKey", "AIza-test-key-1234567890"}}}}.dump());
        sql("UPDATE ai_provider_configurations SET status='ready',capabilities_json='[\"video_generation\"]'");
    }
    // Builds a valid start request and lays `extra` over it key by key, so a case names only the
    // field it changes, such as a blank prompt replacing the kettle one. Anything but an object is
    // skipped, because update() throws on it.
    static json start(json extra = json::object()) {
        json input = {{"workerId", "w"}, {"planStepId", "video-1"}, {"stepType", "video_generation"},
                      {"prompt", "A kettle boiling"}};
        if (extra.is_object())
            input.update(extra);
        return {{"input", input}};
    }
    // For refreshes expected to succeed. Those expected to be refused go through refusal() with
    // the same input, passed as JSON rather than dumped text.
    json refresh(const std::string& job) { return ok("refresh_step_video_generation", json{{"input", {{"jobId", job}}}}.dump()); }
    // A finished interaction as the provider sends it: the video sits base64-encoded in the
    // content of a model_output step. The id must match the job's, or the refresh is refused.
    static std::string completed(const std::string& id, const std::string& video) {
        return json{{"id", id},
                    {"status", "completed"},
                    {"steps", json::array({{{"type", "model_output"},
                                            {"content", json::array({{{"type", "video"},
                                                                      {"mime_type", "video/mp4"},
                                                                      {"data", support::encode_base64(video)}}})}}})}}
            .dump();
    }
};

// Each case spoils one part of a valid request, so the expected sentence can come only from that
// part. The checks after the loop cover all cases together: one job, reservation or provider call
// left by any of them fails the test.
TEST_F(VideoGenerationTest, StartRefusalsLeaveNoJob) {
    struct Case {
        const char* name;
        json extra;
        std::string error;
    };
    // Both cost cases rest on the default limit of $0.75: eight seconds come to $0.76, one cent
    // over, and six seconds at 1080p to $0.83. The three-space prompt shows that whitespace does
    // not count as a description.
    const Case cases[] = {
        {"openai", {{"providerId", "openai"}}, "Choose Gemini Omni 1.2 Flash for a new Google video."},
        {"blank prompt", {{"prompt", "   "}}, "Describe the video in 4,000 characters or fewer"},
        {"square", {{"aspectRatio", "1:1"}}, "Choose portrait or landscape video"},
        {"4k", {{"resolution", "4k"}}, "Choose 720p or 1080p video"},
        {"five seconds", {{"durationSeconds", 5}}, "Choose a 4, 6, or 8 second clip."},
        {"eight seconds over the default limit", {{"durationSeconds", 8}},
         "This video is estimated at $0.76, above the $0.75 limit. Choose a shorter or lower-resolution clip, or "
         "explicitly raise the limit."},
        {"six seconds at 1080p", {{"durationSeconds", 6}, {"resolution", "1080p"}},
         "This video is estimated at $0.83, above the $0.75 limit. Choose a shorter or lower-resolution clip, or "
         "explicitly raise the limit."},
        {"negative limit", {{"maxCostUsd", -0.5}}, "Choose a valid per-video limit or select No limit."},
        {"reference of another task", {{"referenceArtifactId", "nope"}},
         "Choose a readable image from this task as the video reference"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal("start_step_video_generation", start(c.extra)), c.error);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM creative_generation_jobs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_cost_reservations"), 0);
    // Refusals must come before anything is sent, since a submission that reached the provider
    // could be billed.
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(VideoGenerationTest, AnAcceptedVideoRendersAndIsSaved) {
    stub.reply({200, R"({"id":"int-1"})"});
    // A limit of 0 means no limit: the same eight seconds at $0.76 are refused under the default
    // limit, yet pass here.
    json job = ok("start_step_video_generation", start({{"maxCostUsd", 0}, {"durationSeconds", 8}}).dump());
    EXPECT_EQ(job.at("status"), "queued");
    EXPECT_EQ(job.at("estimatedCostUsd"), 0.76);
    // The store keeps a credential_reference column for each job; the job handed to callers must
    // not expose it.
    EXPECT_FALSE(job.contains("credentialReference"));
    EXPECT_EQ(text("SELECT status FROM media_cost_reservations"), "provider_accepted");
    auto sent = stub.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/v1beta/interactions");
    EXPECT_EQ(sent[0].headers.at("api-revision"), "2026-05-20");
    json body = json::parse(sent[0].body);
    EXPECT_EQ(body.at("input"), "A kettle boiling");
    EXPECT_EQ(body.at("response_format").at("duration"), "8s");
    // Without a reference image the input is a bare string and no generation_config is sent. With
    // one, the input becomes an array and the config names the image_to_video task.
    EXPECT_FALSE(body.contains("generation_config"));

    // The fresh requestKey rules out the duplicate check, so this refusal comes from the step's
    // unfinished job alone.
    EXPECT_EQ(refusal("start_step_video_generation", start({{"requestKey", "other"}})),
              "This step already has a video in progress. Check its status before creating another.");

    const std::string id = job.at("id");
    stub.reply({200, R"({"id":"int-1","status":"in_progress"})"});
    EXPECT_EQ(refresh(id).at("job").at("status"), "running");
    EXPECT_EQ(stub.requests().back().path, "/v1beta/interactions/int-1");

    // The answer names int-2 while the job asked about int-1. Even a completed status must not be
    // taken from another request's answer.
    stub.reply({200, R"({"id":"int-2","status":"completed"})"});
    EXPECT_EQ(refusal("refresh_step_video_generation", {{"input", {{"jobId", id}}}}),
              "The provider returned a different video request.");
    // make_mp4 is given the size in bytes, and 1023 is too small to be taken as a video, while
    // other tests here save one of 2048.
    stub.reply({200, completed("int-1", tovik::testing::make_mp4(1023))});
    EXPECT_EQ(refusal("refresh_step_video_generation", {{"input", {{"jobId", id}}}}),
              "Google returned an empty or incomplete video. Nothing was saved.");
    // Neither the mismatched answer nor the undersized video ends the job, so the next refresh can
    // still complete it.
    EXPECT_EQ(text("SELECT status FROM creative_generation_jobs"), "running");

    const std::string video = tovik::testing::make_mp4(4096);
    stub.reply({200, completed("int-1", video)});
    json done = refresh(id);
    EXPECT_EQ(done.at("job").at("status"), "completed");
    // Nothing else was chosen for the step in the meantime, so the finished video becomes its
    // content and no earlier selection had to be kept.
    EXPECT_EQ(done.at("job").at("selectionPreserved"), false);
    const json& artifact = done.at("content").at("artifact");
    EXPECT_EQ(artifact.at("mediaType"), "video");
    EXPECT_EQ(artifact.at("byteSize"), 4096);
    EXPECT_EQ(done.at("job").at("artifactId"), artifact.at("id"));
    EXPECT_EQ(text("SELECT status FROM media_cost_reservations"), "completed");
    // The eight seconds requested, stored in milliseconds: 8 x 1000.
    EXPECT_EQ(count("SELECT duration_ms FROM creative_artifact_versions"), 8000);

    // A finished job is answered without asking the provider again.
    const std::size_t asked = stub.requests().size();
    EXPECT_EQ(refresh(id).at("job").at("status"), "completed");
    EXPECT_EQ(stub.requests().size(), asked);
}

// A client error from the provider is not a refused command: the start still succeeds and returns
// a job, already failed and carrying an error. Its reservation fails with it, so no cost stays
// held for work that never began.
TEST_F(VideoGenerationTest, ARefusedSubmissionFailsTheJobAndItsReservation) {
    stub.reply({429, R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED"}})"});
    json job = ok("start_step_video_generation", start().dump());
    EXPECT_EQ(job.at("status"), "failed");
    EXPECT_TRUE(job.at("error").is_string());
    EXPECT_EQ(text("SELECT status FROM media_cost_reservations"), "failed");
}

// A 503 does not tell whether the provider took the request, so the job becomes submission_unknown
// and its reservation stays reserved. The test then walks through the conditions for another
// start: acknowledge the uncertain job, send a distinct request, and wait until a submission
// without a receipt is old enough.
TEST_F(VideoGenerationTest, AnUnconfirmedSubmissionHoldsBackTheNextStart) {
    stub.reply({503, "busy"});
    json job = ok("start_step_video_generation", start().dump());
    EXPECT_EQ(job.at("status"), "submission_unknown");
    EXPECT_EQ(job.at("error"), "Tovik could not confirm whether Google accepted this video.");
    EXPECT_EQ(text("SELECT status FROM media_cost_reservations"), "reserved");
    // A new requestKey alone is not enough; the uncertain job has to be named in
    // reviewedUncertainJobId.
    EXPECT_EQ(refusal("start_step_video_generation", start({{"requestKey", "b"}})),
              "Review the previous unconfirmed request in Google AI Studio before authorizing another billable video.");
    // Naming the uncertain job is not enough either: without a requestKey this request equals the
    // first one and is caught as a duplicate.
    EXPECT_EQ(refusal("start_step_video_generation", start({{"reviewedUncertainJobId", job.at("id")}})),
              "An identical generation request is already being handled. Tovik did not send another billable call.");

    // A job whose start stopped during the call: no message yet, younger than 45 seconds.
    sql("UPDATE creative_generation_jobs SET error_message=NULL,created_at=" + std::to_string(store::now_ms()));
    EXPECT_EQ(refusal("start_step_video_generation", start({{"requestKey", "c"}})),
              "The previous submission is still awaiting its provider receipt. Reopen the task to check its status.");

    // Past the 45 seconds, the review lets a distinct request go ahead.
    sql("UPDATE creative_generation_jobs SET created_at=created_at-45000");
    stub.reply({200, R"({"id":"int-9"})"});
    json second = ok("start_step_video_generation",
                     start({{"reviewedUncertainJobId", job.at("id")}, {"requestKey", "d"}}).dump());
    EXPECT_EQ(second.at("status"), "queued");
    const std::size_t asked = stub.requests().size();
    // The uncertain job has no provider id to ask about, so its refresh returns it unchanged and
    // sends nothing. The request count is taken after the second start so that only this refresh
    // could raise it.
    EXPECT_EQ(refresh(job.at("id")).at("job").at("status"), "submission_unknown");
    EXPECT_EQ(stub.requests().size(), asked);
}

TEST_F(VideoGenerationTest, TheStepShowsItsJobInProgressFirst) {
    // The stepType sent here differs from the one stored in the rows below, yet the jobs are
    // found: the lookup goes by worker and plan step.
    auto pending = [&] {
        return ok("get_pending_step_video_generation",
                  json{{"input", {{"workerId", "w"}, {"planStepId", "video-1"}, {"stepType", "other"}}}}.dump())
            .at("job");
    };
    // With no job for the step, the answer holds a null `job` rather than a refusal.
    EXPECT_EQ(pending(), nullptr);
    // Inserts a row directly to control its status and creation time. updated_at is 1 in every
    // row, so it cannot decide the order.
    auto job = [&](const char* id, const char* status, int created) {
        sql(std::string("INSERT INTO creative_generation_jobs(id,worker_id,plan_step_id,step_type,provider_id,model_id,"
                        "credential_reference,provider_operation_id,media_type,status,prompt,estimated_cost_usd,"
                        "cost_ceiling_usd,created_at,updated_at) VALUES ('") +
            id + "','w','video-1','video_generation','google','gemini-omni-1.2-flash','c','op','video','" + status +
            "','p',0.48,0.75," + std::to_string(created) + ",1)");
    };
    job("failed-old", "failed", 1);
    // Two finished jobs share created_at 5, both newer than the failed one at 1. The tie goes to
    // the second, which is both inserted later and greater by id, so the test does not tell those
    // two rules apart.
    job("done-same-time-1", "completed", 5);
    job("done-same-time-2", "completed", 5);
    EXPECT_EQ(pending().at("id"), "done-same-time-2");
    // Created at 2, before both finished jobs at 5, this one still comes first: being in progress
    // outranks being newer.
    job("queued-old", "queued", 2);
    EXPECT_EQ(pending().at("id"), "queued-old");
    // at() throws on a missing key, so this also checks that `error` is present, as null, when the
    // row has no message.
    EXPECT_EQ(pending().at("error"), nullptr);
}

TEST_F(VideoGenerationTest, AVideoFinishedAfterTheUserChoseOtherContentKeepsTheirChoice) {
    stub.reply({200, R"({"id":"int-3"})"});
    const std::string id = ok("start_step_video_generation", start().dump()).at("id");
    // The import comes after the start and before the refresh, so the user's picture is already
    // the step's content when the video arrives.
    json imported = ok("import_step_media_input",
                       json{{"input", {{"workerId", "w"}, {"planStepId", "video-1"}, {"stepType", "video_generation"},
                                       {"inputMode", "user_supplied"}, {"originalFilename", "own.png"},
                                       {"mimeType", "image/png"},
                                       {"dataBase64", support::encode_base64(tovik::testing::make_png(64, 64))}}}}
                           .dump());
    stub.reply({200, completed("int-3", tovik::testing::make_mp4(2048))});
    json done = refresh(id);
    EXPECT_EQ(done.at("job").at("selectionPreserved"), true);
    // The returned content is still the imported picture, while the job's artifactId points to a
    // different artifact: the video is saved but not selected.
    EXPECT_EQ(done.at("content").at("artifact").at("id"), imported.at("artifact").at("id"));
    EXPECT_NE(done.at("job").at("artifactId"), imported.at("artifact").at("id"));
}

TEST_F(VideoGenerationTest, ALostRequestFailsTheJob) {
    stub.reply({200, R"({"id":"int-4"})"});
    const std::string id = ok("start_step_video_generation", start().dump()).at("id");
    // A server error says nothing about the job's fate, so the refresh is refused and the job
    // stays queued for another try.
    stub.reply({500, "oops"});
    EXPECT_FALSE(refusal("refresh_step_video_generation", {{"input", {{"jobId", id}}}}).empty());
    EXPECT_EQ(text("SELECT status FROM creative_generation_jobs"), "queued");
    // A 404 is an answer about the job itself, and its status alone decides: the body is empty,
    // yet the job and its reservation both fail.
    stub.reply({404, ""});
    json job = refresh(id).at("job");
    EXPECT_EQ(job.at("status"), "failed");
    EXPECT_EQ(job.at("error"), "The provider no longer has this video request.");
    EXPECT_EQ(text("SELECT status FROM media_cost_reservations"), "failed");
}

// The provider's identifier of a submission stays in the store: the job record never
// carries it, the refresh addresses the provider by it, and the saved video's provenance
// names it.
TEST_F(VideoGenerationTest, TheProvidersRequestIdStaysInTheStoreAndAddressesTheRefresh) {
    struct Case {
        const char* name;
        tovik::testing::StubProvider::Reply reply;
        std::string status;
        std::string stored;
    };
    // The accepted id uses every kind of punctuation tried here: underscore, hyphen, dot, equals
    // sign and tilde. A slash would add a segment to the refresh path, so that id is not kept; as
    // the provider did answer 200, the job becomes uncertain rather than failed.
    const Case cases[] = {
        {"accepted", {200, R"({"id":"int_7-a.b=c~"})"}, "queued", "int_7-a.b=c~"},
        {"refused", {400, R"({"error":{"code":400,"status":"INVALID_ARGUMENT"}})"}, "failed", ""},
        {"an id with a slash cannot be told", {200, R"({"id":"int/7"})"}, "submission_unknown", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying both tables gives each case a single row to read and keeps an earlier case's
        // unfinished or uncertain job from blocking the next start.
        sql("DELETE FROM creative_generation_jobs; DELETE FROM media_cost_reservations");
        stub.reply(c.reply);
        json job = ok("start_step_video_generation", start({{"requestKey", c.name}}).dump());
        EXPECT_EQ(job.at("status"), c.status);
        EXPECT_FALSE(job.contains("providerOperationId"));
        EXPECT_EQ(text("SELECT provider_operation_id FROM creative_generation_jobs"), c.stored);
    }

    // The row left by the last case, the one with the slash. The UPDATE below turns it into a
    // queued job with a usable id, so the refresh has something to ask for.
    const std::string id = text("SELECT id FROM creative_generation_jobs");
    sql("UPDATE creative_generation_jobs SET status='queued',provider_operation_id='int_7-a.b=c~'");
    stub.reply({200, completed("int_7-a.b=c~", tovik::testing::make_mp4(2048))});
    json done = refresh(id);
    // The id goes into the path as it is, with `=` and `~` not percent-encoded.
    EXPECT_EQ(stub.requests().back().path, "/v1beta/interactions/int_7-a.b=c~");
    EXPECT_EQ(done.at("job").at("status"), "completed");
    EXPECT_FALSE(done.at("job").contains("providerOperationId"));
    EXPECT_EQ(done.at("content").at("artifact").at("provenance").at("providerOperationId"), "int_7-a.b=c~");
}

TEST_F(VideoGenerationTest, ALongRunningOperationIsAskedAtItsOwnName) {
    // A job as the start leaves it, then given the model and identifier of each case.
    stub.reply({200, R"({"id":"int-0"})"});
    const std::string id = ok("start_step_video_generation", start().dump()).at("id");
    // Rewrites the one job and returns its id, so it can stand inside a request: arguments are
    // evaluated before the call, so the row has changed by the time the refresh reads it.
    auto queued_job = [&](const std::string& model, const std::string& operation) {
        sql("UPDATE creative_generation_jobs SET status='queued',model_id='" + model + "',provider_operation_id='" +
            operation + "'");
        return id;
    };
    // The start above has already made a request, so the check after the loop compares with this
    // count, not with zero.
    const std::size_t before = stub.requests().size();
    struct Invalid {
        const char* model;
        const char* operation;
    };
    // The model decides which form an identifier must have. The omni model takes a bare id, the
    // veo model `operations/` and exactly one plain segment, so "abc", "operations/.." and
    // "operations/a/b" all fail. The last case has a well-formed name but a model that is neither
    // of the two.
    for (const Invalid& c : {Invalid{"gemini-omni-1.2-flash", ""}, Invalid{"gemini-omni-1.2-flash", ".."},
                             Invalid{"veo-3.1-lite-generate-preview", "abc"},
                             Invalid{"veo-3.1-lite-generate-preview", "operations/.."},
                             Invalid{"veo-3.1-lite-generate-preview", "operations/a/b"},
                             Invalid{"another-model", "operations/abc"}}) {
        SCOPED_TRACE(std::string(c.model) + " " + c.operation);
        EXPECT_EQ(refusal("refresh_step_video_generation", {{"input", {{"jobId", queued_job(c.model, c.operation)}}}}),
                  "The saved video request has an invalid provider identifier.");
    }
    EXPECT_EQ(stub.requests().size(), before);

    queued_job("veo-3.1-lite-generate-preview", "operations/veo-42");
    stub.reply({200, R"({"name":"operations/veo-42","done":false})"});
    EXPECT_EQ(refresh(id).at("job").at("status"), "running");
    // The operation's name already holds its collection, so it follows the version directly,
    // without the `interactions` segment.
    EXPECT_EQ(stub.requests().back().path, "/v1beta/operations/veo-42");
    // Done without a video in the response is final: the refresh succeeds and reports a failed job
    // instead of refusing and leaving it running.
    stub.reply({200, R"({"name":"operations/veo-42","done":true,"response":{}})"});
    json failed = refresh(id).at("job");
    EXPECT_EQ(failed.at("status"), "failed");
    EXPECT_EQ(failed.at("error"), "The provider finished without a video.");
}

// An answer whose head came whole and whose body then broke off (the provider announces
// more bytes than it sends and closes) is judged by its status first: a lost request fails
// the job, a client error gets its advice as for an empty body, and only a successful
// status answer is refused for its body. The job stays as it was in all but the first.
TEST_F(VideoGenerationTest, ARefreshWhoseAnswerBreaksOffIsJudgedByItsStatusFirst) {
    stub.reply({200, R"({"id":"int-5"})"});
    const std::string id = ok("start_step_video_generation", start().dump()).at("id");
    // The advice for a 429 with an empty body is recorded here and serves as the expected text for
    // the 429 whose body breaks off, so the test does not depend on its wording.
    stub.reply({429, ""});
    const std::string busy_advice = refusal("refresh_step_video_generation", {{"input", {{"jobId", id}}}});
    ASSERT_FALSE(busy_advice.empty());

    using Mode = tovik::testing::StubProvider::Mode;
    // The member `refusal` is the expected sentence, read as c.refusal; the unqualified
    // refusal(...) below is still the fixture's method.
    struct Case {
        const char* name;
        tovik::testing::StubProvider::Reply reply;
        std::string refusal;
    };
    const Case cases[] = {
        {"a finished video", {200, completed("int-5", tovik::testing::make_mp4(4096)), Mode::CloseEarly},
         "The video response was interrupted."},
        {"a client error", {429, R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED"}})", Mode::CloseEarly},
         busy_advice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply(c.reply);
        EXPECT_EQ(refusal("refresh_step_video_generation", {{"input", {{"jobId", id}}}}), c.refusal);
        EXPECT_EQ(text("SELECT status FROM creative_generation_jobs"), "queued");
        EXPECT_EQ(text("SELECT status FROM media_cost_reservations"), "provider_accepted");
    }
    // The first case carried a video in its broken body; no part of it may be saved.
    EXPECT_EQ(count("SELECT COUNT(*) FROM creative_artifact_versions"), 0);

    // The same kind of break as above, but a 404 needs no body, so the job fails just as it does
    // for an empty one.
    stub.reply({404, std::string(2000, ' '), Mode::CloseEarly});
    json job = refresh(id).at("job");
    EXPECT_EQ(job.at("status"), "failed");
    EXPECT_EQ(job.at("error"), "The provider no longer has this video request.");
}

// A submission whose answer breaks off after its head: a client error still says nothing
// was started, while a successful answer whose body did not all come cannot be told, even
// when the part that came reads as an accepted id.
TEST_F(VideoGenerationTest, ASubmissionWhoseAnswerBreaksOffIsJudgedByItsStatusFirst) {
    using Mode = tovik::testing::StubProvider::Mode;
    struct Case {
        const char* name;
        tovik::testing::StubProvider::Reply reply;
        std::string job;
        std::string reservation;
    };
    // The 40 spaces after the closing brace are valid JSON whitespace, so a break among them
    // leaves text that still parses as a full answer with id int-6. Only the missing bytes show
    // that the answer is incomplete.
    const Case cases[] = {
        {"accepted", {200, R"({"id":"int-6"})" + std::string(40, ' '), Mode::CloseEarly}, "submission_unknown",
         "reserved"},
        {"refused", {400, R"({"error":{"code":400,"status":"INVALID_ARGUMENT"}})", Mode::CloseEarly}, "failed",
         "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM creative_generation_jobs; DELETE FROM media_cost_reservations");
        stub.reply(c.reply);
        json job = ok("start_step_video_generation", start({{"requestKey", c.name}}).dump());
        EXPECT_EQ(job.at("status"), c.job);
        EXPECT_EQ(text("SELECT status FROM media_cost_reservations"), c.reservation);
        // Empty in both cases: an id read from an incomplete answer is not stored, so a later
        // refresh cannot rely on it.
        EXPECT_EQ(text("SELECT provider_operation_id FROM creative_generation_jobs"), "");
    }
}

// What the reader makes of each thing an exchange can bring, within a limit of 8 bytes.
TEST(VideoResponseBodyTest, ReadsWithinItsLimitAndTellsABodyThatBrokeOff) {
    using namespace platform::http;
    const std::string too_large = "error:The video response exceeds Tovik\u2019s size limit.";
    const std::string interrupted = "error:The video response was interrupted.";
    struct Case {
        const char* name;
        HttpOutcome outcome;
        std::string read;  // "ok:" and the body, "error:" and the sentence, or "no answer"
    };
    // The limit is inclusive: 8 bytes pass, 9 do not. A declared length of 9 is refused even when
    // one byte came, and it is judged before the break, so "too large" wins over "interrupted". A
    // transport error or deadline counts as an answer only if it carries a status, and not when
    // the body passed the request's own bound, even with status 200.
    const Case cases[] = {
        {"a body of exactly the limit", HttpResponse{.status = 200, .body = "12345678"}, "ok:12345678"},
        {"an empty body", HttpResponse{.status = 200}, "ok:"},
        {"one byte over the limit", HttpResponse{.status = 200, .body = "123456789"}, too_large},
        {"a declared length over the limit with a short body",
         HttpResponse{.status = 200, .body = "1", .headers = {{"content-length", "9"}}}, too_large},
        {"a body that broke off",
         HttpTransportError{.message = "transfer closed", .answer_status = 200, .answer_headers = {{"content-length", "6"}}},
         interrupted},
        {"the time limit passed in the body", HttpDeadlinePassed{.answer_status = 200}, interrupted},
        {"a declared length over the limit, then the break",
         HttpTransportError{.message = "transfer closed", .answer_status = 200, .answer_headers = {{"content-length", "9"}}},
         too_large},
        {"no answer", HttpTransportError{.message = "Connection refused"}, "no answer"},
        {"the time limit passed before an answer", HttpDeadlinePassed{}, "no answer"},
        {"a body past the request's bound", HttpTransportError{.message = "too long", .body_too_large = true,
                                                               .answer_status = 200},
         "no answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<VideoAnswer> answer = video_answer(c.outcome);
        // Stays as it is when video_answer gives nothing, since the body reader needs an answer to
        // work on.
        std::string read = "no answer";
        if (answer) {
            auto body = read_video_response_body(*answer, 8);
            read = body ? "ok:" + *body : "error:" + body.error();
        }
        EXPECT_EQ(read, c.read);
    }
}

// Each address departs from the accepted form in one part: scheme, port, user information, path,
// then host. The key is passed along with the address, so these checks decide where it may be
// sent.
TEST(VideoDownloadTest, OnlyGooglesFileServiceBeforeAnyRequest) {
    for (const char* address : {"http://generativelanguage.googleapis.com/v1beta/files/a",
                                "https://generativelanguage.googleapis.com:8443/v1beta/files/a",
                                "https://user:pw@generativelanguage.googleapis.com/v1beta/files/a",
                                "https://generativelanguage.googleapis.com/v1/other",
                                "https://evil.example/v1beta/files/a"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(download_google_video(address, "key").error(), "Google returned a video outside its file service.");
    }
    // Text that does not parse as an address gets its own message, apart from a well-formed one
    // that points elsewhere.
    EXPECT_EQ(download_google_video("not a url", "key").error(), "Invalid Google video address.");
}

TEST(VideoInteractionTest, InteractionIdsAndBodies) {
    EXPECT_TRUE(is_valid_interaction_id(std::string(2048, 'a')));
    // One character past the 2048 limit, then ids that would change the refresh path they are
    // placed in: a parent segment, an empty one and an extra one.
    for (const std::string& id : {std::string(2049, 'a'), std::string(".."), std::string(""), std::string("a/b")}) {
        // Shortens the 2049-character id in the trace; on the empty string, substr from position 0
        // is still valid.
        SCOPED_TRACE(id.substr(0, 10));
        EXPECT_FALSE(is_valid_interaction_id(id));
    }
    VideoReference reference{"image/png", "png-bytes"};
    json body = json::parse(build_video_interaction_request("p", &reference, "16:9", "1080p", 6));
    // The reference image comes before the prompt in the input array.
    EXPECT_EQ(body.at("input")[0].at("type"), "image");
    EXPECT_EQ(body.at("input")[1].at("text"), "p");
    EXPECT_EQ(body.at("generation_config"), (json{{"video_config", {{"task", "image_to_video"}}}}));
    EXPECT_EQ(body.at("response_format").at("duration"), "6s");
}

}  // namespace
}  // namespace tovik::creative
