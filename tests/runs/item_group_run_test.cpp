// The item steps of a run that go beyond one preceding list, driven by the engine itself:
// a repeated group from its start through every item to its combined output, a body step's
// failure under the group's and the step's saved choices, merges of two connected inputs,
// comparisons with earlier runs, the document steps' previews, a task call, and the website
// scope a step must stay in.

#include "runs/advance/live_run_advance.h"

#include <algorithm>

#include "browser/live_run_services.h"
#include "grounding/drafting_services.h"
#include "records/workers/plan_definition.h"
#include "run_test_support.h"

namespace tovik::runs {
namespace {

// The order by `n` is b, c, a, which differs from the order as listed, so a later sort by `n`
// visibly moves the items. Each `url` is distinct and tells which item a result came from.
constexpr const char* k_three_items =
    R"({"items":[{"url":"a","n":3},{"url":"b","n":1},{"url":"c","n":2}]})";

// Fixture for runs whose step runs are written straight into the store. A test lays out a run with
// `local_run` and `step`, drives it with `drive`, and then reads back what the engine stored, so
// the expectations rest on rows rather than on return values.
class ItemGroupRun : public testing::RunStore {
protected:
    // The worker and its active plan version `v1` must exist before a run is added, because
    // `local_run` and `earlier_output` both name them. Sharing one plan version is what lets the
    // tests treat an earlier run as a run of the same task.
    void SetUp() override {
        add_worker({.id = "w1", .name = "Lister", .status = "running"});
        records::ResponsibilityPlanDefinition plan;
        plan.version = 1;
        plan.worker_id = "w1";
        plan.title = "Lister";
        plan.validation_state = "valid";
        sql("INSERT INTO responsibility_plan_versions (id, worker_id, version_number, status, plan_json, "
            "change_summary, source, actor, validation_state, created_at) VALUES ('v1', 'w1', 1, 'active', ?1, '', "
            "'legacy_adapter', 'user', 'valid', 1)",
            records::serialize_plan_definition(plan));
    }

    // A running browser-free run of w1 owned by its local session.
    void local_run(const std::string& id, const std::string& mode = "live", int64_t started_at = 5000) {
        add_run({.id = id, .worker_id = "w1", .status = "running", .started_at = started_at, .execution_mode = mode,
                 .plan_version_id = "v1"});
        // The session belongs to the runtime name that `drive` builds by default, "local-run:"
        // followed by the run id. A run added without it has to be driven under a profile id
        // instead.
        add_local_session(id, "w1");
    }

    // An earlier completed live run of the same task version whose step `plan_step` stored
    // `output`.
    void earlier_output(const std::string& run, int64_t started_at, const std::string& plan_step,
                        const std::string& output) {
        // Several steps can be stored for one earlier run: the run row is added on the first call
        // and reused afterwards, in which case `started_at` of the later calls has no effect.
        if (number("SELECT COUNT(*) FROM worker_runs WHERE id=?1", run) == 0)
            add_run({.id = run, .worker_id = "w1", .started_at = started_at, .plan_version_id = "v1"});
        // The step run id joins run and plan step, as in "old-p-src", so the same plan step can
        // have an output in several runs without two rows sharing an id.
        step(run, run + "-" + plan_step, 0, "create_items", "{}", "completed", output, plan_step);
    }

    // A step run with its snapshots; its plan step id is `plan_step`, else its own id.
    void step(const std::string& run, const std::string& id, int64_t position, const std::string& type,
              const std::string& config, const std::string& status = "queued",
              std::optional<std::string> output = std::nullopt, std::optional<std::string> plan_step = std::nullopt,
              std::optional<std::string> contract = std::nullopt, const std::string& label = "Step") {
        // `?1` fills both the step run id and the worker step id, while `plan_step_id` is bound
        // separately. Connections in a contract name the plan step id, so a step that is to be a
        // source for a merge or a comparison needs `plan_step` set to the id the contract uses.
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "plan_step_id, step_type_snapshot, label_snapshot, config_json_snapshot, contract_json_snapshot, "
            "output_json) VALUES (?1, ?2, ?1, ?3, ?4, 0, ?5, ?6, ?7, ?8, ?9, ?10)",
            id, run, position, status, plan_step.value_or(id), type, label, config, contract, output);
    }

    // Drives the run on this thread until nothing more can happen now; the error of the
    // last pass, or "ok".
    std::string drive(const std::string& run, const std::string& runtime = "") {
        // "ok" means that the pass ended without an error of its own, not that the run succeeded.
        // A run whose step failed can still answer "ok", so the tests look at `run_state` as well.
        auto advanced = advance_live_run(app(), runtime.empty() ? "local-run:" + run : runtime, run);
        return advanced ? "ok" : advanced.error();
    }

