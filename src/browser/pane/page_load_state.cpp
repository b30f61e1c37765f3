#include "browser/pane/page_load_state.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

using platform::shell::LoadFailureCause;

constexpr std::string_view k_not_public = "This task may only reach public websites from this browser.";

struct PaneLoads {
    bool loading = false;
    std::int64_t load_started_at = 0;  // 0: no start was told for the load under way
    std::optional<FailedPageLoad> failure;
    std::int64_t click_started_at = 0;  // 0: no click under way
    // The order in which the last load began and the last document replaced the one
    // before, of one count for every pane.
    std::uint64_t load_started_turn = 0;
    std::uint64_t committed_turn = 0;
};

// A click whose report never came (its page went) stops counting as under way after this.
constexpr std::int64_t k_click_report_limit_ms = 20000;

std::mutex g_mutex;
std::condition_variable g_changed;
std::map<std::string, PaneLoads, std::less<>> g_panes;  // guarded by g_mutex
std::uint64_t g_turns = 0;                               // guarded by g_mutex

std::int64_t now_ms() { return std::max<std::int64_t>(platform::system_time_ms(), 0); }

}  // namespace

std::string shown_address(std::string_view address) {
    auto url = support::Url::parse(address);
    if (!url || url->host().empty())
        return std::string(address);
    std::string shown = url->host();
    if (url->pathname() != "/")
        shown += url->pathname();
    return shown + url->search();
}

namespace {

std::string answered_file(const platform::shell::AnsweredFile& file) {
    std::string named;
    for (const std::string& part : {file.file_name, file.mime_type})
        if (!part.empty())
            named += (named.empty() ? " (" : ", ") + part;
    if (!named.empty())
        named += ')';
    return "the address answers with a file" + named + ", not a page, and a task's browser downloads nothing.";
}

// "429 Too Many Requests": the status with its words; a code the registry does not name
// is told by its class ("599, a server error").
std::string status_with_words(const platform::shell::PageLoadFailure& failure) {
    std::string status = std::to_string(failure.status_code);
    if (!failure.status_text.empty())
        return status + " " + failure.status_text;
    if (failure.status_code >= 400 && failure.status_code <= 499)
        return status + ", an error of the request";
    if (failure.status_code >= 500 && failure.status_code <= 599)
        return status + ", a server error";
    return status;
}

// What the website's Retry-After asks: a number of seconds or an HTTP date, named as it came.
std::string retry_after_words(std::string_view retry_after) {
    const std::string_view value = support::trim_white_space(retry_after);
    if (value.empty())
        return {};
    const bool seconds = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!seconds)
        return "; it asks to be tried again after " + std::string(value);
    return "; it asks to be tried again in " + std::string(value) + (value == "1" ? " second" : " seconds");
}

std::string what_happened(const platform::shell::PageLoadFailure& failure) {
    switch (failure.cause) {
    case LoadFailureCause::connection_refused: return "the website refused the connection.";
    case LoadFailureCause::host_not_found: return "no website answers to this name.";
    case LoadFailureCause::certificate_refused: return "the website's security certificate was not accepted.";
    case LoadFailureCause::too_many_redirects: return "the website sent the browser round in a loop of redirects.";
    case LoadFailureCause::unreachable: return "the website could not be reached.";
    case LoadFailureCause::cut_off: return "the connection ended before the page arrived.";
    case LoadFailureCause::file_download: return answered_file(failure.file);
    case LoadFailureCause::http_error:
    case LoadFailureCause::blocked_by_policy:
    case LoadFailureCause::sign_in_challenge:
    case LoadFailureCause::other: break;
    }
    std::string detail = failure.detail.empty() ? "the page did not load" : failure.detail;
    if (!detail.ends_with('.'))
        detail += '.';
    return detail;
}

}  // namespace

