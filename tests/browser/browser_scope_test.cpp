// The browser scope of a profile: where its restriction comes from, the navigation
// decision of its panes, the starting page of a scoped run, and the block that pauses a
// run whose page left its websites.

#include "browser/websites/browser_scope.h"
#include "browser/live_run_fixture.h"

namespace tovik::browser {
namespace {

namespace shell = platform::shell;

// The text a paused run must carry in error_summary. It is compared in full, so a change of
// wording in the program has to be repeated here.
constexpr const char* k_block_message =
    "A page outside this task's allowed websites was blocked. Return to an allowed website before continuing. "
    "To add a website, open Website permissions on the task, review it, and start a new run.";
// Group settings with one allowed origin. FaultyBindingsAndSettingsRefuseEveryNavigation and
// AScopedRunStartsOnTheFirstAllowedPage also write them back to repair a group whose settings they
// replaced.
constexpr const char* k_shop = R"({"allowedWebsiteOrigins":["https://shop.example.com"]})";

// Stands in for the call and release authorities and records announcements. A test that sets
// neither m_call nor m_release has a run restricted by its groups alone, if it has any.
class BrowserScopeTest : public testing::LiveRunTest {
protected:
    // The readers return the member's value at the moment of the call, so assigning m_call or
    // m_release in the middle of a test changes the next scope without installing the services
    // again.
    void customise(LiveRunServices& services) override {
        services.child_call_authority = [this](store::Database&, std::string_view) { return m_call; };
        services.signed_release_authority = [this](store::Database&, std::string_view) { return m_release; };
        services.announce_run_state = [this](const shell::AppHandle&, std::string_view p, std::string_view r) {
            // The announcement can come from a blocking pool thread while the test thread polls
            // the list in wait_for_announcement.
            std::lock_guard lock(m_mutex);
            m_announced.push_back(std::string(p) + " " + std::string(r));
        };
    }

    Result<std::optional<BrowserScope>> scope() {
        auto connection = connect();
        return load_browser_scope(connection, profile);
    }

    // `current` is the page the profile is on, if it has one. The last argument is the fallback:
    // /start differs from the pages of the steps, so a result tells which source it came from.
    Result<std::string> starting_page(std::optional<std::string> current) {
        auto connection = connect();
        return choose_run_starting_page(connection, profile, current, "https://shop.example.com/start");
    }

