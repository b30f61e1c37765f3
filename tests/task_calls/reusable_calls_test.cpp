/*
 * Plans with reusable calls are checked here against a callable version published into a test
 * store. The fixture publishes that version once per test and keeps its pin, from which the
 * helpers build valid call settings and steps. The tests pass whole plans to the check, often
 * after changing one thing in a valid one, and compare the exact refusal. Resolved calls are also
 * reused on a changed plan, which must be refused, and calls are resolved from bundled children
 * without the store. A last table tests by itself the type comparison that decides whether one
 * declared type fits another.
 */
#include "task_calls/plan_calls/reusable_calls.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "task_calls/callable_test_support.h"
#include "workers/plan_test_support.h"
#include "workers/plans/plan_validation.h"

namespace tovik::task_calls {
namespace {

using records::ResponsibilityPlanDefinition;
using records::ResponsibilityPlanStep;
using testing::type_from;
using workers::testing::plan_of;
using workers::testing::plan_step;

// With nested braces, literal({{{"name", "Flat"}}}) holds a list of one object, [{"name":"Flat"}].
// That is why a refusal inside it speaks of value[0].
nlohmann::json literal(nlohmann::json value) {
    return {{"kind", "literal"}, {"value", std::move(value)}};
}

// A null pointer takes the whole output. Otherwise it is a path into it: "/0/name" takes the first
// item and then its field "name".
nlohmann::json from_step(const std::string& step_id, const std::string& output_key,
                         nlohmann::json pointer = nullptr) {
    return {{"kind", "step_output"}, {"stepId", step_id}, {"outputKey", output_key}, {"pointer", std::move(pointer)}};
}

class ReusableCalls : public testing::CallableStore {
public:
    // SetUp() fills this and configuration() reads it, so call settings can be built only in a
    // test body or later.
    records::CallableVersionPin pin;

    void SetUp() override {
        // "callee" is the task that owns the published version. PlanWideLimits gives a plan this
        // same id to make it call itself.
        add_worker("callee");
        pin = publish(testing::callable_snapshot(), "v1");
    }

    // The defaults satisfy both inputs of the published version. A null argument leaves its
    // binding out. With both present, seed is at index 0 and maximum at index 1, and the refusal
    // cases change or erase bindings by these positions.
    nlohmann::json configuration(nlohmann::json seed = literal({{{"name", "Flat"}}}),
                                 nlohmann::json maximum = literal(5)) const {
        nlohmann::json bindings = nlohmann::json::array();
        if (!seed.is_null())
            bindings.push_back({{"input", "seed"}, {"source", std::move(seed)}});
        if (!maximum.is_null())
            bindings.push_back({{"input", "maximum"}, {"source", std::move(maximum)}});
        return {{"target", {{"taskId", pin.task_id}, {"versionId", pin.version_id}, {"digest", pin.digest}}},
                {"inputBindings", std::move(bindings)},
                {"waitForResult", true},
                {"failureBehavior", "stop"}};
    }

    ResponsibilityPlanStep call(const std::string& id, nlohmann::json config) const {
        ResponsibilityPlanStep step = plan_step(id, "call_task");
        // The title is what refusals quote, so the step "c" appears as "Call c" and an output of
        // "first" as "Call first.listings".
        step.title = "Call " + id;
        step.configuration = std::move(config);
        return step;
    }

