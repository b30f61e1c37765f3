// Runs in real website panes (under Xvfb) against a loopback website whose answers are not
// plain pages, or whose pages move by themselves or open dialogs: each row counts what the
// website was asked, and checks how the run's steps ended and with which sentence, what the
// run read and saved, and that nothing was downloaded or captured.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/test_lanes.h"
#include "app/test_program_process.h"
#include "browser/focused/focused_navigation.h"
#include "browser/pane/page_load_state.h"
#include "browser/gtk/pane_test_application.h"
#include "browser/gtk/web_processes.h"
#include "platform/gtk/local_http_server.h"
#include "platform/gtk/spin_main_loop.h"
#include "platform/test_environment.h"
#include "browser/pane/screenshot_files.h"
#include "records/runs/run_views.h"
#include "browser/focused/focused_browser.h"
#include "ipc/window_labels.h"
#include "runs/approval_press.h"
#include "runs/browser/browser_run_control.h"
#include "runs/browser/website_action_approval.h"
#include "runs/advance/live_run_advance.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "runs/recovery/failed_run_retry.h"

namespace tovik::browser {
namespace {

namespace shell = platform::shell;
using ::tovik::testing::SiteAnswer;
using ::tovik::testing::started_long_ago;
using ::tovik::testing::stat_field;
using ::tovik::testing::web_processes;

constexpr std::string_view k_answers_list_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Shop</title></head><body>
<ul><li class="result"><a href="/item/1">Lamp 1</a></li><li class="result"><a href="/item/2">Lamp 2</a></li></ul>
<p class="note">Old page</p></body></html>)html";
// A form whose button checks the fields first and submits a moment later, as many do.
constexpr std::string_view k_late_form_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order</title></head><body>
<form id="order" method="post" action="/ordered"><input name="lamp" value="1"></form>
<button id="send" type="button">Order</button><p class="note">Late page</p>
<script>document.getElementById('send').addEventListener('click', () => {
  setTimeout(() => document.getElementById('order').submit(), 300);
});</script></body></html>)html";
// A form whose button submits it when the page's own timer says, ?after= milliseconds after
// the click, long after the click reported.
constexpr std::string_view k_timed_form_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order</title></head><body>
<form id="order" method="post" action="/ordered"><input name="lamp" value="1"></form>
<button id="send" type="button">Order</button><p class="note">Timed page</p>
<script>document.getElementById('send').addEventListener('click', () => {
  const after = Number(new URLSearchParams(location.search).get('after') || '0');
  setTimeout(() => document.getElementById('order').submit(), after);
});</script></body></html>)html";
// A button whose page sends itself elsewhere a moment after the click.
constexpr std::string_view k_moving_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Moving</title></head><body>
<button id="go" type="button">Go</button><p class="note">Old page</p>
<script>document.getElementById('go').addEventListener('click', () => {
  setTimeout(() => { location.href = '/moved'; }, 200);
});</script></body></html>)html";
// A form whose button asks the website at $TO first and submits once it answered (see
// page_to below).
constexpr std::string_view k_checked_form_template = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order</title></head><body>
<form id="order" method="post" action="/ordered"><input name="lamp" value="1"></form>
<button id="send" type="button">Order</button><p class="note">Late page</p>
<script>document.getElementById('send').addEventListener('click', () => {
  fetch('$TO').then(() => document.getElementById('order').submit());
});</script></body></html>)html";
// A form whose button waits for the website at $TO to answer (a synchronous request) before
// it sends the form: the click is under way until the website answered.
constexpr std::string_view k_waiting_form_template = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order</title></head><body>
<form id="order" method="post" action="/ordered"><input name="lamp" value="1"></form>
<button id="send" type="button">Order</button><p class="note">Waiting page</p>
<script>document.getElementById('send').addEventListener('click', () => {
  const check = new XMLHttpRequest();
  check.open('GET', '$TO', false);
  check.send();
  document.getElementById('order').submit();
});</script></body></html>)html";
// A button whose page moves after a frame, a timer and a request, each begun by the last.
// The click waits for a frame and a timer only within its settling time, so the chain is as
// short as it can be before its request: the timer has no delay, and a busy machine's late
// frame still leaves the chain inside that time. The request holds the click on its own.
constexpr std::string_view k_chained_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Chained</title></head><body>
<button id="go" type="button">Go</button><p class="note">Old page</p>
<script>document.getElementById('go').addEventListener('click', () => {
  requestAnimationFrame(() => setTimeout(() => {
    fetch('/quick-check').then(() => { location.href = '/moved'; });
  }, 0));
});</script></body></html>)html";
// A page that never rests (a spinner every frame, a clock, a poll of the website) and
// whose button only changes the page.
constexpr std::string_view k_animated_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Animated</title></head><body>
<div id="spin">*</div><button id="mark" type="button">Mark</button><p class="note">Old page</p>
<script>let angle = 0;
const turn = () => { angle += 3; document.getElementById('spin').style.transform = `rotate(${angle}deg)`;
  requestAnimationFrame(turn); };
requestAnimationFrame(turn);
setInterval(() => { document.getElementById('spin').title = String(Date.now()); }, 50);
const poll = () => { fetch('/poll').finally(() => setTimeout(poll, 100)); };
poll();
document.getElementById('mark').addEventListener('click', () => {
  document.querySelector('.note').textContent = 'Marked';
});</script></body></html>)html";
constexpr std::string_view k_answer_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Answer</title></head><body><p class="note">New page</p></body></html>)html";
// Links and a form aimed at new windows, and a link the page opens itself in its own page.
constexpr std::string_view k_window_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Windows</title></head><body>
<a id="away" href="/away" target="_blank">Away</a><a id="named" href="/away" target="results">Named</a>
<form method="post" action="/away" target="_blank"><button id="post" type="submit">Post</button></form>
<a id="handled" href="/away" target="_blank">Handled</a><button id="script" type="button">Script</button>
<p class="note">Windows</p>
<script>document.getElementById('script').addEventListener('click', () => { window.open('/away'); });
document.getElementById('handled').addEventListener('click', (event) => {
  event.preventDefault();
  document.querySelector('.note').textContent = 'Handled here';
});</script></body></html>)html";
// A page that sends itself to a missing page a moment after it loaded.
constexpr std::string_view k_drifting_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Drifting</title></head><body><p class="note">Old page</p>
<script>setTimeout(() => { location.href = '/gone'; }, 1500);</script></body></html>)html";
// Buttons whose page asks the person something first: an alert that only tells, a confirm
// before an order is deleted, a prompt for a name the page then goes to.
constexpr std::string_view k_dialog_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Orders</title></head><body>
<button id="save" type="button">Save</button><button id="delete" type="button">Delete</button>
<button id="name" type="button">Name</button><p class="note">Old page</p>
<script>
document.getElementById('save').addEventListener('click', () => {
  alert('Saved\u202e for\u0007 later');
  document.querySelector('.note').textContent = 'Saved';
});
document.getElementById('delete').addEventListener('click', () => {
  if (confirm('Delete the order?')) fetch('/delete', {method: 'POST'});
  else document.querySelector('.note').textContent = 'Kept';
});
document.getElementById('name').addEventListener('click', () => {
  const name = prompt('Your name?', 'Ann');
  if (name !== null) location.href = '/named?n=' + encodeURIComponent(name);
});
</script></body></html>)html";
// Links the website answers without a page: no content, and reset content.
constexpr std::string_view k_codes_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Codes</title></head><body>
<a id="none" href="/code/204">Nothing</a><a id="reset" href="/code/205">Reset</a><p class="note">Codes</p>
</body></html>)html";
// A search field whose change handler sends the page to the address its ?to= names.
constexpr std::string_view k_search_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Search</title></head><body>
<input id="q" name="q" type="text"><p class="note">Search</p>
<script>document.getElementById('q').addEventListener('change', () => {
  location.href = new URLSearchParams(location.search).get('to');
});</script></body></html>)html";
// A page whose own script keeps the browser busy for good once it arrived, one that waits for
// good for a script it asked for, and one that moves its address by itself (history and
// fragments), without a load.
constexpr std::string_view k_spinning_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Spinning</title></head><body><p class="note">Spinning</p>
<script>for (;;) {}</script></body></html>)html";
constexpr std::string_view k_unfinished_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Unfinished</title><script src="/never-loads"></script></head>
<body><p class="note">Unfinished</p></body></html>)html";
constexpr std::string_view k_ticking_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Ticking</title></head><body><p class="note">Ticking</p>
<script>history.pushState({}, '', '/landing');
let tick = 0;
setInterval(() => { location.hash = 'part' + (++tick % 3); }, 100);</script></body></html>)html";
// A page that greets its visitor with an alert while it loads.
constexpr std::string_view k_greeting_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Hello</title></head><body><p class="note">Greeted</p>
<script>alert('Welcome back');</script></body></html>)html";
// Listings that loaded, with a picture and a script's fetch behind a sign-in.
constexpr std::string_view k_listings_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Listings</title></head><body>
<p class="note">Two listings</p><img src="/private-picture" alt="">
<script>fetch('/private-data').then((answer) => { document.title = 'Listings ' + answer.status; });</script>
</body></html>)html";
// Pages that move by themselves once they loaded: a second later, to another page of the
// site or to another website; two seconds later, to themselves, once (the page it reloads
// stays, so that the website is asked for it twice however long the run takes to end); at
// once, from a timer of no delay or from an inline script, to another website.
constexpr std::string_view k_moving_soon_template = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Moving soon</title></head><body><p class="note">Old page</p>
<script>setTimeout(() => { location.href = '$TO'; }, 1000);</script></body></html>)html";
constexpr std::string_view k_reloading_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Reloading</title></head><body><p class="note">Old page</p>
<script>if (performance.getEntriesByType('navigation')[0].type !== 'reload')
  setTimeout(() => { location.reload(); }, 2000);</script></body></html>)html";
