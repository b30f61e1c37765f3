/*
 * Finds the newest board read that can be relied on to say something about a saved rental home.
 * The saved result supplies the board, the listing address and the run it came from; completed
 * reads from that run onwards are then tried from newest to oldest. A read is used only if its
 * output agrees with itself, with its settings and with the board. The first usable one is turned
 * into a check, with the home's current terms compared to the saved ones when the home was in it,
 * and unverifiable reads passed on the way are remembered.
 */
#include "items/listings/rental_check.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/operations/item_conditions.h"
#include "items/listings/rental_terms.h"
#include "json/parse.h"
#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "support/url.h"

namespace tovik::items {
namespace {

constexpr std::string_view k_board_domain = ".appfolio.com";
constexpr std::string_view k_detail_path = "/listings/detail/";
constexpr std::int64_t k_default_board_limit = 200;

using json::member_or_null;

bool is_ascii_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A dot is refused, so only a single label may stand before the domain: "oak-hill" passes, while
// "a.b" and "-oak" do not.
bool is_board_label(std::string_view label) {
    if (label.empty() || !is_ascii_letter_or_digit(label.front()))
        return false;
    return std::all_of(label.begin(), label.end(), [](char c) { return is_ascii_letter_or_digit(c) || c == '-'; });
}

// Accepts hexadecimal groups of 8, 4, 4, 4 and 12 joined by hyphens, 36 characters in all. The
// final length test refuses anything appended, such as a slash or a query.
bool is_listing_identifier(std::string_view id) {
    static constexpr size_t groups[] = {8, 4, 4, 4, 12};
    size_t at = 0;
    for (size_t group = 0; group < 5; ++group) {
        if (group > 0) {
            if (at >= id.size() || id[at] != '-')
                return false;
            ++at;
        }
        // `std::isxdigit` is undefined for negative values, hence the cast to unsigned char.
        for (size_t i = 0; i < groups[group]; ++i, ++at)
            if (at >= id.size() || !std::isxdigit(static_cast<unsigned char>(id[at])))
                return false;
    }
    return at == id.size();
}

// Whole numbers are judged by their JSON type, so 3 passes and 3.0, stored as a floating-point
// number, does not.
bool is_whole_at_least_zero(const nlohmann::json& value) {
    return (value.is_number_unsigned()) || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// The read's limit of cards, nothing for a setting no read can honour.
std::optional<std::int64_t> board_limit(const nlohmann::json& settings) {
    // A missing or null setting means 200. A value such as 0, 201 or "50" gives nothing, and the
    // read made with it then counts as unverified.
    const nlohmann::json& limit = member_or_null(settings, "maxItems");
    if (limit.is_null())
        return k_default_board_limit;
    if (limit.is_number_integer() && limit.get<std::int64_t>() >= 1 && limit.get<std::int64_t>() <= 200)
        return limit.get<std::int64_t>();
    return std::nullopt;
}

// The counts of a read that passed the checks. `found` stays empty when the home was not among its
// items, which is a valid outcome and not a failure.
struct VerifiedRead {
    std::int64_t cards_seen = 0;
    std::int64_t cards_checked = 0;
    std::optional<nlohmann::json> found;
};

// Checks a whole read before any of it is used: one item that doesn't fit discards the read, since
// its counts and the absence of a home could then not be relied on.
std::optional<VerifiedRead> verified_board_read(const nlohmann::json& output, const nlohmann::json& settings,
                                                const std::string& board, const std::optional<std::string>& listing) {
    const nlohmann::json& page = member_or_null(output, "sourcePageUrl");
    if (!page.is_string() || rental_board_key(page.get_ref<const std::string&>()) != board)
        return std::nullopt;
    const nlohmann::json& items = member_or_null(output, "items");
    const nlohmann::json& coverage = member_or_null(output, "rentalCoverage");
    const nlohmann::json& seen = member_or_null(coverage, "cardsSeen");
    const nlohmann::json& checked = member_or_null(coverage, "cardsChecked");
    auto limit = board_limit(settings);
    if (!items.is_array() || !is_whole_at_least_zero(seen) || !is_whole_at_least_zero(checked) || !limit)
        return std::nullopt;
    std::int64_t cards_seen = seen.get<std::int64_t>();
    std::int64_t cards_checked = checked.get<std::int64_t>();
    // The checked count must be exactly what the limit allows: with a limit of 200, 230 cards seen
    // require 200 checked, and 12 seen require 12. There may be fewer items than checked cards,
    // but no items at all is accepted only when no card was checked.
    if (cards_checked != std::min(*limit, cards_seen) || cards_checked < static_cast<std::int64_t>(items.size()) ||
        items.empty() != (cards_checked == 0))
        return std::nullopt;
    VerifiedRead read{cards_seen, cards_checked, std::nullopt};
    std::set<std::string> urls;
    std::string detail_prefix = board + std::string(k_detail_path);
    for (const nlohmann::json& item : items) {
        const nlohmann::json& url = member_or_null(item, "url");
        const nlohmann::json& item_page = member_or_null(item, "sourcePageUrl");
        // Ties each item to this read: its board must equal the configured address as written, and
        // its page must be the page the output names.
        if (!url.is_string() || !json::values_equal(member_or_null(item, "boardUrl"), member_or_null(settings, "appfolioBoard")) ||
            !item_page.is_string() || item_page != page)
            return std::nullopt;
        const std::string& link = url.get_ref<const std::string&>();
        // The link must be a detail page on this very board with nothing after the identifier, and
        // a link that occurs twice discards the read.
        if (!link.starts_with(detail_prefix) || !is_listing_identifier(std::string_view(link).substr(detail_prefix.size())) ||
            !urls.insert(link).second)
            return std::nullopt;
        // The match with the saved address is exact. A result saved without an address never finds
        // its home, though the read can still verify.
        if (listing && link == *listing && !read.found)
            read.found = item;
    }
    return read;
}

// Whether the found home still fits the criteria saved with the result; null when the
// criteria are incomplete.
nlohmann::json matches_saved_criteria(const nlohmann::json& criteria, const nlohmann::json& item) {
    const nlohmann::json& location = member_or_null(criteria, "location");
    const nlohmann::json& rent = member_or_null(criteria, "maximumRentUsd");
    const nlohmann::json& bedrooms = member_or_null(criteria, "minimumBedrooms");
    // Null means the question can't be answered, which callers must keep apart from false, a home
    // that no longer fits.
    if (!location.is_string() || !rent.is_number() || !is_whole_at_least_zero(bedrooms))
        return nullptr;
    // A home not explicitly listed as available fails before rent, place or bedrooms are looked
    // at.
    const nlohmann::json& available = member_or_null(item, "listedAvailable");
    if (!available.is_boolean() || !available.get<bool>())
        return false;
    const std::string& place = location.get_ref<const std::string&>();
    // Exactly five digits are compared as a zip code, anything else as a city: "78701" uses `zip`,
    // "Austin" uses `city`.
    bool zip = place.size() == 5 && std::all_of(place.begin(), place.end(), [](char c) { return c >= '0' && c <= '9'; });
    const nlohmann::json rules[] = {
        {{"field", zip ? "zip" : "city"}, {"operator", "equals"}, {"value", location}},
        {{"field", "rentUsd"}, {"operator", "at_most"}, {"value", rent}},
        {{"field", "bedrooms"}, {"operator", "at_least"}, {"value", bedrooms}},
    };
    for (const nlohmann::json& rule : rules)
        if (!item_matches_filter_condition(item, rule))
            return false;
    return true;
}

// The saved result with the start time and rowid of its run, which together mark where the search
// for later reads begins.
struct Finding {
    std::string worker_id;
    std::optional<std::string> source_url;
    std::string metadata_json;
    std::int64_t run_started_at = 0;
    std::int64_t run_row = 0;
};

Result<Finding> read_finding_row(const store::Row& row) {
    return Finding{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.text(2)), TRY(row.integer(3)),
                   TRY(row.integer(4))};
}

struct CandidateRead {
    std::int64_t completed_at = 0;
    std::string step_run_id;
    std::optional<std::string> settings_json;
    std::string run_status;
};

Result<CandidateRead> read_candidate_row(const store::Row& row) {
    return CandidateRead{TRY(row.integer(0)), TRY(row.text(1)), TRY(row.optional_text(2)), TRY(row.text(3))};
}

}  // namespace

std::optional<std::string> rental_board_key(std::string_view address) {
    auto url = support::Url::parse(address);
    if (!url || url->scheme() != "https" || !url->username().empty() || !url->password().empty() ||
        url->port_number() || url->query() || url->fragment())
        return std::nullopt;
    std::string host = url->hostname();
    // The suffix test runs first, so the subtraction that cuts out the label can't go below zero.
    if (!host.ends_with(k_board_domain) || !is_board_label(std::string_view(host).substr(0, host.size() - k_board_domain.size())))
        return std::nullopt;
    std::string path = url->pathname();
    if (path != "/listings" && path != "/listings/" && path != "/listings/listings" && path != "/listings/listings/")
        return std::nullopt;
    return "https://" + host;
}

Result<std::optional<records::RentalCheck>> latest_rental_check(store::Database& connection,
                                                                std::string_view result_id) {
    auto finding = TRY(store::query_row(
        connection,
        "SELECT f.worker_id, f.source_url, f.metadata_json, original.started_at, original.rowid FROM worker_results f "
        "JOIN worker_runs original ON original.id=f.worker_run_id WHERE f.id=?1 AND "
        "json_extract(f.metadata_json,'$.resultKind')='rental_listing'",
        read_finding_row, result_id));
    // An unknown id and a result of another kind both end here, as nothing to report and not as an
    // error.
    if (!finding)
        return std::nullopt;
    nlohmann::json metadata = TRY(json::parse(finding->metadata_json));
    const nlohmann::json& saved_item = member_or_null(metadata, "item");
    const nlohmann::json& board_text = member_or_null(saved_item, "boardUrl");
    if (!board_text.is_string())
        return fail("The rental finding has no recorded board.");
    const std::string& board_address = board_text.get_ref<const std::string&>();
    std::optional<std::string> board = rental_board_key(board_address);
    if (!board)
        return fail("The rental finding has an unreadable board address.");

    // The row comparison includes the original run itself and uses the rowid to order runs that
    // started at the same time. `json_extract` raises an error on malformed JSON, so the CASE
    // makes sure `json_valid` is asked first; one bad snapshot would otherwise fail the whole
    // query.
    auto listing = TRY(connection.prepare(
        "SELECT s.completed_at, s.id, s.config_json_snapshot, r.status FROM worker_runs r JOIN worker_step_runs s ON "
        "s.worker_run_id=r.id WHERE r.worker_id=?1 AND (r.started_at,r.rowid)>=(?2,?3) AND r.execution_mode IN "
        "('live','campaign') AND r.status IN ('completed','failed','cancelled','interrupted') AND "
        "s.status='completed' AND s.completed_at IS NOT NULL AND s.step_type_snapshot='extract_links' AND CASE WHEN "
        "json_valid(s.config_json_snapshot) THEN json_extract(s.config_json_snapshot,'$.appfolioBoard') END IS NOT "
        "NULL ORDER BY s.completed_at DESC,r.started_at DESC,r.rowid DESC,s.position DESC"));
    TRY(listing.bind_all(finding->worker_id, finding->run_started_at, finding->run_row));
    std::vector<CandidateRead> candidates = TRY(store::list_rows(listing, read_candidate_row));

    bool unverified = false;
    for (const CandidateRead& candidate : candidates) {
        nlohmann::json settings = TRY(json::parse(candidate.settings_json.value_or("")));
        const nlohmann::json& read_board = member_or_null(settings, "appfolioBoard");
        std::string read_board_text = read_board.is_string() ? read_board.get<std::string>() : std::string();
        // Equal text or an equal board key is enough, so a read configured with another path
        // spelling still counts. Reads of other boards are passed over without being marked
        // unverified.
        if (read_board_text != board_address && rental_board_key(read_board_text) != board)
            continue;
        // Outputs are fetched one at a time and only for this board, so nothing older is loaded
        // once a read has given the answer.
        auto output_text = TRY(store::query_row(connection, "SELECT output_json FROM worker_step_runs WHERE id=?1",
                                                store::read_optional_text_row, candidate.step_run_id));
        std::optional<VerifiedRead> read;
        // A missing row, a null output and unparsable JSON all leave `read` empty and so count as
        // unverified; only a failing query ends the search.
        if (output_text && *output_text)
            if (auto output = json::parse(**output_text))
                read = verified_board_read(*output, settings, *board, finding->source_url);
        if (!read) {
            unverified = true;
            continue;
        }
        // A run that failed or was stopped can show that the home is there, but its absence proves
        // nothing, so an older read is tried instead.
        if (candidate.run_status != "completed" && !read->found)
            continue;
        records::RentalCheck check;
        check.checked_at = candidate.completed_at;
        check.run_status = candidate.run_status;
        check.cards_seen = read->cards_seen;
        check.cards_checked = read->cards_checked;
        // True when a more recently completed read of this board was skipped as unverifiable on
        // the way to this one.
        check.newer_unverified = unverified;
        // When the home was not in the read, the fields set here keep their defaults and the check
        // carries only the counts and the run's state.
        if (read->found) {
            nlohmann::json terms = rental_terms(*read->found);
            check.changed = !json::values_equal(terms, rental_terms(saved_item));
            check.terms = TRY(records::read_from_value<records::RentalTerms>(terms));
            check.matches_saved_criteria = matches_saved_criteria(member_or_null(metadata, "criteria"), *read->found);
        }
        return check;
    }
    // No read gave an answer. A single unverifiable one is enough to fail, so doubt is not
    // reported as "no read since".
    if (unverified)
        return fail("The rental board coverage could not be verified.");
    return std::nullopt;
}

}  // namespace tovik::items
