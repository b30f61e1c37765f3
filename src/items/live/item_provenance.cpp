/*
 * Ties each item to the pages it was observed on and believes such a record only while the digest
 * of the item's JSON text still matches. Reading goes from stored JSON through the shape check in
 * has_exactly to normalized_for_digest, which checks the digest and the sources; attaching runs
 * the same normalisation before writing the entries back as JSON. Merging pools the sources of
 * several records in a ProvenanceMerge, and finishing turns that pool into the record of one item.
 * The functions share no state beyond the values passed between them.
 */
#include "items/live/item_provenance.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "json/writer.h"
#include "items/operations/setting_values.h"
#include "support/crypto.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::items {

namespace {

constexpr size_t k_page_address_limit = 8192;
constexpr size_t k_id_limit = 512;

// A query parameter name that may carry a secret, after lower-casing and dropping
// everything but ASCII letters and digits.
bool looks_secret(std::string_view name) {
    // Squeezing makes the spellings of a name compare equal: "X-Amz-Signature" becomes
    // "xamzsignature", which k_whole lists, and "access_token" becomes "accesstoken", caught by
    // its ending.
    std::string squeezed;
    for (char c : support::ascii_lowercase(name))
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            squeezed.push_back(c);
    static constexpr std::array<std::string_view, 4> k_inside = {"credential", "password", "secret", "apikey"};
    // These count only as the entire squeezed name, since as fragments some would refuse ordinary
    // parameters: "design" contains "sig" and "author" contains "auth", yet both pass.
    static constexpr std::array<std::string_view, 7> k_whole = {
        "sig", "auth", "signature", "sessionid", "authorization", "xamzsignature", "xgoogsignature"};
    return std::ranges::any_of(k_inside, [&](std::string_view part) { return squeezed.contains(part); }) ||
           squeezed.ends_with("token") || std::ranges::find(k_whole, squeezed) != k_whole.end();
}

// The object holds exactly the keys given, each of the JSON type its test accepts.
template <size_t N>
bool has_exactly(const nlohmann::json& value, const std::array<std::string_view, N>& keys,
                 bool (*accepts)(const nlohmann::json&, std::string_view)) {
    // With the size equal to N and the keys distinct, finding each key also proves that no other
    // key is present.
    if (!value.is_object() || value.size() != N)
        return false;
    return std::ranges::all_of(keys, [&](std::string_view key) {
        auto found = value.find(key);
        return found != value.end() && accepts(*found, key);
    });
}

bool source_member_type(const nlohmann::json& value, std::string_view) { return value.is_string(); }

bool provenance_member_type(const nlohmann::json& value, std::string_view key) {
    if (key == "itemDigest")
        return value.is_string();
    if (key == "sources")
        return value.is_array();
    // The keys left are `complete` and `truncated`, as has_exactly asks only about the names in
    // k_keys.
    return value.is_boolean();
}

// The pointer leads into `output`, so it must not be used once that value is moved or destroyed.
// No size limit applies here; the callers compare with k_provenance_item_limit themselves.
const nlohmann::json* items_of(const nlohmann::json& output) {
    if (output.is_array())
        return &output;
    if (output.is_object())
        if (auto items = output.find("items"); items != output.end() && items->is_array())
            return &*items;
    return nullptr;
}

}  // namespace

std::string sha256_of_json(const nlohmann::json& value) {
    // provenance_carry.cpp hashes the same json::to_text form directly. The two must stay alike,
    // or digests made there stop matching when the output is read again.
    return support::sha256_hex(json::to_text(value));
}

ItemProvenance bare_provenance(const nlohmann::json& item) {
    return ItemProvenance{sha256_of_json(item), {}, false, false};
}

