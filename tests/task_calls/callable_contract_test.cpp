/*
 * Tests what a task definition has to satisfy before it can be published for reuse. Whole
 * snapshots are edited in JSON form, read back into the typed record and then given to the
 * contract check, so a refusal comes from the contract and not from parsing. The later tests call
 * its parts directly: the scan of values for local paths and forbidden settings, the test for
 * secret query parameters, and the collection of permissions that an action needs.
 */
#include "task_calls/callables/callable_contract.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "task_calls/callable_test_support.h"
#include "workers/plans/plan_validation.h"

namespace tovik::task_calls {
namespace {

TEST(CallableContract, ChecksBeyondTheSnapshotShape) {
    struct Case {
        const char* name;
        // Edits the JSON form, which can express changes such as adding an unknown setting to an
        // action's config.
        std::function<void(nlohmann::json&)> change;
        const char* error;  // empty: passes
    };
    // Several rows change one side of a pair that has to agree. Setting the action's maximum to 11
    // leaves the plan as it was, and the message then names the step "limit". Declared
    // capabilities may go beyond what the actions need, as "local.sort" shows, but each has to be
    // one the adapter supports.
    const Case cases[] = {
        {"as built", [](nlohmann::json&) {}, ""},
        {"local path in the title", [](nlohmann::json& v) { v["title"] = "/home/me/list"; },
         "Remove embedded credentials, local profiles, private file references or secret material before publishing "
         "a reusable task."},
        {"signed address in a label", [](nlohmann::json& v) { v["actions"][0]["label"] = "https://example.com/?sig=1"; },
         "Remove authenticated or signed website addresses from reusable definitions and inputs."},
        {"headers in settings", [](nlohmann::json& v) { v["actions"][0]["config"]["headers"] = 1; },
         "Reusable tasks cannot carry execution-host, connection, account or network authority. Configure these "
         "locally when execution is supported."},
        {"plan that validation would change",
         [](nlohmann::json& v) { v["plan"]["connections"] = nlohmann::json::array(); },
         "The applied plan needs normalization or missing connections. Review and apply it before publishing."},
        {"settings that differ from the plan", [](nlohmann::json& v) { v["actions"][1]["config"]["maximum"] = 11; },
         "limit has action settings that differ from the applied plan. Apply the task again before publishing."},
        {"capability the authoring adapter lacks",
         [](nlohmann::json& v) { v["permissions"]["capabilityIds"].push_back("ai.classify"); },
         "A declared capability is not supported by the reusable-task authoring adapter."},
        {"extra supported capability", [](nlohmann::json& v) { v["permissions"]["capabilityIds"].push_back("local.sort"); },
         ""},
        {"return the node does not make",
         [](nlohmann::json& v) { v["interface"]["outputs"][0]["source"]["outputKey"] = "comparison"; },
         "limit does not produce the declared comparison return value."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row, so edits do not add up.
        nlohmann::json value = records::to_value(testing::callable_snapshot());
        c.change(value);
        // The edited value still has to read as a snapshot; MUST ends the case here if the edit
        // broke the record's shape.
        records::Snapshot snapshot = MUST(records::read_from_value<records::Snapshot>(value));
        auto checked = check_callable_contract(snapshot, workers::plan_services());
        // Success is turned into an empty string so that passing and failing rows share one exact
        // comparison.
        EXPECT_EQ(checked.has_value() ? "" : checked.error(), c.error);
    }

    // A plan without its title still reads as a snapshot, so it is the plan validation inside the
    // contract check that refuses it.
    nlohmann::json value = records::to_value(testing::callable_snapshot());
    value["plan"].erase("title");
    auto incomplete = check_callable_contract(MUST(records::read_from_value<records::Snapshot>(value)),
                                              workers::plan_services());
    ASSERT_FALSE(incomplete.has_value());
    // Only the opening words are fixed here; the rest of the message is left free and printed on
    // failure.
    EXPECT_TRUE(incomplete.error().starts_with("The reusable plan is incomplete: ")) << incomplete.error();
}

TEST(CallableContract, PortableValues) {
    struct Case {
        const char* name;
        nlohmann::json value;
        const char* error;  // empty: passes
    };
    const char* local = "Reusable task definitions cannot contain local file paths.";
    // The rows mark where the rules stop. A drive letter needs a path after it and "/tmp" alone
    // passes. Member names are compared without regard to case or separators, so
    // "Execution_Location" is caught, but as whole names: "headersList" passes although "headers"
    // is refused in the snapshot test.
    const Case cases[] = {
        {"drive path", "C:\\Users\\me", local},
        {"home shorthand", "~/notes", local},
        {"drive letter alone", "C:", ""},
        {"tmp without its slash", "/tmp", ""},
        {"ftp address with a token", "ftp://example.com/?token=1", ""},
        {"member spelled with separators", {{"Execution_Location", "x"}},
         "Reusable tasks cannot carry execution-host, connection, account or network authority. Configure these "
         "locally when execution is supported."},
        {"headersList", {{"headersList", 1}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_portable_value(c.value);
        EXPECT_EQ(checked.has_value() ? "" : checked.error(), c.error);
    }
}

// A name is not secret merely because it starts like one: "sig" and "auth" are secret, "signal"
// and "author" are not. Upper case and hyphens do not hide a name, as "X-Amz-Signature" and
// "client-secret" show.
TEST(CallableContract, SecretQueryParameters) {
    struct Case {
        // The bare query, without the leading question mark.
        const char* query;
        bool secret;
    };
    const Case cases[] = {
        {"X-Amz-Signature=1", true}, {"page=2", false},       {"access_token=x", true}, {"client-secret=x", true},
        {"sig=1", true},             {"signal=1", false},     {"auth=1", true},         {"author=1", false},
        {"x-goog-signature=1", true}, {"session_id=1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(url_has_secret_parameter(c.query), c.secret);
    }
}

TEST(CallableContract, PermissionsOfActions) {
    // One record is passed to all three calls, which add to it rather than replace it.
    records::PermissionRequirements required;
    MUST(collect_action_permissions("open_page", {{"url", "https://shop.example:8443/a?b=1"}}, required));
    // The host is a placeholder that is not known yet, so the call succeeds but adds no origin.
    MUST(collect_action_permissions("open_page", {{"url", "https://{{item.host}}/"}}, required));
    MUST(collect_action_permissions("click", {{"selector", "a"}}, required));
    EXPECT_EQ(required.browser_origins, (std::set<std::string>{"https://shop.example:8443"}));
    // Two open_page actions leave a single entry because the ids form a set; the click brings in
    // "browser.interact".
    EXPECT_EQ(required.capability_ids, (std::set<std::string>{"browser.interact", "browser.open_page"}));
    EXPECT_TRUE(required.action_approval_required);

    struct Case {
        const char* step_type;
        nlohmann::json settings;
        const char* error;
    };
    const Case cases[] = {
        {"call_task", nlohmann::json::object(), "The call_task executor is not available for reusable task publication."},
        {"open_page", {{"url", "https://me:pw@example.com/"}},
         "Reusable browser actions require HTTP(S) addresses without credentials."},
        {"open_page", {{"url", "http://"}}, "A reusable action contains an invalid website address."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step_type);
        // Separate from the record above and new for each row, so nothing collected earlier can
        // affect a refusal.
        records::PermissionRequirements scratch;
        auto checked = collect_action_permissions(c.step_type, c.settings, scratch);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.error);
    }
}

}  // namespace
}  // namespace tovik::task_calls
