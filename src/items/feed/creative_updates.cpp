/*
 * Reads image and video artifacts joined to their current version and turns each row straight into
 * a JSON object, with no record type between. The row reader picks columns by position, so the
 * select list and its indexes must change together. A column that cannot be read ends the whole
 * listing with an error, while a damaged JSON text in the dimensions or usage column only gives
 * way to its fallback.
 */
#include "items/feed/creative_updates.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_helpers.h"
#include "store/sqlite/statement.h"

namespace tovik::items {

namespace {

constexpr auto optional_json = &json::text_or_null;
using json::decoded_or;

Result<nlohmann::json> creative_update_row_to_json(const store::Row& row) {
    nlohmann::json view = nlohmann::json::object();
    view["id"] = TRY(row.text(0));
    view["workerId"] = optional_json(TRY(row.optional_text(1)));
    view["workerName"] = TRY(row.text(2));
    view["planStepId"] = optional_json(TRY(row.optional_text(3)));
    view["mediaType"] = TRY(row.text(4));
    view["status"] = TRY(row.text(5));
    view["title"] = optional_json(TRY(row.optional_text(6)));
    view["provenanceType"] = optional_json(TRY(row.optional_text(7)));
    view["updatedAt"] = TRY(row.integer(8));
    view["version"] = TRY(row.integer(9));
    view["providerId"] = optional_json(TRY(row.optional_text(10)));
    view["modelId"] = optional_json(TRY(row.optional_text(11)));
    view["dimensions"] = decoded_or(TRY(row.optional_text(12)), nullptr);
    auto duration = TRY(row.optional_integer(13));
    // The conditional needs one type for both branches, so an absent duration is spelled out as a
    // JSON null and the key stays present.
    view["durationMs"] = duration ? nlohmann::json(*duration) : nlohmann::json(nullptr);
    view["usage"] = decoded_or(TRY(row.optional_text(14)), nlohmann::json::object());
    return view;
}

}  // namespace

Result<nlohmann::json> list_creative_updates(store::Database& connection) {
    // The inner join drops an artifact whose current version is unset or gone; the left join keeps
    // one without a worker. COALESCE on the step id is needed because NULL NOT LIKE yields NULL,
    // which would drop artifacts that have no plan step. The rowid settles the order of equal
    // update times.
    auto statement = TRY(connection.prepare(
        "SELECT a.id,a.worker_id,COALESCE(w.name,'Tovik'),a.plan_step_id,a.media_type,a.status,a.title,"
        "a.provenance_type,a.updated_at,v.version_number,v.provider_id,v.model_id,v.dimensions_json,v.duration_ms,"
        "v.usage_json FROM creative_artifacts a LEFT JOIN workers w ON w.id=a.worker_id "
        "JOIN creative_artifact_versions v ON v.id=a.current_version_id "
        "WHERE a.media_type IN ('image','video') AND COALESCE(a.plan_step_id,'') NOT LIKE '%-source' "
        "ORDER BY a.updated_at DESC,a.rowid DESC"));
    auto views = TRY(store::list_rows(statement, creative_update_row_to_json));
    nlohmann::json list = nlohmann::json::array();
    for (nlohmann::json& view : views)
        list.push_back(std::move(view));
    return list;
}

}  // namespace tovik::items
