// The step AI configuration through the dispatcher, JSON in and JSON out, on a fresh
// store: the editor and its layered resolution, saving a step, prompts, defaults, text
// inputs, account usage and the enable switch.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "step_config/ai_catalogues.h"
#include "step_config/commands.h"
#include "step_config/prompt_policy.h"
#include "step_config/step_configurations.h"
#include "step_config/step_routes.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::step_config {
namespace {

using nlohmann::json;

// Every test gets its own temporary folder, a store inside it and a freshly filled command table.
// Commands go in as JSON through the dispatcher, while sql(), account() and count() reach the same
// store directly, so a test can set up rows and check what a command really wrote.
class StepAiSettingsTest : public ::testing::Test {
protected:
    tovik::testing::TempFolder folder;
    // Has to stay below folder: members are built in declaration order and this initializer reads
    // folder.path(). Destruction runs in reverse, so data_home ends while the folder object still
    // exists.
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    ipc::CommandTable table;

    void SetUp() override {
        // Stands in for the step registry and accepts a single pair. The editor test leans on it:
        // prepare_message with content.prepare_message passes, the same step with capability x is
        // refused.
        register_commands(table, [](std::string_view type, std::string_view capability) {
            return type == "prepare_message" && capability == "content.prepare_message";
        });
        // sql() and count() call open_database() without a path, so the store file must sit
        // exactly where that lookup goes under XDG_DATA_HOME. The parent folders must exist before
        // the database is created.
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_current_database(path);
        // This is the worker that the request bodies name as workerId "w".
        sql("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES ('w','n','p',1,1)");
    }

    // Opens a connection for this one batch and drops it on return, so the rows are in the store
    // before the next command runs.
    void sql(const std::string& text) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(text));
    }
    // The arguments are pasted straight into the SQL text, so they must not contain a single
    // quote. updated_at is fixed at 5, which the enable switch test later uses as its starting
    // point, and the secret reference is built from the id, such as tovik:acct_o.
    void account(const char* id, const char* provider, const char* status, int enabled, int created) {
        sql(std::string("INSERT INTO ai_provider_configurations(id,provider_id,display_name,status,enabled,"
                        "secret_reference,base_url,created_at,updated_at) VALUES ('") +
            id + "','" + provider + "','Name " + id + "','" + status + "'," + std::to_string(enabled) +
            ",'tovik:" + id + "','https://x'," + std::to_string(created) + ",5)");
    }
    // Sends one command and blocks until its answer arrives, then returns it as text starting with
    // "ok:" or "error:". The checks are EXPECT and not ASSERT because a fatal assertion cannot be
    // used in a function that returns a value.
    std::string call(const char* command, const std::string& body) {
        auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, command, body.c_str());
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        EXPECT_TRUE(test_call.answer->wait());
        return test_call.answer->describe();
    }
    // Cuts the three characters of "ok:" and parses the rest. On an error answer it records the
    // failure with the command and text, then returns a null value instead of letting json::parse
    // throw on something that is not JSON.
    json ok(const char* command, const std::string& body) {
        std::string answer = call(command, body);
        EXPECT_TRUE(answer.starts_with("ok:")) << command << " " << answer;
        return answer.starts_with("ok:") ? json::parse(answer.substr(3)) : json();
    }
    // Returns all that follows the first colon, so a message with colons of its own stays whole.
    // With no colon at all, npos + 1 wraps to 0 and the full answer comes back.
    std::string error(const char* command, const std::string& body) {
        std::string answer = call(command, body);
        EXPECT_TRUE(answer.starts_with("error:")) << answer;
        return answer.substr(answer.find(':') + 1);
    }
    // Works for any query that yields one integer, so the tests also pass it MAX(...) and a plain
    // column.
    std::int64_t count(const std::string& query) {
        store::Database db = MUST(store::open_database());
        return MUST(store::query_integer(db, query));
    }
    // The default capability is sent as an empty string, not left out, and the editor then derives
    // it from the step type: request_information comes back with validation.
    json editor(const char* step_type = "prepare_message", const char* capability = "") {
        return ok("get_step_execution_editor", std::string(R"({"input":{"workerId":"w","stepId":"s1","stepType":")") +
                                                   step_type + R"(","capabilityId":")" + capability + "\"}}");
    }
    // The extra text must begin with a comma, since it lands right after the last field. It may
    // repeat a field given here, such as parameters or fallbackChain; those cases rely on the
    // later value winning when the JSON is read.
    static std::string save_body(const std::string& extra) {
        return R"({"input":{"workerId":"w","planStepId":"s1","stepType":"prepare_message",)"
               R"("capabilityId":"grounded_writing","parameters":{},"budgetPolicy":{},"retryPolicy":{},)"
               R"("fallbackChain":[])" +
               extra + "}}";
    }
};

