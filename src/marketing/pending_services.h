#pragma once
// Stand-ins for marketing services of the runs side that are not merged yet.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/sqlite/database.h"
#include "store/sqlite/query.h"
#include "support/result.h"
#include "support/text.h"
#include "support/crypto.h"
#include "json/writer.h"
#include "marketing/tables/record_ids.h"
#include "store/time_and_ids/clock.h"

namespace tovik::marketing {

inline nlohmann::json marketing_grounding_summary(store::Database&, std::string_view, std::string_view,
                                                  const std::optional<std::string>&) {
    return {{"findings", nlohmann::json::array()}, {"message", nullptr}, {"state", "none"}};
}

inline Result<bool> marketing_origin_request_exists(store::Database& connection, std::string_view table,
                                                    const std::optional<std::string>& request_id) {
    if (!request_id || support::is_blank(*request_id))
        return false;
    return store::query_bool(connection,
                             "SELECT COUNT(*)>0 FROM " + std::string(table) + " WHERE origin_request_id=?1", *request_id);
}

inline Result<std::string> store_marketing_source_version(store::Database& connection, std::string_view source_id,
                                                         std::string_view text, const nlohmann::json& provenance) {
    if (support::is_blank(text))
        return fail("The source did not contain readable material");
    std::string hash = support::sha1_hex(text);
    auto latest = TRY(store::query_row(
        connection,
        "SELECT content_hash,version_number FROM marketing_source_versions WHERE source_id=?1 "
        "ORDER BY version_number DESC LIMIT 1",
        [](const store::Row& row) -> Result<std::pair<std::string, std::int64_t>> {
            return std::pair{TRY(row.text(0)), TRY(row.integer(1))};
        },
        source_id));
    if (latest && latest->first == hash)
        return std::string("unchanged");
    std::string id = tables::new_marketing_record_id("marketing-source-version");
    std::int64_t now = store::now_ms();
    TRY(store::execute(connection,
                       "INSERT INTO marketing_source_versions(id,source_id,version_number,content,content_hash,"
                       "provenance_json,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7)",
                       id, source_id, latest ? latest->second + 1 : 1, text, hash, json::to_text(provenance), now));
    TRY(store::execute(connection,
                       "UPDATE marketing_sources SET current_version_id=?2,status='ready',updated_at=?3 WHERE id=?1",
                       source_id, id, now));
    return id;
}

inline Result<nlohmann::json> check_marketing_version_grounding(store::Database& connection, std::string_view entity_type,
                                                               std::string_view, std::string_view version_id) {
    bool draft = entity_type == "draft";
    bool found = TRY(store::query_bool(connection,
                                       draft ? "SELECT COUNT(*) FROM marketing_draft_versions WHERE id=?1"
                                             : "SELECT COUNT(*) FROM marketing_artifact_versions WHERE id=?1",
                                       version_id));
    if (!found)
        return fail(draft ? "Tovik could not read that draft version, so it cannot approve it."
                          : "Tovik could not read that version, so it cannot approve it.");
    return nlohmann::json{{"findings", nlohmann::json::array()}, {"supported", true}, {"supportingFactIds", nlohmann::json::array()}};
}

}  // namespace tovik::marketing
