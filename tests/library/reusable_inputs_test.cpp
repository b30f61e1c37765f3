// A reusable interface may write only into actions of its own release, named there by
// their release identities.

#include "library/reusable_inputs.h"

#include <gtest/gtest.h>

#include "records/engine/json_forms.h"

namespace tovik::library {
namespace {

records::InputPort input(std::string name, std::vector<records::InputTarget> targets) {
    records::InputPort port;
    port.name = std::move(name);
    // Read from port.name because the parameter has just been moved from.
    port.label = port.name;
    port.data_type = records::BooleanType{};
    port.targets = std::move(targets);
    return port;
}

records::Interface interface_of(std::vector<records::InputPort> inputs) {
    records::Interface interface;
    interface.inputs = std::move(inputs);
    records::OutputPort output;
    output.name = "found";
    output.label = "Found";
    output.data_type = records::BooleanType{};
    // The source has the same id as an action that gets renamed, so a rename that reached the
    // outputs would show up in the compared texts.
    output.source = {"step_a", "items", std::nullopt};
    interface.outputs.push_back(output);
    return interface;
}

const records::InputTarget config_of_a = records::ActionConfigTarget{"step_a", "/items"};
const records::InputTarget config_of_b = records::ActionConfigTarget{"step_b", "/maximum"};
// Names a plan step that exists nowhere. It is accepted all the same, even with no identities,
// since only action targets are looked up.
const records::InputTarget unknown_step = records::StepInputTarget{"plan-nowhere", "items"};

TEST(CheckReusableInputsInRelease, RenamesActionTargetsAndKeepsTheRest) {
    const ActionIdentities identities = {{"step_a", "step-1"}, {"step_b", "step-2"}};
    auto given = interface_of({input("list", {config_of_a, unknown_step}), input("limit", {config_of_b})});
    auto renamed = check_reusable_inputs_in_release(given, identities);
    ASSERT_TRUE(renamed) << renamed.error();

    // Starts as a copy of the given interface and changes just the two action ids. Comparing the
    // whole written form then catches any other change, such as a lost target, a new order or an
    // altered path.
    auto expected = given;
    expected.inputs[0].targets[0] = records::ActionConfigTarget{"step-1", "/items"};
    expected.inputs[1].targets[0] = records::ActionConfigTarget{"step-2", "/maximum"};
    // A step input target and the output sources are not looked at.
    EXPECT_EQ(records::write_text(*renamed), records::write_text(expected));
}

TEST(CheckReusableInputsInRelease, RefusesAnActionOutsideTheRelease) {
    struct Case {
        const char* name;
        records::Interface interface;
        // In the first row step_a is known and step_b is not: one unknown action refuses the whole
        // interface, and no half-renamed copy is returned. An empty map is no fault in itself, as
        // the last two rows show.
        ActionIdentities identities;
        bool accepted;
    } const cases[] = {
        {"second target unknown", interface_of({input("list", {config_of_a, config_of_b})}), {{"step_a", "step-1"}},
         false},
        {"no identities at all", interface_of({input("list", {config_of_a})}), {}, false},
        {"only step inputs, no identities", interface_of({input("list", {unknown_step})}), {}, true},
        {"no inputs", interface_of({}), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto renamed = check_reusable_inputs_in_release(c.interface, c.identities);
        // Stops the test on a mismatch, so error() below is not read from a result that holds a
        // value.
        ASSERT_EQ(renamed.has_value(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(renamed.error(), "A reusable input references an action outside this release.");
        }
    }
}

}  // namespace
}  // namespace tovik::library
