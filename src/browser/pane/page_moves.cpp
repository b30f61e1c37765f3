/*
 * Keeps three small in-memory tables behind one mutex and words the sentences about pages that
 * move. A step is recorded when handed to a page, looked up when a later document appears, and
 * stamped again once it has followed. Hops are counted per navigation until that navigation is
 * forgotten, while an address noted past the hops waits per profile until it is taken. The
 * sentence builders touch no shared state and take no lock.
 */
#include "browser/pane/page_moves.h"

#include <map>
#include <mutex>

#include "browser/pane/page_load_state.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

std::mutex g_moves_mutex;
std::map<std::string, StepOnPage, std::less<>> g_steps_on_page;      // by profile; guarded by g_moves_mutex
std::map<std::string, int, std::less<>> g_navigation_hops;  // by navigation; guarded by g_moves_mutex
std::map<std::string, std::string, std::less<>> g_past_hops;  // opened address by profile; guarded by g_moves_mutex

}  // namespace

void note_step_on_page(std::string_view profile_id, StepOnPage step) {
    std::lock_guard lock(g_moves_mutex);
    g_steps_on_page.insert_or_assign(std::string(profile_id), std::move(step));
}

std::optional<StepOnPage> step_on_earlier_page(std::string_view profile_id, double document_started_at) {
    std::lock_guard lock(g_moves_mutex);
    auto found = g_steps_on_page.find(profile_id);
    // The comparison is strict: a step handed at 1000 is found for a document started at 1000.5,
    // but not for one started at 1000. The entry stays in place, so asking again gives the same
    // answer until the step is stamped anew or replaced.
    if (found == g_steps_on_page.end() || !(static_cast<double>(found->second.handed_at) < document_started_at))
        return std::nullopt;
    return found->second;
}

void note_step_followed(std::string_view profile_id, std::string_view step_run_id, std::int64_t at) {
    std::lock_guard lock(g_moves_mutex);
    auto found = g_steps_on_page.find(profile_id);
    // A newer step may have taken the profile's entry meanwhile; its time must not be changed on
    // behalf of the older one.
    if (found != g_steps_on_page.end() && found->second.step_run_id == step_run_id)
        found->second.handed_at = at;
}

bool note_navigation_hop(std::string_view navigation_id) {
    std::lock_guard lock(g_moves_mutex);
    // An unknown navigation starts at 0, so with a limit of 5 the first five calls answer true and
    // the sixth false, with the count staying at 5.
    int& hops = g_navigation_hops[std::string(navigation_id)];
    if (hops >= k_navigation_hops_limit)
        return false;
    ++hops;
    return true;
}

void forget_navigation_hops(std::string_view navigation_id) {
    std::lock_guard lock(g_moves_mutex);
    if (auto found = g_navigation_hops.find(navigation_id); found != g_navigation_hops.end())
        g_navigation_hops.erase(found);
}

void note_navigation_past_hops(std::string_view profile_id, std::string_view opened) {
    std::lock_guard lock(g_moves_mutex);
    g_past_hops.insert_or_assign(std::string(profile_id), std::string(opened));
}

std::optional<std::string> take_navigation_past_hops(std::string_view profile_id) {
    std::lock_guard lock(g_moves_mutex);
    auto found = g_past_hops.find(profile_id);
    if (found == g_past_hops.end())
        return std::nullopt;
    // Moved out before the erase, which destroys the stored string.
    std::string opened = std::move(found->second);
    g_past_hops.erase(found);
    return opened;
}

bool same_website(std::string_view one, std::string_view other) {
    auto first = support::Url::parse(one);
    auto second = support::Url::parse(other);
    // An address that does not parse matches nothing, not even itself, so page_sent_on_sentence
    // then says "another website".
    return first && second && first->origin() == second->origin();
}

std::string page_sent_on_sentence(std::string_view from, std::string_view to) {
    return "The page sent the browser on from " + shown_address(from) + " to " + shown_address(to) +
           (same_website(from, to) ? "." : ", another website.");
}

std::string page_kept_moving_sentence(std::string_view opened) {
    return "Tovik could not open " + shown_address(opened) + ": the page sent the browser on by itself more than " +
           std::to_string(k_navigation_hops_limit) + " times before it loaded.";
}

std::string page_moved_sentence(std::string_view from, std::string_view to) {
    if (from == to)
        return "The page " + shown_address(from) + " loaded again by itself while this step ran.";
    return "The page moved by itself from " + shown_address(from) + " to " + shown_address(to) +
           " while this step ran.";
}

std::string page_went_elsewhere_sentence(std::string_view from, std::string_view to) {
    // The words "another website" are fixed here, so the caller must have compared the origins
    // first.
    return "The page went by itself from " + shown_address(from) + " to " + shown_address(to) +
           ", another website, while this step ran. Review the page, then retry this step.";
}

}  // namespace tovik::browser
