#pragma once
// The shell without a screen: windows and web views are records in memory. Tests, the
// command-line developer tool and the agent mode use it; a test delivers a call "from"
// any label and URL and reads what the shell was asked to do.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/shell/backend.h"

namespace tovik::platform::shell::headless {

struct LoadRecord {
    std::string label;
    std::string url;
};

struct ScriptRecord {
    std::string label;
    std::string script;
};

struct EventRecord {
    std::string name;
    std::string payload;                    // the payload as compact JSON text
    std::vector<std::string> delivered_to;  // the app-page labels, sorted
};

// The answer of one delivered call, once it comes; shared with the call's responder.
class PendingAnswer {
public:
    bool answered() const;
    // Waits until the call is answered or `timeout` passes; true when answered.
    bool wait_for(std::chrono::milliseconds timeout) const;
    // Waits until the call is answered, or the shell is asked to exit (a command may end
    // the program instead of answering), or the call was dropped without an answer (its
    // responder is gone: no memory was left even for the memory sentence's hand-over), or
    // `timeout` passes. Answers the exit code when the shell was asked to exit and the call
    // has no answer.
    std::optional<int> wait_for_answer_or_exit(std::chrono::milliseconds timeout) const;
    // Whether the call's responder went without answering: no answer will come.
    bool dropped() const;
    // Requires: answered().
    AnswerKind kind() const;
    // Requires: answered(). The answer as a JSON value (a written text read back).
    nlohmann::json value() const;
    // Requires: answered(). The answer as the command gave it.
    AnswerBody body() const;
    // Requires: answered(). The answer as the command gave it, moved out of the pending
    // answer (which then holds null): a written answer of many megabytes is not copied.
    AnswerBody take_body();

private:
    friend class HeadlessShell;
    struct State;
    struct DropNotice;
    std::shared_ptr<State> m_state;
};

// Whether anything will run the tasks posted to a headless shell's main thread: its event
// loop or a test's run_posted (run), or nothing at all, in a tool that delivers one call and
// runs no loop (never_run).
enum class PostedTasks { run, never_run };

// Whether a headless shell keeps a record of the events sent to it (events()), or drops
// them, in a tool whose events nothing would ever read.
enum class SentEvents { kept, dropped };

// Every method is thread-safe. The thread that calls run_event_loop, or run_posted, is
// the main thread for posted tasks; calls are delivered on the thread that calls invoke.
class HeadlessShell final : public ShellBackend {
public:
    // With PostedTasks::never_run, post_to_main drops each task at once, with what it holds,
    // and runs_posted_tasks() answers false, so that run_event_loop and run_posted find
    // nothing to run.
    // With SentEvents::dropped, emit_event and emit_event_text keep nothing and
    // receives_events() answers false.
    explicit HeadlessShell(PostedTasks posted = PostedTasks::run, SentEvents events = SentEvents::kept);
    ~HeadlessShell() override;

    Result<> create_window(const WindowOptions& options) override;
    std::optional<WindowInfo> find_window(std::string_view label) const override;
    std::vector<std::string> labels() const override;
    std::optional<std::string> current_url(std::string_view label) const override;
    Result<> load_url(std::string_view label, std::string_view url) override;
    Result<> evaluate_script(std::string_view label, std::string_view script) override;
    // Records the script and answers at once with the script answerer's reply (by default
    // a refusal).
    void evaluate_script_for_text(std::string_view label, std::string_view script,
                                  std::function<void(Result<std::string>)> done) override;
    // Answers at once: cleared, or the failure set with fail_website_data_clearing.
    void clear_website_data(std::string_view label, std::function<void(Result<>)> done) override;
    // Answers at once with the picture set with set_capture (by default a refusal).
    void capture_png(std::string_view label, std::function<void(Result<std::string>)> done) override;
    // The size the window was created with or last resized to.
    Result<Size> inner_size(std::string_view label) const override;
    Result<> set_pane_bounds(std::string_view label, Position position, Size size) override;
    // The position last moved to (0, 0 at first) and the window's size.
    Result<WindowFrame> window_frame(std::string_view label) const override;
    Result<> move_window(std::string_view label, Position position) override;
    Result<> set_title(std::string_view label, std::string_view title) override;
    Result<> show(std::string_view label) override;
    Result<> hide(std::string_view label) override;
    Result<> focus(std::string_view label) override;
    // Checks the label only: no input reaches a headless web view.
    Result<> hold_input(std::string_view label, std::chrono::milliseconds duration) override;
    // Stops nothing: the headless backend loads no pages.
    Result<> stop_page(std::string_view label, LoadUnderWay load = LoadUnderWay::stopped) override;
    Result<> start_dragging(std::string_view label) override;
    Result<> close(std::string_view label) override;
    void emit_event(std::string_view name, const nlohmann::json& payload) override;
    void emit_event_text(std::string_view name, std::string payload) override;
    bool receives_events() const override;
    void post_to_main(std::function<void()> task) override;
    bool runs_posted_tasks() const override;
    // True on the thread inside run_event_loop or run_posted, while it is there.
    bool is_main_thread() const override;
    void exit(int code) override;
    // Stopped by exit() and when the shell goes.
    std::stop_token closing() const override;
    // Runs `ready`, then posted tasks as they come, until exit().
    int run_event_loop(std::function<void()> ready) override;
    // Stops closing() and drops the posted tasks, and every later one, on the calling
    // thread. Any thread.
    void end_application() override;

