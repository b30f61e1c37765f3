// The commands that add versions to a seller message draft and compare them, JSON in and
// JSON out through the dispatcher: user edits, drafts written without a model, revisions
// and regenerations through the loopback OpenAI stand-in (its timeout, quota and
// malformed answers included), the rule that a text with an unapproved claim never
// becomes current or sendable whichever path wrote it, and the word comparison.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "../ai/ai_commands_fixture.h"
#include "ai/commands.h"
#include "composer_replies.h"
#include "grounding/commands.h"
#include "grounding/draft_version_comparison.h"
#include "grounding/handwritten_drafts.h"
#include "grounding/message_draft_checks.h"
#include "items/commands.h"
#include "questions/missing_information_detection.h"
#include "questions/missing_information_request.h"
#include "support/text.h"

namespace tovik::grounding {
namespace {

using nlohmann::json;
using tovik::testing::composer_reply;

// The two bodies the tests lean on. The first asks a question and passes the draft checks, so it
// becomes current; the second makes a promise that no approved fact backs and ends up as
// unsupported_claim. One test searches send replies for "buy it today", so the wording of the
// second matters.
constexpr const char* k_available = "Hi, is the Cargo bike still available?";
constexpr const char* k_promise = "Hi, I will buy it today.";

// Every helper here goes through the command dispatcher with serialized JSON, except execute(),
// which writes SQL straight to the store to set up states the tests need. Helpers that take a
// draft read just its id, so a test may pass JSON from before later versions were added.
class MessageDraftCommandsTest : public tovik::testing::AiCommandsFixture {
protected:
    // Held as a member and handed to the grounding commands in SetUp, so all the commands one test
    // calls share the same services.
    std::shared_ptr<ai::execution::AiExecutionServices> services = tovik::testing::drafting_test_services();

    // The base SetUp runs before anything else because registration and the inserts build on what
    // it prepares. Listing a has a title, content and URL, which gives three facts; b has just a
    // title; c belongs to worker w2, so it can stand for a listing of the wrong worker.
    void SetUp() override {
        AiCommandsFixture::SetUp();
        ai::register_commands(table);
        grounding::register_commands(table, services);
        items::register_commands(table);
        execute(R"sql(
INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) VALUES
    ('w1', 'Bike Deals', 'Finds bikes', 'active', 'manual', '{}', 1, 1),
    ('w2', 'Rentals', 'Finds flats', 'active', 'manual', '{}', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
    ('r1', 'w1', 'completed', 1, 'manual', 'live', 1), ('r9', 'w2', 'completed', 3, 'manual', 'live', 3);
INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, source_url, is_saved, is_dismissed,
    created_at) VALUES
    ('a', 'w1', 'r1', 'Cargo bike', 'Blue cargo bike with a child seat', 'https://market.example/a', 0, 0, 10),
    ('b', 'w1', 'r1', 'Road bike', NULL, NULL, 0, 0, 20),
    ('c', 'w2', 'r9', 'Flat', NULL, NULL, 0, 0, 30);
)sql");
    }

    // Opens its own handle for each call and releases it on return, so the batch is finished
    // before the next command reads the store.
    void execute(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(sql));
    }
    // For calls that must succeed: ok() checks the outcome, and the parsed answer comes back.
    json answer(const char* command, const json& body) { return ok(command, body.dump()); }
    // For calls that must fail. The six characters of "error:" are cut off so that tests compare
    // the bare sentence; if the call succeeded, the whole reply is returned and the caller's
    // comparison fails too, showing what came back.
    std::string refused(const char* command, const json& body) {
        std::string text = call(command, body.dump());
        EXPECT_TRUE(text.starts_with("error:")) << text;
        return text.starts_with("error:") ? text.substr(6) : text;
    }
    // Saving the key goes through the real command, but the ready status is set by SQL, without a
    // connection check. The stub therefore sees no request from this setup, which tests that count
    // requests depend on.
    void ready_openai() {
        ok("save_openai_provider_configuration", R"({"input":{"apiKey":"sk-test-drafts"}})");
        execute("UPDATE ai_provider_configurations SET status='ready'");
    }

