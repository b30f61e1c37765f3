/*
 * Lets a test send a command call and read its answer without a web view. make_call pairs the call
 * with a shared CaughtAnswer, whose mutex guards the kind and body that the responder stores,
 * possibly on another thread. A test dispatches the call, waits, and then reads the answer, most
 * simply as the one line from describe.
 */
#include "ipc/call_harness.h"

#include <chrono>

namespace tovik::ipc::testing {

bool CaughtAnswer::wait() {
    std::unique_lock lock(mutex);
    // Testing kind means an answer that came before the wait is still seen; after a minute without
    // one the result is false.
    return answered.wait_for(lock, std::chrono::minutes(1), [&] { return kind.has_value(); });
}

nlohmann::json CaughtAnswer::value() {
    std::lock_guard lock(mutex);
    return body.to_value();
}

std::string CaughtAnswer::text() {
    std::lock_guard lock(mutex);
    return body.is_text() ? body.text() : body.json().dump();
}

std::string CaughtAnswer::describe() {
    std::optional<platform::shell::AnswerKind> answered_kind;
    {
        // The lock covers only this copy, because text and value lock the same mutex themselves.
        std::lock_guard lock(mutex);
        answered_kind = kind;
    }
    if (!answered_kind)
        return "none";
    if (*answered_kind == platform::shell::AnswerKind::Success)
        return "ok:" + text();
    nlohmann::json error = value();
    return "error:" + (error.is_string() ? error.get<std::string>() : error.dump());
}

TestCall make_call(std::string label, std::optional<std::string> url, std::string command,
                   platform::shell::InvokeBody body) {
    auto answer = std::make_shared<CaughtAnswer>();
    platform::shell::InvokeCall call;
    call.command = command;
    call.body = std::move(body);
    call.webview_label = std::move(label);
    call.page_url = std::move(url);
    call.responder = platform::shell::Responder(
        command, [answer](platform::shell::AnswerKind kind, platform::shell::AnswerBody&& body) {
            std::lock_guard lock(answer->mutex);
            answer->kind = kind;
            answer->body = std::move(body);
            answer->answered.notify_all();
        });
    return TestCall{std::move(call), answer};
}

TestCall make_call(std::string label, std::optional<std::string> url, std::string command,
                   const char* json_body) {
    auto body = json_body ? platform::shell::InvokeBody::from_json_text(json_body).value()
                          : platform::shell::InvokeBody();
    return make_call(std::move(label), std::move(url), std::move(command), std::move(body));
}

}  // namespace tovik::ipc::testing
