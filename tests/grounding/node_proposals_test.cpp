// "Describe it" for plan nodes through the dispatcher, with a loopback OpenAI stand-in: the
// description screen, what the model is offered, the refusals in their order, the answers
// that reach outside the offer, the provider's failures, and that a proposal writes nothing
// a plan could run until the normal plan commands save it under their own checks.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "../ai/ai_commands_fixture.h"
#include "ai/commands.h"
#include "grounding/proposals/commands.h"
#include "grounding/proposals/description_check.h"
#include "support/text.h"
#include "workers/commands.h"

namespace tovik::grounding::proposals {
namespace {

using nlohmann::json;

// A complete answer for a node that opens a page, with unused fields present as null. Tests
// override single fields through `changes`; leaving a field out altogether needs an `erase`
// afterwards.
json node_proposal(const json& changes = json::object()) {
    json proposal = {{"title", "Open the deals page"},  {"function_type", "open_page"},  {"node_type", "website"},
                     {"url", "https://example.com/deals"}, {"selector", nullptr},        {"text", nullptr},
                     {"milliseconds", nullptr},          {"amount", nullptr},            {"signed_out_selector", nullptr},
                     {"recovery_message", nullptr},      {"result_title", nullptr},      {"content", nullptr},
                     {"source_url", nullptr},            {"needs_clarification", false}, {"clarification_question", nullptr},
                     {"explanation", "Opens the page you named."}};
    proposal.update(changes);
    return proposal;
}

// `changes` must be an array of `change` values; an empty one stands for an answer that alters
// nothing.
json settings_proposal(const json& changes) {
    return {{"title", nullptr},
            {"changes", changes},
            {"needs_clarification", false},
            {"clarification_question", nullptr},
            {"explanation", "Shorter and friendlier."}};
}

// One changed field as the model reports it. The new value sits in `string_value`, and the slots
// for the other kinds stay null or empty.
json change(const std::string& key) {
    return {{"field_key", key}, {"string_value", "friendly"}, {"number_value", nullptr},
            {"boolean_value", nullptr}, {"string_values", json::array()}};
}

// One field as the page offers it. Its key is what the `field_key` of a `change` has to match.
json field(const std::string& key, const std::string& type = "text") {
    return {{"key", key}, {"label", "Tone"}, {"fieldType", type}, {"options", json::array()}, {"currentValue", "plain"}};
}

// Runs the proposal commands against the loopback provider and a store with one worker. `node` and
// `settings` return the raw answer with its "ok:" or "error:" prefix, which the refusal tests
// compare whole; `ok`, from the base fixture, hands back the parsed result for tests that expect
// success.
class NodeProposalsTest : public tovik::testing::AiCommandsFixture {
protected:
    std::shared_ptr<ai::execution::AiExecutionServices> services = std::make_shared<ai::execution::AiExecutionServices>();

