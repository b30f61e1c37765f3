#pragma once
// The desktop shell as Tovik's code sees it: windows and web views addressed by label,
// events to app pages, and the main thread. Backends: gtk/ (the desktop program) and
// headless/ (tests, developer tools, the agent mode).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::platform::shell {

// Logical pixels.
struct Size {
    int width = 0;
    int height = 0;
};

// Logical pixels from the top left corner of a window's content area.
struct Position {
    int x = 0;
    int y = 0;
};

enum class Visibility { Visible, Hidden };

// How much of its window a pane covers.
enum class PaneExtent {
    bounds,        // the place and size it was given (WindowOptions, set_pane_bounds)
    whole_window,  // the window's whole content, whatever size the window takes
};

enum class PageLoad { Started, Committed, Finished };

// Why a top-level page of a web view did not load.
enum class LoadFailureCause {
    http_error,           // the main document answered 4xx or 5xx (status_code, status_text)
    connection_refused,   // nothing accepted the connection at the address
    host_not_found,       // the name does not resolve
    certificate_refused,  // the site's TLS certificate was not accepted
    too_many_redirects,
    unreachable,          // no route to the address, or it never answered the connection
    cut_off,              // the connection ended before the page arrived
    blocked_by_policy,    // the network road of the web view refused the destination
    sign_in_challenge,    // the page asks for a user name and password (status_code, challenge)
    file_download,        // the address answers with a file to download, not a page (file)
    no_page,              // the answer holds no page by its status: 204, 205, 304 (status_code, status_text)
    undecodable_page,     // the page came in a content coding that did not decode (content_coding)
    page_process_ended,   // the web process that held the page ended, and the page with it (process_end)
    other,                // `detail` holds the engine's own text
};

// Why the web process of a page ended.
enum class PageProcessEnd {
    crashed,          // it ended by itself or was killed from outside
    out_of_memory,    // the engine ended it for using more memory than it allows
    ended_by_tovik,   // stop_page ended it for not answering
};

// The user name and password a page asks for: the scheme ("Basic") and its realm.
struct SignInChallenge {
    std::string scheme;
    std::string realm;
};

// A file an address answers with: its type and the name it would be saved under.
struct AnsweredFile {
    std::string mime_type;
    std::string file_name;
};

struct PageLoadFailure {
    std::string url;  // the address that was being loaded
    LoadFailureCause cause = LoadFailureCause::other;
    int status_code = 0;      // http_error only
    std::string status_text;  // http_error only: "Not Found"
    std::string detail;       // the engine's text, for `other`
    std::string retry_after;  // http_error only: the answer's Retry-After, when it came
    SignInChallenge challenge;  // sign_in_challenge only
    AnsweredFile file;          // file_download only
    std::string content_coding;  // undecodable_page only: the answer's Content-Encoding ("gzip")
    PageProcessEnd process_end = PageProcessEnd::crashed;  // page_process_ended only
    // Whether the load failed before any page of it replaced the one the view showed,
    // which then still stands (a refused connection); false when unknown.
    bool earlier_page_kept = false;
    // Whether the failure is the top-level document's. False for a resource of a page that
    // came (a picture or a script's fetch that asks for a sign-in): told as a fact, it ends
    // no load, and the page goes on without that resource.
    bool main_document = true;
};

// The dialogs a page's own script may open (window.alert, confirm and prompt), and the other
// requests the engine would put to a person for the page: to print it (window.print), to
// choose a file (an <input type="file">), and to allow what only a person may allow (its
// location, notifications, the camera or the microphone).
// What Shell::stop_page does with a load under way when it is asked: stops it (the page it
// was bringing never comes), or lets it come (a form the page was already sending arrives).
enum class LoadUnderWay { stopped, kept };

enum class ScriptDialogKind { alert, confirm, prompt, print, file_chooser, permission };

// A dialog a page opened and what it said, as the page wrote it; for a permission, what it
// asked for: "location", "notifications", "camera", "microphone", "camera and microphone",
// "screen", or "permission" for any other.
struct ScriptDialog {
    ScriptDialogKind kind = ScriptDialogKind::alert;
    std::string message;
};

