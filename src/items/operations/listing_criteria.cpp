/*
 * Annotates listings with what their card or text shows about money, location and work
 * arrangement, measured against the user's request. The settings are read once into a
 * `ListingRequest`; each item then yields a lower-cased listing text and possibly a card, from
 * which the helpers build their records. The card usually takes precedence over the text, and a
 * detail that cannot be settled gets a status saying so rather than a guess. Money is determined
 * first, because both the money check and the summary counts depend on it.
 */
#include "items/operations/listing_criteria.h"

#include <string>

#include <nlohmann/json.hpp>

#include "items/operations/item_values.h"
#include "items/operations/visible_money.h"
#include "json/value_equality.h"
#include "items/operations/setting_values.h"
#include "json/value_helpers.h"
#include "support/text.h"

namespace tovik::items {

namespace {

enum class ListingKind { job, marketplace };

struct ListingRequest {
    ListingKind kind;
    std::string kind_text;
    std::string location;
    std::string work_mode;
    nlohmann::json money;  // what the user typed as a maximum price or minimum pay
};

// A card's text field; anything that is not text counts as empty (not shown).
std::string card_text(const nlohmann::json* card, const char* key) {
    const nlohmann::json* value = card ? json::object_member(*card, key) : nullptr;
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

using json::member_or_null;

// The status that allows an amount to be compared; every other status leaves the money check at
// "unknown".
bool is_explicit(const nlohmann::json& money) {
    return member_or_null(money, "status") == "explicit_visible_text";
}

// A marketplace card decides the money by its price alone, without falling back to the listing
// text. Jobs, with or without a card, and marketplace items without one are read from the text.
nlohmann::json listing_money(const ListingRequest& request, const nlohmann::json* card,
                             const std::string& listing_text) {
    if (request.kind == ListingKind::marketplace && card) {
        std::string shown(support::trim_white_space(card_text(card, "price")));
        nlohmann::json money = read_visible_money(shown, PeriodicAmounts::dropped);
        // The amount must account for the whole price text. If `raw` covers just part of it, the
        // price is reported as displayed but not verified.
        if (is_explicit(money) && money["raw"] == shown) {
            // The card's own currency replaces the one read from the price text, and is null when
            // the card has none.
            money["currency"] = member_or_null(*card, "currency");
            return money;
        }
        // This status is neither explicit nor ambiguous, so the summary counts the item under
        // `moneyNotVisibleCount`.
        return {{"status", "not_verified"}, {"displayed", shown}};
    }
    return read_visible_money(listing_text, request.kind == ListingKind::job ? PeriodicAmounts::kept
                                                                              : PeriodicAmounts::dropped);
}

const char* money_check(const ListingRequest& request, const nlohmann::json& money) {
    const nlohmann::json& wanted = request.money;
    // Amounts are compared only in the same currency and for the same period; nothing is
    // converted, so hourly pay against a yearly minimum stays "unknown". This test must also come
    // first because the reads below need `minimum` and `maximum` to be present.
    if (!is_explicit(money) || !is_explicit(wanted) ||
        !json::values_equal(member_or_null(money, "currency"), member_or_null(wanted, "currency")) ||
        !json::values_equal(member_or_null(money, "period"), member_or_null(wanted, "period")))
        return "unknown";
    const double requested = wanted["maximum"].get<double>();
    const double lowest = money["minimum"].get<double>();
    const double highest = money["maximum"].get<double>();
    // The top of a price range has to fit: with a budget of 50, a price of 40 to 60 is
    // "over_budget".
    if (request.kind == ListingKind::marketplace)
        return requested >= highest ? "within_budget" : "over_budget";
    // For pay of 40 to 60, a requested 40 gives "meets_minimum", 50 gives "overlaps_minimum" and
    // 70 gives "below_minimum".
    if (lowest >= requested)
        return "meets_minimum";
    return requested > highest ? "below_minimum" : "overlaps_minimum";
}

nlohmann::json shown_or_null(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// A job card's location needs to contain the requested words, so "Berlin" matches "Berlin,
// Germany"; a marketplace card's location must equal the request apart from ASCII case. The
// listing text is searched when no location is shown, except for a job that has a card.
nlohmann::json location_check(const ListingRequest& request, const nlohmann::json* card,
                              const std::string& listing_text) {
    std::string shown = card_text(card, "location");
    // Also the result when a location is shown but does not match; `shown` then carries the
    // differing text.
    const char* status = "not_visible_in_summary";
    if (request.location.empty())
        status = "not_requested";
    else if (!shown.empty() && request.kind == ListingKind::job)
        status = text_contains_phrase(shown, request.location) ? "explicit_visible_match" : status;
    else if (!shown.empty())
        status = support::ascii_lowercase(support::trim_white_space(shown)) ==
                         support::ascii_lowercase(request.location)
                     ? "explicit_visible_match"
                     : status;
    else if (!(card && request.kind == ListingKind::job) &&
             listing_text.find(support::ascii_lowercase(request.location)) != std::string::npos)
        status = "explicit_visible_match";
    return {{"requested", request.location}, {"status", status}, {"shown", shown_or_null(shown)}};
}

// The job card's workplace as one of the three arrangements, or nothing.
std::optional<std::string> card_arrangement(const std::string& workplace) {
    std::string lowered = support::to_lowercase(workplace);
    if (lowered == "onsite" || lowered == "remote" || lowered == "hybrid")
        return lowered;
    if (lowered == "on-site" || lowered == "on site")
        return "onsite";
    return std::nullopt;
}

std::string written_arrangement(const std::string& requested) {
    std::string text;
    for (size_t i = 0; i < requested.size();) {
        // `compare` shortens its range at the end of the string, so the last few characters need
        // no separate length check.
        if (requested.compare(i, 6, "onsite") == 0) {
            text += "on-site";
            i += 6;
        } else {
            text += requested[i++];
        }
    }
    return support::ascii_lowercase(text);
}

// For a job with a card, the card alone decides: a workplace that is not one of the known
// arrangements stays "not_visible_in_summary", even if the listing text mentions the requested
// one.
nlohmann::json work_mode_check(const ListingRequest& request, const nlohmann::json* card,
                               const std::string& listing_text) {
    // Left empty for marketplace listings, so their `shown` is null.
    std::string workplace = request.kind == ListingKind::job ? card_text(card, "workplace") : std::string();
    const char* status = "not_visible_in_summary";
    // An absent `workMode` setting is read as "any" and so ends up here too.
    if (request.kind == ListingKind::marketplace || request.work_mode.empty() || request.work_mode == "any") {
        status = "not_requested";
    } else if (card) {
        if (std::optional<std::string> shown = card_arrangement(workplace))
            status = *shown == request.work_mode ? "explicit_visible_match" : "different_arrangement";
    } else if (listing_text.find(written_arrangement(request.work_mode)) != std::string::npos) {
        status = "explicit_visible_match";
    }
    return {{"requested", request.work_mode}, {"status", status}, {"shown", shown_or_null(workplace)}};
}

}  // namespace

Result<nlohmann::json> check_listing_criteria(const nlohmann::json& settings, ItemList items) {
    const std::string* kind = items::text_setting(settings, "kind");
    if (!kind || (*kind != "job" && *kind != "marketplace"))
        return fail("Choose whether these are job or marketplace listings");
    ListingRequest request;
    request.kind = *kind == "job" ? ListingKind::job : ListingKind::marketplace;
    request.kind_text = *kind;
    request.location = support::trim_white_space(json::text_member_or(settings, "location", ""));
    request.work_mode = support::trim_white_space(json::text_member_or(settings, "workMode", "any"));
    // The typed amount goes through the same reader as the listings, so both sides have the same
    // shape in `money_check`.
    request.money = request.kind == ListingKind::job
                        ? read_visible_money(json::text_member_or(settings, "minimumPay", ""), PeriodicAmounts::kept)
                        : read_visible_money(json::text_member_or(settings, "budget", ""), PeriodicAmounts::dropped);

    size_t explicit_count = 0;
    size_t ambiguous_count = 0;
    for (nlohmann::json& item : items) {
        // `json_value_to_text` lower-cases both parts, which is why the location and arrangement
        // searches lower-case what they look for.
        std::string listing_text = json_value_to_text(json::object_member(item, "title")) + " " +
                                   json_value_to_text(json::object_member(item, "content"));
        const nlohmann::json* card =
            json::object_member(item, request.kind == ListingKind::job ? "leverCard" : "craigslistCard");
        nlohmann::json money = listing_money(request, card, listing_text);
        // Counted before non-object items are passed over, so they are part of the totals as well.
        explicit_count += is_explicit(money) ? 1 : 0;
        ambiguous_count += member_or_null(money, "status") == "ambiguous_visible_text" ? 1 : 0;
        // Adding a member by name to a text, number or array would throw.
        if (!item.is_object())
            continue;
        nlohmann::json details = {
            {"basis", "visible_listing_text"},
            {"kind", request.kind_text},
            {"moneyCheck", money_check(request, money)},
            {"location", location_check(request, card, listing_text)},
            {"workMode", work_mode_check(request, card, listing_text)},
        };
        // Moved in last, because `money_check` above still reads `money`.
        details["money"] = std::move(money);
        item["visibleDetails"] = std::move(details);
    }
    const size_t count = items.size();
    // An item has one money status and adds to at most one of the two counts, so this cannot drop
    // below zero: 10 items with 6 explicit and 1 ambiguous leave 3.
    const size_t not_visible = count - explicit_count - ambiguous_count;
    return nlohmann::json{
        {"items", std::move(items)},
        {"summary",
         {{"inputCount", count},
          {"checkedCount", count},
          {"explicitMoneyCount", explicit_count},
          {"ambiguousMoneyCount", ambiguous_count},
          {"moneyNotVisibleCount", not_visible},
          {"basis", "visible_listing_text"}}},
    };
}

}  // namespace tovik::items
