/*
 * Turns rows of the shared program query into `CampaignProgram` records, for one id or for the
 * whole list. The entry points open the campaign database, append a WHERE or ORDER BY clause to
 * the query and pass rows through one reader, so a single program and a listed one have the same
 * shape.
 */
#include "campaigns/campaign_program_rows.h"

#include <string>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_definition.h"
#include "campaigns/campaign_tables.h"
#include "json/parse.h"
#include "store/sqlite/query.h"

namespace tovik::campaigns {

// Columns are read by position, so the indexes must follow the SELECT list of
// `k_campaign_program_query`: 10 is the definition text and 11 the schedule error.
Result<records::CampaignProgram> read_campaign_program(const store::Row& row) {
    records::CampaignProgram program;
    program.id = TRY(row.text(0));
    program.name = TRY(row.text(1));
    program.status = TRY(row.text(2));
    program.active_version_id = TRY(row.text(3));
    program.external_kind = TRY(row.optional_text(4));
    program.external_id = TRY(row.optional_text(5));
    program.created_at = TRY(row.integer(6));
    program.updated_at = TRY(row.integer(7));
    program.version_number = TRY(row.integer(8));
    program.creation_mode = TRY(row.text(9));
    program.schedule_error = TRY(row.optional_text(11));
    program.definition = tovik::json::parse_json_or_empty_object(TRY(row.text(10)));
    return program;
}

Result<records::CampaignProgram> load_campaign_program(store::Database& connection, std::string_view id) {
    auto program = TRY(store::query_row(connection, std::string(k_campaign_program_query) + " WHERE c.id=?1",
                                        read_campaign_program, id));
    if (!program)
        return fail("Campaign not found");
    return std::move(*program);
}

Result<records::CampaignProgram> get_campaign_blueprint(std::string_view id) {
    auto connection = TRY(open_campaign_database());
    return load_campaign_program(connection, id);
}

Result<std::vector<records::CampaignProgram>> list_campaign_blueprints(const std::optional<std::string>& worker_id) {
    auto connection = TRY(open_campaign_database());
    auto query = TRY(connection.prepare(std::string(k_campaign_program_query) + " ORDER BY c.updated_at DESC"));
    std::vector<records::CampaignProgram> programs;
    // The worker filter runs here and not in SQL because assignments live inside the definition
    // JSON. A definition that fell back to {} names no worker, so it appears only in the
    // unfiltered list.
    for (auto& program : TRY(store::list_rows(query, read_campaign_program)))
        if (!worker_id || definition_assigns_worker(program.definition, *worker_id))
            programs.push_back(std::move(program));
    return programs;
}

}  // namespace tovik::campaigns
