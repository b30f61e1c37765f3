/*
 * Decides whether one more estimated cost still fits an API account's three spending ceilings. It
 * picks the ceilings, adds up reserved media costs and text spending for each window, then
 * compares each total plus the estimate with its ceiling. The three arrays share one index, so
 * windows, ceilings and sums must keep the same order.
 */
#include "step_config/media_spending_limits.h"

#include <cmath>

#include "ai/spending.h"
#include "store/sqlite/query.h"

namespace tovik::step_config {

namespace {

// One, seven and thirty days in milliseconds, counted back from now_ms rather than from calendar
// days.
constexpr std::array<std::int64_t, 3> k_window_ms = {86'400'000, 604'800'000, 2'592'000'000};
// A sum exceeds a limit only beyond the rounding of adding up dollar amounts.
constexpr double k_tolerance = 2.220446049250313e-16;

}  // namespace

std::optional<AccountSpendingCeilings> default_account_spending_ceilings(std::string_view provider_id) {
    if (provider_id == "openai" || provider_id == "anthropic")
        return AccountSpendingCeilings{100, 500, 1000};
    if (provider_id == "google")
        return AccountSpendingCeilings{50, 250, 500};
    return std::nullopt;
}

Result<std::optional<AccountSpendingCeilings>> stored_account_spending_ceilings(store::Database& connection,
                                                                              std::string_view credential_reference) {
    return store::query_row(
        connection,
        "SELECT max_daily_cost_usd,max_7_day_cost_usd,max_30_day_cost_usd FROM media_account_budget_policies WHERE "
        "credential_reference=?1",
        [](const store::Row& row) -> Result<AccountSpendingCeilings> {
            // A null column becomes 0, which means no limit in that window; the provider's default
            // is not used for it.
            return AccountSpendingCeilings{TRY(row.optional_real(0)).value_or(0), TRY(row.optional_real(1)).value_or(0),
                                           TRY(row.optional_real(2)).value_or(0)};
        },
        credential_reference);
}

Result<std::optional<std::string>> check_media_spending_limits(store::Database& connection,
                                                               std::string_view provider_id,
                                                               std::string_view credential_reference,
                                                               double estimate, std::int64_t now_ms) {
    // Without this test a NaN would pass, since every comparison with it is false, and a negative
    // estimate would lower the total.
    if (!std::isfinite(estimate) || estimate < 0)
        return fail("Invalid provider cost estimate");
    // Looked up even when the account has its own row, so a provider without defaults is refused
    // either way.
    const auto defaults = default_account_spending_ceilings(provider_id);
    if (!defaults)
        return fail("Tovik has no media spending policy for that provider");
    const AccountSpendingCeilings ceilings =
        TRY(stored_account_spending_ceilings(connection, credential_reference)).value_or(*defaults);
    std::array<double, 3> media{};
    // An aggregate without GROUP BY returns exactly one row, so the optional has a value here. The
    // new estimate must not be reserved yet, or it would count twice.
    for (std::size_t window = 0; window < 3; ++window)
        media[window] = *TRY(store::query_row(
            connection,
            "SELECT COALESCE(SUM(estimated_cost_usd),0) FROM media_cost_reservations WHERE provider_id=?1 AND "
            "credential_reference=?2 AND created_at>=?3",
            [](const store::Row& row) -> Result<double> { return TRY(row.optional_real(0)).value_or(0); },
            provider_id, credential_reference, now_ms - k_window_ms[window]));
    std::array<double, 3> text{};
    for (std::size_t window = 0; window < 3; ++window)
        text[window] =
            TRY(ai::sum_credential_ai_spending(connection, credential_reference, now_ms - k_window_ms[window])).total_usd;
    // Reaching a ceiling exactly is allowed. With a daily limit of 100, media 60 and text 30, an
    // estimate of 10 passes and 11 is refused.
    for (std::size_t window = 0; window < 3; ++window)
        if (ceilings[window] > 0 && media[window] + text[window] + estimate > ceilings[window] + k_tolerance)
            return std::optional<std::string>("This API account reached its combined text and media spending limit in "
                                              "Settings. Nothing was sent to the provider.");
    return std::optional<std::string>();
}

}  // namespace tovik::step_config
