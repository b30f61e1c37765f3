// Saved browser profiles against a fresh store in a temporary data directory.

#include <gtest/gtest.h>

#include "browser/profiles/profiles.h"
#include "browser/schema.h"
#include "ipc/window_labels.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"

namespace tovik::browser {
namespace {

class BrowserProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        auto path = store::database_file_path();
        ASSERT_TRUE(path);
        std::filesystem::create_directories(path->parent_path());
        auto connection = store::open_database_at(*path, store::OpenMode::ReadWriteCreate);
        ASSERT_TRUE(connection) << connection.error();
        ASSERT_TRUE(connection->execute_batch(browser_profiles_ddl()));
        // Only the columns through which workers name their profile, and a live run holds it,
        // matter here.
        ASSERT_TRUE(connection->execute("CREATE TABLE workers (id TEXT PRIMARY KEY, name TEXT, browser_profile_id TEXT)"));
        ASSERT_TRUE(connection->execute("CREATE TABLE worker_runs (id TEXT PRIMARY KEY, worker_id TEXT, status TEXT)"));
        ASSERT_TRUE(connection->execute("CREATE TABLE browser_runtime_state (profile_id TEXT PRIMARY KEY, run_id TEXT)"));
    }

    store::Database connect() { return MUST(store::open_database()); }

    records::BrowserProfile save(std::optional<std::string> id, std::string name, std::string site,
                                 std::string url) {
        auto saved = save_browser_profile({std::move(id), std::move(name), std::move(site), std::move(url)});
        EXPECT_TRUE(saved) << saved.error();
        return saved ? *saved : records::BrowserProfile{};
    }

    void execute(const std::string& sql) {
        auto connection = connect();
        ASSERT_TRUE(connection.execute(sql));
    }

    testing::TemporaryDirectory m_home;
    testing::ScopedEnvironment m_environment;
};

TEST_F(BrowserProfilesTest, NewProfilesGetTheirOwnIdsAndDataStores) {
    auto first = save(std::nullopt, " Work ", " Mail ", "  HTTPS://Mail.Example.com/Login  ");
    auto second = save(std::nullopt, "Work", "Mail", "https://mail.example.com/login");
    EXPECT_NE(first.id, second.id);
    EXPECT_TRUE(first.id.starts_with("profile")) << first.id;
    EXPECT_EQ(first.name, "Work");
    EXPECT_EQ(first.site_name, "Mail");
    EXPECT_EQ(first.start_url, "HTTPS://Mail.Example.com/Login");  // trimmed, otherwise as typed
    EXPECT_EQ(first.status, "ready");
    EXPECT_EQ(first.last_used_at, std::nullopt);
    EXPECT_EQ(first.created_at, first.updated_at);
    EXPECT_EQ(first.worker_count, 0);

    auto connection = connect();
    auto statement = MUST(connection.prepare("SELECT data_store_identifier FROM browser_profiles WHERE id=?1"));
    ASSERT_TRUE(statement.bind_all(first.id));
    ASSERT_TRUE(MUST(statement.step()));
    EXPECT_EQ(MUST(statement.row().text(0)), ipc::browser_profile_key(first.id));
    EXPECT_TRUE(MUST(browser_profile_exists(connection, second.id)));
    EXPECT_FALSE(MUST(browser_profile_exists(connection, "profile_missing")));
}

TEST_F(BrowserProfilesTest, SavingAnExistingIdChangesOnlyItsTexts) {
    auto original = save("profile_fixed", "Old", "Site", "https://a.example/");
    execute("UPDATE browser_profiles SET status='cleared', last_used_at=7, created_at=5 WHERE id='profile_fixed'");
    auto renamed = save("profile_fixed", "New", "Other site", "http://b.example/start");
    EXPECT_EQ(renamed.id, "profile_fixed");
    EXPECT_EQ(renamed.name, "New");
    EXPECT_EQ(renamed.site_name, "Other site");
    EXPECT_EQ(renamed.start_url, "http://b.example/start");
    EXPECT_EQ(renamed.status, "cleared");
    EXPECT_EQ(renamed.last_used_at, 7);
    EXPECT_EQ(renamed.created_at, 5);
    EXPECT_GE(renamed.updated_at, original.updated_at);
    auto connection = connect();
    EXPECT_EQ(MUST(list_browser_profiles(connection)).size(), 1u);
}