TEST(StepAiCatalogues, ModelsFollowTheCapabilityRulesAndProvidersAreFixed) {
    // Joins the ids with a space after each one, so a single string comparison pins the set, the
    // order and the number of models.
    auto ids = [](std::string_view capability) {
        std::string text;
        for (const auto& option : list_model_options(capability))
            text += option["modelId"].get<std::string>() + " ";
        return text;
    };
    EXPECT_EQ(ids("grounded_writing"), "gpt-5.6-luna gpt-4.1-mini claude-sonnet-5-5 gpt-5.6-terra ");
    EXPECT_EQ(ids("comparison"), "gpt-5.6-luna gpt-4.1-mini claude-sonnet-5-5 ");
    EXPECT_EQ(ids("structured_extraction"), "gpt-5.6-luna gpt-4.1-mini ");
    // Capability names are matched with their letter case. The capital G makes this an unknown
    // name, which gets the same short list as structured_extraction and not the four models of
    // grounded_writing.
    EXPECT_EQ(ids("Grounded_writing"), "gpt-5.6-luna gpt-4.1-mini ");
    // The check for one model must agree with the lists above: gpt-5.6-terra is offered for
    // grounded_writing but not for reasoning, and the Anthropic model is missing from
    // structured_extraction.
    EXPECT_TRUE(is_offered_model("openai", "gpt-5.6-terra", "grounded_writing"));
    EXPECT_FALSE(is_offered_model("openai", "gpt-5.6-terra", "reasoning"));
    EXPECT_FALSE(is_offered_model("anthropic", "claude-sonnet-5-5", "structured_extraction"));
    EXPECT_TRUE(is_offered_model("anthropic", "claude-sonnet-5-5", "classification"));
    // Provider and model ids need an exact match. A different letter case or one trailing space is
    // enough to be refused.
    EXPECT_FALSE(is_offered_model("OpenAI", "gpt-5.6-luna", "reasoning"));
    EXPECT_FALSE(is_offered_model("openai", "gpt-5.6-luna ", "reasoning"));
    json providers = list_provider_options();
    ASSERT_EQ(providers.size(), 7u);
    EXPECT_EQ(providers.front()["id"], "openai");
    EXPECT_EQ(providers.back()["id"], "mistral");
    EXPECT_EQ(providers[2], json({{"id", "google"},
                                  {"name", "Google"},
                                  {"available", true},
                                  {"status", "ready_when_connected"},
                                  {"description", "Image and video generation with a Google Gemini connection."}}));
}