    // A draft of listing `result` written without a model.
    json fixed_draft(const std::string& message, const std::string& result = "a", json draft_changes = json::object()) {
        json draft = {{"workerId", "w1"}, {"resultId", result}, {"intent", "initial_inquiry"}, {"channel", "Marketplace"}};
        // Merges at the top level, so a key in draft_changes replaces the default of the same name
        // and new keys are added.
        draft.update(draft_changes);
        return answer("create_deterministic_message_draft",
                      {{"input", {{"draft", draft}, {"strategy", "fixed_message"}, {"message", message}}}});
    }
    // The subject is sent as an explicit null unless the caller gives one, and the new version
    // then has a null subject instead of keeping the previous one.
    json edit(const json& draft, const std::string& body, const json& subject = nullptr) {
        return answer("edit_message_draft",
                      {{"input", {{"draftId", draft["id"]}, {"messageBody", body}, {"subject", subject}}}});
    }
    // The instruction picks the kind of version: null asks for a regeneration, a string for a
    // revision. The two other keys are sent as null, so no provider or fixture is named.
    json revise(const json& draft, const json& instruction) {
        return answer("revise_message_draft", {{"id", draft["id"]},
                                                {"instruction", instruction},
                                                {"providerKind", nullptr},
                                                {"fixtureId", nullptr}});
    }
    // Returns the raw reply with its "ok:" or "error:" prefix, because some tests expect a
    // hand-off, some a refusal, and some look just at the text.
    std::string send(const json& draft) {
        return call("request_message_send", json{{"id", draft["id"]}, {"userInitiated", true}}.dump());
    }
};

TEST_F(MessageDraftCommandsTest, AFixedMessageBecomesTheListingsDraftWithTheListingFacts) {
    // The outer spaces and newline are trimmed from a fixed message, while {{name}} stays as
    // written, since placeholders are filled under template_adaptation and not under
    // fixed_message.
    json draft = fixed_draft(std::string("  ") + k_available + " {{name}}\n");
    EXPECT_EQ(draft["status"], "ready_for_review");
    EXPECT_EQ(draft["groundingStatus"], "grounded_review_required");
    EXPECT_EQ(draft["sourceSummary"], "3 approved facts; fixed_message strategy");
    EXPECT_EQ(draft["listingTitle"], "Cargo bike");
    EXPECT_EQ(draft["aiRequestId"], nullptr);
    ASSERT_EQ(draft["versions"].size(), 1u);
    const json& version = draft["versions"][0];
    EXPECT_EQ(version["origin"], "fixed_message");
    EXPECT_EQ(version["messageBody"], std::string(k_available) + " {{name}}");
    // The draft input gave no subject, so the listing title was used.
    EXPECT_EQ(version["subject"], "Cargo bike");
    EXPECT_EQ(version["userModified"], false);
    // These three references are the facts counted in sourceSummary: listing a has a title, a
    // description and a URL.
    EXPECT_EQ(version["sourceRefs"], json::array({"result:a:title", "result:a:description", "result:a:url"}));
    EXPECT_EQ(draft["currentVersionId"], version["id"]);
    // Writing without a model leaves no row in ai_requests, which matches the null aiRequestId
    // above.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);

    // A template for the same listing adds a version to the same draft.
    json adapted = answer("create_deterministic_message_draft",
                          {{"input",
                            {{"draft", {{"workerId", "w1"}, {"resultId", "a"}, {"intent", "initial_inquiry"},
                                        {"channel", "Marketplace"}}},
                             {"strategy", "template_adaptation"},
                             {"message", "Hi {{ seller }}, is the Cargo bike still available?"},
                             {"variables", {{"seller", "Sam"}}}}}});
    // The same worker, listing, intent and channel lead back to the existing draft, so the second
    // call gives the same id and version 2. Versions are listed newest first, which is why index 0
    // is the new one.
    EXPECT_EQ(adapted["id"], draft["id"]);
    EXPECT_EQ(adapted["versions"][0]["versionNumber"], 2);
    EXPECT_EQ(adapted["versions"][0]["origin"], "template_adaptation");
    EXPECT_EQ(adapted["versions"][0]["messageBody"], "Hi Sam, is the Cargo bike still available?");
    EXPECT_EQ(adapted["sourceSummary"], "3 approved facts; template_adaptation strategy");
}