TEST_F(BrowserProfilesTest, RefusesIncompleteOrUnsafeInput) {
    struct Case {
        const char* name;
        const char* site;
        const char* url;
        const char* error;
    };
    const Case cases[] = {
        {" \t ", "", "", "Session name is required"},
        {"Work", "\u00a0", "", "Website is required"},
        {"Work", "Mail", "  ", "Sign-in URL is required"},
        {"Work", "Mail", "mail.example.com", "Enter a valid web address"},
        {"Work", "Mail", "ftp://mail.example.com/", "Only http and https websites are supported"},
        {"Work", "Mail", "https://me:secret@mail.example.com/",
         "Choose an http or https page without credentials in its address."},
        {"Work", "Mail", "https://me@mail.example.com/",
         "Choose an http or https page without credentials in its address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto saved = save_browser_profile({std::nullopt, c.name, c.site, c.url});
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), c.error);
    }
    auto connection = connect();
    EXPECT_TRUE(MUST(list_browser_profiles(connection)).empty());
}

TEST_F(BrowserProfilesTest, ListsBySiteThenNameWithTheirWorkers) {
    save("p1", "Zed", "Bank", "https://bank.example/");
    save("p2", "Amy", "Mail", "https://mail.example/");
    save("p3", "Amy", "Bank", "https://bank.example/");
    execute("INSERT INTO workers (id, name, browser_profile_id) VALUES ('w1', 'Rates', 'p1'), ('w2', 'Bills', 'p1'), "
            "('w3', 'Inbox', 'p2'), ('w4', 'Loose', NULL)");
    // A run of w2 holds p1's session; w3's run that held p2's has ended.
    execute("INSERT INTO worker_runs (id, worker_id, status) VALUES ('r1', 'w1', 'completed'), ('r2', 'w2', "
            "'waiting'), ('r3', 'w3', 'failed')");
    execute("INSERT INTO browser_runtime_state (profile_id, run_id) VALUES ('p1', 'r2'), ('p2', 'r3')");
    auto connection = connect();
    auto profiles = MUST(list_browser_profiles(connection));
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].id, "p3");
    EXPECT_EQ(profiles[1].id, "p1");
    EXPECT_EQ(profiles[2].id, "p2");
    EXPECT_EQ(profiles[0].worker_count, 0);
    EXPECT_EQ(profiles[1].worker_count, 2);
    EXPECT_EQ(profiles[2].worker_count, 1);
    EXPECT_EQ(profiles[0].in_use_by, std::nullopt);
    EXPECT_EQ(profiles[1].in_use_by, "Bills");
    EXPECT_EQ(profiles[2].in_use_by, std::nullopt);
    EXPECT_EQ(take_browser_profile_by_id(profiles, "p2")->name, "Amy");
    EXPECT_FALSE(take_browser_profile_by_id(profiles, "P2").has_value());
}

TEST_F(BrowserProfilesTest, PanesOfAProfileShareItsDataFolder) {
    auto pane = profile_pane_builder("focused-site-x", "https://mail.example/", "profile_1");
    ASSERT_TRUE(pane) << pane.error();
    EXPECT_EQ(pane->label, "focused-site-x");
    EXPECT_EQ(pane->url, "https://mail.example/");
    EXPECT_EQ(pane->data_directory, m_home.path() / "state" / "app.tovik.desktop" / "BrowserProfiles" /
                                        ipc::browser_profile_key("profile_1"));
    EXPECT_EQ(profile_pane_builder("focused-auth-x", "https://a.example/", "profile_1")->data_directory,
              pane->data_directory);
}

}  // namespace
}  // namespace tovik::browser
