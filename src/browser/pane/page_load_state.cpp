#include "browser/pane/page_load_state.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "browser/pane/navigation_state.h"
#include "browser/pane/page_moves.h"
#include "platform/clock.h"
#include "platform/computer_time_zone.h"
#include "support/http_date.h"
#include "support/text.h"
#include "support/url.h"
#include "support/url_host.h"
#include "support/website_words.h"

namespace tovik::browser {

namespace {

using platform::shell::LoadFailureCause;

constexpr std::string_view k_not_public = "This task may only reach public websites from this browser.";

// A move of the page the engine asked for, which no load or request has answered yet.
struct AskedNavigation {
    std::string address;
    std::uint64_t turn = 0;
    std::int64_t at = 0;
};

// At most this many asked moves are kept: a page whose frames keep moving lets the oldest go.
constexpr std::size_t k_asked_navigations_kept = 16;

struct PaneLoads {
    bool loading = false;
    std::int64_t load_started_at = 0;  // 0: no start was told for the load under way
    std::optional<FailedPageLoad> failure;
    std::int64_t click_started_at = 0;  // 0: no click under way
    bool action_under_way = false;      // a page action was handed to the page
    bool action_sent_request = false;   // and its page has sent a request since
    bool action_sent_form = false;      // and a navigation of its page sent a form since
    std::vector<QuietPageAction> quiet;  // the actions on the page, each recorded as sending nothing
    // The order in which the last load began and the last document replaced the one
    // before, of one count for every pane.
    std::uint64_t load_started_turn = 0;
    std::uint64_t committed_turn = 0;
    std::uint64_t finished_turn = 0;  // when a load last finished
    std::vector<AskedNavigation> asked;  // in the order the engine asked
    std::string committed_address;       // of the document that last replaced the one before
    bool moves_held = false;             // the page kept moving by itself and was held
    std::int64_t load_asked_at = 0;      // when the pane was last told to load an address
    std::uint64_t load_asked_turn = 0;   // in the order of the loads and documents
    std::uint64_t work_turn = 0;         // of the last load or script of a run's work
    std::string load_asked_address;      // the address it was told, without its fragment
    bool asked_load_requested = false;   // a request for that address went since
};

// A click whose report never came (its page went) stops counting as under way after this.
constexpr std::int64_t k_click_report_limit_ms = 20000;

std::mutex g_mutex;
std::condition_variable g_changed;
std::map<std::string, PaneLoads, std::less<>> g_panes;  // guarded by g_mutex
std::uint64_t g_turns = 0;                               // guarded by g_mutex

std::int64_t now_ms() { return std::max<std::int64_t>(platform::system_time_ms(), 0); }

// How many characters of an address a sentence shows: the address may be one a website
// sent the browser to.
constexpr std::size_t k_shown_address_limit = 200;

}  // namespace

// "127.0.0.1:18799/shop", "bücher.example/shop": the address as a person would name it,
// without its scheme, its name in Unicode.
std::string shown_address(std::string_view address) {
    auto url = support::Url::parse(address);
    if (!url || url->host().empty())
        return support::website_words(address, k_shown_address_limit);
    std::string shown = support::domain_to_unicode(url->hostname());
    if (!url->port().empty())
        shown += ":" + url->port();
    if (url->pathname() != "/")
        shown += url->pathname();
    return support::website_words(shown + url->search(), k_shown_address_limit);
}

namespace {

std::string answered_file(const platform::shell::AnsweredFile& file) {
    std::string named;
    for (const std::string& part : {support::website_words(file.file_name), support::website_words(file.mime_type)})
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
    if (std::string words = support::website_words(failure.status_text); !words.empty())
        return status + " " + words;
    if (failure.status_code >= 400 && failure.status_code <= 499)
        return status + ", an error of the request";
    if (failure.status_code >= 500 && failure.status_code <= 599)
        return status + ", a server error";
    return status;
}

// "Jan 2, 3:05 PM": an instant on the clock of `zone`, as the pages write a date, with its
// year ("Jan 1, 2028, 10:00 AM") when that is not the year the clock shows at `now`.
std::optional<std::string> clock_words(std::int64_t instant, const support::TimeZone& zone, std::int64_t now) {
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto local = support::to_local_date_time(zone, instant);
    auto today = support::to_local_date_time(zone, now);
    if (!local || !today)
        return std::nullopt;
    const unsigned hour = local->time.hour % 12 == 0 ? 12 : local->time.hour % 12;
    const std::string minute = (local->time.minute < 10 ? "0" : "") + std::to_string(local->time.minute);
    const std::string year = local->date.year != today->date.year ? ", " + std::to_string(local->date.year) : "";
    return std::string(months[local->date.month - 1]) + " " + std::to_string(local->date.day) + year + ", " +
           std::to_string(hour) + ":" + minute + (local->time.hour < 12 ? " AM" : " PM");
}

// The last instant told as a date: the end of the year 9999, past which a wait says no more
// than that it is longer than anyone will wait.
constexpr std::int64_t k_last_told_instant_ms = 253'402'300'799'999;
// A wait of up to two minutes is told in seconds; a longer one by the clock time it ends.
constexpr std::int64_t k_longest_wait_in_seconds = 120;

// What the website's Retry-After asks: a number of seconds, or an HTTP date told on the
// clock of `zone`. A value that is neither says nothing a person could act on and is left out.
std::string retry_after_words(std::string_view retry_after, const std::optional<support::TimeZone>& zone,
                              std::int64_t now) {
    const std::string_view value = support::trim_white_space(retry_after);
    if (value.empty())
        return {};
    const bool seconds = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::optional<std::int64_t> date;
    if (seconds) {
        // Leading zeros say nothing; digits past what a date can hold name a wait past every date.
        const std::string digits(value.substr(std::min(value.find_first_not_of('0'), value.size())));
        const std::int64_t count = digits.empty() ? 0 : digits.size() <= 12 ? std::stoll(digits) : -1;
        if (count >= 0 && (count <= k_longest_wait_in_seconds || !zone))
            return "; it asks to be tried again in " + std::to_string(count) + (count == 1 ? " second" : " seconds");
        date = count >= 0 ? now + count * 1000 : k_last_told_instant_ms + 1;
    } else {
        date = support::parse_http_date(value);
    }
    if (date && *date > k_last_told_instant_ms)
        return "; it asks not to be tried again before the year 10000";
    const std::optional<std::string> words = date && zone ? clock_words(*date, *zone, now) : std::nullopt;
    return words ? "; it asks to be tried again after " + *words : "";
}

std::string content_coding_words(std::string_view coding) {
    const std::string named = support::website_words(coding, 40);
    return "the website sent the page compressed" + (named.empty() ? std::string() : " (" + named + ")") +
           " in a form that does not unpack, so there is no page to read.";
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
    case LoadFailureCause::no_page: return "the website answered " + status_with_words(failure) + ", which holds no page.";
    case LoadFailureCause::undecodable_page: return content_coding_words(failure.content_coding);
    case LoadFailureCause::http_error:
    case LoadFailureCause::blocked_by_policy:
    case LoadFailureCause::sign_in_challenge:
    case LoadFailureCause::page_process_ended:
    case LoadFailureCause::other: break;
    }
    std::string detail = failure.detail.empty() ? "the page did not load" : support::website_words(failure.detail, 400);
    if (!detail.ends_with('.'))
        detail += '.';
    return detail;
}

// How the browser process that held the page ended: "The browser process of the page … ended
// unexpectedly while it was open".
std::string page_process_end_words(const platform::shell::PageLoadFailure& failure) {
    const std::string page = failure.url.empty() ? "the page" : "the page " + shown_address(failure.url);
    std::string ended;
    switch (failure.process_end) {
    case platform::shell::PageProcessEnd::crashed:
        ended = "The browser process of " + page + " ended unexpectedly while it was open";
        break;
    case platform::shell::PageProcessEnd::out_of_memory:
        ended = "The browser process of " + page + " ended because the page used more memory than the browser allows";
        break;
    case platform::shell::PageProcessEnd::ended_by_tovik:
        ended = "Tovik ended the browser process of " + page + ", which had stopped answering";
        break;
    }
    return ended;
}

// The page went with the browser process that held it; the run's record keeps what its steps
// had done, and a retry opens the page again in a new process.
std::string page_process_end_sentence(const platform::shell::PageLoadFailure& failure) {
    return page_process_end_words(failure) +
           "; what the run had done until then is kept in its record. Retry to open the page again.";
}

}  // namespace

