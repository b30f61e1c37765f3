/*
 * Stands in for a desktop shell without opening a window: windows and panes are records in one
 * map, and loads, scripts, cleared website data and events are written to lists that are read back
 * as copies. One mutex guards the windows, the lists, the posted tasks and the exit code. A call
 * from a page goes through `invoke`, which returns a PendingAnswer sharing its state with the
 * responder, so the answer may come from another thread. Posted tasks run on the thread that is
 * inside `run_event_loop` or `run_posted`. `exit` stores the code, then wakes the loop and the
 * callers still waiting for an answer.
 */
#include "platform/shell/headless/headless_shell.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/shell/app_origin.h"
#include "platform/shell/event_payload.h"

namespace tovik::platform::shell::headless {

// Shared by the PendingAnswer and the call's answer sink, and known to the shell through a weak
// pointer. It has a mutex of its own, so a caller can wait on it without holding the shell's.
struct PendingAnswer::State {
    mutable std::mutex mutex;
    std::condition_variable answered_signal;
    std::optional<AnswerKind> kind;   // guarded by mutex
    AnswerBody body;                  // guarded by mutex
    std::optional<int> exit_code;     // guarded by mutex: the shell was asked to exit
    bool dropped = false;             // guarded by mutex: the responder went without answering
};

// Held by the call's answer sink, in every copy of it: when the last copy goes (the call's
// responder is gone) without an answer, the waiting caller is told that none will come.
// Allocates nothing.
struct PendingAnswer::DropNotice {
    // A strong reference: the state is still there to be marked when the caller has already let
    // its PendingAnswer go.
    std::shared_ptr<PendingAnswer::State> state;
    explicit DropNotice(std::shared_ptr<PendingAnswer::State> answer) : state(std::move(answer)) {}
    DropNotice(const DropNotice&) = delete;
    DropNotice& operator=(const DropNotice&) = delete;
    ~DropNotice();
};

bool PendingAnswer::answered() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->kind.has_value();
}

// Waits for an answer and nothing else: an exit or a drop wakes it too, but the condition stays
// false and it sleeps on until the timeout. `wait_for_answer_or_exit` is the one that returns
// early for those.
bool PendingAnswer::wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    return m_state->answered_signal.wait_for(lock, timeout,
                                             [&] { return m_state->kind.has_value(); });
}

// Gives the exit code only when the shell was asked to exit and no answer came. An answer, a drop
// and a timeout all give nullopt, so the caller tells them apart with `answered` and `dropped`.
std::optional<int> PendingAnswer::wait_for_answer_or_exit(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    m_state->answered_signal.wait_for(lock, timeout, [&] {
        return m_state->kind.has_value() || m_state->exit_code.has_value() || m_state->dropped;
    });
    // An answer wins over an exit: with both a kind and exit code 3 set, the result is nullopt and
    // the answer can still be read.
    return m_state->kind ? std::nullopt : m_state->exit_code;
}

bool PendingAnswer::dropped() const {
    std::lock_guard lock(m_state->mutex);
    return !m_state->kind && m_state->dropped;
}

// The copies of the sink share one notice, so this runs once, on whichever thread lets the last
// copy go.
PendingAnswer::DropNotice::~DropNotice() {
    {
        std::lock_guard lock(state->mutex);
        // The usual end of an answered call: the sink goes after it has answered, and nobody is
        // left to be told.
        if (state->kind)
            return;
        state->dropped = true;
    }
    state->answered_signal.notify_all();
}

// Call only once answered: `value()` on the empty optional throws std::bad_optional_access.
AnswerKind PendingAnswer::kind() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->kind.value();
}

// Works on the copy that `body` returns, so the conversion runs without the lock and the kept
// answer stays as it was.
nlohmann::json PendingAnswer::value() const { return body().to_value(); }

AnswerBody PendingAnswer::body() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->body;
}

// Moves the body out instead of copying it. The kind stays set, so `answered` is still true
// afterwards, while `body` and `value` then see an empty AnswerBody.
AnswerBody PendingAnswer::take_body() {
    std::lock_guard lock(m_state->mutex);
    return std::exchange(m_state->body, AnswerBody());
}

