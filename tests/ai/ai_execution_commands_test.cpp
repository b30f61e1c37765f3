// AI skill calls end to end through the dispatcher: the test harness on the local
// providers, the recorded rows and the replay of a recorded answer, the early refusals,
// retries (a classification outside its allowed labels among them), a live call to a
// loopback stub that keeps its key out of every record, and fifty calls sharing one run
// budget.

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "ai/commands.h"
#include "ai/execution/commands.h"
#include "ai/provider_addresses.h"
#include "ai/stage_cancellation.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "platform/credentials/memory_credential_store.h"
#include "platform/credentials/system_credential_store.h"
#include "questions/missing_information_detection.h"
#include "questions/missing_information_request.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "ai_commands_fixture.h"
#include "upgrade/upgrade_list.h"

namespace tovik::ai::execution {
namespace {

using nlohmann::json;

// The scans look for this exact text, so it has to stay distinctive enough not to turn up in a
// table, a log line or an answer by chance. It is spliced unescaped into JSON bodies below, so it
// must hold no quote, backslash or control character.
constexpr const char* k_secret_key = "sk-live-91c3e0aa7f-never-store-me";

// A summarization request with one context item; `changes` replace or add request members.
std::string summary_request(const json& changes = json::object()) {
    // The context id "listing" is the one source an answer can cite, which is why the stubbed
    // answers below carry it in source_refs. The focus "price" is also relied on: the replay test
    // finds that word in the dumped text and swaps it, so it should occur nowhere else in the
    // request.
    json request = {{"skillId", "summarization"},
                    {"input", {{"focus", "price"}}},
                    {"context", json::array({json{{"id", "listing"},
                                                  {"category", "current_stage_inputs"},
                                                  {"value", {{"title", "Bike"}}},
                                                  {"provenance", {{"sourceType", "page"}, {"sourceId", "listing"},
                                                                  {"enteredByUser", false}, {"imported", false},
                                                                  {"aiGenerated", false}, {"userConfirmed", false},
                                                                  {"approvedForAutomaticReuse", false},
                                                                  {"timestamp", 5}, {"version", nullptr}}}}})},
                    {"modelSelection", json::object()},
                    {"policy", json::object()}};
    // The update is shallow, so a member given in `changes` replaces the default one whole.
    // Passing {"policy", {{"generationAllowed", false}}} is harmless because the default policy is
    // empty, but passing an "input" would drop the focus.
    request.update(changes);
    return json{{"input", request}}.dump();
}

// A classification of one message into "spam" or "ham", the message being its one context
// item; `changes` replace or add request members.
std::string classification_request(const json& changes = json::object()) {
    // Takes the inner request back out of the summary's envelope, so both kinds of request share
    // one context item and its provenance. The caller's changes are applied last and therefore win
    // over the skill and input set here.
    json request = json::parse(summary_request())["input"];
    request["skillId"] = "classification";
    // The order of the labels matters: the local provider picks the first, so the test that runs
    // it expects "spam".
    request["input"] = {{"item", {{"subject", "Win a prize"}}}, {"allowed_labels", json::array({"spam", "ham"})}};
    request.update(changes);
    return json{{"input", request}}.dump();
}

// A classification answer with `label`, citing the request's context item.
json classification_answer(std::string label) {
    // Builds only the structured output. A test passes it through responses_reply to get the
    // provider's response body around it.
    return json{{"label", std::move(label)}, {"reason", "It offers a prize."}, {"source_refs", json::array({"listing"})}};
}

// Adds the execution commands to the shared fixture, along with direct access to the store. Tests
// act through the dispatcher and then check the rows the call left behind.
class AiExecutionCommandsTest : public tovik::testing::AiCommandsFixture {
protected:
    // Held by shared pointer because the registered commands use the same object. A test can
    // therefore set resolve_step_route after SetUp has run and the next call picks it up.
    std::shared_ptr<AiExecutionServices> services = std::make_shared<AiExecutionServices>();

