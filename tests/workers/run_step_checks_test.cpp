// Whether steps can run without a browser, and whether a task starts on the right page.

#include "workers/readiness/run_step_checks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "workers/readiness/starting_action.h"

namespace tovik::workers {
namespace {

// Builds steps in memory, without a store, and puts them through the checks that decide whether a
// run needs a browser, whether input records are missing and whether a task starts on a website.
// Results are turned into "passed" or the error text, so the tables compare plain strings. The
// tests go from the settings of one action, through a list of steps that must all be local, to the
// order of steps by position.
records::WorkerStep checked_step(std::string type, std::string config, std::string label = "Step", bool enabled = true,
                         int64_t position = 0) {
    records::WorkerStep worker_step;
    // The label doubles as the id and has to be copied before it is moved from below. Steps built
    // with the default label therefore share the id "Step".
    worker_step.id = label;
    worker_step.step_type = std::move(type);
    worker_step.config_json = std::move(config);
    worker_step.label = std::move(label);
    worker_step.is_enabled = enabled;
    worker_step.position = position;
    return worker_step;
}

// Result<> carries no value on success, so the error text is the one thing to show besides
// "passed".
std::string check_outcome(const Result<>& result) { return result ? "passed" : result.error(); }

// The actions inside a repeated group meet the same rules as outer ones: a filter_items without
// "config" gets the same message as one whose settings are "[]". A repeated group inside another
// is refused as such. The records in "items" need not be objects, as [1,2] passes.
TEST(LocalActionSettings, JudgeEachTypeAndRepeatedGroups) {
    struct Case {
        const char* type;
        const char* settings;
        const char* expected;
    } cases[] = {
        {"filter_items", "[]", "Local action settings must be an object."},
        {"filter_items", "{}", "passed"},
        {"open_page", "{}", "The action \u201copen_page\u201d cannot execute in a browser-free run."},
        {"create_items", R"({"requiresUserItems":"yes","items":[]})", "The input setup requirement must be true or false."},
        {"create_items", R"({"items":[1,2]})", "passed"},
        {"repeat_items", "{}", "This local repeated group has no readable actions."},
        {"repeat_items", R"({"bodySteps":[]})", "Add an action to the repeated group."},
        {"repeat_items", R"({"bodySteps":[{"config":{}}]})", "A repeated action has no type."},
        {"repeat_items", R"({"bodySteps":[{"stepType":"repeat_items","config":{}}]})",
         "Nested repeated groups need their own execution contract."},
        {"repeat_items", R"({"bodySteps":[{"stepType":"filter_items"}]})", "Local action settings must be an object."},
        {"repeat_items", R"({"bodySteps":[{"stepType":"ask_question","config":{}}]})",
         "The action \u201cask_question\u201d cannot execute in a browser-free run."},
        {"repeat_items", R"({"bodySteps":[{"stepType":"sort_items","config":{}}]})", "passed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.settings);
        // The settings are parsed here, so unreadable text cannot be a row of this table; the "{"
        // case below covers it through a step's stored config.
        EXPECT_EQ(check_outcome(validate_local_action_settings(c.type, nlohmann::json::parse(c.settings))), c.expected);
    }
    // An empty list does not count as browser-free, although it holds no step that needs a
    // browser.
    EXPECT_FALSE(runs_without_browser({}));
    EXPECT_FALSE(runs_without_browser(std::vector{checked_step("open_page", R"({"url":"https://a.example"})")}));
    EXPECT_TRUE(runs_without_browser(std::vector{checked_step("filter_items", "{}"), checked_step("save_result", "{}")}));
    // Unreadable settings give a plain false instead of an exception.
    EXPECT_FALSE(runs_without_browser(std::vector{checked_step("filter_items", "{")}));
}

// The job documents and the job queue run in this process, yet only a run with the task's
// browser carries them: steps of them never make a browser-free run.
TEST(LocalActionSettings, TheJobDocumentsAndQueueNeedABrowserRunThoughTheyRunInThisProcess) {
    for (std::string type : {"prepare_job_applications", "prepare_tailored_resumes", "prepare_tailored_cover_letters",
                             "prepare_marketplace_messages", "submit_job_applications", "queue_job_matches"}) {
        SCOPED_TRACE(type);
        // create_items with an empty list passes as a local action, so the false answer comes from
        // the type placed beside it.
        EXPECT_FALSE(runs_without_browser(std::vector{checked_step("create_items", R"({"items":[]})"),
                                                      checked_step(type, "{}")}));
        // An empty object has the right shape for settings, which leaves the type as the reason
        // for the refusal.
        EXPECT_EQ(check_outcome(validate_run_step_settings(type, nlohmann::json::object())),
                  "The action \u201c" + type + "\u201d cannot execute in a browser-free run.");
    }
}

TEST(UserItems, AreNeededOnlyWhenRequiredAndMissing) {
    // A missing "items" is treated like the empty array on the next line.
    EXPECT_TRUE(needs_user_items({{"requiresUserItems", true}}));
    EXPECT_TRUE(needs_user_items({{"requiresUserItems", true}, {"items", nlohmann::json::array()}}));
    // nlohmann reads the inner {1} as the array [1], so there is one record and nothing is
    // missing.
    EXPECT_FALSE(needs_user_items({{"requiresUserItems", true}, {"items", {1}}}));
    // Needs the boolean true; the string "true" does not switch the requirement on.
    EXPECT_FALSE(needs_user_items({{"requiresUserItems", "true"}}));
    // The flag has no effect on a type other than create_items, even with the items missing.
    EXPECT_FALSE(check_user_items_provided("filter_items", {{"requiresUserItems", true}}).has_value());
    EXPECT_EQ(check_user_items_provided("create_items", {{"requiresUserItems", true}}),
              "Open Provide items in the task plan and add your input records before running.");
}

// Steps are judged in order of position, not of the list: in "lower position wins" the open_page
// at 5 is listed first, yet the scroll at 1 is taken as the start. Disabled steps are passed over,
// so a disabled wait in front does no harm.
TEST(TaskStartingAction, NeedsAnOpenPageFirstAndAFreshPageAfterABrowserRepeat) {
    const std::string open = R"({"url":"https://shop.example.com/"})";
    // The click in the body is what makes this group a browser repeat, after which the next page
    // action needs a new open_page.
    const std::string browser_repeat = R"({"bodySteps":[{"stepType":"click","config":{}}]})";
    struct Case {
        const char* name;
        std::vector<records::WorkerStep> steps;
        // Says whether a call_task may be the start of a task; the row that begins with a call
        // passes with `allowed`.
        CallTaskStart call_start;
        std::string expected;
    } cases[] = {
        {"wait first", {checked_step("wait", "{}", "Pause", true, 0), checked_step("open_page", open, "Open", true, 1)},
         CallTaskStart::refused, "Add an enabled Open a website step before \u201cPause\u201d so this task starts on the right page."},
        {"disabled wait first", {checked_step("wait", "{}", "Pause", false, 0), checked_step("open_page", open, "Open", true, 1)},
         CallTaskStart::refused, "passed"},
        {"lower position wins", {checked_step("open_page", open, "Open", true, 5), checked_step("scroll", "{}", "Scroll", true, 1)},
         CallTaskStart::refused, "Add an enabled Open a website step before \u201cScroll\u201d so this task starts on the right page."},
        {"credentials", {checked_step("open_page", R"({"url":"https://me:pw@shop.example.com/"})", "Open")},
         CallTaskStart::refused, "Open: Choose a complete website address without embedded credential"},
        {"no website and no local start", {checked_step("prepare_marketplace_messages", "{}", "Draft")}, CallTaskStart::refused,
         "This workflow has no supported starting action. Review its enabled steps before running."},
        {"local only", {checked_step("filter_items", "{}", "Keep")}, CallTaskStart::refused, "passed"},
        {"a call may start", {checked_step("call_task", "{}", "Call")}, CallTaskStart::allowed, "passed"},
        {"action after a browser repeat",
         {checked_step("open_page", open, "Open", true, 0), checked_step("repeat_items", browser_repeat, "Each", true, 1),
          checked_step("extract_text", "{}", "Read", true, 2)},
         CallTaskStart::refused,
         "\u201cRead\u201d needs a new Open a website action after \u201cEach\u201d. A browser repeat does not return a "
         "stable page context. Add an explicit outer navigation, or keep this browser action inside the repeated group."},
        {"fresh page after a browser repeat",
         {checked_step("open_page", open, "Open", true, 0), checked_step("repeat_items", browser_repeat, "Each", true, 1),
          checked_step("open_page", open, "Again", true, 2), checked_step("extract_text", "{}", "Read", true, 3)},
         CallTaskStart::refused, "passed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string result = check_outcome(check_task_starting_action(c.steps, c.call_start));
        // Compares just the beginning, so a row may give the first part of a long message. When
        // the result is shorter than expected, substr returns what there is and the comparison
        // fails without throwing.
        EXPECT_EQ(result.substr(0, c.expected.size()), c.expected);
    }
    EXPECT_TRUE(step_needs_website(checked_step("repeat_items", browser_repeat)));
    // A group that cannot be read does not count as needing a website, so a false here does not
    // prove that a step is local.
    EXPECT_FALSE(step_needs_website(checked_step("repeat_items", "{")));
}

}  // namespace
}  // namespace tovik::workers
