/*
 * Keeps two process-wide tables, each under its own mutex: the proxy started for a profile, and
 * the profiles held to public destinations. A started proxy calls back into the public-destination
 * check, which looks at the held set before it reads the store.
 */
#include "browser/profiles/profile_network.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "browser/websites/browser_scope.h"
#include "platform/net/destination_proxy.h"
#include "store/sqlite/connection.h"

namespace tovik::browser {

namespace {

std::mutex g_proxies_mutex;
// The proxies live for the process: web views keep using their address.
std::map<std::string, std::unique_ptr<platform::net::DestinationProxy>, std::less<>> g_proxies;  // guarded
std::mutex g_held_mutex;
std::set<std::string, std::less<>> g_held_public;  // guarded by g_held_mutex

}  // namespace

void hold_profile_to_public_destinations(std::string_view profile_id) {
    std::lock_guard lock(g_held_mutex);
    g_held_public.emplace(profile_id);
}

bool profile_requires_public_destinations(std::string_view profile_id) {
    {
        std::lock_guard lock(g_held_mutex);
        if (g_held_public.contains(profile_id))
            return true;
    }
    // The held-set lock is released by now, so a slow store read does not delay a call that holds
    // another profile.
    auto connection = store::open_database();
    if (!connection)
        return true;
    auto scope = load_browser_scope(*connection, profile_id);
    return !scope || scope->has_value();
}

Result<std::string> profile_network_proxy(std::string_view profile_id) {
    std::lock_guard lock(g_proxies_mutex);
    auto found = g_proxies.find(profile_id);
    if (found == g_proxies.end()) {
        // The callback owns a copy of the id, since the proxy outlives the caller's view. A failed
        // start stores nothing, so the next call tries again.
        auto proxy = TRY(platform::net::DestinationProxy::start(
            [profile = std::string(profile_id)] { return profile_requires_public_destinations(profile); }));
        found = g_proxies.emplace(std::string(profile_id), std::move(proxy)).first;
    }
    return found->second->address();
}

}  // namespace tovik::browser
