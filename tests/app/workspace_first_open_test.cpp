// The workspace records' tables are made by the first call that needs them, not by the
// start: tool processes released together on a store that has none of them each make them as
// their first command runs, writes and reads alike. Beside a running window (whose instance
// lock the test holds, as the window's start does not make these tables either) the calls
// leave the start's work to the window, so their commands begin at the same moment. Every
// call answers, and the schema they leave is the one a single process leaves.

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/invoke_process.h"
#include "data_safety/instance_lock.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

InvokeFolders folders_in(const fs::path& home) { return {home / "data", home / "state"}; }

fs::path store_in(const fs::path& home) { return home / "data" / "app.tovik.desktop" / "tovik.sqlite"; }

// Every table, index and trigger of the store with the text that makes it.
std::string schema_of(const fs::path& home) {
    auto db = MUST(store::open_database_at(store_in(home), store::OpenMode::ReadWrite));
    auto rows = MUST(db.prepare("SELECT type || ' ' || name || ': ' || coalesce(sql, '') FROM sqlite_schema "
                                "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"));
    std::string schema;
    while (MUST(rows.step()))
        schema += MUST(rows.row().text(0)) + "\n";
    return schema;
}

bool has_table(const fs::path& home, const std::string& table) {
    return schema_of(home).find("table " + table + ": ") != std::string::npos;
}

// A tool call that waits, once forked, until `gate` is closed, so that every call of a round
// begins at the same moment.
pid_t start_at_gate(const fs::path& home, const int (&gate)[2], const std::string& command,
                    const std::string& arguments, const fs::path& output) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(gate[1]);
        char byte = 0;
        (void)!::read(gate[0], &byte, 1);
        const pid_t call = start_invoke(folders_in(home), command, arguments, output);
        ::_exit(wait_for_exit(call) == 0 ? 0 : 1);
    }
    return child;
}

struct Call {
    std::string command;
    std::string arguments;
    std::string answer_begins;
};

// The i-th call of a round: writes and reads of the tags by turns, each the first command of
// its process.
Call call_number(int i) {
    if (i % 2 == 0)
        return {"create_tag", R"({"name":"tag )" + std::to_string(i) + R"("})", "{\"id\":\"tag_"};
    return {"list_tags", "{}", "["};
}

TEST(WorkspaceFirstOpen, ProcessesReleasedTogetherEachAnswerAndLeaveTheSchemaOfOne) {
    TemporaryDirectory reference;
    ASSERT_EQ(wait_for_exit(start_invoke(folders_in(reference.path()), "list_workers", std::nullopt,
                                         reference.path() / "answer")),
              0);
    ASSERT_FALSE(has_table(reference.path(), "tags")) << "the start made the workspace tables already";
    ASSERT_EQ(wait_for_exit(start_invoke(folders_in(reference.path()), "create_tag", R"({"name":"alone"})",
                                         reference.path() / "answer")),
              0)
        << file_text(reference.path() / "answer");
    const std::string one_process = schema_of(reference.path());
    ASSERT_TRUE(has_table(reference.path(), "tags"));

    const struct {
        int processes;
        int rounds;
    } cases[] = {{2, 5}, {10, 2}};
    for (const auto& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(std::to_string(c.processes) + " processes, round " + std::to_string(round));
            TemporaryDirectory home;
            ASSERT_EQ(wait_for_exit(start_invoke(folders_in(home.path()), "list_workers", std::nullopt,
                                                 home.path() / "answer")),
                      0);
            ScopedEnvironment environment;
            environment.set("XDG_DATA_HOME", folders_in(home.path()).data_home.string());
            auto window = MUST(data_safety::acquire_single_instance_lock());
            int gate[2];
            ASSERT_EQ(::pipe(gate), 0);
            std::vector<pid_t> children;
            for (int i = 0; i < c.processes; ++i) {
                const Call call = call_number(i);
                children.push_back(start_at_gate(home.path(), gate, call.command, call.arguments,
                                                 home.path() / ("answer-" + std::to_string(i))));
            }
            ::close(gate[0]);
            ::close(gate[1]);
            for (int i = 0; i < c.processes; ++i) {
                EXPECT_EQ(wait_for_exit(children[static_cast<std::size_t>(i)]), 0)
                    << call_number(i).command << ": " << file_text(home.path() / ("answer-" + std::to_string(i)));
            }
            for (int i = 0; i < c.processes; ++i) {
                const std::string answer = file_text(home.path() / ("answer-" + std::to_string(i)));
                EXPECT_TRUE(answer.starts_with(call_number(i).answer_begins)) << call_number(i).command << ": "
                                                                               << answer;
            }
            EXPECT_EQ(schema_of(home.path()), one_process);
        }
    }
}

}  // namespace
}  // namespace tovik::testing