std::optional<std::string> acceptable_page_address(std::string_view address) {
    // The size is tested first, so the scans and the parse work on at most 8,192 bytes. White
    // space around the address is refused, not trimmed away.
    if (address.size() > k_page_address_limit || items::has_control_character(address) ||
        support::trim_white_space(address).size() != address.size())
        return std::nullopt;
    auto url = support::Url::parse(address);
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->parsed_host() ||
        url->has_credentials())
        return std::nullopt;
    for (const support::FormPair& pair : url->search_params())
        if (looks_secret(pair.name))
            return std::nullopt;
    // The parsed form is returned, not the text given, so spellings that normalise alike later
    // compare and sort as one page.
    return url->href();
}

bool is_acceptable_provenance_id(std::string_view id) {
    return id.size() <= k_id_limit && !support::trim_white_space(id).empty() && !items::has_control_character(id);
}

std::optional<ProvenanceSource> checked_source(const ProvenanceSource& source) {
    // Another kind is refused outright, so a new kind of source has to be admitted here before a
    // record can carry it.
    if (source.kind != "observed_page" || !is_acceptable_provenance_id(source.run_id) ||
        !is_acceptable_provenance_id(source.step_run_id))
        return std::nullopt;
    std::optional<std::string> url = acceptable_page_address(source.url);
    if (!url)
        return std::nullopt;
    return ProvenanceSource{std::move(*url), source.run_id, source.step_run_id, source.kind};
}

namespace {

// The provenance normalised for the item whose digest is `item_digest`.
ItemProvenance normalized_for_digest(const std::string& item_digest, const ItemProvenance& provenance) {
    // This starts as the bare provenance and gets its sources only after the loop, so each early
    // return gives the digest with no source, whatever `kept` already holds.
    ItemProvenance normalized{item_digest, {}, false, false};
    if (provenance.item_digest != item_digest)
        return normalized;
    // Truncation is judged on the list as it came, before repeats go: 33 copies of one source
    // leave a single source but give truncated = true and so complete = false.
    const bool truncated = provenance.truncated || provenance.sources.size() > k_provenance_source_limit;
    // The set both sorts and drops repeats. The address is normalised before the insert, so two
    // spellings of one page from the same run and step run become one source.
    std::set<ProvenanceSource> kept;
    const size_t considered = std::min(provenance.sources.size(), k_provenance_source_limit);
    for (size_t index = 0; index < considered; ++index) {
        std::optional<ProvenanceSource> source = checked_source(provenance.sources[index]);
        if (!source)
            return normalized;
        kept.insert(std::move(*source));
    }
    normalized.sources.assign(kept.begin(), kept.end());
    normalized.truncated = truncated;
    normalized.complete = provenance.complete && !truncated && !normalized.sources.empty();
    return normalized;
}

// The output with its entries attached, as attach_item_provenance describes. With
// `digests_are_items_own`, each aligned entry's digest is taken as its item's rather than
// hashed from the item once more.
nlohmann::json attach_entries(nlohmann::json output, const std::vector<ItemProvenance>& incoming,
                              bool digests_are_items_own) {
    // An array has no place for the two provenance members, so it is wrapped before they are
    // added.
    if (output.is_array())
        output = nlohmann::json{{"items", std::move(output)}};
    if (!output.is_object())
        return output;
    nlohmann::json entries = nlohmann::json::array();
    bool truncated = false;
    if (const nlohmann::json* items = items_of(output)) {
        if (items->size() > k_provenance_item_limit) {
            truncated = true;
        } else {
            // Entries match items by position alone, so a differing count makes them all unusable:
            // 3 records for 2 items give 2 bare entries. Passing an empty list is thus the way to
            // ask for bare entries.
            const bool aligned = incoming.size() == items->size();
            for (size_t index = 0; index < items->size(); ++index) {
                const nlohmann::json& item = (*items)[index];
                // With own digests the entry's digest is compared with itself, which saves the
                // hash but checks nothing about the item. The sources are still checked, limited
                // and sorted.
                ItemProvenance entry = !aligned ? bare_provenance(item)
                                       : digests_are_items_own
                                           ? normalized_for_digest(incoming[index].item_digest, incoming[index])
                                           : normalize_item_provenance(item, incoming[index]);
                entries.push_back(item_provenance_to_json(entry));
            }
        }
    }
    // Both members are written even when there is no item list or it is too long, and they replace
    // those the output brought along.
    output["itemProvenance"] = std::move(entries);
    output["itemProvenanceTruncated"] = truncated;
    return output;
}

}  // namespace

