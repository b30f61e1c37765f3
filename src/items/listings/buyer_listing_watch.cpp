/*
 * Follows saved marketplace listings through later searches and notes when their price changes. A
 * run's completed search steps become observations, taken in order of completion; an observation
 * counts only if it is usable and newer than the last check stored for the same worker and search.
 * Each saved result that matches an observed item then has its watch rebuilt and, on a change, its
 * price history extended. A one-time fill sends earlier runs down the same path. Only that fill
 * opens a transaction; the other functions write within whatever the caller has open.
 */
#include "items/listings/buyer_listing_watch.h"

#include <set>

#include <nlohmann/json.hpp>

#include "items/listings/buyer_watch.h"
#include "items/operations/listing_criteria.h"
#include "items/listings/listing_key.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "support/crypto.h"

namespace tovik::items {
namespace {

// A step with more items than this is skipped whole, not cut down to the limit: 200 items are
// read, 201 are not.
constexpr size_t k_most_observed_items = 200;

using json::member_or_null;

// Accepts exactly three ASCII capitals, so "USD" passes while "usd" and "US$" do not.
bool is_currency_code(const nlohmann::json& value) {
    if (!value.is_string())
        return false;
    const std::string& text = value.get_ref<const std::string&>();
    return text.size() == 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Only `value` is brought to canonical form here, so `search_url` must already be canonical. A
// text without a canonical form compares unequal.
bool has_search(const nlohmann::json& value, const std::string& search_url) {
    return value.is_string() && canonical_buyer_search_url(value.get_ref<const std::string&>()) == search_url;
}

// Every item a listing with a key, from this search, with its card texts; no key twice.
bool is_usable_observation(const BuyerSearchObservation& observation) {
    // One bad item rejects the whole observation, so a half-read page never updates some listings
    // and leaves out others. An empty list passes, which lets a search that found nothing still be
    // recorded as a check.
    std::set<std::string> keys;
    for (const nlohmann::json& item : observation.items) {
        const nlohmann::json& url = member_or_null(item, "url");
        std::optional<std::string> key = url.is_string() ? listing_key_from_url(url.get_ref<const std::string&>())
                                                         : std::nullopt;
        const nlohmann::json& card = member_or_null(item, "craigslistCard");
        if (!key || !has_search(member_or_null(item, "sourcePageUrl"), observation.search_url) || !card.is_object() ||
            !member_or_null(card, "price").is_string() || !member_or_null(card, "location").is_string() ||
            !keys.insert(*key).second)
            return false;
    }
    return true;
}

// A saved listing as the lookup returns it. The watch is absent until the first refresh has stored
// one, and the metadata then supplies the price to compare with.
struct WatchedResult {
    std::string id;
    std::string metadata_json;
    std::optional<std::string> watch_json;
};

Result<WatchedResult> read_watched_result_row(const store::Row& row) {
    return WatchedResult{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2))};
}

// One completed search step. Its row id and completion time together order the checks, the row id
// deciding between steps that completed at the same time.
struct StepObservation {
    std::int64_t step_row = 0;
    std::int64_t completed_at = 0;
    std::optional<std::string> search_setting;
    std::optional<std::string> output_json;
};

Result<StepObservation> read_step_observation_row(const store::Row& row) {
    return StepObservation{TRY(row.integer(0)), TRY(row.integer(1)), TRY(row.optional_text(2)),
                           TRY(row.optional_text(3))};
}

// The watch of one saved listing rebuilt from its observed item.
Result<> refresh_watch(store::Database& connection, const BuyerSearchObservation& observation,
                       const nlohmann::json& item, const WatchedResult& saved, MarkNew mark_new) {
    nlohmann::json metadata = TRY(json::parse(saved.metadata_json));
    // A listing can be matched by its key or URL although another search found it; such a result
    // is left as it is, and this counts as success.
    if (!has_search(member_or_null(member_or_null(metadata, "item"), "sourcePageUrl"), observation.search_url))
        return {};
    // A stored watch that does not parse is treated as no watch: `previous` stays null, and the
    // old price comes from the listing's own metadata below.
    nlohmann::json previous;
    if (saved.watch_json)
        if (auto parsed = json::parse(*saved.watch_json))
            previous = std::move(*parsed);
    const nlohmann::json& criteria = member_or_null(metadata, "criteria");
    // The observed item goes through the same listing check with the saved budget and location, to
    // get its visible details in the form the stored ones have. If the check returns no item, the
    // details are null and no new price is found.
    nlohmann::json settings = {{"kind", "marketplace"},
                               {"budget", member_or_null(criteria, "budget")},
                               {"location", member_or_null(criteria, "location")}};
    nlohmann::json checked = TRY(check_listing_criteria(settings, ItemList{item}));
    const nlohmann::json& checked_items = member_or_null(checked, "items");
    nlohmann::json details = checked_items.is_array() && !checked_items.empty()
                                 ? member_or_null(checked_items[0], "visibleDetails")
                                 : nlohmann::json();
    nlohmann::json new_money = member_or_null(details, "money");
    nlohmann::json old_money = member_or_null(previous, "lastVerifiedPrice");
    if (old_money.is_null())
        old_money = member_or_null(member_or_null(metadata, "visibleDetails"), "money");

    auto new_price = verified_listing_price(new_money);
    auto old_price = verified_listing_price(old_money);
    nlohmann::json change;
    // Both prices must be verified and in one currency. From USD 500 to USD 450 the change is
    // "down"; from USD 500 to EUR 450 no change is noted, because the amounts cannot be compared.
    if (new_price && old_price && new_price->first == old_price->first && new_price->second != old_price->second)
        change = {{"at", observation.checked_at},
                  {"direction", new_price->second < old_price->second ? "down" : "up"},
                  {"from", old_money},
                  {"to", new_money}};
    // Without a verified new price the old one is carried on, so a check that cannot read the
    // price does not lose the baseline: 500, then unreadable, then 450 still gives a change from
    // 500 to 450. The last price change is likewise kept until a newer one replaces it.
    nlohmann::json watch = {{"seenAt", observation.checked_at},
                            {"stepRow", observation.step_row},
                            {"url", member_or_null(item, "url")},
                            {"visibleDetails", details},
                            {"lastVerifiedPrice", new_price ? new_money : old_money},
                            {"priceChange", change.is_null() ? member_or_null(previous, "priceChange") : change}};
    bool changed = !change.is_null();
    // The key of result, run and step allows one history row per observation, so meeting the same
    // step again adds no second entry.
    if (changed)
        TRY(store::execute(connection,
                                 "INSERT INTO buyer_price_changes(result_id,run_id,step_row,change_json) "
                                 "VALUES(?1,?2,?3,?4) ON CONFLICT(result_id,run_id,step_row) DO NOTHING",
                                 saved.id, observation.run_id, observation.step_row, json::to_text(change)));
    // The watch is stored at each refresh, but the update time moves only on a price change.
    // `is_new` can be raised here and never lowered, and a dismissed result is not raised.
    return store::execute(connection,
                                "UPDATE worker_results SET buyer_watch_json=?2, buyer_update_at=CASE WHEN ?3 THEN ?4 "
                                "ELSE buyer_update_at END, is_new=CASE WHEN ?5 AND is_dismissed=0 THEN 1 ELSE is_new "
                                "END WHERE id=?1",
                                saved.id, json::to_text(watch), changed, observation.checked_at,
                                changed && mark_new == MarkNew::on_price_change);
}

}  // namespace

