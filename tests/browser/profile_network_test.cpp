// The network proxy of a browser profile on a real store: it reads its rule off the
// thread that serves the profile's connections, so a busy store holds up no connection
// whose answer does not depend on it, and a rule changed in the store still takes effect.

#include "browser/profiles/profile_network.h"

#include <chrono>
#include <future>

#include "browser/live_run_fixture.h"
#include "platform/gtk/local_http_server.h"
#include "platform/net/destination_proxy.h"
#include "platform/proxy_client.h"

namespace tovik::browser {
namespace {

using ::tovik::testing::ask_proxy;
using ::tovik::testing::LocalHttpServer;
using ::tovik::testing::status_line;

std::string port_of_server(const LocalHttpServer& server) {
    return server.origin().substr(server.origin().rfind(':') + 1);
}

std::string get_through(const std::string& proxy, const LocalHttpServer& server) {
    return status_line(ask_proxy(proxy, "GET " + server.origin() + "/ HTTP/1.1\r\nHost: x\r\n\r\n", "", 20));
}

class ProfileNetworkTest : public testing::LiveRunTest {
protected:
    void TearDown() override {
        platform::net::count_as_public_for_tests({});
        store::set_busy_timeout_for_tests(std::chrono::milliseconds(5000));
        LiveRunTest::TearDown();
    }
};

// The store is held with the lock a writer takes to commit, which keeps every reader out;
// the busy timeout is longer than the test's patience, so a proxy that read its rule on
// the connections' thread would answer nothing until the lock went.
TEST_F(ProfileNetworkTest, ABusyStoreHoldsUpOnlyTheConnectionsItsRuleDecides) {
    LocalHttpServer private_site("<p>private site</p>");
    LocalHttpServer public_site("<p>public shop</p>");
    const auto public_port = static_cast<std::uint16_t>(std::stoi(port_of_server(public_site)));
    platform::net::count_as_public_for_tests(
        [public_port](std::string_view, std::uint16_t port) { return port == public_port; });
    store::set_busy_timeout_for_tests(std::chrono::minutes(2));
    const std::string proxy = MUST(profile_network_proxy(profile));
    // The bound run has no declared websites: every destination is reached.
    EXPECT_EQ(get_through(proxy, private_site), "HTTP/1.1 200 OK");

    auto holder = connect();
    MUST(holder.execute("BEGIN EXCLUSIVE"));
    auto waiting = std::async(std::launch::async, [&] { return get_through(proxy, private_site); });
    ::tovik::testing::expect_answered_without_the_rule(proxy, public_site, 20);

    // The run enters a repeated group limited to one website while the lock is held: the
    // waiting connection is decided by the rule as it stands after the commit.
    MUST(holder.execute(
        "INSERT INTO worker_step_runs (id,worker_run_id,worker_step_id,position,status,started_at,attempt_count,"
        "step_type_snapshot,config_json_snapshot) VALUES ('sr_group','run_1','step_group',90,'running',1,1,"
        "'repeat_items','{}')"));
    MUST(holder.execute(
        "INSERT INTO repeat_item_runs (parent_step_run_id,worker_run_id,profile_id,attempt_number,config_json,"
        "item_count,failure_policy,status,created_at) VALUES ('sr_group','run_1','profile_1',1,"
        "'{\"allowedWebsiteOrigins\":[\"https://shop.example.com\"]}',1,'stop','active',1)"));
    MUST(holder.execute("COMMIT"));
    EXPECT_EQ(waiting.get(), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(get_through(proxy, private_site), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(get_through(proxy, public_site), "HTTP/1.1 200 OK");

    sql("UPDATE repeat_item_runs SET status='completed'");
    EXPECT_EQ(get_through(proxy, private_site), "HTTP/1.1 200 OK");
    EXPECT_EQ(private_site.requests().size(), 2u);
}

}  // namespace
}  // namespace tovik::browser
