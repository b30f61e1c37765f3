#pragma once
// What the save findings step would store for each input item: its title, body text,
// source address and metadata, with the page the item was certainly observed on.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/live/item_provenance.h"
#include "support/result.h"

namespace tovik::items {

// The title, content, source address and base metadata of one item.
struct SavedResultDraft {
    std::string title;  // not yet trimmed or cleaned
    std::string content;
    std::optional<std::string> source_url;
    nlohmann::json metadata = nlohmann::json::object();
};

struct SaveCandidate {
    std::string title;
    std::string content;
    std::optional<std::string> source_url;
    nlohmann::json metadata = nlohmann::json::object();
    std::optional<std::string> source_page_url;  // the one page every source names
};

// A text item becomes a finding with the settings' `title` (else "Extracted text"); an
// object item gives its `title`, `content` (else a line per extra detail), `url` and the
// metadata `item`, `match` and `visibleDetails`. Failures: "Each saved item must contain
// readable text or named details. Review the preceding step before saving." and "An item
// has no recorded details. Review the preceding step before saving.".
Result<SavedResultDraft> item_to_saved_result(const nlohmann::json& item, const nlohmann::json& settings);

// The candidate for the item at `position` (from 0) of the input: the converted item,
// its observed page as source address when it has none (`sourceUrlKind`
// "observed_page"), and its provenance (the aligned entry, else its bare provenance) in
// the metadata as `itemProvenance`.
Result<SaveCandidate> make_save_candidate(const nlohmann::json& item, size_t position,
                                          const std::vector<ItemProvenance>& provenance,
                                          const nlohmann::json& settings);

}  // namespace tovik::items