    void SetUp() override {
        // The base set-up has to run first, because the lines below already use the command table
        // and the store.
        AiCommandsFixture::SetUp();
        ai::register_commands(table);
        register_commands(table, services);
        workers::register_commands(table);
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(
            "INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at, "
            "template_id, template_version) VALUES ('w1', 'Deals', 'Finds deals', 'active', 'manual', '{}', 1, 1, "
            "'website-monitor', 1);"));
        // The connection is made ready for every test of this fixture. When a refusal sends
        // nothing, the reason is therefore the refusal itself and not a missing provider.
        ready_openai("sk-test-node-proposals");
    }
    std::string node(const json& input) { return call("propose_node_from_description", json{{"input", input}}.dump()); }
    std::string settings(const json& input) {
        return call("propose_node_settings_changes", json{{"input", input}}.dump());
    }
    json settings_input(json fields) {
        return {{"instruction", "Make it friendlier"}, {"stepType", "prepare_message"}, {"editableFields", fields}};
    }
    // Going through a vector makes the value an array even for a single field. Bracing one JSON
    // value directly is not a dependable way to get a one-element array from nlohmann.
    json settings_input(std::initializer_list<json> fields) { return settings_input(json(std::vector<json>(fields))); }
    // What the stand-in was last sent as the skill's input, read from the prompt it got.
    std::string last_prompt() {
        // An empty string when nothing was sent makes the callers' searches fail with a readable
        // message instead of reading the back of an empty list.
        auto requests = stub.requests();
        return requests.empty() ? "" : requests.back().body;
    }
    // Plans, steps and workers beyond the one task: what a proposal must never write.
    std::int64_t plan_rows() {
        // The seeded worker is taken off, so a fresh store gives 0 + 0 + 1 - 1 = 0. A plan
        // version, a step or a further worker written by a proposal would raise the sum.
        return count("SELECT (SELECT COUNT(*) FROM responsibility_plan_versions) + (SELECT COUNT(*) FROM worker_steps) + "
                     "(SELECT COUNT(*) FROM workers) - 1");
    }
};

// A plain test without the fixture, since the check works on text alone and needs neither a store
// nor a provider.
TEST(NodeDescriptionCheck, TrimsCountsCharactersAndKeepsSecretsOut) {
    constexpr const char* too_short = "Describe one clear thing this node should do.";
    constexpr const char* too_long = "Keep this node description under 1,200 characters.";
    constexpr const char* secret = "Do not include passwords, API keys, or tokens. Describe the action without the secret.";
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // nullptr: accepted
    };
    // The cases sit on both sides of each limit. The no-break space after "abcd" is trimmed too,
    // leaving 4 characters, one too few. The 1,200 letters come with two spaces around them, 1,202
    // in all, and pass only because trimming precedes counting. "sk-" and nine digits make 12
    // bytes and pass, while a tenth digit makes 13 and is refused.
    const Case cases[] = {
        {"four characters after trimming", "  abcd \u00a0", too_short},
        {"five characters", " abcde ", nullptr},
        {"five characters of two bytes each", "\u00e9\u00e9\u00e9\u00e9\u00e9", nullptr},
        {"1,200 characters", " " + std::string(1200, 'a') + " ", nullptr},
        {"1,201 characters", std::string(1201, 'a'), too_long},
        {"password colon in mixed case", "Log in, PassWord: hunter2", secret},
        {"api key in capitals", "Use my API Key to read the page", secret},
        {"access token", "Send the access token along", secret},
        {"private key", "Paste the private key here", secret},
        {"password is", "My password is hunter2", secret},
        {"bearer with its space", "Add the Bearer abc header", secret},
        {"bearer at the very end", "Read the page of the bearer", nullptr},
        {"a key word of 12 bytes", "Read sk-123456789 then stop", nullptr},
        {"a key word of 13 bytes", "Read sk-1234567890 then stop", secret},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = validate_node_description(c.text);
        if (c.error) {
            // `error()` may not be read from an accepted text, so that case is compared as an
            // empty string and shows up as an ordinary mismatch.
            EXPECT_EQ(checked.has_value() ? std::string() : checked.error(), c.error);
        } else {
            ASSERT_TRUE(checked.has_value()) << checked.error();
            // The caller receives the trimmed text, not the one it passed in, and must send that
            // on.
            EXPECT_EQ(*checked, std::string(support::trim_white_space(c.text)));
        }
    }
}

TEST_F(NodeProposalsTest, ANodeProposalOffersOnlyTheReadyFunctionsAndIsAnsweredForReview) {
    stub.reply({200, tovik::testing::responses_reply(node_proposal({{"function_type", "click"}, {"selector", "#more"}}))});
    // The offer holds a duplicate, an unsupported name and an order of its own. `["save_result",
    // "click", "click", "submit_form"]` must reach the model as `["click", "save_result"]`.
    json result = ok("propose_node_from_description",
                     json{{"input", {{"description", "  Click the More button  "},
                                     {"availableFunctions", {"save_result", "click", "click", "submit_form"}}}}}
                         .dump());
    EXPECT_EQ(result["status"], "completed") << result["validation"].dump();
    EXPECT_EQ(result["skillId"], "node-configuration-planner");
    EXPECT_EQ(result["output"]["selector"], "#more");
    // The model saw the trimmed description and the supported functions in their own order.
    const std::string sent = last_prompt();
    // The quotes are searched with their backslashes because the skill's input travels as JSON
    // text inside a string of the request body.
    EXPECT_NE(sent.find(R"(\"available_functions\":[\"click\",\"save_result\"])"), std::string::npos) << sent;
    EXPECT_NE(sent.find(R"(\"description\":\"Click the More button\")"), std::string::npos) << sent;
    // Counted before the second proposal is sent, hence exactly one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE skill_id='node-configuration-planner' AND "
                    "stage_id='node-builder'"),
              1);
    // The longest description the screen accepts fits the proposal's input budget.
    json longest = ok("propose_node_from_description",
                      json{{"input", {{"description", std::string(1200, 'x')}, {"availableFunctions", {"click"}}}}}.dump());
    EXPECT_EQ(longest["status"], "completed") << longest["validation"].dump() << longest["observability"].dump();
    EXPECT_EQ(plan_rows(), 0);
}