// Calls fill_message_template directly rather than through a command, so each case sees the filled
// text or the error before any trimming or draft checks.
TEST_F(MessageDraftCommandsTest, TemplatesAreFilledOnceFromTextValues) {
    struct Case {
        const char* name;
        const char* message;
        json variables;
        const char* filled;  // nullptr: refused with `sentence`
        const char* sentence;
    } cases[] = {
        {"spaces inside the braces", "Hi {{ name }}, is it still available?", {{"name", "Sam"}},
         "Hi Sam, is it still available?", nullptr},
        {"a value holding braces", "Hi {{name}}", {{"name", "{{x}}"}, {"x", "no"}}, "Hi {{x}}", nullptr},
        {"a name with spaces", "{{ first name }}!", {{"first name", "Ann"}}, "Ann!", nullptr},
        {"closing braces alone", "a }} b", nullptr, "a }} b", nullptr},
        {"no variables", "Hi {{name}}", nullptr, nullptr, "Tovik needs a value for \u201cname\u201d before preparing this message"},
        {"a number", "Hi {{name}}", {{"name", 5}}, nullptr, "Tovik needs a value for \u201cname\u201d before preparing this message"},
        {"not closed", "{{a}} {{b", {{"a", "x"}}, nullptr, "A message template placeholder is not closed"},
    };
    // Filling is a single pass: with name set to "{{x}}" and x set to "no", the result is "Hi
    // {{x}}", because inserted text is not scanned again. Closing braces without an opening pair
    // are plain text, and a number counts as a missing value, just like an absent name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto filled = fill_message_template(c.message, c.variables);
        if (c.filled) {
            ASSERT_TRUE(filled.has_value()) << filled.error();
            EXPECT_EQ(*filled, c.filled);
        } else {
            ASSERT_FALSE(filled.has_value());
            EXPECT_EQ(filled.error(), c.sentence);
        }
    }
}

TEST_F(MessageDraftCommandsTest, DeterministicDraftsRefusedBeforeAnyWrite) {
    // The dismissed draft is made on listing b so that listing a has no draft at all, which the
    // count at the end of the test relies on.
    json dismissed = fixed_draft(k_available, "b");
    answer("dismiss_message_draft", {{"id", dismissed["id"]}, {"dismissed", true}});
    // A draft of worker w2 without a listing. It exists, so naming it from worker w1 tests the
    // ownership check and not a plain lookup miss.
    json other = answer("create_deterministic_message_draft",
                        {{"input", {{"draft", {{"workerId", "w2"}, {"intent", "general_reply"}, {"channel", "Email"},
                                               {"subject", "Flat"}}},
                                    {"strategy", "fixed_message"}, {"message", "Is the flat free?"}}}});
    const json base = {{"workerId", "w1"}, {"resultId", "a"}, {"intent", "initial_inquiry"}, {"channel", "Marketplace"}};
    // Copies the base before changing it, so one case's overrides don't leak into the next.
    auto with = [&](const json& changes) {
        json draft = base;
        draft.update(changes);
        return draft;
    };
    struct Case {
        const char* name;
        json draft;
        const char* strategy;
        const char* message;
        json variables;
        const char* sentence;
    } cases[] = {
        {"strategy in another case", base, "Fixed_message", "Hi", nullptr, "Choose fixed_message or template_adaptation"},
        {"blank fixed message", base, "fixed_message", " \n\t ", nullptr, "The message cannot be empty"},
        {"template filled to nothing", base, "template_adaptation", "{{x}}", {{"x", ""}}, "The message cannot be empty"},
        {"unclosed placeholder", base, "template_adaptation", "{{a}} {{b", {{"a", "x"}},
         "A message template placeholder is not closed"},
        {"listing of another worker", with({{"resultId", "c"}}), "fixed_message", "Hi", nullptr,
         "The selected listing is unavailable"},
        {"draft of another worker", with({{"draftId", other["id"]}, {"resultId", nullptr}}), "fixed_message", "Hi",
         nullptr, "Message draft not found"},
        {"dismissed draft", with({{"draftId", dismissed["id"]}, {"resultId", "b"}}), "fixed_message", "Hi", nullptr,
         "Restore the dismissed draft before editing, regenerating, or revising it"},
        {"task that does not exist", {{"workerId", "no-such-task"}, {"intent", "general_reply"}, {"channel", "Email"}},
         "fixed_message", "Hi", nullptr, "Task not found"},
    };
    // Counted after the setup drafts are written, so any difference at the end comes from the
    // refused calls.
    const std::int64_t versions = count("SELECT COUNT(*) FROM message_draft_versions");
    // Each input is valid apart from the one thing its name tells, so the sentence shows which
    // check fired. The template "{{x}}" with an empty x passes filling and is refused afterwards,
    // which means the blank check looks at the filled text and not at the template.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json input = {{"draft", c.draft}, {"strategy", c.strategy}, {"message", c.message}, {"variables", c.variables}};
        EXPECT_EQ(refused("create_deterministic_message_draft", {{"input", input}}), c.sentence);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_draft_versions"), versions);
    // A refusal must not leave an empty draft behind either. The version count alone would miss
    // that.
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_drafts WHERE result_id='a'"), 0);
    // Naming another worker's draft must not move it to the worker that asked.
    EXPECT_EQ(text("SELECT worker_id FROM message_drafts WHERE id='" + other["id"].get<std::string>() + "'"), "w2");
}

