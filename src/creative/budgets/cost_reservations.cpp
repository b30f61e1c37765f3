/*
 * Decides whether a media generation may be paid for, and records its estimated cost before the
 * provider is called. A request passes through the node's own limits, a check for an identical
 * request, the rolling spending windows and the shared spending limits, in that order; the first
 * refusal ends it with no row written. The inserted row then counts towards later sums and
 * duplicate checks, and its status is updated separately by id. The hash helper turns several
 * texts into one digest that depends on where each text ends.
 */
#include "creative/budgets/cost_reservations.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "step_config/media_record_ids.h"
#include "step_config/media_spending_limits.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"
#include "support/crypto.h"

namespace tovik::creative {

namespace {

// The windows are fixed spans in milliseconds: a day is 24 × 3,600,000 = 86,400,000, and a month
// is 30 such days, not a calendar month.
constexpr std::int64_t k_day_ms = 86'400'000;
constexpr std::int64_t k_week_ms = 604'800'000;
constexpr std::int64_t k_month_ms = 2'592'000'000;
// A sum exceeds a limit only beyond the rounding of adding up dollar amounts.
constexpr double k_tolerance = 2.220446049250313e-16;
constexpr std::int64_t k_completed_duplicate_ms = 10'000;

// Amounts are in US dollars, and 0 means that the window has no limit.
struct NodeLimits {
    double day = 0;
    double week = 0;
    double month = 0;
};

// A shorter window may not allow more than a longer one, and windows without a limit are left out.
// Day 20 with week 10 is refused. The separate day and month comparison matters when week is 0:
// day 200, week 0, month 100 passes the first two tests and fails the third.
bool valid_window_order(const NodeLimits& limits) {
    auto exceeds = [](double smaller_window, double larger_window) {
        return smaller_window > 0 && larger_window > 0 && smaller_window > larger_window;
    };
    return !exceeds(limits.day, limits.week) && !exceeds(limits.week, limits.month) &&
           !exceeds(limits.day, limits.month);
}

std::string two_decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

// Runs on the caller's connection and begins no transaction of its own, although it reads the sums
// first and inserts afterwards.
Result<std::string> reserve_media_cost(store::Database& connection, const MediaReservationRequest& request,
                                       std::int64_t now_ms) {
    const double estimate = request.estimated_cost_usd;
    // A zero, negative or non-finite estimate is refused, since it would add nothing meaningful to
    // the sums or upset the comparisons.
    if (!std::isfinite(estimate) || estimate <= 0)
        return fail("Tovik could not establish a safe generation cost");
    NodeLimits limits;
    if (request.provider_id == "google")
        limits = {10, 50, 100};
    else if (request.provider_id == "openai")
        limits = {20, 100, 200};
    else
        return fail("Tovik has no media spending policy for that provider");
    // An absent limit takes the provider's default, while an explicit 0 switches that window off.
    // The order check sees the merged values: for "google", a daily limit of 60 alone is refused
    // because the default week is 50.
    limits.day = request.daily_limit_usd.value_or(limits.day);
    limits.week = request.seven_day_limit_usd.value_or(limits.week);
    limits.month = request.thirty_day_limit_usd.value_or(limits.month);
    for (double limit : {limits.day, limits.week, limits.month})
        if (!std::isfinite(limit) || limit < 0)
            return fail("Choose valid node media limits. Select No limit for any window you do not want capped.");
    if (!valid_window_order(limits))
        return fail("Choose valid node media limits. Select No limit for any window you do not want capped.");

    struct Newest {
        std::string status;
        std::int64_t created_at = 0;
    };
    // Only the newest matching row is looked at. A 'reserved' row stops counting once it is older
    // than the expiry, whereas a 'provider_accepted' row has no age limit.
    auto newest = TRY(store::query_row(
        connection,
        "SELECT status,created_at FROM media_cost_reservations WHERE worker_id=?1 AND plan_step_id=?2 AND "
        "provider_id=?3 AND credential_reference=?4 AND request_fingerprint=?5 AND status IN "
        "('reserved','provider_accepted','completed') AND (status<>'reserved' OR created_at>=?6) "
        "ORDER BY created_at DESC LIMIT 1",
        [](const store::Row& row) -> Result<Newest> { return Newest{TRY(row.text(0)), TRY(row.integer(1))}; },
        request.worker_id, request.plan_step_id, request.provider_id, request.credential_reference,
        request.request_fingerprint, now_ms - k_unsettled_reservation_expiry_ms));
    // A completed request blocks an identical one for ten seconds: at 9,999 ms it is still
    // refused, at 10,000 ms it goes on.
    if (newest && (newest->status != "completed" || now_ms - newest->created_at < k_completed_duplicate_ms))
        return fail("An identical generation request is already being handled. Tovik did not send another billable "
                    "call.");

    struct Window {
        std::int64_t span;
        double limit;
        std::string_view sentence;
    };
    // The order decides which message the user sees when several windows are exceeded: day, then
    // month, then week. `spent` uses the same indexes.
    const std::array<Window, 3> windows = {{
        {k_day_ms, limits.day, " rolling 24-hour limit you selected. Nothing was sent to the provider."},
        {k_month_ms, limits.month, " rolling 30-day limit you selected. Nothing was sent to the provider."},
        {k_week_ms, limits.week, " rolling 7-day limit you selected. Nothing was sent to the provider."},
    }};
    std::array<double, 3> spent{};
    for (std::size_t i = 0; i < windows.size(); ++i)
        spent[i] = *TRY(store::query_row(
            connection,
            "SELECT COALESCE(SUM(estimated_cost_usd),0) FROM media_cost_reservations WHERE worker_id=?1 AND "
            "plan_step_id=?2 AND provider_id=?3 AND credential_reference=?4 AND created_at>=?5",
            [](const store::Row& row) -> Result<double> { return TRY(row.optional_real(0)).value_or(0); },
            request.worker_id, request.plan_step_id, request.provider_id, request.credential_reference,
            now_ms - windows[i].span));
    // The new estimate is added before comparing, and reaching the limit exactly is allowed: with
    // a limit of 10 and 9.50 spent, 0.50 passes and 0.75 is refused.
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i].limit > 0 && spent[i] + estimate > windows[i].limit + k_tolerance)
            return fail("This node reached the $" + two_decimals(windows[i].limit) + std::string(windows[i].sentence));

