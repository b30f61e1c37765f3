// The workspace page's first command: example news watchers of the earlier shape are
// brought up to date once, in one transaction, and the start page is answered.

#include "workers/templates/example_bootstrap.h"

#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::RunRow;
using testing::WorkerRow;

// Runs the bootstrap command over example workers saved as three steps (open, links, save) and
// checks that they become four, with a topic filter before the save. A worker is upgraded when its
// template, steps and settings match the earlier example and neither a live run nor a user's plan
// stands in the way; otherwise the command still succeeds and leaves it alone. The tests read the
// step rows before and after the command, and the last one makes one worker fail to show that the
// others are rolled back with it.
constexpr const char* k_front_page = R"({"url":"https://news.ycombinator.com"})";
constexpr const char* k_links = R"({"selector":".titleline > a"})";
constexpr const char* k_preview =
    R"({"title":"AI news preview","content":"This validation result confirms local result persistence."})";

class ExampleBootstrap : public testing::WorkerStore {
protected:
    // The defaults are the shape that gets upgraded; a test passes other save settings or
    // positions to move away from it.
    void add_example(const std::string& id, const std::string& save_settings = k_preview,
                     std::array<int64_t, 3> positions = {0, 1, 2}) {
        add_worker({.id = id, .template_id = "ai-news-scout", .template_version = 1});
        add_step(id + "-open", id, positions[0], "open_page", k_front_page, true, "Open Hacker News");
        add_step(id + "-links", id, positions[1], "extract_links", k_links, true, "Collect story links");
        add_step(id + "-save", id, positions[2], "save_result", save_settings, true, "Save preview");
    }

    // Writes one line per step in position order, such as "0 open_page Open Hacker News", so a
    // moved, added or renamed step shows up in a plain text comparison.
    std::string shape(const std::string& id) {
        std::string out;
        auto statement = MUST(db.prepare(
            "SELECT position, step_type, label, config_json FROM worker_steps WHERE worker_id=?1 ORDER BY position"));
        MUST(statement.bind_all(id));
        while (MUST(statement.step()))
            out += std::to_string(MUST(statement.row().integer(0))) + " " + MUST(statement.row().text(1)) + " " +
                   MUST(statement.row().text(2)) + "\n";
        return out;
    }

    testing::Answer bootstrap() { return call("bootstrap_tovik"); }
};

TEST_F(ExampleBootstrap, UpgradesTheEarlierExampleOnce) {
    add_example("w1");
    // Opening the worker first gives it a saved plan, so there is an active version for the
    // upgrade to replace.
    ASSERT_TRUE(call("get_worker", R"({"id":"w1"})").ok);
    const std::string first_plan = text("SELECT active_plan_version_id FROM workers");
    auto answer = bootstrap();
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value["workers"].size(), 1u);
    EXPECT_EQ(shape("w1"), "0 open_page Open Hacker News\n1 extract_links Collect story links\n"
                           "2 filter_items Keep titles matching AI topics\n3 save_result Save new matching stories\n");
    // The save step loses the preview's content and takes a new title, so a real run no longer
    // stores the sample sentence.
    EXPECT_EQ(text("SELECT config_json FROM worker_steps WHERE step_type='save_result'"), R"({"title":"AI news"})");
    nlohmann::json filter = nlohmann::json::parse(text("SELECT config_json FROM worker_steps WHERE step_type='filter_items'"));
    // With "any", one matching topic is enough to keep a title; under "all" a title would have to
    // contain the twelve phrases together.
    EXPECT_EQ(filter["matchMode"], "any");
    ASSERT_EQ(filter["rules"].size(), 12u);
    EXPECT_EQ(filter["rules"][0], nlohmann::json::parse(R"({"field":"title","operator":"contains_phrase","value":"AI"})"));
    EXPECT_EQ(filter["rules"][11]["value"], "language model");
    EXPECT_EQ(text("SELECT status FROM responsibility_plan_versions WHERE id=?1", first_plan), "superseded");
    const std::string new_plan = text("SELECT active_plan_version_id FROM workers");
    EXPECT_NE(new_plan, first_plan);
    // The new version is built from the upgraded steps: its plan has four steps, the filter
    // included.
    EXPECT_EQ(number("SELECT json_array_length(plan_json, '$.steps') FROM responsibility_plan_versions WHERE id=?1",
                     new_plan),
              4);

    // The worker now has four steps and no longer matches the earlier example, so a second call
    // makes neither a new plan version nor another filter.
    auto again = bootstrap();
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(text("SELECT active_plan_version_id FROM workers"), new_plan);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_steps"), 4);
}

TEST_F(ExampleBootstrap, LeavesEveryOtherShapeAlone) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"third step off", [&] { add_example("w1"); sql("UPDATE worker_steps SET is_enabled=0 WHERE id='w1-save'"); }},
        {"an extra key", [&] { add_example("w1", R"({"title":"AI news preview","content":"This validation result confirms local result persistence.","x":1})"); }},
        {"a fourth step", [&] { add_example("w1"); add_step("w1-more", "w1", 3, "wait", "{}"); }},
        {"another selector", [&] { add_example("w1"); sql("UPDATE worker_steps SET config_json='{\"selector\":\"a\"}' WHERE id='w1-links'"); }},
        {"a run still going", [&] { add_example("w1"); add_run({.id = "r", .worker_id = "w1", .status = "waiting"}); }},
        {"a plan of the user", [&] {
             add_example("w1");
             // The user's version is superseded, not active, and still keeps the worker from being
             // upgraded: having once edited the plan is enough.
             sql("INSERT INTO responsibility_plan_versions (id, worker_id, version_number, status, plan_json, source, "
                 "created_at) VALUES ('p', 'w1', 1, 'superseded', '{}', 'user_edit', 1)");
         }},
        {"another template", [&] { add_example("w1"); sql("UPDATE workers SET template_id='reddit-researcher'"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse the id w1, so the worker of the previous case has to go, and its steps
        // with it, before the next is arranged.
        sql("DELETE FROM workers");
        c.arrange();
        // Taken after the case is arranged, so its own change is part of what must stay: the
        // worker with a fourth step keeps four lines.
        const std::string before = shape("w1");
        auto answer = bootstrap();
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ(shape("w1"), before);
    }
}

TEST_F(ExampleBootstrap, UpgradesAllMatchingWorkersOrNone) {
    add_example("a");
    add_example("b");
    ASSERT_TRUE(bootstrap().ok);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_steps WHERE step_type='filter_items'"), 2);

    sql("DELETE FROM workers");
    add_example("a");
    // The gaps in b's positions, 0, 3 and 5, do not stop it from matching, but the upgrade then
    // writes a position that b already uses. Worker a has the usual positions and would succeed
    // alone.
    add_example("b", k_preview, {0, 3, 5});
    auto answer = bootstrap();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "UNIQUE constraint failed: worker_steps.worker_id, worker_steps.position");
    // No filter step is left for a either, so the failure of b undid the whole call.
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_steps WHERE step_type='filter_items'"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 0);
}

}  // namespace
}  // namespace tovik::workers
