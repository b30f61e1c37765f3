// Clearing a browser profile through the dispatcher: its website data goes through the
// shell, its open panes are hidden, a hidden window stands in when none is open, and only
// a confirmed clearing marks the profile cleared.

#include <future>

#include "browser/profiles/profile_clearing.h"
#include "browser/live_run_fixture.h"

namespace tovik::browser {
namespace {

using testing::Answer;

class ProfileClearingTest : public testing::LiveRunTest {
protected:
    void SetUp() override {
        LiveRunTest::SetUp();
        sql("UPDATE browser_profiles SET last_used_at=5, status='ready'");
        // The fixture's run has ended: nothing uses the session.
        sql("UPDATE worker_runs SET status='completed'");
    }

    Answer clear(const std::string& id = profile) { return call("clear_browser_profile", {{"id", id}}); }
    std::string status() { return text_of("SELECT status || ' ' || IFNULL(last_used_at, 'none') FROM browser_profiles"); }
    std::string temporary_label() { return "clear-session-" + ipc::browser_profile_key(profile).substr(0, 12); }
};

TEST_F(ProfileClearingTest, WithoutAnOpenPaneAHiddenWindowStandsInAndGoes) {
    EXPECT_EQ(clear(), (Answer{true, nullptr}));
    EXPECT_EQ(m_shell->cleared_website_data(), std::vector<std::string>{temporary_label()});
    m_shell->run_posted();
    EXPECT_FALSE(m_shell->find_window(temporary_label()));
    EXPECT_EQ(status(), "cleared none");
    auto loads = m_shell->loads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].url, "about:blank");
}

TEST_F(ProfileClearingTest, AnOpenPaneIsClearedThenHiddenWithItsControlsAndSignInWindows) {
    const std::string shell_label = ipc::focused_shell_label(profile);
    const std::string sign_in = ipc::focused_auth_label(profile) + "window_1";
    const std::string other_site = ipc::focused_site_label("profile_2");
    for (const std::string& label : {site_label(), shell_label, sign_in, other_site})
        MUST(m_shell->create_window({.label = label, .url = "https://shop.example.com/"}));
    EXPECT_EQ(clear(), (Answer{true, nullptr}));
    m_shell->run_posted();
    EXPECT_EQ(m_shell->cleared_website_data(), std::vector<std::string>{site_label()});
    for (const std::string& label : {site_label(), shell_label, sign_in}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(m_shell->find_window(label)->visibility, platform::shell::Visibility::Hidden);
    }
    EXPECT_EQ(m_shell->find_window(other_site)->visibility, platform::shell::Visibility::Visible);
    EXPECT_EQ(status(), "cleared none");
}

TEST_F(ProfileClearingTest, OnlyAConfirmedClearingChangesTheProfile) {
    EXPECT_EQ(clear("profile_missing"), (Answer{false, "Browser session not found"}));

    // A live run uses the session, in any of its live states: nothing is cleared, and the
    // refusal names its task.
    for (const char* live : {"running", "paused", "waiting", "approval_required"}) {
        SCOPED_TRACE(live);
        sql("UPDATE worker_runs SET status=?1", std::string(live));
        EXPECT_EQ(clear(), (Answer{false, "The task “Price Watch” is using this website session now. Sign out once "
                                          "its run has ended."}));
        EXPECT_TRUE(m_shell->cleared_website_data().empty());
        EXPECT_EQ(status(), "ready 5");
    }
    sql("UPDATE worker_runs SET status='completed'");

    m_shell->fail_website_data_clearing("disk full");
    EXPECT_EQ(clear(), (Answer{false, "WebKitGTK could not clear this browser session."}));
    EXPECT_EQ(status(), "ready 5");

    // A browser that never confirms: the deadline answers.
    m_shell->fail_website_data_clearing(std::nullopt, false);
    auto outcome = std::async(std::launch::async, [this] {
        return clear_browser_profile(m_application->handle(), profile, std::chrono::milliseconds(200));
    });
    while (outcome.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        m_shell->run_posted();
    auto cleared = outcome.get();
    EXPECT_EQ(cleared ? "ok" : cleared.error(),
              "The browser did not confirm completion in time. Reopen the pane and try again.");
    m_shell->run_posted();
    EXPECT_FALSE(m_shell->find_window(temporary_label()));
    EXPECT_EQ(status(), "ready 5");
}

}  // namespace
}  // namespace tovik::browser
