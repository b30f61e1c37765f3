// Tool processes started together on one store with their wall clocks held at one and the
// same millisecond (a clock preloaded into each), as tools and a window drawing records in
// one millisecond are: every call's records get identifiers of their own, so each call
// succeeds and no run is left running.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/local_worker_rows.h"
#include "app/tool_store_fixture.h"
#include "store/sqlite/query.h"

namespace tovik::testing {
namespace {

constexpr int k_processes = 4;
constexpr int k_rounds = 2;

class SharedClockIds : public ToolStore {
protected:
    void SetUp() override {
        m_environment.set("LD_PRELOAD", TOVIK_FROZEN_WALL_CLOCK);
        m_environment.set("TOVIK_TEST_WALL_CLOCK_MS", "1767225600000");
        ToolStore::SetUp();
    }

    // Starts `command` in k_processes tool processes at once, process i with
    // arguments(i), and answers each one's output, with the exit code in front.
    std::vector<std::string> at_once(const std::string& command, const std::function<std::string(int)>& arguments) {
        std::vector<pid_t> calls;
        for (int i = 0; i < k_processes; ++i)
            calls.push_back(start_invoke(folders(), command, arguments(i), answer_file("call-" + std::to_string(i))));
        std::vector<std::string> answers;
        for (int i = 0; i < k_processes; ++i) {
            const int code = wait_for_exit(calls[i]);
            answers.push_back(std::to_string(code) + " " + file_text(answer_file("call-" + std::to_string(i))));
        }
        return answers;
    }

    // The review revision of the information request `id`, as the questions list shows it.
    std::string revision_of(const std::string& id) {
        EXPECT_EQ(invoke("list_information_requests", R"({"openOnly":false})"), 0) << answer();
        for (const auto& request : nlohmann::json::parse(answer()))
            if (request["id"] == id)
                return request["reviewRevision"].get<std::string>();
        return "(no request " + id + ")";
    }

    std::string worker(int process) const { return "w" + std::to_string(process); }
};

// Every command here inserts rows with identifiers drawn in the call: workers and their
// steps, plan versions and their changes, runs with their step runs, attempts and plan
// decisions, questions, remembered answers, and the activity of each.
TEST_F(SharedClockIds, CallsInOneMillisecondEachGetRecordsOfTheirOwn) {
    std::string rows;
    for (int i = 0; i < k_processes; ++i)
        rows += local_worker_sql(worker(i), {{"create_items", R"({"items":[{"title":"One"},{"title":"Two"}]})"},
                                             {"limit_items", R"({"maximum":1})"}});
    ASSERT_TRUE(store().execute_batch(rows));

    int question = 0;
    int asked = 0;  // an open question asked again is answered, not added
    auto add_remembered_question = [&](int process) {
        const std::string id = "q" + std::to_string(question++);
        MUST(store().execute_batch(
            "INSERT INTO worker_information_requests (id, worker_id, question, expected_answer_type, "
            "allowed_answer_scopes_json, suggested_choices_json, context_json, can_continue_without_answer, "
            "blocks_worker, status, created_at) VALUES ('" +
            id + "', '" + worker(process) + "', 'Budget " + id +
            "?', 'short_text', '[\"remember_for_future_tasks\"]', '[]', '{}', 0, 1, 'open', 1)"));
        return id;
    };

    const nlohmann::json steps = nlohmann::json::parse(R"([
        {"stepType":"create_items","label":"List the articles","configJson":"{\"items\":[{\"title\":\"A\"}]}"},
        {"stepType":"limit_items","label":"Keep ten","configJson":"{\"maximum\":10}"}])");
    struct Case {
        const char* name;
        const char* command;
        std::function<std::string(int)> arguments;
        const char* rows_added;  // a count of this case's rows: k_processes more after each round
    };
    const Case cases[] = {
        {"save a new worker", "save_worker",
         [&](int) {
             return nlohmann::json{{"input",
                                    {{"name", "Reading list"},
                                     {"purpose", "Lists articles"},
                                     {"scheduleType", "manual"},
                                     {"steps", steps}}}}
                 .dump();
         },
         "SELECT count(*) FROM workers WHERE name='Reading list'"},
        {"run a worker", "run_worker", [&](int i) { return R"({"id":")" + worker(i) + R"("})"; },
         "SELECT count(*) FROM worker_runs WHERE status='completed' AND execution_mode='validation'"},
        {"run a worker live", "start_live_worker", [&](int i) { return R"({"id":")" + worker(i) + R"("})"; },
         "SELECT count(DISTINCT worker_run_id) FROM worker_step_attempts"},
        {"ask for information", "request_worker_information",
         [&](int i) {
             const std::string question = "Which city " + std::to_string(asked++) + "?";
             return nlohmann::json{{"input", {{"workerId", worker(i)}, {"question", question}}}}.dump();
         },
         "SELECT count(*) FROM worker_information_requests WHERE question LIKE 'Which city %'"},
        {"answer and remember", "answer_information_request",
         [&](int i) {
             const std::string id = add_remembered_question(i);
             return nlohmann::json{{"input",
                                    {{"id", id},
                                     {"answerJson", R"("100")"},
                                     {"remember", true},
                                     {"reviewRevision", revision_of(id)}}}}
                 .dump();
         },
         "SELECT count(*) FROM responsibility_memories"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 1; round <= k_rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            for (const std::string& answered : at_once(c.command, c.arguments))
                EXPECT_TRUE(answered.starts_with("0 {")) << answered;
            auto connection = store();
            EXPECT_EQ(MUST(store::query_integer(connection, c.rows_added)), round * k_processes);
        }
    }
    auto connection = store();
    EXPECT_EQ(MUST(store::query_integer(connection, "SELECT count(*) FROM worker_runs WHERE status IN "
                                                    "('queued','running')")),
              0);
    EXPECT_EQ(MUST(store::query_integer(connection, "SELECT count(*) FROM workers WHERE status='running'")), 0);
}

}  // namespace
}  // namespace tovik::testing