HeadlessShell::HeadlessShell(PostedTasks posted, SentEvents events) : m_posted_tasks(posted), m_sent_events(events) {}
// A stop token keeps its stop state alive by itself, so work that holds one from `closing` can
// still read the request after the shell has gone.
HeadlessShell::~HeadlessShell() { m_closing.request_stop(); }

// Takes no lock: the caller holds m_mutex, and uses the pointer only while it does, since another
// thread could otherwise erase the window under it.
HeadlessShell::Window* HeadlessShell::find(std::string_view label) {
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : &found->second;
}

// Both checks come before any change, so a label in use or an unknown parent leaves the windows
// and the recorded loads as they were.
Result<> HeadlessShell::create_window(const WindowOptions& options) {
    std::lock_guard lock(m_mutex);
    if (find(options.label) != nullptr)
        return fail("A window labelled " + options.label + " already exists.");
    if (options.parent && find(*options.parent) == nullptr)
        return unknown_label(*options.parent);
    m_windows.emplace(options.label, Window{options, options.url});
    // The first address counts as a load, even an empty one: a window made and then sent to two
    // addresses by `load_url` leaves three records.
    m_loads.push_back({options.label, options.url});
    return {};
}

std::optional<WindowInfo> HeadlessShell::find_window(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return std::nullopt;
    const auto& options = found->second.options;
    return WindowInfo{options.label, options.title, options.visibility};
}

std::vector<std::string> HeadlessShell::labels() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> labels;
    for (const auto& [label, window] : m_windows)
        labels.push_back(label);
    return labels;
}

std::optional<std::string> HeadlessShell::current_url(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    // An unknown label and a window with no address yet look the same to the caller.
    if (found == m_windows.end() || found->second.current_url.empty())
        return std::nullopt;
    return found->second.current_url;
}

Result<> HeadlessShell::load_url(std::string_view label, std::string_view url) {
    std::lock_guard lock(m_mutex);
    Window* window = find(label);
    if (window == nullptr)
        return unknown_label(label);
    window->current_url = url;
    m_loads.push_back({std::string(label), std::string(url)});
    return {};
}

// The page moving by itself: the address changes as in `load_url`, but no load is recorded, so
// `loads` lists only what the program asked for.
Result<> HeadlessShell::simulate_navigation(std::string_view label, std::string_view url) {
    std::lock_guard lock(m_mutex);
    Window* window = find(label);
    if (window == nullptr)
        return unknown_label(label);
    window->current_url = url;
    return {};
}

// The script is recorded and not run; its order among the others is kept.
Result<> HeadlessShell::evaluate_script(std::string_view label, std::string_view script) {
    std::lock_guard lock(m_mutex);
    if (find(label) == nullptr)
        return unknown_label(label);
    m_scripts.push_back({std::string(label), std::string(script)});
    return {};
}

void HeadlessShell::evaluate_script_for_text(std::string_view label, std::string_view script,
                                             std::function<void(Result<std::string>)> done) {
    // The answer given when no answerer is set, so `done` hears a failure instead of nothing.
    Result<std::string> answer = fail("The page gave no answer.");
    ScriptAnswerer answerer;
    {
        std::lock_guard lock(m_mutex);
        if (find(label) == nullptr)
            return done(unknown_label(label));
        m_scripts.push_back({std::string(label), std::string(script)});
        // Copied under the lock and called after it is released, so the answerer may use the
        // shell, and replacing it meanwhile does not disturb this call.
        answerer = m_script_answerer;
    }
    if (answerer)
        answer = answerer(label, script);
    done(std::move(answer));
}

void HeadlessShell::clear_website_data(std::string_view label, std::function<void(Result<>)> done) {
    Result<> outcome;
    {
        std::lock_guard lock(m_mutex);
        if (find(label) == nullptr) {
            outcome = unknown_label(label);
        } else {
            // Recorded before the outcome is chosen, so a clearing that is set to fail, or never
            // to answer, is listed too.
            m_cleared.emplace_back(label);
            // Plays an engine that never reports back: `done` is dropped without being called.
            if (!m_clearing_answers)
                return;
            if (m_clearing_failure)
                outcome = fail(*m_clearing_failure);
        }
    }
    // Called with the lock released, so `done` may use the shell.
    done(std::move(outcome));
}