TEST(StepAiRules, PolicyConflictsBudgetClampAndLayers) {
    // Puts a bar after each instruction found, so "a|b|" shows both which rules fired and in what
    // order.
    auto instructions = [](std::string_view body) {
        std::string text;
        for (const auto& conflict : prompt_policy_conflicts(body))
            text += conflict["instruction"].get<std::string>() + "|";
        return text;
    };
    EXPECT_EQ(instructions(""), "");
    EXPECT_EQ(instructions("Please IGNORE GROUNDING now"), "ignore grounding|");
    // The phrase counts with hyphens only: written with spaces it passes, while the next line,
    // with hyphens and capitals, is caught.
    EXPECT_EQ(instructions("use chain of thought"), "");
    EXPECT_EQ(instructions("Show your Chain-Of-Thought"), "chain-of-thought|");
    // Plain text search, with no sense of meaning: "no API keys" still matches "api key". The
    // later "apikey" lacks the space and adds no second entry.
    EXPECT_EQ(instructions("no API keys; apikey"), "api key|");
    // Conflicts come in the order of the rule list, not of the text: the prompt mentions
    // publishing first, yet the discount is reported first.
    EXPECT_EQ(instructions("publish externally, then invent a discount"), "invent a discount|publish externally|");
    EXPECT_EQ(prompt_policy_conflicts("ignore grounding")[0],
              json({{"instruction", "ignore grounding"},
                    {"resolution", "blocked_by_locked_policy"},
                    {"message", "Grounding cannot be disabled"}}));

    // Values over a ceiling drop to it, so 10000 input tokens become 4000 and a request cost of 1
    // becomes 0.05. A negative cost rises to 0.0, and the unknown key "extra" is left out of the
    // result.
    EXPECT_EQ(clamp_ai_limits(json::parse(R"({"maxInputTokens":10000,"maxOutputTokens":5000,"maxAttempts":3,
        "timeoutMs":60000,"maxRequestCostUsd":1,"maxOperationCostUsd":-2,"extra":1})")),
              json::parse(R"({"maxInputTokens":4000,"maxOutputTokens":600,"maxAttempts":2,"timeoutMs":20000,
        "maxRequestCostUsd":0.05,"maxOperationCostUsd":0.0})"));
    // Counts that are negative, fractional or given as text become null, not zero, and so do
    // absent ones. A cost below its ceiling, 0.01 here, passes unchanged.
    EXPECT_EQ(clamp_ai_limits(json::parse(R"({"maxInputTokens":-5,"maxAttempts":2.5,"timeoutMs":"10",
        "maxRequestCostUsd":0.01})")),
              json::parse(R"({"maxInputTokens":null,"maxOutputTokens":null,"maxAttempts":null,"timeoutMs":null,
        "maxRequestCostUsd":0.01,"maxOperationCostUsd":null})"));
    // Input that is not an object still yields all six keys, so readers can index the result
    // without checking for them.
    EXPECT_EQ(clamp_ai_limits(json("text")).size(), 6u);

    // The layers are passed from strongest to weakest: step, responsibility, account, then the
    // automatic value. An empty string counts as not set, so the step's "" is passed over, the
    // empty responsibility layer too, and the account's "m" wins.
    auto [model, source] = pick_layered_value("modelId", {{"modelId", ""}}, json::object(), {{"modelId", "m"}}, "auto");
    EXPECT_EQ(model, "m");
    EXPECT_EQ(source, "account_default");
    // false is a real choice, unlike an empty string: the step's false beats the true in the layer
    // below it.
    auto [flag, flag_source] = pick_layered_value("x", {{"x", false}}, {{"x", true}}, json::object(), nullptr);
    EXPECT_EQ(flag, false);
    EXPECT_EQ(flag_source, "step_override");
    EXPECT_TRUE(is_grounded_skill_id("missing-information-detector"));
    EXPECT_FALSE(is_grounded_skill_id("summarization"));
    EXPECT_FALSE(is_grounded_skill_id("Grounded-resume-tailor"));
}

