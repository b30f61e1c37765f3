#pragma once
// The uses of a profile's panes that this process has begun, as the closing of idle panes
// needs them: that closing reads which profiles no run uses on one thread and closes their
// panes later on the main thread, so before it closes a pane it asks here whether anything
// began to use the profile's panes since its read (a run that started on the hidden pane,
// an opening of its view) or is using them now.

#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::browser {

// Marks the profile's panes as in use while it lives; its start and its end each count as
// a use begun. Held by whatever is about to rely on the panes before the store says so: an
// opening of the focused browser, a run's start from the moment it looks whether the
// website pane is open until the run stands in the store. Any thread.
class PaneUse {
public:
    explicit PaneUse(std::string profile_id);
    PaneUse(const PaneUse&) = delete;
    PaneUse& operator=(const PaneUse&) = delete;
    ~PaneUse();

private:
    std::string m_profile_id;
};

// Counts a use of the profile's panes begun now: a look that found its website pane open,
// on which the caller may go on. Any thread.
void note_pane_use(std::string_view profile_id);

// The moment, in the order of the uses begun, that a later look compares against. Any thread.
std::uint64_t pane_use_moment();

// Whether a PaneUse of the profile lives now, or a use of its panes began after `since`
// (a pane_use_moment). Any thread.
bool pane_used_since(std::string_view profile_id, std::uint64_t since);

}  // namespace tovik::browser
