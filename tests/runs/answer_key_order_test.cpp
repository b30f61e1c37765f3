// The answers of the commands that answer with a declared record keep the record's key
// order, nested records and lists of them included: each answer is read back with the
// order-preserving reader and its keys compared, object by object, with the same record
// written by its field table.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/commands.h"
#include "ai/inspector_commands.h"
#include "browser/commands.h"
#include "clarifications/commands.h"
#include "items/commands.h"
#include "json/text_reader.h"
#include "platform/credentials/memory_credential_store.h"
#include "platform/credentials/system_credential_store.h"
#include "questions/commands.h"
#include "records/ai/ai_inspector_records.h"
#include "records/ai/ai_provider_configuration.h"
#include "records/ai/ai_skill_result.h"
#include "records/workers/execution_environment_catalog.h"
#include "records/workers/execution_target_resolution.h"
#include "records/runs/information_request.h"
#include "records/engine/json_forms.h"
#include "records/workers/plan_version.h"
#include "records/results/result_pages.h"
#include "records/results/result_views.h"
#include "records/workers/step_catalogue.h"
#include "records/workers/worker_detail.h"
#include "run_test_support.h"
#include "steps/commands.h"
#include "store/row_readers/browser_row_readers.h"

namespace tovik::runs {
namespace {

// The keys of every object of a JSON text in the order written, arrays walked element by
// element; scalars have no keys.
struct KeyOrder {
    // Tells an empty JSON object from a scalar, since both have no members and no elements.
    bool object = false;
    // A vector of pairs holds keys as they were written and would keep a repeated key twice.
    // nlohmann::json's default object type sorts its keys, so reading an answer through it would
    // lose the very order under test.
    std::vector<std::pair<std::string, KeyOrder>> members;
    // Position matters here too: a scalar in an array still takes a place as an empty KeyOrder, so
    // the lengths of two lists can be compared.
    std::vector<KeyOrder> elements;
};

::tovik::json::ReadResult<KeyOrder> read_key_order(::tovik::json::TextReader& reader) {
    KeyOrder order;
    // The next character alone picks the branch: an opening brace, an opening bracket, or anything
    // else, which is treated as a scalar.
    auto next = reader.parse_whitespace();
    if (next == '{') {
        order.object = true;
        // The callback fills `order` by reference and calls read_key_order again for each member's
        // value, so nesting is followed by recursion. An error at any depth travels back out
        // through the ReadResult of each level.
        auto read = reader.read_container(::tovik::json::TextReader::Container::object, [&]() -> ::tovik::json::ReadResult<> {
            // Declared outside the loop so that one flag serves the whole container and
            // has_next_key can treat the first key differently from the later ones.
            bool first = true;
            while (true) {
                auto more = reader.has_next_key(first);
                // Two exits share this line: a read error is passed on, while a plain "no more
                // keys" ends the container with success. An empty object leaves on the first pass
                // with no members.
                if (!more || !*more)
                    return more ? ::tovik::json::ReadResult<>{} : std::unexpected(more.error());
                auto key = reader.read_key_string();
                if (!key)
                    return std::unexpected(key.error());
                // The colon has to be consumed before the recursion, which expects to stand at the
                // start of a value.
                if (auto colon = reader.parse_object_colon(); !colon)
                    return colon;
                auto member = read_key_order(reader);
                if (!member)
                    return std::unexpected(member.error());
                // Appended only after both key and value were read, in reading order. For
                // {"b":1,"a":{"c":2}} the members become b, then a, and a holds one member c.
                order.members.emplace_back(std::move(*key), std::move(*member));
            }
        });
        // On an error the partly filled `order` is dropped, so a caller gets either a complete
        // tree or the error.
        if (!read)
            return std::unexpected(read.error());
        return order;
    }
    if (next == '[') {
        auto read = reader.read_container(::tovik::json::TextReader::Container::array, [&]() -> ::tovik::json::ReadResult<> {
            bool first = true;
            while (true) {
                auto more = reader.has_next_element(first);
                if (!more || !*more)
                    return more ? ::tovik::json::ReadResult<>{} : std::unexpected(more.error());
                // For [{"b":1,"a":2},3] this runs twice: the first element gets the members b and
                // a, the second stays empty.
                auto element = read_key_order(reader);
                if (!element)
                    return std::unexpected(element.error());
                order.elements.push_back(std::move(*element));
            }
        });
        if (!read)
            return std::unexpected(read.error());
        return order;
    }
    // The scalar's value is of no interest, but it must still be read past, or the enclosing loop
    // would not find the comma or closing bracket it looks for next.
    if (auto skipped = reader.ignore_value(); !skipped)
        return std::unexpected(skipped.error());
    return order;
}

KeyOrder key_order_of(std::string_view text) {
    ::tovik::json::TextReader reader(text);
    auto order = read_key_order(reader);
    // The message is evaluated only when the check fails, so error() is not touched on a
    // successful read. The check is non-fatal: the test goes on with an empty KeyOrder but is
    // already marked as failed.
    EXPECT_TRUE(order) << order.error().text();
    return order ? std::move(*order) : KeyOrder{};
}

// Compares the key order of `answered` with that of `declared` at every object; `path`
// names the place ("runs[0].campaignOrigin").
void expect_same_key_order(const KeyOrder& answered, const KeyOrder& declared, const std::string& path) {
    std::vector<std::string> answered_keys;
    std::vector<std::string> declared_keys;
    for (const auto& [key, member] : answered.members)
        answered_keys.push_back(key);
    for (const auto& [key, member] : declared.members)
        declared_keys.push_back(key);
    // Comparing the two lists whole covers missing, extra and reordered keys in one check, and a
    // failure prints both lists in full.
    EXPECT_EQ(answered_keys, declared_keys) << "keys of " << (path.empty() ? "the answer" : path);
    // The loop below indexes `declared` by positions of `answered`. Equal key lists guarantee
    // equal lengths and that the same index means the same key, so without this return it could
    // read past the end or pair unrelated members.
    if (answered_keys != declared_keys)
        return;
    // The dot is added only below the top level: key "runs" at the empty path stays "runs", while
    // key "id" at "runs[0]" becomes "runs[0].id".
    for (size_t i = 0; i < answered.members.size(); ++i)
        expect_same_key_order(answered.members[i].second, declared.members[i].second,
                              (path.empty() ? "" : path + ".") + answered.members[i].first);
    // Unlike a key mismatch, a different length does not end the comparison: the loop is bounded
    // by the shorter list, so the elements both sides have are still walked. With 3 against 2
    // elements, the indexes 0 and 1 are compared.
    EXPECT_EQ(answered.elements.size(), declared.elements.size()) << path;
    for (size_t i = 0; i < std::min(answered.elements.size(), declared.elements.size()); ++i)
        expect_same_key_order(answered.elements[i], declared.elements[i], path + "[" + std::to_string(i) + "]");
}

// The answer read as the record `T` and written again by the record's writer: the keys the
// record declares, in its order. A key the answer has beyond them is not read, so it shows
// as a difference too.
template <class T>
std::string declared_form(const std::string& answer) {
    // Each command's entry names its own T, which must be the record the command answers with. If
    // the answer cannot be read as T, the failure is reported here and an empty string goes back.
    auto record = records::read_from_text<T>(answer);
    EXPECT_TRUE(record) << record.error();
    return record ? records::write_text(*record) : std::string();
}

// Fixture with the command groups registered in the store's dispatch table and two workers: "w1",
// whose steps run and whose history is built up, and "buyer", which carries the marketplace
// listings.
class AnswerKeyOrder : public testing::RunStore {
protected:
    // SetUp hands out this object's address, so it has to live for as long as it is installed. As
    // a member it outlasts the test body and TearDown.
    platform::credentials::MemoryCredentialStore keys;

