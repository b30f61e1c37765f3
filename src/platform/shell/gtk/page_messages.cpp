#include "platform/shell/gtk/page_messages.h"

#include <new>

#include "platform/shell/gtk/script_messages.h"

namespace tovik::platform::shell::gtk {

namespace {

void take_script_message(View* view, JSCValue* value, WebKitScriptMessageReply* reply) {
    Result<PageMessage> read = read_page_message(value);
    if (!read) {
        Responder(std::string(), reply_sink(reply, value)).reject_with_text(read.error());
        return;
    }
    PageMessage& message = *read;
    InvokeCall call{
        .command = message.command,
        .body = std::move(message.body),
        .webview_label = view->label,
        .page_url = view->committed_url.empty() ? std::nullopt
                                                : std::optional<std::string>(view->committed_url),
        .responder = Responder(message.command, reply_sink(reply, value)),
        .app = {},
    };
    view->shell->deliver(call);
}

// No exception may cross WebKit's callback: a message that cannot even be read or made
// into a call for want of memory is answered with the sentence where that can be sent.
// Routing answers its own failures (ShellBackend::route_call).
void deliver_script_message(View* view, JSCValue* value, WebKitScriptMessageReply* reply) {
    try {
        take_script_message(view, value, reply);
    } catch (const std::bad_alloc&) {
        try {
            Responder(std::string(), reply_sink(reply, value)).reject_for_want_of_memory();
        } catch (const std::bad_alloc&) {
        }
    }
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* view = static_cast<View*>(data);
    if (!view->messages_held) {
        deliver_script_message(view, value, reply);
        return TRUE;
    }
    // A message that finds no room to wait is handed on at once.
    try {
        view->held_messages.reserve(view->held_messages.size() + 1);
    } catch (const std::bad_alloc&) {
        deliver_script_message(view, value, reply);
        return TRUE;
    }
    view->held_messages.emplace_back(JSC_VALUE(g_object_ref(value)), webkit_script_message_reply_ref(reply));
    return TRUE;
}

}  // namespace

void drop_held_messages(View* view) {
    for (auto& [value, reply] : view->held_messages) {
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
    }
    view->held_messages.clear();
}

// Hands the page's messages that waited to the shell, in the order they came; a message's
// routing may close the view, which then drops the rest.
void release_held_messages(View* view) {
    ++view->body_check;
    view->messages_held = false;
    auto held = std::move(view->held_messages);
    view->held_messages.clear();
    GtkShell::Impl* shell = view->shell;
    const std::string label = view->label;
    for (std::size_t i = 0; i < held.size(); ++i) {
        auto [value, reply] = held[i];
        if (shell->find(label) == view)
            deliver_script_message(view, value, reply);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
    }
}

void connect_page_messages(View* view) {
    const std::string signal = std::string("script-message-with-reply-received::").append(k_message_handler_name);
    g_signal_connect(view->content_manager, signal.c_str(), G_CALLBACK(on_script_message), view);
}

}  // namespace tovik::platform::shell::gtk
