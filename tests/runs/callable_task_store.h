#pragma once
// The runs tests' store with the callable commands beside the run engine's: local tasks
// saved and applied through the task commands, and the typed list of named items their
// reusable interfaces declare.

#include <string>

#include <nlohmann/json.hpp>

#include "run_test_support.h"
#include "runs/calls/callable_commands.h"

namespace tovik::runs::testing {

// A list of at most `most` objects with a required text `name`.
inline nlohmann::json listing_list(int most) {
    nlohmann::json name = {{"dataType", {{"type", "text"}, {"maxChars", 80}}}, {"required", true}};
    return {{"type", "array"}, {"maxItems", most}, {"items", {{"type", "object"}, {"fields", {{"name", name}}}}}};
}

class CallableTaskStore : public RunStore {
protected:
    CallableTaskStore() { register_callable_commands(table); }

    nlohmann::json ok(const std::string& command, const nlohmann::json& body) {
        workers::testing::Answer answer = call_with_app(command, body.dump());
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return answer.value;
    }
    std::string refused(const std::string& command, const nlohmann::json& body) {
        workers::testing::Answer answer = call_with_app(command, body.dump());
        EXPECT_FALSE(answer.ok) << command << " answered " << answer.value.dump();
        return answer.error;
    }

    // A local task saved with the task commands and its first plan applied.
    std::string save_task(const std::string& name, const nlohmann::json& steps) {
        nlohmann::json saved = ok("save_worker", {{"input", {{"name", name}, {"purpose", "Lists things"},
                                                              {"scheduleType", "manual"}, {"steps", steps}}}});
        std::string id = saved["worker"]["id"].get<std::string>();
        nlohmann::json draft = ok("begin_plan_edit", {{"workerId", id}});
        ok("activate_plan_draft",
           {{"input", {{"workerId", id}, {"draftVersionId", draft["id"]}, {"steps", draft["plan"]["steps"]}}}});
        return id;
    }
};

}  // namespace tovik::runs::testing
