/*
 * Reports what each AI account has spent and switches accounts on or off. The report walks the
 * accounts on one connection and, for each, joins its ceilings with media reservations, summed
 * text spending and text usage records over three windows. The windows overlap, since each reaches
 * back from the same moment: a request made an hour ago counts in all three. Any failing query
 * ends the whole report.
 */
#include "step_config/account_usage.h"

#include <array>

#include <nlohmann/json.hpp>

#include "ai/spending.h"
#include "step_config/media_spending_limits.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::step_config {

namespace {

// Windows are multiples of this length back from now, not calendar days, so nothing resets at
// midnight.
constexpr std::int64_t k_day_ms = 86'400'000;

// A ceiling of exactly 0 means no limit, not a ban on spending: 0 gives {"mode":"unlimited"},
// while 25 gives {"mode":"limited","amount":25}.
nlohmann::json spending_limit(double amount) {
    if (amount == 0)
        return {{"mode", "unlimited"}};
    return {{"mode", "limited"}, {"amount", amount}};
}

struct Account {
    std::string id;
    std::string provider_id;
    std::string display_name;
};

// Usage records of text requests made with the account: no images, video or audio.
Result<nlohmann::json> text_ai_usage_since(store::Database& connection, std::string_view account_id,
                                           std::int64_t since) {
    // Each record costs its actual amount, or its estimate when no actual is known. Take three
    // records: actual 0.20 with estimate 0.30, estimate 0.10 alone, and neither. They give a known
    // cost of 0.30, 3 requests, 1 of unknown cost and a reported actual cost of 0.20. A record
    // flagged `cost_unknown` still adds any amount it has.
    store::Statement statement = TRY(connection.prepare(
        "SELECT COALESCE(SUM(COALESCE(u.actual_cost_usd,u.estimated_cost_usd)),0),COUNT(*),"
        "COALESCE(SUM(CASE WHEN u.cost_unknown=1 OR (u.actual_cost_usd IS NULL AND u.estimated_cost_usd IS "
        "NULL) THEN 1 ELSE 0 END),0),COALESCE(SUM(u.actual_cost_usd),0) FROM ai_usage_records u JOIN "
        "ai_requests r ON r.id=u.request_id WHERE r.credential_reference=?1 AND u.created_at>=?2 AND "
        "COALESCE(u.images,0)=0 AND COALESCE(u.video_seconds,0)=0 AND COALESCE(u.audio_seconds,0)=0"));
    TRY(statement.bind_all(account_id, since));
    if (!TRY(statement.step()))
        return fail("The store answered no value.");
    const store::Row row = statement.row();
    nlohmann::json usage = nlohmann::json::object();
    usage["knownCostUsd"] = TRY(row.optional_real(0)).value_or(0);
    usage["requests"] = TRY(row.integer(1));
    usage["unknownCostRequests"] = TRY(row.integer(2));
    usage["reportedActualCostUsd"] = TRY(row.optional_real(3)).value_or(0);
    return usage;
}

}  // namespace