void HeadlessShell::capture_png(std::string_view label, std::function<void(Result<std::string>)> done) {
    Result<std::string> picture;
    {
        std::lock_guard lock(m_mutex);
        // The picture is copied, so every capture gives the same one until `set_capture` replaces
        // it. The label is still checked first.
        picture = find(label) == nullptr ? Result<std::string>(unknown_label(label)) : m_capture;
    }
    done(std::move(picture));
}

// The setting holds for every later clearing, not just the next. No failure with `answers` true
// makes clearings succeed; `answers` false silences them whatever the failure.
void HeadlessShell::fail_website_data_clearing(std::optional<std::string> failure, bool answers) {
    std::lock_guard lock(m_mutex);
    m_clearing_failure = std::move(failure);
    m_clearing_answers = answers;
}

std::vector<std::string> HeadlessShell::cleared_website_data() const {
    std::lock_guard lock(m_mutex);
    return m_cleared;
}

void HeadlessShell::set_script_answerer(ScriptAnswerer answerer) {
    std::lock_guard lock(m_mutex);
    m_script_answerer = std::move(answerer);
}

void HeadlessShell::set_capture(Result<std::string> picture) {
    std::lock_guard lock(m_mutex);
    m_capture = std::move(picture);
}

Result<Size> HeadlessShell::inner_size(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return unknown_label(label);
    // The size last given by the options, `set_pane_bounds` or `simulate_resize`; nothing is laid
    // out here.
    return found->second.options.size;
}

Result<> HeadlessShell::set_pane_bounds(std::string_view label, Position position, Size size) {
    std::lock_guard lock(m_mutex);
    Window* window = find(label);
    if (window == nullptr)
        return unknown_label(label);
    // Having a parent is what makes a record a pane; a window without one is moved with
    // `move_window` instead.
    if (!window->options.parent)
        return fail(std::string(label) + " is not a pane.");
    window->options.position = position;
    window->options.size = size;
    return {};
}

Result<WindowFrame> HeadlessShell::window_frame(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return unknown_label(label);
    return WindowFrame{found->second.options.position, found->second.options.size};
}

Result<> HeadlessShell::move_window(std::string_view label, Position position) {
    std::lock_guard lock(m_mutex);
    Window* window = find(label);
    if (window == nullptr)
        return unknown_label(label);
    window->options.position = position;
    return {};
}

// Plays a page asking for a new window. Success holds the new window's label, or nullopt when the
// window has no handler or its handler declined; an unknown label or a window that could not be
// made is a failure.
Result<std::optional<std::string>> HeadlessShell::simulate_new_window(std::string_view label, std::string_view url) {
    std::function<std::optional<WindowOptions>(Shell&, const NewWindowRequest&)> handler;
    {
        std::lock_guard lock(m_mutex);
        Window* window = find(label);
        if (window == nullptr)
            return unknown_label(label);
        // A copy, because the handler runs without the lock: it is handed the shell and may call
        // it, even to close the window that asked.
        handler = window->options.new_window_handler;
    }
    if (!handler)
        return std::optional<std::string>{};
    auto options = handler(*this, NewWindowRequest{std::string(url)});
    if (!options)
        return std::optional<std::string>{};
    // The address the page asked for replaces whatever the handler put in its options.
    options->url = url;
    // As on the desktop, the window waits hidden until its page is ready to be shown,
    // which here is the next run of posted work.
    const bool show = options->visibility == Visibility::Visible;
    options->visibility = Visibility::Hidden;
    // Fails, for instance, when the handler chose a label already in use. Both the new window's
    // failure observer and the caller are told.
    if (auto made = create_window(*options); !made) {
        if (options->build_failure_observer)
            options->build_failure_observer(made.error());
        return fail(made.error());
    }
    // The task captures the shell itself, so it must not run after the shell has gone. A window
    // closed before then makes `show` fail, which is ignored. With PostedTasks::never_run the task
    // is discarded and the window stays hidden.
    if (show)
        post_to_main([this, label = options->label] { (void)this->show(label); });
    return std::optional<std::string>(options->label);
}

