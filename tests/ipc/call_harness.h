#pragma once
// Builds calls as the shell hands them over and catches their one answer.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell/invoke_call.h"

namespace tovik::ipc::testing {

// The page the workspace window shows, from which calls are admitted.
inline const std::string workspace_url = "tovik://localhost/index.html";

struct CaughtAnswer {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<platform::shell::AnswerKind> kind;
    platform::shell::AnswerBody body;

    // Waits up to a minute; false when no answer came.
    bool wait();
    // The answer as a JSON value (a written text read back, its keys then sorted).
    nlohmann::json value();
    // The answer as compact JSON text as the page receives it: a written text unchanged.
    std::string text();
    // "ok:<json>" or "error:<text>", or "none" when unanswered.
    std::string describe();
};

struct TestCall {
    platform::shell::InvokeCall call;
    std::shared_ptr<CaughtAnswer> answer;
};

TestCall make_call(std::string label, std::optional<std::string> url, std::string command,
                   platform::shell::InvokeBody body);
TestCall make_call(std::string label, std::optional<std::string> url, std::string command,
                   const char* json_body);

}  // namespace tovik::ipc::testing