    Result<ResolvedCalls> check(const ResponsibilityPlanDefinition& plan) {
        return check_reusable_calls(db, plan, workers::plan_services());
    }
};

TEST_F(ReusableCalls, EnabledCallsResolveToThePinnedInterface) {
    // The empty settings name no target at all. The plan still passes, and only two calls are
    // resolved, because a disabled call is skipped.
    ResponsibilityPlanStep off = call("off", nlohmann::json::object());
    off.enabled = false;
    ResolvedCalls calls = MUST(check(plan_of({call("one", configuration()), call("two", configuration()), off})));
    ASSERT_EQ(calls.size(), 2u);
    const ResolvedCall& one = calls.at("one");
    EXPECT_EQ(one.configuration.target.version_id, "v1");
    ASSERT_EQ(one.interface.outputs.size(), 1u);
    EXPECT_EQ(one.interface.outputs[0].name, "listings");
    // The step is built anew with the same id and settings, and its output names come from the
    // interface resolved earlier under that id.
    EXPECT_EQ(MUST(step_output_names(calls, call("one", configuration()), workers::plan_services())),
              std::vector<std::string>{"listings"});
}

// Each case changes a fresh copy of valid settings, so the message belongs to that one change.
TEST_F(ReusableCalls, RefusalsOfOneCall) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        const char* error;
    };
    // Erasing index 1 drops the maximum binding, and the refusal names that input by its label,
    // "Most listings". The text "5" is refused where the number 5 passes, so literals are not
    // converted. An undeclared field is refused even when the declared ones are right.
    const Case cases[] = {
        {"unknown version", [](nlohmann::json& c) { c["target"]["versionId"] = "v9"; },
         "The pinned callable version is missing. Install or restore the exact dependency before running."},
        {"digest of another version", [](nlohmann::json& c) { c["target"]["digest"] = std::string(64, 'a'); },
         "The pinned callable identity or digest does not match the stored version."},
        {"task not installed here", [](nlohmann::json& c) { c["target"]["taskId"] = "ghost"; },
         "This task is not installed locally. Restore or install it before using its callable versions."},
        {"missing required input", [](nlohmann::json& c) { c["inputBindings"].erase(1); },
         "Map the required Most listings input before running Call c."},
        {"literal of the wrong type", [](nlohmann::json& c) { c["inputBindings"][1]["source"] = literal("5"); },
         "value does not match its declared type or size limit."},
        {"literal with an undeclared field",
         [](nlohmann::json& c) { c["inputBindings"][0]["source"] = literal({{{"name", "Flat"}, {"price", 3}}}); },
         "value[0] contains an undeclared field."},
        {"undeclared input",
         [](nlohmann::json& c) { c["inputBindings"].push_back({{"input", "city"}, {"source", literal("Oslo")}}); },
         "The call maps an input not declared by its pinned version."},
        {"configuration refusal names the step", [](nlohmann::json& c) { c["failureBehavior"] = "retry"; },
         "Call c: Choose pause, continue, or stop if the reusable task fails."},
        {"input from the call itself", [](nlohmann::json& c) { c["inputBindings"][0]["source"] = from_step("c", "items"); },
         "Call inputs must come from an enabled earlier node, never the call itself or a future result."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json config = configuration();
        c.change(config);
        // The id has to be "c": the case with an input from the call itself names that step as its
        // own source, and the messages quote "Call c".
        auto checked = check(plan_of({call("c", config)}));
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.error);
    }
}

TEST_F(ReusableCalls, InputsFromAnEarlierCall) {
    struct Case {
        const char* name;
        nlohmann::json seed;
        const char* error;  // empty: passes
    };
    // Pointers are followed through the declared type, as no recorded output exists yet. "/0"
    // reaches the type comparison, while "/50" is already past the declared bound.
    // 18446744073709551616 is 2 to the power 64, one more than 64 bits can hold. "/0/name/x" tries
    // to step into a text, which has no fields.
    const Case cases[] = {
        {"output the version does not declare", from_step("first", "rows"), "Call first does not declare a return value named rows."},
        {"list of a larger bound", from_step("first", "listings"),
         "Seed listings cannot accept the declared type or bounds of Call first.listings."},
        {"one item where a list is expected", from_step("first", "listings", "/0"),
         "Seed listings cannot accept the declared type or bounds of Call first.listings."},
        {"index past the declared bound", from_step("first", "listings", "/50"),
         "The callable array index exceeds its declared bound."},
        {"index with a leading zero", from_step("first", "listings", "/01"),
         "Choose a valid array index in the callable data pointer."},
        {"index beyond 64 bits", from_step("first", "listings", "/18446744073709551616"),
         "The callable array index is too large."},
        {"field of an item", from_step("first", "listings", "/0/name"),
         "Seed listings cannot accept the declared type or bounds of Call first.listings."},
        {"field inside a text", from_step("first", "listings", "/0/name/x"),
         "A callable data pointer cannot select a field inside a scalar value."},
        {"undeclared field", from_step("first", "listings", "/0/price"),
         "The selected callable output field is not declared by its pinned interface."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first call is valid and stands before the second, so what gets refused is the
        // selection from its output and not its position.
        auto checked = check(plan_of({call("first", configuration()), call("second", configuration(c.seed))}));
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.error);
    }
}

