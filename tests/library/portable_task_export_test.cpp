// The portable export of one task: which steps travel and under which ids, the cleaned plan,
// the setup its installer provides, reusable inputs, and the release source digest.

#include "library/portable_task_export.h"

#include <gtest/gtest.h>

#include "support/crypto.h"
#include "workers/plan_store_support.h"

namespace tovik::library {
namespace {

using nlohmann::json;
using workers::testing::plan_of;

// The fields are filled by place, so a change in the member order of records::WorkerStep must be
// followed here. The label comes from the id: "c" gives "Label c", a text that the refusal and
// digest tests read back.
records::WorkerStep worker_step(const std::string& id, int64_t position, const std::string& type,
                                const std::string& config = "{}") {
    return {id, "w1", position, type, "Label " + id, config, true, 1, 1};
}

// Starts from the shared plan_step and then replaces the configuration and the worker step ids.
// The ids are not compared with existing steps, which lets a test name an action such as "gone"
// that the source does not hold.
records::ResponsibilityPlanStep node(const std::string& id, const std::string& type,
                                     std::vector<std::string> worker_step_ids, json configuration = json::object()) {
    records::ResponsibilityPlanStep step = workers::testing::plan_step(id, type);
    step.configuration = std::move(configuration);
    step.worker_step_ids = std::move(worker_step_ids);
    return step;
}

// The port is boolean whatever default it gets. InputDefaultsStayOnlyWithInputRecords gives it a
// list and still expects the export to succeed, so do not take these ports as examples of a
// default that fits its type.
records::InputPort input(const std::string& name, std::optional<json> default_value,
                         std::vector<records::InputTarget> targets) {
    records::InputPort port;
    port.name = name;
    port.label = name;
    port.data_type = records::BooleanType{};
    port.default_value = std::move(default_value);
    port.targets = std::move(targets);
    return port;
}

// Kept as text because a worker step holds its settings as a JSON string, while a plan step takes
// the parsed value. Its three entries are the 3 expected in input_record_count.
const std::string three_items = R"({"items":[{"title":"A"},{"title":"B"},{"title":"C"}]})";

// GoogleTest builds a new fixture object for each test, so a test may change source without
// affecting the next one. A test that loops over cases works on one object and has to reset or
// replace source itself.
class PortableExport : public workers::testing::PlanStore {
protected:
    records::Worker task{.id = "w1"};
    library::ReleaseSource source;

