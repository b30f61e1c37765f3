#pragma once
// A website monitor's observation of one collected link against the results saved before,
// and the counts of one save that go into its receipt.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "items/live/website_monitor_settings.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

struct MonitorCounts {
    MonitorMode mode = MonitorMode::changes;
    std::int64_t new_links = 0;
    std::int64_t changed_titles = 0;
    std::int64_t unchanged_titles = 0;
};

enum class MonitoredLink { save, skip };

// Compares the link's visible title with the title saved last time for the same link
// from the same page (an earlier observation, or an ordinary result whose provenance
// names exactly that page), counts it as new, changed or unchanged, and writes
// `monitorObservation` and `resultKind` "website_monitor" into `metadata`. Answers skip
// for an unchanged title in mode "changes". Only reads, on the caller's connection.
Result<MonitoredLink> observe_monitored_link(store::Database& connection, MonitorCounts& counts,
                                             std::string_view worker_id, std::string_view source_page_url,
                                             std::string_view link, std::string_view visible_title,
                                             nlohmann::json& metadata);

// The receipt's `monitor` object: `mode`, `newLinks`, `changedTitles`, `unchangedTitles`.
nlohmann::json website_monitor_summary(const MonitorCounts& counts);

}  // namespace tovik::items
