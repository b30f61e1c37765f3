#pragma once
// The desktop backend of the shell: GTK 3 windows, each holding one WebKitGTK 4.1 web
// view. Tovik's pages come from the custom scheme tovik://localhost/, which the program
// itself serves; pages call commands through a script message handler and receive events
// through a dispatch function (README.md in this folder has the page contract).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/backend.h"

typedef struct _WebKitWebView WebKitWebView;

namespace tovik::platform::shell::gtk {

// The answer to one request for a file of the app origin.
struct AppPageResponse {
    std::string content_type;  // a full Content-Type value, "text/html; charset=utf-8"
    std::string body;
    // Sent as the Content-Security-Policy header when present.
    std::optional<std::string> content_security_policy;
};

// Serves the app origin: given the path of a tovik://localhost/ address as the engine
// reports it (percent-encoded; no query), the file to answer, or a sentence that becomes
// the failed load's error. Main thread.
using AppPageServer = std::function<Result<AppPageResponse>(std::string_view path)>;

struct GtkShellOptions {
    AppPageServer serve_app_page;
    // Where the app's own pages keep their storage; empty keeps it in memory only.
    std::filesystem::path app_data_directory;
    // The icon of every window: 32 x 32 pixels, 8-bit RGBA, rows top to bottom (4,096
    // bytes). Empty: no icon.
    std::string window_icon_rgba;
};

// The thread that calls create() is the main thread. Elsewhere, every Shell method that
// concerns windows and can fail fails with "The shell's windows belong to the main
// thread." (evaluate_script_for_text, clear_website_data and capture_png hand that to
// `done` at once), while find_window, labels and current_url, which cannot fail, are
// answered on the main thread, the caller waiting up to 15 seconds; when the main thread
// cannot answer in that time or the shell is closing, they write the reason to standard
// error and answer nothing.
// From the moment the shell is closing, no window opens and no page starts a load:
// create_window and load_url fail with "Tovik is closing its windows." (ErrorKind::closing),
// and a page's own navigations and the windows it asks for are refused, so that WebKit
// starts no process while the program's end waits for its processes.
// Closing the last visible window by hand ends the event loop with code 0 (a window owned
// by another closes with it and counts for nothing then); the shell is closing from the
// moment the loop is asked to end.
class GtkShell final : public ShellBackend {
public:
    // Opens the display. Fails with "No display is available for the Tovik window."
    // when GTK cannot open one.
    static Result<std::unique_ptr<GtkShell>> create(GtkShellOptions options);
    ~GtkShell() override;

    Result<> create_window(const WindowOptions& options) override;
    std::optional<WindowInfo> find_window(std::string_view label) const override;
    std::vector<std::string> labels() const override;
    // The address of the page that the web view has committed; a navigation that has
    // started but not committed yet leaves the old page's address.
    std::optional<std::string> current_url(std::string_view label) const override;
    Result<> load_url(std::string_view label, std::string_view url) override;
    Result<> evaluate_script(std::string_view label, std::string_view script) override;
    void evaluate_script_for_text(std::string_view label, std::string_view script,
                                  std::function<void(Result<std::string>)> done) override;
    void clear_website_data(std::string_view label, std::function<void(Result<>)> done) override;
    void capture_png(std::string_view label, std::function<void(Result<std::string>)> done) override;
    // A window's size as GTK reports it; a pane's as it was placed.
    Result<Size> inner_size(std::string_view label) const override;
    Result<> set_pane_bounds(std::string_view label, Position position, Size size) override;
    Result<WindowFrame> window_frame(std::string_view label) const override;
    Result<> move_window(std::string_view label, Position position) override;
    Result<> set_title(std::string_view label, std::string_view title) override;
    Result<> show(std::string_view label) override;
    Result<> hide(std::string_view label) override;
    Result<> focus(std::string_view label) override;
    Result<> hold_input(std::string_view label, std::chrono::milliseconds duration) override;
    Result<> stop_page(std::string_view label, LoadUnderWay load = LoadUnderWay::stopped) override;
    Result<> start_dragging(std::string_view label) override;
    Result<> close(std::string_view label) override;
    void emit_event(std::string_view name, const nlohmann::json& payload) override;
    void emit_event_text(std::string_view name, std::string payload) override;
    void post_to_main(std::function<void()> task) override;
    bool is_main_thread() const override;
    void exit(int code) override;
    std::stop_token closing() const override;
    // SIGTERM, SIGINT and SIGHUP end the loop with code 0, and one received before it runs ends it
    // at once (platform/termination_signals.h). `ready` runs only inside the loop: a loop
    // that an exit asked for earlier keeps from running lets go of it unrun.
    int run_event_loop(std::function<void()> ready) override;
    void end_application() override;

    struct Impl;

    // create_window for a window that a page opens: its web view shares `opener`'s web
    // process and session. Answers the new web view. Main thread.
    Result<WebKitWebView*> create_related_window(const WindowOptions& options, WebKitWebView* opener);

private:
    explicit GtkShell(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

}  // namespace tovik::platform::shell::gtk