std::string page_load_failure_sentence(const platform::shell::PageLoadFailure& failure) {
    auto zone = platform::computer_time_zone();
    return page_load_failure_sentence(failure, zone ? std::optional(*zone) : std::nullopt, now_ms());
}

std::string page_load_failure_sentence(const platform::shell::PageLoadFailure& failure,
                                       const std::optional<support::TimeZone>& zone, std::int64_t now) {
    if (failure.cause == LoadFailureCause::blocked_by_policy)
        return std::string(k_not_public);
    if (failure.cause == LoadFailureCause::http_error)
        return "The page answered " + status_with_words(failure) + retry_after_words(failure.retry_after, zone, now) + ".";
    if (failure.cause == LoadFailureCause::sign_in_challenge) {
        const std::string scheme = support::website_words(failure.challenge.scheme, 20);
        const std::string realm = support::website_words(failure.challenge.realm);
        std::string challenge = scheme.empty() ? "" : scheme + " sign-in";
        if (!realm.empty())
            challenge += (challenge.empty() ? "sign-in for \"" : " for \"") + realm + "\"";
        return "The page answered " + status_with_words(failure) + " and asks for a user name and password" +
               (challenge.empty() ? "" : " (" + challenge + ")") + "; Tovik enters no password in a task's browser.";
    }
    if (failure.cause == LoadFailureCause::page_process_ended)
        return page_process_end_sentence(failure);
    return "Tovik could not open " + shown_address(failure.url) + ": " + what_happened(failure);
}

