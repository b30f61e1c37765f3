#pragma once
// What became of the last page load of each profile's website pane in this process:
// whether a load is under way, and, for a load that failed or whose page answered an HTTP
// error, the sentence that says so. The pane's observers tell it on the main thread; the
// run engine asks it from its threads before it hands a step to the page, so that no step
// runs on, and nothing is taken from, a page that never loaded.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"
#include "support/time_zones.h"

namespace tovik::browser {

// "127.0.0.1:18799/shop": the address as a person would name it, without its scheme.
std::string shown_address(std::string_view address);

// The sentence for a failed load: "The page answered 404 Not Found." for an HTTP error,
// the proxy's refusal sentence for a destination the profile may not reach, otherwise
// "Tovik could not open {address}: {what happened}." with the address shown without its
// scheme ("127.0.0.1:18799/shop"). A status is told with its registered words ("429 Too
// Many Requests") and the answer's Retry-After (a wait of up to two minutes in seconds, a
// longer one as the date on the computer's clock, "Jan 2, 3:05 PM", with its year when that is
// not this year's); a sign-in challenge with its status, scheme and realm; a file with its name and
// type; a host under its Unicode name. Every text the website chose is taken through
// `support::website_words`.
std::string page_load_failure_sentence(const platform::shell::PageLoadFailure& failure);
// The same with a Retry-After date told on the clock of `zone` (none: the date is left out)
// as it stands at `now_ms`, in milliseconds since 1970.
std::string page_load_failure_sentence(const platform::shell::PageLoadFailure& failure,
                                       const std::optional<support::TimeZone>& zone, std::int64_t now_ms);

// For an answer that leaves the page where it was (204, 205): "The website answered 204 No
// Content, so the page stayed where it was."; empty for any other failure.
std::string page_stayed_sentence(const platform::shell::PageLoadFailure& failure);

// "The page asked to open 127.0.0.1:18799/away in a new window, which Tovik refused: a task
// follows its own page only." A click's page whose own script opened a window.
std::string refused_window_sentence(std::string_view address);

// The sentence of an open step whose page did not arrive within its time limit of
// `limit_seconds`: "Tovik could not open {address}: the page did not arrive within 60 seconds."
std::string page_open_timed_out_sentence(std::string_view address, std::int64_t limit_seconds);

// A failed load as the run engine sees it: its sentence and when the load began, on the
// clock of platform::system_time_ms (a failure told without a start counts from when it
// was told).
struct FailedPageLoad {
    std::string sentence;
    std::int64_t started_at = 0;
    // The page the pane showed before the load still stands (PageLoadFailure::earlier_page_kept).
    bool earlier_page_kept = false;
    // For an answer that by its status leaves the page where it was (204 No Content, 205
    // Reset Content), what a page action that asked for it is told instead of a failure:
    // "The website answered 204 No Content, so the page stayed where it was." Empty
    // otherwise. An open asked for a page, and still fails with `sentence`.
    std::string page_stayed;
    // The web process that held the pane's page ended: the pane shows no page until it loads
    // one again, in a fresh process ("The browser process of the page … ended unexpectedly
    // while it was open; what the run had done until then is kept in its record. Retry to
    // open the page again.").
    bool page_process_ended = false;
    // How that process ended, for a sentence that says more of the run ("The browser process
    // of the page … ended unexpectedly while it was open"); empty for any other failure.
    std::string process_end;
};

// The pane's observers. A load that starts clears the failure of the one before; a load
// that finishes after failing keeps it. A load also counts as finished once its document
// reports that it has loaded, before its last resources may have come. A new pane starts
// with no load under way. `address` is the committed document's.
void note_page_load_started(std::string_view profile_id);
void note_page_load_committed(std::string_view profile_id, std::string_view address = {});
void note_page_load_finished(std::string_view profile_id);
FailedPageLoad note_page_load_failed(std::string_view profile_id, const platform::shell::PageLoadFailure& failure);
void forget_page_loads(std::string_view profile_id);
// The open of `opened` failed because its page kept sending the pane on by itself past the
// hops (page_kept_moving_sentence): the pane's last load counts as failed, as a load that
// failed does, and the pane's page is held where it is (hold_page_moves).
FailedPageLoad note_page_kept_moving(std::string_view profile_id, std::string_view opened);
// The pane is about to be told to load `address` (on the main thread, just before the shell
// is): a document whose navigation began before now came of a move the page it leaves had
// begun by itself, and never is that load's. Any thread.
void note_pane_load_asked(std::string_view profile_id, std::string_view address);
// When the pane was last told to load an address, in milliseconds since the epoch on the clock
// of platform::system_time_ms (the clock a page's own start is told by); 0 when never. Any thread.
std::int64_t pane_load_asked_at(std::string_view profile_id);
// The pane is about to be handed a script of a run's work (a step, its dispatch again). Any
// thread.
void note_pane_script_asked(std::string_view profile_id);
// The turn of the last load or script of a run's work asked of the pane (note_pane_load_asked,
// note_pane_script_asked), which a later one's exceeds; 0 when none. Any thread.
std::uint64_t pane_work_turn(std::string_view profile_id);

// How far the load the pane was last told to make came (note_pane_load_asked): no request
// went for its address and no document came since it was asked; its request went; a document
// replaced the one before since; that document has loaded too. Any thread.
enum class AskedLoadProgress { never_requested, requested, arrived, loaded };
AskedLoadProgress asked_load_progress(std::string_view profile_id);

// Whether the pane's page may not move by itself: it kept sending the pane on and was held.
// The pane's navigation filter then refuses every move until a load is asked of the pane
// (release_page_moves: the run or the person opens an address, goes back or forward, or
// reloads). A new pane starts released. Any thread.
bool page_moves_held(std::string_view profile_id);
void release_page_moves(std::string_view profile_id);
// A step reported that it sent the page elsewhere at `left_at` (milliseconds since the
// epoch, the page's clock): unless a load began since, one is under way from now on, so
// that the next step waits for it. The page's report can come before the engine says
// that the load started.
void note_page_leaving(std::string_view profile_id, double left_at);

// A step's action sent the page elsewhere and that load failed before it replaced the page,
// which still stands: the failure was the action's, told by its step, and the page the
// pane holds is the one the action was made on, a retried action may be made on it again.
// Forgets the failure when it is still the pane's and kept its earlier page. Any thread.
void forget_failure_of_kept_page(std::string_view profile_id);

// A click step was handed to the pane's page: until its report comes (at most for the page
// step time limit), a window the page asks to open is not the task's to follow. Any thread.
void note_click_under_way(std::string_view profile_id);
void note_click_reported(std::string_view profile_id);
bool click_under_way(std::string_view profile_id);

// A page action (a click, a text entry) was handed to the pane's page: every request its
// page starts from now on (note_page_request, told by the pane's observer) counts as one
// the action may have sent, until its report ends the count. A page's own requests
// meanwhile count too, so that an action is never taken for one that stayed on its page
// while something left it. Any thread.
void note_page_action_under_way(std::string_view profile_id);
// Whether the page sent a request since the action under way was handed.
bool page_action_sent_request(std::string_view profile_id);
// Whether a navigation of the page sent a form since the action under way was handed
// (note_page_form_sent): the page it leads to answers that form.
bool page_action_sent_form(std::string_view profile_id);
// Ends the count of the action under way.
void end_page_action(std::string_view profile_id);

// A page action whose record says it sent nothing.
struct QuietPageAction {
    std::string step_run_id;
    std::int64_t attempt_number = 0;
};
// Ends the count of the action under way, which its record says sent nothing: a request the
// page starts later by itself (no action under way), while the run is still on that page (no
// other document in the pane, no page the run opened itself), may be the action's (a form
// that checks its fields before it submits, a page's own timer that posts it), and
// note_page_request answers the action once then, with every other action watched on that
// page: any of them may have set it off.
// Answers true, watching nothing, when a request came already since the action was handed.
// Any thread.
bool watch_quiet_page_action(std::string_view profile_id, QuietPageAction action);
// The run leaves the page the pane holds (its step opens another): the requests of the page
// from now on are no earlier action's. Any thread.
void note_run_leaves_page(std::string_view profile_id);
// A request of the pane's page for `address` started: it counts for the action under way, if
// any; else it is one the page sent by itself, and the quiet actions on the page it came after
// are answered, in the order they were made, each once. Any thread.
std::vector<QuietPageAction> note_page_request(std::string_view profile_id, std::string_view address);
// A navigation of the pane's page sent a form (the shell's form_send_observer): it counts as
// a request of the action under way, which then sent a form; with none under way, the quiet
// actions on the page it came after are answered as note_page_request answers them. Any
// thread.
std::vector<QuietPageAction> note_page_form_sent(std::string_view profile_id);

// The failure of the page the pane holds now, if its last load failed. Any thread.
std::optional<FailedPageLoad> failed_page_load(std::string_view profile_id);

// Whether a load of the pane is under way (or one is expected after a page left). Any thread.
bool page_load_under_way(std::string_view profile_id);

// Whether a load began after the document the pane holds had replaced the one before, and
// has neither replaced it in turn nor ended: that document is on its way out. Any thread.
bool newer_load_under_way(std::string_view profile_id);

// The engine asked whether the pane's page may go to `address` (its navigation filter allowed
// it), on the main thread. The engine asks before a load begins, and, for a page sending
// itself to another website, begins it only once another web process is ready for it, while
// the page it leaves runs on and may report its load meanwhile; it does not say whether the
// page or one of its frames asked.
void note_navigation_asked(std::string_view profile_id, std::string_view address);
// How long after the engine asked a move of the page still counts as under way when no load
// began: long beyond the moment a busy machine takes to begin it, short of the patience of
// the page's load report, which then tells its load after all.
inline constexpr std::int64_t k_asked_navigation_limit_ms = 1000;
// Whether the engine was asked, after the document the pane holds had replaced the one
// before, to take the page at `document_address` to another web page, and since then no load
// began and no request of the page went to that address (the move was a frame's), within
// k_asked_navigation_limit_ms: that document is about to be left, though no load shows it
// yet. Any thread.
bool navigation_asked_under_way(std::string_view profile_id, std::string_view document_address);

// Whether a load of the pane is under way, or a move of its page that the engine was asked
// for after its document came (but a move within that document) and that has not begun
// to load, within k_asked_navigation_limit_ms: what the next step waits for. Any thread.
bool page_load_or_asked_move_under_way(std::string_view profile_id);

// Waits while a load of the pane is under way (a click that sends the page elsewhere), or a
// move asked for is about to begin one (page_load_or_asked_move_under_way), at most `limit`;
// then answers the failure of the page the pane holds, if any. The wait ends at once when
// `closing` is stopped (the program is ending: the load will never be told, and the end
// waits for the work that waits here). Any thread but the main one, whose observers end the
// wait.
std::optional<FailedPageLoad> wait_for_page_load(std::string_view profile_id, std::chrono::milliseconds limit,
                                                 std::stop_token closing = {});

}  // namespace tovik::browser