class Shell;
struct WindowOptions;

// A page's request to open a new window (window.open, a link to another target).
struct NewWindowRequest {
    std::string url;
};

// Where a window lies on the screen and how big it is with its frame, in logical pixels.
struct WindowFrame {
    Position position;
    Size size;
};

struct WindowOptions {
    std::string label;  // also the label of the window's one web view
    std::string url;    // the first page, e.g. "tovik://localhost/index.html"
    std::string title;
    Size size;
    std::optional<Size> min_size;
    Visibility visibility = Visibility::Visible;
    // Asked on the main thread before every navigation of the web view, the first load
    // included, with the address it would load; false cancels the navigation. None
    // allows every address.
    std::function<bool(std::string_view url)> navigation_filter;
    // Told on the main thread when a page of the web view starts loading, when its document
    // has replaced the one shown before (its scripts run from then on), and when it has
    // finished, with its address.
    std::function<void(PageLoad event, std::string_view url)> page_load_observer;
    // Told on the main thread when a top-level load fails (before it finishes), or when
    // the main document of a load that commits answered an HTTP error status. A load
    // that a newer one replaced, or that the navigation filter refused, is no failure.
    // The engine shows no error page of its own for a failed load: the view keeps what
    // it showed, and the page it never loaded runs no script. A view with this observer
    // answers no sign-in challenge (it shows no password prompt: the challenge is the
    // load's failure); a website pane's view downloads nothing (an address that answers
    // with a file is the load's failure). A resource of a page asking for a sign-in is told
    // too, with `main_document` false. A main document whose answer holds no page (204,
    // 205, 304), or whose content coding did not decode (the engine then has its bytes
    // undecoded), is the load's failure; the script messages of a page that came in a
    // content coding wait until its first bytes have been looked at. A website pane's web
    // process that ends (a crash, the engine's memory limit, stop_page) is told too, with
    // the address of the page it held, as page_process_ended: the view then shows nothing,
    // and its next load starts a fresh web process. Nothing is told once the shell is closing.
    std::function<void(const PageLoadFailure& failure)> load_failure_observer;
    // Set for a website pane: its page's alert, confirm and prompt dialogs, and the engine's
    // print dialog, file chooser and permission questions for it, are never shown and never
    // accepted. Each is dismissed at once (confirm answers false, prompt null, the print is
    // not made, no file is chosen, the permission is denied, as Cancel would) and told here
    // on the main thread before the page's script goes on; the engine's color chooser is
    // cancelled untold. A page that asks before it unloads is let go, so that a navigation
    // is never held by it. Without an observer the engine shows the dialogs to the person.
    std::function<void(const ScriptDialog& dialog)> script_dialog_observer;
    // Where the web view keeps cookies, storage and caches; web views given the same
    // folder share them. None: the store of the app's own pages.
    std::optional<std::filesystem::path> data_directory;
    // Set for a website pane: this script runs at the start of every top-level document,
    // before the page's own scripts, in an isolated script world of its own. Calls are
    // then accepted only from that world (the page's own scripts find no message
    // handler), every script evaluated in the web view runs in that world, the view never
    // loads the app origin, opens no new window and receives no event.
    std::optional<std::string> page_bridge_script;
    // Set beside the bridge: this script runs at the start of every top-level document,
    // before the page's own scripts, in the page's own world. It can reach no message
    // handler; what it knows of the page it tells the bridge through the page's DOM.
    std::optional<std::string> page_activity_script;
    // The HTTP proxy ("http://127.0.0.1:{port}") through which the web views of this data
    // folder reach the network; none connects directly. Applies to the whole folder.
    std::optional<std::string> network_proxy;
    // Set for a pane: the web view is laid over the content of the window with this label
    // at `position`, `size` big (it may reach past the window's edges, which clip it),
    // instead of getting a window of its own. The title and minimum size do not apply. A
    // pane is shown, hidden and closed on its own and is closed with its window. Website
    // panes lie above the panes of app pages; among equals the later one lies above.
    std::optional<std::string> parent;
    Position position;
    // For a pane that covers its whole window: it then follows the window's size as the
    // window is resized, and its page sees each change as a resize of its viewport, as the
    // page of a window of its own would; its position and size apply only to a backend
    // that lays out no window.
    PaneExtent extent = PaneExtent::bounds;
    // For a window: the window it belongs to, stays in front of and is closed with.
    std::optional<std::string> owner;
    // Told on the main thread when the page's title changes.
    std::function<void(std::string_view title)> title_observer;
    // Told on the main thread as each request of the web view's page starts (a document,
    // a sub-resource, a fetch, a beacon), with the address it asks for. The headless backend
    // sends no requests.
    std::function<void(std::string_view url)> request_observer;
    // Told on the main thread when a navigation of the web view that its filter allowed
    // sends content to the website (an HTTP POST, as a form sent with method "post" is),
    // with the address it is sent to, before the page is asked to unload: the page that
    // answers can be had again only by sending that content again. The headless backend
    // sends no requests.
    std::function<void(std::string_view url)> form_send_observer;
    // Set for a website pane: asked on the main thread for each window its page asks to
    // open; the options of the window to open for the request, or none to refuse it. The
    // window shares the pane's website data and session, shows the requested address,
    // gets no page bridge and no events, and never loads the app origin. It waits hidden
    // until its page is ready to be shown; then it takes the size the page asked for in
    // its window features, if any, as its inner size (within `min_size`), and is shown
    // when its visibility is Visible. Without a handler every request is refused.
    std::function<std::optional<WindowOptions>(Shell& shell, const NewWindowRequest& request)> new_window_handler;
    // For a window given by a new-window handler: told on the main thread, with the
    // shell's text, when the window could not be built; the page then gets no window.
    std::function<void(std::string_view error)> build_failure_observer;
};

