#pragma once
// The form in which a campaign program reaches the pages: the program row with its active
// version (number, creation mode, parsed definition), read by one query shape. A program
// without a matching active version row is neither found nor listed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/marketing/campaign_views.h"
#include "store/sqlite/database.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::campaigns {

// The twelve columns of the program query, for callers that add their own clauses.
inline constexpr const char* k_campaign_program_query =
    "SELECT c.id,c.name,c.status,c.active_version_id,c.external_kind,c.external_id,c.created_at,c.updated_at,"
    "v.version_number,v.creation_mode,v.definition_json,c.schedule_error FROM campaign_programs c "
    "JOIN campaign_program_versions v ON v.id=c.active_version_id";

// One row of the query as the program; `definition` is {} when the stored text is not JSON.
// A column of another type fails with the store's text.
Result<records::CampaignProgram> read_campaign_program(const store::Row& row);

// The program `id` on the caller's connection (inside its transaction, if any), or
// "Campaign not found".
Result<records::CampaignProgram> load_campaign_program(store::Database& connection, std::string_view id);

// `get_campaign_blueprint`: opens the store and loads the program.
Result<records::CampaignProgram> get_campaign_blueprint(std::string_view id);

// `list_campaign_blueprints`: every program, most recently updated first; only those
// that assign `worker_id` when it is given.
Result<std::vector<records::CampaignProgram>> list_campaign_blueprints(const std::optional<std::string>& worker_id);

}  // namespace tovik::campaigns
