// The provider connection commands through the dispatcher, JSON in and JSON out, with
// keys in an in-memory credential store and the providers played by a loopback stub.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ai/commands.h"
#include "ai/provider_adapter.h"
#include "ai/provider_addresses.h"
#include "ai/provider_connection_queries.h"
#include "ai/provider_connections.h"
#include "ai/stage_cancellation.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "platform/credentials/memory_credential_store.h"
#include "platform/credentials/system_credential_store.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "ai_commands_fixture.h"
#include "stub_provider.h"
#include "upgrade/upgrade_list.h"

namespace tovik::ai {
namespace {

using nlohmann::json;

// A distinctive text, so that a search for it in files, output and answers cannot match by chance.
constexpr const char* k_secret_key = "sk-live-4d9b2f7a1c-do-not-leak";

// The commands join the table in SetUp, so each test body can call them at once. Tests speak to
// them with JSON text, then look behind them: SQL for the rows, `keys` for the credential store,
// `stub` for what went over the wire.
class ProviderConnectionCommandsTest : public tovik::testing::AiCommandsFixture {
protected:
    void SetUp() override {
        AiCommandsFixture::SetUp();
        register_commands(table);
    }
};

TEST_F(ProviderConnectionCommandsTest, ASavedConnectionKeepsItsKeyOnlyInTheCredentialStore) {
    // The key goes in with two blanks on either side; the read from the credential store below
    // expects it without them.
    json saved = ok("save_openai_provider_configuration",
                    std::string(R"({"input":{"apiKey":"  )") + k_secret_key + R"(  ","generalModel":"gpt-5.6-terra"}})");
    EXPECT_EQ(saved["displayName"], "OpenAI");
    EXPECT_EQ(saved["status"], "not_configured");
    EXPECT_EQ(saved["baseUrl"], stub.base_address());
    // A braced list of pairs that each begin with a string becomes a JSON object here, not an
    // array of arrays.
    EXPECT_EQ(saved["capabilityDefaults"], json({{"image_generation", "gpt-image-2"}, {"video_generation", "sora-2"}}));
    EXPECT_EQ(saved["authorizationScopes"], json::array({"general_generation"}));
    EXPECT_EQ(saved["lastErrorHelp"], nullptr);
    // The answer leaves out where the key is kept; the test has to take the reference from the
    // row.
    EXPECT_FALSE(saved.contains("secretReference"));
    const std::string id = saved["id"];
    EXPECT_TRUE(id.starts_with("provider_"));
    // The prefix "provider_" takes 9 of the 49 characters, which leaves 40 for the part that
    // follows it.
    EXPECT_EQ(id.size(), 49u);

    const std::string reference = text("SELECT secret_reference FROM ai_provider_configurations");
    // The row holds a 33-character prefix and then the entry name, and the credential store is
    // asked by the entry name alone. Later tests cut the same prefix in SQL with substr(..., 34),
    // because SQLite counts characters from 1.
    const std::string entry = reference.substr(std::string("keychain:app.tovik.desktop.ai.v2:").size());
    EXPECT_EQ(entry.size(), 94u);
    EXPECT_EQ(keys.read(credential_target(entry)).value(), k_secret_key);  // trimmed
    // No deletion may stay queued after a plain save, since a queued entry names a key that is due
    // to be deleted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_pending_key_deletions"), 0);

    json listed = ok("list_ai_provider_configurations", "{}");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);

    // A replaced key moves to a new slot; the old one is deleted.
    json replaced = ok("save_openai_provider_configuration",
                       R"({"input":{"id":")" + id + R"(","apiKey":"sk-second","expectedRevision":)" +
                           std::to_string(saved["updatedAt"].get<std::int64_t>()) + "}}");
    // The second save named no model, so an omitted field keeps its stored value rather than going
    // back to a default.
    EXPECT_EQ(replaced["generalModel"], "gpt-5.6-terra");
    EXPECT_NE(text("SELECT secret_reference FROM ai_provider_configurations"), reference);
    // A missing entry reads as a failed result, which is false. With the size of 1 below, this
    // shows that the new key replaced the old one and did not merely join it.
    EXPECT_FALSE(keys.read(credential_target(entry)));
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_pending_key_deletions"), 0);
}

TEST_F(ProviderConnectionCommandsTest, SavesThatCannotGoAheadChangeNothing) {
    // This one connection and its key are the state that each refused save below must leave as it
    // was.
    json openai = ok("save_openai_provider_configuration", R"({"input":{"apiKey":"sk-1"}})");
    const std::string id = openai["id"];
    struct Case {
        const char* command;
        std::string body;
        const char* error;
    };
    // The second case has both an empty key and an unsupported model and expects the sentence
    // about the model, so the model is checked before the key. The fifth sends an OpenAI
    // connection's id to the Claude command. The sixth sends revision 1, which is not the row's
    // updatedAt. The last passes the input checks and fails only when its 65,537 characters reach
    // the credential store.
    const Case cases[] = {
        {"save_openai_provider_configuration", R"({"input":{"apiKey":"   "}})", "Enter an API key for this connection."},
        {"save_openai_provider_configuration", R"({"input":{"apiKey":"","generalModel":"gpt-3"}})",
         "Choose a supported OpenAI model for this connection."},
        {"save_claude_provider_configuration", R"({"input":{"apiKey":"k","generalModel":"claude-x"}})",
         "Choose Claude Sonnet 5.5 for this connection."},
        {"save_google_provider_configuration", R"({"input":{"apiKey":"k","imageModel":"other"}})",
         "Choose Nano Banana 2 or Nano Banana 2 Lite"},
        {"save_claude_provider_configuration", R"({"input":{"id":")" + id + R"(","apiKey":"k"}})",
         "The selected connection was removed or belongs to a different provider. Reopen Settings."},
        {"save_openai_provider_configuration", R"({"input":{"id":")" + id + R"(","apiKey":"k","expectedRevision":1}})",
         "This connection changed. Reopen it before replacing its key."},
        {"save_openai_provider_configuration", R"({"input":{"apiKey":")" + std::string(65'537, 'k') + R"("}})",
         "Could not save the API key. The system credential store denied access to the saved API key: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::string answer = call(c.command, c.body);
        // Only the beginning is compared, because the credential store sentence ends in a colon
        // and goes on with the store's own detail.
        EXPECT_TRUE(answer.starts_with(std::string("error:") + c.error)) << answer;
        // The counts are taken after each case, so the trace names the case that left something
        // behind. For the last case they also show that a save which fails at the credential store
        // leaves neither a row nor a queued deletion.
        EXPECT_EQ(count("SELECT COUNT(*) FROM ai_provider_configurations"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM ai_pending_key_deletions"), 0);
        EXPECT_EQ(keys.size(), 1u);
    }
}

TEST_F(ProviderConnectionCommandsTest, TheConnectionTestStoresWhatTheProviderAnswered) {
    json openai = ok("save_openai_provider_configuration", std::string(R"({"input":{"apiKey":")") + k_secret_key + "\"}}");
    json claude = ok("save_claude_provider_configuration", R"({"input":{"apiKey":"sk-claude"}})");
    const std::string test_openai = R"({"id":")" + openai["id"].get<std::string>() + "\"}";
    const std::string test_claude = R"({"id":")" + claude["id"].get<std::string>() + "\"}";

    // `body` points at one of the two strings above, which outlive the table. `category` is JSON
    // so that nullptr can stand for the null expected of a ready connection.
    struct Case {
        const char* name;
        const std::string* body;
        int status;
        std::string reply;
        const char* expected_status;
        json category;
    };
    // A 200 alone does not make a connection ready. For OpenAI the list must hold a usable id: an
    // empty list gives no_accessible_models, an id of two blanks gives invalid_model_list. For
    // Claude the model must also report structured output as supported. A 429 whose body says
    // insufficient_quota is reported as quota. The order matters too: the request checks after the
    // loop need an OpenAI case first and a Claude case last.
    const Case cases[] = {
        {"openai lists a model", &test_openai, 200, R"({"data":[{"id":"gpt-5.6-terra"}]})", "ready", nullptr},
        {"openai lists nothing", &test_openai, 200, R"({"data":[]})", "unavailable", "no_accessible_models"},
        {"openai blank ids", &test_openai, 200, R"({"data":[{"id":"  "}]})", "unavailable", "invalid_model_list"},
        {"refused key", &test_openai, 401, "{}", "invalid_credentials", "invalid_credentials"},
        {"quota", &test_openai, 429, R"({"error":{"code":"insufficient_quota"}})", "unavailable", "provider_quota"},
        {"server error", &test_openai, 500, "", "unavailable", "transient_provider_failure"},
        {"claude with structured output", &test_claude, 200,
         R"({"type":"model","id":"claude-sonnet-5-5","capabilities":{"structured_outputs":{"supported":true}}})", "ready",
         nullptr},
        {"claude without", &test_claude, 200, R"({"type":"model","id":"claude-sonnet-5-5"})", "unavailable",
         "structured_output_unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply has to be in place before the command runs, because the request is sent and
        // answered within the call.
        stub.reply({c.status, c.reply});
        // A refused key or a failing provider is still a successful command: the answer is "ok"
        // and the verdict stands in its status and category.
        json tested = ok("test_ai_provider_configuration", *c.body);
        EXPECT_EQ(tested["status"], c.expected_status);
        EXPECT_EQ(tested["lastErrorCategory"], c.category);
        // The time of the test is set for failures as well as for ready connections.
        EXPECT_NE(tested["lastTestedAt"], nullptr);
    }
    auto seen = stub.requests();
    ASSERT_FALSE(seen.empty());
    // The first request is the OpenAI model list with the key as a bearer token; the last is
    // Claude's, which asks for a single model by name and carries a version header.
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/v1/models");
    EXPECT_EQ(seen[0].headers["authorization"], std::string("Bearer ") + k_secret_key);
    EXPECT_EQ(seen.back().path, "/v1/models/claude-sonnet-5-5");
    EXPECT_EQ(seen.back().headers["anthropic-version"], "2026-10-21");

    // Without its key no request is sent.
    keys.remove(credential_target(text("SELECT substr(secret_reference, 34) FROM ai_provider_configurations WHERE "
                                       "provider_id='anthropic'")));
    // Removing the stored entry is not enough, because the tests above have already read this key
    // and it may be held in memory under the same entry name.
    forget_cached_api_key(text("SELECT substr(secret_reference, 34) FROM ai_provider_configurations WHERE "
                               "provider_id='anthropic'"));
    // The count before the call is compared with the count after it, which shows that the missing
    // key was noticed before anything was sent.
    const std::size_t before = stub.requests().size();
    json tested = ok("test_ai_provider_configuration", test_claude);
    EXPECT_EQ(tested["lastErrorCategory"], "credential_unavailable");
    EXPECT_EQ(tested["lastErrorHelp"], "Unlock the secure credential store or replace the saved key, then test the connection.");
    EXPECT_EQ(stub.requests().size(), before);
    // An unknown id is an error of the command itself, unlike a failed test, which has a
    // connection to report on.
    EXPECT_EQ(call("test_ai_provider_configuration", R"({"id":"nobody"})"),
              "error:This connection was removed or disabled.");
}

TEST_F(ProviderConnectionCommandsTest, RemovalWaitsForALockedCredentialStoreAndARepeatFinishesIt) {
    json saved = ok("save_google_provider_configuration", R"({"input":{"apiKey":"g-key"}})");
    EXPECT_EQ(saved["capabilityDefaults"],
              json({{"image_generation", "gemini-3.1-flash-image"}, {"video_generation", "gemini-omni-1.2-flash"}}));
    const std::string body = R"({"id":")" + saved["id"].get<std::string>() + "\"}";
    // Both refusals come before the store is locked: an id that matches no row, and a revision of
    // 5, which is not the saved updatedAt. Neither may start the removal, or the steps below would
    // begin from another state.
    EXPECT_EQ(call("remove_ai_provider_configuration", R"({"id":"nobody"})"), "error:Provider configuration not found");
    EXPECT_EQ(call("remove_ai_provider_configuration", R"({"id":")" + saved["id"].get<std::string>() +
                                                           R"(","expectedRevision":5})"),
              "error:This connection changed. Review the current account before removing it.");

