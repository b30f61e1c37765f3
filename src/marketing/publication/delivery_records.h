#pragma once
// The two delivery views the pages receive: social connections (all workers share them)
// and a worker's publication jobs, and the one rule for a connection that may publish.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::store {
class Database;
}

namespace tovik::marketing {

// Every `MarketingSocialConnection`, most recently updated first. The credential behind
// `secret_reference` is never read: `secretPersistedInSqlite` is always false.
Result<std::vector<nlohmann::json>> list_marketing_social_connections(store::Database& connection);

// The worker's `MarketingPublicationJob` records joined with their connection, latest
// `scheduled_for` first; a job whose connection row is gone is left out.
Result<std::vector<nlohmann::json>> list_marketing_publication_jobs(store::Database& connection,
                                                                    std::string_view worker_id);

// True at the first connection record whose `status` is the text "ready", whose `enabled`
// is the boolean true and whose `capabilities` is an array holding the text "publish".
bool has_ready_publishing_connection(const std::vector<nlohmann::json>& connections);

// The same rule on a connection's raw columns: capabilities text that is not a JSON array
// counts as no capability.
bool connection_can_publish(std::string_view status, bool enabled, std::string_view capabilities_json);

}  // namespace tovik::marketing