    // GoogleTest calls TearDown before it destroys the fixture, so the installed pointer is
    // cleared while `keys` still exists.
    void TearDown() override { platform::credentials::install_credential_store_for_tests(nullptr); }

    void SetUp() override {
        // Installed before any command is registered or called, so that the API key saved later in
        // the test meets this store.
        platform::credentials::install_credential_store_for_tests(&keys);
        items::register_commands(table);
        questions::register_commands(table);
        clarifications::register_commands(table);
        steps::register_commands(table);
        browser::register_commands(table);
        ai::register_commands(table);
        // A replay answers what the AI execution gives back; here a result with a context
        // item, so that nested records are walked too.
        ai::register_inspector_commands(
            table, {[](store::Database&, const records::AiSkillRequest& request) -> Result<records::AiSkillResult> {
                        // The request id is a fixed word, not one taken from the request, so the
                        // later check for "replayed" proves that the answer came from this
                        // function.
                        records::AiSkillResult result{.request_id = "replayed", .status = "completed"};
                        // Hands back the context it was given. The context item stored in the
                        // replay record thus reappears in the answer, giving the comparison a
                        // nested list to walk.
                        result.assembled_context = request.context;
                        // The request's operation id is optional, while the result gets a plain
                        // value, so an absent one becomes an empty string.
                        result.observability.operation_id = request.operation_id.value_or("");
                        return result;
                    },
                    {}});
        // Both steps work without a browser: one makes two items, the other saves a result, so a
        // single run_worker call leaves step runs and a result behind.
        add_worker({.id = "w1", .name = "Lister", .status = "active", .next_run_at = 5000});
        add_step("s-items", "w1", 0, "create_items", R"({"items":[{"title":"One"},{"title":"Two"}]})", true,
                 "Make items");
        add_step("s-save", "w1", 1, "save_result", R"({"title":"Found","sourceUrl":"https://example.com/"})", true,
                 "Save");
        // A worker of its own keeps the thirteen marketplace listings out of the answers asked for
        // "w1".
        add_worker({.id = "buyer",
                    .name = "Bikes",
                    .status = "active",
                    .template_id = "marketplace-buyer",
                    .template_version = 1});
    }
};

// One long test, because the commands share a store and later answers list what earlier ones
// wrote.
TEST_F(AnswerKeyOrder, AnswersKeepTheKeyOrderOfTheirDeclaredRecords) {
    // `declared` turns an answer's text into the same record's own written form. Wrapping it in
    // std::function lets entries with different record types stand in one table. The two pointers
    // are not owned, so their text must outlive the call to walk.
    struct Command {
        const char* name;
        const char* body;
        std::function<std::string(const std::string&)> declared;
    };
    // The validation run comes first: its run, step runs and saved result are what the
    // later answers list.
    const Command commands[] = {
        {"run_worker", R"({"id":"w1"})", declared_form<records::WorkerDetail>},
    };
    // Keeps each answer's text under its command name for the exact checks at the end. Looking up
    // a command that failed gives an empty string.
    std::map<std::string, std::string> answers;
    // ASSERT_TRUE returns from this lambda only. A command that fails is reported under its name,
    // its answer is not stored, and the loop goes on to the next one.
    auto walk = [&](const Command& command) {
        SCOPED_TRACE(command.name);
        auto answer = call(command.name, command.body);
        ASSERT_TRUE(answer.ok) << answer.error;
        expect_same_key_order(key_order_of(answer.text), key_order_of(command.declared(answer.text)), "");
        answers[command.name] = answer.text;
    };
    for (const Command& command : commands)
        walk(command);

    // A failed run started by a campaign, with a repaired step and an attempt; schedule
    // events with and without numbers in their metadata; a watched listing.
    add_run({.id = "r-failed", .worker_id = "w1", .status = "failed", .started_at = 9000});
    // These columns fill what would otherwise be null: the later check expects campaignOrigin with
    // "camp" and "occ", and resumeAt 9500.
    sql("UPDATE worker_runs SET campaign_occurrence_id='occ', campaign_input_json='{\"campaignId\":\"camp\"}', "
        "resume_at=9500 WHERE id='r-failed'");
    // The attempt and the repair inserted next both refer to this step run by its id.
    add_step_run("sr-failed", "r-failed", "s-items", 0, "failed");
    sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
        "started_at, created_at) VALUES ('a1', 'sr-failed', 'r-failed', 1, 'failed', 1, 1)");
    sql("INSERT INTO worker_step_target_repairs (id, worker_step_run_id, revision, before_config_json, "
        "after_config_json, after_attempt, created_at) VALUES ('rep1', 'sr-failed', 1, '{}', '{\"a\":1}', 2, 4)");
    add_result("res-failed", "w1", "r-failed", 9100);
    // Gives one of w1's results watch data and an update time, so those fields are filled in at
    // least one listed result.
    sql("UPDATE worker_results SET buyer_watch_json='{\"price\":5}', buyer_update_at=9200 WHERE id='res-failed'");
    // The replay record below points to this request through source_request_id, and the inspector
    // commands later list and replay it as "req".
    sql("INSERT INTO ai_requests(id,operation_id,skill_id,skill_version,prompt_id,prompt_version,provider_id,"
        "model_id,requested_capability,routing_reason,started_at,status,input_snapshot_json,created_at) VALUES "
        "('req','op','summarization',1,'summarization',1,'openai','m','summarization','r',1,'completed','{}',1)");
    // The context is bound as a parameter and written by the records' own writer, so it has the
    // form the reader expects without a hand-written copy of its keys.
    sql("INSERT INTO ai_replay_records(id,source_request_id,skill_id,skill_version,prompt_id,prompt_version,"
        "sanitized_output_json,input_snapshot_json,context_snapshot_json,created_at) VALUES ('rp','req',"
        "'summarization',1,'summarization',1,'{}','{}',?1,1)",
        records::write_text(std::vector<records::AiContextItem>{{.id = "c1", .category = "fact", .value = "x"}}));
    // Numeric metadata: scheduledFor 10 and nextRunAt 30 must come out as numbers in the worker's
    // schedule history.
    add_activity("e1", "w1", "scheduled_start_skipped", "Skipped the delayed scheduled start.", 20,
                 R"({"scheduledFor":10,"nextRunAt":30})");
    // Metadata that cannot be parsed must leave both numbers null and still list the event. Its
    // time, 10, puts it after the event at 20 in the expected history.
    add_activity("e2", "w1", "scheduled_start_delayed", "Delayed.", 10, "not json");
    add_run({.id = "r-buyer", .worker_id = "buyer", .started_at = 100});
    // Two scored listings, one saved and one not, with scores 3 and 2.
    sql("INSERT INTO worker_results (id, worker_id, worker_run_id, title, source_url, metadata_json, is_saved, "
        "created_at) VALUES ('l1', 'buyer', 'r-buyer', 'Bike', 'https://shop.example/1', "
        "'{\"resultKind\":\"marketplace_match\",\"match\":{\"matchScore\":3}}', 1, 1), "
        "('l2', 'buyer', 'r-buyer', 'Bike', 'https://shop.example/2', "
        "'{\"resultKind\":\"marketplace_match\",\"match\":{\"matchScore\":2}}', 0, 2)");
    // Adds l3 to l13, eleven more listings, which makes thirteen. The shortlist must not fit on
    // one page, because the check at the end expects a next cursor.
    for (int i = 3; i <= 13; ++i)
        add_result("l" + std::to_string(i), "buyer", "r-buyer", i);
    // Marks the eleven added listings as marketplace matches without a score. l1 and l2 are left
    // out, since the update would overwrite their match data.
    sql("UPDATE worker_results SET metadata_json='{\"resultKind\":\"marketplace_match\"}' WHERE worker_id='buyer'"
        " AND id NOT IN ('l1','l2')");

