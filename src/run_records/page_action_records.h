#pragma once
// The durable record of what a run did on its page: one row per attempt of a page action
// (a click, a text entry) and per page opening, written before the action is handed to
// the page ("about to be made") and again once the page has reported what left for the
// website (a request, a navigation, nothing); an opening is settled once its page came.
// The repairs of interrupted runs, the retries and the approvals read these rows, never a
// step run's status, to tell what a page that ended with its process had received and
// what reached the website.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::run_records {

// Where an action stands: handed to the page with no word back yet, made, or refused by
// the page before it acted (a target it could not find).
enum class PageActionState { about_to_be_made, made, not_made };

// What left for the website when the action was made: nothing; a request; a navigation that
// asked for a page by its address alone; a navigation that sent a form, whose answer only
// sending the form again would bring; a navigation the record does not say more of (an
// opening's, or a record kept from before the store told the two apart); or a request the
// page sent later by itself that this action, one of several made on the page before it, may
// have set off.
enum class WebsiteReach { nothing, request, address, form, navigation, possible_request };

struct PageActionRecord {
    std::string step_run_id;
    std::int64_t attempt_number = 0;
    std::string step_type;
    std::string label;                       // the step run's label, for sentences
    std::string page_url;                    // the page the action was handed to; an opening's own address
    std::optional<std::string> carrier;      // the process whose pane held the page
    PageActionState state = PageActionState::about_to_be_made;
    std::optional<WebsiteReach> reach;       // once made
    std::optional<std::string> reached_url;  // the address a click's navigation led the pane to
    // The web process that held the page ended while this process lived, and the page with
    // it (note_page_ended), and no retry has taken that page up yet.
    bool page_ended = false;
};

// True for an opening's record, which marks where a page began rather than an action on it.
bool is_page_opening(const PageActionRecord& record);

// Whether what the action did may have reached the website: it sent a request or began a
// navigation, or it was handed to the page and no word came back (a process that ended
// under it). An action that only changed the page, or that the page refused, did not.
bool may_have_reached_website(const PageActionRecord& record);

// Whether the page said that what the action did reached the website: made, with a request,
// a navigation or a form sent (a later request it only may have set off is not enough).
bool surely_reached_website(const PageActionRecord& record);

// The words the store keeps for a reach ("nothing", "request", "address", "form",
// "navigation", "possible_request"); none for any other text.
std::optional<WebsiteReach> website_reach_from_text(std::string_view text);

struct PageActionHanding {
    std::string_view run_id;
    std::string_view step_run_id;
    std::int64_t attempt_number = 0;
    std::string_view step_type;
    std::string_view page_url;
    std::int64_t at = 0;
};

// Writes the attempt's record as about to be made, with this process as its carrier (the
// record of an attempt handed again is written anew). On the caller's connection, inside
// its transaction if it holds one; a failure is the store's or the carrier mark's text.
Result<> note_page_action_about_to_be_made(store::Database& connection, const PageActionHanding& handing);

// Settles the attempt's record, while it is still about to be made, as `state` with
// `reach` (none for an action not made). Answers whether the record moved.
Result<bool> note_page_action_settled(store::Database& connection, std::string_view step_run_id,
                                      std::int64_t attempt_number, PageActionState state,
                                      std::optional<WebsiteReach> reach, std::int64_t at);

// A request the page started a moment after the attempt's action was recorded as sending
// nothing (a form that submits once it has checked its fields) was the action's too, or may
// have been: the record says `reach` (a request, a form sent, a request it possibly set off).
// Answers whether the record moved.
Result<bool> note_page_action_request_after(store::Database& connection, std::string_view step_run_id,
                                            std::int64_t attempt_number, WebsiteReach reach, std::int64_t at);

// The pane of run `run_id` has come to `url` by no navigation the task asked for: when the
// run's latest page action is a click that began a navigation (or was handed and not yet
// answered) and has no landing yet, `url` is where it led. Answers whether it was one.
Result<bool> note_page_action_landed(store::Database& connection, std::string_view run_id, std::string_view url);

// The web process that held the page of run `run_id` ended, and the page with it: every
// record of that page (read_actions_on_current_page's) is marked as made on a page that is
// gone, as one whose carrier ended is. Answers how many records it marked.
Result<std::int64_t> note_page_ended(store::Database& connection, std::string_view run_id, std::int64_t at);

// A retry of run `run_id` has taken up the page that ended: its records are no longer
// marked, so that the actions kept as done on it are not taken for lost again on the page
// the retry opens. Answers how many records it cleared.
Result<std::int64_t> clear_page_ended(store::Database& connection, std::string_view run_id);

// The records of the page that run `run_id` holds now: its last opening's record, when it
// has one, then every action handed after it, the latest attempt of each step run only, in
// the order they were handed. Reads only.
Result<std::vector<PageActionRecord>> read_actions_on_current_page(store::Database& connection,
                                                                   std::string_view run_id);

// When `address` is where a click of run `run_id` on its current page led other than by its
// address alone (a form sent, or a click whose record does not say), the page the task itself asked for,
// where its actions were made; none otherwise. A pane that starts again starts there, so that
// it never asks the website anew for a page that only a form post reached. Reads only.
Result<std::optional<std::string>> read_task_page_instead_of(store::Database& connection, std::string_view run_id,
                                                              std::string_view address);

// The records of the step run's attempts before `attempt_number`, oldest first. Reads only.
Result<std::vector<PageActionRecord>> read_earlier_attempts(store::Database& connection, std::string_view step_run_id,
                                                            std::int64_t attempt_number);

}  // namespace tovik::run_records