TEST_F(MessageDraftCommandsTest, AnEditIsANewVersionAboveTheHighestAndOverwritesNothing) {
    json draft = fixed_draft(k_available);
    const std::string first_id = draft["currentVersionId"];
    // A gap in the numbers: the next version still takes one above the highest.
    execute("INSERT INTO message_draft_versions (id, draft_id, version_number, origin, message_body, "
            "validation_status, validation_json, created_at) VALUES ('v7', '" + draft["id"].get<std::string>() +
            "', 7, 'generation', 'Old text', 'unsupported_claim', 'not json', 1)");
    // An edit keeps the body exactly as typed, outer spaces included, unlike a fixed message,
    // which is trimmed.
    json edited = edit(draft, "  Hello, is the Cargo bike still available for pickup?  ", "Cargo");
    ASSERT_EQ(edited["versions"].size(), 3u);
    const json& version = edited["versions"][0];
    // The highest stored number is 7, so the edit becomes 8, although the draft has just two
    // versions at that point. Numbering by count would give 3.
    EXPECT_EQ(version["versionNumber"], 8);
    EXPECT_EQ(version["origin"], "manual_edit");
    EXPECT_EQ(version["userModified"], true);
    EXPECT_EQ(version["messageBody"], "  Hello, is the Cargo bike still available for pickup?  ");
    EXPECT_EQ(version["subject"], "Cargo");
    EXPECT_EQ(version["validationStatus"], "grounded_review_required");
    EXPECT_EQ(edited["currentVersionId"], version["id"]);
    EXPECT_EQ(edited["userEdited"], true);
    // Index 1 is the inserted version 7. Its validation_json is the text "not json", and it reads
    // back as an empty object instead of failing the whole answer.
    EXPECT_EQ(edited["versions"][1]["validationJson"], json::object());
    EXPECT_EQ(edited["versions"][2]["id"], first_id);
    EXPECT_EQ(edited["versions"][2]["messageBody"], k_available);

    // The draft JSON is older than version 8, but the edit still gets 9: the number comes from the
    // store, not from what the caller last saw.
    json again = edit(draft, k_available);
    EXPECT_EQ(again["versions"][0]["versionNumber"], 9);
    // The previous edit's subject "Cargo" is not carried over when the new edit sends null.
    EXPECT_EQ(again["versions"][0]["subject"], nullptr);
}

TEST_F(MessageDraftCommandsTest, EditsRefusedWithTheirSentences) {
    json draft = fixed_draft(k_available);
    json gone = fixed_draft(k_available, "b");
    answer("dismiss_message_draft", {{"id", gone["id"]}, {"dismissed", true}});
    // Made after the first draft of listing b was dismissed, this has to be a separate draft: the
    // table expects different sentences for the two ids.
    json unreadable = fixed_draft(k_available, "b");
    execute("UPDATE message_drafts SET approved_input_json='{' WHERE id='" + unreadable["id"].get<std::string>() + "'");
    struct Case {
        const char* name;
        json id;
        const char* body;
        const char* sentence;
    } cases[] = {
        {"unknown draft", "missing", "Hi", "Restore the dismissed draft before editing it"},
        {"dismissed draft", gone["id"], "Hi", "Restore the dismissed draft before editing it"},
        {"unreadable approved input", unreadable["id"], "Hi", "The draft's approved context is unreadable"},
        {"blank body", draft["id"], " \n\u00a0", "The message cannot be empty"},
    };
    // An unknown id and a dismissed draft give the same sentence. The blank body contains a
    // no-break space, so blankness covers more than ASCII whitespace.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refused("edit_message_draft", {{"input", {{"draftId", c.id}, {"messageBody", c.body}}}}), c.sentence);
    }
    // One version from each of the three fixed_draft calls above; no refused edit added a fourth.
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_draft_versions"), 3);
    // A request without the body fails with an error that names the key. Just the name is checked,
    // not the rest of the wording.
    EXPECT_EQ(refused("edit_message_draft", {{"input", {{"draftId", draft["id"]}}}}).find("messageBody") !=
                  std::string::npos,
              true);
}