    // The base SetUp has to come first: it creates the migrated store, puts the in-memory
    // credential store in place and points the providers at the stub.
    void SetUp() override {
        AiCommandsFixture::SetUp();
        services->detector_input_schema = questions::missing_information_detector_input_schema();
        services->deterministic_detector = [](const json& input, std::span<const records::AiContextItem> context) {
            return questions::detect_missing_information_deterministically(input, context);
        };
        // Both sets of commands go into one table, since a test saves its OpenAI connection and
        // runs the harness through the same dispatcher.
        ai::register_commands(table);
        register_execution_commands(table, services);
    }
    // Opens a connection of its own for each batch and closes it on return, so the commands called
    // next find the rows through their own connections. Several statements may be given, separated
    // by semicolons.
    void execute(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(sql));
    }
    // Every text of every table, for scans.
    std::string whole_store() {
        // Reads the schema for the table names instead of listing them here, so a table added by a
        // later migration is scanned without a change to this helper.
        store::Database db = MUST(store::open_database());
        auto tables = MUST(db.prepare("SELECT name FROM sqlite_master WHERE type='table'"));
        std::vector<std::string> names;
        // The names are gathered before any table is read, which keeps the walk over the schema
        // separate from the queries that follow.
        while (MUST(tables.step()))
            names.push_back(MUST(tables.row().text(0)));
        std::string all;
        for (const std::string& name : names) {
            // The name is quoted as an identifier, so a table whose name is an SQL keyword can
            // still be read.
            auto rows = MUST(db.prepare("SELECT * FROM \"" + name + "\""));
            // The inner check passes over NULL columns. Each value ends with a newline, so a match
            // can't be put together from the end of one column and the start of the next.
            while (MUST(rows.step()))
                for (int column = 0; column < rows.row().column_count(); ++column)
                    if (auto text = rows.row().optional_text(column); text && *text)
                        all += **text + "\n";
        }
        return all;
    }
    // Returns the id of the saved connection, which is the value ai_requests keeps as
    // credential_reference.
    std::string ready_openai_connection() {
        json saved = ok("save_openai_provider_configuration", std::string(R"({"input":{"apiKey":")") + k_secret_key + "\"}}");
        // There is no WHERE clause, so every saved configuration becomes ready. That suits these
        // tests, which save one connection each; a test with two would need to name the row.
        execute("UPDATE ai_provider_configurations SET status='ready'");
        return saved["id"];
    }
};

// Follows one call through each table it should touch, then uses the recording it left as the
// source of a second call.
TEST_F(AiExecutionCommandsTest, TheHarnessRunsOnTheDeterministicProviderRecordsTheCallAndReplaysIt) {
    json result = ok("run_ai_test_harness", summary_request());
    EXPECT_EQ(result["status"], "completed");
    EXPECT_EQ(result["routing"]["providerId"], "deterministic");
    EXPECT_EQ(result["output"]["source_refs"], json::array({"listing"}));
    // Sets the baseline for the retry tests: an answer that validates at once takes one attempt.
    EXPECT_EQ(result["observability"]["providerAttemptCount"], 1);
    const std::string id = result["requestId"];
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE id='" + id + "' AND status='completed'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_usage_records WHERE request_id='" + id + "'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_replay_records WHERE source_request_id='" + id + "'"), 1);
    // A local run still gets a reservation row, settled at zero with the basis 'local', so
    // provider calls and free ones can be read from the same table.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_cost_reservations WHERE request_id='" + id +
                    "' AND settlement_basis='local' AND amount_usd=0"),
              1);
    // These two counts pin the number of timeline entries and validation stages, so adding or
    // removing a step in either means changing the number here.
    EXPECT_EQ(count("SELECT json_array_length(timeline_json) FROM ai_request_debug_snapshots WHERE request_id='" + id + "'"), 10);
    // No request id is needed while the store holds a single request. The check has to stay ahead
    // of the replay calls below, which would make the row it reads ambiguous.
    EXPECT_EQ(count("SELECT json_array_length(validation_stages_json) FROM ai_request_debug_snapshots"), 11);

    // The same input and context answer from the store; anything else does not.
    json replayed = ok("run_ai_test_harness", summary_request({{"providerKind", "replay"}}));
    EXPECT_EQ(replayed["status"], "completed");
    EXPECT_EQ(replayed["routing"]["providerId"], "replay");
    EXPECT_EQ(replayed["output"], result["output"]);
    EXPECT_EQ(replayed["usage"]["inputTokens"], 20);
    // Changes one word of the input and keeps skill and context as they were. "price" and "color"
    // both have five letters, but only the length of the removed word matters to replace().
    std::string other = summary_request({{"providerKind", "replay"}});
    other.replace(other.find("price"), 5, "color");
    EXPECT_EQ(call("run_ai_test_harness", other),
              "error:No sanitized replay matches this exact skill, prompt, input, and approved context");
}

