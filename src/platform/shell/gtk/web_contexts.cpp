#include "platform/shell/gtk/web_contexts.h"

#include "platform/shell/gtk/app_scheme.h"

namespace tovik::platform::shell::gtk {

namespace {

WebKitWebContext* new_context(const std::filesystem::path& folder) {
    if (folder.empty())
        return webkit_web_context_new_ephemeral();
    const std::string data = folder.string();
    const std::string cache = (folder / "Cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // WebKitGTK keeps cookies in memory unless told where to store them.
    const std::string cookies = (folder / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

}  // namespace

WebContexts::WebContexts(AppPageServer server, std::filesystem::path app_data_directory)
    : m_server(std::make_unique<AppPageServer>(std::move(server))),
      m_app_data_directory(std::move(app_data_directory).lexically_normal()) {
    m_app = new_context(m_app_data_directory);
    register_app_scheme(m_app, m_server.get());
}

WebContexts::~WebContexts() {
    for (auto& [folder, context] : m_folders)
        if (context != nullptr)
            g_object_remove_weak_pointer(G_OBJECT(context), reinterpret_cast<gpointer*>(&context));
    g_object_unref(m_app);
}

WebKitWebContext* WebContexts::context_for(const std::optional<std::filesystem::path>& data_directory) {
    if (!data_directory)
        return g_object_ref(m_app);
    auto folder = data_directory->lexically_normal();
    if (!m_app_data_directory.empty() && folder == m_app_data_directory)
        return g_object_ref(m_app);
    // A folder's context lives as long as a web view uses it (each holds a reference):
    // the map only points at it, and forgets it when it goes, with its web processes.
    auto [found, made] = m_folders.try_emplace(folder, nullptr);
    if (found->second != nullptr)
        return g_object_ref(found->second);
    // Website data contexts never serve the app origin: a website pane cannot load
    // Tovik's pages at all.
    WebKitWebContext* context = new_context(folder);
    // Nor do they download anything: a file a website answers with (a link, an address that
    // is a file) would be written into the user's folders without anyone asking for it.
    // The pane's own response policy tells a page load that met a file; this is the rest.
    g_signal_connect(context, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         webkit_download_cancel(download);
                     }),
                     nullptr);
    found->second = context;
    g_object_add_weak_pointer(G_OBJECT(context), reinterpret_cast<gpointer*>(&found->second));
    return context;
}

}  // namespace tovik::platform::shell::gtk