    std::string run_state(const std::string& run) {
        // Joining a NULL in SQL gives NULL, so the separating space vanishes together with a
        // missing summary: a completed run reads "completed", a failed one "failed " followed by
        // its sentence.
        return text("SELECT status||COALESCE(' '||error_summary,'') FROM worker_runs WHERE id=?1", run);
    }

    // "id status" of the run's step runs in position order.
    std::string layout(const std::string& run) {
        // The rows come back joined with " | " in position order, so one string checks ids,
        // statuses and order together, including child step runs the engine added itself.
        return rows("SELECT id||' '||status AS line FROM worker_step_runs WHERE worker_run_id='" + run +
                    "' ORDER BY position");
    }

    std::string output_of(const std::string& step_run, const std::string& path) {
        // The cast turns numbers into text for comparison. SQLite's `json_extract` returns an
        // array or object as compact JSON text and a JSON boolean as 1 or 0, which is why a false
        // flag is expected as "0" further down.
        return text("SELECT CAST(json_extract(output_json, ?2) AS TEXT) FROM worker_step_runs WHERE id=?1", step_run, path);
    }
};

// Builds a group with a single body step, `keep`, whose `items` come from the current item through
// the `$item` source. `body_config` is pasted in as it is and must be a complete JSON object. The
// group's own failure choice stands outside the body step, whose choice goes into `body_config`.
std::string group_settings(const std::string& body_config, const std::string& on_item_failure = "pause") {
    return R"({"onItemFailure":")" + on_item_failure + R"(","bodySteps":[{"id":"keep","stepType":"aggregate_items",)" +
           R"("label":"Add up","config":)" + body_config +
           R"(,"incoming":[{"fromStepId":"$item","inputKey":"items","outputKey":"items"}]}]})";
}

TEST_F(ItemGroupRun, AGroupRunsItsBodyOncePerItemAndHandsOnTheCombinedItems) {
    local_run("r1");
    step("r1", "src", 0, "create_items", k_three_items);
    // The body keeps at most one item, and each pass is handed a list of just its own item, so
    // nothing is dropped. If the body were given the whole list instead, every pass would return
    // item a and the checks below would fail.
    step("r1", "g", 1, "repeat_items",
         R"({"bodySteps":[{"id":"one","stepType":"limit_items","label":"Keep one","config":{"maximum":1},)"
         R"("incoming":[{"fromStepId":"$item","inputKey":"items","outputKey":"items"}]}]})");
    // This step names no source and takes what the step before it hands on. It stands at position
    // 2 when stored, yet has to run after all of the group's child step runs.
    step("r1", "after", 2, "sort_items", R"({"field":"n"})");

    EXPECT_EQ(drive("r1"), "ok");
    EXPECT_EQ(run_state("r1"), "completed");
    // Each item gets two child step runs, named from the group, the item's index and the body
    // step: `$item`, which holds the item as a source, and `one`, which works on it. Three items
    // make six rows between `g` and `after`.
    EXPECT_EQ(layout("r1"),
              "src completed | g completed | g:item:0:$item completed | g:item:0:one completed | "
              "g:item:1:$item completed | g:item:1:one completed | g:item:2:$item completed | "
              "g:item:2:one completed | after completed");
    // The counts are completed items, skipped items and the number of items the group started
    // with, so "3 0 3" says that all three went through the body.
    EXPECT_EQ(output_of("g", "$.completedIterations") + " " + output_of("g", "$.skippedIterations") + " " +
                  output_of("g", "$.itemCount"),
              "3 0 3");
    // Index 1 is item b. The keys come out as `n` before `url` although the settings list them the
    // other way round, because the output is written with its keys sorted.
    EXPECT_EQ(output_of("g:item:1:one", "$.items"), R"([{"n":1,"url":"b"}])") << "each item runs on its own";
    EXPECT_EQ(output_of("after", "$.items[0].url") + output_of("after", "$.items[1].url") +
                  output_of("after", "$.items[2].url"),
              "bca")
        << "the step after the group takes the group's joined items";
    // The group's progress is kept in tables of its own beside the step runs, so the iterations
    // and the group record have to reach their end states too. The attempts are checked as well,
    // since one left open would make a finished run look unfinished.
    EXPECT_EQ(rows("SELECT status AS line FROM repeat_item_iterations ORDER BY iteration_index"),
              "completed | completed | completed");
    EXPECT_EQ(text("SELECT status FROM repeat_item_runs"), "completed");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_attempts WHERE status!='completed'"), 0);
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE event_type='repeat_items_completed'"),
              "Repeated group finished: 3 items completed, 0 skipped.");
}