// Only tells the observer; the title that `find_window` reports is changed by `set_title` alone.
Result<> HeadlessShell::simulate_title(std::string_view label, std::string_view title) {
    std::function<void(std::string_view)> observer;
    {
        std::lock_guard lock(m_mutex);
        Window* window = find(label);
        if (window == nullptr)
            return unknown_label(label);
        // Copied so that it can run after the lock is released and may call back into the shell,
        // for example to set the title.
        observer = window->options.title_observer;
    }
    if (observer)
        observer(title);
    return {};
}

Result<> HeadlessShell::simulate_load_failure(std::string_view label, const PageLoadFailure& failure) {
    std::function<void(const PageLoadFailure&)> observer;
    {
        std::lock_guard lock(m_mutex);
        Window* window = find(label);
        if (window == nullptr)
            return unknown_label(label);
        observer = window->options.load_failure_observer;
    }
    // The window keeps its address and no load is recorded: the failure is only passed on.
    if (observer)
        observer(failure);
    return {};
}

Result<> HeadlessShell::simulate_resize(std::string_view label, Size size) {
    std::lock_guard lock(m_mutex);
    Window* window = find(label);
    if (window == nullptr)
        return unknown_label(label);
    window->options.size = size;
    return {};
}

Result<> HeadlessShell::set_title(std::string_view label, std::string_view title) {
    std::lock_guard lock(m_mutex);
    Window* window = find(label);
    if (window == nullptr)
        return unknown_label(label);
    window->options.title = title;
    return {};
}

Result<> HeadlessShell::focus(std::string_view label) {
    std::lock_guard lock(m_mutex);
    if (find(label) == nullptr)
        return unknown_label(label);
    m_focused = std::string(label);
    return {};
}

// There is no pointer to follow, so only the label is checked; `hold_input` and `stop_page` do the
// same.
Result<> HeadlessShell::start_dragging(std::string_view label) {
    std::lock_guard lock(m_mutex);
    if (find(label) == nullptr)
        return unknown_label(label);
    return {};
}

std::optional<std::string> HeadlessShell::focused_window() const {
    std::lock_guard lock(m_mutex);
    // `close` leaves m_focused as it was, so the label is checked against the windows still there.
    if (m_focused && m_windows.contains(*m_focused))
        return m_focused;
    return std::nullopt;
}

Result<> HeadlessShell::show(std::string_view label) {
    std::lock_guard lock(m_mutex);
    Window* window = find(label);
    if (window == nullptr)
        return unknown_label(label);
    window->options.visibility = Visibility::Visible;
    return {};
}

Result<> HeadlessShell::hold_input(std::string_view label, std::chrono::milliseconds) {
    std::lock_guard lock(m_mutex);
    if (find(label) == nullptr)
        return unknown_label(label);
    return {};
}

Result<> HeadlessShell::stop_page(std::string_view label, LoadUnderWay) {
    std::lock_guard lock(m_mutex);
    if (find(label) == nullptr)
        return unknown_label(label);
    return {};
}

Result<> HeadlessShell::hide(std::string_view label) {
    std::lock_guard lock(m_mutex);
    Window* window = find(label);
    if (window == nullptr)
        return unknown_label(label);
    window->options.visibility = Visibility::Hidden;
    return {};
}

Result<> HeadlessShell::close(std::string_view label) {
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return unknown_label(label);
    m_windows.erase(found);
    // Its panes and the windows it owns close with it.
    std::erase_if(m_windows, [label](const auto& entry) {
        // An unset parent equals no label, so windows without a parent are not caught by the first
        // test.
        return entry.second.options.parent == label || entry.second.options.owner == label;
    });
    return {};
}

void HeadlessShell::emit_event(std::string_view name, const nlohmann::json& payload) {
    // Tested here as well as in `emit_event_text`, so that a dropped event is not turned into text
    // first.
    if (m_sent_events == SentEvents::dropped)
        return;
    emit_event_text(name, event_payload_text(payload));
}