// Separates two kinds of refusal. A well-formed request that may not run answers "ok:" with a
// failed status and a row in ai_requests; a request that names something unknown or out of date
// answers "error:".
TEST_F(AiExecutionCommandsTest, RefusalsAreRecordedResultsAndMistakesAreErrors) {
    // The worker and run exist because the request below names them as taskId and runId, and the
    // cancellation applies to a stage of that run.
    execute("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);"
            "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) "
            "VALUES ('run','w','running',1,'manual',1);");
    // Cancelled before the call starts, so the outcome must be cancelled_before_request and no
    // provider is reached.
    MUST(cancel_ai_stage("run", "stage"));
    json cancelled = ok("run_ai_test_harness", summary_request({{"taskId", "w"}, {"runId", "run"}, {"stageId", "stage"}}));
    EXPECT_EQ(cancelled["status"], "failed");
    EXPECT_EQ(cancelled["errorCategory"], "cancelled");
    EXPECT_EQ(cancelled["observability"]["cancellationOutcome"], "cancelled_before_request");

    // The classification input has no allowed_labels and the context is empty. The call stops at
    // the skill layer with a recorded result, not a dispatcher error.
    json preflight = ok("run_ai_test_harness",
                        R"({"input":{"skillId":"classification","input":{"item":1},"context":[],"modelSelection":{},"policy":{}}})");
    EXPECT_EQ(preflight["errorCategory"], "missing_information");
    EXPECT_EQ(preflight["observability"]["blockedPolicyLayer"], "skill");
    // Here the input is filled in and just the context is empty, which is enough to end as missing
    // information.
    json no_context = ok("run_ai_test_harness",
                         R"({"input":{"skillId":"summarization","input":{"focus":"x"},"context":[],"modelSelection":{},"policy":{}}})");
    EXPECT_EQ(no_context["errorCategory"], "missing_information");
    json off = ok("run_ai_test_harness", summary_request({{"policy", {{"generationAllowed", false}}}}));
    EXPECT_EQ(off["errorCategory"], "policy_failure");
    // This test saves no OpenAI connection, so asking for that provider finds nothing to route to
    // and the model stays "unresolved".
    json unrouted = ok("run_ai_test_harness", summary_request({{"providerKind", "openai"}}));
    EXPECT_EQ(unrouted["errorCategory"], "routing_failure");
    EXPECT_EQ(unrouted["routing"]["modelId"], "unresolved");
    EXPECT_EQ(unrouted["validation"]["outcome"], "provider_unavailable");
    // The five are the cancelled, preflight, no_context, off and unrouted calls. Another refusal
    // added above this line changes the number.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE status='failed'"), 5);
    // A refused call must leave no recording, or a later replay could answer from a result that
    // never existed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_replay_records"), 0);
    // Nothing was reserved either: each of the five stopped before an attempt could cost money.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_cost_reservations"), 0);

    EXPECT_EQ(call("run_ai_test_harness", R"({"input":{"skillId":"poetry","input":{},"context":[],"modelSelection":{},"policy":{}}})"),
              "error:AI skill not found");
    EXPECT_EQ(call("test_step_ai_prompt", R"({"input":{"workerId":"w","skillId":"summarization"}})"),
              "error:A safe no-side-effect prompt fixture is not available for this step yet");
    // No resolve_step_route is set in this test, and the answer is the same one that an unknown
    // step gets in APromptTestChecksTheStepTheUserReviewed.
    EXPECT_EQ(call("test_step_ai_prompt", R"({"input":{"workerId":"w","skillId":"grounded-message-composer","planStepId":"s1"}})"),
              "error:This saved step changed. Reopen the step before testing its prompt.");
}

// Covers two ways to fail twice: the provider gives no answer in time, or it gives one that
// doesn't validate. The first ends as "failed", the second as "validation_failed".
TEST_F(AiExecutionCommandsTest, RetryableFailuresAreRetriedOnce) {
    // The fixture times out on both attempts. One retry after the first attempt gives retryCount 1
    // and two requests in the usage.
    json timeout = ok("run_ai_test_harness", summary_request({{"providerKind", "mock"}, {"fixtureId", "provider_timeout"}}));
    EXPECT_EQ(timeout["status"], "failed");
    EXPECT_EQ(timeout["errorCategory"], "timeout");
    EXPECT_EQ(timeout["retryCount"], 1);
    EXPECT_EQ(timeout["observability"]["timeoutOutcome"], "timed_out");
    EXPECT_EQ(timeout["observability"]["retryReasons"], json::array({"timeout"}));
    EXPECT_EQ(timeout["usage"]["requests"], 2);

    json malformed = ok("run_ai_test_harness", summary_request({{"fixtureId", "malformed"}}));
    EXPECT_EQ(malformed["status"], "validation_failed");
    EXPECT_EQ(malformed["observability"]["providerAttemptCount"], 2);
    const std::string id = malformed["requestId"];
    // The snapshot is read directly because the retry's prompt and trace are checked as they were
    // stored, not as they were answered.
    store::Database db = MUST(store::open_database());
    auto prompt = MUST(db.prepare("SELECT rendered_prompt,retry_trace_json FROM ai_request_debug_snapshots WHERE request_id=?1"));
    MUST(prompt.bind_all(id));
    ASSERT_TRUE(MUST(prompt.step()));
    // The stored prompt is the one that includes the correction, so it shows what the retry sent
    // and not just the first wording.
    EXPECT_NE(MUST(prompt.row().text(0)).find("CORRECTION REQUIRED"), std::string::npos);
    json retries = json::parse(MUST(prompt.row().text(1)));
    // The trace has one entry per attempt, the last included: the first says why a retry was
    // allowed, the second why there was no other.
    ASSERT_EQ(retries.size(), 2u);
    EXPECT_EQ(retries[0]["retryClassification"], "retryable_validation");
    EXPECT_EQ(retries[1]["terminationReason"], "retry_limit_reached");
}