// Without the reader of a run's task call the engine cannot tell a called run from an
// ordinary one: no step runs rather than every step running without its call's websites.
TEST_F(ItemGroupRun, ARunIsRefusedWhenTheTaskCallReaderWasNeverInstalled) {
    // The installed services are copied and one member is cleared, so the refusal can be traced to
    // that reader alone and not to a service the step would have missed anyway.
    browser::LiveRunServices missing = *browser::live_run_services();
    missing.child_call_authority = nullptr;
    browser::install_live_run_services(missing);
    local_run("r1");
    step("r1", "src", 0, "create_items", k_three_items);
    step("r1", "g", 1, "repeat_items", group_settings(R"({"operation":"count"})"));

    // The result of the pass is left aside because the refusal is recorded on the run and on its
    // step, where the expectations below look for it.
    drive("r1");
    EXPECT_EQ(run_state("r1"), "failed " + std::string(browser::k_unchecked_websites));
    // The refusal lands on the first step, before any step has produced output, so the group is
    // still queued and has no record of its own.
    EXPECT_EQ(layout("r1"), "src failed | g queued");
    EXPECT_EQ(text("SELECT error_message FROM worker_step_runs WHERE id='src'"), browser::k_unchecked_websites);
    EXPECT_EQ(number("SELECT COUNT(*) FROM repeat_item_runs"), 0);
}