std::string page_stayed_sentence(const platform::shell::PageLoadFailure& failure) {
    if (failure.cause != LoadFailureCause::no_page || (failure.status_code != 204 && failure.status_code != 205))
        return {};
    return "The website answered " + status_with_words(failure) + ", so the page stayed where it was.";
}

std::string refused_window_sentence(std::string_view address) {
    const std::string shown = shown_address(address);
    return "The page asked to open " + (shown.empty() ? std::string("a page") : shown) +
           " in a new window, which Tovik refused: a task follows its own page only.";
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
    // The load that began is the move the engine was asked for, or one that replaces it.
    pane.asked.clear();
    pane.failure = std::nullopt;
    g_changed.notify_all();
}

void note_page_load_committed(std::string_view profile_id, std::string_view address) {
    std::lock_guard lock(g_mutex);
    PaneLoads& pane = g_panes[std::string(profile_id)];
    pane.committed_turn = ++g_turns;
    pane.committed_address.assign(address);
    // The page the actions were made on is gone: what the new one sends is not theirs.
    pane.quiet.clear();
}

void note_page_load_finished(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    PaneLoads& pane = g_panes[std::string(profile_id)];
    pane.loading = false;
    pane.finished_turn = ++g_turns;
    g_changed.notify_all();
}

FailedPageLoad note_page_load_failed(std::string_view profile_id, const platform::shell::PageLoadFailure& failure) {
    std::lock_guard lock(g_mutex);
    PaneLoads& pane = g_panes[std::string(profile_id)];
    // The engine says that a load finished once it failed; a failure before the page
    // committed ends the load here already, so that nobody waits for it.
    pane.loading = false;
    const bool process_ended = failure.cause == LoadFailureCause::page_process_ended;
    pane.failure = FailedPageLoad{page_load_failure_sentence(failure),
                                  pane.load_started_at != 0 ? pane.load_started_at : now_ms(),
                                  failure.earlier_page_kept, page_stayed_sentence(failure), process_ended,
                                  process_ended ? page_process_end_words(failure) : std::string()};
    if (process_ended) {
        // Nothing the gone page was asked or began is under way any more.
        pane.asked.clear();
        pane.click_started_at = 0;
    }
    g_changed.notify_all();
    return *pane.failure;
}