struct WindowInfo {
    std::string label;
    std::string title;
    Visibility visibility = Visibility::Visible;
};

// The failure every backend gives a label that names no window or web view:
// "No window or web view is labelled {label}."
inline Failure unknown_label(std::string_view label) {
    return fail("No window or web view is labelled " + std::string(label) + ".");
}

// Labels name windows and web views. A window made by create_window holds one web view
// under the window's own label. Methods that take a label fail with
// unknown_label(label) when none is.
//
// Threads: the window and web view methods belong to the main thread (the headless
// backend also accepts any other). Work from another thread reaches them by being posted
// there and answered back (call_on_main in main_thread_call.h waits for the answer with a
// deadline, gives up at once when the shell is closing or runs no posted tasks, and on the
// main thread itself does the work at once). No
// backend answers "absent"
// because of the thread a call came from: off the main thread the GTK backend fails a
// method that answers a Result, or hands `done` a failure, with "The shell's windows
// belong to the main thread."; find_window, labels and current_url, which cannot fail,
// it answers on the main thread, waiting for the answer. emit_event, post_to_main, exit
// and closing may be called from any thread.
class Shell {
public:
    virtual ~Shell() = default;

    // Fails with "A window labelled {label} already exists." when the label is taken.
    virtual Result<> create_window(const WindowOptions& options) = 0;
    virtual std::optional<WindowInfo> find_window(std::string_view label) const = 0;
    // The labels of every open window and web view, in no particular order.
    virtual std::vector<std::string> labels() const = 0;

    // The URL that the web view has committed, as the engine reports it; nothing when
    // there is no such web view or it has loaded nothing yet.
    virtual std::optional<std::string> current_url(std::string_view label) const = 0;
    // Loads `url` in the web view. In a website pane, until that load commits or ends, the
    // page it leaves goes nowhere by itself (a timer's or a refresh's move is refused; a
    // person's click and the website's redirects still go), so that the document that comes
    // is the one this load asked for.
    virtual Result<> load_url(std::string_view label, std::string_view url) = 0;
    // Starts the script in the page's main world (in a website pane: in the page bridge's
    // isolated world) and does not wait for it.
    virtual Result<> evaluate_script(std::string_view label, std::string_view script) = 0;

    // Evaluates the script as evaluate_script does and answers its value, which must be a
    // text; `done` runs once on the main thread with the text or the failure. Main thread.
    virtual void evaluate_script_for_text(std::string_view label, std::string_view script,
                                          std::function<void(Result<std::string>)> done) = 0;

