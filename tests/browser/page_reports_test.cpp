// The page reports of a website pane through the gate and the dispatcher: a document
// introduces itself, is bound to its run's navigation, and its load report records the
// page, announces it and lets the run continue; reports from elsewhere change nothing.

#include <functional>
#include <thread>

#include "browser/live_run_fixture.h"
#include "browser/pane/navigation_state.h"
#include "browser/pane/page_bridge.h"
#include "browser/pane/page_load_state.h"
#include "store/time_and_ids/clock.h"

namespace tovik::browser {
namespace {

using testing::Answer;

// SetUp spells this same address inside the step's raw JSON config, so the two have to change
// together. The helpers below default to it both as the reported address and as the page the call
// comes from.
constexpr const char* k_report_page = "https://shop.example.com/list";
constexpr const char* k_report_document = "0a1b2c3d-00000001-ffffffff-12345678";

// Runs the real commands against the test shell and database, but replaces the two services that
// continue or fail a run with recorders, so a test can see whether and with what a run was told to
// go on.
class PageReportsTest : public testing::LiveRunTest {
protected:
    void customise(LiveRunServices& services) override {
        services.resume_run_after_page_load = [this](const platform::shell::AppHandle&, std::string_view profile_id,
                                                     const std::optional<NavigationBinding>& binding,
                                                     std::string_view url) -> Result<> {
            std::lock_guard lock(m_mutex);
            // One text per call: profile, navigation id and address, parted by spaces, with "none"
            // for a load that came without a binding. It is noted before the database work, so a
            // call whose consumption then fails still leaves its entry.
            m_resumed.push_back(std::string(profile_id) + " " + (binding ? binding->navigation_id : "none") + " " +
                                std::string(url));
            if (!binding)
                return {};
            auto connection = TRY(store::open_database());
            // Recording alone would leave the navigation unconsumed. This keeps the database part
            // of the resume real, which is why the tests can read the step's status afterwards.
            TRY(consume_bound_navigation(connection, profile_id, *binding, url));
            return {};
        };
        services.fail_run_after_page_load_failure = [this](const platform::shell::AppHandle&,
                                                           std::string_view profile_id,
                                                           const FailedPageLoad& failure) -> Result<> {
            // This recorder is called from the blocking pool while the test thread polls the same
            // vector, so the append needs the lock.
            std::lock_guard lock(m_mutex);
            m_failures.push_back(std::string(profile_id) + " " + failure.sentence);
            return {};
        };
    }

