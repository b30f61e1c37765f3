// click_settling_bench
//
// What a click step costs in a real website pane (run it under Xvfb: `xvfb-run -a
// build/bench/click_settling_bench`): the time from handing a click to the pane's page
// bridge to the bridge's report, for a click whose page stays where it is (it reports once
// nothing it set off can move the page), on a plain page and on one that animates itself
// all the while (its own timers and frames, which the click did not set off), for a click
// that sends the page elsewhere at once (it reports as soon as the navigation begins), and
// for one whose page moves from a timer a moment later (it waits for that timer), and for
// clicks that set off a request the website never answers (a long poll, an event stream
// that has not begun, a slow beacon), by fetch, by XMLHttpRequest, a beacon sent with
// keepalive, and the same beside a clock the click starts. Each is
// measured 20 times on a page served from the loopback interface; the median and the
// slowest are printed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/pane/page_bridge.h"
#include "browser/pane/page_step_jobs.h"
#include "ipc/window_labels.h"
#include "platform/gtk/local_http_server.h"
#include "platform/gtk/spin_main_loop.h"
#include "platform/shell/application.h"
#include "platform/shell/gtk/gtk_clipboard.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/shell/key_value_store.h"
#include "store/sqlite/connection.h"
#include "upgrade/upgrade_list.h"

namespace {

using namespace tovik;
using Clock = std::chrono::steady_clock;

constexpr int k_rounds = 20;
constexpr const char* k_profile = "profile_bench";

// The page's buttons; "$NEVER" stands for the address of a website that never answers, one
// of its own, so that the requests it holds (a beacon outlives its page) never hold up the
// pages of the bench's website.
constexpr const char* k_page = R"html(<!doctype html><html><head><meta charset="utf-8"><title>Bench</title></head>
<body><button id="stay" type="button">Stay</button><a id="leave" href="/next">Leave</a>
<button id="later" type="button">Later</button>
<button id="poll" type="button">Poll</button><button id="stream" type="button">Stream</button>
<button id="beacon" type="button">Beacon</button><button id="ticking" type="button">Ticking</button>
<script>document.getElementById('later').addEventListener('click', () => {
  setTimeout(() => { location.href = '/next'; }, 200);
});
document.getElementById('poll').addEventListener('click', () => { fetch('$NEVER'); });
document.getElementById('stream').addEventListener('click', () => {
  const request = new XMLHttpRequest();
  request.open('GET', '$NEVER');
  request.send();
});
document.getElementById('beacon').addEventListener('click', () => {
  fetch('$NEVER', {method: 'POST', body: 'seen', keepalive: true});
});
document.getElementById('ticking').addEventListener('click', () => {
  fetch('$NEVER');
  setInterval(() => { document.title = String(Date.now()); }, 100);
});</script></body></html>)html";
// A page that never rests: a spinner drawn every frame, a clock ticking every 50 ms and a
// poll every 100 ms, all begun when it loaded.
constexpr const char* k_animated_page = R"html(<!doctype html><html><head><meta charset="utf-8"><title>Bench</title>
<style>#spin{width:40px;height:40px;background:#3f8b69}</style></head>
<body><div id="spin"></div><p id="clock"></p><button id="stay" type="button">Stay</button>
<script>let angle = 0;
const turn = () => { angle += 3; document.getElementById('spin').style.transform = `rotate(${angle}deg)`;
  requestAnimationFrame(turn); };
requestAnimationFrame(turn);
setInterval(() => { document.getElementById('clock').textContent = String(Date.now()); }, 50);
const poll = () => { fetch('/poll').finally(() => setTimeout(poll, 100)); };
poll();
document.getElementById('stay').addEventListener('click', () => {
  document.getElementById('clock').style.color = 'red';
});</script></body></html>)html";

struct Pane {
    platform::shell::gtk::GtkShell* shell = nullptr;
    std::optional<platform::shell::Application> application;
    std::optional<Clock::time_point> reported;
    std::string report;  // the last report's input, as JSON
};

