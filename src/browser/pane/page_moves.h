#pragma once
// Pages that move by themselves, as this process saw them: the page step last handed to each
// profile's pane (so that a step under way on a page that went to another one can follow it),
// the documents that replaced a navigation's document before it reported its load (a page
// that sends itself on at once), and the sentences that tell a person of either move.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tovik::browser {

// A document that replaced its navigation's document before that one reported its load is
// the same navigation, up to this many times in a row; a later one binds nothing.
inline constexpr int k_navigation_hops_limit = 5;

// The page step last handed to a profile's pane by its bridge.
struct StepOnPage {
    std::string run_id;
    std::string step_run_id;
    std::int64_t attempt_number = 0;
    std::string step_type;
    std::string settings_json;     // the attempt's settings, as handed to the page
    std::optional<std::set<std::string>> allowed_website_origins;
    std::string page_url;          // the address of the page it began on
    std::int64_t began_at = 0;     // when it was first handed to a page, ms since the epoch
    std::int64_t handed_at = 0;    // when it was last handed to a page, ms since the epoch
};

// The step was handed to the page the pane holds, at `step.handed_at`. Any thread.
void note_step_on_page(std::string_view profile_id, StepOnPage step);
// The step handed to a page that began before `document_started_at` (ms since the epoch,
// the page's clock), and so to an earlier document than that one; none otherwise. Any thread.
std::optional<StepOnPage> step_on_earlier_page(std::string_view profile_id, double document_started_at);
// The step was handed again, at `at`, to the page it followed. Any thread.
void note_step_followed(std::string_view profile_id, std::string_view step_run_id, std::int64_t at);

// One more document of the navigation, which replaced its bound document before that one
// reported its load; false once the hops are spent (the document is then not the
// navigation's). Any thread.
bool note_navigation_hop(std::string_view navigation_id);
// The navigation ended: its hops are forgotten. Any thread.
void forget_navigation_hops(std::string_view navigation_id);
// A document of the profile's navigation to `opened` came past the hops: the page kept
// sending the pane on by itself. Noted where the document was refused, taken (once) by the
// page report that asked for its binding. Any thread.
void note_navigation_past_hops(std::string_view profile_id, std::string_view opened);
std::optional<std::string> take_navigation_past_hops(std::string_view profile_id);

// Whether two addresses are of one website (scheme, host and port).
bool same_website(std::string_view one, std::string_view other);

// "The page sent the browser on from A to B." or "…, another website.": an open whose page
// ended elsewhere than the address it opened (a redirect, or a page that sent the pane on
// before it had loaded).
std::string page_sent_on_sentence(std::string_view from, std::string_view to);
// "Tovik could not open A: the page sent the browser on by itself more than 5 times before it
// loaded.": an open whose page kept moving past the hops.
std::string page_kept_moving_sentence(std::string_view opened);
// "The page A loaded again by itself while this step ran." or "The page moved by itself
// from A to B while this step ran.": a step that followed its page.
std::string page_moved_sentence(std::string_view from, std::string_view to);
// "The page went by itself from A to B, another website, while this step ran. Review the
// page, then retry this step.": a step that does not follow its page to another website.
std::string page_went_elsewhere_sentence(std::string_view from, std::string_view to);

}  // namespace tovik::browser
