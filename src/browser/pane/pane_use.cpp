#include "browser/pane/pane_use.h"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace tovik::browser {

namespace {

struct Uses {
    int held = 0;                  // the PaneUse marks alive
    std::uint64_t last_begun = 0;  // the moment of the latest use begun or ended
};

// Entries stay once made: one per profile the process used, and a moment forgotten could
// make a use look older than a closing's read.
std::mutex g_uses_mutex;
std::uint64_t g_moment = 0;                       // guarded by g_uses_mutex
std::map<std::string, Uses, std::less<>> g_uses;  // guarded by g_uses_mutex

Uses& uses_of(std::string_view profile_id) {
    auto found = g_uses.find(profile_id);
    if (found == g_uses.end())
        found = g_uses.emplace(std::string(profile_id), Uses{}).first;
    return found->second;
}

}  // namespace

PaneUse::PaneUse(std::string profile_id) : m_profile_id(std::move(profile_id)) {
    std::lock_guard lock(g_uses_mutex);
    Uses& uses = uses_of(m_profile_id);
    ++uses.held;
    uses.last_begun = ++g_moment;
}

PaneUse::~PaneUse() {
    std::lock_guard lock(g_uses_mutex);
    Uses& uses = uses_of(m_profile_id);
    --uses.held;
    // The end counts too: what the mark covered (a run written to the store meanwhile) may
    // be missing from a read made while it was held.
    uses.last_begun = ++g_moment;
}

void note_pane_use(std::string_view profile_id) {
    std::lock_guard lock(g_uses_mutex);
    uses_of(profile_id).last_begun = ++g_moment;
}

std::uint64_t pane_use_moment() {
    std::lock_guard lock(g_uses_mutex);
    return g_moment;
}

bool pane_used_since(std::string_view profile_id, std::uint64_t since) {
    std::lock_guard lock(g_uses_mutex);
    auto found = g_uses.find(profile_id);
    return found != g_uses.end() && (found->second.held > 0 || found->second.last_begun > since);
}

}  // namespace tovik::browser