// Uses three providers' worth of behaviour: one that picks an allowed label, one that learns from
// the correction and one that never does.
TEST_F(AiExecutionCommandsTest, AClassificationOutsideTheAllowedLabelsIsAskedAgainAndNeverAccepted) {
    // The local provider answers with the first allowed label.
    json local = ok("run_ai_test_harness", classification_request());
    EXPECT_EQ(local["status"], "completed");
    EXPECT_EQ(local["output"]["label"], "spam");

    ready_openai_connection();
    // The provider keeps to the labels only once the correction names its mistake.
    const std::string correction = "$.label: Classification label is not allowed";
    // The first attempt's body lacks the correction, so it gets "eggs" and is rejected; the second
    // quotes the issue and gets "ham". The handler holds `correction` by reference, so that string
    // must outlive the calls it serves.
    stub.reply_by([&](const tovik::testing::StubProvider::Request& request) {
        bool corrected = request.body.find(correction) != std::string::npos;
        return tovik::testing::StubProvider::Reply{
            200, tovik::testing::responses_reply(classification_answer(corrected ? "ham" : "eggs"))};
    });
    // Counted before the call, so `earlier` is also the index of this call's first request,
    // whatever reached the stub before it.
    const std::size_t earlier = stub.requests().size();
    json retried = ok("run_ai_test_harness", classification_request({{"providerKind", "openai"}}));
    EXPECT_EQ(retried["status"], "completed");
    EXPECT_EQ(retried["output"]["label"], "ham");
    EXPECT_EQ(retried["retryCount"], 1);
    EXPECT_EQ(retried["observability"]["retryReasons"], json::array({"allowed_values"}));
    // An assertion that stops the test, because the next line indexes into the requests.
    ASSERT_EQ(stub.requests().size(), earlier + 2);
    // The first prompt must not mention the correction already, or the stub would have said "ham"
    // at once and no retry would have been tested.
    EXPECT_EQ(stub.requests()[earlier].body.find(correction), std::string::npos);

    // A fixed reply ignores the correction, so both attempts return "eggs" and the retry limit
    // ends the call.
    stub.reply({200, tovik::testing::responses_reply(classification_answer("eggs"))});
    json refused = ok("run_ai_test_harness", classification_request({{"providerKind", "openai"}}));
    EXPECT_EQ(refused["status"], "validation_failed");
    // The outcome describes the kind of issue, so it still reads retryable although no attempt is
    // left.
    EXPECT_EQ(refused["validation"]["outcome"], "retryable_invalid");
    EXPECT_EQ(refused["validation"]["issues"],
              json::array({json{{"category", "allowed_values"}, {"path", "$.label"},
                                {"message", "Classification label is not allowed"}, {"retryable", true}}}));
    EXPECT_EQ(refused["observability"]["providerAttemptCount"], 2);
}