    // Removal first marks the row and queues its key for deletion, then deletes the key. With the
    // store locked the first part stays and the second fails, which leaves a state that a repeat
    // can finish.
    keys.set_accessible(false);
    std::string answer = call("remove_ai_provider_configuration", body);
    EXPECT_TRUE(answer.starts_with(
        "error:This connection is disabled. Unlock the system credential store and retry removal. "))
        << answer;
    // Status and the enabled flag are joined into one text, so the trailing 0 means disabled.
    EXPECT_EQ(text("SELECT status||enabled FROM ai_provider_configurations"), "removal_pending0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_pending_key_deletions"), 1);
    // A save may not bring back a connection whose removal has begun, even though its row and id
    // still exist.
    EXPECT_TRUE(call("save_google_provider_configuration",
                     R"({"input":{"id":")" + saved["id"].get<std::string>() + R"(","apiKey":"x"}})")
                    .starts_with("error:Finish removing this connection in Settings."));

    keys.set_accessible(true);
    // The same arguments as the failed call now complete it: the row, the queued deletion and the
    // key are all gone afterwards.
    EXPECT_EQ(call("remove_ai_provider_configuration", body), "ok:null");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_provider_configurations"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_pending_key_deletions"), 0);
    EXPECT_EQ(keys.size(), 0u);
}

