/*
 * Keeps the user's spending limits in two tables, one row per worker and plan step and one per
 * credential reference. Each saver judges the amounts, upserts its row, then answers from a fresh
 * read instead of echoing the input: the node budget through `get_media_node_budget`, the account
 * budget through the usage summaries. The saving connection lives in an inner block, so it has
 * gone out of scope before that read begins. Limits are only recorded here, not compared with any
 * spending.
 */
#include "creative/budgets/media_budgets.h"

#include <cmath>
#include <variant>

#include <nlohmann/json.hpp>

#include "step_config/account_usage.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"

namespace tovik::creative {

namespace {

constexpr std::string_view k_node_refusal =
    "Choose valid limits. When enabled, the 24-hour limit cannot exceed the 7-day limit, and the 7-day limit cannot "
    "exceed the 30-day limit.";

// The finiteness test has to be explicit: comparisons with NaN are false, so `windows_in_order`
// alone would let one through. 0 passes, as it stands for "no limit".
bool usable(double amount) { return std::isfinite(amount) && amount >= 0; }

// Windows of 0 are not capped and so never compared with the others.
bool windows_in_order(double day, double week, double month) {
    auto exceeds = [](double smaller, double larger) { return smaller > 0 && larger > 0 && smaller > larger; };
    // The day/month comparison is not redundant. With day 20, week 0 and month 10 the first two
    // comparisons are skipped because the week is uncapped, and only the third refuses the set.
    return !exceeds(day, week) && !exceeds(week, month) && !exceeds(day, month);
}

// JSON has no form for NaN or infinity, so such a stored amount is answered as null, just like an
// empty column.
nlohmann::json finite_or_null(std::optional<double> amount) {
    return amount && std::isfinite(*amount) ? nlohmann::json(*amount) : nlohmann::json(nullptr);
}

}  // namespace

Result<nlohmann::json> get_media_node_budget(const records::MediaNodeBudgetRequest& request) {
    auto connection = TRY(store::open_database());
    // A failing query returns its error through TRY; an empty `row` means the query worked and
    // found nothing. The defaults below therefore never hide a store failure.
    auto row = TRY(store::query_row(
        connection,
        "SELECT max_request_cost_usd,max_daily_cost_usd,max_7_day_cost_usd,max_30_day_cost_usd FROM "
        "media_node_budget_policies WHERE worker_id=?1 AND plan_step_id=?2",
        [](const store::Row& r) -> Result<nlohmann::json> {
            return nlohmann::json{{"maxRequestCostUsd", finite_or_null(TRY(r.optional_real(0)))},
                                  {"maxDailyCostUsd", finite_or_null(TRY(r.optional_real(1)))},
                                  {"max7DayCostUsd", finite_or_null(TRY(r.optional_real(2)))},
                                  {"max30DayCostUsd", finite_or_null(TRY(r.optional_real(3)))}};
        },
        request.worker_id, request.plan_step_id));
    if (row)
        return std::move(*row);
    // Used only when the whole row is missing. A saved 0 comes back as 0, not as the default of
    // its window.
    return nlohmann::json{
        {"maxRequestCostUsd", nullptr}, {"maxDailyCostUsd", 10}, {"max7DayCostUsd", 50}, {"max30DayCostUsd", 100}};
}

Result<nlohmann::json> save_media_node_budget(const records::SaveMediaNodeBudgetInput& input) {
    // A missing per-request limit is valid and is stored as NULL. When given, it is checked by
    // itself and not compared with the windows.
    const bool request_ok = !input.max_request_cost_usd || usable(*input.max_request_cost_usd);
    if (!request_ok || !usable(input.max_daily_cost_usd) || !usable(input.max_7_day_cost_usd) ||
        !usable(input.max_30_day_cost_usd) ||
        !windows_in_order(input.max_daily_cost_usd, input.max_7_day_cost_usd, input.max_30_day_cost_usd))
        return fail(std::string(k_node_refusal));
    {
        auto connection = TRY(store::open_database());
        TRY(store::execute(
            connection,
            "INSERT INTO media_node_budget_policies(worker_id,plan_step_id,max_request_cost_usd,max_daily_cost_usd,"
            "max_7_day_cost_usd,max_30_day_cost_usd,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?7) ON "
            "CONFLICT(worker_id,plan_step_id) DO UPDATE SET max_request_cost_usd=excluded.max_request_cost_usd,"
            "max_daily_cost_usd=excluded.max_daily_cost_usd,max_7_day_cost_usd=excluded.max_7_day_cost_usd,"
            "max_30_day_cost_usd=excluded.max_30_day_cost_usd,updated_at=excluded.updated_at",
            input.worker_id, input.plan_step_id, input.max_request_cost_usd, input.max_daily_cost_usd,
            input.max_7_day_cost_usd, input.max_30_day_cost_usd, store::now_ms()));
    }
    return get_media_node_budget({input.worker_id, input.plan_step_id});
}

Result<nlohmann::json> save_media_account_budget(const records::SaveMediaAccountBudgetInput& input) {
    // Starts at zero so that a window skipped in the loop is already stored as unlimited.
    double windows[3] = {};
    const records::SpendingLimit* given[3] = {&input.max_daily_cost_usd, &input.max_7_day_cost_usd,
                                              &input.max_30_day_cost_usd};
    for (int i = 0; i < 3; ++i) {
        const auto* limited = std::get_if<records::LimitedSpending>(given[i]);
        if (!limited)
            continue;  // unlimited: stored as 0
        // 0 must be refused here because it is the stored form of "no limit": accepting it would
        // turn the tightest cap a user can type into no cap at all.
        if (!std::isfinite(limited->amount) || limited->amount <= 0)
            return fail("Enter a positive spending limit or explicitly choose No limit");
        windows[i] = limited->amount;
    }
    if (!windows_in_order(windows[0], windows[1], windows[2]))
        return fail("Choose valid account limits. Select No limit for any window you do not want capped.");
    {
        auto connection = TRY(store::open_database());
        if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM ai_provider_configurations WHERE id=?1)",
                                   input.credential_reference)))
            return fail("That API account is no longer available");
        TRY(store::execute(
            connection,
            "INSERT INTO media_account_budget_policies(credential_reference,max_daily_cost_usd,max_7_day_cost_usd,"
            "max_30_day_cost_usd,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?5) ON CONFLICT(credential_reference) "
            "DO UPDATE SET max_daily_cost_usd=excluded.max_daily_cost_usd,max_7_day_cost_usd=excluded."
            "max_7_day_cost_usd,max_30_day_cost_usd=excluded.max_30_day_cost_usd,updated_at=excluded.updated_at",
            input.credential_reference, windows[0], windows[1], windows[2], store::now_ms()));
    }
    const nlohmann::json summaries = TRY(step_config::list_media_usage_summaries());
    // The null default makes a summary without the key compare unequal to the reference, so it is
    // passed over instead of throwing.
    for (const nlohmann::json& summary : summaries)
        if (summary.value("credentialReference", nlohmann::json()) == input.credential_reference)
            return summary;
    // The upsert has already run by this point, so this failure does not mean that the limits were
    // left unchanged.
    return fail("The updated account could not be reloaded");
}

}  // namespace tovik::creative