    // Deletes every kind of website data (cookies, storage, caches) of the web view's data
    // folder, and so of every web view that shares it. `done` runs once on the main thread
    // with the outcome. Main thread.
    virtual void clear_website_data(std::string_view label, std::function<void(Result<>)> done) = 0;
    // The visible area of the web view as PNG bytes; `done` runs once on the main thread.
    // Main thread.
    virtual void capture_png(std::string_view label, std::function<void(Result<std::string>)> done) = 0;

    // The size of the window's content area, in logical pixels.
    virtual Result<Size> inner_size(std::string_view label) const = 0;
    // A window's place and size with its frame, and moving it there.
    virtual Result<WindowFrame> window_frame(std::string_view label) const = 0;
    virtual Result<> move_window(std::string_view label, Position position) = 0;
    // Moves and resizes a pane over its window; fails with "{label} is not a pane." for a
    // window of its own.
    virtual Result<> set_pane_bounds(std::string_view label, Position position, Size size) = 0;

    virtual Result<> set_title(std::string_view label, std::string_view title) = 0;
    virtual Result<> show(std::string_view label) = 0;
    virtual Result<> hide(std::string_view label) = 0;
    // Raises the window and gives it the keyboard focus.
    virtual Result<> focus(std::string_view label) = 0;
    // The web view takes no click, key, scroll, touch, drag or drop until it has drawn its
    // next frame (it is not on the screen before), nor any made within `duration` of that
    // frame, whenever the program takes it: input that reaches it meanwhile (a click a person
    // aimed at what lay there before it appeared) is dropped, not delivered. Main thread.
    virtual Result<> hold_input(std::string_view label, std::chrono::milliseconds duration) = 0;
    // Stops the load under way in the web view (unless `load` keeps it), and every load its
    // page begins by itself from then on (a script or a refresh, not a person's click), until the view is next
    // asked to load an address or to start a script (evaluate_script); a web view whose page does not answer a script within a
    // second (a script that never ends, a page that took all its memory) has its web process
    // ended. Main thread.
    virtual Result<> stop_page(std::string_view label, LoadUnderWay load = LoadUnderWay::stopped) = 0;
    // Lets the window follow the pointer until the button is released, as a press on
    // its title bar would, from the press on the view that is still held; fails with a
    // sentence, moving nothing, once that button is up.
    virtual Result<> start_dragging(std::string_view label) = 0;
    virtual Result<> close(std::string_view label) = 0;

    // Sends the event to every web view whose current URL is on the app origin
    // (is_app_page_url), never to a website pane. Any thread.
    virtual void emit_event(std::string_view name, const nlohmann::json& payload) = 0;
    // The same with the payload already written: `payload` is the text event_payload_text
    // gives for it (an EventPayloadObject's), which is sent as it stands. Any thread.
    virtual void emit_event_text(std::string_view name, std::string payload) = 0;

    // Whether an event sent may reach anything: a page, or a record of the events that is
    // read. A shell that answers false drops every event, so work done only to send one may
    // be left undone. Any thread.
    virtual bool receives_events() const { return true; }

    // Runs `task` on the main thread, after the current event. Any thread.
    virtual void post_to_main(std::function<void()> task) = 0;

    // Whether anything runs the tasks that post_to_main queues. Only a shell built for a
    // tool without an event loop says no: work that would wait there for the main thread
    // then gives up at once instead of waiting out its deadline. Any thread.
    virtual bool runs_posted_tasks() const { return true; }

    // Whether the calling thread is the one that runs the tasks post_to_main queues, so
    // that work it waited for there would wait for itself. Any thread.
    virtual bool is_main_thread() const = 0;

    // Ends the event loop, which then returns `code`. Any thread.
    virtual void exit(int code) = 0;

    // Stopped once the event loop has been asked to end (exit, the last window closed by
    // hand, a signal) or the shell has gone: from then on the main thread may never run a
    // task posted to it nor finish what it started, so work that waits for the main thread
    // stops waiting. Any thread.
    virtual std::stop_token closing() const = 0;
};

}  // namespace tovik::platform::shell