TEST_F(ReusableCalls, InputsFromOrdinarySteps) {
    ResponsibilityPlanStep provide = plan_step("provide", "create_items");
    ResponsibilityPlanStep later = plan_step("later", "create_items");
    ResponsibilityPlanStep off = plan_step("off", "create_items");
    off.enabled = false;
    ResponsibilityPlanStep page = plan_step("page", "open_page");

    // An enabled earlier item step may feed a call although it has no published interface. The
    // cases below depart from this accepted plan.
    MUST(check(plan_of({provide, call("c", configuration(from_step("provide", "items")))})));

    struct Case {
        const char* name;
        std::vector<ResponsibilityPlanStep> before;
        nlohmann::json seed;
        const char* error;
    };
    // The steps in "before" are placed ahead of the call. A later step and a disabled earlier one
    // get the same refusal, since neither has a result when the call runs.
    const Case cases[] = {
        {"later step", {}, from_step("later", "items"),
         "Call inputs must come from an enabled earlier node, never the call itself or a future result."},
        {"disabled earlier step", {off}, from_step("off", "items"),
         "Call inputs must come from an enabled earlier node, never the call itself or a future result."},
        {"step without a recorded return", {page}, from_step("page", "web_page"),
         "page.web_page has no supported recorded return value for this call input. Choose an earlier item list or a "
         "recorded calculation or comparison."},
        {"whole item list into a scalar input", {provide}, from_step("provide", "items"),
         "Most listings expects a different type; select a field or use a list input."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ResponsibilityPlanStep> steps = c.before;
        nlohmann::json config = configuration(c.seed);
        // This case sends the item list to maximum, which takes a single value, and keeps a valid
        // literal for seed. It is picked by its name, so the text here must change together with
        // the table entry.
        if (std::string(c.name) == "whole item list into a scalar input")
            config = configuration(literal({{{"name", "Flat"}}}), c.seed);
        steps.push_back(call("c", config));
        // The later step is part of the plan in every case, so the first refusal is about its
        // place after the call and not about an unknown id.
        steps.push_back(later);
        auto checked = check(plan_of(steps));
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.error);
    }
}

TEST_F(ReusableCalls, PlanWideLimits) {
    // The plan carries the id "callee", the task its call is pinned to, which makes this a direct
    // call to itself.
    auto self = check(plan_of({call("c", configuration())}, "callee"));
    ASSERT_FALSE(self.has_value());
    EXPECT_EQ(self.error(), "A task cannot call a version of itself.");

    std::vector<ResponsibilityPlanStep> steps;
    // The index makes the ids unique; repeated ids would be refused for that reason instead. 25
    // calls are still accepted.
    for (int index = 0; index < 25; ++index)
        steps.push_back(call("c" + std::to_string(index), configuration()));
    MUST(check(plan_of(steps)));
    // The 26th call has empty settings, yet the expected message is about the number of calls, so
    // the count is checked before the settings of this call.
    steps.push_back(call("last", nlohmann::json::object()));
    auto too_many = check(plan_of(steps));
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error(), "A task may contain at most 25 enabled reusable calls.");

    auto twice = check(plan_of({call("c", configuration()), call("c", configuration())}));
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error(), "Every plan node needs a unique identity.");
}

TEST_F(ReusableCalls, ConnectionsAroundCalls) {
    ResponsibilityPlanStep provide = plan_step("provide", "create_items");
    ResponsibilityPlanStep filter = plan_step("filter", "filter_items");
    ResponsibilityPlanStep sort = plan_step("sort", "sort_items");
    auto with = [&](std::vector<records::ResponsibilityNodeConnection> connections) {
        // The call stands between an item source and an item consumer, so the cases can connect it
        // on either side without breaking the order of steps.
        ResponsibilityPlanDefinition plan = plan_of({provide, call("c", configuration()), filter});
        plan.connections = std::move(connections);
        return check(plan);
    };
    auto edge = [](std::string from, std::string output, std::string to, std::string input, bool required = true,
                   std::string kind = "artifact") {
        records::ResponsibilityNodeConnection connection;
        // The id must be put together before the lines below move the strings away. A moved-from
        // string has no dependable content, and two edges could then end up with the same id.
        connection.id = from + "-" + to + "-" + input;
        connection.from_step_id = std::move(from);
        connection.output_key = std::move(output);
        connection.to_step_id = std::move(to);
        connection.input_key = std::move(input);
        connection.data_type = "items";
        connection.connection_kind = std::move(kind);
        connection.required = required;
        return connection;
    };

    // A declared list output may go to an ordinary item input. This accepted edge is the one the
    // cases alter.
    MUST(with({edge("c", "listings", "filter", "items")}));
    struct Case {
        const char* name;
        std::vector<records::ResponsibilityNodeConnection> connections;
        const char* error;
    };
    // Data may leave a call over an edge but not enter one: an edge into "c" is refused in favour
    // of its input mappings. The edge leaving it must be both required and an artifact, so each of
    // these is broken once. In the last case two edges end in the same input of "filter".
    const Case cases[] = {
        {"plain edge into a call", {edge("provide", "items", "c", "items")},
         "Connect reusable task inputs through their typed input mappings, not ordinary node edges."},
        {"list into a web page input", {edge("c", "listings", "filter", "web_page")},
         "Connect a declared list return value to a supported item input. Browser context and scalar values do not "
         "transfer through item connections."},
        {"optional list connection", {edge("c", "listings", "filter", "items", false)},
         "A callable list connection must be an explicit required artifact from an enabled earlier call."},
        {"reference instead of artifact", {edge("c", "listings", "filter", "items", true, "reference")},
         "A callable list connection must be an explicit required artifact from an enabled earlier call."},
        {"two sources for one input", {edge("c", "listings", "filter", "items"), edge("provide", "items", "filter", "items")},
         "Choose one source for each item input; use a merge node to combine lists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = with(c.connections);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), c.error);
    }
}

TEST_F(ReusableCalls, ResolvedCallsGoStaleWhenTheStepChanges) {
    ResponsibilityPlanDefinition plan = plan_of({call("c", configuration())});
    ResolvedCalls calls = MUST(check(plan));
    // Raising the maximum from 5 to 6 gives settings that are valid in themselves. They are
    // refused because the resolved calls still hold the old ones, so any change of settings needs
    // a new resolution.
    plan.steps[0].configuration = configuration(literal({{{"name", "Flat"}}}), literal(6));
    auto stale = validate_callable_plan(calls, plan, workers::plan_services());
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error(), "The reusable call changed after version resolution. Review its current settings again.");

    // The changed call "c" is still in the plan, but the message is now about "d", which was never
    // resolved. A missing resolution is thus reported ahead of a stale one.
    plan.steps.push_back(call("d", configuration()));
    auto unresolved = validate_callable_plan(calls, plan, workers::plan_services());
    ASSERT_FALSE(unresolved.has_value());
    EXPECT_EQ(unresolved.error(), "Resolve this plan's current reusable calls again.");
}