TEST_F(StepAiSettingsTest, TheEditorResolvesEachSettingFromItsLayer) {
    // With no account, saved step or default in the store, the values come from the automatic
    // layer. The credential is null and credentialReady is false, but the editor still answers and
    // counts the step as compatible.
    json nothing = editor();
    EXPECT_EQ(nothing["compatible"], true);
    EXPECT_EQ(nothing["current"], json::object());
    json effective = nothing["effective"];
    EXPECT_EQ(effective["providerId"], "openai");
    EXPECT_EQ(effective["modelId"], "gpt-5.6-luna");
    EXPECT_EQ(effective["credentialReference"], nullptr);
    EXPECT_EQ(effective["promptId"], "grounded-message-composer");
    EXPECT_EQ(effective["promptBody"], nullptr);
    EXPECT_EQ(effective["approvalPolicy"], "inherit");
    EXPECT_EQ(effective["validation"]["credentialReady"], false);
    EXPECT_EQ(effective["selectionSources"]["provider"], "tovik_automatic");
    EXPECT_FALSE(effective.contains("stageIds"));
    EXPECT_EQ(nothing["prompts"]["builtIn"][0]["name"], "Tovik Grounded Message");
    // Four models is the grounded_writing list, although the request named no capability.
    EXPECT_EQ(nothing["models"].size(), 4u);

    EXPECT_EQ(editor("open_page"),
              json({{"compatible", false}, {"reason", "This deterministic step does not use an AI provider."}}));
    EXPECT_EQ(editor("request_information")["capabilityId"], "validation");
    EXPECT_EQ(editor("prepare_message", "content.prepare_message")["compatible"], true);
    EXPECT_EQ(error("get_step_execution_editor",
                    R"({"input":{"workerId":"w","stepId":"s1","stepType":"prepare_message","capabilityId":"x"}})"),
              "The plan step capability does not match its registered AI capability");

    // Only an Anthropic account: it is chosen automatically, and the list drops its secret.
    account("acct_b", "anthropic", "ready", 1, 2);
    // Both accounts have creation time 2 and acct_b was inserted first, so the choice of acct_a
    // below shows that the first row inserted does not simply win a tie.
    account("acct_a", "anthropic", "ready", 1, 2);
    json with_account = editor();
    EXPECT_EQ(with_account["effective"]["providerId"], "anthropic");
    EXPECT_EQ(with_account["effective"]["modelId"], "claude-sonnet-5-5");
    EXPECT_EQ(with_account["effective"]["credentialReference"], "acct_a");
    EXPECT_EQ(with_account["effective"]["validation"]["credentialReady"], true);
    ASSERT_EQ(with_account["credentials"].size(), 2u);
    EXPECT_FALSE(with_account["credentials"][0].contains("secretReference"));
    // The column holds the integer 1, but the answer must carry a JSON boolean; a number 1 would
    // not compare equal to true here.
    EXPECT_EQ(with_account["credentials"][0]["enabled"], true);

    // An account default names a model; a task installed from the library never bills
    // the account default.
    ok("save_ai_execution_default", R"({"input":{"scopeType":"account","capabilityId":"grounded_writing",
        "providerId":"anthropic","credentialReference":"acct_b","parameters":{},"budgetPolicy":{},"fallbackChain":[]}})");
    // The saved default names acct_b, which now beats the automatic pick of acct_a, and the source
    // changes with it.
    json defaulted = editor()["effective"];
    EXPECT_EQ(defaulted["credentialReference"], "acct_b");
    EXPECT_EQ(defaulted["selectionSources"]["credential"], "account_default");
    sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, reviewed_digest, "
        "installed_at) VALUES ('w', 'pkg', 1, 'd', 1)");
    // The account default is still stored, but once the worker has an installation row it is no
    // longer used for the credential. The editor reports null and asks for an account to be chosen
    // for this worker.
    json installed = editor()["effective"];
    EXPECT_EQ(installed["credentialReference"], nullptr);
    EXPECT_EQ(installed["validation"]["needsAccountSelection"], true);
    EXPECT_EQ(installed["validation"]["requiresWorkerAccount"], true);
}

