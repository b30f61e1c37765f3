/*
 * Serves a constant table of publishing targets and combines it with stored connections into one
 * delivery summary. The table is built once and never modified; each request gets a copy, and
 * availability marks are put on that copy. The list of marked ids is the only mutable state here
 * and is read and written under its mutex.
 */
#include "marketing/publication/destinations.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "marketing/publication/delivery_records.h"
#include "marketing/tables/marketing_store.h"

namespace tovik::marketing {

namespace {

// Each row starts with `available` false; this helper has no parameter for it, so the flag can
// change only on a copy.
nlohmann::json destination(std::string_view id, std::string_view label, std::initializer_list<std::string_view> formats,
                           std::string_view setup_message) {
    nlohmann::json format_list = nlohmann::json::array();
    for (std::string_view format : formats)
        format_list.push_back(format);
    return {{"available", false},
            {"connectionType", "oauth"},
            {"formats", std::move(format_list)},
            {"id", id},
            {"label", label},
            {"setupMessage", setup_message}};
}

// The local static is built on first use, and the language guarantees that concurrent first
// callers see it fully built. Returning a const reference keeps callers from altering the shared
// rows.
const nlohmann::json& shipped_destinations() {
    static const nlohmann::json table = nlohmann::json::array({
        destination("instagram", "Instagram", {"instagram_post"},
                    "Instagram publishing requires a Meta business connection."),
        destination("facebook_pages", "Facebook Page", {"facebook_post"},
                    "Facebook Page publishing requires a Meta business connection."),
        destination("linkedin_pages", "LinkedIn Page", {"linkedin_post"},
                    "LinkedIn Page publishing requires an approved LinkedIn connection."),
        destination("x", "X", {"x_post", "x_thread"}, "X publishing requires an X developer connection."),
        destination("reddit", "Reddit", {"reddit_post"}, "Reddit publishing requires an authorized Reddit connection."),
        destination("tiktok", "TikTok", {"tiktok_text", "short_video_script"},
                    "TikTok publishing requires an approved TikTok connection and finished media."),
    });
    return table;
}

std::mutex g_available_mutex;
std::vector<std::string> g_available_for_tests;  // guarded by g_available_mutex

}  // namespace

nlohmann::json publishing_destinations() {
    // Copying needs no lock because the source never changes after it is built. The lock below
    // covers just the id list.
    nlohmann::json table = shipped_destinations();
    std::lock_guard lock(g_available_mutex);
    for (nlohmann::json& entry : table)
        if (std::ranges::find(g_available_for_tests, entry.at("id").get_ref<const std::string&>()) !=
            g_available_for_tests.end())
            entry["available"] = true;
    return table;
}

// Reads the constant table, so the answer does not depend on availability: "x" gives ["x_post",
// "x_thread"] either way. Matching is exact, and the formats are returned as a copy.
std::optional<nlohmann::json> destination_formats(std::string_view destination_id) {
    for (const nlohmann::json& entry : shipped_destinations())
        if (entry.at("id").get_ref<const std::string&>() == destination_id)
            return entry.at("formats");
    return std::nullopt;
}

// Replaces the previous list instead of adding to it. An id that matches no row has no effect.
void make_destinations_available_for_tests(std::vector<std::string> destination_ids) {
    std::lock_guard lock(g_available_mutex);
    g_available_for_tests = std::move(destination_ids);
}

Result<nlohmann::json> get_marketing_delivery_foundation() {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    std::vector<nlohmann::json> connections = TRY(list_marketing_social_connections(connection));
    nlohmann::json foundation = nlohmann::json::object();
    foundation["connectors"] = publishing_destinations();
    // Must come before the next line, which moves `connections` away and leaves nothing dependable
    // to inspect.
    foundation["scheduledPostingAvailable"] = has_ready_publishing_connection(connections);
    foundation["connections"] = std::move(connections);
    // These values are constants, not computed from the store, so a change to how delivery works
    // has to be mirrored here by hand.
    foundation["safety"] = {{"approvedDraftRequired", true},
                            {"automaticApproval", false},
                            {"exactVersionAuthorization", true},
                            {"idempotent", true},
                            {"secretsInSqlite", false}};
    return foundation;
}

}  // namespace tovik::marketing