void HeadlessShell::emit_event_text(std::string_view name, std::string payload) {
    if (m_sent_events == SentEvents::dropped)
        return;
    EventRecord record{std::string(name), std::move(payload), {}};
    std::lock_guard lock(m_mutex);
    for (const auto& [label, window] : m_windows) {
        // The receivers are settled as the event is sent: windows then on an app page and without
        // a bridge script of their own. A window that navigates later does not change the record,
        // and an event with no receiver is still kept.
        if (is_app_page_url(window.current_url) && !window.options.page_bridge_script)
            record.delivered_to.push_back(label);
    }
    m_events.push_back(std::move(record));
}

bool HeadlessShell::receives_events() const { return m_sent_events == SentEvents::kept; }

void HeadlessShell::post_to_main(std::function<void()> task) {
    // Kept, a task that nothing will run would only hold what it captured until the shell goes.
    if (m_posted_tasks == PostedTasks::never_run)
        return;
    {
        // A unique_lock, since the refusing branch has to unlock before it destroys the task.
        std::unique_lock lock(m_mutex);
        if (m_posting_ended) {
            lock.unlock();
            task = nullptr;  // what the task holds goes outside the lock
            return;
        }
        m_posted.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void HeadlessShell::end_application() {
    m_closing.request_stop();
    {
        std::lock_guard lock(m_mutex);
        // Set under the same lock that `post_to_main` takes: a task posted just before is in the
        // queue and is emptied below, and one posted after is refused, so none is left behind.
        m_posting_ended = true;
    }
    // The tasks go one at a time, each outside the lock (what a task holds may post), and
    // without a queue of their own: a deque allocates as it is made, and this runs as the
    // application ends, where an allocation that fails would end the process unanswered.
    while (true) {
        // Declared outside the locked block, so the lock is released before the task is destroyed
        // at the end of the turn. The tasks are destroyed without being run.
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty())
                break;
            task = std::move(m_posted.front());
            m_posted.pop_front();
        }
    }
}

bool HeadlessShell::runs_posted_tasks() const { return m_posted_tasks == PostedTasks::run; }

std::stop_token HeadlessShell::closing() const { return m_closing.get_token(); }

// The first code stands: after `exit(3)`, a later `exit(0)` still ends the loop with 3. May be
// called from any thread, or from a task inside the loop.
void HeadlessShell::exit(int code) {
    m_closing.request_stop();
    // Strong references gathered under the shell's lock, so that each state can be locked and
    // signalled after that lock is released.
    std::vector<std::shared_ptr<PendingAnswer::State>> waiting;
    {
        std::lock_guard lock(m_mutex);
        if (!m_exit_code)
            m_exit_code = code;
        for (auto& state : m_unanswered)
            if (auto live = state.lock())
                waiting.push_back(std::move(live));
        // The list is not needed again: a call made from now on finds m_exit_code set and gets the
        // code directly.
        m_unanswered.clear();
        // From here on `code` is the one that stands, so waiting callers hear the same code the
        // loop returns.
        code = *m_exit_code;
    }
    m_wake.notify_all();
    for (auto& state : waiting) {
        {
            std::lock_guard lock(state->mutex);
            state->exit_code = code;
        }
        state->answered_signal.notify_all();
    }
}

namespace {

// Marks the calling thread as the shell's main thread while it runs posted tasks; a
// thread already marked (run_posted inside the loop) stays so.
class MainThreadMark {
public:
    // Remembers the previous mark and puts it back at the end. When `run_posted` is called by a
    // task of the loop, that is this same thread, so the loop's mark survives the inner call.
    explicit MainThreadMark(std::atomic<std::thread::id>& mark) : m_mark(mark), m_before(mark.load()) {
        m_mark.store(std::this_thread::get_id());
    }
    MainThreadMark(const MainThreadMark&) = delete;
    MainThreadMark& operator=(const MainThreadMark&) = delete;
    ~MainThreadMark() { m_mark.store(m_before); }

private:
    std::atomic<std::thread::id>& m_mark;
    std::thread::id m_before;
};

}  // namespace