Result<> make_store(const std::filesystem::path& folder) {
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    auto path = TRY(store::database_file_path());
    std::filesystem::create_directories(path.parent_path());
    auto connection = TRY(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
    return upgrade::migrate_database(connection);
}

Result<> build(Pane& pane) {
    platform::shell::gtk::GtkShellOptions options;
    options.serve_app_page = [](std::string_view) -> Result<platform::shell::gtk::AppPageResponse> {
        return platform::shell::gtk::AppPageResponse{"text/html; charset=utf-8", "<p>Tovik</p>", "default-src 'self'"};
    };
    auto backend = TRY(platform::shell::gtk::GtkShell::create(std::move(options)));
    pane.shell = backend.get();
    platform::shell::ApplicationBuilder builder(std::move(backend));
    // The bench answers the bridge's calls itself: its step reports are what it times.
    builder.key_value_store(std::make_unique<platform::shell::KeyValueStorePlugin>())
        .link_opener(std::make_unique<platform::shell::headless::RecordingLinkOpener>())
        .clipboard(std::make_unique<platform::shell::gtk::GtkClipboard>())
        .invoke_handler([&pane](platform::shell::InvokeCall& call) {
            if (call.command == "complete_live_step") {
                pane.reported = Clock::now();
                pane.report = call.body.is_json() ? call.body.json().dump() : "";
            }
            return call.responder.resolve(nullptr);
        });
    pane.application.emplace(TRY(builder.build()));
    TRY(pane.shell->create_window({.label = "workspace-shell", .url = "tovik://localhost/index.html",
                                   .title = "Tovik", .size = {1440, 940}}));
    return {};
}

bool wait_for(const std::function<bool()>& done) {
    return testing::spin_main_loop_until(done, std::chrono::seconds(30));
}

// Loads the page afresh and waits until its bridge can take a step. The document itself is
// asked where it is: the pane names the address it loads as soon as the load begins, while
// the page before (the one the last round's click sent the pane to) may still be the one
// that would take the click, and its report would go with it.
bool load_page(Pane& pane, const std::string& label, const std::string& address) {
    if (!pane.shell->load_url(label, address))
        return false;
    bool ready = false;
    return wait_for([&] {
        if (pane.shell->current_url(label) != address)
            return false;
        std::optional<Result<std::string>> answer;
        pane.shell->evaluate_script_for_text(label, "typeof window.__tovikExecuteStep + ' ' + location.href",
                                             [&](Result<std::string> text) { answer = std::move(text); });
        wait_for([&] { return answer.has_value(); });
        ready = answer->value_or("") == "function " + address;
        return ready;
    });
}

// Milliseconds from handing the click over to its report, once per round.
std::vector<double> time_clicks(Pane& pane, const std::string& label, const std::string& address,
                                const std::string& selector) {
    std::vector<double> times;
    nlohmann::json config = {{"selector", selector}};
    for (int round = 0; round < k_rounds; ++round) {
        // Each round has its own address, so that the page that takes the click is the new one.
        if (!load_page(pane, label, address + "?round=" + std::to_string(round))) {
            std::fprintf(stderr, "The page did not load.\n");
            return {};
        }
        browser::PageStepJob job{k_profile, "run_bench", "sr_" + std::to_string(round), 1, "click", &config,
                                 std::nullopt};
        pane.reported.reset();
        const Clock::time_point start = Clock::now();
        if (!pane.shell->evaluate_script(label, browser::build_job_dispatch_script(job)) ||
            !wait_for([&] { return pane.reported.has_value(); })) {
            std::fprintf(stderr, "The click was not reported.\n");
            return {};
        }
        if (pane.report.find("\"success\":true") == std::string::npos) {
            std::fprintf(stderr, "The click failed: %s\n", pane.report.c_str());
            return {};
        }
        times.push_back(std::chrono::duration<double, std::milli>(*pane.reported - start).count());
    }
    return times;
}

void print(const char* what, std::vector<double> times) {
    if (times.empty()) {
        std::printf("%-44s could not be measured\n", what);
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %6.1f ms   slowest %6.1f ms   (%zu clicks)\n", what, times[times.size() / 2],
                times.back(), times.size());
}

}  // namespace

int main() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tovik-click-bench";
    std::filesystem::remove_all(folder);
    if (auto made = make_store(folder); !made) {
        std::fprintf(stderr, "%s\n", made.error().c_str());
        return 1;
    }
    Pane pane;
    if (auto built = build(pane); !built) {
        std::fprintf(stderr, "%s\n", built.error().c_str());
        return 1;
    }
    tovik::testing::LocalHttpServer never(std::map<std::string, tovik::testing::SiteAnswer>{
        {"GET /never", {.stalls = true}},
        {"POST /never", {.stalls = true}},
    });
    std::string page = k_page;
    for (std::size_t at = page.find("$NEVER"); at != std::string::npos; at = page.find("$NEVER", at))
        page.replace(at, 6, never.origin() + "/never");
    tovik::testing::LocalHttpServer site(std::map<std::string, tovik::testing::SiteAnswer>{
        {"GET /page", {.body = page}},
        {"GET /next", {.body = page}},
        {"GET /animated", {.body = k_animated_page}},
        {"GET /poll", {.body = "{}", .content_type = "application/json"}},
    });
    const std::string label = ipc::focused_site_label(k_profile);
    auto options = browser::create_site_pane(pane.application->handle(), k_profile, label, site.origin() + "/page");
    if (options) {
        options->size = {1100, 700};
        options->position = {0, 0};
        options->visibility = platform::shell::Visibility::Visible;
        options->parent = std::string("workspace-shell");
    }
    if (!options || !pane.shell->create_window(*options)) {
        std::fprintf(stderr, "The website pane could not be made.\n");
        return 1;
    }
    print("a click whose page stays where it is", time_clicks(pane, label, site.origin() + "/page", "#stay"));
    print("a click whose page stays, on an animated page",
          time_clicks(pane, label, site.origin() + "/animated", "#stay"));
    print("a click that sends the page elsewhere", time_clicks(pane, label, site.origin() + "/page", "#leave"));
    print("a click whose page moves 200 ms later", time_clicks(pane, label, site.origin() + "/page", "#later"));
    print("a click whose fetch is never answered", time_clicks(pane, label, site.origin() + "/page", "#poll"));
    print("a click whose XMLHttpRequest is never answered",
          time_clicks(pane, label, site.origin() + "/page", "#stream"));
    print("a click whose fetch is never answered, with a clock",
          time_clicks(pane, label, site.origin() + "/page", "#ticking"));
    print("a click whose keepalive beacon is never answered",
          time_clicks(pane, label, site.origin() + "/page", "#beacon"));
    pane.application.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
