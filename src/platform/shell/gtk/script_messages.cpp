#include "platform/shell/gtk/script_messages.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "platform/shell/event_payload.h"
#include "platform/shell/gtk/main_thread.h"

namespace tovik::platform::shell::gtk {

namespace {

// Compact JSON; text that is not valid UTF-8 is repaired rather than thrown about.
std::string to_text(const nlohmann::json& value) { return event_payload_text(value); }

// The reply and the context in which its answer is made. Released on the main thread
// whichever thread drops the last reference, since WebKit objects live there.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), context(c) {
        webkit_script_message_reply_ref(reply);
        g_object_ref(context);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        run_on_main([reply = reply, context = context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }
};

}  // namespace

Result<PageMessage> read_page_message(JSCValue* value) {
    PageMessage message;
    char* text = jsc_value_to_json(value, 0);
    // The engine answers nothing for a value it cannot write as JSON (too deep for its own
    // writer, for one); such a message is no more readable than one the reader refuses.
    if (text == nullptr)
        return fail("The page message could not be read as JSON.");
    Result<nlohmann::json> read = tovik::json::parse(text);
    g_free(text);
    if (!read)
        return fail(std::move(read.error()));
    nlohmann::json& parsed = *read;
    if (!parsed.is_object())
        return message;
    auto command = parsed.find("cmd");
    if (command != parsed.end() && command->is_string())
        message.command = command->get<std::string>();
    auto args = parsed.find("args");
    if (args != parsed.end())
        message.body = InvokeBody::from_json(std::move(*args));
    return message;
}

AnswerSink reply_sink(WebKitScriptMessageReply* reply, JSCValue* message) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    return [pending](AnswerKind kind, AnswerBody&& body) {
        // A written answer goes into the envelope as it stands, keeping its key order.
        std::string envelope = kind == AnswerKind::Success ? R"({"ok":)" : R"({"error":)";
        envelope += body.is_text() ? body.text() : to_text(body.json());
        envelope += '}';
        run_on_main([pending, text = std::move(envelope)] {
            // The envelope travels as its JSON text, which the page reads: WebKit carries a
            // reply object to the page's process without keeping the order of its keys.
            JSCValue* result = jsc_value_new_string(pending->context, text.c_str());
            webkit_script_message_reply_return_value(pending->reply, result);
            g_object_unref(result);
        });
    };
}

std::string event_dispatch_script(std::string_view name, std::string_view payload) {
    std::string script = "(() => { const dispatch = window.__tovikDispatchEvent; if (typeof dispatch === "
                         "'function') dispatch(" +
                         to_text(nlohmann::json(std::string(name))) + ", ";
    script.append(payload).append("); })();");
    return script;
}

}  // namespace tovik::platform::shell::gtk