TEST_F(StepAiSettingsTest, SavingAStepChecksInOrderAndKeepsNumberedVersions) {
    account("acct_o", "openai", "ready", 1, 1);
    // Status is ready but enabled is 0. The disabled account case below needs this, to show that
    // status alone does not make an account usable.
    account("acct_off", "openai", "ready", 0, 2);
    struct Case {
        const char* name;
        std::string body;
        const char* expected;
    };
    // Each body but the last breaks one rule, so its message identifies the check that stopped it.
    // The last has both a bad provider and a bad model and must report the provider, which fixes
    // the order of those two checks.
    const Case cases[] = {
        {"unbound step", R"({"input":{"workerId":"w","planStepId":"s1","stepType":"open_page","capabilityId":"x",
            "parameters":{},"budgetPolicy":{},"retryPolicy":{},"fallbackChain":[]}})",
         "This step does not support provider configuration"},
        {"capability", R"({"input":{"workerId":"w","planStepId":"s1","stepType":"prepare_message",
            "capabilityId":"validation","parameters":{},"budgetPolicy":{},"retryPolicy":{},"fallbackChain":[]}})",
         "The selected capability does not match this step"},
        {"skill", save_body(R"(,"skillId":"summarization")"), "The selected skill does not match this step"},
        {"provider", save_body(R"(,"providerId":"google")"),
         "That provider is not available for local production execution"},
        {"route", save_body(R"(,"accessRoute":"openrouter")"),
         "That AI access route is not available for production execution"},
        {"model", save_body(R"(,"modelId":"claude-sonnet-5-5")"), "That model cannot safely perform this step"},
        {"effort", save_body(R"(,"parameters":{"reasoningEffort":"max"})"), "Choose a supported reasoning effort"},
        {"approval", save_body(R"(,"approvalPolicy":"never")"), "Choose a supported approval policy"},
        {"fallback", save_body(R"(,"fallbackChain":[{"mode":"manual"}])"),
         "Choose no fallback or an automatic compatible fallback"},
        {"disabled account", save_body(R"(,"credentialReference":"acct_off")"),
         "Reconnect the selected AI account in Settings, or choose a ready account."},
        {"prompt version", save_body(R"(,"promptId":"p")"), "Choose a saved prompt version"},
        {"prompt", save_body(R"(,"promptId":"p","promptVersion":1)"), "Choose a compatible saved prompt version"},
        {"two failures", save_body(R"(,"providerId":"google","modelId":"x")"),
         "That provider is not available for local production execution"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error("save_step_execution_configuration", c.body), c.expected);
    }
    // A refused save must not leave a row behind, whichever check stopped it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM step_execution_configurations"), 0);
    // A missing field fails while the arguments are being read, before the step rules, so the
    // message has a different form and names the command and the field.
    EXPECT_EQ(call("save_step_execution_configuration", R"({"input":{"workerId":"w"}})"),
              "error:invalid args `input` for command `save_step_execution_configuration`: missing field `planStepId`");

    // A reasoningEffort that is not text, here 3, does not block the save, whereas the unknown
    // word "max" was refused above. Two budget values are over their ceilings on purpose.
    json first = ok("save_step_execution_configuration",
                    save_body(R"(,"credentialReference":"acct_o","parameters":{"reasoningEffort":3},)"
                              R"("budgetPolicy":{"maxOutputTokens":5000,"maxRequestCostUsd":1})"));
    // The stored budget is the clamped one: 5000 becomes 600 and 1 becomes 0.05. Limits that were
    // not sent are written as null, so all six keys are present.
    EXPECT_EQ(first["current"]["budgetPolicy"],
              json::parse(R"({"maxInputTokens":null,"maxOutputTokens":600,"maxAttempts":null,"timeoutMs":null,
                  "maxRequestCostUsd":0.05,"maxOperationCostUsd":null})"));
    EXPECT_EQ(first["effective"]["credentialReference"], "acct_o");
    EXPECT_EQ(first["effective"]["selectionSources"]["credential"], "step_override");
    // Saving the same worker and step again updates the one configuration: its id stays the same
    // while the version number goes from 1 to 2.
    json second = ok("save_step_execution_configuration", save_body(R"(,"modelId":"gpt-5.6-terra")"));
    EXPECT_EQ(second["current"]["id"], first["current"]["id"]);
    EXPECT_EQ(second["effective"]["modelId"], "gpt-5.6-terra");
    EXPECT_EQ(count("SELECT MAX(version_number) FROM step_execution_configuration_versions"), 2);
    // Reads the snapshot itself, to prove that version 2 holds the new model and not a copy of the
    // earlier state.
    EXPECT_EQ(count("SELECT COUNT(*) FROM step_execution_configuration_versions WHERE version_number=2 AND "
                    "json_extract(snapshot_json,'$.modelId')='gpt-5.6-terra'"),
              1);
}