TEST_F(ProviderConnectionCommandsTest, ACancelledStageStaysCancelledForItsExactRunAndStage) {
    // A run id of blanks counts as missing, and the refusal comes before any row is written.
    EXPECT_EQ(call("cancel_ai_stage", R"({"runId":" ","stageId":"s"})"),
              "error:A run and stage are required for cancellation");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_cancellations"), 0);
    // The second, identical call also succeeds but adds no row, so a caller may repeat a
    // cancellation.
    EXPECT_EQ(call("cancel_ai_stage", R"({"runId":" r1","stageId":"s2"})"), "ok:null");
    EXPECT_EQ(call("cancel_ai_stage", R"({"runId":" r1","stageId":"s2"})"), "ok:null");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_cancellations"), 1);
    store::Database db = MUST(store::open_database());
    using Id = std::optional<std::string>;
    EXPECT_TRUE(MUST(is_ai_stage_cancelled(db, Id(" r1"), Id("s2"))));
    // Ids are compared as they were sent: " r1" with its leading blank is another run than "r1".
    // The blank check above refuses empty ids but does not trim the ones it accepts.
    EXPECT_FALSE(MUST(is_ai_stage_cancelled(db, Id("r1"), Id("s2"))));
    // Without a stage there is no exact pair to match, so the run does not count as cancelled.
    EXPECT_FALSE(MUST(is_ai_stage_cancelled(db, Id(" r1"), std::nullopt)));
    EXPECT_TRUE(call("cancel_ai_stage", R"({"runId":"r1"})").starts_with("error:invalid args `stageId`"));
}

