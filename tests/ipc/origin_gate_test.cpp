/*
 * Checks which page in which window may make which command, by building calls from a window label,
 * a page address and a body. check_command_origin runs against a table whose commands all answer
 * "admitted", so the answer's text shows whether a call got through or met refusal_text.
 * command_origin_verdict is asked for the same kind of judgement without a table and must leave
 * the call unanswered. The last test covers the reading of a page address's query values, where a
 * repeated name counts as no value.
 */
#include <gtest/gtest.h>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "ipc/origin_gate.h"
#include "ipc/window_labels.h"

namespace tovik::ipc {
namespace {

using testing::make_call;

using testing::workspace_url;
// The labels and controls addresses are built from these two ids, but the JSON bodies in the cases
// spell them out, so a change here has to be made there too.
const std::string profile = "profile_1";
const std::string worker = "worker_1";

// The query is appended as it stands, so a caller must pass it already encoded.
std::string controls_url(std::string query) { return "tovik://localhost/src/browser.html?" + query; }

// Every command named in these cases answers "admitted", so an answer tells the two
// outcomes apart.
const CommandTable& admitting_table() {
    // Built at the first use and shared by the tests after that. A command missing from this list
    // would be left unanswered instead of admitted, so a new case that expects admission needs its
    // command named here.
    static const CommandTable table = [] {
        CommandTable commands;
        for (const char* name :
             {"list_browser_profiles", "get_worker", "return_to_tovik", "focused_page_loaded",
              "complete_live_step", "sync_focused_browser", "recover_source_read",
              "update_guided_application", "list_workers_of_test"})
            commands.add(name, Execution::synchronous,
                         [](const CommandArgs&, const CommandContext&) -> Result<nlohmann::json> {
                             return "admitted";
                         });
        return commands;
    }();
    return table;
}

// One call and the outcome expected of it. The cases fill the fields by position, so their order
// matters; an empty `url` stands for a window that has no page address.
struct GateCase {
    const char* name;
    std::string label;
    std::optional<std::string> url;
    std::string command;
    const char* body;  // JSON text; nullptr for a null body
    bool admitted;
};

TEST(OriginGate, AdmitsOnlyCallsTheirPageMayMake) {
    // Pages in this window may be any http or https site. They may send only their reports, and
    // only with the profile id their window label was derived from: profile_2, the number 1, an
    // empty id and a file page are all refused.
    const std::string site = focused_site_label(profile);
    // The window of the controls page. Its label must belong to the profile named in the page's
    // own query, so the same address under profile_2's label is refused.
    const std::string shell = focused_shell_label(profile);
    // The controls page may name only the profile and worker in its query, wherever the body holds
    // them: `id`, `workerId`, `draftWorkerId` or inside `input`. An empty `worker=` is accepted,
    // but then no worker may be named: get_worker with an empty id is refused although it equals
    // the page's value. Leaving `worker` out, or giving `profile` twice, refuses even the plain
    // list of profiles.
    const std::string controls = controls_url("profile=" + profile + "&worker=" + worker);
    // The workspace rows change one part of the address at a time. Scheme, host and path must
    // match exactly, a port or user name refuses the call, and a query or fragment does no harm.
    // The body must be an object or null, so an array or a string is refused even from the right
    // page.
    const GateCase cases[] = {
        {"workspace page", "workspace-shell", workspace_url, "list_workers_of_test", "{}", true},
        {"workspace with query", "workspace-shell", workspace_url + "?workspace=local-first#x", "get_worker", nullptr, true},
        {"workspace root path", "workspace-shell", "tovik://localhost/", "get_worker", "{}", false},
        {"workspace trailing slash", "workspace-shell", "tovik://localhost/index.html/", "get_worker", "{}", false},
        {"workspace user name", "workspace-shell", "tovik://me@localhost/index.html", "get_worker", "{}", false},
        {"workspace port", "workspace-shell", "tovik://localhost:8080/index.html", "get_worker", "{}", false},
        {"workspace other host", "workspace-shell", "tovik://example/index.html", "get_worker", "{}", false},
        {"workspace over http", "workspace-shell", "http://tovik.localhost/index.html", "get_worker", "{}", false},
        {"workspace no url", "workspace-shell", std::nullopt, "get_worker", "{}", false},
        {"workspace sends report", "workspace-shell", workspace_url, "focused_page_loaded", R"({"profileId":"profile_1"})", false},
        {"workspace sends live step", "workspace-shell", workspace_url, "complete_live_step", R"({"input":{"profileId":"profile_1"}})", false},
        {"array body", "workspace-shell", workspace_url, "list_workers_of_test", "[]", false},
        {"string body", "workspace-shell", workspace_url, "list_workers_of_test", "\"x\"", false},
        {"site report own profile", site, "https://example.com/a", "focused_page_loaded", R"({"profileId":"profile_1"})", true},
        {"site live step own profile", site, "http://example.com/", "complete_live_step", R"({"input":{"profileId":"profile_1"}})", true},
        {"site report other profile", site, "https://example.com/a", "focused_page_loaded", R"({"profileId":"profile_2"})", false},
        {"site report number id", site, "https://example.com/a", "focused_page_loaded", R"({"profileId":1})", false},
        {"site report empty id", site, "https://example.com/a", "focused_page_loaded", R"({"profileId":""})", false},
        {"site report from file page", site, "file:///tmp/a.html", "focused_page_loaded", R"({"profileId":"profile_1"})", false},
        {"site asks for profiles", site, "https://example.com/a", "list_browser_profiles", nullptr, false},
        {"controls list profiles", shell, controls, "list_browser_profiles", nullptr, true},
        {"controls own profile", shell, controls, "sync_focused_browser", R"({"profileId":"profile_1"})", true},
        {"controls other profile", shell, controls, "sync_focused_browser", R"({"profileId":"profile_2"})", false},
        {"controls own worker", shell, controls, "get_worker", R"({"id":"worker_1"})", true},
        {"controls other worker", shell, controls, "get_worker", R"({"id":"worker_2"})", false},
        {"controls nested worker", shell, controls, "update_guided_application", R"({"input":{"workerId":"worker_1"}})", true},
        {"controls source read", shell, controls, "recover_source_read", R"({"profileId":"profile_1","workerId":"worker_1"})", true},
        {"controls not allowed", shell, controls, "list_workers_of_test", "{}", false},
        {"controls array body", shell, controls, "list_browser_profiles", "[]", false},
        {"controls without worker", shell, controls_url("profile=profile_1"), "list_browser_profiles", nullptr, false},
        {"controls repeated profile", shell, controls_url("profile=profile_1&worker=w&profile=profile_1"), "list_browser_profiles", nullptr, false},
        {"controls wrong window", focused_shell_label("profile_2"), controls, "list_browser_profiles", nullptr, false},
        {"controls wrong path", shell, "tovik://localhost/index.html?profile=profile_1&worker=w", "list_browser_profiles", nullptr, false},
        {"empty worker lists", shell, controls_url("profile=profile_1&worker="), "list_browser_profiles", nullptr, true},
        {"empty worker names profile", shell, controls_url("profile=profile_1&worker="), "sync_focused_browser", R"({"profileId":"profile_1"})", true},
        {"empty worker returns", shell, controls_url("profile=profile_1&worker="), "return_to_tovik", R"({"profileId":"profile_1","workerId":null})", true},
        {"empty worker returns with worker", shell, controls_url("profile=profile_1&worker="), "return_to_tovik", R"({"profileId":"profile_1","workerId":"w"})", false},
        {"empty worker opens worker", shell, controls_url("profile=profile_1&worker="), "get_worker", R"({"id":""})", false},
        {"returns with own draft", shell, controls, "return_to_tovik", R"({"profileId":"profile_1","draftWorkerId":"worker_1"})", true},
        {"returns with other draft", shell, controls, "return_to_tovik", R"({"profileId":"profile_1","draftWorkerId":"worker_9"})", false},
        {"unknown window", "somewhere", workspace_url, "list_workers_of_test", "{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto test = make_call(c.label, c.url, c.command, c.body);
        // True means the call has been taken care of, whether by the command's answer or by the
        // refusal, so it is expected of every row here.
        EXPECT_TRUE(check_command_origin(test.call, admitting_table()));
        ASSERT_TRUE(test.answer->wait());
        // The command's answer is described as JSON, hence the quotes around "admitted"; a refusal
        // is plain text after "error:".
        EXPECT_EQ(test.answer->describe(),
                  c.admitted ? std::string("ok:\"admitted\"") : "error:" + std::string(refusal_text));
    }
}

TEST(OriginGate, RefusesRawPayloadsAndPassesUnknownNamesFromTheWorkspace) {
    // Page, window and command are the ones admitted above with an object body, so the three raw
    // bytes alone cause the refusal.
    auto raw = testing::make_call("workspace-shell", workspace_url, "list_workers_of_test",
                                  platform::shell::InvokeBody::from_raw({1, 2, 3}));
    EXPECT_TRUE(check_command_origin(raw.call, admitting_table()));
    EXPECT_EQ(raw.answer->describe(), "error:" + std::string(refusal_text));

    auto unknown = make_call("workspace-shell", workspace_url, "no_such_command", "{}");
    // False hands the call back unanswered, for the caller to deal with a name the table does not
    // hold. The page had passed the gate, so this is not a refusal.
    EXPECT_FALSE(check_command_origin(unknown.call, admitting_table()));
    EXPECT_EQ(unknown.answer->describe(), "none");
}

// The verdict judges without answering, whatever it decides, and without looking at any
// command table: a name no table holds is judged like any other.
TEST(OriginGate, VerdictJudgesWithoutAnswering) {
    const std::string controls = controls_url("profile=" + profile + "&worker=" + worker);
    // The unknown name is allowed from the workspace page, where any command but the site reports
    // passes in these cases, and refused from the controls page, which has a fixed set of
    // commands.
    const GateCase cases[] = {
        {"workspace page", "workspace-shell", workspace_url, "no_such_command", "{}", true},
        {"workspace other path", "workspace-shell", "tovik://localhost/", "no_such_command", "{}", false},
        {"site report", focused_site_label(profile), "https://example.com/", "focused_page_loaded",
         R"({"profileId":"profile_1"})", true},
        {"site report of other profile", focused_site_label(profile), "https://example.com/", "focused_page_loaded",
         R"({"profileId":"profile_2"})", false},
        {"controls own worker", focused_shell_label(profile), controls, "get_worker", R"({"id":"worker_1"})", true},
        {"controls not allowed", focused_shell_label(profile), controls, "no_such_command", "{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto test = make_call(c.label, c.url, c.command, c.body);
        EXPECT_EQ(command_origin_verdict(test.call), c.admitted ? OriginVerdict::allowed : OriginVerdict::refused);
        // Still "none" after an allowed verdict as well as a refused one: asking for the verdict
        // must not use up the call's answer.
        EXPECT_EQ(test.answer->describe(), "none");
    }
}

TEST(OriginGate, ReadsOneUnrepeatedQueryValue) {
    auto url = support::Url::parse("tovik://localhost/src/browser.html?profile=a%20b&worker=&x=1&x=2&p=c+d").value();
    // Both `%20` and `+` are decoded to a blank, here and in `p` below.
    EXPECT_EQ(read_page_query_value(url, "profile"), "a b");
    // A name present without a value gives an empty string, which differs from a missing one. The
    // gate's cases for an empty worker depend on that difference.
    EXPECT_EQ(read_page_query_value(url, "worker"), "");
    // Two values give nothing at all, even when they might agree, so a caller cannot tell a
    // repeated name from a missing one.
    EXPECT_EQ(read_page_query_value(url, "x"), std::nullopt);
    EXPECT_EQ(read_page_query_value(url, "p"), "c d");
    EXPECT_EQ(read_page_query_value(url, "missing"), std::nullopt);
}

}  // namespace
}  // namespace tovik::ipc