constexpr std::string_view k_bouncing_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Bouncing</title></head><body><p class="note">Old page</p>
<script>setTimeout(() => { location.href = '/moved'; }, 0);</script></body></html>)html";
constexpr std::string_view k_sending_away_template = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Sending away</title>
<script>location.replace('$TO');</script></head><body><p class="note">Old page</p></body></html>)html";
// A form whose page opens a window as it is sent, and lets it go.
constexpr std::string_view k_window_on_submit_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order</title></head><body>
<form id="order" method="post" action="/submit"><input name="lamp" value="1"><button id="send" type="submit">Send</button>
</form><p class="note">Order page</p>
<script>document.getElementById('order').addEventListener('submit', () => { window.open('/popup'); });</script>
</body></html>)html";
// A page that sends itself on by $MOVE until its `left` count is 0, before it has loaded: a
// count below 0 never ends. A page that moves on waits for a script that never comes, so that
// it never loads, however late its move begins on a busy machine.
constexpr std::string_view k_chain_template = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Chain</title>
<script>const left = Number(new URLSearchParams(location.search).get('left'));
const next = location.pathname + '?left=' + (left - 1);
if (left !== 0) {
  $MOVE;
  document.write('<script src="/never-loads"></' + 'script>');
}</script></head><body><p class="note">Chain end</p></body></html>)html";
// Buttons whose click asks the website something it answers late or never, while the page
// stays: by an XMLHttpRequest whose answer sends the form, and by a beacon sent to be let go.
constexpr std::string_view k_asking_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Asking</title></head><body>
<form id="order" method="post" action="/ordered"><input name="lamp" value="1"></form>
<button id="check" type="button">Check</button><button id="beacon" type="button">Beacon</button>
<p class="note">Asking page</p>
<script>document.getElementById('check').addEventListener('click', () => {
  const request = new XMLHttpRequest();
  request.addEventListener('load', () => document.getElementById('order').submit());
  request.open('GET', '/slow-check');
  request.send();
});
document.getElementById('beacon').addEventListener('click', () => {
  fetch('/beacon', {method: 'POST', body: 'seen', keepalive: true});
  document.querySelector('.note').textContent = 'Beacon sent';
});</script></body></html>)html";
constexpr std::string_view k_answers_error_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Error</title></head><body><p class="note">Error page</p></body></html>)html";
// A form to fill in and send, a page that sends itself to itself again and again, and a page
// whose button keeps its script busy for good.
constexpr std::string_view k_contact_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Contact</title></head><body>
<form method="post" action="/sent"><input id="name" name="name" type="text">
<button id="send" type="submit">Send</button></form><p class="note">Contact</p></body></html>)html";
constexpr std::string_view k_replacing_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Again</title></head><body><p class="note">Again</p>
<script>setTimeout(() => { location.replace('/again?' + Date.now()); }, 100);</script></body></html>)html";
// A text that the page shows eight seconds after it loaded.
constexpr std::string_view k_late_note_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Late</title></head><body><p class="note">Old page</p>
<script>setTimeout(() => {
  const note = document.createElement('p');
  note.className = 'later';
  note.textContent = 'Later';
  document.body.appendChild(note);
}, 8000);</script></body></html>)html";
// A button that the page shows two seconds after it loaded (and tells its website so), which
// sends the page on once its website answered a question.
constexpr std::string_view k_late_button_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Later</title></head><body><p class="note">Old page</p>
<script>setTimeout(() => {
  const button = document.createElement('button');
  button.id = 'go';
  button.textContent = 'Go';
  button.addEventListener('click', () => { fetch('/check').then(() => { location.href = '/moved'; }); });
  document.body.appendChild(button);
  fetch('/shown');
}, 2000);</script></body></html>)html";
constexpr std::string_view k_looping_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Busy</title></head><body>
<button id="spin" type="button">Spin</button><p class="note">Busy</p>
<script>document.getElementById('spin').addEventListener('click', () => { for (;;) {} });</script>
</body></html>)html";
// Pages that ask the engine for what only a person may give: a print as the form is sent and
// as the page loads, a file, the computer's location, leave to notify.
constexpr std::string_view k_print_form_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Order</title></head><body>
<form method="post" action="/printed" onsubmit="window.print()"><input name="lamp" value="1">
<button id="send" type="submit">Order</button></form><p class="note">Print page</p></body></html>)html";
constexpr std::string_view k_printing_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Receipt</title></head><body><p class="note">Receipt</p>
<script>window.print(); document.querySelector('.note').textContent = 'Printed';</script></body></html>)html";
constexpr std::string_view k_file_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Upload</title></head><body>
<input id="file" type="file"><p class="note">No file</p>
<script>document.getElementById('file').addEventListener('change', () => {
  document.querySelector('.note').textContent = 'Chosen';
});</script></body></html>)html";
constexpr std::string_view k_location_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Stores</title></head><body>
<button id="near" type="button">Near me</button><p class="note">All stores</p>
<script>document.getElementById('near').addEventListener('click', () => {
  navigator.geolocation.getCurrentPosition(() => { document.querySelector('.note').textContent = 'Located'; },
                                           () => { document.querySelector('.note').textContent = 'Not located'; });
});</script></body></html>)html";
constexpr std::string_view k_notifying_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>News</title></head><body>
<button id="follow" type="button">Follow</button><p class="note">News</p>
<script>document.getElementById('follow').addEventListener('click', () => {
  Notification.requestPermission().then((answer) => {
    document.querySelector('.note').textContent = 'Notifications ' + answer;
  });
});</script></body></html>)html";

// `page` with its `marker` standing for `text`.
std::string page_with(std::string_view page, std::string_view marker, const std::string& text) {
    std::string filled(page);
    filled.replace(filled.find(marker), marker.size(), text);
    return filled;
}

// `page` with its "$TO" standing for `address`.
std::string page_to(std::string_view page, const std::string& address) { return page_with(page, "$TO", address); }

// The names of the files directly in `folder` (none when it does not exist), but for the
// hidden folders where programs keep their caches.
// The files of `folder`, hidden ones left out. A folder is left out too: the real home is
// shared with every other test process, and one of them may make an empty folder there
// (a Downloads folder made for an export); a download is a file.
std::set<std::string> file_names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (!entry.path().filename().string().starts_with('.') && !entry.is_directory(error))
            names.insert(entry.path().filename().string());
    return names;
}

// Every file below `folder` whose name ends in ".pdf".
std::vector<std::string> pdf_files_below(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->path().extension() == ".pdf")
            found.push_back(it->path().string());
    return found;
}

// How many dialogs (a print dialog, a file chooser, a message) the program shows.
int visible_dialogs() {
    int shown = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* each = windows; each != nullptr; each = each->next)
        if (GTK_IS_DIALOG(each->data) && gtk_widget_get_visible(GTK_WIDGET(each->data)))
            ++shown;
    g_list_free(windows);
    return shown;
}

class WebsiteAnswersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_home.path() / "home");
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        m_environment.set("HOME", (m_home.path() / "home").string());
        MUST(test::create_pane_test_store());
        auto built = test::build_program_pane_test_application();
        ASSERT_TRUE(built) << built.error();
        m_application.emplace(std::move(built->application));
    }

    std::string text(const std::string& query) { return test::query_text(query); }

    // Approves the run's action that waits for approval, if one does and is not of type
    // `kept`, as the user would.
    void approve_pending(const std::string& run_id, const std::string& kept = "") {
        const std::string step_run = text("SELECT id FROM worker_step_runs WHERE worker_run_id='" + run_id +
                                          "' AND status='approval_required' AND step_type_snapshot<>'" + kept + "'");
        if (step_run.empty())
            return;
        const std::string profile = text("SELECT profile_id FROM browser_runtime_state WHERE run_id='" + run_id + "'");
        records::BrowserActionApproval approval;
        approval.step_run_id = step_run;
        approval.attempt_count =
            std::stoll(text("SELECT COALESCE(attempt_count,0) FROM worker_step_runs WHERE id='" + step_run + "'"));
        approval.requested_at =
            std::stoll(text("SELECT approval_requested_at FROM worker_step_runs WHERE id='" + step_run + "'"));
        // The person reads the card once it names its page.
        std::optional<runs::ApprovalPress> press;
        ASSERT_TRUE(::tovik::testing::spin_main_loop_until(
            [&] { return (press = runs::testing::read_card_press(step_run)).has_value(); }, std::chrono::seconds(60)));
        auto app = m_application->handle();
        auto decided = test::wait_off_main(std::async(std::launch::async, [&]() -> Result<> {
            auto connection = TRY(store::open_database());
            TRY(runs::decide_pending_website_action(connection, profile, run_id, approval, *press));
            runs::publish_focused_run_state(app, profile, run_id);
            return {};
        }));
        // A page that moved while the person read the card asks again, for the card it now
        // shows: the person reads that one on the next look.
        if (!decided && decided.error() == std::string_view("The website action has changed. Review the current step "
                                                            "before approving it."))
            return;
        ASSERT_TRUE(decided) << decided.error();
        m_approved.push_back(text("SELECT step_type_snapshot FROM worker_step_runs WHERE id='" + step_run + "'"));
    }

    // The step types of the approvals given, in order.
    std::vector<std::string> m_approved;

    bool run_ended(const std::string& run_id) {
        const std::string status = text("SELECT status FROM worker_runs WHERE id='" + run_id + "'");
        return status != "running" && status != "queued" && status != "approval_required" && status != "paused";
    }

    // How often the website was asked for `request` ("GET /path"), with any query.
    static int count_requests(const ::tovik::testing::LocalHttpServer& site, const std::string& request) {
        int count = 0;
        for (const std::string& line : site.requests())
            if (line.starts_with(request + " ") || line.starts_with(request + "?"))
                ++count;
        return count;
    }

    // A move of a stopped page already on its way may still arrive, within a second; from then
    // on the website is asked nothing more for `request`.
    static void expect_asked_nothing_more(const ::tovik::testing::LocalHttpServer& site, const std::string& request) {
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        ::tovik::testing::spin_main_loop_until([&] { return std::chrono::steady_clock::now() >= settled; });
        const int asked = count_requests(site, request);
        const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        ::tovik::testing::spin_main_loop_until([&] { return std::chrono::steady_clock::now() >= later; });
        EXPECT_EQ(count_requests(site, request), asked) << request;
    }

    // How often the website was asked for each of `requests` so far.
    static std::map<std::string, int> counts_of(const ::tovik::testing::LocalHttpServer& site,
                                                const std::map<std::string, int>& requests) {
        std::map<std::string, int> counts;
        for (const auto& [request, count] : requests)
            counts[request] = count_requests(site, request);
        return counts;
    }

    // Starts the run of a new task of `before_open`, an open of `address`, `later_steps` and
    // a saved result; the run's id.
    std::string start_task_run(const std::string& worker, const std::string& address,
                               const std::vector<std::pair<std::string, std::string>>& later_steps,
                               const std::vector<std::pair<std::string, std::string>>& before_open = {}) {
        std::vector<std::pair<std::string, std::string>> steps = before_open;
        steps.emplace_back("open_page", nlohmann::json{{"url", address}}.dump());
        steps.insert(steps.end(), later_steps.begin(), later_steps.end());
        steps.emplace_back("save_result", "{}");
        test::add_pane_test_task(worker, worker, steps);
        return test::start_pane_test_run(m_application->handle(), worker);
    }

    // Waits for the run's end, approving what it asks as the user would, and then for the
    // website's answers that may still be on their way.
    ::testing::AssertionResult wait_for_end(const std::string& run_id, std::chrono::seconds limit) {
        const bool ended = ::tovik::testing::spin_main_loop_until(
            [&] {
                approve_pending(run_id);
                return run_ended(run_id);
            },
            limit);
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        ::tovik::testing::spin_main_loop_until([&] { return std::chrono::steady_clock::now() >= settled; });
        if (ended)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << text("SELECT status FROM worker_runs WHERE id='" + run_id + "'");
    }

    // `what` of the run's steps that are `where`.
    std::string of_run(const std::string& run_id, const std::string& what, const std::string& where) {
        return text("SELECT " + what + " FROM worker_step_runs WHERE worker_run_id='" + run_id + "' AND " + where);
    }

    // The run ended as a row expects: the step that failed with its sentence (none when
    // `failed_step` is empty), the run's status with the same sentence, the items the text
    // read found and the one result saved with them.
    void expect_ending(const std::string& run_id, const std::string& failed_step, const std::string& sentence,
                       const std::string& run_status, const std::string& read) {
        EXPECT_EQ(of_run(run_id, "COALESCE(group_concat(step_type_snapshot||': '||error_message,' | '),'')",
                         "status='failed'"),
                  failed_step.empty() ? "" : failed_step + ": " + sentence);
        EXPECT_EQ(text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs WHERE id='" + run_id + "'"),
                  run_status + " " + sentence);
        EXPECT_EQ(of_run(run_id, "COALESCE(json_extract(output_json,'$.items'),'')", "step_type_snapshot='extract_text'"),
                  read);
        EXPECT_EQ(text("SELECT COUNT(*) FROM worker_results WHERE worker_run_id='" + run_id + "'"),
                  read.empty() ? "0" : "1");
    }

    ::tovik::testing::TemporaryDirectory m_home;
    ::tovik::testing::ScopedEnvironment m_environment;
    std::optional<shell::Application> m_application;
};

