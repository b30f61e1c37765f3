// Navigation tracking: a step's navigation prepared, armed, bound to the document it
// produced and consumed on that document's load, and every stale or foreign report
// refused without a change.

#include "browser/live_run_fixture.h"
#include "browser/pane/navigation_state.h"
#include "browser/pane/page_moves.h"
#include "store/time_and_ids/clock.h"

namespace tovik::browser {
namespace {

// Stored in the step's input and used as the default address of request, bind and consume, so a
// test that passes no address describes the matching case.
constexpr const char* k_target = "https://shop.example.com/list";
constexpr const char* k_document = "0a1b2c3d-00000001-ffffffff-12345678";

// The helpers cover the phases in their order: begin, arm, bind, consume. Only database rows and
// the returned values pass from one phase to the next, so a test can alter a row or a copied value
// in between and see which phase notices.
class NavigationStateTest : public testing::LiveRunTest {
protected:
    void SetUp() override {
        LiveRunTest::SetUp();
        add_step_run("sr_open", 1, "open_page", R"({"url":"https://shop.example.com/list"})");
    }

    // The defaults make a request that begin accepts for sr_open; the refusal cases depart from it
    // by step, queue item or address.
    NavigationRequest request(std::string step_run = "sr_open", std::optional<std::string> queue = std::nullopt,
                              std::string target = k_target) {
        return {profile, run, std::move(step_run), 1, std::move(queue), std::move(target)};
    }

    // The result has two layers: an error means the navigation was refused, while a success
    // holding nullopt means it was not started, as for a paused run.
    Result<std::optional<PreparedNavigation>> begin(const NavigationRequest& r) {
        auto connection = connect();
        return begin_step_navigation(connection, r);
    }

    // Prepares and arms the open_page navigation; the pane "loads" into m_loaded.
    PreparedNavigation begin_and_arm() {
        auto prepared = MUST(begin(request()));
        EXPECT_TRUE(prepared);
        auto connection = connect();
        // Arming at the prepared dispatched_at keeps one dispatch time for the whole test, so
        // documents can be placed before or after it by plain arithmetic on the returned value.
        EXPECT_TRUE(MUST(arm_step_navigation(connection, profile, *prepared, prepared->dispatched_at, pane())));
        return *prepared;
    }

    // Records the address and reports success. An empty m_loaded therefore shows that arming
    // stopped before it called the navigator. The function captures this, so it must not outlive
    // the test.
    PaneNavigator pane() {
        return [this](const std::string& url) -> Result<> {
            m_loaded.push_back(url);
            return {};
        };
    }

    // MUST takes off the error layer, so nullopt here means the report was ignored without an
    // error. A test that expects an error has to call bind_navigation_document itself.
    std::optional<NavigationBinding> bind(double started, std::string url = k_target,
                                          std::string document = k_document) {
        auto connection = connect();
        return MUST(bind_navigation_document(connection, profile, document, started, url));
    }

    // The address is passed beside the binding because a binding holds none; it stands for where
    // the document was when it loaded.
    NavigationConsumeResult consume(const NavigationBinding& binding, std::string url = k_target) {
        auto connection = connect();
        return MUST(consume_bound_navigation(connection, profile, binding, url));
    }

    std::string row_status() { return text_of("SELECT status FROM browser_navigation_attempts WHERE profile_id=?1", profile); }
    std::string step_status() { return text_of("SELECT status FROM worker_step_runs WHERE id='sr_open'"); }

    std::vector<std::string> m_loaded;
};

TEST_F(NavigationStateTest, TheDocumentTheNavigationProducedCompletesTheOpenPageStep) {
    PreparedNavigation prepared = begin_and_arm();
    EXPECT_EQ(m_loaded, std::vector<std::string>{k_target});
    EXPECT_EQ(row_status(), "armed");

    // A quarter of a millisecond is exact in a double at this size, so the equality below also
    // shows that the fraction survives storage.
    double started = static_cast<double>(prepared.dispatched_at) + 0.25;
    auto binding = bind(started);
    ASSERT_TRUE(binding);
    // bind was given only the profile, document, start and address; the run, step, attempt and
    // queue item come from the armed navigation.
    EXPECT_EQ(*binding, (NavigationBinding{prepared.navigation_id, k_document, started, run, "sr_open", 1, std::nullopt}));
    EXPECT_EQ(row_status(), "bound");

    auto outcome = consume(*binding);
    ASSERT_TRUE(std::holds_alternative<PageOpened>(outcome));
    EXPECT_EQ(std::get<PageOpened>(outcome).run_id, run);
    EXPECT_EQ(step_status(), "completed");
    // Parsed before comparing, so key order does not matter. Whole-object equality also shows that
    // no pageMoved is written when the page stayed at its target.
    EXPECT_EQ(nlohmann::json::parse(text_of("SELECT output_json FROM worker_step_runs WHERE id='sr_open'")),
              (nlohmann::json{{"url", k_target}, {"navigationId", prepared.navigation_id}, {"documentId", k_document}}));
    EXPECT_EQ(row_status(), "consumed");
    // Consumed once: the same report again changes nothing.
    EXPECT_TRUE(std::holds_alternative<NotApplicable>(consume(*binding)));
}

TEST_F(NavigationStateTest, AFailedLoadEndsOnlyTheNavigationItWasFor) {
    PreparedNavigation prepared = begin_and_arm();
    auto end_after = [&](std::int64_t load_started_at) {
        auto connection = connect();
        return MUST(end_navigation_after_failed_load(connection, profile, load_started_at));
    };
    // A load that began before the pane was sent on was the page before.
    EXPECT_FALSE(end_after(prepared.dispatched_at - 1));
    EXPECT_EQ(row_status(), "armed");

    auto ended = end_after(prepared.dispatched_at + 1);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->run_id, run);
    EXPECT_EQ(ended->step_run_id, "sr_open");
    EXPECT_EQ(ended->attempt_number, 1);
    EXPECT_FALSE(ended->queue_item_id);
    EXPECT_EQ(row_status(), "failed");
    // Nothing binds or consumes it any more, and it is not ended twice.
    EXPECT_FALSE(bind(static_cast<double>(prepared.dispatched_at) + 2));
    EXPECT_FALSE(end_after(prepared.dispatched_at + 3));
    // Ending the navigation leaves the step's own row alone; the run, step and attempt handed back
    // tell the caller which step was affected.
    EXPECT_EQ(step_status(), "running");
}

TEST_F(NavigationStateTest, OnlyAFreshWellFormedDocumentBinds) {
    PreparedNavigation prepared = begin_and_arm();
    double dispatched = static_cast<double>(prepared.dispatched_at);
    double now = static_cast<double>(store::now_ms());
    struct Case {
        const char* name;
        double started;
        std::string document;
        std::string url;
    } cases[] = {
        {"the document showing before", dispatched - 1, k_document, k_target},
        {"started exactly at dispatch", dispatched, k_document, k_target},
        {"far in the future", now + 60000, k_document, k_target},
        {"not a number", std::nan(""), k_document, k_target},
        {"empty id", dispatched + 1, "", k_target},
        {"id with underscore", dispatched + 1, "abc_def", k_target},
        {"id of 129 characters", dispatched + 1, std::string(129, 'a'), k_target},
        {"not a web page", dispatched + 1, k_document, "tovik://localhost/index.html"},
        {"a reCAPTCHA challenge", dispatched + 1, k_document, "https://www.google.com/recaptcha/api2/anchor"},
    };
    // The cases share one armed navigation. That works because a refused report changes nothing,
    // so each case meets the same state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bind(c.started, c.url, c.document), std::nullopt);
    }
    EXPECT_EQ(row_status(), "armed");
    // The accepting side of two limits: 128 characters pass where 129 did not, and a start 1 ms
    // after dispatch passes where the dispatch time itself did not.
    EXPECT_TRUE(bind(dispatched + 1, k_target, std::string(128, 'a')));
}

TEST_F(NavigationStateTest, TheBoundDocumentKeepsItsBindingAndMustMatchExactly) {
    PreparedNavigation prepared = begin_and_arm();
    // With 3.5 ms of room, the second document at started - 1 still begins 2.5 ms after dispatch.
    // Its refusal is thus due to the bound document, not to the dispatch check.
    double started = static_cast<double>(prepared.dispatched_at) + 3.5;
    auto binding = bind(started);
    ASSERT_TRUE(binding);
    // A second document that began before the bound one neither binds nor consumes.
    EXPECT_EQ(bind(started - 1, k_target, "ffffffff-ffffffff-ffffffff-ffffffff"), std::nullopt);
    NavigationBinding foreign = *binding;
    foreign.document_id = "ffffffff-ffffffff-ffffffff-ffffffff";
    EXPECT_TRUE(std::holds_alternative<NotApplicable>(consume(foreign)));
    // The smallest float step apart is another document.
    NavigationBinding nudged = *binding;
    // For a present-day time in milliseconds this step is about 0.00024 ms, so the start is
    // compared exactly, with no tolerance.
    nudged.document_started_at = std::nextafter(started, 1e300);
    EXPECT_TRUE(std::holds_alternative<NotApplicable>(consume(nudged)));
    // A guessed attempt or run is not the bound one either.
    NavigationBinding guessed = *binding;
    guessed.attempt_number = 2;
    EXPECT_TRUE(std::holds_alternative<NotApplicable>(consume(guessed)));

    // The same document re-binds under the address it moved to, and must load there.
    std::string moved = std::string(k_target) + "#page-2";
    // The same id and start may bind again although the start is no later; only the address
    // changes. The earlier binding stays usable, and the fragment counts when the load's address
    // is compared.
    ASSERT_TRUE(bind(started, moved));
    EXPECT_TRUE(std::holds_alternative<NotApplicable>(consume(*binding, k_target)));
    EXPECT_TRUE(std::holds_alternative<PageOpened>(consume(*binding, moved)));
}

// A page that sends the pane on before it reported its load (a timer of no delay, an inline
// redirect): each later document takes the navigation over, a few times in a row, and the
// open completes on the last, saying where the page went; a document that began earlier, or
// one past the hops, binds nothing.
TEST_F(NavigationStateTest, ADocumentThatReplacedTheBoundOneBeforeItsLoadIsTheSameNavigation) {
    PreparedNavigation prepared = begin_and_arm();
    double started = static_cast<double>(prepared.dispatched_at) + 1;
    ASSERT_TRUE(bind(started));
    // One appended digit keeps the last group of the id at eight characters, like k_document.
    auto document = [](int hop) { return "0a1b2c3d-00000001-ffffffff-0000000" + std::to_string(hop); };
    std::optional<NavigationBinding> last;
    for (int hop = 1; hop <= k_navigation_hops_limit; ++hop) {
        SCOPED_TRACE(hop);
        // Half a millisecond before the document bound at that moment: for hop 1, started - 0.5,
        // which is still 0.5 ms after dispatch. The same id then binds on the next line, so a
        // refused report neither bars a document nor uses up a hop.
        EXPECT_EQ(bind(started + hop - 1.5, "https://shop.example.com/early", document(hop)), std::nullopt);
        last = bind(started + hop, "https://shop.example.com/step-" + std::to_string(hop), document(hop));
        ASSERT_TRUE(last);
        EXPECT_EQ(last->navigation_id, prepared.navigation_id);
        EXPECT_EQ(last->document_id, document(hop));
    }
    // Later than the last hop, so its start is no ground for refusal; the hop limit is.
    EXPECT_EQ(bind(started + 10, "https://shop.example.com/too-far", document(9)), std::nullopt);
    // The documents it replaced load no more: the last one's load completes the open.
    const std::string end = "https://shop.example.com/step-" + std::to_string(k_navigation_hops_limit);
    ASSERT_TRUE(std::holds_alternative<PageOpened>(consume(*last, end)));
    EXPECT_EQ(text_of("SELECT json_extract(output_json,'$.url')||' | '||json_extract(output_json,'$.pageMoved') FROM "
                      "worker_step_runs WHERE id='sr_open'"),
              end + " | The page sent the browser on from shop.example.com/list to shop.example.com/step-" +
                  std::to_string(k_navigation_hops_limit) + ".");
}

TEST_F(NavigationStateTest, APausedRunQueuesTheStepAgainInsteadOfNavigating) {
    sql("UPDATE worker_runs SET status='paused' WHERE id=?1", run);
    // A pause is not an error: begin succeeds with nothing prepared, puts the step back in the
    // queue and writes no navigation row.
    EXPECT_EQ(MUST(begin(request())), std::nullopt);
    EXPECT_EQ(step_status(), "queued");
    EXPECT_EQ(text_of("SELECT error_message FROM worker_step_runs WHERE id='sr_open'"), "Paused before navigation started");
    EXPECT_EQ(row_status(), "<none>");
}

TEST_F(NavigationStateTest, ArmingAfterAPauseCancelsAndAStaleArmingDoesNothing) {
    auto first = MUST(begin(request()));
    ASSERT_TRUE(first);
    auto second = MUST(begin(request()));  // the profile's next navigation overwrites the row
    ASSERT_TRUE(second);
    auto connection = connect();
    // The row now belongs to the second navigation, so arming the first returns false, loads
    // nothing and leaves the second prepared.
    EXPECT_FALSE(MUST(arm_step_navigation(connection, profile, *first, first->dispatched_at, pane())));
    EXPECT_TRUE(m_loaded.empty());
    EXPECT_EQ(row_status(), "prepared");

    // The pause comes after begin, so arming has to check the control state again before it moves
    // the pane.
    sql("UPDATE browser_runtime_state SET control_state='paused' WHERE profile_id=?1", profile);
    EXPECT_FALSE(MUST(arm_step_navigation(connection, profile, *second, second->dispatched_at, pane())));
    EXPECT_TRUE(m_loaded.empty());
    EXPECT_EQ(row_status(), "cancelled");
    EXPECT_EQ(step_status(), "queued");
}

TEST_F(NavigationStateTest, AShellRefusalLeavesTheNavigationPrepared) {
    auto prepared = MUST(begin(request()));
    ASSERT_TRUE(prepared);
    auto connection = connect();
    // The arming time is 10 ms past the prepared one on purpose: the dispatched_at check below
    // would show if a refused arming had left its own time in the row.
    auto armed = arm_step_navigation(connection, profile, *prepared, prepared->dispatched_at + 10,
                                     [](const std::string&) -> Result<> { return fail("No window or web view is labelled x."); });
    EXPECT_EQ(armed.error(), "No window or web view is labelled x.");
    EXPECT_EQ(row_status(), "prepared");
    EXPECT_EQ(text_of("SELECT CAST(dispatched_at AS TEXT) FROM browser_navigation_attempts"),
              std::to_string(prepared->dispatched_at));
}

TEST_F(NavigationStateTest, BeginRefusesMismatchedActionsAndAddresses) {
    // No queue_1 is added here. The last case pairs the action with a queue item correctly, gets
    // past the first check and fails because that posting is not current.
    add_step_run("sr_posting", 2, "read_job_postings", "{}");
    struct Case {
        const char* name;
        NavigationRequest request;
        std::string error;
    } cases[] = {
        {"open page with a queue item", request("sr_open", "queue_1"), "This action cannot start the requested navigation."},
        {"posting read without one", request("sr_posting"), "This action cannot start the requested navigation."},
        {"ftp target", request("sr_open", std::nullopt, "ftp://shop.example.com/"), "The navigation needs a valid web address."},
        {"reCAPTCHA target", request("sr_open", std::nullopt, "https://www.google.com/recaptcha/x"),
         "The navigation needs a valid web address."},
        {"posting no longer read", request("sr_posting", "queue_1"), "This posting navigation is no longer current."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto begun = begin(c.request);
        // An accepted request reads as "ok", so it shows up as a plain mismatch with the expected
        // error.
        EXPECT_EQ(begun ? "ok" : begun.error(), c.error);
    }
    EXPECT_EQ(row_status(), "<none>");
}

TEST_F(NavigationStateTest, AScopedStepNavigatesOnlyInsideItsWebsites) {
    add_group("sr_group", R"({"allowedWebsiteOrigins":["https://shop.example.com"]})", "sr_open");
    auto outside = begin(request("sr_open", std::nullopt, "https://evil.example.net/"));
    EXPECT_EQ(outside.error(),
              "This page is outside this task's allowed websites. Review its website permissions before continuing.");
    PreparedNavigation prepared = begin_and_arm();
    auto connection = connect();
    // Called directly because an address outside the allowed websites is an error here, not the
    // nullopt of an ignored report, and the bind helper expects success.
    auto refused = bind_navigation_document(connection, profile, k_document,
                                            static_cast<double>(prepared.dispatched_at) + 1, "https://evil.example.net/");
    EXPECT_FALSE(refused);
    EXPECT_EQ(row_status(), "armed");
}

TEST_F(NavigationStateTest, WithoutTheRunEngineNothingBinds) {
    PreparedNavigation prepared = begin_and_arm();
    // The services are emptied only after arming, since begin needs them. The bind below would
    // otherwise succeed; without them it ignores the report, while begin returns an error.
    install_live_run_services({});
    EXPECT_EQ(bind(static_cast<double>(prepared.dispatched_at) + 1), std::nullopt);
    EXPECT_EQ(begin(request()).error(), "This live step is no longer current.");
}

}  // namespace
}  // namespace tovik::browser
