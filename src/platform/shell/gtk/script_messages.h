#pragma once
// The page side of a call: reading a script message into a command and its arguments,
// answering it through the message's reply, and the script that delivers an event.

#include <string>
#include <string_view>

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json_fwd.hpp>

#include "platform/shell/invoke_call.h"
#include "support/result.h"

namespace tovik::platform::shell::gtk {

// The name of the message handler: pages call window.webkit.messageHandlers.tovik.
inline constexpr const char* k_message_handler_name = "tovik";
// The isolated script world of a website pane's page bridge: it sees the page's DOM, but
// the page's own scripts see neither its functions nor its message handler.
inline constexpr const char* k_bridge_world = "tovik-page-bridge";

struct PageMessage {
    std::string command;  // empty when the message names none
    InvokeBody body;      // the "args" member, null when absent
};

// Reads {cmd, args} from the message value through the program's JSON reader, so a message
// nested deeper than the reader allows is refused with the reader's text (which the shell
// answers to the page) and never reaches a command; so is a value the engine cannot write
// as JSON at all. Main thread.
Result<PageMessage> read_page_message(JSCValue* value);

// An answer sink that replies to the page once, on the main thread, with {"ok": value}
// or {"error": value}. It keeps the reply and its script context alive until then (or
// until the sink is dropped unanswered, when WebKit rejects the page's promise itself).
// The sink may be called from any thread. Main thread to make.
AnswerSink reply_sink(WebKitScriptMessageReply* reply, JSCValue* message);

// The script that hands an event to the page: window.__tovikDispatchEvent(name, payload)
// when the page defines it, `payload` the text event_payload_text gives. Any thread.
std::string event_dispatch_script(std::string_view name, std::string_view payload);

}  // namespace tovik::platform::shell::gtk