// Makes three calls that could each leak the key in a different way: through the request, through
// a provider's error and through the model's own answer. The scans come at the end so that they
// cover the rows of all three.
TEST_F(AiExecutionCommandsTest, ALiveCallKeepsItsKeyOutOfTheStoreTheAnswersAndTheLog) {
    const std::string connection_id = ready_openai_connection();
    // The output text is itself a JSON document inside a JSON string, so its quotes are escaped
    // once more than those around it. The cost_usd given here is what the result must report as
    // actualCostUsd.
    stub.reply({200, R"({"id":"resp_9","output":[{"type":"message","content":[{"type":"output_text","text":)"
                     R"("{\"summary\":\"Cheap bike\",\"key_points\":[],\"source_refs\":[\"listing\"]}"}]}],)"
                     R"("usage":{"input_tokens":120,"output_tokens":30,"cost_usd":0.0001}})"});
    ::testing::internal::CaptureStderr();
    // A context value that carries a secret of the user's: sent to the provider, never stored.
    json body = json::parse(summary_request({{"providerKind", "openai"}}));
    // Put in after the request is built because `changes` can't reach inside the context item; a
    // shallow update would replace the whole array.
    body["input"]["context"][0]["value"]["apiKey"] = "user-pasted-secret";
    json live = ok("run_ai_test_harness", body.dump());
    EXPECT_EQ(live["status"], "completed");
    EXPECT_EQ(live["routing"]["providerId"], "openai");
    EXPECT_EQ(live["output"]["summary"], "Cheap bike");
    EXPECT_EQ(live["usage"]["actualCostUsd"], 0.0001);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE credential_reference='" + connection_id + "'"), 1);
    ASSERT_FALSE(stub.requests().empty());
    // This proves that the real key was sent. Without it, the scans below would also pass if the
    // call had never used the key.
    EXPECT_EQ(stub.requests().back().headers["authorization"], std::string("Bearer ") + k_secret_key);

    // A provider that echoes the key in its error body: the failure keeps nothing of it.
    stub.reply({401, std::string(R"({"error":{"message":"Incorrect API key provided: )") + k_secret_key + R"("}})"});
    // The category comes through while the provider's message, which contains the key, must not
    // reach the answer, the store or the log.
    json refused = ok("run_ai_test_harness", summary_request({{"providerKind", "openai"}}));
    EXPECT_EQ(refused["status"], "failed");
    EXPECT_EQ(refused["errorCategory"], "invalid_credentials");

    // A model that repeats the key in its answer: the answer shows it masked, as the
    // stored copies do.
    stub.reply({200, std::string(R"({"id":"resp_10","output":[{"type":"message","content":[{"type":"output_text",)")
                         + R"("text":"{\"summary\":\"Your key is )" + k_secret_key
                         + R"(\",\"key_points\":[],\"source_refs\":[\"listing\"]}"}]}],"usage":{"input_tokens":120,)"
                         + R"("output_tokens":30,"cost_usd":0.0001}})"});
    json repeated = ok("run_ai_test_harness", summary_request({{"providerKind", "openai"}}));
    EXPECT_EQ(repeated["status"], "completed");
    EXPECT_EQ(repeated["output"]["summary"], "Your key is [redacted]");
    std::string log = ::testing::internal::GetCapturedStderr();

    // Read after the log capture has ended and all calls are done, so one pass over the store
    // covers the successful and the refused rows.
    const std::string store_text = whole_store();
    for (const std::string& secret : {std::string(k_secret_key), std::string("user-pasted-secret")}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(store_text.find(secret), std::string::npos);
        EXPECT_EQ(log.find(secret), std::string::npos);
    }
    // The answers go back to the page that sent the context, so only the provider key is
    // held to them.
    EXPECT_EQ(answers.find(k_secret_key), std::string::npos);
    // Shows that masked text did reach the store, so the absence of the secrets above isn't due to
    // the values having been left out altogether.
    EXPECT_NE(store_text.find("[redacted]"), std::string::npos);
}

// All stages share one run and one limit, so the sum has to hold however the threads interleave.
// Checking the spend and then recording it in separate steps would let several stages pass on the
// same remaining amount.
TEST_F(AiExecutionCommandsTest, FiftyStagesAtOnceNeverSpendPastTheRunBudget) {
    ready_openai_connection();
    execute("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);"
            "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at) "
            "VALUES ('run','w','running',1,'manual',1);");
    // Each completed call costs 0.0007, so a budget of 0.01 has room for at most 14 of them: 14
    // cost 0.0098 and 15 would cost 0.0105. All fifty would come to 0.035.
    stub.reply({200, R"({"id":"r","output":[{"type":"message","content":[{"type":"output_text","text":)"
                     R"("{\"summary\":\"s\",\"key_points\":[],\"source_refs\":[\"listing\"]}"}]}],)"
                     R"("usage":{"input_tokens":120,"output_tokens":30,"cost_usd":0.0007}})"});
    const double budget = 0.01;
    std::vector<std::thread> stages;
    // Sized in advance, so each thread writes its own element and the vector never grows while
    // they run. No lock is needed for that.
    std::vector<std::string> statuses(50);
    for (int index = 0; index < 50; ++index)
        stages.emplace_back([&, index] {
            // The stage ids differ, so the calls are separate stages, while runId and
            // maxRunCostUsd are the same for all.
            std::string body = summary_request({{"providerKind", "openai"}, {"taskId", "w"}, {"runId", "run"},
                                                {"stageId", "stage-" + std::to_string(index)},
                                                {"policy", {{"maxRunCostUsd", budget}}}});
            // Dispatches directly instead of through call(), which appends to the fixture's
            // `answers` string and has no lock around it.
            auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, "run_ai_test_harness",
                                                     body.c_str());
            table.dispatch_command(test_call.call);
            test_call.answer->wait();
            json answer = test_call.answer->value();
            statuses[static_cast<std::size_t>(index)] = answer.value("status", "error");
        });
    // Every thread is joined before the statuses are read and before the locals they capture by
    // reference go out of scope.
    for (std::thread& stage : stages)
        stage.join();
    std::int64_t completed = std::ranges::count(statuses, "completed");
    // The two bounds rule out a budget that refuses everything and one that refuses nothing. The
    // exact number depends on timing and is left open.
    EXPECT_GT(completed, 0);
    EXPECT_LT(completed, 50);
    store::Database db = MUST(store::open_database());
    double spent = MUST(spent_in_budget_scope(db, BudgetScopeColumn::RunId, std::string("run"), std::nullopt));
    EXPECT_LE(spent, budget);
    // The stages turned away by the budget have a row too, so the count is fifty and not the
    // number completed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE run_id='run'"), 50);
}