TEST_F(MessageDraftCommandsTest, RevisionsAndRegenerationsComeFromTheProviderAsNewVersions) {
    ready_openai();
    json draft = fixed_draft(k_available);
    // The stub's answer has to be queued before the call, because the provider request happens
    // inside revise().
    stub.reply({200, composer_reply("Hello, is the Cargo bike still for sale?")});
    json regenerated = revise(draft, nullptr);
    ASSERT_EQ(regenerated["versions"].size(), 2u);
    EXPECT_EQ(regenerated["versions"][0]["origin"], "regeneration");
    // A regeneration stores no instruction, which tells it apart from a revision when the history
    // is read.
    EXPECT_EQ(regenerated["versions"][0]["revisionInstruction"], nullptr);
    EXPECT_EQ(regenerated["currentVersionId"], regenerated["versions"][0]["id"]);

    stub.reply({200, composer_reply("Hi, is the Cargo bike still available? Thanks.")});
    json revised = revise(draft, "Say thanks");
    ASSERT_EQ(revised["versions"].size(), 3u);
    EXPECT_EQ(revised["versions"][0]["versionNumber"], 3);
    EXPECT_EQ(revised["versions"][0]["origin"], "revision");
    EXPECT_EQ(revised["versions"][0]["revisionInstruction"], "Say thanks");
    EXPECT_EQ(revised["currentVersionId"], revised["versions"][0]["id"]);
    // Revising never moves the draft off its listing.
    EXPECT_EQ(revised["resultId"], "a");
    EXPECT_EQ(revised["listingTitle"], "Cargo bike");
    EXPECT_EQ(revised["intent"], "initial_inquiry");
    // One request for the regeneration and one for the revision. The same count after the refusals
    // below shows that those were turned away before the provider was contacted.
    EXPECT_EQ(stub.requests().size(), 2u);

    answer("dismiss_message_draft", {{"id", draft["id"]}, {"dismissed", true}});
    for (const json& id : {json(draft["id"]), json("missing")})
        EXPECT_EQ(refused("revise_message_draft", {{"id", id}, {"instruction", "Shorter"}}),
                  "Restore the dismissed draft before revising it");
    EXPECT_EQ(stub.requests().size(), 2u);
}