ItemProvenance normalize_item_provenance(const nlohmann::json& item, const ItemProvenance& provenance) {
    return normalized_for_digest(sha256_of_json(item), provenance);
}

ItemProvenance provenance_from_json(const nlohmann::json& item, const nlohmann::json& value) {
    static constexpr std::array<std::string_view, 4> k_keys = {"itemDigest", "sources", "complete", "truncated"};
    static constexpr std::array<std::string_view, 4> k_source_keys = {"url", "runId", "stepRunId", "kind"};
    // This has to come before the reads below: the const operator[] of nlohmann::json needs the
    // key to exist, and get throws on a wrong type.
    if (!has_exactly(value, k_keys, provenance_member_type))
        return bare_provenance(item);
    ItemProvenance read;
    read.item_digest = value["itemDigest"].get<std::string>();
    read.complete = value["complete"].get<bool>();
    const nlohmann::json& sources = value["sources"];
    // Sources past the limit are not read; that there were any is kept as truncation.
    read.truncated = value["truncated"].get<bool>() || sources.size() > k_provenance_source_limit;
    const size_t considered = std::min(sources.size(), k_provenance_source_limit);
    for (size_t index = 0; index < considered; ++index) {
        const nlohmann::json& source = sources[index];
        // One malformed source discards the whole record. Skipping it alone would leave a record
        // that could still claim to be complete.
        if (!has_exactly(source, k_source_keys, source_member_type))
            return bare_provenance(item);
        read.sources.push_back({source["url"].get<std::string>(), source["runId"].get<std::string>(),
                                source["stepRunId"].get<std::string>(), source["kind"].get<std::string>()});
    }
    // The stored digest is compared here with that of the item as it is now, so an item changed
    // since the record was written gets its bare provenance.
    return normalize_item_provenance(item, read);
}

// Written for every item of every item step's output, each object in the order of its keys.
nlohmann::json item_provenance_to_json(const ItemProvenance& provenance) {
    // Members are added in ascending key order in both objects, so a new one belongs at its
    // alphabetical place among these calls.
    nlohmann::json sources = nlohmann::json::array();
    for (const ProvenanceSource& source : provenance.sources) {
        nlohmann::json entry = nlohmann::json::object();
        json::add_member_in_key_order(entry, "kind", source.kind);
        json::add_member_in_key_order(entry, "runId", source.run_id);
        json::add_member_in_key_order(entry, "stepRunId", source.step_run_id);
        json::add_member_in_key_order(entry, "url", source.url);
        sources.push_back(std::move(entry));
    }
    nlohmann::json written = nlohmann::json::object();
    json::add_member_in_key_order(written, "complete", provenance.complete);
    json::add_member_in_key_order(written, "itemDigest", provenance.item_digest);
    json::add_member_in_key_order(written, "sources", std::move(sources));
    json::add_member_in_key_order(written, "truncated", provenance.truncated);
    return written;
}