    void SetUp() override {
        LiveRunTest::SetUp();
        // The page load notes are kept per profile outside the fixture, so what one test notes
        // would otherwise still hold for the next. The base is set up first because the lines
        // below need its database and shell.
        forget_page_loads(profile);
        // The id sr_open and attempt 1 must match what armed_navigation passes to
        // begin_step_navigation.
        add_step_run("sr_open", 1, "open_page", R"({"url":"https://shop.example.com/list"})");
        MUST(m_shell->create_window({.label = site_label(), .url = "about:blank"}));
    }
    // Forgetting comes last so that a note taken while the base shuts down is cleared as well.
    void TearDown() override {
        LiveRunTest::TearDown();
        forget_page_loads(profile);
    }

    // Prepares and arms the open_page step; the pane then shows `k_report_page`.
    PreparedNavigation armed_navigation() {
        auto connection = connect();
        auto prepared = MUST(begin_step_navigation(connection, {profile, run, "sr_open", 1, std::nullopt, k_report_page}));
        EXPECT_TRUE(prepared);
        // The load is handed over as a callback, so it is the arming that sends the pane to the
        // page. The dispatch time doubles as the arming time, and the tests derive their document
        // start times from it.
        EXPECT_TRUE(MUST(arm_step_navigation(connection, profile, *prepared, prepared->dispatched_at,
                                             [this](const std::string& url) { return m_shell->load_url(site_label(), url); })));
        return *prepared;
    }

    // The part that both commands share. The address here is what the document claims; the page
    // passed to call() is set apart from it so that a test can make the two disagree.
    nlohmann::json report(double started, std::string url = k_report_page) {
        return {{"profileId", profile}, {"url", url}, {"documentId", k_report_document}, {"documentStartedAt", started}};
    }

    // An empty label stands for the profile's own pane.
    Answer context(const nlohmann::json& args, const std::string& label = "", std::optional<std::string> page = k_report_page) {
        return call("focused_navigation_context", args, label.empty() ? site_label() : label, std::move(page));
    }
    Answer loaded(nlohmann::json args, nlohmann::json binding, const std::string& label = "",
                  std::optional<std::string> page = k_report_page) {
        // The arguments are taken by value, so adding the binding leaves the caller's report
        // unchanged. A null binding still sends the key, as a document does that was bound to
        // nothing.
        args["navigationBinding"] = std::move(binding);
        return call("focused_page_loaded", args, label.empty() ? site_label() : label, std::move(page));
    }

    std::mutex m_mutex;
    std::vector<std::string> m_resumed;
    std::vector<std::string> m_failures;
};

TEST_F(PageReportsTest, TheNewDocumentBindsLoadsAndCompletesItsStep) {
    PreparedNavigation prepared = armed_navigation();
    // An eighth is exact in binary, so the start time can be compared for equality after its trip
    // through JSON, and a handler that dropped the fraction would fail: a dispatch at 1000 gives
    // 1000.125, not 1000.
    double started = static_cast<double>(prepared.dispatched_at) + 0.125;

    Answer bound = context(report(started));
    ASSERT_TRUE(bound.ok) << bound.value;
    EXPECT_EQ(bound.value, (nlohmann::json{{"navigationId", prepared.navigation_id}, {"documentId", k_report_document},
                                          {"documentStartedAt", started}, {"runId", run}, {"stepRunId", "sr_open"},
                                          {"attemptNumber", 1}, {"queueItemId", nullptr}}));

    // The binding goes back exactly as it was answered. The first true means that the command
    // succeeded; the second is its value, which would be false if the page had to report again.
    EXPECT_EQ(loaded(report(started), bound.value), (Answer{true, true}));
    EXPECT_EQ(text_of("SELECT status FROM worker_step_runs WHERE id='sr_open'"), "completed");
    EXPECT_EQ(text_of("SELECT current_url FROM browser_runtime_state WHERE profile_id=?1", profile), k_report_page);
    EXPECT_EQ(m_resumed, std::vector<std::string>{std::string(profile) + " " + prepared.navigation_id + " " + k_report_page});
    auto events = m_shell->events();
    // Asserted rather than expected, because the lines below index both events.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "focused-browser-navigation");
    EXPECT_EQ(events[1].name, "focused-browser-loaded");
    EXPECT_EQ(nlohmann::json::parse(events[1].payload), (nlohmann::json{{"profileId", profile}, {"url", k_report_page}}));
}

TEST_F(PageReportsTest, AnErrorPageBindsNothingAndTheRunLearnsWhatItAnswered) {
    // The plain window from SetUp gives way to one built by create_site_pane, so the simulated
    // failure meets the pane's own set-up. Closing comes first because the label is used again,
    // and arming comes after because its load goes to the window that then holds the label.
    MUST(m_shell->close(site_label()));
    MUST(m_shell->create_window(MUST(create_site_pane(m_application->handle(), profile, site_label(), "about:blank"))));
    PreparedNavigation prepared = armed_navigation();
    MUST(m_shell->simulate_load_failure(
        site_label(), {k_report_page, platform::shell::LoadFailureCause::http_error, 404, "Not Found", ""}));
    // The failure reaches the run from the blocking pool.
    auto told = [this] {
        std::lock_guard lock(m_mutex);
        return !m_failures.empty();
    };
    // Sleeps for about ten seconds at most (2000 times 5 ms). Running out of time is no failure
    // here; the comparison below then shows an empty list.
    for (int i = 0; i < 2000 && !told(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        // The block gives the lock back before the reports below. The resume recorder takes the
        // same mutex, so holding it would turn a wrongly resumed run into a hang instead of a
        // failed check.
        std::lock_guard lock(m_mutex);
        EXPECT_EQ(m_failures, std::vector<std::string>{std::string(profile) + " The page answered 404 Not Found."});
    }

    // The error page's own reports follow: it binds no navigation and lets no run go on.
    double started = static_cast<double>(prepared.dispatched_at) + 1;
    EXPECT_EQ(context(report(started)), (Answer{true, nullptr}));
    EXPECT_EQ(loaded(report(started), nullptr), (Answer{true, true}));
    EXPECT_TRUE(m_resumed.empty());
    // Still armed: the failed load neither bound nor used up the attempt.
    EXPECT_EQ(text_of("SELECT status FROM browser_navigation_attempts"), "armed");
}

TEST_F(PageReportsTest, ReportsFromElsewhereOrOfOtherDocumentsChangeNothing) {
    PreparedNavigation prepared = armed_navigation();
    double started = static_cast<double>(prepared.dispatched_at) + 1;
    const std::string other_site = ipc::focused_site_label("profile_2");
    // The other profile's pane shows the very same page, so the refusal must come from the web
    // view's label and not from the address.
    MUST(m_shell->create_window({.label = other_site, .url = k_report_page}));

    // The gate refuses a report of this profile from any other web view.
    Answer refused = context(report(started), other_site);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "This page cannot use that Tovik command. Use the local Tovik controls.");
    EXPECT_FALSE(loaded(report(started), nullptr, "workspace-shell", "tovik://localhost/index.html").ok);
    // The right label is not enough either: here the pane's own label comes with a local page.
    EXPECT_FALSE(loaded(report(started), nullptr, site_label(), "tovik://localhost/index.html").ok);

    // An address the pane does not show: null, and false so that the page tries again.
    EXPECT_EQ(context(report(started, "https://shop.example.com/other")), (Answer{true, nullptr}));
    EXPECT_EQ(loaded(report(started, "https://shop.example.com/other"), nullptr), (Answer{true, false}));

    // A binding for another document is ignored.
    nlohmann::json forged = {{"navigationId", prepared.navigation_id}, {"documentId", "ffffffff-0-0-0"},
                             {"documentStartedAt", started}, {"runId", run}, {"stepRunId", "sr_open"},
                             {"attemptNumber", 1}};
    // Navigation, start time, run and step are the true ones; the document id is not. True here
    // means that the page need not report again, not that something was completed.
    EXPECT_EQ(loaded(report(started), forged), (Answer{true, true}));
    EXPECT_EQ(text_of("SELECT status FROM worker_step_runs WHERE id='sr_open'"), "running");
    EXPECT_EQ(text_of("SELECT status FROM browser_navigation_attempts"), "armed");
    EXPECT_EQ(text_of("SELECT current_url FROM browser_runtime_state"), "<null>");
    EXPECT_TRUE(m_resumed.empty());

    // A binding guessed for the document that never bound is not consumed.
    forged["documentId"] = k_report_document;
    // The document id is now right as well, but no context call in this test answered with a
    // binding, so the attempt has no document to match.
    EXPECT_EQ(loaded(report(started), forged), (Answer{true, true}));
    EXPECT_EQ(text_of("SELECT status FROM worker_step_runs WHERE id='sr_open'"), "running");

    // A field of the wrong type fails the whole call, unlike a well-formed binding that does not
    // match.
    Answer malformed = loaded(report(started), {{"navigationId", 5}});
    EXPECT_EQ(malformed, (Answer{false, "invalid args `navigationBinding` for command `focused_page_loaded`: "
                                        "The navigation binding's navigationId must be a text."}));
}

TEST_F(PageReportsTest, PagesOutsideTheScopeAreAnsweredWithItsRefusal) {
    add_group("sr_group", R"({"allowedWebsiteOrigins":["https://shop.example.com"]})", "sr_open");
    constexpr const char* evil = "https://evil.example.net/";
    constexpr const char* outside =
        "This page is outside this task's allowed websites. Review its website permissions before continuing.";
    // Report and page name the same address, so the refusal comes from the group's allowed origins
    // and not from a mismatch between the two.
    EXPECT_EQ(context(report(1, evil), "", evil), (Answer{false, outside}));
    EXPECT_EQ(loaded(report(1, evil), nullptr, "", evil), (Answer{false, outside}));
    EXPECT_EQ(text_of("SELECT current_url FROM browser_runtime_state"), "<null>");
    EXPECT_TRUE(m_shell->events().empty());
}

TEST_F(PageReportsTest, AChallengePageIsNeitherBoundNorRecorded) {
    constexpr const char* captcha = "https://www.google.com/recaptcha/api2/bframe";
    EXPECT_EQ(context(report(1, captcha), "", captcha), (Answer{true, nullptr}));
    // No group limits this run, so the scope plays no part. True settles the report although
    // nothing is stored.
    EXPECT_EQ(loaded(report(1, captcha), nullptr, "", captcha), (Answer{true, true}));
    EXPECT_EQ(text_of("SELECT current_url FROM browser_runtime_state"), "<null>");
    EXPECT_TRUE(m_resumed.empty());
}

// The pane's browser process is asked which document the pane holds before a load report
// completes anything: the report can reach the program just before the engine tells of the
// document that replaced its page. What the process told before it answered (a move asked, a
// load begun) is noted by then.
TEST_F(PageReportsTest, ALoadReportWaitsWhileThePaneHoldsAnotherDocumentOrItsPageIsLeaving) {
    PreparedNavigation prepared = armed_navigation();
    double started = static_cast<double>(prepared.dispatched_at) + 1;
    // Bound once and used for all the reports below. If a waiting case consumed the binding, the
    // last report could not complete the step.
    Answer bound = context(report(started));
    ASSERT_TRUE(bound.ok) << bound.value;
    // The form in which the pane's process names its document. With nothing after the colon, the
    // page has no bridge.
    const std::string own = std::string("document:") + k_report_document;
    struct Case {
        const char* name;
        std::string answer;                   // what the pane's process names
        std::function<void()> told_before = {};  // what the engine told before it answered
    };
    // The first two cases wait because of the answer itself. In the last two the answer names the
    // right document, and what was noted before it holds the report back.
    const Case waiting[] = {
        {"another document holds the pane", "document:ffffffff-00000002-00000000-00000000"},
        {"a page without the bridge holds the pane", "document:"},
        {"the page asked to go on", own,
         [] { note_navigation_asked(profile, "https://shop.example.com/next"); }},
        {"a load of the pane began", own, [] { note_page_load_started(profile); }},
    };
    for (const Case& c : waiting) {
        SCOPED_TRACE(c.name);
        // The answerer runs inside the loaded() call, so the note falls between the arrival of the
        // report and the process's answer.
        m_shell->set_script_answerer([&](std::string_view, std::string_view) -> Result<std::string> {
            if (c.told_before)
                c.told_before();
            return c.answer;
        });
        EXPECT_EQ(loaded(report(started), bound.value), (Answer{true, false}));
        EXPECT_EQ(text_of("SELECT status FROM worker_step_runs WHERE id='sr_open'"), "running");
        EXPECT_EQ(text_of("SELECT current_url FROM browser_runtime_state"), "<null>");
        EXPECT_TRUE(m_resumed.empty());
        // Otherwise the noted move or load would stay with the profile and hold back the following
        // reports, the completing one at the end included.
        forget_page_loads(profile);
    }
    // The process names the document that reported, whose page stays: its load completes the open.
    m_shell->set_script_answerer([&](std::string_view, std::string_view) -> Result<std::string> { return own; });
    EXPECT_EQ(loaded(report(started), bound.value), (Answer{true, true}));
    EXPECT_EQ(text_of("SELECT status FROM worker_step_runs WHERE id='sr_open'"), "completed");
}

TEST_F(PageReportsTest, ALoadWithoutABindingStillRecordsAndResumes) {
    // With the row gone, the report has to create the state instead of updating it; the new row
    // starts as idle.
    sql("DELETE FROM browser_runtime_state");
    EXPECT_EQ(loaded(report(1), nullptr), (Answer{true, true}));
    EXPECT_EQ(text_of("SELECT control_state || ' ' || current_url FROM browser_runtime_state"), std::string("idle ") + k_report_page);
    EXPECT_EQ(m_resumed, std::vector<std::string>{std::string(profile) + " none " + k_report_page});
}

}  // namespace
}  // namespace tovik::browser
