#include "platform/shell/gtk/front_request_watch.h"

#include <utility>

#include <gio/gio.h>

namespace tovik::platform::shell::gtk {

namespace {

// A request sets the file's times, which GIO tells at once as a change of its
// attributes, whether the file was there or made by the request; its contents are never
// looked at.
void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED)
        (*static_cast<std::function<void()>*>(data))();
}

}  // namespace

FrontRequestWatch::FrontRequestWatch(const std::filesystem::path& file, std::function<void()> on_request)
    : m_on_request(std::move(on_request)) {
    GFile* watched = g_file_new_for_path(file.c_str());
    m_monitor = g_file_monitor_file(watched, G_FILE_MONITOR_NONE, nullptr, nullptr);
    g_object_unref(watched);
    if (m_monitor != nullptr)
        g_signal_connect(m_monitor, "changed", G_CALLBACK(on_changed), &m_on_request);
}

FrontRequestWatch::~FrontRequestWatch() {
    if (m_monitor == nullptr)
        return;
    g_signal_handlers_disconnect_by_data(m_monitor, &m_on_request);
    g_file_monitor_cancel(m_monitor);
    g_object_unref(m_monitor);
}

}  // namespace tovik::platform::shell::gtk
