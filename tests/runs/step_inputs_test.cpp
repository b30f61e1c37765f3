// Where an item step takes its items: the connection that its step run's frozen contract
// names, read out of the contract's text.

#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "run_test_support.h"
#include "runs/local/step_inputs.h"

namespace tovik::runs {
namespace {

class StepInputs : public testing::RunStore {};

// The contract is read for its connections and its accepted kinds alone, yet a text that
// is no JSON document anywhere, also in a member passed over, is refused as a whole read of
// it refuses it, and a repeated member keeps its last value.
TEST_F(StepInputs, AFrozenContractNamesItsItemSourceAsItsWholeTextSays) {
    constexpr const char* connected = R"({"fromStepId":"s1","inputKey":"items","outputKey":"items"})";
    const std::string unreadable =
        "error: This run has unreadable input connections. Review the task and start a new run.";
    const struct {
        std::string contract;
        std::string expected;  // "from <step>", "none" or "error: <sentence>"
    } cases[] = {
        {std::string(R"({"accepts":["items"],"capabilityIds":["local.limit"],"incoming":[)") + connected +
             R"(],"produces":{"items":[1,{"deep":[null,true,-2.5e3]}]},"version":3,"workstreamId":"primary"})",
         "from s1"},
        {R"({"incoming":[{"fromStepId":"old","inputKey":"items","outputKey":"items"}],"incoming":[)" +
             std::string(connected) + "]}",
         "from s1"},
        {R"( {"accepts":["text"],"incoming":[{"fromStepId":"s1","inputKey":"notes","outputKey":"items"}]} )", "none"},
        {R"({"accepts":["items"],"incoming":[]})",
         "error: This step needs an item source connection. Review the task before running it."},
        {R"({"accepts":"items"})", "none"},
        {R"([{"accepts":["items"]}])", "none"},
        {R"({"incoming":{}})",
         "error: This run has malformed input connections. Review the task and start a new run."},
        {R"({"incoming":null})",
         "error: This run has malformed input connections. Review the task and start a new run."},
        {std::string(R"({"incoming":[)") + connected + "," + connected + "]}",
         "error: This step needs exactly one item source connection."},
        {R"({"incoming":[{"fromStepId":" ","inputKey":"items","outputKey":"items"}]})",
         "error: The item connection has no source step. Review the task connections."},
        {R"({"incoming":[],"role":"bad \u12"})", unreadable},
        {"{\"incoming\":[],\"role\":\"\x01\"}", unreadable},
        {R"({"incoming":[],"version":1e400})", unreadable},
        {R"({"incoming":[],"version":01})", unreadable},
        {R"({"incoming":[]} {})", unreadable},
        {R"({"incoming":[])", unreadable},
        {R"({"incoming":[],})", unreadable},
        {"", unreadable},
    };
    add_worker({.id = "w1", .status = "active"});
    add_run({.id = "r1", .worker_id = "w1", .status = "running"});
    int position = 0;
    for (const auto& row : cases) {
        const std::string step_run_id = "sr-" + std::to_string(position);
        add_step_run(step_run_id, "r1", step_run_id, position++, "running");
        sql("UPDATE worker_step_runs SET contract_json_snapshot=?2 WHERE id=?1", step_run_id, row.contract);
        auto source = load_step_run_input_connections(db, "r1", step_run_id);
        const std::string read = !source ? "error: " + source.error()
                                 : *source ? "from " + **source
                                           : "none";
        EXPECT_EQ(read, row.expected) << row.contract;
    }
}

// A look keeps its first read of a step run's preceding items for one more answer, the one
// its completion asks for; an answer after that reads them from the store again.
TEST_F(StepInputs, ALookAnswersItsReadOnceMoreAndThenReadsTheItemsAgain) {
    add_worker({.id = "w1", .status = "active"});
    add_run({.id = "r1", .worker_id = "w1", .status = "running"});
    add_step_run("sr-source", "r1", "sr-source", 0, "completed");
    add_step_run("sr-limit", "r1", "sr-limit", 1, "running");
    sql("UPDATE worker_step_runs SET contract_json_snapshot='{}'");
    auto store_items = [&](const char* output) {
        sql("UPDATE worker_step_runs SET step_type_snapshot='limit_items', output_json=?1 WHERE id='sr-source'",
            output);
    };
    auto answered = [&] {
        auto items = MUST(load_preceding_step_items(db, "r1", "sr-limit"));
        return items ? json::to_text(*items) : std::string("none");
    };
    store_items(R"({"items":[{"title":"A"}]})");
    const StepInputLook look;
    EXPECT_EQ(answered(), R"({"items":[{"title":"A"}]})");
    store_items(R"({"items":[{"title":"B"}]})");
    EXPECT_EQ(answered(), R"({"items":[{"title":"A"}]})");
    EXPECT_EQ(answered(), R"({"items":[{"title":"B"}]})");
    EXPECT_EQ(answered(), R"({"items":[{"title":"B"}]})");
}

}  // namespace
}  // namespace tovik::runs