// An answer body or answer text nested far deeper than the JSON reader allows is an
// unreadable answer like any other: a recorded failure, and the process lives on.
TEST_F(AiExecutionCommandsTest, AnswersNestedTooDeeplyEndAsRecordedFailures) {
    ready_openai_connection();
    // nested(2) gives "[[]]". Brackets need no escaping, so the same text serves as a whole body
    // or, unchanged, inside a JSON string.
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    auto with_output_text = [](const std::string& text) {
        return R"({"id":"r","output":[{"type":"message","content":[{"type":"output_text","text":")" + text +
               R"("}]}],"usage":{"input_tokens":120,"output_tokens":30}})";
    };
    // The first case fails when the response body is parsed. In the other two the body parses,
    // because the brackets are just characters of a string, and the failure comes when that string
    // is parsed as the structured output. The two messages tell these apart.
    struct Case {
        const char* name;
        std::string body;
        const char* message;
    } const cases[] = {
        {"response body", nested(100000), "OpenAI returned malformed JSON"},
        {"output text", with_output_text(nested(14000)), "OpenAI structured output was not valid JSON"},
        {"deepest output text", with_output_text(nested(100000)), "OpenAI structured output was not valid JSON"},
    };
    std::int64_t recorded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply({200, c.body});
        json failed = ok("run_ai_test_harness", summary_request({{"providerKind", "openai"}}));
        EXPECT_EQ(failed["status"], "failed");
        EXPECT_EQ(failed["errorCategory"], "malformed_response");
        EXPECT_NE(failed.dump().find(c.message), std::string::npos) << failed.dump();
        // A result without a requestId falls back to an empty id, which makes this check fail with
        // a count instead of ending the test with an exception.
        EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE id='" + failed.value("requestId", "") +
                        "' AND status='failed'"),
                  1);
        // One row more per case shows that each failure is recorded once and that the process goes
        // on to serve the next call.
        EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), ++recorded);
    }
}

// Reported token counts that no call could have used make the usage unknown: the call is
// recorded, charged at its reserved ceiling and never priced from them. A cost that is not
// finite is passed over, as a negative one is.
TEST_F(AiExecutionCommandsTest, ImplausibleUsageIsUnknownAndACostBeyondRangeIsIgnored) {
    ready_openai_connection();
    // The summary is valid in every case, so only the usage can change the result. The usage is
    // pasted in as text because a json value can't carry 1e309: it is past the largest double, and
    // an infinity is dumped as null.
    auto answer = [](const std::string& usage) {
        return R"({"id":"r","output":[{"type":"message","content":[{"type":"output_text","text":)"
               R"("{\"summary\":\"s\",\"key_points\":[],\"source_refs\":[\"listing\"]}"}]}],"usage":)" +
               usage + "}";
    };
    // A finite cost from the provider settles the reservation as "provider". Failing that,
    // believable counts are priced and settle it as "estimated". With neither, it stays
    // "reserved". For example, 120 and 30 tokens with a cost of 1e309 lose the cost but keep the
    // counts, so the basis is "estimated".
    struct Case {
        const char* name;
        std::string usage;
        const char* basis;  // how the attempt's reservation ends
    } const cases[] = {
        {"largest unsigned count", R"({"input_tokens":18446744073709551615,"output_tokens":30})", "reserved"},
        {"above the signed range", R"({"input_tokens":120,"output_tokens":9223372036854775808})", "reserved"},
        {"above the context limit", R"({"input_tokens":2000000,"output_tokens":30})", "reserved"},
        {"cached tokens",
         R"({"input_tokens":120,"output_tokens":30,"input_tokens_details":{"cached_tokens":18446744073709551615}})",
         "reserved"},
        {"absurd count with a cost", R"({"input_tokens":18446744073709551615,"output_tokens":30,"cost_usd":0.0001})",
         "provider"},
        {"cost beyond range", R"({"input_tokens":120,"output_tokens":30,"cost_usd":1e309})", "estimated"},
        {"cost beyond range and absurd counts",
         R"({"input_tokens":18446744073709551615,"output_tokens":18446744073709551615,"cost_usd":-1e999})",
         "reserved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply({200, answer(c.usage)});
        json result = ok("run_ai_test_harness", summary_request({{"providerKind", "openai"}}));
        // Odd usage must not cost the user the answer, so the call completes in every case.
        ASSERT_EQ(result["status"], "completed") << result.dump();
        const std::string id = result["requestId"];
        EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE id='" + id + "'"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ai_usage_records WHERE request_id='" + id + "'"), 1);
        const bool unknown = std::string_view(c.basis) == "reserved";
        EXPECT_EQ(result["usage"]["costUnknown"], unknown);
        // One impossible count discards the others with it: "above the signed range" reports a
        // plausible 120 input tokens, yet they come back null. Only the case with two believable
        // counts keeps them.
        EXPECT_EQ(result["usage"]["inputTokens"].is_null(), std::string_view(c.name) != "cost beyond range");
        // An estimate is never shown as an actual cost, so the field is filled only when the
        // provider's own figure was used.
        if (std::string_view(c.basis) != "provider") {
            EXPECT_TRUE(result["usage"]["actualCostUsd"].is_null());
        }
        const double ceiling = result["observability"]["requestCostCeilingUsd"];
        store::Database db = MUST(store::open_database());
        // An open reservation has no settlement basis yet, and COALESCE turns that NULL into the
        // word the cases use.
        auto reservation = MUST(db.prepare(
            "SELECT amount_usd,status,COALESCE(settlement_basis,'reserved') FROM ai_cost_reservations WHERE request_id=?1"));
        MUST(reservation.bind_all(id));
        ASSERT_TRUE(MUST(reservation.step()));
        EXPECT_EQ(MUST(reservation.row().text(2)), c.basis);
        EXPECT_EQ(MUST(reservation.row().text(1)), unknown ? "reserved" : "settled");
        const double amount = MUST(reservation.row().optional_real(0)).value_or(-1);
        if (std::string_view(c.basis) == "provider")
            EXPECT_EQ(amount, 0.0001);
        else
            EXPECT_LE(amount, ceiling);
        // No second row: each of these calls made one reservation, so odd usage alone brings no
        // further attempt.
        EXPECT_FALSE(MUST(reservation.step()));
    }
}

