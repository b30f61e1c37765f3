/*
 * Checks which callable task configurations are accepted and which message each refused one gets.
 * Each case starts from a valid configuration, changes one thing in it and compares the result of
 * the check with the expected text.
 */
#include "steps/callable_configuration.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "task_calls/callable_test_support.h"

namespace tovik::steps {
namespace {

// Wraps the number 1 in the given number of arrays, so nested(2) is [[1]].
nlohmann::json nested(int levels) {
    nlohmann::json value = 1;
    for (int level = 0; level < levels; ++level)
        value = nlohmann::json::array({std::move(value)});
    return value;
}

TEST(CallableConfiguration, Refusals) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        const char* error;  // empty: passes
    };
    // The value already sits inside four containers: the configuration, inputBindings, its first
    // element and source. With 28 arrays that makes 32 levels, which pass; 29 makes 33, which do
    // not. The 0x digest keeps the length of 64, so length alone cannot decide.
    const Case cases[] = {
        {"as built", [](nlohmann::json&) {}, ""},
        {"innermost value 32 levels deep", [](nlohmann::json& c) { c["inputBindings"][0]["source"]["value"] = nested(28); }, ""},
        {"one level deeper", [](nlohmann::json& c) { c["inputBindings"][0]["source"]["value"] = nested(29); },
         "Callable configuration is too deeply nested or too large."},
        {"upper-case digest", [](nlohmann::json& c) { c["target"]["digest"] = std::string(64, 'A'); },
         "A callable task needs its exact SHA-256 version digest."},
        {"digest with 0x", [](nlohmann::json& c) { c["target"]["digest"] = "0x" + std::string(62, 'a'); },
         "A callable task needs its exact SHA-256 version digest."},
        {"Stop with a capital", [](nlohmann::json& c) { c["failureBehavior"] = "Stop"; },
         "Choose pause, continue, or stop if the reusable task fails."},
        {"not waiting", [](nlohmann::json& c) { c["waitForResult"] = false; },
         "Reusable tasks must wait for their recorded result before continuing."},
        {"one input twice", [](nlohmann::json& c) { c["inputBindings"][1]["input"] = "seed"; },
         "Map each reusable task input only once."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json configuration = task_calls::testing::call_configuration({"callee", "v1", std::string(64, 'a')});
        c.change(configuration);
        auto checked = check_callable_configuration(configuration);
        // A passing check is turned into an empty string, so both outcomes share one comparison.
        EXPECT_EQ(checked.has_value() ? "" : checked.error(), c.error);
    }
}

}  // namespace
}  // namespace tovik::steps