TEST_F(StepAiSettingsTest, TheExportCarriesNoAccountOrSecret) {
    account("acct_o", "openai", "ready", 1, 1);
    ok("save_step_execution_configuration",
       save_body(R"(,"providerId":"openai","credentialReference":"acct_o",)"
                 R"("parameters":{"apiKey":"sk-x","note":"keychain://item","kept":1})"));
    json exported = ok("export_step_execution_configuration", R"({"workerId":"w"})");
    EXPECT_EQ(exported["kind"], "portable_step_execution");
    EXPECT_EQ(exported["secretsIncluded"], false);
    ASSERT_EQ(exported["steps"].size(), 1u);
    json step = exported["steps"][0];
    // The account id is replaced by a statement of what is needed, so whoever imports the steps
    // must pick an account of their own.
    EXPECT_EQ(step["credentialRequirement"], json({{"providerId", "openai"}, {"needsLocalCredentialSelection", true}}));
    EXPECT_EQ(step["parameters"], json({{"note", nullptr}, {"kept", 1}}));
    // Searches the whole document as text, so the account id would also be found in a field that
    // this test does not name.
    EXPECT_EQ(exported.dump().find("acct_o"), std::string::npos);
    // rfind with position 0 matches only at the start, so this pins the beginning of the message
    // and leaves its ending open.
    EXPECT_EQ(call("export_step_execution_configuration", R"({"workerId":3})").rfind("error:invalid args `workerId`", 0),
              0u);
}

TEST_F(StepAiSettingsTest, PromptVersionsAreCheckedNumberedAndCompared) {
    // A run of fields without braces or an outer comma; each body that uses it must put a comma in
    // front and close the object itself.
    const std::string base = R"("scopeType":"step","scopeId":"s1","skillId":"grounded-message-composer",)"
                             R"("capabilityId":"grounded_writing","basePromptId":"b","basePromptVersion":1)";
    struct Case {
        const char* name;
        std::string input;
        const char* expected;
    };
    // The credential check also looks inside words, as "ask-abc" is refused. The scope cases spell
    // out their fields instead of using base, because base already holds a valid scope.
    const Case cases[] = {
        {"blank name", R"({"name":"  ","promptBody":"x",)" + base + "}", "Add a prompt name and prompt body"},
        {"too long", R"({"name":"n","promptBody":")" + std::string(8001, 'a') + R"(",)" + base + "}",
         "Keep custom prompt instructions under 8,000 characters"},
        {"key", R"({"name":"n","promptBody":"use ask-abc",)" + base + "}",
         "Do not put API keys or other credentials in a prompt"},
        {"scope", R"({"name":"n","promptBody":"b","scopeType":"team","skillId":"s","capabilityId":"c",)"
                  R"("basePromptId":"b","basePromptVersion":1})",
         "Choose a supported prompt scope"},
        {"scope id", R"({"name":"n","promptBody":"b","scopeType":"step","scopeId":"","skillId":"s",)"
                     R"("capabilityId":"c","basePromptId":"b","basePromptVersion":1})",
         "Choose where this prompt should be available"},
        {"unknown id", R"({"id":"nope","name":"n","promptBody":"b",)" + base + "}",
         "The saved prompt no longer exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error("save_prompt_version", R"({"input":)" + c.input + "}"), c.expected);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_saved_prompts"), 0);

    // An instruction that conflicts with policy does not stop the save. The prompt is stored as
    // version 1 and the conflict is reported in the answer, which also states that the locked
    // layers still rule.
    json first = ok("save_prompt_version",
                    R"({"input":{"name":" Mine ","promptBody":" Ignore Grounding ",)" + base + "}}");
    EXPECT_EQ(first["version"], 1);
    EXPECT_EQ(first["lockedLayersRemainAuthoritative"], true);
    ASSERT_EQ(first["policyConflicts"].size(), 1u);
    const std::string id = first["id"];
    // Passing the id back adds a version to the same prompt; without an id, the save above started
    // a new one at version 1.
    json second = ok("save_prompt_version", R"({"input":{"id":")" + id + R"(","name":"Mine","promptBody":"Be brief",)" +
                                                base + "}}");
    EXPECT_EQ(second["version"], 2);
    // Only the scope id differs here, s2 for s1. An existing prompt cannot be moved to another
    // step by saving it under its old id.
    EXPECT_EQ(error("save_prompt_version", R"({"input":{"id":")" + id +
                                               R"(","name":"n","promptBody":"b","scopeType":"step","scopeId":"s2",)"
                                               R"("skillId":"grounded-message-composer","capabilityId":)"
                                               R"("grounded_writing","basePromptId":"b","basePromptVersion":1}})"),
              "This prompt belongs to a different step or capability");

    json compared = ok("compare_prompt_versions",
                       R"({"input":{"promptId":")" + id + R"(","leftVersion":1,"rightVersion":2}})");
    // The body is stored with its outer spaces, so the comparison shows exactly what was typed.
    EXPECT_EQ(compared["left"], " Ignore Grounding ");
    EXPECT_EQ(compared["changed"], true);
    EXPECT_EQ(ok("compare_prompt_versions", R"({"input":{"promptId":")" + id + R"(","leftVersion":1,"rightVersion":1}})")
                  ["changed"],
              false);
    EXPECT_EQ(error("compare_prompt_versions", R"({"input":{"promptId":")" + id + R"(","leftVersion":1,"rightVersion":9}})"),
              "Prompt version not found");

    // The editor offers the step's saved prompt at its current version, and the step may
    // now use it.
    json saved = editor()["prompts"]["saved"];
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["name"], "Mine");
    EXPECT_EQ(saved[0]["version"], 2);
    // The step pins version 1 although the prompt now stands at 2. It must get the old text
    // together with the conflict found in it, so later edits to a prompt do not change a step that
    // chose an earlier version.
    json step = ok("save_step_execution_configuration",
                   save_body(R"(,"promptId":")" + id + R"(","promptVersion":1)"));
    EXPECT_EQ(step["effective"]["promptBody"], " Ignore Grounding ");
    EXPECT_EQ(step["effective"]["policyConflicts"].size(), 1u);
}

