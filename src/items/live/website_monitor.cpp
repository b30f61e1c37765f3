/*
 * Compares one link found on a page with the newest stored result for it, tallies the outcome in
 * the caller's counts and marks the caller's metadata. The counts add up over the calls that share
 * one `MonitorCounts`, and the summary turns them into JSON, so it belongs after the last link.
 */
#include "items/live/website_monitor.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"

namespace tovik::items {
namespace {

}  // namespace

Result<MonitoredLink> observe_monitored_link(store::Database& connection, MonitorCounts& counts,
                                             std::string_view worker_id, std::string_view source_page_url,
                                             std::string_view link, std::string_view visible_title,
                                             nlohmann::json& metadata) {
    // The newest matching row wins, by rowid. A row qualifies through its own
    // `monitorObservation`, or, when it has no `resultKind`, as a complete, untruncated item with
    // a title and this page as its one source. A query failure returns here, before counts or
    // metadata change.
    auto previous = TRY(store::query_row(connection, R"sql(SELECT COALESCE(raw_title,title) FROM worker_results
        WHERE worker_id=?1 AND source_url=?2 AND json_valid(metadata_json)
          AND (json_extract(metadata_json,'$.monitorObservation.source')=?3
               OR (json_extract(metadata_json,'$.resultKind') IS NULL
                   AND json_extract(metadata_json,'$.item.url')=?2
                   AND length(trim(json_extract(metadata_json,'$.item.title')))>0
                   AND json_extract(metadata_json,'$.itemProvenance.complete')=1
                   AND json_extract(metadata_json,'$.itemProvenance.truncated')=0
                   AND json_array_length(metadata_json,'$.itemProvenance.sources')=1
                   AND json_extract(metadata_json,'$.itemProvenance.sources[0].url')=?3))
        ORDER BY rowid DESC LIMIT 1)sql",
                                         store::read_optional_text_row, worker_id, link, source_page_url));
    nlohmann::json observation = {{"source", source_page_url}};
    bool unchanged = false;
    // The outer optional is the row, the inner one its title: no row and a row without a title
    // both count as new.
    if (!previous || !*previous) {
        observation["state"] = "new";
        ++counts.new_links;
    } else if (**previous == visible_title) {
        observation["state"] = "unchanged";
        ++counts.unchanged_titles;
        unchanged = true;
    } else {
        observation["state"] = "changed";
        observation["previousTitle"] = **previous;
        ++counts.changed_titles;
    }
    // Metadata of another type is replaced, since the string keys below need an object.
    if (!metadata.is_object())
        metadata = nlohmann::json::object();
    metadata["monitorObservation"] = std::move(observation);
    metadata["resultKind"] = "website_monitor";
    // A skipped link has already been counted and marked at this point.
    return unchanged && counts.mode == MonitorMode::changes ? MonitoredLink::skip : MonitoredLink::save;
}

nlohmann::json website_monitor_summary(const MonitorCounts& counts) {
    return {{"mode", counts.mode == MonitorMode::changes ? "changes" : "all_matches"},
            {"newLinks", counts.new_links},
            {"changedTitles", counts.changed_titles},
            {"unchangedTitles", counts.unchanged_titles}};
}

}  // namespace tovik::items