    // Order matters: each save or request stands before the command that lists it. An empty list
    // has no keys to compare and would pass without testing the nested record.
    const Command after_runs[] = {
        {"get_worker", R"({"id":"w1"})", declared_form<records::WorkerDetail>},
        {"list_worker_run_history", R"({"workerId":"w1"})", declared_form<records::RunHistoryPage>},
        {"get_worker_run_evidence", R"({"workerId":"w1","runId":"r-failed"})", declared_form<records::RunEvidence>},
        {"list_worker_results", R"({"workerId":"w1"})", declared_form<std::vector<records::WorkerResult>>},
        {"search_result_history", R"({"query":"","scope":"all","workerId":"buyer"})",
         declared_form<records::ResultHistoryPage>},
        {"buyer_shortlist_page", R"({"workerId":"buyer","query":"","savedOnly":false,"selectedIds":["l1"]})",
         declared_form<records::ShortlistPage>},
        {"get_tovik_overview", "{}", declared_form<records::Dashboard>},
        {"list_workers", "{}", declared_form<std::vector<records::Worker>>},
        {"list_activity_events", "{}", declared_form<std::vector<records::ActivityEvent>>},
        {"set_worker_status", R"({"id":"w1","status":"paused"})", declared_form<records::Worker>},
        {"request_worker_information", R"({"input":{"workerId":"w1","question":"Which city?"}})",
         declared_form<records::InformationRequest>},
        {"list_information_requests", R"({"workerId":"w1"})", declared_form<std::vector<records::InformationRequest>>},
        {"save_browser_profile", R"({"input":{"id":null,"siteName":"Shop","name":"Shop","startUrl":"https://shop.example/"}})",
         declared_form<records::BrowserProfile>},
        {"list_browser_profiles", "{}", declared_form<std::vector<records::BrowserProfile>>},
        {"save_openai_provider_configuration", R"({"input":{"apiKey":"sk-order"}})",
         declared_form<records::AiProviderConfigurationView>},
        {"list_ai_provider_configurations", "{}", declared_form<std::vector<records::AiProviderConfigurationView>>},
        {"list_universal_connections", "{}", declared_form<std::vector<store::ConnectionDescriptor>>},
        {"get_plan_execution_requirements", R"({"workerId":"w1"})", declared_form<records::ExecutionTargetResolution>},
        {"get_cloud_readiness_registry", "{}", declared_form<records::ExecutionEnvironmentCatalog>},
        {"list_ai_inspector_requests", "{}", declared_form<records::AiInspectorRequestPage>},
        {"replay_ai_inspector_request", R"({"requestId":"req"})", declared_form<records::AiSkillResult>},
        {"list_task_capabilities", "{}", declared_form<std::vector<records::StepCapability>>},
        {"list_action_contracts", "{}", declared_form<std::vector<records::ActionContract>>},
        {"list_plan_step_types", "{}", declared_form<std::vector<records::CompatiblePlanStep>>},
        {"list_node_type_contracts", "{}", declared_form<std::vector<records::PlanStepCatalogEntry>>},
        {"list_template_plan_definitions", "{}", declared_form<std::vector<records::PlanTemplate>>},
        {"begin_plan_edit", R"({"workerId":"w1"})", declared_form<records::ResponsibilityPlanVersion>},
        {"bootstrap_tovik", "{}", declared_form<records::Dashboard>},
    };
    for (const Command& command : after_runs)
        walk(command);