TEST_F(NodeProposalsTest, RefusalsComeInOrderAndSendNothing) {
    struct Case {
        const char* name;
        json input;
        const char* error;
    };
    // A single string in braces becomes an array of one name, which is the form the command
    // expects.
    const json ready = {"open_page"};
    // The first case is wrong twice, and its answer shows that the description is judged before
    // the functions. "Click" with a capital is not the supported "click", as names must match
    // exactly. A missing function list is answered like an empty one, whereas a missing
    // description already fails when the arguments are read.
    const Case cases[] = {
        {"short description before unknown functions", {{"description", "Go"}, {"availableFunctions", {"Click"}}},
         "Describe one clear thing this node should do."},
        {"secret", {{"description", "Sign in with password: hunter2"}, {"availableFunctions", ready}},
         "Do not include passwords, API keys, or tokens. Describe the action without the secret."},
        {"no supported function", {{"description", "Click the button"}, {"availableFunctions", {"Click", "submit_form"}}},
         "No supported node functions are available for this task."},
        {"no function list", {{"description", "Click the button"}},
         "No supported node functions are available for this task."},
        {"no description", {{"availableFunctions", ready}},
         "invalid args `input` for command `propose_node_from_description`: missing field `description`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(node(c.input), std::string("error:") + c.error);
    }
    // Neither the provider nor the request table saw any of the cases, so each check ran before
    // the call was prepared.
    EXPECT_TRUE(stub.requests().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests"), 0);
}

TEST_F(NodeProposalsTest, AFunctionThatWasNotOfferedIsRefusedAfterTheCallIsRecorded) {
    const json input = {{"description", "Scroll down the page"}, {"availableFunctions", {"click"}}, {"workerId", "w1"}};
    stub.reply({200, tovik::testing::responses_reply(node_proposal({{"function_type", "scroll"}}))});
    EXPECT_EQ(node(input), "error:Tovik proposed a function that is not available for this task.");
    // The worker id from the input is recorded as the task of the request. The row stays although
    // the user gets an error, so the call that was made remains accounted for.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE task_id='w1'"), 1);

    // An answer without a function is the coordinator's to judge, and comes back as it is.
    json partial = node_proposal();
    // Erased and not set to null, because the point is an answer in which the key is absent.
    partial.erase("function_type");
    stub.reply({200, tovik::testing::responses_reply(partial)});
    json result = ok("propose_node_from_description", json{{"input", input}}.dump());
    // This comes back as a result with a failed validation, not as an error. The check against the
    // offer must therefore cope with a missing function and leave the verdict to the validation.
    EXPECT_EQ(result["status"], "validation_failed");
    EXPECT_FALSE(result["output"].contains("function_type"));
    EXPECT_EQ(plan_rows(), 0);
}

TEST_F(NodeProposalsTest, SettingsChangesStayInsideTheOfferedFields) {
    stub.reply({200, tovik::testing::responses_reply(settings_proposal(json::array({change("tone")})))});
    // The field type is "choice" here and "text" elsewhere, so both are accepted as editable.
    json result = ok("propose_node_settings_changes", json{{"input", settings_input({field("tone", "choice")})}}.dump());
    EXPECT_EQ(result["status"], "completed") << result["validation"].dump();
    EXPECT_EQ(result["output"]["changes"][0]["field_key"], "tone");
    const std::string sent = last_prompt();
    EXPECT_NE(sent.find(R"(\"step_type\":\"prepare_message\")"), std::string::npos) << sent;
    // The library writes object keys in alphabetical order, so `currentValue`, `fieldType` and
    // `key` follow one another whatever order `field` lists them in. The outer names are turned
    // into snake case, while the fields keep the spelling the page sent.
    EXPECT_NE(sent.find(R"(\"editable_fields\":[{\"currentValue\":\"plain\",\"fieldType\":\"choice\",\"key\":\"tone\")"),
              std::string::npos)
        << sent;

    // The same key in another case is another field; an empty list changes nothing.
    stub.reply({200, tovik::testing::responses_reply(settings_proposal(json::array({change("Tone")})))});
    // Only "tone" was offered. Accepting "Tone" would let an answer name a field the node does not
    // have.
    EXPECT_EQ(settings(settings_input({field("tone")})),
              "error:Tovik proposed a change outside this node's editable fields.");
    stub.reply({200, tovik::testing::responses_reply(settings_proposal(json::array()))});
    EXPECT_EQ(ok("propose_node_settings_changes", json{{"input", settings_input({field("tone")})}}.dump())["status"],
              "completed");
    // "a" and "a " are two fields.
    EXPECT_EQ(ok("propose_node_settings_changes", json{{"input", settings_input({field("a"), field("a ")})}}.dump())
                  ["status"],
              "completed");
    // The four requests are the accepted change, the refused "Tone", the empty list and the pair
    // of similar keys. The refused one counts as well, because its answer had to arrive before it
    // could be judged.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE stage_id='node-editor'"), 4);
    EXPECT_EQ(plan_rows(), 0);
}

TEST_F(NodeProposalsTest, SettingsRefusalsComeInOrderAndSendNothing) {
    // The keys run from "f0" to "f29", all different, so the repeated-key rule cannot interfere
    // with the test of the limit.
    json thirty = json::array();
    for (int i = 0; i < 30; ++i)
        thirty.push_back(field("f" + std::to_string(i)));
    // The copy has one field more and must be refused, while the thirty are sent at the end and
    // accepted. Together they fix the limit at exactly 30.
    json thirty_one = thirty;
    thirty_one.push_back(field("last"));
    constexpr const char* no_fields = "This node does not expose a safe set of editable fields.";
    constexpr const char* unsupported = "This node contains an unsupported editable field.";
    struct Case {
        const char* name;
        json input;
        const char* error;
    };
    // Both the instruction and the empty field list are wrong, and the sentence about secrets
    // shows which is checked first.
    json secret_first = settings_input(json::array());
    secret_first["instruction"] = "Use api key 123";
    // An empty list and one that is too long share a sentence; a bad field inside a list of
    // allowed length gets another. In the blank and repeated cases the first field is sound, so a
    // check that looked only at the first would let them through.
    const Case cases[] = {
        {"instruction before fields", secret_first,
         "Do not include passwords, API keys, or tokens. Describe the action without the secret."},
        {"no field", settings_input(json::array()), no_fields},
        {"31 fields", settings_input(thirty_one), no_fields},
        {"a select field", settings_input({field("tone", "select")}), unsupported},
        {"a blank key", settings_input({field("tone"), field("  ")}), unsupported},
        {"a repeated key", settings_input({field("tone"), field("tone")}), unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings(c.input), std::string("error:") + c.error);
    }
    EXPECT_TRUE(stub.requests().empty());
    stub.reply({200, tovik::testing::responses_reply(settings_proposal(json::array()))});
    json widest = ok("propose_node_settings_changes", json{{"input", settings_input(thirty)}}.dump());
    EXPECT_EQ(widest["status"], "completed") << widest["observability"].dump();
    // The instruction has the same upper limit as a node description, so 1,200 characters is the
    // longest that can arrive. It must still fit the input budget of this skill.
    json longest = settings_input({field("tone")});
    longest["instruction"] = std::string(1200, 'x');
    longest = ok("propose_node_settings_changes", json{{"input", longest}}.dump());
    EXPECT_EQ(longest["status"], "completed") << longest["observability"].dump();
}

TEST_F(NodeProposalsTest, ProviderFailuresAreAnsweredAsResultsAndWriteNoPlan) {
    struct Case {
        const char* name;
        tovik::testing::StubProvider::Reply reply;
        const char* status;
        const char* category;
    };
    // The first two cases are decided by the HTTP status, with the error code marking the second
    // as a spent quota. The third is a successful reply whose text is a lone "{", so it fails only
    // when the proposal itself is parsed.
    const Case cases[] = {
        {"timeout", {408, R"({"error":{"message":"timed out"}})"}, "failed", "timeout"},
        {"quota", {429, R"({"error":{"code":"insufficient_quota"}})"}, "failed", "provider_quota"},
        {"malformed", {200, R"({"id":"r","output":[{"type":"message","content":[{"type":"output_text","text":"{"}]}]})"},
         "failed", "malformed_response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply(c.reply);
        // Both commands are called while the list is built, before the loop body runs, and both
        // get the reply set above. The two skills must treat a failure alike.
        for (const std::string& answer :
             {node({{"description", "Open the deals page"}, {"availableFunctions", {"open_page"}}}),
              settings(settings_input({field("tone")}))}) {
            // A provider failure is a normal answer with a status and a category. Only refusals by
            // the program's own checks use the "error:" form.
            ASSERT_TRUE(answer.starts_with("ok:")) << answer;
            json result = json::parse(answer.substr(3));
            EXPECT_EQ(result["status"], c.status);
            EXPECT_EQ(result["errorCategory"], c.category);
            // Null and not a partial object, so the page has nothing it could fill a node with.
            EXPECT_TRUE(result["output"].is_null());
            // One request, no retry: a proposal is worth at most one call.
            EXPECT_EQ(result["retryCount"], 0);
        }
    }
    EXPECT_EQ(plan_rows(), 0);
}

TEST_F(NodeProposalsTest, AnAcceptedProposalIsSavedOnlyThroughThePlanCommandsAndTheirChecks) {
    store::Database db = MUST(store::open_database());
    // Three steps are stored so that a plan exists to be edited. Three is the number of step rows
    // the later checks compare with.
    MUST(db.execute_batch(
        "INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, is_enabled, created_at, "
        "updated_at) VALUES ('open', 'w1', 0, 'open_page', 'Open deals', '{\"url\":\"https://example.com/deals\"}', 1, "
        "1, 1), ('links', 'w1', 1, 'extract_links', 'Collect offers', '{\"selector\":\"a.offer\"}', 1, 1, 1), "
        "('save', 'w1', 2, 'save_result', 'Save offers', '{}', 1, 1, 1);"));
    json draft = ok("begin_plan_edit", R"({"workerId":"w1"})");
    // Taken after the edit has begun, so the draft version just opened is part of the baseline and
    // only rows added by a proposal would change it.
    const std::int64_t versions = count("SELECT COUNT(*) FROM responsibility_plan_versions");

    // A proposal whose address is not a web address: the proposal itself changes nothing,
    // and the builder the page fills with it refuses it as it would a hand-made node.
    auto propose_and_build = [&](const std::string& url) {
        // The address is the only thing that varies between the two runs. Function and title stay
        // those of the default proposal and are copied into the builder's input below.
        stub.reply({200, tovik::testing::responses_reply(node_proposal({{"url", url}}))});
        json proposal = ok("propose_node_from_description",
                           json{{"input", {{"description", "Open the deals page"}, {"availableFunctions", {"open_page"}},
                                           {"workerId", "w1"}}}}
                               .dump())["output"];
        // Checked between the two commands, so a version written by the proposal could not be
        // mistaken for one written by the builder.
        EXPECT_EQ(count("SELECT COUNT(*) FROM responsibility_plan_versions"), versions);
        // Uses the raw answer because one of the two addresses is meant to be refused here.
        return call("build_custom_plan_step",
                    json{{"input", {{"workerId", "w1"}, {"draftVersionId", draft["id"]}, {"afterStepId", nullptr},
                                    {"currentSteps", draft["plan"]["steps"]}, {"builderMode", "describe"},
                                    {"nodeType", "website"}, {"functionType", proposal["function_type"]},
                                    {"title", proposal["title"]}, {"functionConfig", {{"url", proposal["url"]}}}}}}
                        .dump());
    };
    // The proposal passes with this address and the builder stops it. The text before the colon is
    // the proposed title, which names the node at fault for the user.
    EXPECT_EQ(propose_and_build("file:///etc/passwd"), "error:Open the deals page: Only http and https pages are supported");
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_steps"), 3);

    // A sound proposal becomes a node only when the plan that holds it is applied.
    const std::string built = propose_and_build("https://example.com/new");
    // The answer is parsed further down, and the text of an error would not parse, so the test
    // must end here on failure.
    ASSERT_TRUE(built.starts_with("ok:")) << built;
    // The builder only returned the node. The stored steps are still the three from the start.
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_steps"), 3);
    json steps = draft["plan"]["steps"];
    // Applying takes the complete list, so the new node is appended to the draft's own steps.
    // Sending it alone would describe a plan without the others.
    steps.push_back(json::parse(built.substr(3)));
    ok("activate_plan_draft",
       json{{"input", {{"workerId", "w1"}, {"draftVersionId", draft["id"]}, {"steps", steps}}}}.dump());
    // The seeded page uses the path "deals", so a match on "new" can only be the proposed node,
    // and exactly one such step must exist.
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_steps WHERE config_json LIKE '%example.com/new%'"), 1);
}

}  // namespace
}  // namespace tovik::grounding::proposals
