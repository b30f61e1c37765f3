// Workers, their steps and the worker input; the step catalogue views; employer board
// upgrade entries.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/jobs/employer_board.h"
#include "records/record_cases.h"
#include "records/workers/step_catalogue.h"
#include "records/workers/worker_records.h"

namespace tovik::records {
namespace {

// One reading case: the name labels a failing case in the test output, and the json is what gets
// read.
struct TaskModelWorkerCase {
    const char* name;
    const char* json;
    const char* expected;  // "reads" or the failure text
};

// Reads each case from text, so the expected failures carry a line and column. The record type
// cannot be deduced from the cases and has to be named at the call.
template <class R>
void expect_text_cases(std::initializer_list<TaskModelWorkerCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(read_from_text<R>(c.json)), c.expected);
    }
}

TEST(TaskModelWorker, GenericCases) {
    // The keys stand in the order of the positional form used further down: nine values for a
    // step, twelve for the worker input.
    expect_generic_cases<WorkerStep>(
        R"({"id":"st1","workerId":"w1","position":0,"stepType":"open_page","label":"Open","configJson":"{}",)"
        R"("isEnabled":true,"createdAt":1,"updatedAt":2})");
    expect_generic_cases<WorkerInput>(
        R"({"id":null,"templateId":"t","templateVersion":2,"name":"n","purpose":"p","description":null,)"
        R"("status":"active","scheduleType":"manual","scheduleConfig":"{}","browserProfileId":null,)"
        R"("steps":[{"id":null,"stepType":"open_page","label":"Open","configJson":"{}","isEnabled":true}],)"
        R"("recipeJson":null})");
}

TEST(TaskModelWorker, WorkerStepReading) {
    // The columns depend on the kind of failure. A value read whole is reported at its last
    // character: 0.5 fills columns 10 to 12, and null fills 16 to 19. The object starts at column
    // 20 but is reported at 19, before it is read. A missing field or value is reported at the
    // closing brace or bracket, columns 114 and 31. Editing a sample means counting again.
    expect_text_cases<WorkerStep>({
        {"extra key", R"({"id":"s","workerId":"w","position":0,"stepType":"t","label":"l","configJson":"{}","isEnabled":true,"createdAt":1,"updatedAt":2,"x":[]})",
         "reads"},
        {"without updatedAt", R"({"id":"s","workerId":"w","position":0,"stepType":"t","label":"l","configJson":"{}","isEnabled":true,"createdAt":1})",
         "missing field `updatedAt` at line 1 column 114"},
        {"eight elements", R"(["s","w",0,"t","l","{}",true,1])",
         "invalid length 8, expected struct WorkerStep with 9 elements at line 1 column 31"},
        {"config as object", R"(["s","w",0,"t","l",{},true,1,2])",
         "invalid type: map, expected a string at line 1 column 19"},
        {"null label", R"(["s","w",0,"t",null,"{}",true,1,2])",
         "invalid type: null, expected a string at line 1 column 19"},
        {"fraction position", R"(["s","w",0.5,"t","l","{}",true,1,2])",
         "invalid type: floating point `0.5`, expected i64 at line 1 column 12"},
    });
    // The step is read from an array but written as an object with keys, so the input form does
    // not survive a round trip.
    auto step = read_from_text<WorkerStep>(R"(["s","w",3,"t","l","{}",false,1,2])");
    ASSERT_TRUE(step.has_value()) << step.error();
    EXPECT_EQ(write_text(*step),
              R"({"id":"s","workerId":"w","position":3,"stepType":"t","label":"l","configJson":"{}","isEnabled":false,)"
              R"("createdAt":1,"updatedAt":2})");
}