    // Here a returned text is the refusal itself, while a failed check is passed on by TRY.
    auto refusal = TRY(step_config::check_media_spending_limits(connection, request.provider_id,
                                                                request.credential_reference, estimate, now_ms));
    if (refusal)
        return fail(std::move(*refusal));

    std::string id = step_config::new_media_record_id("media-cost");
    // The row stores the limits that were applied, defaults included, and not just those the
    // request carried.
    TRY(store::execute(connection,
                       "INSERT INTO media_cost_reservations(id,worker_id,plan_step_id,provider_id,credential_reference,"
                       "media_type,model_id,request_fingerprint,estimated_cost_usd,daily_limit_usd,seven_day_limit_usd,"
                       "monthly_limit_usd,status,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,"
                       "'reserved',?13,?13)",
                       id, request.worker_id, request.plan_step_id, request.provider_id, request.credential_reference,
                       request.media_type, request.model_id, request.request_fingerprint, estimate, limits.day,
                       limits.week, limits.month, now_ms));
    return id;
}

// Each part is preceded by its length as eight bytes, lowest byte first, so moving a boundary
// changes the hashed input: {"ab","c"} and {"a","bc"} feed different bytes although their joined
// text is the same. Changing this layout changes every digest, so new ones would no longer match
// stored ones.
std::string sha1_hex_of_parts(std::initializer_list<std::string_view> parts) {
    std::string fed;
    for (std::string_view part : parts) {
        std::uint64_t length = part.size();
        for (int byte = 0; byte < 8; ++byte, length >>= 8)
            fed.push_back(static_cast<char>(length & 0xff));
        fed.append(part);
    }
    return support::sha1_hex(fed);
}

// Writes on a connection of its own, outside any transaction the caller has open. It reports
// nothing back: if the database cannot be opened or the update fails, the row keeps its earlier
// status.
void set_media_cost_reservation_status(std::string_view reservation_id, std::string_view status) {
    auto connection = store::open_database();
    if (!connection)
        return;
    (void)store::execute(*connection, "UPDATE media_cost_reservations SET status=?2,updated_at=?3 WHERE id=?1",
                         reservation_id, status, store::now_ms());
}

}  // namespace tovik::creative
