// The inputs a call hands its child: literals, the parent's recorded values and defaults,
// each checked against its port and written into the child's actions at its targets.

#include "task_calls/invocations/callable_inputs.h"

#include "callable_test_support.h"

namespace tovik::task_calls {
namespace {

using testing::callable_snapshot;

// Lets the tests write bindings as JSON. MUST makes a malformed binding fail at once, before the
// resolver is called.
std::vector<records::InputBinding> bindings_of(const nlohmann::json& value) {
    return MUST(records::read_from_value<std::vector<records::InputBinding>>(value));
}

// Binds "seed" to a list holding one record, [{"name":"Flat"}]. The innermost braces form the name
// and value pair, the next the object and the outer ones the array.
const nlohmann::json k_seed = {{"input", "seed"}, {"source", {{"kind", "literal"}, {"value", {{{"name", "Flat"}}}}}}};

TEST(CallableInputs, BoundValuesAreWrittenIntoTheChildsActions) {
    // Stands for a value the parent run has already recorded: step "pick", run as "sr-pick",
    // produced {"best": 3} under the output key "items".
    SourceReceipt receipt{"parent", "sr-pick", "pick", "items", {{"best", 3}}, true};
    // The second binding is resolved in stages: step and output key find the receipt, then the
    // pointer "/best" selects 3 from its value.
    auto bindings = bindings_of(
        {k_seed, {{"input", "maximum"},
                  {"source", {{"kind", "step_output"}, {"stepId", "pick"}, {"outputKey", "items"}, {"pointer", "/best"}}}}});
    auto resolved = resolve_callable_inputs(callable_snapshot(), bindings, std::span(&receipt, 1), "parent");
    ASSERT_TRUE(resolved) << resolved.error();
    // Each value lands in the action its port targets: the seed list in the first action and 3 in
    // the second.
    EXPECT_EQ(resolved->actions[0].config, nlohmann::json({{"items", {{{"name", "Flat"}}}}}));
    EXPECT_EQ(resolved->actions[1].config, nlohmann::json({{"maximum", 3}}));
    // Compared as text, so the order of entries and of the members within them is fixed as well as
    // the values.
    EXPECT_EQ(records::write_text(resolved->injected_inputs),
              R"([{"stepId":"a1","inputKey":"/items","inputName":"seed","value":[{"name":"Flat"}]},)"
              R"({"stepId":"a2","inputKey":"/maximum","inputName":"maximum","value":3}])");
    // A literal records only its kind, while a value taken from a step also names the step run, so
    // it can be traced back to its receipt.
    EXPECT_EQ(resolved->provenance["seed"], nlohmann::json({{"kind", "literal"}}));
    EXPECT_EQ(resolved->provenance["maximum"]["stepRunId"], "sr-pick");
}

TEST(CallableInputs, RefusesWhatItCannotBind) {
    struct Case {
        const char* name;
        // A null here means that the snapshot is used unchanged.
        nlohmann::json snapshot_change;  // members merged into the second input port's JSON form
        nlohmann::json bindings;
        std::string error;
    };
    // A valid value for "maximum", so the rows that use it can fail only because of the changed
    // target.
    nlohmann::json maximum_of_five = {{"input", "maximum"}, {"source", {{"kind", "literal"}, {"value", 5}}}};
    // The one-element list is built with json::array because bare braces around a single JSON
    // value may be read as a copy of that value instead of an array.
    const Case cases[] = {
        {"a required input without a value", nullptr, nlohmann::json::array({k_seed}), "maximum is required."},
        {"a source that has not produced its value", nullptr,
         {k_seed, {{"input", "maximum"},
                   {"source", {{"kind", "step_output"}, {"stepId", "later"}, {"outputKey", "items"}}}}},
         "The mapped source for maximum has no recorded value."},
        // The port's default stands in only for a missing binding, never for a source the
        // run has not recorded.
        {"a source that has not produced its value, beside a default",
         {{"interface", {{"inputs", {{"1", {{"default", 7}}}}}}}},
         {k_seed, {{"input", "maximum"},
                   {"source", {{"kind", "step_output"}, {"stepId", "later"}, {"outputKey", "items"}}}}},
         "The mapped source for maximum has no recorded value."},
        // A snapshot whose targets name nothing fails its own checks before any value is written.
        {"a target action that does not exist",
         {{"interface", {{"inputs", {{"1", {{"targets", {{{"kind", "action_config"}, {"actionId", "a9"},
                                                          {"pointer", "/maximum"}}}}}}}}}}},
         {k_seed, maximum_of_five}, "An input target action is missing or disabled."},
        {"a target setting that does not exist",
         {{"interface", {{"inputs", {{"1", {{"targets", {{{"kind", "action_config"}, {"actionId", "a2"},
                                                          {"pointer", "/most"}}}}}}}}}}},
         {k_seed, maximum_of_five},
         "Input configuration bindings may change only existing typed data fields, never selectors, permissions, "
         "approvals, credentials, or execution policy."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json value = records::to_value(callable_snapshot());
        // The null test has to come first, since a constant JSON value cannot be indexed by key
        // when it is null. The "1" in the change is an object key, not an array index, so its
        // members are copied one by one into the second port and the others there stay as they
        // were.
        if (!c.snapshot_change.is_null())
            for (const auto& [key, changed] : c.snapshot_change["interface"]["inputs"]["1"].items())
                value["interface"]["inputs"][1][key] = changed;
        auto snapshot = MUST(records::read_from_value<records::Snapshot>(value));
        // No receipts are passed, so a binding to the step "later" has nothing to find.
        auto resolved = resolve_callable_inputs(snapshot, bindings_of(c.bindings), {}, "parent");
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error(), c.error);
    }
}

// A value within its own 8 MiB bound can still be too large for the call: all the bound
// values together, or the one action it is written into.
TEST(CallableInputs, RefusesValuesThatMakeTheCallOrAnActionTooLarge) {
    struct Case {
        int items;  // of 900,000 characters each
        std::string error;
    };
    // Three items make about 2,700,000 bytes and exceed the 2,097,152 allowed for all inputs
    // together. One item of about 900,000 bytes stays under that, and is then refused by the
    // 262,144 allowed for the action it is written into.
    const Case cases[] = {
        {3, "Callable inputs exceeds its 2097152-byte limit."},
        {1, "Bound action configuration exceeds its 262144-byte limit."},
    };
    nlohmann::json value = records::to_value(callable_snapshot());
    // Raises the field's own limit above 900,000 characters; otherwise the text could be refused
    // for its length before either size limit is reached.
    value["interface"]["inputs"][0]["dataType"]["items"]["fields"]["name"]["dataType"]["maxChars"] = 1000000;
    auto snapshot = MUST(records::read_from_value<records::Snapshot>(value));
    nlohmann::json maximum = {{"input", "maximum"}, {"source", {{"kind", "literal"}, {"value", 5}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        nlohmann::json items = nlohmann::json::array();
        for (int i = 0; i < c.items; ++i)
            items.push_back({{"name", std::string(900'000, 'x')}});
        // Built by hand instead of using k_seed because the size of its value changes with the
        // row.
        nlohmann::json seed = {{"input", "seed"}, {"source", {{"kind", "literal"}, {"value", items}}}};
        auto resolved = resolve_callable_inputs(snapshot, bindings_of({seed, maximum}), {}, "parent");
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error(), c.error);
    }
}

TEST(CallableInputs, AnUnboundInputTakesItsDefault) {
    nlohmann::json value = records::to_value(callable_snapshot());
    // Index 1 is the "maximum" port, which is refused as required in the earlier test when it has
    // neither binding nor default.
    value["interface"]["inputs"][1]["default"] = 7;
    auto snapshot = MUST(records::read_from_value<records::Snapshot>(value));
    auto resolved = resolve_callable_inputs(snapshot, bindings_of(nlohmann::json::array({k_seed})), {}, "parent");
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->inputs.at("maximum"), 7);
    // The source is recorded as "default", so 7 can be told apart from a literal 7 chosen by the
    // caller.
    EXPECT_EQ(resolved->provenance["maximum"], nlohmann::json({{"kind", "default"}}));
}

}  // namespace
}  // namespace tovik::task_calls