std::vector<ItemProvenance> read_item_provenance_list(const nlohmann::json& output) {
    std::vector<ItemProvenance> list;
    const nlohmann::json* items = items_of(output);
    if (!items || items->size() > k_provenance_item_limit)
        return list;
    const nlohmann::json* stored = nullptr;
    // Entry i is read for item i, so the stored list is used only when the counts agree.
    if (output.is_object())
        if (auto found = output.find("itemProvenance"); found != output.end() && found->is_array() &&
                                                         found->size() == items->size())
            stored = &*found;
    bool marked_truncated = false;
    // An absent flag leaves the entries as read, while true, null, a number or a string marks them
    // all.
    if (output.is_object())
        if (auto flag = output.find("itemProvenanceTruncated"); flag != output.end())
            marked_truncated = !(flag->is_boolean() && !flag->get<bool>());
    list.reserve(items->size());
    for (size_t index = 0; index < items->size(); ++index) {
        const nlohmann::json& item = (*items)[index];
        ItemProvenance provenance = stored ? provenance_from_json(item, (*stored)[index]) : bare_provenance(item);
        if (marked_truncated) {
            // The sources stay in the entry; only the claim that they are all of them is
            // withdrawn.
            provenance.complete = false;
            provenance.truncated = true;
        }
        list.push_back(std::move(provenance));
    }
    return list;
}

nlohmann::json attach_item_provenance(nlohmann::json output, const std::vector<ItemProvenance>& incoming) {
    return attach_entries(std::move(output), incoming, false);
}

nlohmann::json attach_own_item_provenance(nlohmann::json output, const std::vector<ItemProvenance>& provenance) {
    return attach_entries(std::move(output), provenance, true);
}

std::optional<std::string> observed_page_of_item(const nlohmann::json& item, const ItemProvenance& provenance) {
    ItemProvenance normalized = normalize_item_provenance(item, provenance);
    if (!normalized.complete || normalized.truncated || normalized.sources.empty())
        return std::nullopt;
    // Several sources may still name one page, for instance the same address observed in two runs.
    const std::string& page = normalized.sources.front().url;
    for (const ProvenanceSource& source : normalized.sources)
        if (source.url != page)
            return std::nullopt;
    // `page` refers into the local `normalized`; the returned optional holds its own copy.
    return page;
}

// The record's digest is not looked at here, so callers pass records already matched to their
// items, as read_item_provenance_list returns them.
void merge_item_provenance(ProvenanceMerge& merge, const ItemProvenance& provenance) {
    merge.seen = true;
    // An incomplete record still adds its sources below, but the pool can no longer finish as
    // complete.
    if (provenance.sources.empty() || !provenance.complete)
        merge.incomplete = true;
    if (provenance.truncated || provenance.sources.size() > k_provenance_source_limit)
        merge.truncated = true;
    const size_t considered = std::min(provenance.sources.size(), k_provenance_source_limit);
    for (size_t index = 0; index < considered; ++index) {
        std::optional<ProvenanceSource> source = checked_source(provenance.sources[index]);
        // Unlike normalising, where one unacceptable source empties the record, here it costs only
        // completeness and the other sources stay.
        if (!source) {
            merge.incomplete = true;
        } else if (!merge.sources.contains(*source)) {
            // Repeats do not get this far, so a pool of 32 is marked truncated by a 33rd different
            // source but not by one it already holds.
            if (merge.sources.size() < k_provenance_source_limit)
                merge.sources.insert(std::move(*source));
            else
                merge.truncated = true;
        }
    }
}

ItemProvenance finish_item_provenance(const ProvenanceMerge& merge, const nlohmann::json& item) {
    return finish_item_provenance(merge, sha256_of_json(item));
}

// The set's order gives the ascending list without repeats that ItemProvenance asks for. A pool
// that nothing was merged into finishes as the bare provenance. The pool itself is left unchanged,
// so it can be finished for several items.
ItemProvenance finish_item_provenance(const ProvenanceMerge& merge, std::string item_digest) {
    ItemProvenance finished{std::move(item_digest), {}, false, false};
    finished.sources.assign(merge.sources.begin(), merge.sources.end());
    finished.truncated = merge.truncated;
    finished.complete = merge.seen && !merge.incomplete && !merge.truncated && !finished.sources.empty();
    return finished;
}

}  // namespace tovik::items