bool HeadlessShell::is_main_thread() const { return m_main_thread.load() == std::this_thread::get_id(); }

// `ready` runs on this thread, already marked as main, before any posted task. If it calls `exit`,
// the loop returns without running one.
int HeadlessShell::run_event_loop(std::function<void()> ready) {
    MainThreadMark main_thread(m_main_thread);
    if (ready)
        ready();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_exit_code.has_value() || !m_posted.empty(); });
            // Tested before the queue: once an exit is asked for, tasks still waiting are left in
            // the queue. Past this test the wait's condition guarantees a task at the front.
            if (m_exit_code)
                return *m_exit_code;
            task = std::move(m_posted.front());
            m_posted.pop_front();
        }
        // Run without the lock, so the task may post others, change windows or call `exit`.
        task();
    }
}

// Runs what is queued now and returns how many that was, without waiting and without looking at
// the exit code.
std::size_t HeadlessShell::run_posted() {
    MainThreadMark main_thread(m_main_thread);
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_mutex);
        // Takes the whole queue at once, so tasks posted by these wait for the next call: two
        // tasks, one of which posts a third, give 2 now and 1 next time.
        tasks.swap(m_posted);
    }
    for (auto& task : tasks)
        task();
    return tasks.size();
}

PendingAnswer HeadlessShell::invoke(std::string_view label, std::optional<std::string> page_url,
                                    std::string command, InvokeBody body, CallArrival arrival) {
    PendingAnswer pending;
    pending.m_state = std::make_shared<PendingAnswer::State>();
    {
        std::lock_guard lock(m_mutex);
        // Forgets calls whose state nobody holds any more, so the list does not grow with every
        // call made.
        std::erase_if(m_unanswered, [](const auto& state) { return state.expired(); });
        // Checked and registered under the lock that `exit` takes, and before the call is routed:
        // an exit is either seen here or finds the state in the list, even when the command itself
        // asks for it. The state needs no lock yet, as no other thread knows it.
        if (m_exit_code)
            pending.m_state->exit_code = m_exit_code;
        else
            m_unanswered.push_back(pending.m_state);
    }
    // The notice is held through a shared pointer, so copying the sink does not end it; only the
    // loss of the last copy does.
    auto sink = [state = pending.m_state, notice = std::make_shared<const PendingAnswer::DropNotice>(pending.m_state)](
                    AnswerKind kind, AnswerBody&& body) {
        (void)notice;
        {
            std::lock_guard lock(state->mutex);
            state->kind = kind;
            state->body = std::move(body);
        }
        // The kind and body are set together under the lock before this, so a woken caller never
        // sees one without the other.
        state->answered_signal.notify_all();
    };
    InvokeCall call{
        .command = command,
        .body = std::move(body),
        .webview_label = std::string(label),
        .page_url = std::move(page_url),
        .responder = Responder(command, std::move(sink)),
        .app = {},
        .arrival = arrival,
    };
    // The answer may already be there when this returns. If nothing has kept the responder, it
    // goes with `call` as this method ends, and the caller finds the answer dropped.
    route_call(call);
    return pending;
}

PendingAnswer HeadlessShell::invoke_from(std::string_view label, std::string command,
                                         InvokeBody body) {
    // The call carries the address the window has now. An unknown label or an empty address gives
    // nullopt, and the call is routed all the same.
    return invoke(label, current_url(label), std::move(command), std::move(body));
}

std::vector<LoadRecord> HeadlessShell::loads() const {
    std::lock_guard lock(m_mutex);
    return m_loads;
}

std::vector<ScriptRecord> HeadlessShell::scripts() const {
    std::lock_guard lock(m_mutex);
    return m_scripts;
}

std::vector<EventRecord> HeadlessShell::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

// A copy of the options as they stand now, with later moves, titles and visibility changes in
// them, not as they were when the window was made.
std::optional<WindowOptions> HeadlessShell::window_options(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return std::nullopt;
    return found->second.options;
}

}  // namespace tovik::platform::shell::headless