TEST_F(MessageDraftCommandsTest, AFailingProviderLeavesTheCurrentVersionInPlace) {
    ready_openai();
    struct Case {
        const char* name;
        tovik::testing::StubProvider::Reply reply;
    } cases[] = {
        {"timeout", {408, ""}},
        {"quota", {429, R"({"error":{"code":"insufficient_quota"}})"}},
        {"malformed", {200, "{\"id\":\"resp_1\",\"output\":"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the next fixed_draft would add a version to the previous case's draft, and
        // the expected single version and single listed draft would no longer hold.
        execute("DELETE FROM message_drafts");
        json draft = fixed_draft(k_available);
        stub.reply(c.reply);
        // The stub keeps its requests across cases, so each case compares with the count just
        // before its own call. The later check asks for more than this count, not exactly one
        // more, so repeated attempts are allowed.
        const std::size_t asked = stub.requests().size();
        // Uses call() rather than answer() or refused(), because the test fixes the state of the
        // draft afterwards and not whether the command reports an error. The reply is printed if
        // the current version moved.
        std::string text = call("revise_message_draft", json{{"id", draft["id"]}, {"instruction", "Shorter"}}.dump());
        json after = answer("list_message_drafts", {{"workerId", "w1"}})[0];
        EXPECT_EQ(after["currentVersionId"], draft["currentVersionId"]) << text;
        EXPECT_GT(stub.requests().size(), asked);
        EXPECT_EQ(after["versions"].back()["messageBody"], k_available);
        // No text came back, so no version is added; the draft records the failed request.
        EXPECT_EQ(after["versions"].size(), 1u);
        EXPECT_EQ(after["status"], "failed");
    }
}

// Whichever path wrote it, a text that makes a claim nothing approved is stored but never
// becomes current, and the send hand-off never carries it.
TEST_F(MessageDraftCommandsTest, AnUnapprovedClaimNeverBecomesCurrentOrSendable) {
    ready_openai();
    const auto compose = [this] {
        stub.reply({200, composer_reply(k_promise)});
        return answer("compose_grounded_message_draft",
                      {{"input", {{"workerId", "w1"}, {"resultId", "a"}, {"intent", "initial_inquiry"},
                                  {"channel", "Marketplace"}}}});
    };
    // Starts from an accepted version, so there is a current version that the promise could
    // wrongly replace. The edit case below does the same, while the deterministic and AI cases
    // start with no draft.
    const auto revised = [this] {
        json draft = fixed_draft(k_available);
        stub.reply({200, composer_reply(k_promise)});
        return revise(draft, "Say I will buy it");
    };
    struct Case {
        const char* path;
        std::function<json()> write;
    } cases[] = {
        {"deterministic", [this] { return fixed_draft(k_promise); }},
        {"AI", compose},
        {"edit", [this] { return edit(fixed_draft(k_available), k_promise); }},
        {"revise", revised},
    };
    // The paths share one set of checks, so a new way of writing versions can be covered by adding
    // a row whose function returns the draft JSON.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        execute("DELETE FROM message_drafts");
        json draft = c.write();
        ASSERT_FALSE(draft["versions"].empty());
        const json& newest = draft["versions"][0];
        EXPECT_EQ(newest["messageBody"], k_promise);
        EXPECT_EQ(newest["validationStatus"], "unsupported_claim");
        // This also holds when the current version is null, as can happen when the rejected text
        // is the draft's first version.
        EXPECT_NE(draft["currentVersionId"], newest["id"]);
        // The hand-off may be refused or may carry an older accepted version, depending on the
        // path, so the test just requires that the promise is absent from the reply.
        const std::string sent = send(draft);
        EXPECT_EQ(sent.find("buy it today"), std::string::npos) << sent;
    }
}

TEST_F(MessageDraftCommandsTest, TheSendHandOffTakesOnlyAnAcceptedCurrentVersion) {
    json draft = fixed_draft(k_available);
    EXPECT_TRUE(send(draft).starts_with("ok:"));
    // A current pointer at a version whose own checks failed is refused, whatever the
    // draft's grounding says.
    execute("UPDATE message_draft_versions SET validation_status='unsupported_claim'");
    EXPECT_EQ(send(draft), "error:Resolve the draft's validation issue before sending");
    execute("UPDATE message_draft_versions SET validation_status='grounded'; UPDATE message_drafts SET "
            "current_version_id=(SELECT id FROM message_draft_versions LIMIT 1) WHERE id<>'" +
            draft["id"].get<std::string>() + "'");
    json other = fixed_draft(k_available, "b");
    // Points the second draft at a version that belongs to the first. That version was set back to
    // grounded above, so its checks are not the reason for the refusal: a current version counts
    // only if it belongs to the draft being sent, and otherwise the draft is treated as having
    // none.
    execute("UPDATE message_drafts SET current_version_id='" + draft["currentVersionId"].get<std::string>() +
            "' WHERE id='" + other["id"].get<std::string>() + "'");
    EXPECT_EQ(send(other), "error:The draft has no message version");
}

// The left list holds equal and removed words, the right list equal and added ones, so each side
// can be shown on its own. For "a b" against "b a" one word can be kept in order, and the expected
// result keeps "a": b is removed on the left and added on the right.
TEST_F(MessageDraftCommandsTest, WordComparisonOfTwoBodies) {
    struct Case {
        const char* name;
        const char* left;
        const char* right;
        json left_entries;
        json right_entries;
    } cases[] = {
        {"a changed word", "The red car", "The blue car",
         json::array({{{"kind", "equal"}, {"text", "The"}}, {{"kind", "removed"}, {"text", "red"}}, {{"kind", "equal"}, {"text", "car"}}}),
         json::array({{{"kind", "equal"}, {"text", "The"}}, {{"kind", "added"}, {"text", "blue"}}, {{"kind", "equal"}, {"text", "car"}}})},
        {"swapped words", "a b", "b a",
         json::array({{{"kind", "equal"}, {"text", "a"}}, {{"kind", "removed"}, {"text", "b"}}}),
         json::array({{{"kind", "added"}, {"text", "b"}}, {{"kind", "equal"}, {"text", "a"}}})},
        {"spacing only", "Hi  there\nfriend", " Hi there friend ",
         json::array({{{"kind", "equal"}, {"text", "Hi"}}, {{"kind", "equal"}, {"text", "there"}}, {{"kind", "equal"}, {"text", "friend"}}}),
         json::array({{{"kind", "equal"}, {"text", "Hi"}}, {{"kind", "equal"}, {"text", "there"}}, {{"kind", "equal"}, {"text", "friend"}}})},
        {"empty left", "", "new words", json::array(),
         json::array({{{"kind", "added"}, {"text", "new"}}, {{"kind", "added"}, {"text", "words"}}})},
        {"case counts", "Hi", "hi", json::array({{{"kind", "removed"}, {"text", "Hi"}}}),
         json::array({{{"kind", "added"}, {"text", "hi"}}})},
    };
    // Turns the entries into JSON so that a failed comparison prints the whole list.
    auto value = [](const std::vector<DiffEntry>& entries) {
        json list = json::array();
        for (const DiffEntry& entry : entries)
            list.push_back({{"kind", entry.kind}, {"text", entry.text}});
        return list;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Bodies are split into words first, which is why double spaces, newlines and outer spaces
        // make no difference, while letter case does.
        TokenDiff diff = MUST(diff_tokens(support::split_words(c.left), support::split_words(c.right)));
        EXPECT_EQ(value(diff.left), c.left_entries);
        EXPECT_EQ(value(diff.right), c.right_entries);
    }
    // Long bodies are bounded after their common beginning, not before it.
    std::vector<std::string> shared(k_max_compared_tokens + 5, "same"), longer = shared;
    // Both lists are over the limit, but their first k_max_compared_tokens + 5 words match. Once
    // that beginning is set aside, nothing is left on one side and one word on the other, so the
    // comparison succeeds.
    longer.push_back("more");
    EXPECT_EQ(MUST(diff_tokens(shared, longer)).right.back().kind, "added");
    // No word matches at the start, so nothing can be set aside and both lists stay above the
    // limit. One word over is enough for the refusal.
    std::vector<std::string> different(k_max_compared_tokens + 1, "other");
    EXPECT_EQ(diff_tokens(shared, different).error(), "These versions are too long to compare word by word.");
}

TEST_F(MessageDraftCommandsTest, ComparingTwoVersionsOfOneDraft) {
    json draft = fixed_draft("The red car");
    json edited = edit(draft, "The blue car");
    // Newest first: index 1 is the original text and index 0 the edit, so left is the older
    // version.
    const json left_id = edited["versions"][1]["id"];
    const json right_id = edited["versions"][0]["id"];
    json compared = answer("compare_ai_draft_versions", {{"leftVersionId", left_id}, {"rightVersionId", right_id}});
    EXPECT_EQ(compared["left"]["id"], left_id);
    EXPECT_EQ(compared["left"]["draftId"], draft["id"]);
    EXPECT_EQ(compared["right"]["origin"], "manual_edit");
    EXPECT_TRUE(compared["right"]["validation"].contains("outcome"));
    EXPECT_EQ(compared["structured"]["left"], compared["left"]);
    // The right side reads "The", "blue", "car", so index 1 is the word the edit brought in.
    EXPECT_EQ(compared["renderedDiff"]["right"][1], (json{{"kind", "added"}, {"text", "blue"}}));

    // A version that exists but belongs to another draft. It separates the same-draft rule from
    // the lookup failures, which are tried on the left and then on the right.
    json other = fixed_draft(k_available, "b");
    EXPECT_EQ(refused("compare_ai_draft_versions", {{"leftVersionId", "nope"}, {"rightVersionId", right_id}}),
              "Draft version not found");
    EXPECT_EQ(refused("compare_ai_draft_versions", {{"leftVersionId", left_id}, {"rightVersionId", "nope"}}),
              "Draft version not found");
    EXPECT_EQ(refused("compare_ai_draft_versions",
                      {{"leftVersionId", left_id}, {"rightVersionId", other["currentVersionId"]}}),
              "Versions must belong to the same draft");
}

}  // namespace
}  // namespace tovik::grounding
