#include "platform/shell/gtk/link_opener_script.h"

#include <string>

#include <nlohmann/json.hpp>

#include "platform/shell/gtk/script_messages.h"
#include "platform/shell/link_opener.h"

namespace tovik::platform::shell::gtk {

namespace {

// The listener sits on the window in the bubbling phase, so it hears a click after every
// listener of the page: a link that the page opened itself (and whose default it
// prevented) is left alone, and each click asks for one opening at most. The page's own
// navigation is suppressed whether or not the shell grants the request, so a refused
// request opens nothing at all. The answer is not waited for: a refusal changes nothing.
std::string link_opener_script() {
    return R"js((() => {
  const outside = ['http://', 'https://', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || !(event.target instanceof Element)) return;
    const link = event.target.closest('a[href], area[href]');
    if (!link || String(link.target).toLowerCase() !== '_blank') return;
    const address = String(link.href);
    if (!outside.some((start) => address.startsWith(start))) return;
    event.preventDefault();
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[)js" +
           nlohmann::json(k_message_handler_name).dump() + R"js(];
    if (!handler) return;
    Promise.resolve(handler.postMessage({ cmd: )js" +
           nlohmann::json(std::string(k_open_link_command)).dump() + R"js(, args: { url: address } })).catch(() => {});
  });
})();)js";
}

}  // namespace

void add_link_opener_script(WebKitUserContentManager* content_manager, const char* world) {
    const std::string code = link_opener_script();
    WebKitUserScript* script =
        world != nullptr
            ? webkit_user_script_new_for_world(code.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(code.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);
}

}  // namespace tovik::platform::shell::gtk