// Here the interface comes from the children passed in, keyed by task id, and no database is
// given. The test goes through the stages in turn: no child, a child without an interface, and a
// complete child.
TEST_F(ReusableCalls, BundledChildrenStandForInstalledVersions) {
    ResponsibilityPlanDefinition plan = plan_of({call("c", configuration())});
    records::PortableMarketplaceTask child;
    child.name = "Callee";
    BundledChildren children;
    auto none = check_bundle_reusable_calls(plan, children, workers::plan_services());
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "Missing child version.");

    children.emplace("callee", child);
    auto bare = check_bundle_reusable_calls(plan, children, workers::plan_services());
    ASSERT_FALSE(bare.has_value());
    EXPECT_EQ(bare.error(), "Missing child interface.");

    // The entry in the map is changed, because emplace stored a copy and the local child no longer
    // has any effect on the check.
    children["callee"].reusable_interface = testing::callable_snapshot().interface;
    ResolvedCalls calls = MUST(check_bundle_reusable_calls(plan, children, workers::plan_services()));
    EXPECT_EQ(calls.at("c").interface.inputs.size(), 2u);
}

// The question has a direction: every value the source type allows must also be allowed by the
// target. Swapping the two types can therefore turn the answer round.
TEST(DataTypeAccepts, BoundsAndShapes) {
    auto text = [](int max) { return nlohmann::json{{"type", "text"}, {"maxChars", max}}; };
    auto object = [](nlohmann::json fields) { return nlohmann::json{{"type", "object"}, {"fields", std::move(fields)}}; };
    auto field = [](nlohmann::json type, bool required) {
        return nlohmann::json{{"dataType", std::move(type)}, {"required", required}};
    };
    struct Case {
        const char* name;
        nlohmann::json source;
        nlohmann::json target;
        bool accepted;
    };
    // A text of up to 100 characters fits a bound of 200, but not the other way round, and lists
    // follow the same rule with 10 and 50 items. A number such as 2.5 is no integer. An extra
    // source field is refused, and an optional source field may be absent where the target
    // requires it.
    const Case cases[] = {
        {"integer into number", {{"type", "integer"}}, {{"type", "number"}}, true},
        {"number into integer", {{"type", "number"}}, {{"type", "integer"}}, false},
        {"shorter text", text(100), text(200), true},
        {"longer text", text(200), text(100), false},
        {"boolean into text", {{"type", "boolean"}}, text(10), false},
        {"list of fewer items", testing::listing_list_type(10), testing::listing_list_type(50), true},
        {"list of more items", testing::listing_list_type(50), testing::listing_list_type(10), false},
        {"object with an extra field", object({{"a", field(text(5), true)}, {"b", field(text(5), true)}}),
         object({{"a", field(text(5), true)}}), false},
        {"optional source field for a required target field", object({{"a", field(text(5), false)}}),
         object({{"a", field(text(5), true)}}), false},
        {"required source field for an optional target field", object({{"a", field(text(5), true)}}),
         object({{"a", field(text(5), false)}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source goes first and the target second; with the arguments exchanged, the paired
        // cases would give the opposite answers.
        EXPECT_EQ(data_type_accepts(type_from(c.source), type_from(c.target)), c.accepted);
    }
}

}  // namespace
}  // namespace tovik::task_calls