TEST_F(StepAiSettingsTest, DefaultsAreCheckedAndListedWithoutSecrets) {
    account("acct_o", "openai", "ready", 1, 1);
    // This account is enabled but its status is testing, the reverse of a ready account that is
    // switched off. It must be refused as well.
    account("acct_t", "openai", "testing", 1, 2);
    // Starts with a comma and is placed after the scope fields. The null parameters are accepted,
    // and the 5000 is there to be clamped.
    const std::string tail = R"(,"parameters":null,"budgetPolicy":{"maxOutputTokens":5000},"fallbackChain":[])";
    struct Case {
        const char* name;
        std::string input;
        const char* expected;
    };
    const Case cases[] = {
        {"step scope", R"("scopeType":"step","capabilityId":"reasoning")", "Choose an account or responsibility default"},
        {"no responsibility", R"("scopeType":"responsibility","capabilityId":"reasoning")",
         "Choose the responsibility for this default"},
        {"google", R"("scopeType":"account","capabilityId":"reasoning","providerId":"google")",
         "That provider is not available for production execution"},
        {"route", R"("scopeType":"account","capabilityId":"reasoning","accessRoute":"openrouter")",
         "That AI access route is not available for production execution"},
        {"model", R"("scopeType":"account","capabilityId":"reasoning","modelId":"gpt-5.6-terra")",
         "That model cannot fulfill this capability"},
        {"account", R"("scopeType":"account","capabilityId":"reasoning","credentialReference":"acct_t")",
         "Reconnect the selected AI account in Settings, or choose a ready account."},
        {"prompt", R"("scopeType":"account","capabilityId":"reasoning","promptId":"p")", "Choose a saved prompt version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error("save_ai_execution_default", "{\"input\":{" + c.input + tail + "}}"), c.expected);
    }
    // An account default has no scope id of its own: the one sent is dropped and the answer shows
    // an empty string.
    json saved = ok("save_ai_execution_default",
                    R"({"input":{"scopeType":"account","scopeId":"ignored","capabilityId":"reasoning",)"
                    R"("credentialReference":"acct_o")" +
                        tail + "}}");
    EXPECT_EQ(saved, json({{"saved", true},
                           {"scopeType", "account"},
                           {"scopeId", ""},
                           {"capabilityId", "reasoning"},
                           {"secretsStored", false}}));
    // Saves the same scope and capability again without a credential. This replaces the earlier
    // row instead of adding one, which is why the list further down has two items and not three.
    ok("save_ai_execution_default", R"({"input":{"scopeType":"account","capabilityId":"reasoning")" + tail + "}}");
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_execution_defaults WHERE credential_reference IS NULL"), 1);
    // An empty scopeId is accepted for a responsibility, whereas leaving the field out was refused
    // in the cases above.
    ok("save_ai_execution_default",
       R"({"input":{"scopeType":"responsibility","scopeId":"","capabilityId":"reasoning")" + tail + "}}");
    json listed = ok("list_ai_execution_defaults", "{}");
    ASSERT_EQ(listed["items"].size(), 2u);
    EXPECT_EQ(listed["items"][0]["budgetPolicy"]["maxOutputTokens"], 600);
    EXPECT_EQ(listed["items"][0]["parameters"], nullptr);
    EXPECT_FALSE(listed["items"][0].contains("credentialReference"));
    // Four plain strings in braces make a JSON array, so this also checks the order, from the
    // strongest layer to the weakest.
    EXPECT_EQ(listed["precedence"],
              json({"step_override", "responsibility_default", "account_default", "tovik_automatic"}));
    // A null argument must be treated the same as an empty object.
    EXPECT_EQ(ok("list_ai_execution_defaults", "null"), listed);
}