TEST_F(ItemGroupRun, ATaskWithAGroupStartedThroughTheDispatcherRunsToItsEnd) {
    add_worker({.id = "w2", .name = "Grouper", .status = "active"});
    add_step("s-items", "w2", 0, "create_items", k_three_items);
    // `maximumItems` equals the number of items, so the limit is reached but cuts nothing off and
    // three completed iterations are still expected.
    add_step("s-group", "w2", 1, "repeat_items",
             R"({"maximumItems":3,"bodySteps":[{"id":"one","stepType":"limit_items","label":"Keep one",)"
             R"("config":{"maximum":1},"incoming":[{"fromStepId":"$item","inputKey":"items","outputKey":"items"}]}]})");
    auto answer = call_with_app("start_live_worker", R"({"id":"w2"})");
    ASSERT_TRUE(answer.ok) << answer.error;
    // The engine chooses the run's id when the worker is started, so it is read back from the
    // store.
    std::string run = text("SELECT id FROM worker_runs WHERE worker_id='w2'");
    // The run goes on in the background after the start call has answered. The loop ends at the
    // second published state that reads completed, or after 500 waits of 10 ms, about five
    // seconds. Running out of time is not an error here; the expectations below report it.
    for (int i = 0; i < 500; ++i) {
        auto sent = events("focused-run-state");
        if (std::count_if(sent.begin(), sent.end(), [](const auto& state) { return state["status"] == "completed"; }) >=
            2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(run_state(run), "completed");
    // The step run's id is the engine's choice too, so the row is found through the id of the
    // worker's saved step.
    EXPECT_EQ(text("SELECT CAST(json_extract(output_json,'$.completedIterations') AS TEXT) FROM worker_step_runs "
                   "WHERE worker_step_id='s-group'"),
              "3");
    // The worker is back in the status it had before the start, ready to be started again.
    EXPECT_EQ(text("SELECT status FROM workers WHERE id='w2'"), "active");
}

TEST_F(ItemGroupRun, AGroupInAStepTestRepeatsOverTheLatestCompletedRunsItems) {
    // This full run supplies the input for the test below. It has to be completed first, because
    // the step test has no source step of its own.
    local_run("r1");
    step("r1", "src", 0, "create_items", k_three_items);
    step("r1", "g", 1, "repeat_items", group_settings(R"({"calculation":"count"})"));
    ASSERT_EQ(drive("r1"), "ok");
    ASSERT_EQ(run_state("r1"), "completed");

    local_run("t1", "test_step", 9000);
    // The run holds the group alone, with no step run ahead of it. The three items it repeats over
    // can therefore come from nowhere but `r1`, which shares the plan version and completed
    // earlier.
    step("t1", "tg", 1, "repeat_items", group_settings(R"({"calculation":"count"})"));
    EXPECT_EQ(drive("t1"), "ok");
    EXPECT_EQ(run_state("t1"), "completed");
    EXPECT_EQ(output_of("tg", "$.itemCount") + " " + output_of("tg", "$.completedIterations"), "3 3");
}

TEST_F(ItemGroupRun, AGroupWithoutAnyInputFailsAndAnEmptyListCompletesAtOnce) {
    local_run("r1");
    // The label "Each listing" is passed so that the message can be checked for naming the step as
    // the user sees it. The pass itself still answers "ok": the failure belongs to the run.
    step("r1", "g", 0, "repeat_items", group_settings(R"({"calculation":"count"})"), "queued", std::nullopt,
         std::nullopt, std::nullopt, "Each listing");
    EXPECT_EQ(drive("r1"), "ok");
    EXPECT_EQ(run_state("r1"),
              "failed Each listing could not start: No input was recorded for this step. Run the source steps first.");

    local_run("r2", "live", 6000);
    // An empty list is a recorded input, unlike no source at all. The group then has zero items,
    // makes no iteration and completes, so the run goes on to its end instead of failing.
    step("r2", "none", 0, "create_items", R"({"items":[]})");
    step("r2", "g2", 1, "repeat_items", group_settings(R"({"calculation":"count"})"));
    EXPECT_EQ(drive("r2"), "ok");
    EXPECT_EQ(run_state("r2"), "completed");
    EXPECT_EQ(output_of("g2", "$.itemCount"), "0");
}

// The body step adds up a detail the items lack, so it fails for every item.
TEST_F(ItemGroupRun, ABodyStepFailureFollowsTheGroupsChoiceAndThenTheStepsOwn) {
    // Each case pairs the group's choice with the body step's and gives the resulting statuses of
    // the run, the group record, the iterations and the body step runs. Two items show whether the
    // group went on after the first failure: "failed | pending" means that the second was never
    // begun.
    struct Case {
        const char* name;
        const char* group_choice;
        const char* step_choice;
        std::string run;
        std::string group;
        std::string iterations;
        std::string body;
    } cases[] = {
        {"the group skips the item", "skip", "pause", "completed", "completed", "skipped | skipped",
         "skipped | skipped"},
        {"the group stops", "stop", "pause", "failed", "aborted", "failed | pending", "failed"},
        {"the group pauses and the step skips itself", "pause", "skip", "completed", "completed",
         "skipped | skipped", "skipped | skipped"},
        {"the group pauses and so does the step", "pause", "pause", "failed", "active", "running | pending",
         "failed"},
    };
    // All cases share one store, so the counter keeps run ids and start times apart and the step
    // ids carry the run id in front. The first case is therefore `r1` and its group `r1-g`.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string run = "r" + std::to_string(++n);
        local_run(run, "live", 5000 + n);
        step(run, run + "-src", 0, "create_items", R"({"items":[{"url":"a"},{"url":"b"}]})");
        // The items have a `url` but no `price`, so the sum has nothing to add up and fails. The
        // step's own choice is written beside it as `onFailure`; it decides the outcome in the
        // cases where the group's choice is to pause.
        std::string body = std::string(R"({"calculation":"sum","field":"price","onFailure":")") + c.step_choice + "\"}";
        step(run, run + "-g", 1, "repeat_items", group_settings(body, c.group_choice));
        // Two of the cases end in a failed run, so the answer of the pass is not compared here;
        // the stored statuses tell the cases apart.
        drive(run);
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id=?1", run), c.run);
        EXPECT_EQ(text("SELECT status FROM repeat_item_runs WHERE worker_run_id=?1", run), c.group);
        EXPECT_EQ(rows("SELECT status AS line FROM repeat_item_iterations WHERE parent_step_run_id='" + run +
                       "-g' ORDER BY iteration_index"),
                  c.iterations);
        // The `body` kind leaves out the `$item` rows. When the group stops or pauses at the first
        // item, one body row is expected and not two, because the second item's body has not run.
        EXPECT_EQ(rows("SELECT s.status AS line FROM worker_step_runs s JOIN repeat_item_children c ON "
                       "c.step_run_id=s.id WHERE s.worker_run_id='" + run + "' AND c.kind='body' ORDER BY s.position"),
                  c.body);
        // Only a group that is still active keeps its own attempt open, to resume on a retry.
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_attempts a JOIN worker_step_runs s ON "
                         "s.id=a.worker_step_run_id WHERE a.worker_run_id=?1 AND a.status='running' AND "
                         "s.status!='iterating'",
                         run),
                  0);
    }
    // The two events come from the first case, one for each item. The third case ends with both
    // items skipped as well, but there the body step's own choice skipped them.
    EXPECT_EQ(number("SELECT COUNT(*) FROM activity_events WHERE event_type='repeat_item_skipped'"), 2)
        << "only the group's own skip writes the item event";
    EXPECT_EQ(output_of("r1-g", "$.skippedIterations"), "2");
}