// Checks that a prompt test runs only against the account and model the user was shown, first by
// four refusals and then by a call that matches the saved step.
TEST_F(AiExecutionCommandsTest, APromptTestChecksTheStepTheUserReviewed) {
    const std::string connection_id = ready_openai_connection();
    execute("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1);");
    // Stands in for the saved plan. It knows one step and returns an empty optional for others,
    // which is not an error in itself; the command turns it into "This saved step changed". The
    // account and model set here are what expectedAccount and expectedModel are compared with.
    services->resolve_step_route = [&](store::Database&, std::string_view task_id, std::string_view skill_id,
                                       const std::optional<std::string>&, const std::optional<std::string>& stage_id)
        -> Result<std::optional<records::ResolvedAiExecution>> {
        if (task_id != "w" || skill_id != "grounded-message-composer" || stage_id != "s1")
            return std::optional<records::ResolvedAiExecution>();
        records::ResolvedAiExecution resolved;
        resolved.step_id = "s1";
        resolved.provider_id = "openai";
        resolved.model_id = "gpt-5.6-luna";
        resolved.credential_reference = connection_id;
        resolved.prompt_id = "grounded-message-composer";
        resolved.prompt_version = 1;
        resolved.approval_policy = "ask_first";
        resolved.selection_sources = json{{"credential", "step_override"}};
        resolved.parameters = json::object();
        resolved.budget_policy = json::object();
        resolved.fallback_chain = json::array();
        resolved.policy_conflicts = json::array();
        return std::optional(resolved);
    };
    // Returns the raw answer, since the refusals below are compared as "error:" text and ok()
    // would fail on them.
    auto test = [&](const json& review) {
        json input = {{"workerId", "w"}, {"skillId", "grounded-message-composer"}};
        input.update(review);
        return call("test_step_ai_prompt", json{{"input", input}}.dump());
    };
    EXPECT_EQ(test({{"planStepId", "s1"}}), "error:Choose a billing account before testing this prompt.");
    // The account matches here, so the model is the only difference and must be the one named in
    // the message.
    EXPECT_EQ(test({{"planStepId", "s1"}, {"expectedAccount", connection_id}, {"expectedModel", "gpt-5.6-terra"}}),
              "error:The saved model changed. Reopen the step before testing its prompt.");
    EXPECT_EQ(test({{"planStepId", "s1"}, {"expectedAccount", "provider_other"}}),
              "error:The billing account changed. Reopen the step to review its account before testing.");
    EXPECT_EQ(test({{"planStepId", "s2"}, {"expectedAccount", connection_id}}),
              "error:This saved step changed. Reopen the step before testing its prompt.");
    // Unlike the harness refusals, these four leave no row, because the command answers with an
    // error before an AI request is recorded.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);

    // The request has no context of its own, so the reply cites "prompt-test-input" as its source
    // instead of an id given by the test.
    stub.reply({200, R"({"id":"resp_2","output":[{"type":"message","content":[{"type":"output_text","text":)"
                     R"("{\"message_body\":\"Hi, is it still available?\",\"subject\":null,\"intent\":\"availability_question\",)"
                     R"(\"used_source_ids\":[\"prompt-test-input\"],\"claim_annotations\":[],\"missing_information\":[],)"
                     R"(\"requires_review\":true,\"validation_notes\":[],\"suggested_questions\":[],)"
                     R"(\"generation_summary\":\"g\"}"}]}],"usage":{"input_tokens":200,"output_tokens":40,"cost_usd":0.0002}})"});
    std::string answer = test({{"planStepId", "s1"}, {"expectedAccount", connection_id}, {"expectedModel", "gpt-5.6-luna"}});
    ASSERT_TRUE(answer.starts_with("ok:")) << answer;
    json result = json::parse(answer.substr(3));
    EXPECT_EQ(result["status"], "completed");
    EXPECT_EQ(result["routing"]["modelId"], "gpt-5.6-luna");
    EXPECT_EQ(result["validation"]["humanReviewRequired"], true);
    // The step id is stored both as the plan step and as the stage, which lets the row be found
    // from either side.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE plan_step_id='s1' AND stage_id='s1' AND credential_reference='" +
                    connection_id + "'"),
              1);

    // A request that asks for the deterministic provider keeps it under the same step.
    json deterministic = ok("run_ai_test_harness",
                            json{{"input", {{"skillId", "grounded-message-composer"}, {"taskId", "w"}, {"stageId", "s1"},
                                            {"providerKind", "deterministic"}, {"input", json::object()},
                                            {"context", json::array()}, {"modelSelection", json::object()},
                                            {"policy", json::object()}}}}
                                .dump());
    // The resolver still returns openai for this task and stage, so the result shows that an
    // explicit providerKind takes precedence over the saved step.
    EXPECT_EQ(deterministic["routing"]["providerId"], "deterministic");
}