TEST_F(ProviderConnectionCommandsTest, QueriesFindUsableConnectionsAndMediaKeys) {
    store::Database db = MUST(store::open_database());
    // With no connection saved the answer is "openai", so callers get a provider name even then.
    EXPECT_EQ(MUST(preferred_configured_ai_provider(db)), "openai");
    json claude = ok("save_claude_provider_configuration", R"({"input":{"apiKey":"sk-claude"}})");
    // The saved Claude connection is preferred although no connection test has run yet.
    EXPECT_EQ(MUST(preferred_configured_ai_provider(db)), "anthropic");
    json older = ok("save_google_provider_configuration", R"({"input":{"apiKey":"g-old","displayName":"Old"}})");
    json newer = ok("save_google_provider_configuration", R"({"input":{"apiKey":"g-new","displayName":"New"}})");
    // Readiness is written straight into the rows, which spares a connection test for each
    // provider.
    MUST(db.execute("UPDATE ai_provider_configurations SET status='ready'"));
    // The two saves may fall on the same timestamp, so "Old" is moved back by 1000 to make the
    // order certain.
    MUST(db.execute("UPDATE ai_provider_configurations SET created_at=created_at-1000 WHERE display_name='Old'"));
    // Two ready Google connections give one provider id, as the result is a set.
    EXPECT_EQ(MUST(list_ready_ai_provider_ids(db)), (std::set<std::string>{"anthropic", "google"}));

    auto media = MUST(resolve_media_provider_credential("google", std::nullopt, "video_generation"));
    // With no connection named, the one created first is used; the call after this shows that a
    // given id overrides that choice.
    EXPECT_EQ(media.connection_id, older["id"]);
    EXPECT_EQ(media.api_key, "g-old");
    EXPECT_EQ(MUST(resolve_media_provider_credential("google", newer["id"].get<std::string>(), "video_generation")).api_key,
              "g-new");
    EXPECT_EQ(resolve_media_provider_credential("openai", std::nullopt, "video_generation").error(),
              "Connect a openai account that supports video generation before continuing");
    // Capabilities that cannot be parsed make the connection unusable for media, although its
    // status is ready and its key is stored.
    MUST(db.execute("UPDATE ai_provider_configurations SET capabilities_json='not json' WHERE display_name='New'"));
    EXPECT_FALSE(resolve_media_provider_credential("google", newer["id"].get<std::string>(), "image_generation"));

    // The reference is taken before the key is replaced, as a caller would hold it while the
    // connection changes underneath.
    const std::string reference = text("SELECT secret_reference FROM ai_provider_configurations WHERE provider_id='anthropic'");
    const std::string claude_id = claude["id"];
    EXPECT_TRUE(MUST(connection_is_ready_with_reference(db, claude_id, reference, "anthropic")));
    (void)ok("save_claude_provider_configuration", R"({"input":{"id":")" + claude_id + R"(","apiKey":"sk-claude-2"}})");
    // Setting the status to ready again leaves the replaced reference as the only reason for the
    // false answer below.
    MUST(db.execute("UPDATE ai_provider_configurations SET status='ready'"));
    EXPECT_FALSE(MUST(connection_is_ready_with_reference(db, claude_id, reference, "anthropic")));

    // Both steps are needed to make the key unavailable: the store refuses reads, and the copy in
    // memory is dropped. "Old" is again the connection chosen, so the error names it.
    keys.set_accessible(false);
    forget_cached_api_key(text("SELECT substr(secret_reference, 34) FROM ai_provider_configurations WHERE display_name='Old'"));
    EXPECT_EQ(resolve_media_provider_credential("google", std::nullopt, "image_generation").error(),
              "The Old credential is unavailable");
    keys.set_accessible(true);
}

