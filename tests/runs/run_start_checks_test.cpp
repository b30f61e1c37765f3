// The checks a live run passes before anything is written, through the dispatcher: the
// drafting steps' setup stops a browser run's start with its sentence.

#include <gtest/gtest.h>

#include "run_test_support.h"

namespace tovik::runs {
namespace {

class RunStartChecks : public testing::RunStore {
protected:
    // A website task that collects and saves offers, then drafts with `draft_type`.
    void add_task(const std::string& id, const std::string& draft_type) {
        add_profile("p-" + id);
        add_worker({.id = id, .status = "active", .browser_profile_id = "p-" + id});
        add_step(id + "-open", id, 0, "open_page", R"({"url":"https://example.com/"})", true, "Open");
        add_step(id + "-links", id, 1, "extract_links", R"({"selector":"a.offer"})", true, "Collect");
        add_step(id + "-save", id, 2, "save_result", "{}", true, "Save");
        add_step(id + "-draft", id, 3, draft_type, "{}", true, "Draft");
    }

    std::string start(const std::string& id) {
        auto answer = call_with_app("start_live_worker", nlohmann::json{{"id", id}}.dump());
        return answer.ok ? "started" : answer.error;
    }
};

TEST_F(RunStartChecks, ADraftingStepWithoutItsSetupStopsTheStartBeforeAnyRun) {
    struct Case {
        const char* task;
        const char* step_type;
        const char* refusal;
    } cases[] = {
        {"sellers", "prepare_marketplace_messages",
         "Configure seller message generation before running this action, or turn off Prepare seller messages. No "
         "messages have been prepared or sent."},
        {"resumes", "prepare_tailored_resumes", "Attach a career profile before activating document preparation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task);
        add_task(c.task, c.step_type);
        EXPECT_EQ(start(c.task), c.refusal);
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_runs"), 0);
        EXPECT_EQ(text("SELECT status FROM workers WHERE id='" + std::string(c.task) + "'"), "active");
    }
}

}  // namespace
}  // namespace tovik::runs