TEST_F(ItemGroupRun, APausedGroupsFailedRunIsRetriedWhereItStopped) {
    local_run("r1");
    // Item a has a price and completes, item b has none and fails. That leaves one finished
    // iteration ahead of the place where the retry has to resume.
    step("r1", "src", 0, "create_items", R"({"items":[{"url":"a","price":2},{"url":"b"}]})");
    step("r1", "g", 1, "repeat_items", group_settings(R"({"calculation":"sum","field":"price"})"));
    drive("r1");
    ASSERT_EQ(text("SELECT status FROM worker_runs"), "failed");
    // The failing item stays `running` under the pause choice, not `failed`. This is the mark of
    // an item the group can still take up again.
    EXPECT_EQ(rows("SELECT status AS line FROM repeat_item_iterations ORDER BY iteration_index"), "completed | running");

    // The item is fixed in place, and the run retried through the dispatcher.
    sql("UPDATE repeat_item_iterations SET input_json='{\"url\":\"b\",\"price\":5}' WHERE iteration_index=1");
    // The item is stored twice: as the iteration's input, and as the output of its `$item` step
    // run, from which the body step takes its `items`. Both copies are changed together, so the
    // retried body finds the price whichever one is read.
    sql("UPDATE worker_step_runs SET output_json='{\"items\":[{\"url\":\"b\",\"price\":5}],\"iterationIndex\":1}' "
        "WHERE id='g:item:1:$item'");
    auto retried = call_with_app("control_local_run", R"({"runId":"r1","action":"retry"})");
    ASSERT_TRUE(retried.ok) << retried.error;
    // The retry drives the run on the blocking pool; its last act publishes the ended run.
    for (int i = 0; i < 500; ++i) {
        auto sent = events("focused-run-state");
        if (std::count_if(sent.begin(), sent.end(), [](const auto& state) { return state["status"] == "completed"; }) >=
            2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "completed");
    // Two completed iterations means that the first item's result from before the failure still
    // counts beside the retried one.
    EXPECT_EQ(output_of("g", "$.completedIterations"), "2");
}

TEST_F(ItemGroupRun, StoppingARunThroughTheDispatcherStopsItsGroup) {
    local_run("r1");
    step("r1", "src", 0, "create_items", k_three_items);
    // The items carry `n` but no `price`, so the first item's sum fails and the group is left
    // active with an item under way, which is the state the stop has to clear up.
    step("r1", "g", 1, "repeat_items", group_settings(R"({"calculation":"sum","field":"price"})"));
    // The first item's body fails under the group's pause; the run is then set to stand
    // paused on that item, as the user's pause would leave it.
    drive("r1");
    ASSERT_EQ(text("SELECT status FROM worker_runs"), "failed");
    sql("UPDATE worker_runs SET status='paused' WHERE id='r1'");
    // The pause is recorded in two places, on the run and on its local session, and both are set
    // so that the stop meets a consistent pause.
    sql("UPDATE local_execution_sessions SET control_state='paused'");

    auto stopped = call_with_app("control_local_run", R"({"runId":"r1","action":"stop"})");
    ASSERT_TRUE(stopped.ok) << stopped.error;
    EXPECT_EQ(text("SELECT status FROM worker_runs"), "cancelled");
    // The group's step ends as `skipped` with a sentence of its own, while the group record and
    // the run end as `cancelled`.
    EXPECT_EQ(text("SELECT status||' '||error_message FROM worker_step_runs WHERE id='g'"),
              "skipped Repeated group stopped by the user.");
    EXPECT_EQ(text("SELECT status FROM repeat_item_runs"), "cancelled");
    // The stop reaches every iteration: the one under way at index 0 and the two that had not been
    // started. No attempt may stay `running` either, or the stopped run would still seem to have
    // work open.
    EXPECT_EQ(rows("SELECT status AS line FROM repeat_item_iterations ORDER BY iteration_index"),
              "cancelled | cancelled | cancelled");
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_attempts WHERE status='running'"), 0);
}

TEST_F(ItemGroupRun, AMergeCombinesItsTwoConnectedInputs) {
    // Each input key is tied to one source by plan step id. The sources below are stored with the
    // plan steps `p-a` and `p-b` for this reason; their step run ids `a` and `b` appear nowhere in
    // the contract.
    const std::string contract = R"({"incoming":[)"
                                 R"({"fromStepId":"p-a","inputKey":"first_items","outputKey":"items"},)"
                                 R"({"fromStepId":"p-b","inputKey":"second_items","outputKey":"items"}]})";
    local_run("r1");
    step("r1", "a", 0, "create_items", R"({"items":[{"url":"A ","price":10,"seller":"x"},{"url":"q"}]})", "queued",
         std::nullopt, "p-a");
    step("r1", "b", 1, "create_items", R"({"items":[{"url":"a","price":12,"color":"red"},{"url":"z"}]})", "queued",
         std::nullopt, "p-b");
    step("r1", "m", 2, "merge_items", R"({"matchBy":["url"]})", "queued", std::nullopt, std::nullopt, contract);
    EXPECT_EQ(drive("r1"), "ok");
    ASSERT_EQ(run_state("r1"), "completed");
    // "A " and "a" match, so neither letter case nor outer white space counts when `url` is
    // compared. The matched pair is combined field by field: `seller` comes from the first,
    // `color` from the second, and where both have a value, as with prices 10 and 12, the second
    // wins. The unmatched q and z follow in input order.
    EXPECT_EQ(output_of("m", "$.items"),
              R"([{"color":"red","price":12,"seller":"x","url":"a"},{"url":"q"},{"url":"z"}])");
    EXPECT_EQ(output_of("m", "$.summary.matchedCount") + " " + output_of("m", "$.summary.inputSource"),
              "1 current_run");

    // An isolated test of the merge takes both inputs from the latest completed run.
    local_run("t1", "test_step", 7000);
    // With `prefer_first` the matched item is the first input's as it stands, with price 10, "A "
    // unchanged and no `color` added from the second. The summary also names where the inputs came
    // from, since no source ran in this test.
    step("t1", "tm", 0, "merge_items", R"({"matchBy":["url"],"mergeBehavior":"prefer_first"})", "queued",
         std::nullopt, "m", contract);
    EXPECT_EQ(drive("t1"), "ok");
    EXPECT_EQ(run_state("t1"), "completed");
    EXPECT_EQ(output_of("tm", "$.items") + " " + output_of("tm", "$.summary.inputSource"),
              R"([{"price":10,"seller":"x","url":"A "},{"url":"q"},{"url":"z"}] includes_saved_test_inputs)");
}

TEST_F(ItemGroupRun, AMergeWithoutItsInputsOrSettingsNamesTheStep) {
    // Each case breaks one thing: a missing connection, a source that has no step in the run, or
    // an empty list of match details. In the last case both inputs come from `p-a`, so the
    // connections hold and the settings are what is refused.
    struct Case {
        const char* name;
        std::string contract;
        std::string settings;
        std::string error;
    } cases[] = {
        {"one input unconnected", R"({"incoming":[{"fromStepId":"p-a","inputKey":"first_items","outputKey":"items"}]})",
         R"({"matchBy":["url"]})",
         "failed Merge could not finish: The second items input needs exactly one saved source connection"},
        {"a source that never ran",
         R"({"incoming":[{"fromStepId":"p-a","inputKey":"first_items","outputKey":"items"},)"
         R"({"fromStepId":"gone","inputKey":"second_items","outputKey":"items"}]})",
         R"({"matchBy":["url"]})",
         "failed Merge could not finish: The connected source did not produce items in this run. Run the source "
         "steps first."},
        {"no match details",
         R"({"incoming":[{"fromStepId":"p-a","inputKey":"first_items","outputKey":"items"},)"
         R"({"fromStepId":"p-a","inputKey":"second_items","outputKey":"items"}]})",
         R"({"matchBy":[]})", "failed Merge could not finish: Choose at least one detail that identifies a match"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string run = "r" + std::to_string(++n);
        local_run(run, "live", 5000 + n);
        step(run, run + "-a", 0, "create_items", R"({"items":[{"url":"a"}]})", "queued", std::nullopt, "p-a");
        // The label "Merge" is what the expected sentences begin with after the run's status,
        // showing that the message names the step.
        step(run, run + "-m", 1, "merge_items", c.settings, "queued", std::nullopt, std::nullopt, c.contract, "Merge");
        drive(run);
        EXPECT_EQ(run_state(run), c.error);
    }
}

TEST_F(ItemGroupRun, ACompareSetsTheItemsBesideTheLatestEarlierRun) {
    // Against this run the current items show one change of each kind: `a` has another price,
    // `new` was not there before, and `gone` is missing now. The counts joined together read
    // "111", and the 0 says that it was not a first comparison.
    earlier_output("old", 100, "p-src", R"({"items":[{"url":"a","price":1},{"url":"gone"}]})");
    local_run("r1");
    step("r1", "src", 0, "create_items", R"({"items":[{"url":"a","price":2},{"url":"new"}]})", "queued", std::nullopt,
         "p-src");
    // `changedFields` names the detail that makes a matched item count as changed; here the price
    // goes from 1 to 2.
    step("r1", "cmp", 1, "compare_items", R"({"changedFields":["price"]})");
    EXPECT_EQ(drive("r1"), "ok");
    ASSERT_EQ(run_state("r1"), "completed");
    EXPECT_EQ(output_of("cmp", "$.summary.newCount") + output_of("cmp", "$.summary.changedCount") +
                  output_of("cmp", "$.summary.removedCount") + " " + output_of("cmp", "$.summary.firstComparison"),
              "111 0");

    // A test of the comparison alone compares the two latest completed runs.
    earlier_output("older", 50, "p-src", R"({"items":[{"url":"a","price":1}]})");
    // The earlier run `older` holds one item while `r1` and `old` hold two each. The expected
    // counts "2 2" would therefore become "2 1" if the comparison reached past `old` to the oldest
    // run.
    local_run("t1", "test_step", 9000);
    step("t1", "tc", 0, "compare_items", "{}", "queued", std::nullopt, std::nullopt,
         R"({"incoming":[{"fromStepId":"p-src","inputKey":"items","outputKey":"items"}]})");
    EXPECT_EQ(drive("t1"), "ok");
    ASSERT_EQ(run_state("t1"), "completed");
    EXPECT_EQ(output_of("tc", "$.summary.inputSource") + " " + output_of("tc", "$.summary.currentCount") + " " +
                  output_of("tc", "$.summary.previousCount"),
              "latest_two_completed_runs 2 2")
        << "r1 is the newest completed run, old the one before it";

    local_run("r2", "live", 9500);
    // A full run does not fall back on earlier runs as the step test above does: with no source
    // step in the run, the comparison fails.
    step("r2", "lone", 0, "compare_items", "{}");
    drive("r2");
    EXPECT_EQ(run_state("r2"), "failed No input was recorded for this step. Run the source steps first.");
}

// The drafting services the program installs at start-up, for the life of one test. No job
// of these tests needs a document, so none of them is called.
struct InstalledDraftingServices {
    // An empty set of services is enough here, because the document steps first check that some
    // are installed and these jobs never get as far as drafting.
    InstalledDraftingServices() {
        grounding::install_drafting_services(std::make_shared<const ai::execution::AiExecutionServices>());
    }
    // The services are installed for the whole process. Removing them here keeps them from
    // reaching a later test, such as the one that expects a refusal when none are installed.
    ~InstalledDraftingServices() { grounding::install_drafting_services(nullptr); }
};

TEST_F(ItemGroupRun, DocumentStepsPreviewInATestAndPrepareOrRefuseInAFullRun) {
    InstalledDraftingServices drafting;
    // `outcome` joins the run's status with the step's output or its error. The previews come from
    // test runs and report that nothing was created. In a live run, a lack of new jobs completes
    // with a count of zero, whereas missing candidate information fails the run.
    struct Case {
        const char* type;
        const char* mode;
        std::string outcome;
    } cases[] = {
        {"prepare_tailored_resumes", "test_step",
         R"(completed {"message":"A full run creates one AI-tailored résumé for every new saved job, using only )"
         R"(confirmed career evidence.","previewOnly":true,"resumesCreated":0})"},
        {"prepare_job_applications", "test_step",
         R"(completed {"applicationsPrepared":0,"message":"A full run pairs each complete posting with its grounded )"
         R"(résumé and only confirmed candidate information.","previewOnly":true})"},
        {"prepare_tailored_cover_letters", "live",
         R"(completed {"automatic":true,"coverLettersCreated":0,"guardrails":"confirmed career evidence only",)"
         R"("message":"No new jobs needed a cover letter."})"},
        {"prepare_job_applications", "live",
         "failed Application preparation stopped safely: Add your private candidate information before preparing "
         "applications"},
        {"prepare_marketplace_messages", "test_step",
         "failed Configure seller message generation before running this action, or turn off Prepare seller messages. "
         "No messages have been prepared or sent."},
        {"submit_job_applications", "test_step",
         "failed Automatic submission is still off for this website. Tovik prepared each grounded application, but "
         "the site-specific form and success-confirmation contract must be validated before this node can be "
         "enabled."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Document steps need the browser, so the run is bound to a profile of its own.
        std::string run = "r" + std::to_string(++n);
        add_profile("p" + run);
        add_run({.id = run, .worker_id = "w1", .status = "running", .started_at = 5000 + n, .execution_mode = c.mode});
        add_runtime("p" + run, "w1", run);
        step(run, run + "-doc", 0, c.type, "{}");
        drive(run, "p" + run);
        // A step that completed has output and one that failed has an error, so taking the first
        // value present covers both kinds of case with one expression.
        std::string outcome = text("SELECT status FROM worker_runs WHERE id=?1", run) + " " +
                              text("SELECT COALESCE(output_json, error_message) FROM worker_step_runs WHERE id=?1",
                                   run + "-doc");
        EXPECT_EQ(outcome, c.outcome);
    }
}