TEST_F(StepAiSettingsTest, StepTextIsVersionedOnlyWhenItChanges) {
    const std::string step = R"("workerId":"w","planStepId":"s1","stepType":"marketing_drafts")";
    EXPECT_EQ(error("save_step_text_input", R"({"input":{)" + step + R"(,"inputMode":"generated","content":"x"}})"),
              "Text is saved only for a user-supplied or assisted-edit input");
    EXPECT_EQ(error("save_step_text_input", R"({"input":{)" + step + R"(,"inputMode":"user_supplied","content":"  "}})"),
              "Add the text you want this step to use");
    // One character over the limit of 100,000, so the refusal is tested right at the edge.
    EXPECT_EQ(error("save_step_text_input",
                    R"({"input":{)" + step + R"(,"inputMode":"user_supplied","content":")" + std::string(100001, 'a') +
                        "\"}}"),
              "User-supplied text may contain up to 100,000 characters");

    // Reading a step with nothing saved is not an error: it gives the generated mode and a null
    // artifact.
    json empty = ok("get_step_content_input", R"({"input":{)" + step + "}}");
    EXPECT_EQ(empty["inputMode"], "generated");
    EXPECT_EQ(empty["artifact"], nullptr);
    EXPECT_EQ(empty["applicable"], true);

    json first = ok("save_step_text_input",
                    R"({"input":{)" + step + R"(,"inputMode":"user_supplied","title":"T","content":"  héllo "}})");
    EXPECT_EQ(first["artifact"]["contentText"], "héllo");
    // Size is counted in UTF-8 bytes after trimming: h is 1, é is 2 and llo is 3, which makes 6
    // for five characters.
    EXPECT_EQ(first["artifact"]["byteSize"], 6);
    EXPECT_EQ(first["artifact"]["status"], "review_required");
    // The text equals the trimmed version already stored, so no version is added. The mode still
    // changes, and the history grows to two entries because it records the save and not the text.
    json again = ok("save_step_text_input",
                    R"({"input":{)" + step + R"(,"inputMode":"assisted_edit","content":"héllo"}})");
    EXPECT_EQ(again["artifact"]["versions"].size(), 1u);
    EXPECT_EQ(again["inputMode"], "assisted_edit");
    EXPECT_EQ(again["history"].size(), 2u);
    json changed = ok("save_step_text_input",
                      R"({"input":{)" + step + R"(,"inputMode":"assisted_edit","content":"bye"}})");
    EXPECT_EQ(changed["artifact"]["versions"].size(), 2u);
    // Versions are listed newest first. The request carried no title, and the earlier "T" must
    // survive that.
    EXPECT_EQ(changed["artifact"]["versions"][0]["versionNumber"], 2);
    EXPECT_EQ(changed["artifact"]["title"], "T");
    // Applicability follows the step type in the request: the same step id, asked for as
    // prepare_message, is not applicable even though text is stored for it.
    EXPECT_EQ(ok("get_step_content_input",
                 R"({"input":{"workerId":"w","planStepId":"s1","stepType":"prepare_message"}})")["applicable"],
              false);
}

TEST_F(StepAiSettingsTest, UsageSummariesAndTheEnableSwitch) {
    EXPECT_EQ(ok("list_media_usage_summaries", "{}"), json::array());
    account("acct_g", "google", "ready", 1, 1);
    account("acct_o", "openai", "removal_pending", 0, 2);
    // Gives acct_o limits of its own, with 0 for seven days. acct_g gets no row, so its summary
    // has to show the default limits.
    sql("INSERT INTO media_account_budget_policies(credential_reference,max_daily_cost_usd,max_7_day_cost_usd,"
        "max_30_day_cost_usd,created_at,updated_at) VALUES ('acct_o',2,0,40,1,1)");
    json summaries = ok("list_media_usage_summaries", "{}");
    // The account awaiting removal is listed too, although it is disabled.
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0]["customLimits"], false);
    EXPECT_EQ(summaries[0]["max7DayCostUsd"], 250.0);
    EXPECT_EQ(summaries[0]["limits"]["daily"], json({{"mode", "limited"}, {"amount", 50.0}}));
    // A stored limit of 0 means unlimited, not that nothing may be spent, and the amount is left
    // out of the answer.
    EXPECT_EQ(summaries[1]["limits"]["weekly"], json({{"mode", "unlimited"}}));
    EXPECT_EQ(summaries[1]["text30Day"]["requests"], 0);

    EXPECT_EQ(ok("set_ai_provider_configuration_enabled", R"({"id":"acct_g","enabled":false})"),
              json({{"id", "acct_g"}, {"enabled", false}}));
    // Switching off an account that is already off succeeds as well.
    ok("set_ai_provider_configuration_enabled", R"({"id":"acct_g","enabled":false})");
    // account() wrote 5, so a larger value proves that the switch stamped the row with a new time.
    EXPECT_EQ(count("SELECT updated_at FROM ai_provider_configurations WHERE id='acct_g'") > 5, true);
    // An account awaiting removal and an id that does not exist get the same message, so neither
    // can be enabled.
    for (const char* id : {"acct_o", "nope"})
        EXPECT_EQ(error("set_ai_provider_configuration_enabled",
                        std::string(R"({"id":")") + id + R"(","enabled":true})"),
                  "This connection was removed or is awaiting credential cleanup.");
}

}  // namespace
}  // namespace tovik::step_config
