#pragma once
// What an open step whose page did not come within its time limit met, told as it is: a page
// that never arrived, one that arrived and then stopped answering (its own script kept the
// browser busy) or never finished loading, or a request the browser never sent.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"

namespace tovik::browser {

// The sentences, for an open of `address` whose time limit is `limit_seconds`:
// "Tovik could not open {address}: the page arrived, but its own script then kept the browser
// busy, and it did not finish loading within 60 seconds.";
// "Tovik could not open {address}: the page arrived but did not finish loading within 60 seconds.";
// "Tovik could not open {address}: the browser never sent the request for the page within 60
// seconds, and the pane still shows the page it held before."
// (and page_open_timed_out_sentence for a page that never arrived).
std::string page_arrived_busy_sentence(std::string_view address, std::int64_t limit_seconds);
std::string page_arrived_unfinished_sentence(std::string_view address, std::int64_t limit_seconds);
std::string page_never_requested_sentence(std::string_view address, std::int64_t limit_seconds);

// The sentence of the profile's open of `address` whose time limit has just passed, by what
// the pane's last asked load came to (asked_load_progress): a page that arrived and has not
// loaded is asked, for at most a second, whether it still answers a script; a page that loaded
// (the open ended before its limit) is asked nothing. Requires: not the main thread (it waits
// for it).
std::string open_time_limit_sentence(const platform::shell::AppHandle& app, std::string_view profile_id,
                                     std::string_view address, std::int64_t limit_seconds);

}  // namespace tovik::browser
