#pragma once
// The WebKit web contexts of the shell: one for the app's own pages, which alone serves
// the app origin, and one per website-data folder, each with its own persistent website
// data manager so that every browser profile keeps its cookies and storage apart.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include <webkit2/webkit2.h>

#include "platform/shell/gtk/gtk_shell.h"

namespace tovik::platform::shell::gtk {

// Main thread only. Owns the app context; web views keep their own references, which alone
// keep a website-data folder's context.
class WebContexts {
public:
    WebContexts(AppPageServer server, std::filesystem::path app_data_directory);
    ~WebContexts();
    WebContexts(const WebContexts&) = delete;
    WebContexts& operator=(const WebContexts&) = delete;

    // A reference to the context of `data_directory`, which the caller lets go of once the
    // web view it makes with it holds its own; none, or the app pages' own folder, gives
    // the app context. A website-data folder's context is made when no web view uses the
    // folder, and goes, with its web processes, when the last web view using it has gone;
    // it downloads nothing (every download it starts is cancelled at once).
    WebKitWebContext* context_for(const std::optional<std::filesystem::path>& data_directory);
    // Whether `context` is the app context, the only one that shows the app's own pages.
    bool is_app_context(const WebKitWebContext* context) const { return context == m_app; }

private:
    std::unique_ptr<AppPageServer> m_server;  // a stable address for the scheme handler
    std::filesystem::path m_app_data_directory;
    WebKitWebContext* m_app = nullptr;
    std::map<std::filesystem::path, WebKitWebContext*> m_folders;  // weak: null once gone
};

}  // namespace tovik::platform::shell::gtk