// Verified means that the price was read as explicit visible text and is a single amount. A range
// such as 100 to 150 has unequal ends and gives nothing, as does a missing currency. Amounts are
// compared as doubles, so 450 and 450.0 are equal.
std::optional<std::pair<std::string, double>> verified_listing_price(const nlohmann::json& money) {
    if (!json::is_json_text(member_or_null(money, "status"), "explicit_visible_text"))
        return std::nullopt;
    const nlohmann::json& currency = member_or_null(money, "currency");
    const nlohmann::json& minimum = member_or_null(money, "minimum");
    const nlohmann::json& maximum = member_or_null(money, "maximum");
    if (!is_currency_code(currency) || !minimum.is_number() || !maximum.is_number() ||
        minimum.get<double>() != maximum.get<double>())
        return std::nullopt;
    return std::make_pair(currency.get<std::string>(), minimum.get<double>());
}

Result<> update_buyer_listing_watch(store::Database& connection, std::string_view worker_id,
                                    const BuyerSearchObservation& observation, MarkNew mark_new) {
    // An unusable observation is dropped with success and leaves no check behind, so the caller
    // goes on to its next step.
    if (!is_usable_observation(observation))
        return {};
    // The pair of time and step row is compared in that order. With (1000, 7) stored, (1000, 8)
    // replaces it, while (1000, 7) again or (900, 9) changes nothing. This keeps an older or
    // repeated observation from overwriting newer watches.
    TRY(store::execute(
        connection,
        "INSERT INTO buyer_search_checks(worker_id,search_url,checked_at,step_row,run_id,cards_read) "
        "VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(worker_id,search_url) DO UPDATE SET checked_at=excluded.checked_at,"
        "step_row=excluded.step_row,run_id=excluded.run_id,cards_read=excluded.cards_read WHERE "
        "(excluded.checked_at,excluded.step_row)>(buyer_search_checks.checked_at,buyer_search_checks.step_row)",
        worker_id, observation.search_url, observation.checked_at, observation.step_row, observation.run_id,
        static_cast<std::int64_t>(observation.items.size())));
    // The change count belongs to the latest statement, so this test must directly follow the
    // upsert. Zero means the stored check is as new or newer, and the items are then ignored.
    if (connection.changes() == 0 || observation.items.empty())
        return {};
    // UNION finds a result by fingerprint or by source URL and returns it once when both match.
    // Results saved by the observing run itself, or created after the check, are left out, since
    // this observation is no later look at them.
    auto lookup = TRY(connection.prepare(
        "SELECT id,metadata_json,buyer_watch_json FROM worker_results WHERE rowid IN (SELECT rowid FROM "
        "worker_results WHERE worker_id=?1 AND fingerprint=?2 UNION SELECT rowid FROM worker_results WHERE "
        "worker_id=?1 AND source_url=?3) AND worker_run_id<>?4 AND created_at<=?5 AND json_valid(metadata_json) AND "
        "json_extract(metadata_json,'$.resultKind')='marketplace_match'"));
    for (const nlohmann::json& item : observation.items) {
        // The URL and its key are used without a test because is_usable_observation has already
        // required both for each item. That check must stay ahead of this loop.
        const std::string& url = item["url"].get_ref<const std::string&>();
        std::string identity(worker_id);
        // The hashed text is the worker id, a colon and the listing key. It has to match the way
        // stored fingerprints were formed, or only the URL half of the lookup can find anything.
        identity.append(":").append(*listing_key_from_url(url));
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the bind.
        lookup.reset();
        TRY(lookup.bind_all(worker_id, support::sha1_hex(identity), url, observation.run_id, observation.checked_at));
        // All matches are read before any is refreshed, because refresh_watch updates the table
        // that this query reads.
        std::vector<WatchedResult> saved = TRY(store::list_rows(lookup, read_watched_result_row));
        for (const WatchedResult& result : saved)
            TRY(refresh_watch(connection, observation, item, result, mark_new));
    }
    return {};
}

