#pragma once
// The websites one step attempt may act on: a website step inside a scope (a repeated
// group's declared websites, a signed release's or a task call's reviewed ones) is checked
// before it is handed to the page.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "browser/websites/website_origins.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The website scope of the step run of `run_id` (no value: unrestricted), after checking that a website
// step or posting read stays inside it: an "open_page" step by its settings' `url`, any
// other by the profile's current page. Failures are the attempt's: "The repeated action
// needs a known allowed website.", the address check's sentences, or the store's text
// ("Query returned no rows" for a runtime without a browser row). Reads only.
Result<browser::AllowedOrigins> check_step_website_scope(store::Database& connection, std::string_view runtime_id,
                                                         std::string_view run_id, std::string_view step_run_id,
                                                         std::string_view step_type, const nlohmann::json& settings);

// Nothing when the step run has no website scope or `page_url`, the address of the page
// that reports the step, lies inside it; else the address check's sentence ("The reporting
// page's address is unknown." when the shell gave none). Reads only.
Result<> check_reporting_page_scope(store::Database& connection, std::string_view step_run_id,
                                    const std::optional<std::string>& page_url);

}  // namespace tovik::runs
