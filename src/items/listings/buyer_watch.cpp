/*
 * Ties saved buyer results to the latest recorded read of the search they came from. A result's
 * metadata gives the page address, which is reduced to a canonical form and used with the worker
 * id to look up that search's check row. The row is then compared with the result's own watch to
 * tell whether the latest read saw it. The lookup matches the address as exact text, so changing
 * the canonical form would stop it from finding rows stored under the old one.
 */
#include "items/listings/buyer_watch.h"

#include <algorithm>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_helpers.h"
#include "store/sqlite/query.h"
#include "support/form_urlencoded.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::items {
namespace {

constexpr std::string_view k_listing_site_host = "www.craigslist.org";
constexpr std::string_view k_search_path = "/search/area/";

// Trailing slashes are ignored for this test only. What remains must be one non-empty segment of
// lowercase letters, digits and hyphens, so a further "/" inside it is refused.
bool is_area_name(std::string_view area) {
    while (area.ends_with('/'))
        area.remove_suffix(1);
    if (area.empty())
        return false;
    return std::all_of(area.begin(), area.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

struct SearchRead {
    std::int64_t checked_at = 0;
    std::int64_t step_row = 0;
    std::string run_id;
    std::int64_t cards_read = 0;
};

Result<SearchRead> read_search_check_row(const store::Row& row) {
    return SearchRead{TRY(row.integer(0)), TRY(row.integer(1)), TRY(row.text(2)), TRY(row.integer(3))};
}

// The canonical search a listed buyer result was found on, if it is one.
std::optional<std::string> search_of_result(const records::WorkerResult& result) {
    // A cheap text test that spares most other results a JSON parse; the parsed fields below still
    // decide. Metadata that doesn't parse means no search, not an error.
    if (result.metadata_json.find("craigslistCard") == std::string::npos)
        return std::nullopt;
    auto metadata = json::parse(result.metadata_json);
    if (!metadata || !json::is_json_text(json::member_or_null(*metadata, "resultKind"), "marketplace_match"))
        return std::nullopt;
    const nlohmann::json& page = json::member_or_null(json::member_or_null(*metadata, "item"), "sourcePageUrl");
    if (!page.is_string())
        return std::nullopt;
    return canonical_buyer_search_url(page.get_ref<const std::string&>());
}

bool equals_integer(const nlohmann::json& value, std::int64_t expected) {
    return value.is_number_integer() && value.get<std::int64_t>() == expected;
}

}  // namespace

std::optional<std::string> canonical_buyer_search_url(std::string_view address) {
    auto url = support::Url::parse(address);
    if (!url || url->scheme() != "https" || url->hostname() != k_listing_site_host || !url->username().empty() ||
        !url->password().empty() || url->port_number())
        return std::nullopt;
    std::string path = url->pathname();
    if (!path.starts_with(k_search_path) || !is_area_name(std::string_view(path).substr(k_search_path.size())))
        return std::nullopt;
    // Pairs are judged after decoding, so a query written as "+" or "%20" counts as blank.
    std::vector<support::FormPair> pairs = support::parse_form_urlencoded(url->query().value_or(""));
    bool category = false, query = false;
    for (const support::FormPair& pair : pairs) {
        category = category || (pair.name == "cat" && pair.value == "sss");
        query = query || (pair.name == "query" && !support::trim_white_space(pair.value).empty());
    }
    if (!category || !query)
        return std::nullopt;
    // Gives addresses that differ only in parameter order the same text: "?query=bike&cat=sss"
    // becomes "?cat=sss&query=bike". Other parameters and repeated pairs are kept, so they still
    // make a different search.
    std::stable_sort(pairs.begin(), pairs.end(), [](const support::FormPair& a, const support::FormPair& b) {
        return std::tie(a.name, a.value) < std::tie(b.name, b.value);
    });
    url->set_search(support::serialize_form_urlencoded(pairs));
    url->set_hash("");
    return url->href();
}

Result<> annotate_buyer_watch_checks(store::Database& connection, std::vector<records::WorkerResult>& results) {
    // Holds empty answers too, so a search with no recorded check is also looked up just once
    // however many results share it.
    std::map<std::pair<std::string, std::string>, std::optional<SearchRead>> latest_reads;
    for (records::WorkerResult& result : results) {
        std::optional<std::string> search = search_of_result(result);
        if (!search)
            continue;
        auto key = std::make_pair(result.worker_id, *search);
        auto cached = latest_reads.find(key);
        if (cached == latest_reads.end()) {
            auto read = TRY(store::query_row(connection,
                                             "SELECT checked_at,step_row,run_id,cards_read FROM buyer_search_checks "
                                             "WHERE worker_id=?1 AND search_url=?2",
                                             read_search_check_row, result.worker_id, *search));
            cached = latest_reads.emplace(key, std::move(read)).first;
        }
        const std::optional<SearchRead>& read = cached->second;
        // A read by the run that saved the result, or one from before it was saved, says nothing
        // about whether the listing is still there. A read at exactly the time of saving passes if
        // it came from another run.
        if (!read || read->run_id == result.worker_run_id || read->checked_at < result.created_at)
            continue;
        if (!result.buyer_watch.is_object())
            result.buyer_watch = nlohmann::json::object();
        nlohmann::json& watch = result.buyer_watch;
        // Both the step row and the time must match those of the latest read. If the watch holds
        // step 40 and the latest read is step 52, the listing was seen earlier but not this time,
        // giving false. A watch just created has neither key and also gives false.
        watch["seenInLatest"] = equals_integer(json::member_or_null(watch, "stepRow"), read->step_row) &&
                                equals_integer(json::member_or_null(watch, "seenAt"), read->checked_at);
        watch["checkedAt"] = read->checked_at;
        watch["cardsRead"] = read->cards_read;
    }
    return {};
}

}  // namespace tovik::items