// Without the drafting services a full run's documents would be written with none of their
// step's AI settings, spending limits or grounding checks: the step refuses instead.
TEST_F(ItemGroupRun, DocumentStepsOfAFullRunAreRefusedWithoutDraftingServices) {
    // The steps are the same two document kinds a full run drafts, driven here with no
    // `InstalledDraftingServices` in scope. Each message opens with the kind of document, so the
    // cases also show that the right step refused.
    struct Case {
        const char* type;
        std::string error;
    } cases[] = {
        {"prepare_tailored_resumes", "Tailored résumé creation stopped safely: AI drafting is not set up in this program."},
        {"prepare_tailored_cover_letters", "Cover-letter writing stopped safely: AI drafting is not set up in this program."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::string run = "r-undrafted-" + std::to_string(++n);
        add_profile("p" + run);
        add_run({.id = run, .worker_id = "w1", .status = "running", .started_at = 5000 + n, .execution_mode = "live"});
        add_runtime("p" + run, "w1", run);
        step(run, run + "-doc", 0, c.type, "{}");
        drive(run, "p" + run);
        EXPECT_EQ(text("SELECT status||' '||COALESCE(output_json, error_message) FROM worker_step_runs WHERE id=?1",
                       run + "-doc"),
                  "failed " + c.error);
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id=?1", run), "failed");
    }
}

// A browser run of w1 on profile p1 whose next step is `type`, inside a repeated group that
// declares one website.
class ScopedWebsiteStep : public ItemGroupRun {
protected:
    void SetUp() override {
        // The base must run first: it stores the worker and plan version that the browser run and
        // its group build on.
        ItemGroupRun::SetUp();
        add_profile("p1");
        add_run({.id = "r1", .worker_id = "w1", .status = "running", .started_at = 5000});
        sql("UPDATE worker_runs SET runtime_kind='browser' WHERE id='r1'");
        add_runtime("p1", "w1", "r1");
        // The group is written as if it were already under way: its step is `iterating`, its
        // record `active` and iteration 0 `running`. The engine then goes straight to the body
        // step added by `run_body_step` without starting the group itself.
        step("r1", "g", 0, "repeat_items", "{}", "iterating");
        // The declared origin in `config_json` is the scope under test. It is kept on the group's
        // record, not on the body step, so a body step has to be traced back to its group to find
        // it.
        sql("INSERT INTO repeat_item_runs (parent_step_run_id, worker_run_id, profile_id, attempt_number, config_json, "
            "item_count, failure_policy, status, created_at) VALUES ('g', 'r1', 'p1', 1, "
            "'{\"allowedWebsiteOrigins\":[\"https://shop.example\"]}', 1, 'pause', 'active', 1)");
        sql("INSERT INTO repeat_item_iterations (parent_step_run_id, iteration_index, input_json, body_json, status) "
            "VALUES ('g', 0, '{}', '[]', 'running')");
    }

    std::string run_body_step(const std::string& type, const std::string& config,
                              std::optional<std::string> current_url) {
        // An absent value stores NULL, which stands for a pane whose page is not known. The page
        // is set before the drive because the scope check compares against this stored address.
        sql("UPDATE browser_runtime_state SET current_url=?1", current_url);
        step("r1", "body", 1, type, config, "queued", std::nullopt, std::nullopt, std::nullopt, "Look");
        // This row ties the queued step to the group and its iteration. It has to be in place
        // before the drive, since the step run by itself says nothing of the group it belongs to.
        sql("INSERT INTO repeat_item_children (step_run_id, parent_step_run_id, iteration_index, body_step_id, kind) "
            "VALUES ('body', 'g', 0, 'look', 'body')");
        drive("r1", "p1");
        return text("SELECT error_message FROM worker_step_runs WHERE id='body'");
    }
};

TEST_F(ScopedWebsiteStep, AWebsiteStepOutsideItsGroupsWebsitesFailsBeforeItActs) {
    // Scrolling acts on whatever page is open. With no known address there is nothing to compare
    // with the group's websites, and the step is refused rather than allowed by default.
    EXPECT_EQ(run_body_step("scroll", "{}", std::nullopt), "The repeated action needs a known allowed website.");
}

TEST_F(ScopedWebsiteStep, APageOutsideTheGroupsWebsitesIsRefused) {
    EXPECT_EQ(run_body_step("extract_text", "{}", "https://elsewhere.example/list"),
              "This page is outside this task's allowed websites. Review its website permissions before continuing.");
}

TEST_F(ScopedWebsiteStep, AnAddressToOpenOutsideTheGroupsWebsitesIsRefusedBeforeItIsSaved) {
    // The open page is within the scope here, so it is the step's target address that is refused.
    // The stored address must stay as it was, because later steps would be checked against it.
    EXPECT_EQ(run_body_step("open_page", R"({"url":"https://elsewhere.example/"})", "https://shop.example/"),
              "This page is outside this task's allowed websites. Review its website permissions before continuing.");
    EXPECT_EQ(text("SELECT current_url FROM browser_runtime_state"), "https://shop.example/");
}

TEST_F(ScopedWebsiteStep, AStepInsideTheGroupsWebsitesPassesTheCheck) {
    // The scope lets it through to the page hand-off, whatever that then answers.
    std::string outcome = run_body_step("scroll", "{}", "https://shop.example/page");
    // Both refusals tested above contain the words "allowed website", so their absence covers
    // either one. The hand-off may still fail for another reason without failing this test.
    EXPECT_EQ(outcome.find("allowed website"), std::string::npos) << outcome;
}

TEST_F(ScopedWebsiteStep, ATaskCallGoesToItsCallRatherThanAWebsiteCheck) {
    // The page is unknown, just as in the scroll test, yet the answer speaks of the task call and
    // not of a website. Only the start of the sentence is compared, leaving the detail after the
    // colon open.
    EXPECT_TRUE(run_body_step("call_task", "{}", std::nullopt)
                    .starts_with("Look could not start: Review this pinned task call: "));
}

}  // namespace
}  // namespace tovik::runs