FailedPageLoad note_page_kept_moving(std::string_view profile_id, std::string_view opened) {
    std::lock_guard lock(g_mutex);
    PaneLoads& pane = g_panes[std::string(profile_id)];
    pane.loading = false;
    pane.failure = FailedPageLoad{.sentence = page_kept_moving_sentence(opened), .started_at = now_ms()};
    pane.moves_held = true;
    g_changed.notify_all();
    return *pane.failure;
}

namespace {

std::string_view without_fragment(std::string_view address) { return address.substr(0, address.find('#')); }

}  // namespace

void note_pane_load_asked(std::string_view profile_id, std::string_view address) {
    std::lock_guard lock(g_mutex);
    PaneLoads& pane = g_panes[std::string(profile_id)];
    pane.load_asked_at = now_ms();
    pane.load_asked_turn = ++g_turns;
    pane.work_turn = pane.load_asked_turn;
    pane.load_asked_address.assign(without_fragment(address));
    pane.asked_load_requested = false;
}

AskedLoadProgress asked_load_progress(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    if (found == g_panes.end())
        return AskedLoadProgress::never_requested;
    const PaneLoads& pane = found->second;
    if (pane.committed_turn > pane.load_asked_turn)
        return pane.finished_turn > pane.committed_turn ? AskedLoadProgress::loaded : AskedLoadProgress::arrived;
    return pane.asked_load_requested ? AskedLoadProgress::requested : AskedLoadProgress::never_requested;
}

void note_pane_script_asked(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    g_panes[std::string(profile_id)].work_turn = ++g_turns;
}

std::uint64_t pane_work_turn(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    return found == g_panes.end() ? 0 : found->second.work_turn;
}

std::int64_t pane_load_asked_at(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    return found == g_panes.end() ? 0 : found->second.load_asked_at;
}

bool page_moves_held(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    return found != g_panes.end() && found->second.moves_held;
}

void release_page_moves(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    if (auto found = g_panes.find(profile_id); found != g_panes.end())
        found->second.moves_held = false;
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

void note_page_action_under_way(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    PaneLoads& pane = g_panes[std::string(profile_id)];
    pane.action_under_way = true;
    pane.action_sent_request = false;
    pane.action_sent_form = false;
}

bool page_action_sent_request(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    return found != g_panes.end() && found->second.action_under_way && found->second.action_sent_request;
}

void end_page_action(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    if (auto found = g_panes.find(profile_id); found != g_panes.end())
        found->second.action_under_way = false;
}

bool watch_quiet_page_action(std::string_view profile_id, QuietPageAction action) {
    std::lock_guard lock(g_mutex);
    PaneLoads& pane = g_panes[std::string(profile_id)];
    const bool sent = pane.action_under_way && pane.action_sent_request;
    pane.action_under_way = false;
    if (!sent)
        pane.quiet.push_back(std::move(action));
    return sent;
}

void note_run_leaves_page(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    if (auto found = g_panes.find(profile_id); found != g_panes.end()) {
        found->second.action_under_way = false;
        found->second.quiet.clear();
    }
}

std::vector<QuietPageAction> note_page_request(std::string_view profile_id, std::string_view address) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    if (found == g_panes.end())
        return {};
    PaneLoads& pane = found->second;
    // A request for an address asked for while no load began is a frame's document: the page
    // itself stays.
    if (std::erase_if(pane.asked, [&](const AskedNavigation& asked) { return asked.address == address; }) > 0)
        g_changed.notify_all();
    if (!pane.load_asked_address.empty() && without_fragment(address) == pane.load_asked_address)
        pane.asked_load_requested = true;
    // While an action is under way, what the page sends is that action's; the quiet ones
    // before it stay watched for what the page sends by itself later.
    if (pane.action_under_way) {
        pane.action_sent_request = true;
        return {};
    }
    return std::exchange(pane.quiet, {});
}

