// Campaign proposals from a description through the dispatcher with a loopback OpenAI
// stand-in, the checks of a proposal against the campaign kinds and the offered tasks, the
// custom decisions, the credential screen and the catalogue.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "../ai/ai_commands_fixture.h"
#include "ai/commands.h"
#include "campaigns/campaign_credentials.h"
#include "campaigns/campaign_proposal.h"
#include "campaigns/campaign_type_definitions.h"
#include "campaigns/commands.h"
#include "campaigns/custom_decision_fields.h"

namespace tovik::campaigns {
namespace {

using nlohmann::json;

// Only the text slot is filled; the number, boolean and list slots stay null or empty. The tests
// vary the field id, because that is what the proposal check matches against the kind's fields and
// the custom ones.
json value_of(const std::string& field_id) {
    return {{"field_id", field_id}, {"text_value", "x"}, {"number_value", nullptr}, {"boolean_value", nullptr},
            {"list_value", json::array()}};
}

// The worker is taken as json rather than a string so that a case can pass nullptr for an
// assignment with no worker. Custom fields default to an empty list, which is accepted on every
// kind used here.
json assignment(const std::string& kind, const json& worker, json values, json custom = json::array()) {
    return {{"task_kind", kind}, {"worker_id", worker}, {"field_values", std::move(values)},
            {"custom_fields", std::move(custom)}, {"depends_on_assignment_indexes", json::array()}};
}

// All assignments go into a single slot, so the failing one in a test sits at
// slots[0].assignments[i], and that is the path a credential refusal spells out.
json proposal(json assignments) {
    json slot = {{"title", "Mondays"}, {"schedule_kind", "weekly"}, {"weekdays", {1}}, {"time", "09:00"},
                 {"assignments", std::move(assignments)}};
    return {{"name", "Bike search"}, {"summary", "Weekly bike search."}, {"slots", json::array({slot})},
            {"missing_decisions", json::array()}, {"clarification_question", nullptr},
            {"explanation", "One weekly search."}};
}

// Registers the AI and campaign commands on the fixture's dispatcher table and prepares an OpenAI
// setup answered by the stub. Each test queues a reply first, then calls the command, then looks
// at the answer, the requests the stub received or the ai_requests rows.
class CampaignProposalTest : public tovik::testing::AiCommandsFixture {
protected:
    std::shared_ptr<ai::execution::AiExecutionServices> services = std::make_shared<ai::execution::AiExecutionServices>();

