#include "browser/pane/open_time_limit.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "browser/pane/page_load_state.h"
#include "browser/pane/run_browser.h"

namespace tovik::browser {

namespace {

// How long a page that arrived has to answer a script before it counts as kept busy: as long
// as a stopped page has before its process is ended.
constexpr std::chrono::milliseconds k_page_answer_wait{1000};

std::string could_not_open(std::string_view address, std::string_view what) {
    return "Tovik could not open " + shown_address(address) + ": " + std::string(what);
}

std::string seconds(std::int64_t limit_seconds) { return std::to_string(limit_seconds) + " seconds"; }

}  // namespace

std::string page_arrived_busy_sentence(std::string_view address, std::int64_t limit_seconds) {
    return could_not_open(address, "the page arrived, but its own script then kept the browser busy, and it did not "
                                   "finish loading within " + seconds(limit_seconds) + ".");
}

std::string page_arrived_unfinished_sentence(std::string_view address, std::int64_t limit_seconds) {
    return could_not_open(address, "the page arrived but did not finish loading within " + seconds(limit_seconds) + ".");
}

std::string page_never_requested_sentence(std::string_view address, std::int64_t limit_seconds) {
    return could_not_open(address, "the browser never sent the request for the page within " + seconds(limit_seconds) +
                                       ", and the pane still shows the page it held before.");
}

std::string open_time_limit_sentence(const platform::shell::AppHandle& app, std::string_view profile_id,
                                     std::string_view address, std::int64_t limit_seconds) {
    switch (asked_load_progress(profile_id)) {
    case AskedLoadProgress::never_requested: return page_never_requested_sentence(address, limit_seconds);
    case AskedLoadProgress::requested:
    case AskedLoadProgress::loaded: break;
    case AskedLoadProgress::arrived:
        // A pane that is gone, or a program that is closing, tells nothing of the page: it is
        // taken as answering.
        return site_pane_answers(app, profile_id, k_page_answer_wait) ? page_arrived_unfinished_sentence(address, limit_seconds)
                                                                      : page_arrived_busy_sentence(address, limit_seconds);
    }
    return page_open_timed_out_sentence(address, limit_seconds);
}

}  // namespace tovik::browser
