/*
 * Gives callers in the outer marketing namespace thin inline functions over the checks, drafts,
 * handoffs and sources code. Arguments and results pass through unchanged, so errors and rules
 * belong to the functions called. The open connection is always the caller's, and nothing here
 * opens one or starts a transaction.
 */
#pragma once
// The marketing services of the runs side that the content side calls, under the names
// its callers use: each forwards to the one implementation.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "marketing/checks/marketing_grounding.h"
#include "marketing/drafts/draft_save.h"
#include "marketing/handoffs/handoff_authorization.h"
#include "marketing/handoffs/handoff_records.h"
#include "marketing/handoffs/handoff_reminders.h"
#include "marketing/sources/source_versions.h"
#include "records/marketing/marketing_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing {

// The checks:: qualifier is essential: without it the call would find this function itself and
// recurse. The answer is plain JSON, so unlike its neighbours it has no Result to carry an error.
inline nlohmann::json marketing_grounding_summary(store::Database& connection, std::string_view kind,
                                                  std::string_view worker_id,
                                                  const std::optional<std::string>& version_id) {
    return checks::marketing_grounding_summary(connection, kind, worker_id, version_id);
}

// False and failure are separate answers, so check the Result before reading the bool.
inline Result<bool> marketing_origin_request_exists(store::Database& connection, std::string_view table,
                                                    const std::optional<std::string>& request_id) {
    return drafts::marketing_origin_request_exists(connection, table, request_id);
}

// The caller supplies the time; no clock is read here.
inline Result<> refresh_marketing_handoffs(store::Database& connection, std::int64_t now) {
    return handoffs::refresh_marketing_handoffs(connection, now);
}

inline Result<std::string> insert_scheduled_marketing_handoff(store::Database& connection,
                                                              const records::ScheduleMarketingHandoffInput& input) {
    return handoffs::insert_scheduled_marketing_handoff(connection, input);
}

// The three texts share one type, so swapped arguments still compile; keep the order draft,
// version, authorization.
inline Result<bool> check_handoff_authorization(store::Database& connection, std::string_view draft_id,
                                                std::string_view draft_version_id, std::string_view authorization) {
    return handoffs::check_handoff_authorization(connection, draft_id, draft_version_id, authorization);
}

// The one forwarder whose target has a different name, which is why the call needs no qualifier to
// avoid calling itself.
inline Result<std::string> store_marketing_source_version(store::Database& connection, std::string_view source_id,
                                                         std::string_view text, const nlohmann::json& provenance) {
    return create_marketing_source_version(connection, source_id, text, provenance);
}

// The entity type comes before the worker id, and the compiler cannot catch a swap.
inline Result<nlohmann::json> check_marketing_version_grounding(store::Database& connection,
                                                               std::string_view entity_type,
                                                               std::string_view worker_id,
                                                               std::string_view version_id) {
    return checks::check_marketing_version_grounding(connection, entity_type, worker_id, version_id);
}

}  // namespace tovik::marketing