    // The question asked above, answered at the revision the user reviewed.
    auto asked = records::read_from_text<records::InformationRequest>(answers["request_worker_information"]);
    // Checked before `asked` is dereferenced; if the question could not be asked, the stored
    // answer is an empty string.
    ASSERT_TRUE(asked) << asked.error();
    // Kept in a named string because the command holds only a pointer to its characters. The
    // revision is computed from the request just read, and answerJson is itself JSON text, hence
    // the inner quotes around Paris.
    const std::string answer_body =
        nlohmann::json{{"input",
                        {{"id", asked->id},
                         {"reviewRevision", records::information_request_review_revision(*asked)},
                         {"answerJson", "\"Paris\""},
                         {"remember", false}}}}
            .dump();
    walk({"answer_information_request", answer_body.c_str(), declared_form<records::InformationRequest>});

    // The nested records the fixture is made to show are there, written in their order.
    EXPECT_NE(answers["get_worker"].find(
                  R"("scheduleHistory":[{"eventType":"scheduled_start_skipped","message":"Skipped the delayed )"
                  R"(scheduled start.","createdAt":20,"scheduledFor":10,"nextRunAt":30},{"eventType":)"
                  R"("scheduled_start_delayed","message":"Delayed.","createdAt":10,"scheduledFor":null,)"
                  R"("nextRunAt":null}],)"),
              std::string::npos);
    // The campaign set by SQL must appear as a nested record, and a null field must still be
    // written in its declared place.
    EXPECT_TRUE(answers["get_worker_run_evidence"].starts_with(
        R"({"runs":[{"campaignOrigin":{"campaignId":"camp","occurrenceId":"occ"},"failedBrowserProfileId":null,)"))
        << answers["get_worker_run_evidence"];
    EXPECT_NE(answers["get_worker_run_evidence"].find(R"("resumeAt":9500,"createdAt":9000,"sourceRecovery":null})"),
              std::string::npos);
    // An object after nextCursor, in place of null, shows that the listings really ran over one
    // page.
    EXPECT_NE(answers["buyer_shortlist_page"].find(R"("nextCursor":{"score":)"), std::string::npos);
    EXPECT_TRUE(answers["replay_ai_inspector_request"].starts_with(R"({"requestId":"replayed","status":"completed",)"))
        << answers["replay_ai_inspector_request"];
    EXPECT_NE(answers["replay_ai_inspector_request"].find(R"("assembledContext":[{"id":"c1","category":"fact",)"),
              std::string::npos)
        << answers["replay_ai_inspector_request"];
    EXPECT_TRUE(answers["list_universal_connections"].starts_with(
        R"([{"id":")"))
        << answers["list_universal_connections"];
    // This connection stems from the provider configuration saved earlier with an API key.
    EXPECT_NE(answers["list_universal_connections"].find(R"("connectionType":"api_key","serviceId":"openai",)"),
              std::string::npos)
        << answers["list_universal_connections"];
    EXPECT_TRUE(answers["get_plan_execution_requirements"].starts_with(
        R"({"workerId":"w1","theoreticalSupport":["local_supported","cloud_supported","either"],)"))
        << answers["get_plan_execution_requirements"];
    EXPECT_TRUE(answers["get_cloud_readiness_registry"].starts_with(
        R"({"executionLocations":[{"id":"local_required","name":"This device",)"))
        << answers["get_cloud_readiness_registry"];
    EXPECT_NE(answers["list_ai_inspector_requests"].find(R"("id":"req")"), std::string::npos)
        << answers["list_ai_inspector_requests"];
}

}  // namespace
}  // namespace tovik::runs
