#pragma once
// Item provenance: the pages an item was observed on, tied to the item's exact content by
// a digest so that a record that no longer matches its item is never believed. Here are
// the record, its JSON form, the checks of its sources, and its reading from and
// attaching to a step output. Nothing here fails: what cannot be believed becomes the
// item's bare provenance (its digest, no source, not complete).

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovik::items {

// One page an item was observed on. Sources order and compare by url, run, step run and
// kind, as bytes.
struct ProvenanceSource {
    std::string url;  // an acceptable page address, normalised
    std::string run_id;
    std::string step_run_id;
    std::string kind = "observed_page";

    auto operator<=>(const ProvenanceSource&) const = default;
};

struct ItemProvenance {
    std::string item_digest;
    std::vector<ProvenanceSource> sources;  // at most 32, no two equal, ascending
    bool complete = false;
    bool truncated = false;

    bool operator==(const ItemProvenance&) const = default;
};

inline constexpr size_t k_provenance_source_limit = 32;
inline constexpr size_t k_provenance_item_limit = 10000;

// The SHA-256 of the value's compact JSON text, 64 lower-case hexadecimal digits.
std::string sha256_of_json(const nlohmann::json& value);

// The item's digest with no source, not complete, not truncated.
ItemProvenance bare_provenance(const nlohmann::json& item);

// The normalised page address when `address` is acceptable: at most 8,192 bytes, no
// control character, no surrounding white space, an absolute http or https address with
// a host, without user name or password, and without a query parameter whose name looks
// secret (access_token, api_key, X-Amz-Signature and the like).
std::optional<std::string> acceptable_page_address(std::string_view address);
// A run or step run id of at most 512 bytes, not blank, without control characters.
bool is_acceptable_provenance_id(std::string_view id);
// The checked source with its address normalised, or nothing when it is unacceptable.
std::optional<ProvenanceSource> checked_source(const ProvenanceSource& source);

// The provenance checked against the item: a digest that differs or an unacceptable
// source among the first 32 gives the bare provenance; more than 32 sources set
// `truncated`; repeats are dropped and the sources sorted; complete only when it was,
// is not truncated and keeps a source.
ItemProvenance normalize_item_provenance(const nlohmann::json& item, const ItemProvenance& provenance);

// The provenance read from its JSON form (exactly its four keys, sources with exactly
// theirs), normalised; the bare provenance for anything else.
ItemProvenance provenance_from_json(const nlohmann::json& item, const nlohmann::json& value);

// The JSON form: `complete`, `itemDigest`, `sources` (`kind`, `runId`, `stepRunId`,
// `url`), `truncated`.
nlohmann::json item_provenance_to_json(const ItemProvenance& provenance);

// One provenance per item of the output's item list (empty when there is no list or it
// holds more than 10,000 items): the stored entry when `itemProvenance` is aligned with
// the items, else the bare provenance; all incomplete and truncated when the output's
// `itemProvenanceTruncated` is anything but false.
std::vector<ItemProvenance> read_item_provenance_list(const nlohmann::json& output);

// The output (an array becomes {"items": array}) with `itemProvenance` (entry i
// normalised for item i when `incoming` is aligned with the items, else bare) and
// `itemProvenanceTruncated` (true only above 10,000 items, which get no entries). A value
// that is neither array nor object comes back unchanged.
nlohmann::json attach_item_provenance(nlohmann::json output, const std::vector<ItemProvenance>& incoming);

// As attach_item_provenance, for entries made from the output's own items, so that each
// entry's digest is its item's (as read_item_provenance_list, bare_provenance and
// finish_item_provenance make them, for the items they were given): the items are not
// hashed again. Entries whose digests were not made from these items must go through
// attach_item_provenance, which checks them against the items.
nlohmann::json attach_own_item_provenance(nlohmann::json output, const std::vector<ItemProvenance>& provenance);

// The one page the item was certainly observed on: its normalised provenance is complete,
// not truncated, and all its sources name the same page.
std::optional<std::string> observed_page_of_item(const nlohmann::json& item, const ItemProvenance& provenance);

// Pools the provenance of several items into one.
struct ProvenanceMerge {
    std::set<ProvenanceSource> sources;  // at most 32
    bool seen = false;
    bool incomplete = false;
    bool truncated = false;
};

void merge_item_provenance(ProvenanceMerge& merge, const ItemProvenance& provenance);
ItemProvenance finish_item_provenance(const ProvenanceMerge& merge, const nlohmann::json& item);
// The same for the item whose digest (sha256_of_json) is `item_digest`.
ItemProvenance finish_item_provenance(const ProvenanceMerge& merge, std::string item_digest);

}  // namespace tovik::items
