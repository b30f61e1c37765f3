// A page outside a run's allowed websites, refused in the run's website pane, pauses the run
// on the blocking pool; the program's windows hear at once that the run paused, through the
// services the program installs at start-up, and need not wait for the next layout of the
// browser controls to show it.

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/program_services.h"
#include "browser/browser_commands_fixture.h"
#include "browser/pane/page_bridge.h"
#include "ipc/window_labels.h"

namespace tovik::app {
namespace {

using nlohmann::json;
namespace shell = platform::shell;

constexpr const char* k_profile = "profile_1";

class WebsiteBlockTest : public browser::testing::BrowserCommandsTest {
protected:
    void SetUp() override {
        BrowserCommandsTest::SetUp();
        start_program_services();
        MUST(m_shell->create_window(
            {.label = "workspace-shell", .url = browser::testing::workspace_page, .size = {1440, 940}}));
        // A running run of the profile inside a repeated group that allows one website.
        sql("INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,created_at,updated_at) "
            "VALUES (?1,'Shop','shop.example.com','https://shop.example.com/start',?2,1,1)",
            k_profile, ipc::browser_profile_key(k_profile));
        auto connection = connect();
        MUST(connection.execute_batch(R"sql(
INSERT INTO workers (id,name,purpose,created_at,updated_at,browser_profile_id)
  VALUES ('worker_1','Price Watch','watch',1,1,'profile_1');
INSERT INTO worker_runs (id,worker_id,status,started_at,trigger_type,created_at)
  VALUES ('run_1','worker_1','running',1,'manual',1);
INSERT INTO browser_runtime_state (profile_id,worker_id,run_id,control_state,updated_at)
  VALUES ('profile_1','worker_1','run_1','running',1);
INSERT INTO worker_step_runs (id,worker_run_id,worker_step_id,position,status,started_at,attempt_count,
    step_type_snapshot,config_json_snapshot)
  VALUES ('sr_group','run_1','step_group',1,'running',1,1,'repeat_items','{}');
INSERT INTO repeat_item_runs (parent_step_run_id,worker_run_id,profile_id,attempt_number,config_json,item_count,
    failure_policy,status,created_at)
  VALUES ('sr_group','run_1','profile_1',1,'{"allowedWebsiteOrigins":["https://shop.example.com"]}',1,'stop',
    'active',1);
)sql"));
    }

    // The events of that name sent so far.
    std::vector<shell::headless::EventRecord> events(std::string_view name) {
        std::vector<shell::headless::EventRecord> found;
        for (shell::headless::EventRecord& event : m_shell->events())
            if (event.name == name)
                found.push_back(std::move(event));
        return found;
    }
};

TEST_F(WebsiteBlockTest, ARefusedPageTellsTheWindowsAtOnceThatItsRunPaused) {
    auto pane = browser::create_site_pane(m_application->handle(), k_profile, ipc::focused_site_label(k_profile),
                                          "https://shop.example.com/list");
    ASSERT_TRUE(pane) << pane.error();
    ASSERT_TRUE(pane->navigation_filter);
    // The shell asks the pane's filter on the main thread, as WebKit's policy decision does.
    EXPECT_TRUE(pane->navigation_filter("https://shop.example.com/list?page=2"));
    EXPECT_FALSE(pane->navigation_filter("https://elsewhere.example.net/"));

    // The block runs on the blocking pool; no main-thread work is run meanwhile.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (events("focused-run-state").empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(text_of("SELECT status FROM worker_runs WHERE id='run_1'"), "paused");
    auto sent = events("focused-run-state");
    ASSERT_EQ(sent.size(), 1u);
    const json state = json::parse(sent.front().payload);
    EXPECT_EQ(state["runId"], "run_1");
    EXPECT_EQ(state["profileId"], k_profile);
    EXPECT_EQ(state["status"], "paused");
    EXPECT_EQ(sent.front().delivered_to, std::vector<std::string>{"workspace-shell"});
}

}  // namespace
}  // namespace tovik::app