// The limit is compared with the highest cost the attempt could reach, worked out in advance, so
// the refusal needs no answer from the provider.
TEST_F(AiExecutionCommandsTest, ACostCeilingBelowTheAttemptRefusesBeforeAnyProviderCall) {
    ready_openai_connection();
    json refused = ok("run_ai_test_harness",
                      summary_request({{"providerKind", "openai"}, {"policy", {{"maxRequestCostUsd", 0.0001}}}}));
    EXPECT_EQ(refused["errorCategory"], "request_budget_exhausted");
    EXPECT_EQ(refused["validation"]["issues"][0]["message"],
              "The estimated maximum cost for this attempt exceeds the configured $0.0001 limit");
    EXPECT_EQ(refused["observability"]["blockedPolicyLayer"], "skill");
    EXPECT_EQ(refused["observability"]["providerAttemptCount"], 0);
    // Looks at the whole test, so saving the connection must not have called the stub either.
    EXPECT_TRUE(stub.requests().empty());
}

TEST_F(AiExecutionCommandsTest, AnAbnormalEndLeavesTheCoordinatorUnavailable) {
    // The poisoned lock is process-wide, so the call runs in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The resolver throws in the first call. The second has no resolver and no taskId, so nothing
    // in it could fail by itself, and it must still be refused. The child exits with 0 only if
    // both calls gave the expected message, which is how the outcome gets back to the parent.
    EXPECT_EXIT(
        {
            services->resolve_step_route = [](store::Database&, std::string_view, std::string_view,
                                              const std::optional<std::string>&,
                                              const std::optional<std::string>&)
                -> Result<std::optional<records::ResolvedAiExecution>> { throw std::runtime_error("broken"); };
            const std::string poisoned = "error:The AI execution coordinator is unavailable";
            bool first = call("run_ai_test_harness", summary_request({{"taskId", "w"}})) == poisoned;
            services->resolve_step_route = nullptr;
            bool later = call("run_ai_test_harness", summary_request()) == poisoned;
            std::exit(first && later ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Pins the size and order of the catalogue, so adding a skill, a prompt or a context category
// means updating the numbers here.
TEST_F(AiExecutionCommandsTest, TheRegistryListsTheCatalogue) {
    json registry = ok("get_ai_foundation_registry", "{}");
    EXPECT_EQ(registry["skills"].size(), 13u);
    EXPECT_EQ(registry["prompts"].size(), 13u);
    EXPECT_EQ(registry["contextCategories"].size(), 18u);
    // Read by position, so moving a skill in the list breaks this check even if no schema has
    // changed.
    EXPECT_EQ(registry["skills"][7]["inputSchema"]["required"].size(), 18u);
    EXPECT_EQ(registry["prompts"][0]["template"].get<std::string>().substr(0, 9), "Turn the ");
}

}  // namespace
}  // namespace tovik::ai::execution
