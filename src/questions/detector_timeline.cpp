/*
 * Adds events to the end of the JSON timeline kept with the snapshot of a question's detector
 * request. The snapshot is found through the question's row, its array is extended in memory, and
 * the whole text is written back. Where there is no snapshot the call succeeds and writes nothing.
 * No transaction is opened here: the read and the write run in whatever transaction the caller
 * holds on the connection.
 */
#include "questions/detector_timeline.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::questions {

namespace {

struct SnapshotTimeline {
    std::string detector_request_id;
    std::string timeline_json;
};

// Columns are read by position, so this order must match the SELECT below.
Result<SnapshotTimeline> read_snapshot_timeline(const store::Row& row) {
    return SnapshotTimeline{TRY(row.text(0)), TRY(row.text(1))};
}

}  // namespace

Result<> append_detector_timeline(store::Database& connection, std::string_view request_id,
                                  const std::vector<nlohmann::json>& events) {
    // The snapshots belong to the request inspector; a store it has not set up yet holds
    // no snapshot, which is the same as a question raised without one.
    if (!TRY(store::query_bool(connection,
                               "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND "
                               "name='ai_request_debug_snapshots')")))
        return {};
    auto snapshot =
        TRY(store::query_row(connection,
                             "SELECT detector_request_id,s.timeline_json FROM worker_information_requests r JOIN "
                             "ai_request_debug_snapshots s ON s.request_id=r.detector_request_id WHERE r.id=?1 AND "
                             "r.detector_request_id IS NOT NULL",
                             read_snapshot_timeline, request_id));
    if (!snapshot)
        return {};
    // Text that does not parse, or parses to something other than an array, is replaced by an
    // empty array, so the new events are still stored but the old content is lost.
    nlohmann::json timeline = json::parse(snapshot->timeline_json).value_or(nlohmann::json::array());
    if (!timeline.is_array())
        timeline = nlohmann::json::array();
    // Stored [a] with events b and c becomes [a, b, c].
    for (const auto& event : events)
        timeline.push_back(event);
    auto update = TRY(connection.prepare("UPDATE ai_request_debug_snapshots SET timeline_json=?2 WHERE request_id=?1"));
    TRY(update.bind_all(snapshot->detector_request_id, json::to_text(timeline)));
    return update.run();
}

}  // namespace tovik::questions