Result<> record_buyer_search_checks(store::Database& connection, std::string_view worker_id,
                                    std::string_view run_id, MarkNew mark_new) {
    // A repaired configuration takes precedence over the snapshot. The CASE makes sure json_type
    // sees only valid JSON, on which it would otherwise raise an error; invalid text yields NULL
    // and the step is dropped. The order equals the one the upsert compares by, so several steps
    // of the same search apply from oldest to newest.
    auto listing = TRY(connection.prepare(
        "SELECT s.rowid,s.completed_at, json_extract(COALESCE(s.repair_config_json,s.config_json_snapshot),"
        "'$.craigslistSearch'), s.output_json FROM worker_step_runs s JOIN worker_runs r ON r.id=s.worker_run_id "
        "WHERE r.id=?1 AND r.worker_id=?2 AND r.execution_mode='live' AND r.status='completed' AND "
        "s.status='completed' AND s.step_type_snapshot='extract_links' AND s.completed_at IS NOT NULL AND CASE WHEN "
        "json_valid(COALESCE(s.repair_config_json,s.config_json_snapshot)) THEN "
        "json_type(COALESCE(s.repair_config_json,s.config_json_snapshot),'$.craigslistSearch') END='text' "
        "ORDER BY s.completed_at,s.rowid"));
    TRY(listing.bind_all(run_id, worker_id));
    std::vector<StepObservation> steps = TRY(store::list_rows(listing, read_step_observation_row));
    for (StepObservation& step : steps) {
        if (!step.output_json || !step.search_setting)
            continue;
        auto output = json::parse(*step.output_json);
        std::optional<std::string> search = canonical_buyer_search_url(*step.search_setting);
        // The output must name the same search as the step's setting, after both are made
        // canonical. A step whose page came from another search says nothing about this one and is
        // passed over.
        if (!output || !search || !has_search(member_or_null(*output, "sourcePageUrl"), *search))
            continue;
        const nlohmann::json& items = member_or_null(*output, "items");
        if (!items.is_array() || items.size() > k_most_observed_items)
            continue;
        BuyerSearchObservation observation{*search, std::string(run_id), items.get<std::vector<nlohmann::json>>(),
                                           step.completed_at, step.step_row};
        TRY(update_buyer_listing_watch(connection, worker_id, observation, mark_new));
    }
    return {};
}