    // Waits for the block task that a refusal started on the blocking pool.
    bool wait_for_announcement() {
        // 400 rounds of 5 ms give the task about two seconds before the wait counts as failed.
        for (int i = 0; i < 400; ++i) {
            {
                // The inner block releases the lock before the sleep; held through it, the lock
                // would keep the announcing thread waiting.
                std::lock_guard lock(m_mutex);
                if (!m_announced.empty())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Success with an empty optional means that the reader looked and found no authority. That
    // differs from an error, which refuses navigation.
    Result<std::optional<ScopeAuthority>> m_call = std::optional<ScopeAuthority>{};
    Result<std::optional<ScopeAuthority>> m_release = std::optional<ScopeAuthority>{};
    std::mutex m_mutex;
    std::vector<std::string> m_announced;
};

TEST_F(BrowserScopeTest, AnOrdinaryRunHasNoScopeAndGoesAnywhere) {
    // The step's page /list is a possible start for a scoped run; without a scope the expectations
    // below give /start instead.
    add_step_run("sr_open", 1, "open_page", R"({"url":"https://shop.example.com/list"})");
    EXPECT_EQ(MUST(scope()), std::nullopt);
    EXPECT_TRUE(is_navigation_allowed(m_application->handle(), profile, "https://anywhere.example.org/"));
    EXPECT_EQ(MUST(starting_page("https://shop.example.com/remembered")), "https://shop.example.com/remembered");
    // A blank page counts as no page, just as nullopt does.
    EXPECT_EQ(MUST(starting_page("about:blank")), "https://shop.example.com/start");
    EXPECT_EQ(MUST(starting_page(std::nullopt)), "https://shop.example.com/start");
}

TEST_F(BrowserScopeTest, ScopeKeysJoinEveryRestrictionAndNarrowItsOrigins) {
    add_step_run("sr_body", 1, "open_page", "{}");
    add_group("sr_group", R"({"allowedWebsiteOrigins":["https://a.example.com","https://b.example.com"]})", "sr_body");
    // The call allows a, b and c, the release b and c, the group a and b, so b alone is in all
    // three. The third field names the profile that the called run owns; it has to match the one
    // being loaded.
    m_call = std::optional<ScopeAuthority>(ScopeAuthority{"inv_1", {"https://a.example.com", "https://b.example.com",
                                                                    "https://c.example.com"}, std::string(profile)});
    m_release = std::optional<ScopeAuthority>(ScopeAuthority{"auth_9", {"https://b.example.com", "https://c.example.com"}, {}});
    auto loaded = MUST(scope());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->run_id, run);
    // The key names the sources in a fixed order, call, release, group, whatever origins they
    // allow.
    EXPECT_EQ(loaded->key, "invocation:inv_1|release:auth_9|sr_group");
    EXPECT_EQ(loaded->allowed_origins, std::set<std::string>{"https://b.example.com"});

    auto connection = connect();
    EXPECT_EQ(MUST(step_run_allowed_origins(connection, "sr_body")), (std::set<std::string>{"https://b.example.com"}));
    // The group's own step run is not inside the group: only the call and release apply.
    EXPECT_EQ(MUST(step_run_allowed_origins(connection, "sr_group")),
              (std::set<std::string>{"https://b.example.com", "https://c.example.com"}));

    // The origin is still allowed by all three sources; the foreign profile alone makes the load
    // fail.
    m_call = std::optional<ScopeAuthority>(ScopeAuthority{"inv_1", {"https://b.example.com"}, std::string("profile_other")});
    EXPECT_EQ(scope().error(), "The called run does not own this browser profile; navigation is blocked.");
    // A reader's error comes through word for word, and even b, which the group and the release
    // allow, is refused.
    m_call = fail("This child call has no common reviewed website authority.");
    EXPECT_EQ(scope().error(), "This child call has no common reviewed website authority.");
    EXPECT_FALSE(is_navigation_allowed(m_application->handle(), profile, "https://b.example.com/"));
}

TEST_F(BrowserScopeTest, FaultyBindingsAndSettingsRefuseEveryNavigation) {
    struct Case {
        const char* name;
        std::string setup;
        std::string error;
    } cases[] = {
        {"binding without a worker", "UPDATE browser_runtime_state SET worker_id=NULL",
         "The browser binding does not match its run; navigation is blocked."},
        {"binding of another worker",
         "INSERT INTO workers (id,name,purpose,created_at,updated_at) VALUES ('worker_2','x','x',1,1);"
         "UPDATE browser_runtime_state SET worker_id='worker_2'",
         "The browser binding does not match its run; navigation is blocked."},
        {"unreadable group settings", "UPDATE repeat_item_runs SET config_json='{nope'",
         "The repeated website permissions are unreadable."},
    };
    // With this group the shop page is an allowed one, so its refusal below comes from the fault
    // in each case.
    add_group("sr_group", k_shop, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = connect();
        // The load runs on the connection that made the change and sees it before it is committed.
        MUST(connection.execute("SAVEPOINT s"));
        MUST(connection.execute_batch(c.setup));
        EXPECT_EQ(load_browser_scope(connection, profile).error(), c.error);
        // Releasing the outermost savepoint commits. The navigation check is given no connection
        // of ours, so the broken rows must be in the database before it runs.
        MUST(connection.execute("RELEASE s"));
        EXPECT_FALSE(is_navigation_allowed(m_application->handle(), profile, "https://shop.example.com/"));
        // All three repairs run after every case, and those for undamaged rows change nothing. The
        // binding returns to its own worker before worker_2 is deleted, so that it never names a
        // missing row.
        sql("UPDATE browser_runtime_state SET worker_id=?1", worker);
        sql("UPDATE repeat_item_runs SET config_json=?1", k_shop);
        sql("DELETE FROM workers WHERE id='worker_2'");
    }
}

// A program that never installed one of the authority readers cannot tell a signed or
// called run from an ordinary one, so the run's pages may go nowhere rather than anywhere.
TEST_F(BrowserScopeTest, AnAuthorityReaderThatWasNeverInstalledRefusesEveryWebsite) {
    struct Case {
        const char* name;
        ScopeAuthorityReader LiveRunServices::*reader;
    } cases[] = {
        {"no task-call reader", &LiveRunServices::child_call_authority},
        {"no signed-release reader", &LiveRunServices::signed_release_authority},
    };
    add_step_run("sr_open", 1, "open_page", R"({"url":"https://shop.example.com/list"})");
    // A copy, because each round installs other services. Starting from the full set leaves
    // exactly one reader missing at a time.
    const LiveRunServices complete = *live_run_services();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveRunServices missing = complete;
        // An empty function, unlike a reader that returns an empty optional, means that nobody can
        // answer.
        missing.*c.reader = nullptr;
        install_live_run_services(missing);
        auto connection = connect();
        const std::string refusal(k_unchecked_websites);
        EXPECT_EQ(load_browser_scope(connection, profile).error(), refusal);
        EXPECT_EQ(step_run_allowed_origins(connection, "sr_open").error(), refusal);
        EXPECT_EQ(starting_page("https://shop.example.com/list").error(), refusal);
        EXPECT_FALSE(is_navigation_allowed(m_application->handle(), profile, "https://shop.example.com/list"));
    }
}

TEST_F(BrowserScopeTest, ARefusedPagePausesTheRunAndRecordsTheBlock) {
    add_group("sr_group", k_shop, "");
    // The origin decides; path and query play no part.
    EXPECT_TRUE(is_navigation_allowed(m_application->handle(), profile, "https://shop.example.com/list?page=2"));
    EXPECT_FALSE(is_navigation_allowed(m_application->handle(), profile, "https://evil.example.net/steal"));
    // The refusal returns before the block is written, so the rows may be read only after the
    // announcement.
    ASSERT_TRUE(wait_for_announcement());
    EXPECT_EQ(m_announced, std::vector<std::string>{std::string(profile) + " " + run});
    EXPECT_EQ(text_of("SELECT status FROM worker_runs WHERE id=?1", run), "paused");
    EXPECT_EQ(text_of("SELECT error_summary FROM worker_runs WHERE id=?1", run), k_block_message);
    EXPECT_EQ(text_of("SELECT control_state FROM browser_runtime_state"), "paused");
    // The denied page is stored as its origin, without the path /steal.
    EXPECT_EQ(text_of("SELECT event_type || ' ' || worker_run_id || ' ' || metadata_json FROM activity_events"),
              R"(task_website_blocked run_1 {"authorityId":"sr_group","deniedOrigin":"https://evil.example.net"})");
}

TEST_F(BrowserScopeTest, StaleBlocksWriteNothing) {
    add_group("sr_group", k_shop, "");
    auto connection = connect();
    // The scope as a refusal saw it. The block is given this copy and must find it still current
    // before it writes.
    BrowserScope seen = *MUST(load_browser_scope(connection, profile));

    BrowserScope other_key = seen;
    // Same run and origins, but another key: the restriction has changed since the page was
    // refused.
    other_key.key = "release:old";
    EXPECT_FALSE(MUST(block_page_outside_allowed_websites(connection, profile, other_key, "https://x.example.net/")));

    // Not http(s): no denied origin.
    EXPECT_TRUE(MUST(block_page_outside_allowed_websites(connection, profile, seen, "file:///etc/passwd")));
    EXPECT_EQ(text_of("SELECT metadata_json FROM activity_events"), R"({"authorityId":"sr_group","deniedOrigin":null})");

    // A run that has already ended must not be turned back into a paused one.
    sql("UPDATE worker_runs SET status='failed' WHERE id=?1", run);  // still bound, still scoped
    EXPECT_FALSE(MUST(block_page_outside_allowed_websites(connection, profile, seen, "https://x.example.net/")));
    // The one event is that of the file page, so neither stale block left a row. Appending ''
    // turns the count into text for text_of.
    EXPECT_EQ(text_of("SELECT COUNT(*) || '' FROM activity_events"), "1");
}

TEST_F(BrowserScopeTest, AScopedRunStartsOnTheFirstAllowedPage) {
    // The first step's page lies outside the scope, so the search has to go past it to sr_b.
    add_step_run("sr_a", 1, "open_page", R"({"url":"https://evil.example.net/first"})");
    add_step_run("sr_b", 2, "open_page", R"({"url":"https://shop.example.com/second"})");
    add_group("sr_group", k_shop, "");
    EXPECT_EQ(MUST(starting_page("https://shop.example.com/recaptcha")), "https://shop.example.com/recaptcha");
    // The steps' pages come before the fallback: /second is chosen although /start is allowed too.
    EXPECT_EQ(MUST(starting_page("https://evil.example.net/")), "https://shop.example.com/second");

    // An empty list allows no website at all, unlike a run without a scope, so even the fallback
    // is refused.
    sql("UPDATE repeat_item_runs SET config_json='{\"allowedWebsiteOrigins\":[]}'");
    EXPECT_EQ(starting_page(std::nullopt).error(),
              "This run has no starting page within its approved websites. Review its starting page and marketplace "
              "permissions.");
    EXPECT_FALSE(is_navigation_allowed(m_application->handle(), profile, "https://shop.example.com/"));

    // The group is made usable again first, so that the unreadable step is the one fault left.
    sql("UPDATE repeat_item_runs SET config_json=?1", k_shop);
    // An unreadable step ends the search with an error; it is not skipped in favour of sr_b, whose
    // page would do.
    sql("UPDATE worker_step_runs SET config_json_snapshot='{oops' WHERE id='sr_a'");
    EXPECT_EQ(starting_page(std::nullopt).error(), "The run's starting website is unreadable.");
}

}  // namespace
}  // namespace tovik::browser
