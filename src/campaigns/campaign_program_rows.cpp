#include "campaigns/campaign_program_rows.h"

#include <string>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_definition.h"
#include "campaigns/campaign_tables.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "store/sqlite/query.h"

namespace tovik::campaigns {

using nlohmann::json;

Result<json> campaign_program_to_json(const store::Row& row) {
    auto definition = TRY(row.text(10));
    return json{{"id", TRY(row.text(0))},
                {"name", TRY(row.text(1))},
                {"status", TRY(row.text(2))},
                {"activeVersionId", TRY(row.text(3))},
                {"externalKind", tovik::json::text_or_null(TRY(row.optional_text(4)))},
                {"externalId", tovik::json::text_or_null(TRY(row.optional_text(5)))},
                {"createdAt", TRY(row.integer(6))},
                {"updatedAt", TRY(row.integer(7))},
                {"versionNumber", TRY(row.integer(8))},
                {"creationMode", TRY(row.text(9))},
                {"scheduleError", tovik::json::text_or_null(TRY(row.optional_text(11)))},
                {"definition", tovik::json::parse_json_or_empty_object(definition)}};
}

Result<json> load_campaign_program(store::Database& connection, std::string_view id) {
    auto program = TRY(store::query_row(connection, std::string(k_campaign_program_query) + " WHERE c.id=?1",
                                        campaign_program_to_json, id));
    if (!program)
        return fail("Campaign not found");
    return std::move(*program);
}

Result<json> get_campaign_blueprint(std::string_view id) {
    auto connection = TRY(open_campaign_database());
    return load_campaign_program(connection, id);
}

Result<json> list_campaign_blueprints(const std::optional<std::string>& worker_id) {
    auto connection = TRY(open_campaign_database());
    auto query = TRY(connection.prepare(std::string(k_campaign_program_query) + " ORDER BY c.updated_at DESC"));
    json programs = json::array();
    for (auto& program : TRY(store::list_rows(query, campaign_program_to_json)))
        if (!worker_id || campaign_assigns_worker(program, *worker_id))
            programs.push_back(std::move(program));
    return programs;
}

}  // namespace tovik::campaigns