// Reads every file under `root` whole.
std::string contents_under(const std::filesystem::path& root) {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file()) {
            // Binary mode keeps the bytes as they are on disk, so a key inside a database page is
            // found unchanged.
            std::ifstream file(entry.path(), std::ios::binary);
            // The stream is new for each file. Inserting an empty file sets the stream's fail bit,
            // which would make a shared stream drop the files after it.
            std::ostringstream bytes;
            bytes << file.rdbuf();
            all += bytes.str();
        }
    return all;
}

// A session that saves a key, tests the connection against refusals and failures, calls
// the provider with it and removes nothing: the key then appears in no file under the data
// folder (the store, its journal, anything written beside it), in nothing the program
// printed, and in no answer; only the credential store and the provider's Authorization
// header carry it.
TEST_F(ProviderConnectionCommandsTest, AfterASessionTheKeyIsInNoFileNoOutputAndNoAnswer) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    json saved = ok("save_openai_provider_configuration", std::string(R"({"input":{"apiKey":")") + k_secret_key + "\"}}");
    const std::string test_body = R"({"id":")" + saved["id"].get<std::string>() + "\"}";
    for (int status : {401, 500, 200}) {
        // Each reply quotes the key inside its error message, so copying the provider's text into
        // a row or an answer would be caught below.
        stub.reply({status, std::string(R"({"error":{"message":"bad key )") + k_secret_key + R"("},"data":[{"id":"m"}]})"});
        (void)call("test_ai_provider_configuration", test_body);
    }
    auto key = read_saved_api_key(text("SELECT substr(secret_reference, 34) FROM ai_provider_configurations"));
    ASSERT_TRUE(key);
    stub.reply({401, std::string(R"({"error":{"message":"Incorrect API key provided: )") + k_secret_key + "\"}}"});
    ProviderAdapterRequest request;
    request.model = "gpt-5.6-terra";
    request.timeout_ms = 5000;
    // The adapter is called directly to cover a provider call outside the commands. std::get
    // throws if the outcome is not a failure, so an unexpected success cannot pass unnoticed.
    auto outcome = call_provider_adapter({*key, saved["baseUrl"], false}, request);
    const auto& failure = std::get<ProviderFailure>(outcome);
    // This outcome did not come through `call`, so its texts are added by hand to the answers
    // searched below.
    answers += failure.message + failure.category;
    (void)call("save_openai_provider_configuration", R"({"input":{"apiKey":")" + std::string(k_secret_key) +
                                                         R"(","id":"provider_missing"}})");
    // Capture ends here, before the checks, so that their own failure messages are printed
    // normally.
    std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

    const std::string everything_on_disk = contents_under(folder.path());
    EXPECT_NE(everything_on_disk.find("ai_provider_configurations"), std::string::npos);  // the scan reads the store
    EXPECT_EQ(everything_on_disk.find(k_secret_key), std::string::npos);
    EXPECT_EQ(printed.find(k_secret_key), std::string::npos);
    EXPECT_EQ(answers.find(k_secret_key), std::string::npos);
    // The absence above would mean little if the key had been lost, so it must still be readable
    // in its one proper place.
    EXPECT_EQ(keys.read(credential_target(text("SELECT substr(secret_reference, 34) FROM ai_provider_configurations")))
                  .value(),
              k_secret_key);
    EXPECT_EQ(stub.requests().back().headers["authorization"], std::string("Bearer ") + k_secret_key);
}

}  // namespace
}  // namespace tovik::ai