Result<> apply_regional_buyer_listing_observations(store::Database& connection) {
    // A cheap exit for later starts, before any lock is taken. It does not settle the matter
    // alone, because another connection may record the version between this read and the insert
    // below.
    if (TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM tovik_schema_migrations WHERE version=54)")))
        return {};
    // The upgrade list runs its steps inside its own immediate transaction; called on its
    // own, the fill takes the write lock before it records itself.
    std::optional<store::Transaction> transaction;
    if (connection.is_autocommit())
        transaction.emplace(TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate)));
    // The version row is inserted before the work and in the same transaction, so it becomes
    // visible together with the filled data. OR IGNORE turns a row that is already there into a
    // change count of zero, which ends the call without repeating the fill.
    TRY(store::execute(connection,
                             "INSERT OR IGNORE INTO tovik_schema_migrations(version,name,applied_at) "
                             "VALUES(54,'regional_buyer_listing_observations',?1)",
                             store::now_ms()));
    if (connection.changes() == 0)
        return transaction ? transaction->commit() : Result<>{};
    // The LIKE patterns only narrow the runs down; record_buyer_search_checks decides on the
    // parsed setting. Runs come oldest first, so each price is compared with the one before it.
    auto runs = TRY(connection.prepare(
        "SELECT r.worker_id,r.id FROM worker_runs r WHERE r.status='completed' AND r.execution_mode='live' AND "
        "EXISTS(SELECT 1 FROM worker_step_runs s WHERE s.worker_run_id=r.id AND s.step_type_snapshot='extract_links' "
        "AND (s.config_json_snapshot LIKE '%craigslistSearch%' OR s.repair_config_json LIKE '%craigslistSearch%')) "
        "ORDER BY r.started_at,r.rowid"));
    auto completed = TRY(store::list_rows(runs, [](const store::Row& row) -> Result<std::pair<std::string, std::string>> {
        return std::make_pair(TRY(row.text(0)), TRY(row.text(1)));
    }));
    // Changes found in past runs enter the price history and the watches, but do not mark results
    // as new.
    for (const auto& [worker_id, run_id] : completed)
        TRY(record_buyer_search_checks(connection, worker_id, run_id, MarkNew::never));
    // Without a transaction of its own the function leaves the commit to the caller that opened
    // one.
    return transaction ? transaction->commit() : Result<>{};
}

}  // namespace tovik::items