TEST_F(WebsiteAnswersTest, EachStepReportsWhatTheWebsiteAnsweredAndNothingIsDownloaded) {
    const std::string pdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
    // The same loopback server under another name is another website: the pages that move
    // to another website go there.
    ::tovik::testing::LocalHttpServer elsewhere(std::map<std::string, SiteAnswer>{
        {"GET /moved", SiteAnswer{.body = std::string(k_answer_page)}},
    });
    const std::string other = "http://localhost:" + elsewhere.origin().substr(elsewhere.origin().rfind(':') + 1);
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /once", SiteAnswer{.body = std::string(k_answers_list_page)}},
        {"GET /late-form", SiteAnswer{.body = std::string(k_late_form_page)}},
        {"POST /ordered", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /moving", SiteAnswer{.body = std::string(k_moving_page)}},
        {"GET /checked-form", SiteAnswer{.body = page_to(k_checked_form_template, "/check")}},
        {"GET /check", SiteAnswer{.body = "{}", .delay = std::chrono::milliseconds(300),
                                  .content_type = "application/json"}},
        {"GET /slowly-checked-form", SiteAnswer{.body = page_to(k_checked_form_template, "/slow-check")}},
        {"GET /slow-check", SiteAnswer{.body = "{}", .content_type = "application/json", .held = true}},
        {"GET /never-checked-form", SiteAnswer{.body = page_to(k_checked_form_template, "/unanswered-check")}},
        {"GET /unanswered-check", SiteAnswer{.stalls = true}},
        {"GET /chained", SiteAnswer{.body = std::string(k_chained_page)}},
        {"GET /quick-check", SiteAnswer{.body = "{}", .delay = std::chrono::milliseconds(100),
                                        .content_type = "application/json"}},
        {"GET /animated", SiteAnswer{.body = std::string(k_animated_page)}},
        {"GET /poll", SiteAnswer{.body = "{}", .content_type = "application/json"}},
        {"GET /moved", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /windows", SiteAnswer{.body = std::string(k_window_page)}},
        {"GET /away", SiteAnswer{.body = std::string(k_answer_page)}},
        {"POST /away", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /private", SiteAnswer{.status = "401 Unauthorized", .body = std::string(k_answers_error_page),
                                    .headers = "WWW-Authenticate: Basic realm=\"Staff\"\r\n"}},
        {"GET /report", SiteAnswer{.body = pdf,
                                   .headers = "Content-Disposition: attachment; filename=\"report.pdf\"\r\n",
                                   .content_type = "application/pdf"}},
        {"GET /inline", SiteAnswer{.body = pdf, .headers = "Content-Disposition: inline\r\n",
                                   .content_type = "application/pdf"}},
        {"GET /busy", SiteAnswer{.status = "429 Too Many Requests", .body = std::string(k_answers_error_page),
                                 .headers = "Retry-After: 120\r\n"}},
        {"GET /drifting", SiteAnswer{.body = std::string(k_drifting_page)}},
        {"GET /moving-soon", SiteAnswer{.body = page_to(k_moving_soon_template, "/moved")}},
        {"GET /leaving-soon", SiteAnswer{.body = page_to(k_moving_soon_template, other + "/moved")}},
        {"GET /reloading", SiteAnswer{.body = std::string(k_reloading_page)}},
        {"GET /bouncing", SiteAnswer{.body = std::string(k_bouncing_page)}},
        {"GET /sending-away", SiteAnswer{.body = page_to(k_sending_away_template, other + "/moved")}},
        {"GET /gone", SiteAnswer{.status = "404 Not Found", .body = std::string(k_answers_error_page)}},
        {"GET /redirecting", SiteAnswer{.status = "302 Found", .body = std::string(k_answers_error_page),
                                        .headers = "Location: /moved\r\n"}},
        {"GET /stalled", SiteAnswer{.stalls = true}},
        {"GET /window-on-submit", SiteAnswer{.body = std::string(k_window_on_submit_page)}},
        {"POST /submit", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /popup", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /chain-replace", SiteAnswer{.body = page_with(k_chain_template, "$MOVE", "location.replace(next)")}},
        {"GET /chain-href", SiteAnswer{.body = page_with(k_chain_template, "$MOVE", "location.href = next")}},
        {"GET /never-loads", SiteAnswer{.stalls = true}},
        {"GET /asking", SiteAnswer{.body = std::string(k_asking_page)}},
        {"POST /beacon", SiteAnswer{.stalls = true}},
        {"GET /spinning", SiteAnswer{.body = std::string(k_spinning_page)}},
        {"GET /unfinished", SiteAnswer{.body = std::string(k_unfinished_page)}},
        {"GET /ticking", SiteAnswer{.body = std::string(k_ticking_page)}},
        {"GET /landing", SiteAnswer{.body = std::string(k_answer_page)}},
    });
    ::tovik::testing::SilentServer silent;
    const std::string host = site.origin().substr(std::string("http://").size());
    const std::string read_note = R"({"selector":".note"})";
    const std::string window_sentence =
        "This click opens a new window, which the task does not follow. Open that page with an \"Open a website\" "
        "step instead.";
    // Folders a download would land in, as the engine would choose them.
    std::vector<std::filesystem::path> download_folders = {m_home.path() / "home", g_get_home_dir()};
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
        download_folders.emplace_back(downloads);
    std::map<std::filesystem::path, std::set<std::string>> before;
    for (const auto& folder : download_folders)
        before[folder] = file_names(folder);

    struct Case {
        const char* name;
        std::string address;  // what the open step opens
        std::vector<std::pair<std::string, std::string>> later_steps;
        std::map<std::string, int> requests;  // "GET /path" and how often the website was asked for it
        std::string failed_step;              // the type of the step that failed; empty when none did
        std::string sentence;                 // its sentence
        const char* run_status;
        std::string read;      // what the text read found (its items), empty when nothing was read
        bool times_out = false;  // the page never arrives: the row ends at a time limit
        std::vector<std::pair<std::string, std::string>> before_open = {};  // steps before the open step
        // The step that followed its page as it moved, and what its output says of the move.
        std::pair<std::string, std::string> followed = {};
        // A page that sends itself on at once from its script may report its own load before
        // the engine hears of the load replacing it: the open then ends on the page it opened,
        // and the move comes after it (the read still reads the new page).
        bool may_end_where_opened = false;
        // A member of the click's output and its text, when the row expects one.
        std::pair<std::string, std::string> click_output = {};
        // The page went on sending itself on by itself (`requests` then holds the least count
        // of each request), until the failed open stopped the pane: no request comes after.
        bool kept_moving = false;
        // The website holds its answer to the click's request until the read after the click
        // has reported; the click's record then says that its click reached the website.
        bool answers_after_read = false;
        // What the text read finds where the browser did ask for the page after all: the
        // engine may begin the open before the page it leaves has moved to the address, and
        // the open then loads the page as any open does.
        std::string read_if_asked = {};
        // What the text read finds where the page's chain ran past the click's settling time (a
        // busy machine's late frame): the click reported before its page moved, its record says
        // no more than that a request may have come of it, and the run read the page as it then
        // stood.
        std::string read_if_late = {};
    };
    std::vector<Case> cases = {
        {"an open asks for its page once", site.origin() + "/once", {{"extract_text", read_note}},
         {{"GET /once", 1}}, "", "", "completed", R"(["Old page"])"},
        {"a form that submits a moment after the click is read on its answer page", site.origin() + "/late-form",
         {{"click", R"({"selector":"#send"})"}, {"extract_text", read_note}},
         {{"GET /late-form", 1}, {"POST /ordered", 1}}, "", "", "completed", R"(["New page"])"},
        {"a page that moves a moment after the click is read where it went", site.origin() + "/moving",
         {{"click", R"({"selector":"#go"})"}, {"extract_text", read_note}},
         {{"GET /moving", 1}, {"GET /moved", 1}}, "", "", "completed", R"(["New page"])"},
        {"a form sent once a request the click made answered is read on its answer page",
         site.origin() + "/checked-form", {{"click", R"({"selector":"#send"})"}, {"extract_text", read_note}},
         {{"GET /checked-form", 1}, {"GET /check", 1}, {"POST /ordered", 1}}, "", "", "completed", R"(["New page"])"},
        // The website answers only once the read after the click reported: the click reports
        // at the end of its settling time, the read reads the page as it stood then, and the
        // form that the answer sends during the wait after it is the click's.
        {"a click whose request answers after it reported is read as it stood, and the form sent then is its",
         site.origin() + "/slowly-checked-form",
         {{"click", R"({"selector":"#send"})"}, {"extract_text", read_note}, {"wait", R"({"milliseconds":4000})"}},
         {{"GET /slowly-checked-form", 1}, {"GET /slow-check", 1}, {"POST /ordered", 1}}, "", "", "completed",
         R"(["Late page"])", false, {},
         {"wait", "The page moved by itself from " + host + "/slowly-checked-form to " + host +
                      "/ordered while this step ran."},
         false, {}, false, true},
        // The click reports at the end of its settling time, which the request no longer holds.
        {"a click whose request is never answered reports, and the page is read as it stands",
         site.origin() + "/never-checked-form", {{"click", R"({"selector":"#send"})"}, {"extract_text", read_note}},
         {{"GET /never-checked-form", 1}, {"GET /unanswered-check", 1}, {"POST /ordered", 0}}, "", "", "completed",
         R"(["Late page"])"},
        {"a page that moves after a frame, a timer and a request the click set off is read where it went",
         site.origin() + "/chained", {{"click", R"({"selector":"#go"})"}, {"extract_text", read_note}},
         {{"GET /chained", 1}, {"GET /quick-check", 1}, {"GET /moved", 1}}, "", "", "completed", R"(["New page"])",
         false, {}, {}, false, {}, false, false, {}, R"(["Old page"])"},
        {"a click on a page that animates itself is read on that page", site.origin() + "/animated",
         {{"click", R"({"selector":"#mark"})"}, {"extract_text", read_note}},
         {{"GET /animated", 1}}, "", "", "completed", R"(["Marked"])"},
        {"a link to a new window fails its click", site.origin() + "/windows",
         {{"click", R"({"selector":"#away"})"}, {"extract_text", read_note}},
         {{"GET /windows", 1}, {"GET /away", 0}}, "click", window_sentence, "failed", ""},
        {"a link to a named window fails its click", site.origin() + "/windows",
         {{"click", R"({"selector":"#named"})"}, {"extract_text", read_note}},
         {{"GET /windows", 1}, {"GET /away", 0}}, "click", window_sentence, "failed", ""},
        {"a form posted to a new window fails its click", site.origin() + "/windows",
         {{"click", R"({"selector":"#post"})"}, {"extract_text", read_note}},
         {{"GET /windows", 1}, {"POST /away", 0}}, "click", window_sentence, "failed", ""},
        {"a window the page's script opens fails the click", site.origin() + "/windows",
         {{"click", R"({"selector":"#script"})"}, {"extract_text", read_note}},
         {{"GET /windows", 1}, {"GET /away", 0}}, "click", window_sentence, "failed", ""},
        {"a new-window link the page handles itself is an ordinary click", site.origin() + "/windows",
         {{"click", R"({"selector":"#handled"})"}, {"extract_text", read_note}},
         {{"GET /windows", 1}, {"GET /away", 0}}, "", "", "completed", R"(["Handled here"])"},
        {"a window opened as the form is sent is refused and the click follows the form",
         site.origin() + "/window-on-submit", {{"click", R"({"selector":"#send"})"}, {"extract_text", read_note}},
         {{"GET /window-on-submit", 1}, {"POST /submit", 1}, {"GET /popup", 0}}, "", "", "completed",
         R"(["New page"])", false, {}, {}, false,
         {"windowRefused", "The page asked to open " + host +
                               "/popup in a new window, which Tovik refused: a task follows its own page only."}},
        {"a click whose XMLHttpRequest answers after it reported is read as it stood, and the form sent then is its",
         site.origin() + "/asking",
         {{"click", R"({"selector":"#check"})"}, {"extract_text", read_note}, {"wait", R"({"milliseconds":4000})"}},
         {{"GET /asking", 1}, {"GET /slow-check", 1}, {"POST /ordered", 1}}, "", "", "completed",
         R"(["Asking page"])", false, {},
         {"wait", "The page moved by itself from " + host + "/asking to " + host + "/ordered while this step ran."},
         false, {}, false, true},
        {"a click whose beacon is never answered reports, and the page is read as it stands",
         site.origin() + "/asking", {{"click", R"({"selector":"#beacon"})"}, {"extract_text", read_note}},
         {{"GET /asking", 1}, {"POST /beacon", 1}, {"POST /ordered", 0}}, "", "", "completed", R"(["Beacon sent"])"},
        {"a sign-in challenge fails the open at once", site.origin() + "/private", {{"extract_text", read_note}},
         {{"GET /private", 1}}, "open_page",
         "The page answered 401 Unauthorized and asks for a user name and password (Basic sign-in for \"Staff\"); "
         "Tovik enters no password in a task's browser.",
         "failed", ""},
        {"a file to download fails the open at once", site.origin() + "/report", {{"extract_text", read_note}},
         {{"GET /report", 1}}, "open_page",
         "Tovik could not open " + host +
             "/report: the address answers with a file (report.pdf, application/pdf), not a page, and a task's "
             "browser downloads nothing.",
         "failed", ""},
        {"a file shown inline fails the open at once", site.origin() + "/inline", {{"extract_text", read_note}},
         {{"GET /inline", 1}}, "open_page",
         "Tovik could not open " + host +
             "/inline: the address answers with a file (application/pdf), not a page, and a task's "
             "browser downloads nothing.",
         "failed", ""},
        {"too many requests are named with the wait the website asks for", site.origin() + "/busy",
         {{"extract_text", read_note}}, {{"GET /busy", 1}}, "open_page",
         "The page answered 429 Too Many Requests; it asks to be tried again in 120 seconds.", "failed", ""},
        {"a page that sends itself to a missing page fails the wait under way", site.origin() + "/drifting",
         {{"wait", R"({"milliseconds":8000})"}, {"extract_text", read_note}},
         {{"GET /drifting", 1}, {"GET /gone", 1}}, "wait", "The page answered 404 Not Found.", "failed", ""},
        {"a page that moves itself a second after it loaded is followed by the wait under way",
         site.origin() + "/moving-soon", {{"wait", R"({"milliseconds":2500})"}, {"extract_text", read_note}},
         {{"GET /moving-soon", 1}, {"GET /moved", 1}}, "", "", "completed", R"(["New page"])", false, {},
         {"wait", "The page moved by itself from " + host + "/moving-soon to " + host + "/moved while this step ran."}},
        {"a page that reloads itself two seconds after it loaded keeps the wait under way to its own time",
         site.origin() + "/reloading", {{"wait", R"({"milliseconds":3000})"}, {"extract_text", read_note}},
         {{"GET /reloading", 2}}, "", "", "completed", R"(["Old page"])", false, {},
         {"wait", "The page " + host + "/reloading loaded again by itself while this step ran."}},
        {"a page that moves itself to another website fails the wait under way saying where it went",
         site.origin() + "/leaving-soon", {{"wait", R"({"milliseconds":8000})"}, {"extract_text", read_note}},
         {{"GET /leaving-soon", 1}}, "wait",
         "The page went by itself from " + host + "/leaving-soon to " + other.substr(7) +
             "/moved, another website, while this step ran. Review the page, then retry this step.",
         "failed", ""},
        {"a page that sends itself on from a timer of no delay is opened where it went", site.origin() + "/bouncing",
         {{"extract_text", read_note}}, {{"GET /bouncing", 1}, {"GET /moved", 1}}, "", "", "completed",
         R"(["New page"])", false, {},
         {"open_page", "The page sent the browser on from " + host + "/bouncing to " + host + "/moved."}, true},
        {"a page that sends itself to another website at once is opened there and says so",
         site.origin() + "/sending-away", {{"extract_text", read_note}}, {{"GET /sending-away", 1}}, "", "",
         "completed", R"(["New page"])", false, {},
         {"open_page", "The page sent the browser on from " + host + "/sending-away to " + other.substr(7) +
                           "/moved, another website."},
         true},
        {"a page the website sends on before answering is opened where it went and says so",
         site.origin() + "/redirecting", {{"extract_text", read_note}}, {{"GET /redirecting", 1}, {"GET /moved", 1}},
         "", "", "completed", R"(["New page"])", false, {},
         {"open_page", "The page sent the browser on from " + host + "/redirecting to " + host + "/moved."}},
        {"a website that never answers", silent.origin() + "/shop", {{"extract_text", read_note}}, {}, "open_page",
         "Tovik could not open " + silent.origin().substr(7) + "/shop: the page did not arrive within 60 seconds.",
         "failed", "", true},
        {"headers that stall", site.origin() + "/stalled", {{"extract_text", read_note}}, {{"GET /stalled", 1}},
         "open_page", "Tovik could not open " + host + "/stalled: the page did not arrive within 60 seconds.",
         "failed", "", true},
        {"a port the engine will not use", "http://127.0.0.1:6000/shop", {{"extract_text", read_note}}, {},
         "open_page", "Tovik could not open 127.0.0.1:6000/shop: the page did not arrive within 60 seconds.",
         "failed", "", true},
        // An open whose time limit passes says what became of its page.
        {"a page whose script keeps the browser busy once it arrived", site.origin() + "/spinning",
         {{"extract_text", read_note}}, {{"GET /spinning", 1}}, "open_page",
         "Tovik could not open " + host + "/spinning: the page arrived, but its own script then kept the browser "
         "busy, and it did not finish loading within 60 seconds.",
         "failed", "", true},
        {"a page that waits for good for a script of its own", site.origin() + "/unfinished",
         {{"extract_text", read_note}}, {{"GET /unfinished", 1}}, "open_page",
         "Tovik could not open " + host + "/unfinished: the page arrived but did not finish loading within 60 "
         "seconds.",
         "failed", "", true},
        // The page the pane holds shows the address the open asks for, but for its fragment:
        // the browser moves within that page and asks the website nothing.
        {"an open whose request the browser never sends", site.origin() + "/landing#part",
         {{"extract_text", read_note}}, {{"GET /ticking", 1}, {"GET /landing", 0}}, "open_page",
         "Tovik could not open " + host + "/landing: the browser never sent the request for the page within 60 "
         "seconds, and the pane still shows the page it held before.",
         "failed", "", true, {{"open_page", nlohmann::json{{"url", site.origin() + "/ticking"}}.dump()}},
         {}, false, {}, false, false, R"(["New page"])"},
        {"a first step before the open waits for a starting page that never arrives", silent.origin() + "/start",
         {{"extract_text", read_note}}, {}, "create_items",
         "The browser did not become ready within 60 seconds. Check the page, then retry the task.", "failed", "",
         true, {{"create_items", R"({"items":[{"title":"Lamp"}]})"}}},
    };
    // Pages that send themselves on before they load, by replace and by address: five times
    // is one page that moved, any more (six, seven, without end) fails the open at once. A page
    // of the chain reports its load as its move begins, and its report can reach the program
    // before the engine tells of the document that replaced it: the open ends at the chain's end
    // all the same.
    for (const std::string how : {"replace", "href"}) {
        const std::string path = "/chain-" + how;
        const auto at = [&](const std::string& left) { return path + "?left=" + left; };
        cases.push_back({"a page that sends itself on five times before it loads is opened where it ended",
                         site.origin() + at("5"), {{"extract_text", read_note}}, {{"GET " + path, 6}}, "", "",
                         "completed", R"(["Chain end"])", false, {},
                         {"open_page", "The page sent the browser on from " + host + at("5") + " to " + host +
                                           at("0") + "."}});
        for (const std::string left : {"6", "7", "-1"})
            cases.push_back({"a page that sends itself on six times or more before it loads fails the open at once",
                             site.origin() + at(left), {{"extract_text", read_note}}, {{"GET " + path, 7}},
                             "open_page",
                             "Tovik could not open " + host + at(left) +
                                 ": the page sent the browser on by itself more than 5 times before it loaded.",
                             "failed", "", false, {}, {}, false, {}, left != "6"});
    }

    // Each row's task and run. The rows that wait for a time limit start first and run side
    // by side, beside the other rows, which run one after another meanwhile.
    std::map<const Case*, std::string> runs;
    std::map<const Case*, std::map<std::string, int>> asked_before;
    int row = 0;
    auto start = [&](const Case& c) {
        for (const auto& [request, count] : c.requests)
            asked_before[&c][request] = count_requests(site, request);
        runs[&c] = start_task_run("worker_" + std::to_string(++row), c.address, c.later_steps, c.before_open);
        ASSERT_FALSE(runs[&c].empty()) << c.name;
    };
    auto finish = [&](const Case& c) {
        SCOPED_TRACE(c.name + (" " + c.address));
        const std::string& run_id = runs[&c];
        if (c.answers_after_read) {
            ASSERT_TRUE(::tovik::testing::spin_main_loop_until(
                [&] {
                    approve_pending(run_id);
                    return of_run(run_id, "COUNT(*)", "step_type_snapshot='extract_text' AND status='completed'") ==
                               "1" ||
                           run_ended(run_id);
                },
                std::chrono::seconds(150)));
            site.release_held();
        }
        ASSERT_TRUE(wait_for_end(run_id, std::chrono::seconds(150)));
        if (!c.read_if_late.empty() &&
            text("SELECT COALESCE(reached,'') FROM page_action_records WHERE worker_run_id='" + run_id +
                 "' AND step_type='click'") != "address") {
            expect_ending(run_id, "", "", "completed", c.read_if_late);
            return;
        }
        if (!c.read_if_asked.empty()) {
            bool asked = false;
            for (const auto& [request, count] : c.requests)
                asked = asked || (count == 0 && count_requests(site, request) > asked_before[&c][request]);
            if (asked) {
                expect_ending(run_id, "", "", "completed", c.read_if_asked);
                return;
            }
        }
        for (const auto& [request, count] : c.requests) {
            const int asked = count_requests(site, request) - asked_before[&c][request];
            if (c.kept_moving) {
                EXPECT_GE(asked, count) << request;
            } else {
                EXPECT_EQ(asked, count) << request;
            }
        }
        expect_ending(run_id, c.failed_step, c.sentence, c.run_status, c.read);
        if (c.kept_moving) {
            // The pane was stopped where the open failed: it asks the website nothing more.
            std::map<std::string, int> at_end;
            for (const auto& [request, count] : c.requests)
                at_end[request] = count_requests(site, request);
            const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            ::tovik::testing::spin_main_loop_until([&] { return std::chrono::steady_clock::now() >= later; });
            for (const auto& [request, count] : c.requests)
                EXPECT_EQ(count_requests(site, request), at_end[request]) << request;
        }
        if (c.answers_after_read) {
            EXPECT_EQ(text("SELECT state||' '||COALESCE(reached,'-') FROM page_action_records WHERE worker_run_id='" +
                           run_id + "' AND step_type='click'"),
                      "made request");
        }
        if (!c.click_output.first.empty()) {
            EXPECT_EQ(of_run(run_id, "COALESCE(json_extract(output_json,'$." + c.click_output.first + "'),'')",
                             "step_type_snapshot='click'"),
                      c.click_output.second);
        }
        if (!c.followed.first.empty()) {
            const std::string step = "worker_run_id='" + run_id + "' AND step_type_snapshot='" + c.followed.first + "'";
            const std::string moved =
                text("SELECT COALESCE(json_extract(output_json,'$.pageMoved'),'') FROM worker_step_runs WHERE " + step);
            // An open ends on the page it names in its output, and says it was sent on exactly
            // when that is not the address it opened.
            const std::string ended =
                text("SELECT json_extract(output_json,'$.url') FROM worker_step_runs WHERE " + step);
            if (c.may_end_where_opened && ended == c.address)
                EXPECT_EQ(moved, "");
            else
                EXPECT_EQ(moved, c.followed.second);
        }
        if (c.times_out) {
            // The failed step kept when it began to wait, so its time until the limit shows.
            const std::string failed = "step_type_snapshot='" + c.failed_step + "' AND status='failed'";
            EXPECT_GE(std::stoll(of_run(run_id, "completed_at-started_at", failed)), 60000);
            EXPECT_GT(std::stoll(of_run(run_id, "started_at", failed)), 0);
        }
    };
    for (const Case& c : cases)
        if (c.times_out)
            start(c);
    for (const Case& c : cases) {
        if (c.times_out)
            continue;
        start(c);
        finish(c);
    }
    for (const Case& c : cases)
        if (c.times_out)
            finish(c);

    // No file was written where a download would go, nor anywhere in the test's folders.
    for (const auto& folder : download_folders)
        EXPECT_EQ(file_names(folder), before[folder]) << folder;
    EXPECT_EQ(pdf_files_below(m_home.path()), std::vector<std::string>());
}

// A page that replaces itself with its next one ?after= milliseconds after each loads, for
// good, and a page that stays.
constexpr std::string_view k_forever_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Forever</title></head><body><p class="note">Forever</p>
<script>const asked = new URLSearchParams(location.search);
const n = Number(asked.get('n') || '0');
const after = asked.get('after') || '20';
document.querySelector('.note').textContent = 'Forever ' + n;
setTimeout(() => { location.replace('/forever?after=' + after + '&n=' + (n + 1)); }, Number(after));</script>
</body></html>)html";
constexpr std::string_view k_ok_page = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>OK</title></head><body><p class="note">OK</p></body></html>)html";

// A run's page that keeps moving by itself is left where it stands once its run ended, and a
// later run's open on the same profile ends on the page its own request brought, whatever the
// page it leaves was doing meanwhile.
TEST_F(WebsiteAnswersTest, APageThatKeepsMovingIsHeldOnceItsRunEndedAndAnOpenEndsOnItsOwnPage) {
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /forever", SiteAnswer{.body = std::string(k_forever_page)}},
        {"GET /ok", SiteAnswer{.body = std::string(k_ok_page)}},
    });
    const std::string read_note = R"({"selector":".note"})";
    // The page moves late enough for its run to read it on a busy machine: one that moves before
    // its load is told is another row's (a chain past its hops).
    const std::string first =
        start_task_run("moving", site.origin() + "/forever?after=300&n=0", {{"extract_text", read_note}});
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(wait_for_end(first, std::chrono::seconds(60)));
    ASSERT_EQ(text("SELECT status FROM worker_runs WHERE id='" + first + "'"), "completed");
    expect_asked_nothing_more(site, "GET /forever");

    // So is the page of a run a person stopped while it waited on that page.
    const std::string stopped = start_task_run("stopped", site.origin() + "/forever?after=300&n=0",
                                               {{"wait", R"({"milliseconds":60000})"}});
    ASSERT_FALSE(stopped.empty());
    ASSERT_TRUE(::tovik::testing::spin_main_loop_until(
        [&] { return of_run(stopped, "COUNT(*)", "step_type_snapshot='wait' AND status='running'") == "1"; },
        std::chrono::seconds(60)));
    {
        const std::string stopped_profile =
            text("SELECT profile_id FROM browser_runtime_state WHERE run_id='" + stopped + "'");
        auto app = m_application->handle();
        const std::string label = ipc::focused_shell_label(stopped_profile);
        const std::string page = browser_page_address(stopped_profile, std::string("stopped"));
        const runs::BrowserRunControl stop{stopped_profile, "stop", stopped, std::nullopt};
        auto done = test::wait_off_main(std::async(std::launch::async, [app, label, page, stop] {
            return runs::control_live_run(app, label, page, stop);
        }));
        ASSERT_TRUE(done) << done.error();
    }
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + stopped + "'"), "cancelled");
    expect_asked_nothing_more(site, "GET /forever");

    // Each later run opens the moving page again and, once it has loaded, an address of its
    // own, while the page it leaves is still sending the pane on; every run is on the profile
    // of the first.
    const std::string profile = text("SELECT profile_id FROM browser_runtime_state WHERE run_id='" + first + "'");
    for (int round = 1; round <= 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string shot = site.origin() + "/ok?shot" + std::to_string(round);
        const int oks_before = count_requests(site, "GET /ok");
        const std::string worker = "moving_" + std::to_string(round);
        test::add_pane_test_task(worker, worker,
                                 {{"open_page", nlohmann::json{{"url", site.origin() + "/forever?after=60&n=0"}}.dump()},
                                  {"open_page", nlohmann::json{{"url", shot}}.dump()},
                                  {"extract_text", read_note},
                                  {"save_result", "{}"}});
        {
            auto connection = MUST(store::open_database());
            MUST(store::execute(connection, "UPDATE workers SET browser_profile_id=?1 WHERE id=?2", profile, worker));
        }
        const std::string run_id = test::start_pane_test_run(m_application->handle(), worker);
        ASSERT_FALSE(run_id.empty());
        ASSERT_TRUE(wait_for_end(run_id, std::chrono::seconds(60)));
        EXPECT_EQ(text("SELECT profile_id FROM browser_runtime_state WHERE run_id='" + run_id + "'"), profile);
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run_id + "'"), "completed");
        const std::string second_open = "step_type_snapshot='open_page' AND json_extract(output_json,'$.url') LIKE "
                                        "'%/ok%'";
        EXPECT_EQ(of_run(run_id, "COALESCE(json_extract(output_json,'$.url'),'')", second_open), shot);
        EXPECT_EQ(of_run(run_id, "COALESCE(json_extract(output_json,'$.pageMoved'),'')", second_open), "");
        EXPECT_EQ(of_run(run_id, "COALESCE(json_extract(output_json,'$.items'),'')", "step_type_snapshot='extract_text'"),
                  R"(["OK"])");
        EXPECT_EQ(text("SELECT COUNT(*) FROM worker_results WHERE worker_run_id='" + run_id +
                       "' AND (title||COALESCE(content,'')) LIKE '%Forever%'"),
                  "0");
        // The page it leaves may cancel the load as a move of its own begins, after its request
        // went: the load is then asked again, and no more.
        const int oks = count_requests(site, "GET /ok") - oks_before;
        EXPECT_TRUE(oks == 1 || oks == 2) << oks;
    }
}

// The environment of the program whose page asks for a print as it is asked to end.
constexpr const char* k_print_phase_home = "TOVIK_PRINT_PHASE_HOME";
constexpr const char* k_print_phase_site = "TOVIK_PRINT_PHASE_SITE";

// A phase of the test below, in a process of its own (skipped otherwise): a run's click sends
// a form that asks for a print first, and a page that prints as it loads is opened; once both
// were answered the process waits in its event loop, its run waiting, for the SIGTERM that
// ends it.
TEST_F(WebsiteAnswersTest, PrintPhase) {
    const char* home = std::getenv(k_print_phase_home);
    const char* site = std::getenv(k_print_phase_site);
    if (home == nullptr || site == nullptr)
        GTEST_SKIP() << "a phase of PrintingPageEndsOnSigterm";
    const std::string run_id = start_task_run(
        "printing", std::string(site) + "/print-form",
        {{"click", R"({"selector":"#send"})"}, {"open_page", nlohmann::json{{"url", std::string(site) + "/receipt"}}.dump()},
         {"wait", R"({"milliseconds":110000})"}});
    ASSERT_FALSE(run_id.empty());
    ASSERT_TRUE(::tovik::testing::spin_main_loop_until(
        [&] {
            approve_pending(run_id);
            return of_run(run_id, "COUNT(*)", "status='completed' AND step_type_snapshot IN ('click','open_page')") ==
                   "3";
        },
        std::chrono::seconds(50)));
    ::tovik::testing::write_file_once_the_loop_runs(std::filesystem::path(home) / "ready", run_id);
    EXPECT_EQ(m_application->run(), 0);
}

// The engine's print dialog would run a loop of its own that a request to end does not reach:
// a program whose pages asked for prints ends on SIGTERM as any other.
TEST(PrintingPageEndsOnSigterm, TheProgramEndsOnSigtermAfterItsPagesAskedForPrints) {
    ::tovik::testing::TemporaryDirectory home;
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /print-form", SiteAnswer{.body = std::string(k_print_form_page)}},
        {"POST /printed", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /receipt", SiteAnswer{.body = std::string(k_printing_page)}},
    });
    const pid_t child = ::tovik::testing::start_test_program(
        "WebsiteAnswersTest.PrintPhase", {std::string(k_print_phase_home) + "=" + home.path().string(),
                                          std::string(k_print_phase_site) + "=" + site.origin()});
    ASSERT_GT(child, 0);
    int status = 0;
    auto ended = [&] { return ::waitpid(child, &status, WNOHANG) == child; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool gone = false;
    while (!std::filesystem::exists(home.path() / "ready") && std::chrono::steady_clock::now() < deadline &&
           !(gone = ended()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(gone) << "the phase ended before its pages were answered";
    ASSERT_TRUE(std::filesystem::exists(home.path() / "ready"));
    ::kill(child, SIGTERM);
    // A program held by a dialog would outlive this by far; it is ended then, failing the test.
    const auto end_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(gone = ended()) && std::chrono::steady_clock::now() < end_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!gone) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(gone) << "the program did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int posted = 0;
    for (const std::string& line : site.requests())
        posted += line.starts_with("POST /printed") ? 1 : 0;
    EXPECT_EQ(posted, 1);
}

// The processor time the process has taken (its utime and stime), in clock ticks.
long cpu_ticks(pid_t pid) { return static_cast<long>(stat_field(pid, 12) + stat_field(pid, 13)); }

// The pane tests of a page whose web process ends under its step, and of a pane whose run
// failed, on a display of their own beside the other suites.
class PageProcessEndTest : public WebsiteAnswersTest {
protected:
    // Retries the failed run as its Retry button does.
    void retry(const std::string& run_id) {
        const std::string profile = text("SELECT profile_id FROM browser_runtime_state WHERE run_id='" + run_id + "'");
        auto app = m_application->handle();
        auto retried = test::wait_off_main(std::async(std::launch::async, [&]() -> Result<> {
            auto connection = TRY(store::open_database());
            auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
            TRY(runs::retry_failed_run_in_browser(connection, profile, run_id));
            TRY(transaction.commit());
            runs::publish_focused_run_state(app, profile, run_id);
            return {};
        }));
        ASSERT_TRUE(retried) << retried.error();
    }
};

// The rows run side by side in lanes (tests/app/test_lanes.h), each on a store, a program and
// a website of its own; a lane's own web processes are those its program started.
TEST_F(PageProcessEndTest, AStepWhosePageProcessEndsFailsAtOnceAndARetryOpensThePageAfresh) {
    constexpr int lanes = 3;
    const std::optional<int> lane = ::tovik::testing::lane_of_this_test(lanes, TOVIK_WITH_PRIVATE_DISPLAY);
    if (!lane)
        return;
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /contact", SiteAnswer{.body = std::string(k_contact_page)}},
        {"POST /sent", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /waiting-form", SiteAnswer{.body = page_to(k_waiting_form_template, "/held-check")}},
        {"GET /held-check", SiteAnswer{.body = "{}", .content_type = "application/json", .held = true}},
        {"POST /ordered", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /once", SiteAnswer{.body = std::string(k_answers_list_page)}},
        {"GET /slow", SiteAnswer{.body = std::string(k_answers_list_page), .delay = std::chrono::milliseconds(8000)}},
        {"GET /late-note", SiteAnswer{.body = std::string(k_late_note_page)}},
    });
    const std::string host = site.origin().substr(std::string("http://").size());
    const std::string read_note = R"({"selector":".note"})";
    auto ended = [&](const std::string& path) {
        return "The browser process of the page " + host + path +
               " ended unexpectedly while it was open; what the run had done until then is kept in its record. "
               "Retry to open the page again.";
    };
    // The same end after the run had typed or clicked on the page: those changes went with it,
    // and `after` says what reached the website and what a retry makes again.
    auto changes_lost = [&](const std::string& path, const std::string& after) {
        return "The browser process of the page " + host + path +
               " ended unexpectedly while it was open, and the changes the run had typed or clicked on the page "
               "ended with it: the page a retry opens again holds none of them, so nothing more was sent to the "
               "website. " + after;
    };
    struct Case {
        const char* name;
        std::string address;
        std::vector<std::pair<std::string, std::string>> later_steps;
        // The page's process is killed once a step of this type stands at this status (the
        // approvals of the steps before it given as a person would).
        std::string kill_at_type;
        std::string kill_at_status;
        std::string sentence;
        // What the website was asked for in all, the retry's run included.
        std::map<std::string, int> requests;
        std::string read;  // what the retried run's text read found
        // The approvals the retry asked for, in order: the typing whose page went with the
        // process is made again before the click that sends it.
        std::vector<std::string> asked_after_retry;
        // The bodies the website was sent at "POST /sent".
        std::vector<std::string> sent;
        // The website holds its answers to "GET /held-check" until the page's process was
        // killed, and the retry's until the retried run asked for it.
        bool held_check = false;
        // The lane the row runs in: those whose steps and retries wait longest in lanes apart.
        int lane = 0;
    } cases[] = {
        {"an approval waiting after typing", site.origin() + "/contact",
         {{"enter_text", R"({"selector":"#name","text":"Ada"})"}, {"click", R"({"selector":"#send"})"},
          {"extract_text", read_note}},
         "click", "approval_required", changes_lost("/contact", "Retry to make \u201center_text\u201d again, approving it."), {{"GET /contact", 2}, {"POST /sent", 1}},
         R"(["New page"])", {"enter_text", "click"}, {"name=Ada"}, false, 1},
        {"a wait", site.origin() + "/once", {{"wait", R"({"milliseconds":15000})"}, {"extract_text", read_note}},
         "wait", "running", ended("/once"), {{"GET /once", 2}}, R"(["Old page"])", {}, {}, false, 0},
        // The click's handler waits for its website, so that the click is still under way
        // when its page's process ends; the retried click's is answered, and sends the form.
        {"a click whose page waits for its website", site.origin() + "/waiting-form",
         {{"click", R"({"selector":"#send"})"}, {"extract_text", read_note}}, "click", "running",
         changes_lost("/waiting-form", "\u201cclick\u201d may have reached the website before the page ended. "
                                       "Retry to make \u201cclick\u201d again, approving it."),
         {{"GET /waiting-form", 2}, {"GET /held-check", 2}, {"POST /ordered", 1}}, R"(["New page"])", {"click"}, {},
         true, 2},
        {"a read that waits for its text", site.origin() + "/late-note",
         {{"extract_text", R"({"selector":".later","collectionTimeoutMs":15000})"}}, "extract_text", "running",
         ended("/late-note"), {{"GET /late-note", 2}}, R"(["Later"])", {}, {}, false, 2},
        {"an open", site.origin() + "/slow", {{"extract_text", read_note}}, "open_page", "running", ended("/slow"),
         {{"GET /slow", 2}}, R"(["Old page"])", {}, {}, false, 1},
    };
    int row = 0;
    for (const Case& c : cases) {
        ++row;
        if (c.lane != *lane)
            continue;
        SCOPED_TRACE(c.name);
        const std::map<std::string, int> asked_before = counts_of(site, c.requests);
        const std::set<pid_t> before = web_processes();
        const std::string run_id = start_task_run("ending_" + std::to_string(row), c.address, c.later_steps);
        ASSERT_FALSE(run_id.empty());
        const std::string at = "step_type_snapshot='" + c.kill_at_type + "' AND status='" + c.kill_at_status + "'";
        std::set<pid_t> pane;
        ASSERT_TRUE(::tovik::testing::spin_main_loop_until(
            [&] {
                if (of_run(run_id, "COUNT(*)", at) == "0") {
                    // The step the row waits for is left waiting for its approval even when
                    // it comes to wait between the look above and this approval.
                    approve_pending(run_id, c.kill_at_status == "approval_required" ? c.kill_at_type : "");
                    return false;
                }
                // The click is under way in the page only once its handler has asked the
                // website: a step marked running may not have reached its page yet.
                if (c.held_check && count_requests(site, "GET /held-check") == asked_before.at("GET /held-check"))
                    return false;
                // Every web process the run's pane started (the one that holds its page, and
                // one the engine keeps ready beside it) is ended, once WebKit has started it.
                pane.clear();
                for (pid_t pid : web_processes())
                    if (!before.contains(pid)) {
                        if (!started_long_ago(pid))
                            return false;
                        pane.insert(pid);
                    }
                return !pane.empty();
            },
            std::chrono::seconds(60)))
            << text("SELECT status FROM worker_runs WHERE id='" + run_id + "'");
        for (pid_t pid : pane)
            ::kill(pid, SIGKILL);
        const auto killed_at = std::chrono::steady_clock::now();
        if (c.held_check)
            site.release_held();
        ASSERT_TRUE(::tovik::testing::spin_main_loop_until([&] { return run_ended(run_id); }, std::chrono::seconds(70)));
        // The step fails on the engine's word, well before its own time limit (20 seconds, an
        // open's 60) would have failed it.
        EXPECT_LT(std::chrono::steady_clock::now() - killed_at, std::chrono::seconds(10));
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run_id + "'"), "failed");
        if (!c.sentence.empty()) {
            EXPECT_EQ(of_run(run_id, "COALESCE(group_concat(step_type_snapshot||': '||error_message,' | '),'')",
                             "status='failed'"),
                      c.kill_at_type + ": " + c.sentence);
        }
        // A retry opens the task's page again, in a fresh process, and the run ends there.
        m_approved.clear();
        const int checks_before_retry = count_requests(site, "GET /held-check");
        retry(run_id);
        if (c.held_check) {
            ASSERT_TRUE(::tovik::testing::spin_main_loop_until(
                [&] {
                    approve_pending(run_id);
                    return count_requests(site, "GET /held-check") > checks_before_retry;
                },
                std::chrono::seconds(60)));
            site.release_held();
        }
        ASSERT_TRUE(wait_for_end(run_id, std::chrono::seconds(60)));
        EXPECT_EQ(m_approved, c.asked_after_retry);
        if (!c.sent.empty()) {
            EXPECT_EQ(site.bodies_of("POST /sent"), c.sent);
        }
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run_id + "'"), "completed");
        EXPECT_EQ(of_run(run_id, "COALESCE(json_extract(output_json,'$.items'),'')", "step_type_snapshot='extract_text'"),
                  c.read);
        for (const auto& [request, count] : c.requests)
            EXPECT_EQ(count_requests(site, request) - asked_before.at(request), count) << request;
    }
}

TEST_F(PageProcessEndTest, APageThatSendsItselfOnForeverStopsOnceItsRunFailed) {
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /again", SiteAnswer{.body = std::string(k_replacing_page)}},
    });
    const std::string run_id =
        start_task_run("replacing", site.origin() + "/again", {{"click", R"({"selector":"#missing"})"}});
    ASSERT_FALSE(run_id.empty());
    ASSERT_TRUE(wait_for_end(run_id, std::chrono::seconds(90)));
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run_id + "'"), "failed");
    expect_asked_nothing_more(site, "GET /again");
}

TEST_F(PageProcessEndTest, AStepRetriedOnThePageItsRunFailedOnMovesThePageAgain) {
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /later", SiteAnswer{.body = std::string(k_late_button_page)}},
        {"GET /moved", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /shown", SiteAnswer{.body = "{}", .content_type = "application/json"}},
        {"GET /check", SiteAnswer{.body = "{}", .delay = std::chrono::milliseconds(300),
                                  .content_type = "application/json"}},
    });
    const std::string run_id = start_task_run("retried", site.origin() + "/later",
                                              {{"click", R"({"selector":"#go"})"}, {"extract_text", R"({"selector":".note"})"}});
    ASSERT_FALSE(run_id.empty());
    ASSERT_TRUE(wait_for_end(run_id, std::chrono::seconds(60)));
    ASSERT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run_id + "'"), "failed");
    // The button has come meanwhile; the retried click's page goes where its script sends it.
    ASSERT_TRUE(::tovik::testing::spin_main_loop_until(
        [&] { return count_requests(site, "GET /shown") == 1; },
        std::chrono::seconds(10)));
    retry(run_id);
    ASSERT_TRUE(wait_for_end(run_id, std::chrono::seconds(60)));
    EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run_id + "'"), "completed");
    EXPECT_EQ(of_run(run_id, "json_extract(output_json,'$.items')", "step_type_snapshot='extract_text'"),
              R"(["New page"])");
    EXPECT_EQ(count_requests(site, "GET /moved"), 1);
}

TEST_F(PageProcessEndTest, APageThatKeepsItsScriptBusyHasItsProcessEndedOnceItsRunFailed) {
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /busy", SiteAnswer{.body = std::string(k_looping_page)}},
    });
    const std::set<pid_t> before = web_processes();
    const std::string run_id = start_task_run("looping", site.origin() + "/busy", {{"click", R"({"selector":"#spin"})"}});
    ASSERT_FALSE(run_id.empty());
    ASSERT_TRUE(wait_for_end(run_id, std::chrono::seconds(90)));
    EXPECT_EQ(of_run(run_id, "COALESCE(group_concat(step_type_snapshot||': '||error_message,' | '),'')",
                     "status='failed'"),
              "click: The website did not finish this action before the time limit. Review the browser and retry "
              "this step.");
    // The looping page's process ends: no web process of the run's keeps running its script.
    auto busy_processes = [&] {
        std::map<pid_t, long> first;
        for (pid_t pid : web_processes())
            if (!before.contains(pid))
                first[pid] = cpu_ticks(pid);
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        ::tovik::testing::spin_main_loop_until([&] { return std::chrono::steady_clock::now() >= settled; });
        int busy = 0;
        // A script that never ends takes every tick of its half second (about 50); an idle
        // process hardly one.
        for (const auto& [pid, ticks] : first)
            busy += cpu_ticks(pid) - ticks >= 25 ? 1 : 0;
        return busy;
    };
    EXPECT_TRUE(::tovik::testing::spin_main_loop_until([&] { return busy_processes() == 0; },
                                                       std::chrono::seconds(10)));
}

// The pane's page closes with its web process under a run's wait: the run fails, the pane
// shows nothing, and Reload in the task browser, as its page area says, asks the website for
// the page again in a fresh process, where the script of a page that is gone could not.
TEST_F(PageProcessEndTest, ReloadOpensAgainAPageThatClosedWithItsProcess) {
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /once", SiteAnswer{.body = std::string(k_answers_list_page)}},
    });
    const std::set<pid_t> before = web_processes();
    const std::string run_id = start_task_run("reloading", site.origin() + "/once", {{"wait", R"({"milliseconds":15000})"}});
    ASSERT_FALSE(run_id.empty());
    std::set<pid_t> pane;
    ASSERT_TRUE(::tovik::testing::spin_main_loop_until(
        [&] {
            if (of_run(run_id, "COUNT(*)", "step_type_snapshot='wait' AND status='running'") == "0")
                return false;
            pane.clear();
            for (pid_t pid : web_processes())
                if (!before.contains(pid)) {
                    if (!started_long_ago(pid))
                        return false;
                    pane.insert(pid);
                }
            return !pane.empty();
        },
        std::chrono::seconds(60)));
    for (pid_t pid : pane)
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(::tovik::testing::spin_main_loop_until([&] { return run_ended(run_id); }, std::chrono::seconds(30)));
    const std::string profile = text("SELECT profile_id FROM browser_runtime_state WHERE run_id='" + run_id + "'");
    const int asked = count_requests(site, "GET /once");
    // The person comes to the page area a moment after the run failed, once the failed run
    // has stopped its pane (which would stop a load begun before it).
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    ::tovik::testing::spin_main_loop_until([&] { return std::chrono::steady_clock::now() >= later; });
    ASSERT_TRUE(browser::failed_page_load(profile) && browser::failed_page_load(profile)->page_process_ended);
    auto reloaded = browser::focused_browser_action(m_application->handle().shell(), profile, "reload");
    ASSERT_TRUE(reloaded) << reloaded.error();
    EXPECT_TRUE(::tovik::testing::spin_main_loop_until([&] { return count_requests(site, "GET /once") == asked + 1; },
                                                       std::chrono::seconds(30)));
}

// "Jan 2, 3:05 PM": the instant on this computer's clock, as libc tells it.
std::string local_clock(std::time_t instant) {
    std::tm local{};
    localtime_r(&instant, &local);
    char written[64];
    std::strftime(written, sizeof written, "%b %-d, %-I:%M %p", &local);
    return written;
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        found.push_back(entry.path());
    return found;
}

// A click that sent nothing while it was made, on a page whose own timer posts the form long
// after (beyond any moment a click waits for), while the run still sits on that page in a
// timed wait: the click's record says it sent the form, as a repair then reads it. The
// load of a page the run opens next is not the click's.
TEST_F(WebsiteAnswersTest, APagesLaterRequestCountsForItsLastActionUntilTheRunLeavesThePage) {
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /timed-form", SiteAnswer{.body = std::string(k_timed_form_page)}},
        {"POST /ordered", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /once", SiteAnswer{.body = std::string(k_answers_list_page)}},
    });
    struct Case {
        const char* name;
        std::string address;
        std::vector<std::pair<std::string, std::string>> later_steps;
        const char* run_status;  // where the run stands once the click reported
        int posts;               // the posts the page's timer sends in the end
        const char* reached;     // what the click's record says then
    } const cases[] = {
        {"a post 25 seconds after the click during a wait", site.origin() + "/timed-form?after=25000",
         {{"click", R"({"selector":"#send"})"}, {"wait_until", R"({"waitMode":"duration","durationMinutes":2})"}},
         "waiting", 1, "form"},
        // The open's own load is the run's, not the click's; the page it replaces, and its
        // timer, are gone.
        {"the run opens another page before the page's timer", site.origin() + "/timed-form?after=3000",
         {{"click", R"({"selector":"#send"})"}, {"open_page", nlohmann::json{{"url", site.origin() + "/once"}}.dump()},
          {"wait_until", R"({"waitMode":"duration","durationMinutes":2})"}},
         "waiting", 0, "nothing"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int posts_before = count_requests(site, "POST /ordered");
        const std::string run_id = start_task_run("timed_" + std::to_string(++row), c.address, c.later_steps);
        ASSERT_TRUE(wait_for_end(run_id, std::chrono::seconds(60)));
        ASSERT_EQ(text("SELECT status FROM worker_runs WHERE id='" + run_id + "'"), c.run_status);
        const std::string click_record = "SELECT COALESCE(reached,'') FROM page_action_records WHERE "
                                         "worker_run_id='" + run_id + "' AND step_type='click'";
        // The click reported before the page's timer went off.
        ASSERT_EQ(text(click_record), "nothing");
        if (c.posts > 0) {
            ASSERT_TRUE(::tovik::testing::spin_main_loop_until(
                [&] { return count_requests(site, "POST /ordered") - posts_before == c.posts; },
                std::chrono::seconds(60)));
            ASSERT_TRUE(::tovik::testing::spin_main_loop_until([&] { return text(click_record) != "nothing"; },
                                                                std::chrono::seconds(20)));
        } else {
            const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            ::tovik::testing::spin_main_loop_until([&] { return std::chrono::steady_clock::now() >= settled; });
            EXPECT_EQ(count_requests(site, "POST /ordered") - posts_before, 0);
        }
        EXPECT_EQ(text(click_record), c.reached);
    }
}

TEST_F(WebsiteAnswersTest, PagesThatAskOrAnswerNoPageFailTheirStepWithTheWebsitesWordsCleaned) {
    // A Retry-After date an hour ahead, whole minutes, as the website writes it.
    const std::time_t retry_at = (std::time(nullptr) / 60 + 60) * 60;
    std::tm retry_utc{};
    gmtime_r(&retry_at, &retry_utc);
    char retry_date[64];
    std::strftime(retry_date, sizeof retry_date, "%a, %d %b %Y %H:%M:%S GMT", &retry_utc);
    // A realm of ten thousand characters with controls, a direction override and markup.
    const std::string long_realm = "Staff\t\x01\xE2\x80\xAE<b>area</b> " + std::string(10000, 'r');
    // Bytes that claim to be gzip and are not: the engine would show them as the page's text.
    std::string corrupt(400, '\0');
    for (std::size_t i = 0; i < corrupt.size(); ++i)
        corrupt[i] = static_cast<char>((i * 131 + 7) % 251);
    ::tovik::testing::LocalHttpServer site(std::map<std::string, SiteAnswer>{
        {"GET /orders", SiteAnswer{.body = std::string(k_dialog_page)}},
        {"POST /delete", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /named", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /greeting", SiteAnswer{.body = std::string(k_greeting_page)}},
        {"GET /listings", SiteAnswer{.body = std::string(k_listings_page)}},
        {"GET /private-picture", SiteAnswer{.status = "401 Unauthorized", .body = std::string(k_answers_error_page),
                                            .headers = "WWW-Authenticate: Basic realm=\"Pictures\"\r\n"}},
        {"GET /private-data", SiteAnswer{.status = "401 Unauthorized", .body = std::string(k_answers_error_page),
                                         .headers = "WWW-Authenticate: Basic realm=\"Data\"\r\n"}},
        {"GET /empty", SiteAnswer{.status = "204 No Content"}},
        {"GET /unchanged", SiteAnswer{.status = "304 Not Modified"}},
        {"GET /packed", SiteAnswer{.body = corrupt, .headers = "Content-Encoding: gzip\r\n"}},
        {"GET /packed-br", SiteAnswer{.body = corrupt, .headers = "Content-Encoding: br\r\n"}},
        {"GET /walled", SiteAnswer{.status = "401 Unauthorized", .body = std::string(k_answers_error_page),
                                   .headers = "WWW-Authenticate: Basic realm=\"" + long_realm + "\"\r\n"}},
        {"GET /invoice", SiteAnswer{.body = "%PDF-1.4\n%%EOF\n",
                                    .headers = "Content-Disposition: attachment; filename*=UTF-8''invoice%E2%80%AE"
                                               "fdp.exe%07" + std::string(300, 'x') + ".pdf\r\n",
                                    .content_type = "application/octet-stream"}},
        {"GET /codes", SiteAnswer{.body = std::string(k_codes_page)}},
        {"GET /code/204", SiteAnswer{.status = "204 No Content"}},
        {"GET /code/205", SiteAnswer{.status = "205 Reset Content"}},
        {"GET /resting", SiteAnswer{.status = "503 Service Unavailable", .body = std::string(k_answers_error_page),
                                    .headers = std::string("Retry-After: ") + retry_date + "\r\n"}},
        {"GET /print-form", SiteAnswer{.body = std::string(k_print_form_page)}},
        {"POST /printed", SiteAnswer{.body = std::string(k_answer_page)}},
        {"GET /receipt", SiteAnswer{.body = std::string(k_printing_page)}},
        {"GET /upload", SiteAnswer{.body = std::string(k_file_page)}},
        {"GET /stores", SiteAnswer{.body = std::string(k_location_page)}},
        {"GET /news", SiteAnswer{.body = std::string(k_notifying_page)}},
        {"GET /search", SiteAnswer{.body = std::string(k_search_page)}},
        {"GET /failing", SiteAnswer{.status = "500 Internal Server Error", .body = std::string(k_answers_error_page)}},
        {"GET /export", SiteAnswer{.body = "%PDF-1.4\n%%EOF\n",
                                   .headers = "Content-Disposition: attachment; filename=\"export.pdf\"\r\n",
                                   .content_type = "application/pdf"}},
        // A page whose own timer asks the person something while a read waits for a text the
        // page shows later.
        {"GET /queue", SiteAnswer{.body = page_with(k_late_note_page, "<script>",
                                                    "<script>setTimeout(() => { confirm('Leave the queue?'); }, 600);\n")}},
    });
    const std::string host = site.origin().substr(std::string("http://").size());
    const std::string read_note = R"({"selector":".note"})";
    const std::string refused_tail =
        " and Tovik answered Cancel, as it answers every page's own dialog, so the page did not go on with this "
        "step's action.";
    const std::filesystem::path screenshots = MUST(screenshots_dir());
    const auto screenshots_before = files_in(screenshots);

    struct Case {
        const char* name;
        std::string address;
        std::vector<std::pair<std::string, std::string>> later_steps;
        std::map<std::string, int> requests;  // "GET /path" and how often the website was asked for it
        std::string failed_step;              // the type of the step that failed; empty when none did
        std::string sentence;
        const char* run_status;
        std::string read;         // the text read's items, empty when nothing was read
        std::string alerts = {};  // the click's recorded alerts (its output's pageAlerts), empty when none
        // The step whose output names what the page asked of a person, and its "pageRequests".
        std::string asking_step = {};
        std::string asked = {};
        // What the click's or the entry's output says of an answer that left the page (pageStayed).
        std::string stayed = {};
        std::string questions = {};  // what the read kept of the page's own questions (pageQuestions)
    } cases[] = {
        {"an alert is recorded with its words cleaned and the click goes on", site.origin() + "/orders",
         {{"click", R"({"selector":"#save"})"}, {"extract_text", read_note}}, {{"GET /orders", 1}}, "", "",
         "completed", R"(["Saved"])", R"(["Saved for later"])"},
        {"a confirm gets Cancel and fails the click", site.origin() + "/orders",
         {{"click", R"({"selector":"#delete"})"}, {"extract_text", read_note}},
         {{"GET /orders", 1}, {"POST /delete", 0}}, "click",
         "The page asked \u201cDelete the order?\u201d" + refused_tail, "failed", ""},
        {"a prompt gets Cancel and fails the click", site.origin() + "/orders",
         {{"click", R"({"selector":"#name"})"}, {"extract_text", read_note}},
         {{"GET /orders", 1}, {"GET /named", 0}}, "click",
         "The page asked for an answer to \u201cYour name?\u201d" + refused_tail, "failed", ""},
        {"an alert while the page loads holds nothing up", site.origin() + "/greeting", {{"extract_text", read_note}},
         {{"GET /greeting", 1}}, "", "", "completed", R"(["Greeted"])"},
        {"a picture and a fetch behind a sign-in leave the page that loaded", site.origin() + "/listings",
         {{"wait", R"({"milliseconds":1500})"}, {"extract_text", read_note}},
         {{"GET /listings", 1}, {"GET /private-picture", 1}, {"GET /private-data", 1}}, "", "", "completed",
         R"(["Two listings"])"},
        {"an answer of no content fails the open at once", site.origin() + "/empty", {{"extract_text", read_note}},
         {{"GET /empty", 1}}, "open_page",
         "Tovik could not open " + host + "/empty: the website answered 204 No Content, which holds no page.",
         "failed", ""},
        {"a link answered with no content leaves the page where it was and the click completes",
         site.origin() + "/codes", {{"click", R"({"selector":"#none"})"}, {"extract_text", read_note}},
         {{"GET /codes", 1}, {"GET /code/204", 1}}, "", "", "completed", R"(["Codes"])", "", "", "",
         "The website answered 204 No Content, so the page stayed where it was."},
        {"a link answered with reset content leaves the page where it was and the click completes",
         site.origin() + "/codes", {{"click", R"({"selector":"#reset"})"}, {"extract_text", read_note}},
         {{"GET /codes", 1}, {"GET /code/205", 1}}, "", "", "completed", R"(["Codes"])", "", "", "",
         "The website answered 205 Reset Content, so the page stayed where it was."},
        {"an answer of nothing modified fails the open at once", site.origin() + "/unchanged",
         {{"extract_text", read_note}}, {{"GET /unchanged", 1}}, "open_page",
         "Tovik could not open " + host + "/unchanged: the website answered 304 Not Modified, which holds no page.",
         "failed", ""},
        {"a body that does not unpack fails the open and no picture is taken", site.origin() + "/packed",
         {{"capture_screenshot", "{}"}, {"extract_text", read_note}}, {{"GET /packed", 1}}, "open_page",
         "Tovik could not open " + host +
             "/packed: the website sent the page compressed (gzip) in a form that does not unpack, so there is no "
             "page to read.",
         "failed", ""},
        {"a body declared in Brotli that does not unpack fails the open in the same words",
         site.origin() + "/packed-br", {{"extract_text", read_note}}, {{"GET /packed-br", 1}}, "open_page",
         "Tovik could not open " + host +
             "/packed-br: the website sent the page compressed (br) in a form that does not unpack, so there is no "
             "page to read.",
         "failed", ""},
        {"a realm is stored cleaned and cut", site.origin() + "/walled", {{"extract_text", read_note}},
         {{"GET /walled", 1}}, "open_page",
         "The page answered 401 Unauthorized and asks for a user name and password (Basic sign-in for \"Staff "
         "<b>area</b> " + std::string(101, 'r') + "\u2026\"); Tovik enters no password in a task's browser.",
         "failed", ""},
        {"a file name is stored cleaned", site.origin() + "/invoice", {{"extract_text", read_note}},
         {{"GET /invoice", 1}}, "open_page",
         "Tovik could not open " + host +
             "/invoice: the address answers with a file (invoice_fdp.exe_" + std::string(103, 'x') +
             "\u2026, application/octet-stream), not a page, and a task's browser downloads nothing.",
         "failed", ""},
        {"a wait until a date is told on this computer's clock", site.origin() + "/resting",
         {{"extract_text", read_note}}, {{"GET /resting", 1}}, "open_page",
         "The page answered 503 Service Unavailable; it asks to be tried again after " + local_clock(retry_at) + ".",
         "failed", ""},
        {"an unknown name is told in Unicode", "http://xn--bcher-kva.invalid/shop", {{"extract_text", read_note}},
         {}, "open_page", "Tovik could not open b\u00fccher.invalid/shop: no website answers to this name.",
         "failed", ""},
        {"a print as the form is sent is not made and the form goes", site.origin() + "/print-form",
         {{"click", R"({"selector":"#send"})"}, {"extract_text", read_note}},
         {{"GET /print-form", 1}, {"POST /printed", 1}}, "", "", "completed", R"(["New page"])", "", "click",
         R"(["print"])"},
        {"a print as the page loads is not made and the page goes on", site.origin() + "/receipt",
         {{"extract_text", read_note}}, {{"GET /receipt", 1}}, "", "", "completed", R"(["Printed"])", "",
         "open_page", R"(["print"])"},
        {"a file chooser gets Cancel and fails the click", site.origin() + "/upload",
         {{"click", R"({"selector":"#file"})"}, {"extract_text", read_note}}, {{"GET /upload", 1}}, "click",
         "The page asked for a file to be chosen" + refused_tail, "failed", ""},
        {"a location asked for is denied and the page goes on", site.origin() + "/stores",
         {{"click", R"({"selector":"#near"})"}, {"wait", R"({"milliseconds":500})"}, {"extract_text", read_note}},
         {{"GET /stores", 1}}, "", "", "completed", R"(["Not located"])", "", "click", R"(["location"])"},
        // An entry owns the navigation its change handler starts, as a click does.
        {"an entry whose page goes to an answer of no content completes where the page stayed",
         site.origin() + "/search?to=/code/204",
         {{"enter_text", R"({"selector":"#q","text":"lamp"})"}, {"extract_text", read_note}},
         {{"GET /search", 1}, {"GET /code/204", 1}}, "", "", "completed", R"(["Search"])", "", "", "",
         "The website answered 204 No Content, so the page stayed where it was."},
        {"an entry whose page goes to an answer of reset content completes where the page stayed",
         site.origin() + "/search?to=/code/205",
         {{"enter_text", R"({"selector":"#q","text":"lamp"})"}, {"extract_text", read_note}},
         {{"GET /search", 1}, {"GET /code/205", 1}}, "", "", "completed", R"(["Search"])", "", "", "",
         "The website answered 205 Reset Content, so the page stayed where it was."},
        {"an entry whose page goes to a server error fails with that answer", site.origin() + "/search?to=/failing",
         {{"enter_text", R"({"selector":"#q","text":"lamp"})"}, {"extract_text", read_note}},
         {{"GET /search", 1}, {"GET /failing", 1}}, "enter_text", "The page answered 500 Internal Server Error.",
         "failed", ""},
        {"an entry whose page goes to a file fails with that answer", site.origin() + "/search?to=/export",
         {{"enter_text", R"({"selector":"#q","text":"lamp"})"}, {"extract_text", read_note}},
         {{"GET /search", 1}, {"GET /export", 1}}, "enter_text",
         "Tovik could not open " + host +
             "/export: the address answers with a file (export.pdf, application/pdf), not a page, and a task's "
             "browser downloads nothing.",
         "failed", ""},
        // A read has no action for the page's own question to refuse: it goes on, and says what
        // the page asked.
        {"a confirm the page's timer opens during a read gets Cancel and the read goes on", site.origin() + "/queue",
         {{"extract_text", R"({"selector":".later","collectionTimeoutMs":15000})"}}, {{"GET /queue", 1}}, "", "",
         "completed", R"(["Later"])", "", "", "", "", R"(["Leave the queue?"])"},
        {"leave to notify is denied", site.origin() + "/news",
         {{"click", R"({"selector":"#follow"})"}, {"wait", R"({"milliseconds":500})"}, {"extract_text", read_note}},
         {{"GET /news", 1}}, "", "", "completed", R"(["Notifications denied"])", "", "click",
         R"(["notifications"])"},
    };

    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<std::string, int> asked_before = counts_of(site, c.requests);
        const std::string run_id = start_task_run("asking_" + std::to_string(++row), c.address, c.later_steps);
        ASSERT_FALSE(run_id.empty());
        // None of these waits for a time limit: a page dialog left open, or an answer taken
        // for a page that never came, would hold the open for its 60 seconds.
        ASSERT_TRUE(wait_for_end(run_id, std::chrono::seconds(50)));
        for (const auto& [request, count] : c.requests)
            EXPECT_EQ(count_requests(site, request) - asked_before.at(request), count) << request;
        expect_ending(run_id, c.failed_step, c.sentence, c.run_status, c.read);
        EXPECT_EQ(of_run(run_id, "COALESCE(json_extract(output_json,'$.pageAlerts'),'')", "step_type_snapshot='click'"),
                  c.alerts);
        // What the page asked of a person is named by its step alone, and nothing was shown.
        EXPECT_EQ(of_run(run_id, "COALESCE(group_concat(step_type_snapshot||' '||json_extract(output_json,"
                                 "'$.pageRequests')),'')",
                         "json_extract(output_json,'$.pageRequests') IS NOT NULL"),
                  c.asking_step.empty() ? "" : c.asking_step + " " + c.asked);
        EXPECT_EQ(visible_dialogs(), 0);
        EXPECT_EQ(of_run(run_id, "COALESCE(json_extract(output_json,'$.pageStayed'),'')",
                         "step_type_snapshot IN ('click','enter_text')"),
                  c.stayed);
        EXPECT_EQ(of_run(run_id, "COALESCE(json_extract(output_json,'$.pageQuestions'),'')",
                         "step_type_snapshot='extract_text'"),
                  c.questions);
    }
    // No row left a picture of what the pane showed.
    EXPECT_EQ(files_in(screenshots), screenshots_before);
}

}  // namespace
}  // namespace tovik::browser