std::vector<QuietPageAction> note_page_form_sent(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    if (found == g_panes.end())
        return {};
    PaneLoads& pane = found->second;
    if (pane.action_under_way) {
        pane.action_sent_request = pane.action_sent_form = true;
        pane.quiet.clear();
        return {};
    }
    return std::exchange(pane.quiet, {});
}

bool page_action_sent_form(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    return found != g_panes.end() && found->second.action_under_way && found->second.action_sent_form;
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

void note_navigation_asked(std::string_view profile_id, std::string_view address) {
    // A frame's blank or script document, or a move to what is no web page, leaves no page
    // that a step could be on.
    if (!is_navigable_web_page(address))
        return;
    std::lock_guard lock(g_mutex);
    PaneLoads& pane = g_panes[std::string(profile_id)];
    if (pane.asked.size() >= k_asked_navigations_kept)
        pane.asked.erase(pane.asked.begin());
    pane.asked.push_back({std::string(address), ++g_turns, now_ms()});
    // The page an action under way sends elsewhere is left by that action: what the move
    // asks for, and what the page sends from now on, is no earlier action's.
    if (pane.action_under_way)
        pane.quiet.clear();
}

namespace {

// Whether `address` differs from the document's own `document` in its fragment alone: a move
// within that document, which no load follows.
bool within_document(std::string_view address, std::string_view document) {
    return address.find('#') != std::string_view::npos && without_fragment(address) == without_fragment(document);
}

// How long, from `now`, a move the engine was asked for after the pane's document came still
// counts as the page about to go (the longest of them), or nothing when none does; a move to
// an address `stays` names leaves the document where it is.
template <class Stays>
std::optional<std::int64_t> asked_move_pending_for(const PaneLoads& pane, std::int64_t now, Stays stays) {
    std::optional<std::int64_t> longest;
    for (const AskedNavigation& asked : pane.asked) {
        const std::int64_t left = k_asked_navigation_limit_ms - (now - asked.at);
        if (asked.turn > pane.committed_turn && left > 0 && !stays(asked.address))
            longest = std::max(longest.value_or(0), left);
    }
    return longest;
}

// The moves the next step waits for: all but those within the committed document.
std::optional<std::int64_t> asked_move_pending_for(const PaneLoads& pane, std::int64_t now) {
    return asked_move_pending_for(pane, now, [&](std::string_view address) {
        return within_document(address, pane.committed_address);
    });
}

}  // namespace

bool navigation_asked_under_way(std::string_view profile_id, std::string_view document_address) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    // An address the document itself now shows was a move within it (a fragment).
    return found != g_panes.end() &&
           asked_move_pending_for(found->second, now_ms(),
                                  [&](std::string_view address) { return address == document_address; });
}


bool page_load_or_asked_move_under_way(std::string_view profile_id) {
    std::lock_guard lock(g_mutex);
    auto found = g_panes.find(profile_id);
    return found != g_panes.end() && (found->second.loading || asked_move_pending_for(found->second, now_ms()));
}

std::optional<FailedPageLoad> wait_for_page_load(std::string_view profile_id, std::chrono::milliseconds limit,
                                                 std::stop_token closing) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Made before the lock is taken: a stop already requested runs the callback here, and
    // the callback takes the lock so that its word cannot fall between a look and a wait.
    const std::stop_callback wake(closing, [] {
        std::lock_guard woken(g_mutex);
        g_changed.notify_all();
    });
    std::unique_lock lock(g_mutex);
    for (;;) {
        if (closing.stop_requested())
            return std::nullopt;
        auto found = g_panes.find(profile_id);
        if (found == g_panes.end())
            return std::nullopt;
        const PaneLoads& pane = found->second;
        auto until = deadline;
        if (!pane.loading) {
            // A move asked for but not begun yet holds the wait as a load does, until it
            // begins or stops counting.
            const std::optional<std::int64_t> pending = asked_move_pending_for(pane, now_ms());
            if (!pending)
                return pane.failure;
            until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(*pending));
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return pane.failure;
        g_changed.wait_until(lock, until);
    }
}

}  // namespace tovik::browser