    // The base set-up runs first, since the lines after it use the fixture's table and store. The
    // worker row gives the offered id w1 a real worker behind it.
    void SetUp() override {
        AiCommandsFixture::SetUp();
        ai::register_commands(table);
        register_commands(table, services);
        ready_openai("sk-test-campaign-planner");
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch("INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES "
                              "('w1', 'Bikes', 'Finds bikes', 1, 1)"));
    }
    // Answers the dispatcher's raw text, in which a refusal reads as "error:" followed by the
    // message. Tests that expect a success use ok() instead and get parsed json.
    std::string propose(const json& input) {
        return call("propose_campaign_from_description", json{{"input", input}}.dump());
    }
    // The second task has no workerId on purpose: it is still sent to the provider, but it adds no
    // id that a proposal may refer to. Only w1 can be assigned.
    const json offer = {{"description", "Look for a used road bike every Monday"},
                        {"availableTasks", json::array({{{"workerId", "w1"}, {"name", "Bikes"}}, {{"name", "no id"}}})},
                        {"workerId", "w1"}};
};

TEST_F(CampaignProposalTest, AProposalWithinTheKindsAndTheOfferedTasksIsAnsweredForReview) {
    // Both accepted shapes in one reply: a worker from the offer, and a null worker. The custom
    // assignment may answer "colour" because it declares that field itself, beside "goal", which
    // belongs to the kind.
    stub.reply({200, tovik::testing::responses_reply(proposal(
                         {assignment("marketplace", "w1", {value_of("item"), value_of("maximumBudget")}),
                          assignment("custom", nullptr, {value_of("goal"), value_of("colour")},
                                     {{{"id", "colour"}, {"label", "Colour"}, {"field_type", "text"}, {"required", true}}})}))});
    json result = ok("propose_campaign_from_description", json{{"input", offer}}.dump());
    EXPECT_EQ(result["status"], "completed") << result.dump();
    EXPECT_EQ(result["skillId"], "campaign-configuration-planner");
    EXPECT_EQ(result["output"]["slots"][0]["assignments"].size(), 2u);
    const std::string sent = stub.requests().back().body;
    // The prompt's json travels as a string inside the request body, so its quotes arrive escaped
    // and the raw literal has to contain the backslashes. nlohmann::json sorts object keys, which
    // is why "description" comes first here.
    EXPECT_NE(sent.find(R"(\"campaign_types\":[{\"description\":\"Prepare and deliver)"), std::string::npos) << sent;
    // Tasks are passed on as offered, including the one without an id. "name" precedes "workerId"
    // through the same key sorting, although the offer lists them the other way round.
    EXPECT_NE(sent.find(R"(\"available_tasks\":[{\"name\":\"Bikes\",\"workerId\":\"w1\"},{\"name\":\"no id\"}])"),
              std::string::npos)
        << sent;
    // The request is recorded under the input's workerId, not under the workers the proposal
    // assigns.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE stage_id='campaign-builder' AND task_id='w1'"), 1);
}

TEST_F(CampaignProposalTest, DescriptionsAreRefusedBeforeAnyCall) {
    struct Case {
        const char* name;
        std::string description;
        const char* error;
    };
    // The first text is 13 characters long but only 7 once its outer spaces are trimmed, so the
    // refusal shows that the length is measured after trimming. The 2,401 characters are one past
    // the limit; the accepted 2,400 are tried after the loop.
    const Case cases[] = {
        {"seven characters in spaces", "   abcdefg   ", "Describe the initiative you want Tovik to manage."},
        {"2,401 characters", std::string(2401, 'a'), "Keep this campaign description under 2,400 characters."},
        {"an API key", "Post daily. API key: abc123", "Remove passwords, API keys, and tokens from the campaign"},
        {"a secret key word", "Post daily with sk-abcdefghijk", "Remove passwords, API keys, and tokens from the campaign"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(propose({{"description", c.description}}), std::string("error:") + c.error);
    }
    // No reply was queued for these cases, and the stub saw no request, so a description is
    // checked before the provider is contacted.
    EXPECT_TRUE(stub.requests().empty());
    stub.reply({200, tovik::testing::responses_reply(proposal(json::array()))});
    // Exactly 2,400 characters pass. The reply's slot has an empty assignment list, and that comes
    // back as it is: a proposal need not assign any task.
    EXPECT_EQ(ok("propose_campaign_from_description", json{{"input", {{"description", std::string(2400, 'a')}}}}.dump())
                  ["output"]["slots"][0]["assignments"],
              json::array());
}

TEST_F(CampaignProposalTest, AProposalReachingOutsideItsOfferIsRefusedAfterTheCallIsRecorded) {
    // w2 appears nowhere in the offer. The reply itself is well formed, so the refusal comes from
    // comparing worker ids and not from parsing.
    stub.reply({200, tovik::testing::responses_reply(proposal({assignment("marketplace", "w2", {value_of("item")})}))});
    EXPECT_EQ(propose(offer), "error:Tovik referenced a Task that was not offered to the campaign planner.");
    // The assignment is acceptable here, which leaves the credential phrase in the summary as the
    // only reason to refuse. The provider's text goes through the same screen as the user's
    // description and gets the same message.
    json leaking = proposal({assignment("marketplace", "w1", {value_of("item")})});
    leaking["summary"] = "Sign in with password: hunter2";
    stub.reply({200, tovik::testing::responses_reply(leaking)});
    EXPECT_EQ(propose(offer), "error:Remove passwords, API keys, and tokens from the campaign");
    // Both refused proposals left a row. The provider call is recorded before its answer is
    // checked, so refusing the answer does not remove the trace of the call.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ai_requests WHERE stage_id='campaign-builder'"), 2);
}

TEST_F(CampaignProposalTest, ProviderFailuresAreAnsweredUnchanged) {
    struct Case {
        const char* name;
        tovik::testing::StubProvider::Reply reply;
        const char* category;
    };
    // A 429 is told apart by its error code, here giving provider_quota. The malformed case is a
    // successful HTTP reply whose output text is a lone "[", so it fails only when that text is
    // parsed as json.
    const Case cases[] = {
        {"timeout", {408, R"({"error":{"message":"timed out"}})"}, "timeout"},
        {"quota", {429, R"({"error":{"code":"insufficient_quota"}})"}, "provider_quota"},
        {"malformed", {200, R"({"id":"r","output":[{"type":"message","content":[{"type":"output_text","text":"["}]}]})"},
         "malformed_response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply(c.reply);
        // ok() is used because a provider failure is a normal result with status "failed", not a
        // dispatcher error. Its null output must not be turned into the refusal about missing
        // slots, or the caller would lose the error category.
        json result = ok("propose_campaign_from_description", json{{"input", offer}}.dump());
        EXPECT_EQ(result["status"], "failed");
        EXPECT_EQ(result["errorCategory"], c.category);
        EXPECT_TRUE(result["output"].is_null());
        EXPECT_EQ(result["retryCount"], 0);
    }
}

TEST(CampaignProposalCheck, TheFirstAssignmentOutsideTheKindsOrTheOfferDecides) {
    const json kinds = list_campaign_type_definitions();
    const std::set<std::string> offered = {"w1"};
    const json colour = {{"id", "colour"}, {"label", "Colour"}, {"field_type", "text"}};
    // Takes the assignment by value, so each case changes one key of its own copy and "fine" stays
    // valid for the next.
    auto with = [](json a, const char* key, json value) {
        a[key] = std::move(value);
        return a;
    };
    const json fine = assignment("marketplace", "w1", {value_of("item")});
    struct Case {
        const char* name;
        json output;
        const char* error;  // nullptr: accepted
    };
    // Kind ids match exactly, so "Marketing" is unsupported although "marketing" exists. A slot
    // without assignments and an assignment without a worker are both accepted. In the last case
    // assignment 0 has a foreign worker and assignment 1 an unknown kind; the worker message wins
    // because assignments are checked in order.
    const Case cases[] = {
        {"no slots", json::object(), "Tovik did not return scheduled campaign slots"},
        {"slots not a list", {{"slots", "Mondays"}}, "Tovik did not return scheduled campaign slots"},
        {"a slot without assignments", {{"slots", json::array({json::object()})}}, nullptr},
        {"no kind", proposal({with(fine, "task_kind", 3)}), "Tovik returned a Task assignment without a type"},
        {"unknown kind", proposal({with(fine, "task_kind", "Marketing")}), "Tovik proposed an unsupported Task type"},
        {"no worker", proposal({with(fine, "worker_id", nullptr)}), nullptr},
        {"a worker that was not offered", proposal({with(fine, "worker_id", "w2")}),
         "Tovik referenced a Task that was not offered to the campaign planner."},
        {"custom decisions on a custom kind", proposal({assignment("custom", "w1", {value_of("colour")}, {colour})}),
         nullptr},
        {"custom decisions on another kind",
         proposal({assignment("marketing", "w1", {value_of("colour")}, {colour})}),
         "Tovik may only add decisions to a custom Task assignment."},
        {"invalid custom decision", proposal({assignment("custom", "w1", json::array(), {{{"id", "x"}}})}),
         "Each custom decision needs a unique name and supported field type"},
        {"a field id that is a number", proposal({with(fine, "field_values", {{{"field_id", 4}}})}),
         "Tovik returned a campaign decision without a field name"},
        {"a decision of another kind", proposal({with(fine, "field_values", {value_of("role")})}),
         "Tovik proposed a decision outside the selected Task type."},
        {"a credential key", proposal({with(fine, "apiKey", "x")}),
         "Campaigns cannot store credentials (campaign proposal.slots[0].assignments[0].apiKey)"},
        {"the first failure decides",
         proposal({with(fine, "worker_id", "w2"), with(fine, "task_kind", "unknown")}),
         "Tovik referenced a Task that was not offered to the campaign planner."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_campaign_proposal(c.output, kinds, offered), c.error ? std::optional<std::string>(c.error)
                                                                              : std::nullopt);
    }
}

TEST(CampaignCustomFields, FieldsAreTrimmedTypedAndUnique) {
    constexpr const char* invalid = "Each custom decision needs a unique name and supported field type";
    auto fields = [](std::initializer_list<json> list) { return std::vector<json>(list); };
    // Starts from a valid field and overwrites the keys given. update() cannot remove a key, so
    // the "no id" case sets the id to null instead.
    auto one = [](json changes) {
        json field = {{"id", "budget"}, {"label", "Budget"}, {"fieldType", "money"}};
        field.update(changes);
        return field;
    };
    struct Case {
        const char* name;
        std::vector<json> input;
        const char* error;  // nullptr: accepted
    };
    // Ids are compared after trimming but with their case kept: " budget" and "budget " collide,
    // while "Budget" and "budget" are two fields. The field type is neither trimmed nor
    // lowercased, so " text" and "Text" are both refused.
    const Case cases[] = {
        {"distinct ids in two cases", fields({one({{"id", "Budget"}}), one(json::object())}), nullptr},
        {"the same id once trimmed", fields({one({{"id", " budget"}}), one({{"id", "budget "}})}), invalid},
        {"a field type with a space", fields({one({{"fieldType", " text"}})}), invalid},
        {"a field type in capitals", fields({one({{"fieldType", "Text"}})}), invalid},
        {"a blank label", fields({one({{"label", "   "}})}), invalid},
        {"no id", fields({one({{"id", nullptr}})}), invalid},
        {"not an object", fields({json("budget")}), invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto normalised = normalize_campaign_custom_fields(c.input);
        EXPECT_EQ(normalised.has_value() ? std::string() : normalised.error(), c.error ? c.error : "");
    }

    std::vector<json> forty(40, json::object());
    // Forty different ids, f0 to f39, so that the duplicate rule cannot refuse the list and only
    // the size limit is tested.
    for (int i = 0; i < 40; ++i)
        forty[i] = one({{"id", "f" + std::to_string(i)}});
    EXPECT_TRUE(normalize_campaign_custom_fields(forty).has_value());
    std::vector<json> forty_one(41, json::object());  // refused before any field is read
    EXPECT_EQ(normalize_campaign_custom_fields(forty_one).error(), "Keep an assignment to 40 custom fields or fewer");

    // Only a boolean true makes a field required; the string "true" becomes false. Unknown keys
    // such as "extra" are dropped. Missing options become an empty list, but options that are
    // present pass through untouched, even null or a plain string.
    auto normalised = normalize_campaign_custom_fields(
        {one({{"id", " budget "}, {"label", " Budget "}, {"required", "true"}, {"extra", 1}}),
         one({{"id", "a"}, {"options", nullptr}, {"required", true}}), one({{"id", "b"}, {"options", "some"}})});
    ASSERT_TRUE(normalised.has_value()) << normalised.error();
    EXPECT_EQ(*normalised, json::parse(R"([
        {"id":"budget","label":"Budget","fieldType":"money","required":false,"options":[]},
        {"id":"a","label":"Budget","fieldType":"money","required":true,"options":null},
        {"id":"b","label":"Budget","fieldType":"money","required":false,"options":"some"}])"));
}

TEST(CampaignCredentials, KeysAndTextsThatHoldCredentialsAreNamedWithTheirPath) {
    constexpr const char* remove = "Remove passwords, API keys, and tokens from the campaign";
    struct Case {
        const char* name;
        json value;
        std::optional<std::string> expected;
    };
    // A forbidden key is reported with its zero-based path, whereas a text gets the general
    // message without one. Keys and phrases match in any case used here. "Bearer" counts only with
    // something after it, and an "sk-" word only from 13 bytes: "sk-" plus 9 digits passes, plus
    // 10 is refused.
    const Case cases[] = {
        {"clean", json::parse(R"({"name":"Bikes","slots":[{"title":"Monday","count":3}]})"), std::nullopt},
        {"a key in another case", json::parse(R"({"slots":[{"x":1},{"AccessToken":"a"}]})"),
         "Campaigns cannot store credentials (campaign.slots[1].AccessToken)"},
        {"api_key", json::parse(R"({"api_key":"a"})"), "Campaigns cannot store credentials (campaign.api_key)"},
        {"a password phrase", json::parse(R"({"notes":["ok","Password: x"]})"), remove},
        {"a bearer token", json::parse(R"({"notes":"send Bearer abc"})"), remove},
        {"bearer alone at the end", json::parse(R"({"notes":"the bearer"})"), std::nullopt},
        {"a key word of 12 bytes", json::parse(R"({"notes":"sk-123456789"})"), std::nullopt},
        {"a key word of 13 bytes", json::parse(R"({"notes":"x sk-1234567890"})"), remove},
        {"a top-level text", json("api key: 1"), remove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reject_campaign_credentials(c.value, "campaign"), c.expected);
    }
}

TEST_F(CampaignProposalTest, TheCatalogueListsFourKindsAndIsFoundByExactId) {
    const json kinds = ok("list_campaign_type_definitions", R"({"ignored":1})");
    EXPECT_EQ(kinds, list_campaign_type_definitions());
    ASSERT_EQ(kinds.size(), 4u);
    std::vector<std::string> ids;
    for (const json& kind : kinds)
        ids.push_back(kind["id"]);
    // The order matters as well as the set, because the checks below reach the kinds by position:
    // 0 is marketing, 1 marketplace, 2 jobs and 3 custom.
    EXPECT_EQ(ids, (std::vector<std::string>{"marketing", "marketplace", "jobs", "custom"}));
    EXPECT_EQ(kinds[0]["fields"].size(), 10u);
    EXPECT_EQ(kinds[1]["fields"].size(), 11u);
    EXPECT_EQ(kinds[2]["fields"].size(), 10u);
    EXPECT_EQ(kinds[3]["taskKinds"], json::array({"any"}));
    // Choice fields list options only where the catalogue names them.
    EXPECT_EQ(kinds[0]["fields"][1]["options"][0], json({{"id", "prepare"}, {"label", "Have Tovik prepare it"}}));
    EXPECT_FALSE(kinds[0]["fields"][7].contains("options"));
    EXPECT_FALSE(kinds[2]["fields"][1].contains("options"));
    EXPECT_EQ(kinds[1]["fields"][10]["label"], "Approval policy");
    // The lookup answers something that tests false when nothing matches: an id in another case
    // finds no kind, and a catalogue that is an object instead of a list is treated as having
    // none.
    EXPECT_EQ(find_campaign_type_definition("custom", kinds)->at("label"), "Another task");
    EXPECT_FALSE(find_campaign_type_definition("Custom", kinds));
    EXPECT_FALSE(find_campaign_type_definition("custom", json::object()));
}

}  // namespace
}  // namespace tovik::campaigns