    void SetUp() override {
        add_worker({.id = "w1"});
        source.plan_version_number = 4;
        source.plan_version_id = "v1";
        // "b" sits between the two steps that the plan names, so an export that copied source
        // positions instead of counting afresh would be noticed.
        source.steps = {worker_step("a", 0, "open_page", R"({"url":"https://example.com/"})"),
                        worker_step("b", 1, "wait", R"({"milliseconds":10})"),
                        worker_step("c", 2, "create_items", three_items)};
        // The second node carries the same items as worker step "c" and also names "gone", which
        // is no step of the source. The export is expected to drop that id, not to fail on it.
        source.plan = workers::testing::plan_of(
            {node("open", "search_collect", {"a"}), node("list", "create_items", {"c", "gone"}, json::parse(three_items))});
    }

    // Exports source as it stands at the moment of the call, so changes to it must come first. By
    // default the user's records are withheld and no pin is given, which is why a plain run on the
    // SetUp data asks for "provided_items".
    Result<library::ExportedRelease> run(library::InputRecords input_records = library::InputRecords::left_out,
                                         std::optional<records::CallableVersionPin> pin = std::nullopt) {
        return export_portable_task(db, task, input_records, pin, source);
    }
};

TEST_F(PortableExport, ExportsOnlyTheStepsThePlanNamesUnderPortableIds) {
    // These fields are filled so that the later checks for empty values prove something. A field
    // that was empty from the start would pass even if the export cleared nothing.
    source.plan.title = "Watch prices";
    source.plan.validation_messages = {"Check the list."};
    source.plan.steps[0].latest_status = "completed";
    source.plan.steps[0].latest_run_id = "run-1";
    source.plan.steps[0].latest_result_id = "result-1";
    source.plan.steps[0].unresolved_clarification_id = "question-1";
    auto release = run();
    ASSERT_TRUE(release) << release.error();

    // "b" is named by no plan step: "c" takes the next number; "gone" has no portable id.
    ASSERT_EQ(release->steps.size(), 2u);
    EXPECT_EQ(release->steps[0].portable_id, "step-1");
    EXPECT_EQ(release->steps[0].position, 0);
    EXPECT_EQ(release->steps[0].label, "Label a");
    EXPECT_EQ(release->steps[1].portable_id, "step-2");
    // "c" stood at position 2 in the source and moves to 1, because released positions leave no
    // gap for "b".
    EXPECT_EQ(release->steps[1].position, 1);
    EXPECT_EQ(release->steps[1].step_type, "create_items");
    EXPECT_EQ(release->plan.steps[0].worker_step_ids, std::vector<std::string>{"step-1"});
    EXPECT_EQ(release->plan.steps[1].worker_step_ids, std::vector<std::string>{"step-2"});

    // The plan names this fixed word and not "w1", the task it came from. The package check
    // refuses a bundle parent whose plan names "w1" instead.
    EXPECT_EQ(release->plan.worker_id, "portable");
    EXPECT_EQ(release->plan.title, "");
    EXPECT_TRUE(release->plan.validation_messages.empty());
    const records::ResponsibilityPlanStep& cleared = release->plan.steps[0];
    // One check covers four optionals: any that still holds a value fails it, without telling
    // which one.
    EXPECT_FALSE(cleared.latest_status || cleared.latest_run_id || cleared.latest_result_id ||
                 cleared.unresolved_clarification_id);
    EXPECT_EQ(release->plan_version_number, 4);
    EXPECT_TRUE(release->children.empty());
}

TEST_F(PortableExport, UserItemsTravelOnlyWhenIncluded) {
    // Both exports read the same unchanged source, so the difference in digest at the end can come
    // only from the choice about input records.
    auto left_out = run(library::InputRecords::left_out);
    auto included = run(library::InputRecords::included);
    ASSERT_TRUE(left_out) << left_out.error();
    ASSERT_TRUE(included) << included.error();

    // The withheld list is emptied, not removed, and a marker is added beside it. The action and
    // its plan step must both end up with this value, or the plan would show other settings than
    // the action has.
    const json emptied = {{"items", json::array()}, {"requiresUserItems", true}};
    EXPECT_EQ(left_out->steps[1].config, emptied);
    EXPECT_EQ(left_out->plan.steps[1].configuration, emptied);
    // The parentheses around the vector are needed: the preprocessor splits macro arguments at
    // commas inside braces, so the two strings would otherwise be read as extra arguments.
    EXPECT_EQ(left_out->setup_requirements, (std::vector<std::string>{"Connect the website before running this step.", "provided_items"}));
    EXPECT_TRUE(left_out->input_records_left_out);
    // The count describes the source and not the release: it stays 3 although the released list is
    // empty.
    EXPECT_EQ(left_out->input_record_count, 3);

    EXPECT_EQ(included->steps[1].config, json::parse(three_items));
    EXPECT_EQ(included->plan.steps[1].configuration, json::parse(three_items));
    EXPECT_EQ(included->setup_requirements, std::vector<std::string>{"Connect the website before running this step."});
    EXPECT_FALSE(included->input_records_left_out);
    EXPECT_EQ(included->input_record_count, 3);
    EXPECT_NE(left_out->digest, included->digest);
}

// Each private field sits in just one place, browserProfileId in the plan configuration and apiKey
// in the action settings, so both places have to be scanned for this to pass. The sentence that
// both nodes share must appear once.
TEST_F(PortableExport, SetupRequirementsAreTheSortedUnionOfPlanStepsAndLeftOutFields) {
    source.plan.steps[0].setup_requirements = {"Sign in to the shop"};
    source.plan.steps[1].setup_requirements = {"Sign in to the shop"};
    source.plan.steps[0].configuration = {{"browserProfileId", "profile-1"}, {"url", "https://example.com/"}};
    source.steps[0].config_json = R"({"url":"https://example.com/","apiKey":"k"})";
    auto release = run();
    ASSERT_TRUE(release) << release.error();
    // The order is by byte value, so capitals come first. "provided_items" precedes
    // "provider_connection" because they first differ after "provide", where 'd' comes before 'r'.
    EXPECT_EQ(release->setup_requirements, (std::vector<std::string>{"Connect the website before running this step.", "Sign in to the shop",
                                                                     "provided_items", "provider_connection",
                                                                     "website_session"}));
    EXPECT_EQ(release->plan.steps[0].configuration, json({{"url", "https://example.com/"}}));
    EXPECT_EQ(release->steps[0].config, json({{"url", "https://example.com/"}}));
}

// A copy installed from a release starts with nothing connected, so the release asks for
// the setup its steps need whatever the publisher's device has connected: a website step
// built on a task with a browser profile (which asked for nothing there) asks for a website
// sign-in, as one built without a profile does, and a message step for an AI account even
// when the publisher's was ready. A step of a local type asks for a sign-in only when one
// of its actions needs a browser.
TEST_F(PortableExport, SetupIsWhatACopyWithNothingConnectedNeeds) {
    const std::string ai = "Connect a text AI account before preparing messages.";
    struct Case {
        const char* name;
        std::string plan_type;
        // What the plan step already asked for before the export.
        std::vector<std::string> on_the_device;
        std::string action_type;
        // The custom website node keeps its own sentence about a "node", and the usual sentence
        // about a "step" is not added beside it. The two custom_action rows that asked for nothing
        // differ only in their action: open_page yields a requirement, limit_items yields an empty
        // list.
        std::vector<std::string> released;
    } const cases[] = {
        {"website step, with a profile", "search_collect", {}, "open_page", {"Connect the website before running this step."}},
        {"website step, without a profile", "search_collect", {"Connect the website before running this step."}, "open_page", {"Connect the website before running this step."}},
        {"custom website node", "custom_action", {"Connect the website before running this node."}, "open_page",
         {"Connect the website before running this node."}},
        {"custom action that opens a page", "custom_action", {}, "open_page", {"Connect the website before running this step."}},
        {"message step, AI ready", "prepare_message", {}, "limit_items", {ai}},
        {"message step, AI not ready", "prepare_message", {ai}, "limit_items", {ai}},
        {"local step", "custom_action", {}, "limit_items", {}},
    };
    for (const Case& c : cases) {
        // A failed ASSERT leaves the whole test function, so later rows are not tried. The trace
        // tells which row it was.
        SCOPED_TRACE(c.name);
        source.steps = {worker_step("a", 0, c.action_type, c.action_type == "open_page"
                                                                 ? R"({"url":"https://example.com/"})"
                                                                 : R"({"maximum":10})")};
        records::ResponsibilityPlanStep step = node("only", c.plan_type, {"a"});
        step.setup_requirements = c.on_the_device;
        source.plan = workers::testing::plan_of({step});
        auto release = run(library::InputRecords::included);
        ASSERT_TRUE(release) << release.error();
        EXPECT_EQ(release->setup_requirements, c.released);
    }
}

TEST_F(PortableExport, RefusalsNameTheirStep) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because these lambdas capture nothing. A row that
        // needed a captured value would call for std::function.
        void (*change)(library::ReleaseSource&);
        // Actions are numbered as released, from 1: steps[2] is "c", the third in the source, but
        // the message says "action 2" because "b" is not exported.
        const char* error;
    } const cases[] = {
        {"action label", [](library::ReleaseSource& s) { s.steps[2].label = "Copy of C:\\lists\\mine"; },
         "Remove the private file reference or credential from the label of action 2."},
        {"action settings", [](library::ReleaseSource& s) { s.steps[2].config_json = "{items"; },
         "Label c has unreadable settings."},
        {"third plan step",
         [](library::ReleaseSource& s) {
             // Appended after the two nodes of SetUp, so it is step 3 counted from one. It names
             // no action, which shows that a text in the plan's own configuration is enough for a
             // refusal.
             s.plan.steps.push_back(node("notes", "wait", {}, {{"note", "Authorization: Bearer abc"}}));
         },
         "Task step 3 cannot be shared because a value contains a local file reference or credential."},
        {"reusable input",
         [](library::ReleaseSource& s) {
             // "b" exists in the source, but no plan node names it. It therefore has no portable
             // id, and an input that writes into it cannot be carried over.
             s.reusable_interface = records::Interface{
                 {input("pause", std::nullopt, {records::ActionConfigTarget{"b", "/milliseconds"}})}, {}};
         },
         "A reusable input references an action outside this release."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saved before the change and put back at the end of the loop. Without this, the bad label
        // of the first row would still be there in the next and could be refused in place of the
        // fault under test.
        library::ReleaseSource original = source;
        c.change(source);
        auto release = run();
        ASSERT_FALSE(release);
        EXPECT_EQ(release.error(), c.error);
        source = original;
    }
}

TEST_F(PortableExport, InputDefaultsStayOnlyWithInputRecords) {
    const json list = json::array({"A", "B", "C"});
    // "list" has a default and writes into the settings of action "c"; "topic" has none and aims
    // at an input of a plan step. The pair shows that only an input that loses its default
    // changes.
    source.reusable_interface = records::Interface{
        {input("list", list, {records::ActionConfigTarget{"c", "/items"}}),
         input("topic", std::nullopt, {records::StepInputTarget{"list", "items"}})},
        {}};

    auto left_out = run(library::InputRecords::left_out);
    ASSERT_TRUE(left_out) << left_out.error();
    ASSERT_TRUE(left_out->reusable_interface);
    const records::InputPort& withheld = left_out->reusable_interface->inputs[0];
    EXPECT_FALSE(withheld.default_value);
    // With its default withheld the input has nothing to fall back on, so it becomes required.
    EXPECT_TRUE(withheld.required);
    EXPECT_FALSE(left_out->reusable_interface->inputs[1].required);
    // "c" is released as "step-2", and the target must follow. std::get throws if the target
    // changed its kind, so that is checked here as well.
    EXPECT_EQ(std::get<records::ActionConfigTarget>(withheld.targets[0]).action_id, "step-2");
    // Counts the defaults in the source, so it is 1 whether the value travels or not; "topic" adds
    // nothing.
    EXPECT_EQ(left_out->input_default_count, 1);

    auto included = run(library::InputRecords::included);
    ASSERT_TRUE(included) << included.error();
    EXPECT_EQ(included->reusable_interface->inputs[0].default_value, list);
    EXPECT_FALSE(included->reusable_interface->inputs[0].required);
    EXPECT_EQ(included->input_default_count, 1);
}

TEST_F(PortableExport, TheDigestFollowsTheContentAndTheSourcePin) {
    auto first = run();
    // Repeats the export on unchanged data: a time or a random value in the hashed text would make
    // the two digests differ.
    auto again = run();
    auto pinned = run(library::InputRecords::left_out, records::CallableVersionPin{"w1", "callable-1", "ab"});
    ASSERT_TRUE(first && again && pinned);
    EXPECT_EQ(first->digest, again->digest);
    EXPECT_NE(first->digest, pinned->digest);
}

// The bytes of the digest are binding: a saved review must match a later save exactly.
TEST_F(PortableExport, DigestOfAWholeExport) {
    // Filled by hand and not through node, so the expected text depends on the values set here and
    // on the record's own defaults, not on what the shared helper fills in.
    records::ResponsibilityPlanStep open;
    open.id = "open";
    open.display_type = "search_collect";
    open.title = "Open";
    open.configuration = {{"url", "https://example.com/"}};
    open.enabled = true;
    open.setup_requirements = {"Sign in"};
    open.worker_step_ids = {"a"};
    source.plan = workers::testing::plan_of({open});
    source.steps = {worker_step("a", 0, "open_page", R"({"url":"https://example.com/"})")};
    source.reusable_interface = records::Interface{{input("go", true, {})}, {}};
    auto release = run(library::InputRecords::included, records::CallableVersionPin{"w1", "callable-1", "ab"});
    ASSERT_TRUE(release) << release.error();
    // The adjacent literals join into one line with no spaces between them. The key order counts:
    // "version", "workerId", "title" is not alphabetical, so a dump of a plain nlohmann::json,
    // which sorts its keys, would hash differently. Empty strings and lists are written out, and
    // unset optionals of the plan appear as null.
    const std::string text =
        R"(["v1",{"taskId":"w1","versionId":"callable-1","digest":"ab"},true,)"
        R"({"version":1,"workerId":"portable","title":"","templateId":null,"templateVersion":null,)"
        R"("responsibilityCategory":null,"steps":[{"id":"open","displayType":"search_collect","title":"Open",)"
        R"("description":"","configurationSummary":"","configuration":{"url":"https://example.com/"},)"
        R"("enabled":true,"order":0,"requiredCapabilities":[],"setupRequirements":["Sign in"],"approvalPolicy":"",)"
        R"("completionBehavior":"","safeFailureBehavior":"","optional":false,"removalPermitted":false,)"
        R"("reorderingPermitted":false,"predecessorTypes":[],"successorTypes":[],"workerStepIds":["step-1"],)"
        R"("recipeStageIds":[],"validationState":"","latestStatus":null,"latestRunId":null,"latestResultId":null,)"
        R"("unresolvedClarificationId":null,"stepVersion":1,)"
        R"("timingPolicy":{"mode":"inherit_task","scheduleType":null,"scheduleConfig":{},"executionState":"active"},)"
        R"("workstreamId":"primary"}],"workstreams":[],"connections":[],"validationState":"valid",)"
        R"("validationMessages":[]},)"
        R"([{"portableId":"step-1","position":0,"stepType":"open_page","label":"Label a",)"
        R"("config":{"url":"https://example.com/"},"enabled":true}],)"
        R"(["Connect the website before running this step.","Sign in"],)"
        R"({"inputs":[{"name":"go","label":"go","dataType":{"type":"boolean"},"required":false,"default":true,)"
        R"("targets":[]}],"outputs":[]}])";
    EXPECT_EQ(release->digest, support::sha256_hex(text));
    // A literal is checked too, because the text above could be edited along with the exporter and
    // the first check would still pass. If this value has to change, digests saved earlier no
    // longer match.
    EXPECT_EQ(release->digest, "6aeec419f63cb8fcb07285b8c5cf52f26e82b9b1414457998dc136a6cb9d0e38");
}

TEST_F(PortableExport, CountsCompletedRunsWithTheReleaseSettings) {
    // Saved under "v1", the plan_version_id of the source. Its plan is empty and the run is still
    // expected to count, so the result rests on the settings recorded with the step runs.
    add_version("v1", "w1", 4, "active", workers::testing::plan_of({}));
    add_run({.id = "run-1", .worker_id = "w1", .plan_version_id = "v1"});
    // The rows use the source ids and positions, "a" at 0 and "c" at 2, not the portable ones. The
    // settings are bound as ?1 and ?2, so the JSON needs no quoting inside the SQL. "b" has no
    // row, which does not keep the run from counting.
    sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, completed_at, "
        "step_type_snapshot, config_json_snapshot) VALUES ('sr-a', 'run-1', 'a', 0, 'completed', 1, 2, 'open_page', "
        "?1), ('sr-c', 'run-1', 'c', 2, 'completed', 1, 2, 'create_items', ?2)",
        source.steps[0].config_json, three_items);
    // The run used the user's items: it ran the release's settings only when they travel.
    EXPECT_EQ(MUST(run(library::InputRecords::included)).completed_with_release_settings, 1);
    // The release now holds an empty item list for "c" while the run's snapshot holds three items,
    // so the settings differ and the run is not counted.
    EXPECT_EQ(MUST(run(library::InputRecords::left_out)).completed_with_release_settings, 0);
}

}  // namespace
}  // namespace tovik::library