Result<nlohmann::json> list_media_usage_summaries() {
    auto connection = TRY(store::open_database());
    // Read once, before the loop, so that every account is measured over the same windows.
    const std::int64_t now = store::now_ms();
    const std::array<std::int64_t, 3> since = {now - k_day_ms, now - 7 * k_day_ms, now - 30 * k_day_ms};
    store::Statement accounts_statement =
        TRY(connection.prepare("SELECT id,provider_id,display_name FROM ai_provider_configurations ORDER BY created_at"));
    auto accounts = TRY(store::list_rows(accounts_statement, [](const store::Row& row) -> Result<Account> {
        return Account{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
    }));

    nlohmann::json summaries = nlohmann::json::array();
    for (const auto& account : accounts) {
        // `stored` stays empty when the account has no ceilings of its own; that also drives
        // `customLimits`, so the reader can tell chosen ceilings from defaults. The three values
        // run day, week, month.
        auto stored = TRY(stored_account_spending_ceilings(connection, account.id));
        // An account of a provider without a media spending policy is shown with the
        // ceilings most providers have.
        const AccountSpendingCeilings ceilings =
            stored ? *stored
                   : default_account_spending_ceilings(account.provider_id).value_or(AccountSpendingCeilings{100, 500, 1000});
        nlohmann::json summary = {
            {"credentialReference", account.id},
            {"providerId", account.provider_id},
            {"displayName", account.display_name},
            {"billingSource", "user_api_key"},
            {"customLimits", stored.has_value()},
            {"maxDailyCostUsd", ceilings[0]},
            {"max7DayCostUsd", ceilings[1]},
            {"max30DayCostUsd", ceilings[2]},
            {"limits",
             {{"daily", spending_limit(ceilings[0])},
              {"weekly", spending_limit(ceilings[1])},
              {"monthly", spending_limit(ceilings[2])}}},
        };
        struct Media {
            double estimated = 0;
            std::int64_t count = 0;
        };
        std::array<Media, 3> media;
        // An aggregate without GROUP BY yields one row even when no reservation matches, so the
        // dereferenced row exists and an idle account shows 0 and 0.
        for (std::size_t i = 0; i < 3; ++i)
            media[i] = *TRY(store::query_row(
                connection,
                "SELECT COALESCE(SUM(estimated_cost_usd),0),COUNT(*) FROM media_cost_reservations WHERE "
                "credential_reference=?1 AND created_at>=?2",
                [](const store::Row& row) -> Result<Media> {
                    return Media{TRY(row.optional_real(0)).value_or(0), TRY(row.integer(1))};
                },
                account.id, since[i]));
        std::array<ai::CredentialSpending, 3> text;
        for (std::size_t i = 0; i < 3; ++i)
            text[i] = TRY(ai::sum_credential_ai_spending(connection, account.id, since[i]));
        std::array<nlohmann::json, 3> text_usage;
        for (std::size_t i = 0; i < 3; ++i)
            text_usage[i] = TRY(text_ai_usage_since(connection, account.id, since[i]));
        constexpr const char* windows[] = {"24Hour", "7Day", "30Day"};
        // Index i means the same window in `since`, `media`, `text`, `text_usage` and `windows`,
        // so their order must change together. The window name becomes part of the key, as in
        // `estimated24HourUsd`. Committed spending adds both kinds: text 1.50 and media 2.00 give
        // 3.50.
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string window = windows[i];
            summary["estimated" + window + "Usd"] = media[i].estimated;
            summary["requests" + window] = media[i].count;
            summary["text" + window] = text_usage[i];
            summary["committed" + window + "Usd"] = text[i].total_usd + media[i].estimated;
            summary["attempts" + window] = text[i].counted_rows + media[i].count;
        }
        summary["textCommitted30DayUsd"] = text[2].total_usd;
        summary["unresolvedTextAttempts30Day"] = text[2].pending_rows;
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

Result<nlohmann::json> set_ai_provider_configuration_enabled(std::string_view id, bool enabled) {
    auto connection = TRY(store::open_database());
    // The revision grows even if the clock went back: a stored 1000 with a clock of 900 becomes
    // 1001, with a clock of 5000 it becomes 5000.
    TRY(store::execute(connection,
                       "UPDATE ai_provider_configurations SET enabled=?2,updated_at=MAX(updated_at+1,?3) WHERE id=?1 "
                       "AND status!='removal_pending'",
                       id, enabled, store::now_ms()));
    // SQLite counts matched rows, not altered values, so setting the state an account already has
    // succeeds. Zero means that the id is missing or its removal is pending. Read this before
    // running another write on the connection.
    if (connection.changes() == 0)
        return fail("This connection was removed or is awaiting credential cleanup.");
    return nlohmann::json{{"id", std::string(id)}, {"enabled", enabled}};
}

}  // namespace tovik::step_config
