/*
 * Holds a step to the origins its step run is allowed, both by the address it is about to act on
 * and by the address of the page that reports it. Each check loads the scope first and passes when
 * it has no value, so an unrestricted step needs no known address. Inside a scope the rule turns
 * round: an address that cannot be determined is a failure, not a pass.
 */
#include "runs/browser/step_website_scope.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_scope.h"
#include "records/workers/step_type.h"
#include "steps/step_type_table.h"
#include "store/sqlite/query.h"
#include "task_calls/websites/website_permissions.h"

namespace tovik::runs {

namespace {

constexpr std::string_view k_unknown_website = "The repeated action needs a known allowed website.";

// Every step handed to the run's pane acts on the website the pane shows.
bool acts_on_a_website(std::string_view step_type) {
    return steps::runs_in_pane(step_type);
}

// The address the step acts on: the page it opens, or the page the profile shows.
Result<std::string> acted_on_address(store::Database& connection, std::string_view runtime_id,
                                     std::string_view step_type, const nlohmann::json& settings) {
    if (step_type == records::step_types::open_page) {
        auto url = settings.is_object() ? settings.find("url") : settings.end();
        // Settings that are no object, lack `url` or hold a non-string such as {"url": 5} all end
        // here; the profile's current page is not tried instead.
        if (url == settings.end() || !url->is_string())
            return fail(std::string(k_unknown_website));
        return url->get<std::string>();
    }
    // The result is optional twice: the outer level is empty when the profile has no row, the
    // inner one when its `current_url` is NULL.
    auto current = TRY(store::query_row(
        connection, "SELECT current_url FROM browser_runtime_state WHERE profile_id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, runtime_id));
    if (!current)
        return fail("Query returned no rows");
    if (!*current)
        return fail(std::string(k_unknown_website));
    return std::move(**current);
}

}  // namespace

Result<browser::AllowedOrigins> check_step_website_scope(store::Database& connection, std::string_view runtime_id,
                                                         std::string_view run_id, std::string_view step_run_id,
                                                         std::string_view step_type, const nlohmann::json& settings) {
    browser::AllowedOrigins scope = TRY(browser::run_step_allowed_origins(connection, run_id, step_run_id));
    // The address is looked up only under both conditions, so a missing browser row cannot fail an
    // unscoped step or one that does not run in the pane.
    if (scope && acts_on_a_website(step_type))
        TRY(browser::check_address_in_allowed_websites(*scope, TRY(acted_on_address(connection, runtime_id, step_type,
                                                                                      settings))));
    return scope;
}

Result<> check_reporting_page_scope(store::Database& connection, std::string_view step_run_id,
                                    const std::optional<std::string>& page_url) {
    browser::AllowedOrigins scope = TRY(browser::step_run_allowed_origins(connection, step_run_id));
    if (!scope)
        return {};
    // Must follow the scope test: placed before it, this would also refuse unrestricted steps that
    // report without an address.
    if (!page_url)
        return fail("The reporting page's address is unknown.");
    return browser::check_address_in_allowed_websites(*scope, *page_url);
}

}  // namespace tovik::runs
