/*
 * Checks the JSON contract that plan_node_capabilities gives for one node of a plan: what the
 * node's type, or a custom node's function, accepts, produces and may do, joined with the node's
 * own approval policy and workstream and the connections that end at it. The tests build small
 * plans with plan_with and into, then compare the contract as exact text or by its parsed members.
 * The lookup through a plan pointer and the one through a PlanNodeIndex are held to the same
 * answers. A node without a contract has to give an empty optional.
 */
#include "workers/plans/plan_node_capabilities.h"
#include "json/writer.h"
#include "steps/node_type_contracts.h"
#include "steps/step_test_support.h"

namespace tovik::workers {
namespace {

// Wraps one node in a plan under the fixed id "n", replacing the id it had. An empty approval
// policy becomes "automatic", so a test that needs an empty one has to set it on the finished
// plan.
records::ResponsibilityPlanDefinition plan_with(records::ResponsibilityPlanStep node) {
    records::ResponsibilityPlanDefinition plan;
    node.id = "n";
    node.approval_policy = node.approval_policy.empty() ? "automatic" : node.approval_policy;
    plan.steps.push_back(std::move(node));
    return plan;
}

// The target comes first and the source second. The data type and output key stay "items" whatever
// input key is given; a test that needs other values changes them afterwards.
records::ResponsibilityNodeConnection into(std::string to, std::string from, std::string input) {
    records::ResponsibilityNodeConnection connection;
    // The id has to be built before the next line moves from away. Two connections from the same
    // source get the same id.
    connection.id = "c-" + from;
    connection.from_step_id = std::move(from);
    connection.to_step_id = std::move(to);
    connection.input_key = std::move(input);
    connection.output_key = "items";
    connection.data_type = "items";
    connection.connection_kind = "artifact";
    connection.required = true;
    return connection;
}

TEST(PlanNodeCapabilities, ContractOfAnOrdinaryNode) {
    records::ResponsibilityPlanDefinition plan = plan_with(steps::testing::plan_step("search_collect", {}));
    // The text is compact with its keys in sorted order, and a node without connections still has
    // an empty incoming list. Comparing the text rather than parsed JSON also pins the order and
    // spacing.
    EXPECT_EQ(plan_node_capabilities(&plan, std::string("n")),
              R"({"accepts":[],"approvalPolicy":"automatic","capabilityIds":["browser.open_page"],)"
              R"("executor":"browser","family":"browser","incoming":[],"nodeType":"search_collect",)"
              R"("produces":["web_page"],"role":"source","sideEffectLevel":"read_only","version":1,)"
              R"("workstreamId":"primary"})");

    // Connections into the node keep the plan's order; empty texts are kept.
    records::ResponsibilityPlanDefinition filter = plan_with(steps::testing::plan_step("filter_items", {}));
    // Set after plan_with, which would have turned the empty policy into "automatic".
    filter.steps[0].approval_policy = "";
    filter.steps[0].workstream_id = "";
    // z stands before a so that sorting by source would show. The middle connection ends at
    // another node and has to be left out, which makes two entries out of three connections.
    filter.connections = {into("n", "z", "items"), into("other", "q", "items"), into("n", "a", "items")};
    nlohmann::json contract = nlohmann::json::parse(*plan_node_capabilities(&filter, std::string("n")));
    EXPECT_EQ(contract["approvalPolicy"], "");
    EXPECT_EQ(contract["workstreamId"], "");
    // An assertion rather than an expectation, because the checks below index into the list.
    ASSERT_EQ(contract["incoming"].size(), 2u);
    // The entry uses its own key names: connection_kind appears as kind, and the ids and keys are
    // in camel case. The connection's id and its target are not part of it.
    EXPECT_EQ(
        contract["incoming"][0],
        nlohmann::json::parse(R"({"dataType":"items","fromStepId":"z","inputKey":"items","kind":"artifact",
                                       "outputKey":"items","required":true})"));
    EXPECT_EQ(contract["incoming"][1]["fromStepId"], "a");
}

// The node type in the contract stays custom_action and the role stays custom, while capabilities,
// executor, inputs, outputs and side effect level come from functionType. extract_links, for
// example, takes a web_page and produces items, whereas save_result takes nothing and produces
// saved_findings.
TEST(PlanNodeCapabilities, CustomNodesFollowTheirFunction) {
    struct Case {
        const char* name;
        nlohmann::json configuration;
        const char* approval;
        const char* expected;  // nullptr: no contract
    } const cases[] = {
        {"links",
         {{"functionType", "extract_links"}, {"functionConfig", {{"selector", "a"}}}},
         "automatic",
         R"({"accepts":["web_page"],"approvalPolicy":"automatic","capabilityIds":["browser.extract_information"],)"
         R"("executor":"browser","family":"browser","incoming":[],"nodeType":"custom_action",)"
         R"("produces":["items"],"role":"custom","sideEffectLevel":"read_only","version":1,)"
         R"("workstreamId":"primary"})"},
        {"click asking first",
         {{"functionType", "click"}, {"functionConfig", {{"selector", "a"}}}},
         "ask_first",
         R"({"accepts":["web_page"],"approvalPolicy":"ask_first","capabilityIds":["browser.interact"],)"
         R"("executor":"browser","family":"browser","incoming":[],"nodeType":"custom_action",)"
         R"("produces":["web_page"],"role":"custom","sideEffectLevel":"external_write","version":1,)"
         R"("workstreamId":"primary"})"},
        {"save",
         {{"functionType", "save_result"}},
         "automatic",
         R"({"accepts":[],"approvalPolicy":"automatic","capabilityIds":["local.save_results"],)"
         R"("executor":"local","family":"browser","incoming":[],"nodeType":"custom_action",)"
         R"("produces":["saved_findings"],"role":"custom","sideEffectLevel":"local_write","version":1,)"
         R"("workstreamId":"primary"})"},
        {"click without approval",
         {{"functionType", "click"}, {"functionConfig", {{"selector", "a"}}}},
         "automatic",
         nullptr},
        {"credential in settings",
         {{"functionType", "save_result"}, {"functionConfig", {{"apiKey", "x"}}}},
         "automatic",
         nullptr},
    };
    // The two click cases have the same settings and differ in approval alone: with ask_first
    // there is a contract with external_write, with automatic there is none. save_result is a
    // local_write and passes with automatic, until its functionConfig holds an apiKey.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records::ResponsibilityPlanStep node = steps::testing::plan_step("custom_action", c.configuration);
        // Set before plan_with, which leaves a policy that is not empty as it is.
        node.approval_policy = c.approval;
        records::ResponsibilityPlanDefinition plan = plan_with(node);
        auto contract = plan_node_capabilities(&plan, std::string("n"));
        // A null expected text cannot be compared as a string, so the cases without a contract
        // test for the empty optional instead.
        if (c.expected)
            EXPECT_EQ(contract, c.expected);
        else
            EXPECT_FALSE(contract);
    }
}

// Every node type's contract is the compact text of the object of its members, with texts
// that need escaping in the node's own members and its connections: the stored snapshots
// keep their bytes.
TEST(PlanNodeCapabilities, EveryNodeTypesContractIsTheCompactTextOfItsMembers) {
    for (const records::PlanStepCatalogEntry& type : steps::list_node_type_contracts()) {
        // These two do not follow their catalog entry: call_task gives no contract here, and the
        // contract of custom_action depends on its function.
        if (type.id == "call_task" || type.id == "custom_action")
            continue;
        SCOPED_TRACE(type.id);
        records::ResponsibilityPlanStep node = steps::testing::plan_step(type.id, {});
        // Quotes and a line break here, and in the workstream a backslash, a control character and
        // a letter outside ASCII, are the places where two JSON writers could differ in their
        // bytes.
        node.approval_policy = "ask \"first\"\n";
        node.workstream_id = "stream\\\x01\u00e9";
        records::ResponsibilityPlanDefinition plan = plan_with(node);
        plan.connections = {into("n", "a\"b", "items"), into("n", "c", "web_page")};
        // The second connection differs from the first in required and kind, so an entry that took
        // these from the wrong connection would show.
        plan.connections[1].required = false;
        plan.connections[1].connection_kind = "con\ttext";
        nlohmann::json incoming = nlohmann::json::array();
        for (const records::ResponsibilityNodeConnection& connection : plan.connections)
            incoming.push_back({{"dataType", connection.data_type},
                                {"fromStepId", connection.from_step_id},
                                {"inputKey", connection.input_key},
                                {"kind", connection.connection_kind},
                                {"outputKey", connection.output_key},
                                {"required", connection.required}});
        // The order of the members in this list does not matter, since nlohmann::json keeps object
        // keys sorted. The expected values come from the catalog, so this test follows catalog
        // changes; the literal texts in the tests above pin actual values.
        const nlohmann::json expected = {
            {"nodeType", type.id},          {"version", type.version},
            {"family", type.family},        {"role", type.role},
            {"executor", type.executor},    {"capabilityIds", type.capability_ids},
            {"accepts", type.accepts},      {"produces", type.produces},
            {"sideEffectLevel", type.side_effect_level},
            {"approvalPolicy", plan.steps[0].approval_policy},
            {"workstreamId", plan.steps[0].workstream_id},
            {"incoming", incoming},
        };
        EXPECT_EQ(plan_node_capabilities(&plan, std::string("n")), tovik::json::to_text(expected));
        EXPECT_EQ(plan_node_capabilities(PlanNodeIndex(plan), std::string("n")), tovik::json::to_text(expected));
    }
}

// A miss is an empty optional, not an error or an empty object. A null plan and a missing node id
// are accepted as input and count as misses too.
TEST(PlanNodeCapabilities, MissesGiveNothing) {
    records::ResponsibilityPlanDefinition calls = plan_with(steps::testing::plan_step("call_task", {}));
    records::ResponsibilityPlanDefinition unknown = plan_with(steps::testing::plan_step("not_a_type", {}));
    records::ResponsibilityPlanDefinition empty;
    EXPECT_FALSE(plan_node_capabilities(&calls, std::string("n")));
    EXPECT_FALSE(plan_node_capabilities(&unknown, std::string("n")));
    EXPECT_FALSE(plan_node_capabilities(&empty, std::string("n")));
    EXPECT_FALSE(plan_node_capabilities(&calls, std::nullopt));
    EXPECT_FALSE(plan_node_capabilities(nullptr, std::string("n")));
    EXPECT_FALSE(plan_node_capabilities(&unknown, std::string("N")));
}

// The plan's index answers for every node what the plain lookup answers: the same text for
// a node fed by connections, none for a miss.
TEST(PlanNodeCapabilities, ThePlansIndexAnswersAsThePlainLookup) {
    records::ResponsibilityPlanDefinition plan = plan_with(steps::testing::plan_step("filter_items", {}));
    plan.steps.push_back(steps::testing::plan_step("search_collect", {}));
    // Nodes added after plan_with need an id of their own; only the first one is "n".
    plan.steps.back().id = "source";
    plan.steps.push_back(steps::testing::plan_step("call_task", {}));
    plan.steps.back().id = "call";
    // The connections into n are split by one into source. An index that groups them by target
    // still has to give z before a, as the plan does.
    plan.connections = {into("n", "z", "items"), into("source", "q", "items"), into("n", "a", "items")};
    // Built once the plan is complete, and the plan is not changed after this.
    const PlanNodeIndex index(plan);
    // Two of these have a contract. The other three are different misses: a type without a
    // contract, an id not in the plan, and no id at all.
    for (const std::optional<std::string>& node :
         {std::optional<std::string>("n"), std::optional<std::string>("source"), std::optional<std::string>("call"),
          std::optional<std::string>("missing"), std::optional<std::string>()}) {
        SCOPED_TRACE(node.value_or("(no node)"));
        EXPECT_EQ(plan_node_capabilities(index, node), plan_node_capabilities(&plan, node));
    }
    // Two empty optionals are equal as well, so the loop would pass if both lookups found nothing.
    // This makes sure that at least one real contract was compared.
    EXPECT_TRUE(plan_node_capabilities(index, std::string("n")));
}

}  // namespace
}  // namespace tovik::workers