TEST(TaskModelWorker, WorkerInputReading) {
    // These cases go through a parsed value, so their messages have no position. With several
    // fields missing, the first in the record's order is named: {"steps":[]} reports name, not
    // purpose or scheduleType. A null schedule type is a wrong type, not a missing field. Eleven
    // values lack just recipeJson, which an object may omit but an array may not.
    for (const TaskModelWorkerCase& c : std::initializer_list<TaskModelWorkerCase>{
             {"minimal", R"({"name":"n","purpose":"p","scheduleType":"manual","steps":[]})", "reads"},
             {"without steps", R"({"name":"n","purpose":"p","scheduleType":"manual"})", "missing field `steps`"},
             {"order of required", R"({"steps":[]})", "missing field `name`"},
             {"null schedule type", R"({"name":"n","purpose":"p","scheduleType":null,"steps":[]})",
              "invalid type: null, expected a string"},
             {"step not a record", R"({"name":"n","purpose":"p","scheduleType":"manual","steps":[5]})",
              "invalid type: integer `5`, expected struct StepInput"},
             {"eleven values", R"([null,null,null,"n","p",null,null,"manual",null,null,[]])",
              "invalid length 11, expected struct WorkerInput with 12 elements"},
             {"twelve values", R"([null,null,null,"n","p",null,null,"manual",null,null,[],null])", "reads"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(read_from_value<WorkerInput>(json::parse(c.json).value())), c.expected);
    }
}

TEST(TaskModelWorker, WorkerViewWritesEveryKey) {
    // The optional members and the result count are left unset, so the text below shows them as
    // null and 0 with their keys kept.
    Worker worker;
    worker.id = "w1";
    worker.name = "News";
    worker.purpose = "Read";
    worker.status = "active";
    worker.schedule_type = "manual";
    worker.schedule_config = "{}";
    worker.created_at = 1;
    worker.updated_at = 2;
    expect_every_key_written(worker);
    EXPECT_EQ(write_text(worker),
              R"({"id":"w1","templateId":null,"templateVersion":null,"name":"News","purpose":"Read","description":null,)"
              R"("status":"active","scheduleType":"manual","scheduleConfig":"{}","nextRunAt":null,"lastRunAt":null,)"
              R"("createdAt":1,"updatedAt":2,"recentResultCount":0,"browserProfileId":null,"currentRun":null,)"
              R"("scheduleDelay":null})");
    worker.schedule_delay = ScheduleDelay{99, "Waiting for the website."};
    // The current run is a free JSON value given with status before id, and it is written sorted,
    // id first. The schedule delay is a record, so retryAt stays ahead of advice although the
    // alphabet would reverse them.
    worker.current_run = json::parse(R"({"status":"running","id":"r1"})").value();
    const std::string text = write_text(worker);
    EXPECT_TRUE(text.ends_with(R"("currentRun":{"id":"r1","status":"running"},)"
                               R"("scheduleDelay":{"retryAt":99,"advice":"Waiting for the website."}})"))
        << text;
    // Checked again with both nested parts filled, since the first comparison covers them as null.
    expect_writers_agree(worker);
}

TEST(TaskModelWorker, CatalogueViewsWriteNullsAndSortedValues) {
    // The empty value in sixth place is the required connection type; it must appear as null so
    // that a step needing no connection still states so.
    StepCapability capability{"local.save_results", "Save", "d", "ready", "local", std::nullopt, false, "none"};
    expect_every_key_written(capability);
    EXPECT_NE(write_text(capability).find(R"("requiredConnectionType":null)"), std::string::npos);

    CompatiblePlanStep type;
    type.display_type = "save_results";
    expect_every_key_written(type);
    EXPECT_NE(write_text(type).find(R"("actionContractId":null)"), std::string::npos);

    // An empty list is written as [], so readers of the contract need not handle a missing key.
    ActionContract contract;
    contract.id = "notify";
    expect_every_key_written(contract);
    EXPECT_NE(write_text(contract).find(R"("mutuallyExclusiveWith":[])"), std::string::npos);

    PlanStepCatalogEntry entry;
    entry.id = "open_page";
    entry.version = 1;
    expect_every_key_written(entry);
    // The same entry in two orders: as a value its keys are sorted, from accepts to version, while
    // the direct text starts with id and version. Text compared or hashed elsewhere must come from
    // one route throughout.
    const std::string sorted = json::to_text(to_value(entry));
    EXPECT_TRUE(sorted.starts_with(R"({"accepts":[])")) << sorted;
    EXPECT_TRUE(sorted.ends_with(R"("version":1})")) << sorted;
    EXPECT_TRUE(write_text(entry).starts_with(R"({"id":"open_page","version":1,)"));

    PlanTemplate plan_template;
    plan_template.id = "news";
    // The default configuration is given with maxItems before fields and comes out with fields
    // first, while the step's own keys keep their fixed order. The empty approval policy is
    // written as null.
    plan_template.steps.push_back(
        PlanTemplateStep{"collect", "extract_list", true, true, {"search"}, std::nullopt,
                         json::parse(R"({"maxItems":10,"fields":["title"]})").value()});
    expect_every_key_written(plan_template);
    EXPECT_NE(write_text(plan_template)
                  .find(R"({"id":"collect","displayType":"extract_list","required":true,"enabledByDefault":true,)"
                        R"("insertionAfter":["search"],"approvalPolicy":null,)"
                        R"("defaultConfiguration":{"fields":["title"],"maxItems":10}})"),
              std::string::npos)
        << write_text(plan_template);

    expect_every_key_written(BlockedPlanStep{"send_message", "Send", "why", "what"});
}

TEST(TaskModelWorker, EmployerBoardEntriesAreFixedText) {
    // The string values differ in all places, so two members swapped in the writer, such as
    // readerId and readerNode, would show in the text.
    std::vector<EmployerBoardUpgradeEntry> boards = {
        {"https://jobs.example/board", "data engineer", 200, "st1", "st2", "p1", "p2"},
        {"https://other.example", "analyst", 5, "st3", "st4", "p3", "p4"},
    };
    expect_every_key_written(boards[0]);
    EXPECT_EQ(write_text(boards),
              R"([{"url":"https://jobs.example/board","role":"data engineer","limit":200,"readerId":"st1",)"
              R"("filterId":"st2","readerNode":"p1","filterNode":"p2"},{"url":"https://other.example",)"
              R"("role":"analyst","limit":5,"readerId":"st3","filterId":"st4","readerNode":"p3","filterNode":"p4"}])");
    // After the swap the other board leads: the list is written in the order given and is not
    // sorted by url or limit, so the caller's order decides the bytes.
    std::swap(boards[0], boards[1]);
    EXPECT_TRUE(write_text(boards).starts_with(R"([{"url":"https://other.example")"));
}

}  // namespace
}  // namespace tovik::records