    // Delivers a call to the installed invoke handler on the calling thread, as a page
    // in web view `label` showing `page_url` would send it. The label need not exist. With
    // CallArrival::waiting_thread the calling thread, which is not the main thread, is one
    // that waits for the answer and may run a read there (invoke_call.h).
    PendingAnswer invoke(std::string_view label, std::optional<std::string> page_url,
                         std::string command, InvokeBody body,
                         CallArrival arrival = CallArrival::main_thread);
    // The same, from the URL that web view `label` currently shows (none when the label
    // is unknown).
    PendingAnswer invoke_from(std::string_view label, std::string command, InvokeBody body);

    // The page in web view `label` moved to `url` by itself (a link, a redirect): the
    // current URL changes and no load is recorded.
    Result<> simulate_navigation(std::string_view label, std::string_view url);
    // The page in web view `label` asks to open a window at `url`: the view's new-window
    // handler decides; answers the label of the window opened, or none when refused. The
    // window shows `url`; it is built hidden and, when its options say Visible, shown by
    // the next run_posted(). Call it on the main thread, not under any shell call.
    Result<std::optional<std::string>> simulate_new_window(std::string_view label, std::string_view url);
    // A load in web view `label` failed as `failure` says: its load-failure observer is
    // told; the current URL does not change.
    Result<> simulate_load_failure(std::string_view label, const PageLoadFailure& failure);
    // The page in window `label` has the title `title` now.
    Result<> simulate_title(std::string_view label, std::string_view title);
    // The user resized the window to `size`.
    Result<> simulate_resize(std::string_view label, Size size);

    // What clear_website_data answers from now on: success (none) or this failure; and
    // whether it answers at all (a browser that never confirms).
    void fail_website_data_clearing(std::optional<std::string> failure, bool answers = true);
    // The labels whose website data was cleared, in order.
    std::vector<std::string> cleared_website_data() const;
    // What capture_png answers from now on.
    void set_capture(Result<std::string> picture);
    // What evaluate_script_for_text answers from now on, given the label and the script.
    using ScriptAnswerer = std::function<Result<std::string>(std::string_view label, std::string_view script)>;
    void set_script_answerer(ScriptAnswerer answerer);

    // Runs the tasks posted so far on the calling thread; answers how many ran.
    std::size_t run_posted();

    std::vector<LoadRecord> loads() const;
    std::vector<ScriptRecord> scripts() const;
    std::vector<EventRecord> events() const;
    // The options a window was created with, its title and visibility as they are now;
    // nothing once it is closed.
    std::optional<WindowOptions> window_options(std::string_view label) const;
    // The label of the window that was focused last, while it is open.
    std::optional<std::string> focused_window() const;

private:
    struct Window {
        WindowOptions options;
        std::string current_url;
    };

    Window* find(std::string_view label);  // requires m_mutex

    const PostedTasks m_posted_tasks;
    const SentEvents m_sent_events;
    mutable std::mutex m_mutex;
    std::map<std::string, Window, std::less<>> m_windows;  // guarded by m_mutex
    std::vector<LoadRecord> m_loads;                        // guarded by m_mutex
    std::vector<ScriptRecord> m_scripts;                    // guarded by m_mutex
    std::vector<EventRecord> m_events;                      // guarded by m_mutex
    std::deque<std::function<void()>> m_posted;             // guarded by m_mutex
    bool m_posting_ended = false;                           // guarded by m_mutex: end_application
    std::optional<int> m_exit_code;                         // guarded by m_mutex
    // The calls delivered and not yet answered, woken by exit().
    std::vector<std::weak_ptr<PendingAnswer::State>> m_unanswered;  // guarded by m_mutex
    std::optional<std::string> m_focused;                   // guarded by m_mutex
    std::vector<std::string> m_cleared;                     // guarded by m_mutex
    std::optional<std::string> m_clearing_failure;          // guarded by m_mutex
    bool m_clearing_answers = true;                         // guarded by m_mutex
    Result<std::string> m_capture = fail("The headless shell has no picture of this page.");  // guarded by m_mutex
    ScriptAnswerer m_script_answerer;                       // guarded by m_mutex
    std::condition_variable m_wake;
    std::stop_source m_closing;
    // The thread inside run_event_loop or run_posted; none while no thread is.
    std::atomic<std::thread::id> m_main_thread{};
};

}  // namespace tovik::platform::shell::headless