std::string page_load_failure_sentence(const platform::shell::PageLoadFailure& failure) {
    if (failure.cause == LoadFailureCause::blocked_by_policy)
        return std::string(k_not_public);
    if (failure.cause == LoadFailureCause::http_error)
        return "The page answered " + status_with_words(failure) + retry_after_words(failure.retry_after) + ".";
    if (failure.cause == LoadFailureCause::sign_in_challenge) {
        std::string challenge = failure.challenge.scheme.empty() ? "" : failure.challenge.scheme + " sign-in";
        if (!failure.challenge.realm.empty())
            challenge += (challenge.empty() ? "sign-in for \"" : " for \"") + failure.challenge.realm + "\"";
        return "The page answered " + status_with_words(failure) + " and asks for a user name and password" +
               (challenge.empty() ? "" : " (" + challenge + ")") + "; Tovik enters no password in a task's browser.";
    }
    return "Tovik could not open " + shown_address(failure.url) + ": " + what_happened(failure);
}

std::string page_open_timed_out_sentence(std::string_view address, std::int64_t limit_seconds) {
    return "Tovik could not open " + shown_address(address) + ": the page did not arrive within " +
           std::to_string(limit_seconds) + " seconds.";
}

void note_page_load_started(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    PaneLoads& pane = g_panes[std::string(profile_id)];
    pane.loading = true;
    pane.load_started_at = now_ms();
    pane.load_started_turn = ++g_turns;
    pane.failure = std::nullopt;
    g_changed.notify_all();
}

void note_page_load_committed(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    g_panes[std::string(profile_id)].committed_turn = ++g_turns;
}

void note_page_load_finished(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    g_panes[std::string(profile_id)].loading = false;
    g_changed.notify_all();
}

FailedPageLoad note_page_load_failed(std::string_view profile_id, const platform::shell::PageLoadFailure& failure) {
    std::lock_guard lock(g_mutex);
    PaneLoads& pane = g_panes[std::string(profile_id)];
    // The engine says that a load finished once it failed; a failure before the page
    // committed ends the load here already, so that nobody waits for it.
    pane.loading = false;
    pane.failure = FailedPageLoad{page_load_failure_sentence(failure),
                                  pane.load_started_at != 0 ? pane.load_started_at : now_ms(),
                                  failure.earlier_page_kept};
    g_changed.notify_all();
    return *pane.failure;
}

void forget_page_loads(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    if (auto found = g_panes.find(profile_id); found != g_panes.end())
        g_panes.erase(found);
    g_changed.notify_all();
}

void note_page_leaving(std::string_view profile_id, double left_at) {
    // The page's clock and ours are the same system clock; the page's reading may be
    // coarsened by a few milliseconds.
    constexpr double k_clock_slack_ms = 5;
    std::lock_guard lock(g_mutex);
    PaneLoads& pane = g_panes[std::string(profile_id)];
    if (pane.load_started_at != 0 && static_cast<double>(pane.load_started_at) + k_clock_slack_ms >= left_at)
        return;
    pane.loading = true;
    g_changed.notify_all();
}

void forget_failure_of_kept_page(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    if (found != g_panes.end() && found->second.failure && found->second.failure->earlier_page_kept)
        found->second.failure.reset();
    g_changed.notify_all();
}

void note_click_under_way(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    g_panes[std::string(profile_id)].click_started_at = now_ms();
}

void note_click_reported(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    if (auto found = g_panes.find(profile_id); found != g_panes.end())
        found->second.click_started_at = 0;
}

bool click_under_way(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    return found != g_panes.end() && found->second.click_started_at != 0 &&
           now_ms() - found->second.click_started_at < k_click_report_limit_ms;
}

std::optional<FailedPageLoad> failed_page_load(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    return found == g_panes.end() ? std::nullopt : found->second.failure;
}

bool page_load_under_way(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    return found != g_panes.end() && found->second.loading;
}

bool newer_load_under_way(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    return found != g_panes.end() && found->second.loading &&
           found->second.load_started_turn > found->second.committed_turn;
}

std::optional<FailedPageLoad> wait_for_page_load(std::string_view profile_id, std::chrono::milliseconds limit) {
    std::unique_lock lock(g_mutex);
    g_changed.wait_for(lock, limit, [&] {
        auto found = g_panes.find(profile_id);
        return found == g_panes.end() || !found->second.loading;
    });
    auto found = g_panes.find(profile_id);
    return found == g_panes.end() ? std::nullopt : found->second.failure;
}

}  // namespace tovik::browser
