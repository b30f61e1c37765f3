#pragma once
// Stand-ins for marketing services of the runs side that are not merged yet.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/marketing/marketing_inputs.h"
#include "store/sqlite/database.h"
#include "store/sqlite/query.h"
#include "support/result.h"
#include "support/text.h"
#include "support/url.h"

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

inline Result<> refresh_marketing_handoffs(store::Database&, std::int64_t) {
    return {};
}

inline Result<std::string> insert_scheduled_marketing_handoff(store::Database&,
                                                              const records::ScheduleMarketingHandoffInput&) {
    return fail("Approve this exact draft before sharing it.");
}

inline Result<bool> check_handoff_authorization(store::Database&, std::string_view, std::string_view,
                                                std::string_view) {
    return false;
}

inline Result<support::Url> check_public_web_source(std::string_view address) {
    return support::Url::parse(address).transform_error([](auto&&) {
        return std::string("Enter a complete http or https website address");
    });
}

}  // namespace tovik::marketing
